// "Display Properties" on simulated colour clocks (family 2050) in the private test
// network, as an operator uses it from the root dialog: "Amber" chosen and applied from
// the dialog itself (section 0 with the colour, verified silently), a clock that does not
// take section 0 (one warning with the sequence-0 text), and a custom colour saved under a
// name, then listed and selected when the dialog opens again; and a network display's
// (family 2048) hold symbol applied from its own dialog.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "apply_on_network.h"
#include "choose_entry.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "temp_home.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/displays/colordlg.h"
#include "trawlmark/displays/displaypropertiesdlg.h"
#include "trawlmark/displays/networkdisplaydlg.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "type_into.h"
#include "uikit_script.h"

namespace {

namespace fs = std::filesystem;
using clocktest::Live;
using clocktest::Writes;
using e2e::SimDevice;
using Dlg = CTzkDisplayPropertiesDlg;
using uitest::ModalScript;

const SimDevice kColour{"192.0.2.92", "02:51:c0:00:02:92", "family=2050 device=1 name=colour burst=full"};
const SimDevice kDeaf{"192.0.2.93", "02:51:c0:00:02:93", "family=2050 device=1 name=deaf burst=full"};
const SimDevice kPainter{"192.0.2.94", "02:51:c0:00:02:94", "family=2050 device=1 name=painter burst=full"};
const SimDevice kBoard{"192.0.2.95", "02:51:c0:00:02:95", "family=2048 device=1 name=board burst=full"};
// Its discovery's burst holds only the sections that make it ready, 0 and 1; asked for its
// announcement, it sends them all.
const SimDevice kSparse{"192.0.2.96", "02:51:c0:00:02:96", "family=2050 device=1 name=sparse burst=on,again=full"};
const SimDevice* const kDevices[] = {&kColour, &kDeaf, &kPainter, &kBoard, &kSparse};

// CFG_0 byte `at` of a section-0 write (12-byte password field, the section number, the
// record), as hex.
std::string Cfg0Hex(const clocktest::Received& write, size_t at, size_t bytes)
{
    return write.payload.substr(2 * (13 + at), 2 * bytes);
}

// The bytes of a simulated device's record, as hex.
std::string Held(const SimDevice& d, const char* record)
{
    const std::string reply = e2e::SimAOk(std::string("section mac=") + d.mac + " name=" + record);
    return reply.substr(reply.rfind(' ') + 1);
}

class DisplayPropertiesOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    static void SetUpTestSuite() { PrepareLanA(kDevices); }

    void SetUp() override
    {
        clocktest::ApplyOnNetwork::SetUp();
        AppDataFolder = uitest::TempHomeEnvironment::Root() + "/data/Quorvane/Trawlmark";
        std::error_code ec;
        fs::remove_all(AppDataFolder, ec);
    }

    // Opens "Display Properties" from the root dialog of `device` `times` times and runs
    // `inside` on each (its result ends that dialog); the root dialog then closes without
    // applying.
    template <class Dialog>
    void InDisplayProperties(const std::shared_ptr<CTzk1000NetAppliance>& device,
                             const std::function<int(Dialog&, ModalScript&)>& inside, int times = 1)
    {
        const bool opened = InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
            auto* launcher = root.Control<QPushButton>(CTzk1000Dlg::IDC_DISPLAY_PROPERTIES);
            EXPECT_FALSE(launcher->isHidden());
            for (int i = 0; i < times; ++i) {
                script.Then([&](QDialog& d) {
                    auto* dialog = dynamic_cast<Dialog*>(&d);
                    EXPECT_NE(dialog, nullptr) << d.metaObject()->className();
                    return dialog ? inside(*dialog, script) : static_cast<int>(uikit::IDCANCEL);
                });
                launcher->click();
            }
            return static_cast<int>(uikit::IDCANCEL);
        });
        EXPECT_TRUE(opened);
    }

    // Presses "Apply" once the dialog's timer has enabled it.
    static void PressDialogApply(QDialog& d, int id)
    {
        auto* apply = uikit::FindControl<QPushButton>(&d, id);
        ASSERT_TRUE(WaitFor([&] { return apply->isEnabled(); }, std::chrono::milliseconds(2000))) << "Apply came on";
        apply->click();
    }

    // Chooses "Amber" and presses "Apply" once the dialog's timer has enabled it.
    static void ApplyAmber(Dlg& d)
    {
        ASSERT_NO_FATAL_FAILURE(uitest::Choose(*d.Control<QComboBox>(Dlg::IDC_PRESETS), "Amber"));
        PressDialogApply(d, Dlg::IDC_APPLY);
    }
};

TEST_F(DisplayPropertiesOnNetwork, AmberAppliedFromTheDialogIsVerifiedSilently)
{
    Start({&kColour});
    auto live = Live<CTzk1000NetAppliance>(kColour);
    ASSERT_TRUE(live);
    ASSERT_NE(live->Cfg0[93], 9);
    uitest::MessageBoxRecorder boxes;
    InDisplayProperties<Dlg>(live, [](Dlg& d, ModalScript&) {
        ApplyAmber(d);
        return ModalScript::Reject(d);
    });
    const auto writes = Writes(kColour, 13);
    ASSERT_EQ(writes.size(), 1u) << "section 0 went out once";
    EXPECT_EQ(writes[0].payload.substr(2 * 12, 2), "00") << "section 0";
    EXPECT_EQ(Cfg0Hex(writes[0], 93, 7), "09900163000000") << "Amber: 400, 99, 0";
    EXPECT_EQ(list_->Count(), 1u);
    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(live->Cfg0[93], 9);
}

TEST_F(DisplayPropertiesOnNetwork, ClockIgnoringSectionZeroGivesOneWarning)
{
    Start({&kDeaf});
    auto live = Live<CTzk1000NetAppliance>(kDeaf);
    ASSERT_TRUE(live);
    Ok(std::string("fault mac=") + kDeaf.mac + " ignore=CFG_0");
    InDisplayProperties<Dlg>(live, [](Dlg& d, ModalScript&) {
        ApplyAmber(d);
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(Writes(kDeaf, 13).size(), 1u);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    Verify(20);
    Ok(std::string("fault mac=") + kDeaf.mac + " ignore=off");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Validation Warning"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Device deaf failed to accept updated configuration sequence 0."));
    EXPECT_EQ(list_->Count(), 0u);
}

TEST_F(DisplayPropertiesOnNetwork, SavedCustomColourIsListedAndSelectedWhenTheDialogOpensAgain)
{
    Start({&kPainter});
    auto live = Live<CTzk1000NetAppliance>(kPainter);
    ASSERT_TRUE(live);
    int opened = 0;
    InDisplayProperties<Dlg>(
        live,
        [&](Dlg& d, ModalScript& script) {
            auto* customs = d.Control<QComboBox>(Dlg::IDC_CUSTOMS);
            if (++opened == 2) {
                EXPECT_EQ(customs->count(), 1);
                EXPECT_EQ(customs->currentText(), "My blue");
                EXPECT_TRUE(d.Control<QPushButton>(Dlg::IDC_DELETE_CUSTOM)->isEnabled());
                EXPECT_EQ(d.Control<QComboBox>(Dlg::IDC_PRESETS)->currentText(), "Custom");
                return ModalScript::Reject(d);
            }
            EXPECT_EQ(customs->count(), 0);
            EXPECT_NO_FATAL_FAILURE(uitest::Choose(*d.Control<QComboBox>(Dlg::IDC_PRESETS), "Custom"));
            const std::pair<int, const char*> values[] = {{Dlg::IDC_RED, "0"}, {Dlg::IDC_GREEN, "0"}, {Dlg::IDC_BLUE, "400"}};
            for (const auto& [id, text] : values) {
                uitest::TypeInto(d, id, QString::fromLatin1(text));
                emit d.Control<QLineEdit>(id)->editingFinished();
            }
            script.Then([](QDialog& save) {
                save.findChild<QLineEdit*>(uikit::ControlName(CSaveCustomColor::IDC_NAME))->setText("My blue");
                return ModalScript::Accept(save);
            });
            d.Control<QPushButton>(Dlg::IDC_SAVE_CUSTOM)->click();
            EXPECT_EQ(customs->count(), 1);
            return ModalScript::Accept(d);
        },
        2);
    EXPECT_EQ(opened, 2);
    CustomColorList stored;
    ASSERT_EQ(LoadCustomColors(stored), 0);
    EXPECT_EQ(stored, (CustomColorList{CustomColor("My blue", 0, 0, 400)}));
    EXPECT_TRUE(Writes(kPainter, 13).empty()) << "OK sends nothing: the root dialog's Apply does";
}

// A network display's hold symbol applied from its own dialog: section 0 with byte 89,
// verified silently.
TEST_F(DisplayPropertiesOnNetwork, NetworkDisplayHoldSymbolAppliedFromItsDialog)
{
    // Auto-detect input, hold symbol "H".
    SetRecord(kBoard, "CFG_0", 88, {0, 0});
    Start({&kBoard});
    auto live = Live<CTzk1000NetAppliance>(kBoard);
    ASSERT_TRUE(live);
    ASSERT_NE(live->Cfg0[89], 1);
    uitest::MessageBoxRecorder boxes;
    InDisplayProperties<CTzkJYUDisplayPropertiesDlg>(live, [](CTzkJYUDisplayPropertiesDlg& d, ModalScript&) {
        d.Control<QRadioButton>(CTzkJYUDisplayPropertiesDlg::IDC_HOLD_H_DASH)->click();
        PressDialogApply(d, CTzkJYUDisplayPropertiesDlg::IDC_APPLY);
        return ModalScript::Reject(d);
    });
    const auto writes = Writes(kBoard, 13);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Cfg0Hex(writes[0], 89, 1), "01") << "hold symbol \"H -\"";
    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(live->Cfg0[89], 1);
}

// A clock that sent only the sections that make it ready: its other sections are read
// before the root dialog opens, and "Amber" applied from "Display Properties" writes
// section 0 alone, as the clock holds it but for the colour.
TEST_F(DisplayPropertiesOnNetwork, AmberOnAClockThatSentOnlyWhatMakesItReadyWritesSectionZeroAsHeld)
{
    Start({&kSparse});
    auto live = Live<CTzk1000NetAppliance>(kSparse);
    ASSERT_TRUE(live && live->IsReady());
    ASSERT_FALSE(live->ReplyEvents[CTzk1000NetAppliance::kKeySection0 + 2].IsSet()) << "sections 0 and 1 only";
    const std::string cfg0 = Held(kSparse, "CFG_0"), cfg2 = Held(kSparse, "CFG_2"), cfg3 = Held(kSparse, "CFG_3");
    uitest::MessageBoxRecorder boxes;
    InDisplayProperties<Dlg>(live, [](Dlg& d, ModalScript&) {
        ApplyAmber(d);
        return ModalScript::Reject(d);
    });
    for (int n : {2, 3})
        EXPECT_TRUE(live->ReplyEvents[CTzk1000NetAppliance::kKeySection0 + n].IsSet()) << "section " << n << " read";
    EXPECT_FALSE(Writes(kSparse, 1).empty()) << "the clock is asked for its announcement";
    const auto heard = Writes(kSparse, 13);
    ASSERT_EQ(heard.size(), 1u) << "section 0 once, and no empty write to read the sections";
    EXPECT_EQ(heard[0].payload.substr(2 * 12, 2), "00") << "section 0";
    std::string expected = cfg0;
    expected.replace(2 * 93, 2 * 7, "09900163000000");  // Amber: 400, 99, 0
    EXPECT_EQ(heard[0].payload.substr(2 * 13, expected.size()), expected) << "the rest as the clock holds it";
    EXPECT_EQ(Held(kSparse, "CFG_2"), cfg2);
    EXPECT_EQ(Held(kSparse, "CFG_3"), cfg3);
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
