// The "LED Color" dialog and its "Save Custom Color" child, driven by control id: what a
// setting shows, a typed value above 400 refused, the custom colours saved, replaced and deleted
// through the file, and a save that fails.
#include <filesystem>
#include <fstream>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include "choose_entry.h"
#include "gui_app.h"
#include "temp_home.h"
#include "trawlmark/displays/colordlg.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

namespace fs = std::filesystem;
using uitest::ControlIn;

// Drives a CColor window through its control ids and checks two things it changes: the
// LedColorSetting it was given, which the tests read while the window is still open, and the
// custom colour file under AppDataFolder. The fixture empties that folder before and after a test,
// so no saved colour carries over. The answers for the child dialog and the message boxes are
// queued before the click or keystroke that brings them up, because that call does not come back
// until the box is closed.
class ColorDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SaveCustomColors and LoadCustomColors, called here without a folder, use this global, so
        // it must point into the test home before a dialog opens or a colour is stored.
        AppDataFolder = uitest::TempHomeEnvironment::Root() + "/data/Quorvane/Trawlmark";
        std::error_code ec;
        // The error_code form does not throw, and a folder that does not exist yet is no error to
        // it.
        fs::remove_all(AppDataFolder, ec);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(AppDataFolder, ec);
    }
    // A fatal assertion needs a void function. When it fails it returns from this helper, not from
    // the test, which runs on with the failure recorded.
    static void Store(const CustomColorList& list) { ASSERT_EQ(SaveCustomColors(list), 0); }
    // Reads the file afresh, so a comparison with it proves what was written and not what the
    // window holds. The load's result is dropped on purpose: without a file the list is empty,
    // which is what a test then compares.
    static CustomColorList Stored()
    {
        CustomColorList list;
        LoadCustomColors(list);
        return list;
    }
    static QString Text(CColor& d, int id) { return ControlIn<QLineEdit>(d, id)->text(); }
    // Stands in for leaving the box: Qt emits editingFinished on Return or loss of focus, and
    // neither happens here, so the signal is emitted by hand after the text is in.
    static void LeaveEdit(CColor& d, int id, const QString& text)
    {
        uitest::TypeInto(d, id, text);
        emit ControlIn<QLineEdit>(d, id)->editingFinished();
    }
    // Answers the "Save Custom Color" dialog with a name.
    static uitest::ModalScript::Step NameIt(QString name)
    {
        // The name is captured by value because the step runs later, when the child dialog opens,
        // long after this function has returned.
        return [name](QDialog& dialog) {
            dialog.findChild<QLineEdit*>(uikit::ControlName(CSaveCustomColor::IDC_NAME))->setText(name);
            return uitest::ModalScript::Accept(dialog);
        };
    }
};

TEST_F(ColorDialog, PresetShowsItsValuesWithTheCustomButtonsDisabled)
{
    // The numbers 1, 2, 3 do not belong to code 3. The boxes must show the preset's own 325, 235,
    // 0, which proves that for a preset the code decides and the stored numbers are ignored.
    LedColorSetting setting{3, 1, 2, 3};
    CColor d(nullptr, &setting);
    d.EnsureInit();
    EXPECT_EQ(ControlIn<QComboBox>(d, CColor::IDC_PRESETS)->currentText(), "Yellow");
    EXPECT_EQ(ControlIn<QComboBox>(d, CColor::IDC_PRESETS)->count(), 12);
    EXPECT_EQ(Text(d, CColor::IDC_RED), "325");
    EXPECT_EQ(Text(d, CColor::IDC_GREEN), "235");
    EXPECT_EQ(Text(d, CColor::IDC_BLUE), "0");
    EXPECT_EQ(ControlIn<QSlider>(d, CColor::IDC_GREEN_SLIDER)->value(), 235);
    EXPECT_FALSE(ControlIn<QPushButton>(d, CColor::IDC_SAVE_CUSTOM)->isEnabled());
    EXPECT_FALSE(ControlIn<QPushButton>(d, CColor::IDC_DELETE_CUSTOM)->isEnabled());
    EXPECT_FALSE(ControlIn<QComboBox>(d, CColor::IDC_CUSTOMS)->isEnabled());
}

TEST_F(ColorDialog, ChoosingAPresetTakesItsValuesAndFadeClearsThem)
{
    // Starts from Custom with three nonzero numbers, so that a channel the preset failed to
    // overwrite would show.
    LedColorSetting setting{kColorCustom, 1, 2, 3};
    CColor d(nullptr, &setting);
    d.EnsureInit();
    ASSERT_NO_FATAL_FAILURE(uitest::Choose(*ControlIn<QComboBox>(d, CColor::IDC_PRESETS), "Amber"));
    // The setting follows the choice at once; no OK is pressed in this test.
    EXPECT_EQ(setting.code, 9);
    EXPECT_EQ(setting.red, 400);
    EXPECT_EQ(setting.green, 99);
    EXPECT_EQ(setting.blue, 0);
    ASSERT_NO_FATAL_FAILURE(uitest::Choose(*ControlIn<QComboBox>(d, CColor::IDC_PRESETS), "Fade"));
    EXPECT_EQ(setting.code, kColorFade);
    EXPECT_EQ(setting.red + setting.green + setting.blue, 0);
    // Fade has no channel values: the box is blank and disabled rather than showing the 0 now in
    // the setting.
    EXPECT_EQ(Text(d, CColor::IDC_RED), "");
    EXPECT_FALSE(ControlIn<QLineEdit>(d, CColor::IDC_RED)->isEnabled());
}

TEST_F(ColorDialog, TypedValueAbove400IsRefusedWithItsRange)
{
    LedColorSetting setting{0, 400, 0, 0};
    CColor d(nullptr, &setting);
    d.EnsureInit();
    uitest::MessageBoxRecorder boxes;
    // The box opens inside LeaveEdit, so its answer has to be queued first.
    boxes.Expect(uikit::IDOK);
    LeaveEdit(d, CColor::IDC_GREEN, "500");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Invalid Value. Must be in the range of 0-400.");
    EXPECT_EQ(Text(d, CColor::IDC_GREEN), "0") << "the box shows what it showed before";
    // A refusal must not turn the colour into Custom: code 0 stays, and with it the "Red" entry.
    EXPECT_EQ(setting.code, 0);
    EXPECT_EQ(setting.green, 0);
    EXPECT_EQ(ControlIn<QComboBox>(d, CColor::IDC_PRESETS)->currentText(), "Red");
}

// What a channel box holds when the operator leaves it with Tab: its number, a refusal
// with the range for more (the box shows what it showed before, the setting keeps its
// code), and 0 for an emptied box (no number is no light, not the old value).
TEST_F(ColorDialog, ALeftChannelBoxReadsItsNumberAndAnEmptiedOneReadsZero)
{
    struct Case {
        const char* typed;
        // Text in the green box after it was left.
        const char* shown;
        // Green in the setting afterwards; it can differ from the box, as the refused case shows.
        uint16_t green;
        bool refused;
    };
    for (const Case c : {Case{"", "0", 0, false}, Case{"500", "0", 120, true}, Case{"250", "250", 250, false},
                         Case{"0", "0", 0, false}}) {
        SCOPED_TRACE(c.typed);
        // Code 0 shows a green of 0 while the setting holds 120, so the two can be told apart.
        // After the refused 500 the box is back at "0" but the setting still has 120; typing "0",
        // the number already shown, counts as an edit and gives Custom with green 0.
        LedColorSetting setting{0, 400, 120, 0};
        CColor d(nullptr, &setting);
        uitest::UserDriver user(d);
        uitest::MessageBoxRecorder boxes;
        // An answer is queued for the refused case alone; the count after Tab checks that the
        // others raised no box.
        if (c.refused)
            boxes.Expect(uikit::IDOK);
        user.TypeInto(CColor::IDC_GREEN, QString::fromLatin1(c.typed));
        // An empty string has no character to type, so the Delete key does the emptying.
        if (*c.typed == '\0')
            user.Key(Qt::Key_Delete);
        user.Tab();
        EXPECT_EQ(boxes.Boxes().size(), c.refused ? 1u : 0u);
        EXPECT_EQ(Text(d, CColor::IDC_GREEN), QString::fromLatin1(c.shown));
        EXPECT_EQ(setting.green, c.green);
        EXPECT_EQ(setting.code, c.refused ? 0 : kColorCustom);
        user.Cancel();
    }
}

TEST_F(ColorDialog, SavedColourIsListedAndSelectedForTheSameValues)
{
    LedColorSetting setting{kColorCustom, 10, 20, 300};
    {
        // The first window lives in its own block and is gone before the second is built, so the
        // second can know "My blue" from the file alone.
        CColor d(nullptr, &setting);
        d.EnsureInit();
        uitest::ModalScript modal;
        modal.Then([](QDialog& dialog) {
            EXPECT_EQ(dialog.findChild<QLabel*>(uikit::ControlName(CSaveCustomColor::IDC_BLUE))->text(), "300");
            // NameIt returns a step, which is called here at once on the dialog already open.
            return NameIt("My blue")(dialog);
        });
        ControlIn<QPushButton>(d, CColor::IDC_SAVE_CUSTOM)->click();
        EXPECT_EQ(Stored(), (CustomColorList{CustomColor("My blue", 10, 20, 300)}));
    }
    CColor again(nullptr, &setting);
    again.EnsureInit();
    // The setting carries no name: the entry is selected because its values 10, 20, 300 equal the
    // setting's.
    EXPECT_EQ(ControlIn<QComboBox>(again, CColor::IDC_CUSTOMS)->currentText(), "My blue");
    EXPECT_TRUE(ControlIn<QPushButton>(again, CColor::IDC_DELETE_CUSTOM)->isEnabled());
}

// A colour code the list cannot show (a device's own, 30) leaves no preset chosen and
// nothing in the boxes. A slider moved by keys makes the colour Custom with that channel
// where the slider stands (the channels nobody touched keep the device's numbers, now
// shown); "Save Custom Color" saves what the window shows.
TEST_F(ColorDialog, ACodeTheListCannotShowTakesSliderMovesAndSavesWhatIsShown)
{
    LedColorSetting setting{30, 120, 130, 140};
    CColor d(nullptr, &setting);
    uitest::UserDriver user(d);
    auto* red = ControlIn<QSlider>(d, CColor::IDC_RED_SLIDER);
    ASSERT_EQ(ControlIn<QComboBox>(d, CColor::IDC_PRESETS)->currentIndex(), -1);
    user.Click(red);
    // Home takes the slider to its minimum wherever the click left it, and Up moves it one step
    // from there.
    user.Key(Qt::Key_Home);
    user.Key(Qt::Key_Up);
    // Read back rather than written as a number, so the test does not depend on the slider's step.
    const int moved = red->value();
    EXPECT_EQ(setting.code, kColorCustom) << "the move was not taken";
    EXPECT_EQ(setting.red, moved);
    EXPECT_EQ(setting.green, 130) << "untouched";
    EXPECT_EQ(setting.blue, 140) << "untouched";
    EXPECT_EQ(ControlIn<QComboBox>(d, CColor::IDC_PRESETS)->currentText(), "Custom");
    EXPECT_EQ(Text(d, CColor::IDC_RED), QString::number(moved));
    // This box was blank until the move; turning Custom brings out the 130 the setting held all
    // along.
    EXPECT_EQ(Text(d, CColor::IDC_GREEN), "130");

    uitest::ModalScript modal;
    modal.Then(uitest::Driven([](uitest::UserDriver& child) {
        child.TypeInto(CSaveCustomColor::IDC_NAME, QStringLiteral("Mine"));
        child.Ok();
    }));
    user.Click(CColor::IDC_SAVE_CUSTOM);
    EXPECT_EQ(Stored(), (CustomColorList{CustomColor("Mine", static_cast<uint32_t>(moved), 130, 140)}));
    user.Cancel();
}

// Untouched, the same window shows no numbers: "Save Custom Color" saves what it shows (the
// sliders at 0), not the device's numbers it never showed.
TEST_F(ColorDialog, SaveOverACodeTheListCannotShowTakesTheShownValues)
{
    LedColorSetting setting{30, 120, 130, 140};
    CColor d(nullptr, &setting);
    uitest::UserDriver user(d);
    uitest::ModalScript modal;
    modal.Then(uitest::Driven([](uitest::UserDriver& child) {
        // The child shows 0 although the setting's red is 120: it is given the sliders' values,
        // not the setting's.
        EXPECT_EQ(child.Control<QLabel>(CSaveCustomColor::IDC_RED)->text(), "0");
        child.TypeInto(CSaveCustomColor::IDC_NAME, QStringLiteral("Odd"));
        child.Ok();
    }));
    user.Click(CColor::IDC_SAVE_CUSTOM);
    EXPECT_EQ(Stored(), (CustomColorList{CustomColor("Odd", 0, 0, 0)}));
    EXPECT_EQ(setting.code, 30) << "saving a custom colour changes no setting";
    EXPECT_EQ(setting.red, 120);
    user.Cancel();
}

TEST_F(ColorDialog, SavingUnderAnExistingNameInOtherCaseReplacesItAfterConfirmation)
{
    Store({CustomColor("Sky", 1, 2, 3), CustomColor("Sea", 4, 5, 6)});
    // These values match neither stored colour, so the name is the sole cause for a question.
    LedColorSetting setting{kColorCustom, 7, 8, 9};
    CColor d(nullptr, &setting);
    d.EnsureInit();
    uitest::ModalScript modal;
    uitest::MessageBoxRecorder boxes;
    modal.Then(NameIt("SKY"));
    boxes.Expect(uikit::IDCANCEL);
    ControlIn<QPushButton>(d, CColor::IDC_SAVE_CUSTOM)->click();
    EXPECT_EQ(Stored(), (CustomColorList{CustomColor("Sky", 1, 2, 3), CustomColor("Sea", 4, 5, 6)}));

    // Cancel ended the first attempt, so the second click opens the child again and needs its own
    // name step.
    modal.Then(NameIt("SKY"));
    boxes.Expect(uikit::IDOK);
    ControlIn<QPushButton>(d, CColor::IDC_SAVE_CUSTOM)->click();
    // The new colour takes the old one's place at the head of the list, with the spelling just
    // typed.
    EXPECT_EQ(Stored(), (CustomColorList{CustomColor("SKY", 7, 8, 9), CustomColor("Sea", 4, 5, 6)}));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    // The question quotes the stored spelling 'Sky', not the typed "SKY".
    EXPECT_EQ(boxes.Boxes()[1].text, "There is already a custom color named 'Sky'.  OK to overwrite?");
    EXPECT_EQ(boxes.Boxes()[1].title, "");
    EXPECT_EQ(boxes.Boxes()[1].flags, uikit::MB_OKCANCEL | uikit::MB_ICONWARNING);
}

TEST_F(ColorDialog, SavingValuesThatAnotherColourHasAsksFirst)
{
    Store({CustomColor("Sky", 7, 8, 9)});
    LedColorSetting setting{kColorCustom, 7, 8, 9};
    CColor d(nullptr, &setting);
    d.EnsureInit();
    uitest::ModalScript modal;
    uitest::MessageBoxRecorder boxes;
    modal.Then(NameIt("Twin"));
    boxes.Expect(uikit::IDCANCEL);
    ControlIn<QPushButton>(d, CColor::IDC_SAVE_CUSTOM)->click();
    EXPECT_EQ(Stored().size(), 1u);
    modal.Then(NameIt("Twin"));
    boxes.Expect(uikit::IDOK);
    ControlIn<QPushButton>(d, CColor::IDC_SAVE_CUSTOM)->click();
    // Once confirmed, equal values may stand under two names, and the new colour goes to the end.
    EXPECT_EQ(Stored(), (CustomColorList{CustomColor("Sky", 7, 8, 9), CustomColor("Twin", 7, 8, 9)}));
    EXPECT_EQ(boxes.Boxes()[0].text, "Custom color 'Sky' already has the same RGB values.  Save anyway?");
    EXPECT_EQ(ControlIn<QComboBox>(d, CColor::IDC_CUSTOMS)->count(), 2);
}

TEST_F(ColorDialog, DeleteRemovesOnlyTheExactName)
{
    // Two entries share the exact name with different values, and "sky" differs by case alone with
    // the values of the first. Deleting 'Sky' must take both of its entries, 4, 5, 6 included, and
    // spare "sky".
    Store({CustomColor("Sky", 1, 2, 3), CustomColor("sky", 1, 2, 3), CustomColor("Sky", 4, 5, 6)});
    LedColorSetting setting{kColorCustom, 1, 2, 3};
    CColor d(nullptr, &setting);
    d.EnsureInit();
    // Both "Sky" and "sky" match 1, 2, 3; the earlier entry is selected.
    ASSERT_EQ(ControlIn<QComboBox>(d, CColor::IDC_CUSTOMS)->currentText(), "Sky");
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ControlIn<QPushButton>(d, CColor::IDC_DELETE_CUSTOM)->click();
    EXPECT_EQ(boxes.Boxes()[0].text, "About to delete the custom color definition 'Sky'.  Are you sure?");
    EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_OKCANCEL | uikit::MB_ICONERROR);
    EXPECT_EQ(Stored(), (CustomColorList{CustomColor("sky", 1, 2, 3)}));
    // With "Sky" gone, the remaining colour of the same values becomes the selected one.
    EXPECT_EQ(ControlIn<QComboBox>(d, CColor::IDC_CUSTOMS)->currentText(), "sky");
}

TEST_F(ColorDialog, FailedSaveShowsAnErrorAndKeepsNothing)
{
    // The file's place is taken by a folder: the file cannot be written (root passes modes).
    fs::create_directories(AppDataFolder + "/customcolors.cfg");
    LedColorSetting setting{kColorCustom, 7, 8, 9};
    uitest::MessageBoxRecorder boxes;
    // The window names the folder standing in the file's place when it opens, and reads
    // nothing from it.
    boxes.Expect(uikit::IDOK);
    CColor d(nullptr, &setting);
    d.EnsureInit();
    // Stops the test here if the opening box did not come, since the next lines index into the
    // list.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith("The custom colors file \""));
    EXPECT_TRUE(boxes.Boxes()[0].text.contains("is not a regular file"));
    EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_OK | uikit::MB_ICONERROR);
    uitest::ModalScript modal;
    modal.Then(NameIt("Lost"));
    boxes.Expect(uikit::IDOK);
    ControlIn<QPushButton>(d, CColor::IDC_SAVE_CUSTOM)->click();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_TRUE(boxes.Boxes()[1].text.startsWith("The custom colors could not be saved"));
    EXPECT_EQ(boxes.Boxes()[1].flags, uikit::MB_OK | uikit::MB_ICONERROR);
    // The colour that could not be written is not left in the window's list either.
    EXPECT_EQ(ControlIn<QComboBox>(d, CColor::IDC_CUSTOMS)->count(), 0);
}

}  // namespace
