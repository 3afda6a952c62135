// What the person's acts in inner windows give the window that writes (uikit::ActedFields):
// the acts already in the copy it writes count now; those a window still open may yet drop
// with its Cancel wait for its OK; a window that writes the device itself hands on nothing;
// a record written is no longer to write.
#include "gui_app.h"
#include "user_input.h"

#include "uikit/actedfields.h"
#include "uikit/dialog.h"
#include "uikit/form.h"

#include <QCheckBox>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using uitest::ModalScript;
using uitest::UserDriver;

// A window with one box, declared as byte 0 of record "R". `itself`: its OK writes the
// device on its own road (the assignments).
class BoxWindow : public uikit::Dialog {
public:
    enum { IDC_BOX = 1001 };
    BoxWindow(QWidget* parent, bool itself) : uikit::Dialog(parent), m_itself(itself)
    {
        uikit::Form form(this);
        form.Check(IDC_BOX, QStringLiteral("Box"));
        form.OkCancel();
    }
    std::optional<uikit::WrittenBytes> BytesWritten() const override
    {
        return uikit::WrittenBytes{{IDC_BOX, {{"R", 0, 1}}}};
    }
    bool WritesTheDeviceItself() const override { return m_itself; }

private:
    bool m_itself;
};

// A window that writes nothing itself and opens a BoxWindow: a panel of launchers (the
// box's OK writes into the opener's copy) or a hub whose inner windows write into a copy of
// its own, handed on only at its OK.
class Opener : public uikit::Dialog {
public:
    enum { IDC_OPEN = 1010 };
    Opener(QWidget* parent, bool hub) : uikit::Dialog(parent), m_hub(hub)
    {
        uikit::Form form(this);
        QPushButton* open = form.Button(IDC_OPEN, QStringLiteral("Box..."));
        connect(open, &QPushButton::clicked, this, [this] {
            BoxWindow box(this, false);
            uikit::RunModal(box);
        });
        form.OkCancel();
    }
    std::optional<uikit::WrittenBytes> BytesWritten() const override { return uikit::WrittenBytes{}; }
    bool KeepsInnerWindowsCopy() const override { return m_hub; }

private:
    bool m_hub;
};

// The window that writes, with the recorder of its inner windows' acts.
class Root : public uikit::Dialog {
public:
    enum { IDC_PANEL = 1020, IDC_HUB = 1021, IDC_ITSELF = 1022 };
    Root()
    {
        uikit::Form form(this);
        for (int id : {IDC_PANEL, IDC_HUB}) {
            QPushButton* open = form.Button(id, QStringLiteral("Open..."));
            connect(open, &QPushButton::clicked, this, [this, id] {
                Opener opener(this, id == IDC_HUB);
                uikit::RunModal(opener);
            });
        }
        QPushButton* itself = form.Button(IDC_ITSELF, QStringLiteral("Itself..."));
        connect(itself, &QPushButton::clicked, this, [this] {
            BoxWindow box(this, true);
            uikit::RunModal(box);
        });
        form.OkCancel();
    }
    uikit::ActedFields acts{this};
};

// Whether `fields` hold an act on byte 0 of "R".
bool ActedOnR(const std::vector<uikit::ActedField>& fields)
{
    for (const uikit::ActedField& f : fields)
        if (f.bytes.record == "R" && f.bytes.at == 0 && f.acted)
            return true;
    return false;
}

// The person ticks the box and accepts its window.
ModalScript::Step BoxTickedAndAccepted()
{
    return uitest::Driven([](UserDriver& box) {
        box.Click(BoxWindow::IDC_BOX);
        box.Ok();
    });
}

struct OpenerCase {
    std::string name;
    int launcher;  // Root::IDC_PANEL or Root::IDC_HUB
    bool ok;       // the opener is closed with OK (else Escape)
    bool countsWhileOpen;  // the box's act is among FieldsNow() while the opener is open
    bool countsAfter;      // and among Fields() once it closed
};

class ActsHandedOn : public ::testing::TestWithParam<OpenerCase> {};

// The box ticked and accepted in a window the opener opened; FieldsNow() looked at while the
// opener is still open (the write a timer's change check or an inner window's Apply makes).
TEST_P(ActsHandedOn, CountOnceTheyAreInTheCopyWritten)
{
    const OpenerCase& c = GetParam();
    Root root;
    UserDriver user(root);
    bool whileOpen = false;
    ModalScript script;
    script.Then(uitest::Driven([&](UserDriver& opener) {
        script.Then(BoxTickedAndAccepted());
        opener.Click(Opener::IDC_OPEN);
        whileOpen = ActedOnR(root.acts.FieldsNow());
        c.ok ? opener.Ok() : opener.Escape();
    }));
    user.Click(c.launcher);
    EXPECT_EQ(whileOpen, c.countsWhileOpen);
    EXPECT_EQ(ActedOnR(root.acts.Fields()), c.countsAfter);
    EXPECT_EQ(ActedOnR(root.acts.FieldsNow()), c.countsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Openers, ActsHandedOn,
    ::testing::Values(OpenerCase{"PanelEscaped", Root::IDC_PANEL, false, true, true},
                      OpenerCase{"PanelAccepted", Root::IDC_PANEL, true, true, true},
                      // (was: counted while the hub was open, so Apply came on and stayed on
                      // after the hub's Escape dropped the act)
                      OpenerCase{"HubEscaped", Root::IDC_HUB, false, false, false},
                      OpenerCase{"HubAccepted", Root::IDC_HUB, true, false, true}),
    [](const ::testing::TestParamInfo<OpenerCase>& i) { return i.param.name; });

// A window still open that writes its copy now (its own Apply) hands in with the write what
// its inner windows accepted, though its Cancel could still drop it: that copy is what goes.
TEST(ActsHandedOn, AWindowWritingNowHasWhatItsInnerWindowsGaveIt)
{
    Root root;
    UserDriver user(root);
    bool handed = false, counted = true;
    ModalScript script;
    script.Then(uitest::Driven([&](UserDriver& hub) {
        script.Then(BoxTickedAndAccepted());
        hub.Click(Opener::IDC_OPEN);
        handed = ActedOnR(uikit::OpenWindowFields(static_cast<const uikit::Dialog&>(hub.Window())));
        counted = ActedOnR(root.acts.FieldsNow());
        hub.Escape();
    }));
    user.Click(Root::IDC_HUB);
    EXPECT_TRUE(handed);
    EXPECT_FALSE(counted) << "counted before the hub's OK";
}

// A window whose OK wrote the device itself leaves nothing for the recorder's window to
// write (was: its acts reached the recorder, and a change already written counted again).
TEST(ActsHandedOn, NothingFromAWindowThatWritesTheDeviceItself)
{
    Root root;
    UserDriver user(root);
    ModalScript script;
    script.Then(BoxTickedAndAccepted());
    user.Click(Root::IDC_ITSELF);
    EXPECT_TRUE(root.acts.Fields().empty());
}

// A record written while the panel is still open (an inner window's Apply) is no longer to
// write: neither now nor after the panel closes.
TEST(ActsHandedOn, ARecordWrittenIsForgottenInTheWindowsStillOpen)
{
    Root root;
    UserDriver user(root);
    bool beforeWrite = false, afterWrite = true;
    ModalScript script;
    script.Then(uitest::Driven([&](UserDriver& opener) {
        script.Then(BoxTickedAndAccepted());
        opener.Click(Opener::IDC_OPEN);
        beforeWrite = ActedOnR(root.acts.FieldsNow());
        root.acts.Forget("R");
        afterWrite = ActedOnR(root.acts.FieldsNow());
        opener.Escape();
    }));
    user.Click(Root::IDC_PANEL);
    EXPECT_TRUE(beforeWrite);
    EXPECT_FALSE(afterWrite);
    EXPECT_FALSE(ActedOnR(root.acts.Fields()));
}

}  // namespace
