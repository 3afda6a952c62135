// The device panel applied by the root dialog, and the "Input Control" and "Output
// Control" dialogs offscreen, on device objects outside any network (sends taken by the
// senders' copy hook): a launcher shows only while its dialog is wired; a wired one is
// opened with the working copy; refusals show their box and open nothing; the status
// request at opening stops at the reply or ends with "Communication Problem"; Output
// Control's duration check, the generator B password and the Truetime copy-back check.
#include <array>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "clockdialog_fixture.h"
#include "corvalink/bytefields.h"
#include "corvalink/packets.h"
#include "corvalink/replywaiters.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/clockconfig/moduletable.h"
#include "trawlmark/clockconfig/outputcontroldlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "uikit/form.h"
#include "type_into.h"
#include "uikit_script.h"

namespace {

using clockconfig::LaunchContext;
using clockconfig::ScopedOpener;
using clockconfig::SubDialog;
using paneltest::DeviceSetup;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

constexpr uint8_t kGnss = clockconfig::MODULE_GNSS_RECEIVER;

// An opener that records what it was given and answers `result`, after `edit` on the
// context it got.
struct FakeOpener {
    int calls = 0;
    std::optional<LaunchContext> last;
    int result = uikit::IDOK;
    std::function<void(const LaunchContext&)> edit;

    clockconfig::SubDialogOpener Opener()
    {
        return [this](const LaunchContext& c) {
            ++calls;
            last.emplace(c);
            if (edit)
                edit(c);
            return result;
        };
    }
};

class ControlDialogsTest : public clocktest::ClockDialogTest {
protected:
    // Request codes the device was sent, in order (`newer`: in the newer platform's header).
    std::vector<int> Requests(bool newer = false) const
    {
        std::vector<int> codes;
        for (const auto& bytes : sent_) {
            if (!newer) {
                codes.push_back(corva::be16(bytes, 10));
            } else if (const auto header = CV_ReadTarnholmHeader(bytes)) {
                codes.push_back(header->command);
            }
        }
        return codes;
    }
};

// The device's name is Latin-1 bytes, as the device sends it: the title shows its letters.
TEST_F(ControlDialogsTest, RootTitleShowsALatin1DeviceName)
{
    MakeDeviceFrom(DeviceSetup{.family = 64, .deviceId = 7, .firmware = {4, 3, 1}});
    working_->DeviceName = "Cour \xC9st";
    live_->DeviceName = working_->DeviceName;
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Cour \u00C9st  Device Settings"));
}

TEST_F(ControlDialogsTest, RootPanelShowsOnlyWiredLaunchersAndItsTexts)
{
    MakeDeviceFrom(DeviceSetup{.family = 64, .deviceId = 7, .firmware = {4, 3, 1}, .announceFlags = 0x01,
                              .modules = {{1, clockconfig::MODULE_TC_GENERATOR}, {4, kGnss}}, .serial = 123456});
    // Communications control and the legacy relay entry are wired in the program: unwired
    // here, they show the rule.
    ScopedOpener unwireMisc(SubDialog::MiscControl, nullptr);
    ScopedOpener unwireLegacy(SubDialog::LegacyRelayEntry, nullptr);
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.Control<QLabel>(CTzk1000Dlg::IDC_DEVICE_TEXT)->text(),
              QStringLiteral("Model\nTZK5000\n -TCG\n -GPS/GNSS\n"));
    EXPECT_EQ(dlg.Control<QLabel>(CTzk1000Dlg::IDC_VERSION_TEXT)->text(), QStringLiteral("4.3.1\n"));
    EXPECT_EQ(dlg.Control<QLabel>(CTzk1000Dlg::IDC_SERIAL_TEXT)->text(), QStringLiteral("123456\n"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("yard  Device Settings"));
    for (int id : {CTzk1000Dlg::IDC_INPUT_CONTROL, CTzk1000Dlg::IDC_OUTPUT_CONTROL, CTzk1000Dlg::IDC_DAYLIGHT_SAVING,
                   CTzk1000Dlg::IDC_TIME_ZONE, CTzk1000Dlg::IDC_NETWORK_CONFIGURATION, CTzk1000Dlg::IDC_STATUS})
        EXPECT_FALSE(dlg.Control(id)->isHidden()) << id;
    // The panel shows the relay controls and communications; their dialogs are not wired.
    ASSERT_TRUE(dlg.Panel().launchers.at(CTzk1000Dlg::IDC_COMMUNICATIONS_CONTROL).visible);
    ASSERT_TRUE(dlg.Panel().relayGroupVisible);
    for (int id : {CTzk1000Dlg::IDC_COMMUNICATIONS_CONTROL, CTzk1000Dlg::IDC_RELAY_SCHEDULE,
                   CTzk1000Dlg::IDC_RELAY_GROUP})
        EXPECT_TRUE(dlg.Control(id)->isHidden()) << id;

    // Wired, a launcher appears with the next refresh and opens its dialog on the working copy.
    FakeOpener misc;
    ScopedOpener wire(SubDialog::MiscControl, misc.Opener());
    FakeOpener legacy;
    ScopedOpener wireRelay(SubDialog::LegacyRelayEntry, legacy.Opener());
    dlg.OnTimer(CTzk1000Dlg::kTimerDevicePanel);
    EXPECT_FALSE(dlg.Control(CTzk1000Dlg::IDC_COMMUNICATIONS_CONTROL)->isHidden());
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_COMMUNICATIONS_CONTROL)->click();
    ASSERT_EQ(misc.calls, 1);
    EXPECT_EQ(&misc.last->working, working_.get());
    EXPECT_EQ(misc.last->live, live_);
    EXPECT_EQ(misc.last->parent, &dlg);
    // Below 5.6 the relay schedule is the legacy entry alone.
    EXPECT_FALSE(dlg.Control(CTzk1000Dlg::IDC_RELAY_SCHEDULE)->isHidden());
    EXPECT_FALSE(dlg.Control(CTzk1000Dlg::IDC_RELAY_GROUP)->isHidden());
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_RELAY_SCHEDULE)->click();
    EXPECT_EQ(legacy.calls, 1);
    // From 5.6 the device's CFG_1 chooses at the click: both dialogs must be wired.
    ScopedOpener unwireEvents(SubDialog::EventSchedule, {});
    working_->FirmwareVersion = live_->FirmwareVersion = {5, 6, 0};
    dlg.OnTimer(CTzk1000Dlg::kTimerDevicePanel);
    EXPECT_TRUE(dlg.Control(CTzk1000Dlg::IDC_RELAY_SCHEDULE)->isHidden());
    EXPECT_TRUE(dlg.Control(CTzk1000Dlg::IDC_RELAY_GROUP)->isHidden());
    FakeOpener events;
    ScopedOpener wireEvents(SubDialog::EventSchedule, events.Opener());
    dlg.OnTimer(CTzk1000Dlg::kTimerDevicePanel);
    live_->Cfg1[192] = 1;
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_RELAY_SCHEDULE)->click();
    EXPECT_EQ(events.calls, 1);
    live_->Cfg1[192] = 0;
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_RELAY_SCHEDULE)->click();
    EXPECT_EQ(legacy.calls, 2);
}

TEST_F(ControlDialogsTest, RootPanelFollowsTheProductionSwitchAndTheNewerPlatformsOptions)
{
    MakeDeviceFrom(DeviceSetup{.family = 2072, .firmware = {1, 0, 0}, .newer = true,
                              .options = {TARNHOLM_OPTION_PTP | TARNHOLM_OPTION_TC_READER, 0}});
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.Control<QLabel>(CTzk1000Dlg::IDC_DEVICE_TEXT)->text(),
              QStringLiteral("Model\n\nInstalled Options:\nPTP, TCR\n"));
    ProductionMode = true;
    dlg.OnTimer(CTzk1000Dlg::kTimerDevicePanel);
    ProductionMode = false;
    EXPECT_EQ(dlg.Control<QLabel>(CTzk1000Dlg::IDC_DEVICE_TEXT)->text(),
              QStringLiteral("Model\n\nInstalled Options:\nPTP, TCR\n\nCPU is K66"));
    // An option the device reports later shows with the next refresh.
    static_cast<CTarnholmNetAppliance&>(*live_).TarnholmOptions[1] = TARNHOLM_OPTION2_FREQUENCY_OUTPUT;
    dlg.OnTimer(CTzk1000Dlg::kTimerDevicePanel);
    EXPECT_EQ(dlg.Control<QLabel>(CTzk1000Dlg::IDC_DEVICE_TEXT)->text(),
              QStringLiteral("Model\n\nInstalled Options:\nPTP, TCR, Frequency\n"));
}

// ---- Input Control ----

TEST_F(ControlDialogsTest, InputControlAsksForStatusUntilTheDeviceAnswers)
{
    MakeDeviceFrom(DeviceSetup{.family = 2063, .modules = {{0, kGnss}}});
    int sends = 0;
    CV_SendCopyInterceptor = [&](const CV_OutgoingCopy& c) {
        sent_.emplace_back(c.bytes.begin(), c.bytes.end());
        if (++sends == 3)
            SignalReplyWaiters(live_->ReplyWaiters, CTzk1000NetAppliance::kKeyStatus);
        return static_cast<int>(c.bytes.size());
    };
    FakeOpener gps, ublox;
    ScopedOpener wireGps(SubDialog::GpsModule, gps.Opener());
    ScopedOpener wireUblox(SubDialog::GpsUbloxModule, ublox.Opener());
    MessageBoxRecorder none;
    CTzk1000InputControlDlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    EXPECT_EQ(Requests(), (std::vector<int>{5, 5, 5})) << "stops at the reply";
    ASSERT_FALSE(dlg.Control(CTzk1000InputControlDlg::IDC_GPS)->isHidden());

    live_->StatusRecord[188] = 10;  // the status said: u-blox
    dlg.Control<QPushButton>(CTzk1000InputControlDlg::IDC_GPS)->click();
    EXPECT_EQ(ublox.calls, 1);
    live_->StatusRecord[188] = 4;
    dlg.Control<QPushButton>(CTzk1000InputControlDlg::IDC_GPS)->click();
    ASSERT_EQ(gps.calls, 1);
    EXPECT_TRUE(gps.last->offsetSupported);
}

TEST_F(ControlDialogsTest, InputControlOpensAnywayWhenTheDeviceNeverAnswers)
{
    MakeDeviceFrom(DeviceSetup{.family = 2072, .firmware = {1, 0, 0}, .newer = true, .modules = {{0, kGnss}}});
    ScopedOpener unwireGps(SubDialog::GpsModule, {});
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    CTzk1000InputControlDlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    EXPECT_EQ(Requests(true), std::vector<int>(12, 221));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Problem"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Device yard did not respond to requests for a status update."));
    EXPECT_TRUE(dlg.Control(CTzk1000InputControlDlg::IDC_GPS)->isHidden()) << "its dialogs are not wired";
}

TEST_F(ControlDialogsTest, InputButtonsRefuseOrOpenOnTheWorkingCopy)
{
    MakeDeviceFrom(DeviceSetup{.family = 64, .firmware = {1, 5, 0}, .modules = {{2, clockconfig::MODULE_TC_READER}}});
    working_->TcRead[12] = 1;
    {
        // NMEA input is wired on the main line: unwired here, its button hides.
        ScopedOpener unwired(SubDialog::NmeaInput, {});
        MessageBoxRecorder none;
        ScopedOpener unwireReader(SubDialog::TcrModule, {});
        CTzk1000InputControlDlg dlg(nullptr, *working_, live_);
        dlg.EnsureInit();
        for (int id : {CTzk1000InputControlDlg::IDC_NMEA_CLIENT, CTzk1000InputControlDlg::IDC_TIME_CODE_READER})
            EXPECT_TRUE(dlg.Control(id)->isHidden()) << "not wired: " << id;
        EXPECT_FALSE(dlg.Control(CTzk1000InputControlDlg::IDC_NTP_CLIENT)->isHidden()) << "wired";
        EXPECT_TRUE(sent_.empty()) << "no receiver in slot 0: no status request";
    }
    FakeOpener nmea, reader;
    ScopedOpener wireNmea(SubDialog::NmeaInput, nmea.Opener());
    ScopedOpener wireReader(SubDialog::TcrModule, reader.Opener());
    CTzk1000InputControlDlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    auto* nmeaButton = dlg.Control<QPushButton>(CTzk1000InputControlDlg::IDC_NMEA_CLIENT);
    ASSERT_FALSE(nmeaButton->isHidden());
    {
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        nmeaButton->click();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  QStringLiteral("NMEA input not allowed.  Contact technical support for a firmware upgrade."));
        EXPECT_EQ(nmea.calls, 0);
    }
    working_->FirmwareVersion = {1, 6, 0};
    nmeaButton->click();
    ASSERT_EQ(nmea.calls, 1);
    EXPECT_EQ(&nmea.last->working, working_.get());
    dlg.Control<QPushButton>(CTzk1000InputControlDlg::IDC_TIME_CODE_READER)->click();
    EXPECT_EQ(reader.calls, 1);
}

// ---- Output Control ----

TEST_F(ControlDialogsTest, OutputControlChecksTheDurationAndWritesBytesZeroToFour)
{
    MakeDeviceFrom(DeviceSetup{.family = 2063});
    working_->Cfg0.fill(0x5A);
    working_->Cfg0[0] = 0;
    const auto before = working_->Cfg0;
    ScopedOpener unwireGenerator(SubDialog::TcgModule, {});
    CTzk1000Dlg root(nullptr, *working_, live_);
    root.EnsureInit();
    // NMEA output is wired on the main line: unwired here, its button hides.
    ScopedOpener unwired(SubDialog::NmeaOutput, {});
    ModalScript script;
    script.Then([](QDialog& d) {
        auto* dlg = dynamic_cast<CTzk1000OutputControlDlg*>(&d);
        EXPECT_NE(dlg, nullptr) << d.metaObject()->className();
        auto* edit = dlg->Control<QLineEdit>(CTzk1000OutputControlDlg::IDC_OUTAGE_DURATION);
        EXPECT_EQ(edit->text(), QStringLiteral("1515870810")) << "bytes 1-4 of 5A";
        EXPECT_FALSE(dlg->Control<QCheckBox>(CTzk1000OutputControlDlg::IDC_ALLOW_DURING_OUTAGE)->isChecked());
        for (int id : {CTzk1000OutputControlDlg::IDC_NMEA, CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR})
            EXPECT_TRUE(dlg->Control(id)->isHidden()) << "not wired: " << id;
        EXPECT_FALSE(dlg->Control(CTzk1000OutputControlDlg::IDC_NTP_SERVER)->isHidden()) << "wired";
        EXPECT_TRUE(dlg->Control(uikit::IDC_CANCEL)->isHidden());

        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        boxes.Expect(uikit::IDOK);
        // Typed as a person types (a text the program sets is no entry of theirs).
        uitest::TypeInto(d, CTzk1000OutputControlDlg::IDC_OUTAGE_DURATION, QStringLiteral("12a"));
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL) << "refused: the dialog stays";
        uitest::TypeInto(d, CTzk1000OutputControlDlg::IDC_OUTAGE_DURATION, QStringLiteral("4294967296"));
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL) << "wider than the field";
        EXPECT_EQ(boxes.Boxes().size(), 2u);
        if (boxes.Boxes().size() != 2u)
            return ModalScript::Reject(d);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  QStringLiteral("Dissemination seconds value can be numeric only.  Please enter a new value."));
        EXPECT_EQ(boxes.Boxes()[1].text,
                  QStringLiteral("Dissemination seconds value can be at most 4294967295.  Please enter a new value."))
            << "all digits: numeric, only too large";
        for (const auto& box : boxes.Boxes())
            EXPECT_EQ(box.title, QStringLiteral("Invalid Entry"));
        uitest::TypeInto(d, CTzk1000OutputControlDlg::IDC_OUTAGE_DURATION, QString());
        dlg->Control<QCheckBox>(CTzk1000OutputControlDlg::IDC_ALLOW_DURING_OUTAGE)->click();
        return ModalScript::Accept(d);
    });
    root.Control<QPushButton>(CTzk1000Dlg::IDC_OUTPUT_CONTROL)->click();
    auto expected = before;
    expected[0] = 1;
    expected[1] = expected[2] = expected[3] = expected[4] = 0;
    EXPECT_EQ(working_->Cfg0, expected);

    // Cancel keeps the working copy as it was.
    script.Then([](QDialog& d) {
        dynamic_cast<uikit::Dialog&>(d).Control<QLineEdit>(CTzk1000OutputControlDlg::IDC_OUTAGE_DURATION)->setText("77");
        return ModalScript::Reject(d);
    });
    root.Control<QPushButton>(CTzk1000Dlg::IDC_OUTPUT_CONTROL)->click();
    EXPECT_EQ(working_->Cfg0, expected);
}

TEST_F(ControlDialogsTest, GeneratorsOpenTheFirstGeneratorSlotAsAAndB)
{
    MakeDeviceFrom(DeviceSetup{.family = 2068, .modules = {{2, clockconfig::MODULE_TC_GENERATOR},
                                                          {4, clockconfig::MODULE_TC_GENERATOR}}});
    live_->DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    working_->Cfg1[4 + 2 * 12] = 0x07;  // slot 2's variant
    FakeOpener tcg;
    ScopedOpener wire(SubDialog::TcgModule, tcg.Opener());
    CTzk1000OutputControlDlg dlg(nullptr, *working_, live_, 0, 0);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.Control<QPushButton>(CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR)->text(),
              QStringLiteral("Time Code Generator A"));
    EXPECT_FALSE(dlg.Control(CTzk1000OutputControlDlg::IDC_OUTAGE_DURATION)->isEnabled());
    dlg.Control<QPushButton>(CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR)->click();
    ASSERT_EQ(tcg.calls, 1);
    EXPECT_EQ(tcg.last->generatorIndex, 0);
    EXPECT_EQ(tcg.last->moduleCode, 0x0107);

    auto* generatorB = dlg.Control<QPushButton>(CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR_B);
    ASSERT_FALSE(generatorB->isHidden());
    ModalScript script;
    script.Then(ModalScript::Reject);  // no password: nothing opens
    generatorB->click();
    EXPECT_EQ(tcg.calls, 1);
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
        uikit::FindControl<QLineEdit>(&d, CGetPassword::IDC_PASSWORD)->setText(QStringLiteral("gen"));
        return ModalScript::Accept(d);
    });
    generatorB->click();
    ASSERT_EQ(tcg.calls, 2);
    EXPECT_EQ(tcg.last->generatorIndex, 1);
    EXPECT_EQ(tcg.last->moduleCode, 0x0107);
    EXPECT_TRUE(sent_.empty());
}

TEST_F(ControlDialogsTest, TruetimeCopyBackIsCheckedBeforeItReachesTheWorkingCopy)
{
    MakeDeviceFrom(DeviceSetup{.family = 2063});
    FakeOpener truetime;
    ScopedOpener wire(SubDialog::TruetimeOutput, truetime.Opener());
    CTzk1000OutputControlDlg dlg(nullptr, *working_, live_, 0, 0);
    dlg.EnsureInit();
    auto* button = dlg.Control<QPushButton>(CTzk1000OutputControlDlg::IDC_TRUETIME);
    ASSERT_FALSE(button->isHidden());
    const auto before = working_->Cfg1;

    // Ethernet output with an address but port 0: refused, nothing copied.
    truetime.edit = [](const LaunchContext& c) {
        c.working.Cfg1[152] = 1;
        c.working.Cfg1[160] = 2;
        corva::setLe32(c.working.Cfg1, 171, 0xC0000263);
        c.working.Cfg1[100] = 0x77;  // not the dialog's: never copied
    };
    {
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        button->click();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Ethernet output was selected. The Ethernet port number cannot "
                                                        "be zero."));
    }
    ASSERT_EQ(truetime.calls, 1);
    EXPECT_NE(&truetime.last->working, working_.get()) << "a scratch copy";
    EXPECT_EQ(working_->Cfg1, before);

    truetime.edit = [edit = truetime.edit](const LaunchContext& c) {
        edit(c);
        corva::setLe16(c.working.Cfg1, 175, 6000);
    };
    button->click();
    EXPECT_EQ(working_->Cfg1[152], 1);
    EXPECT_EQ(working_->Cfg1[160], 2);
    EXPECT_EQ(corva::le32(working_->Cfg1, 171), 0xC0000263u);
    EXPECT_EQ(corva::le16(working_->Cfg1, 175), 6000);
    EXPECT_EQ(working_->Cfg1[100], before[100]);

    // Cancel in the Truetime dialog copies nothing either.
    truetime.result = uikit::IDCANCEL;
    truetime.edit = [](const LaunchContext& c) { c.working.Cfg1[152] = 0; };
    button->click();
    EXPECT_EQ(working_->Cfg1[152], 1);
}

}  // namespace
