// The master-clock root dialog offscreen, on device objects outside any network: what its
// launchers copy back into the working copy, the change timer held off by a pending
// verification, Cancel without changes, and the analog clock's session notice with and
// without a password (sends taken by the senders' copy hook); where the panel's version and
// serial number stand beside a device with three modules; "Apply and Close" that the device
// refuses.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "corvalink/bytefields.h"
#include "corvalink/replywaiters.h"
#include "corvalink/interfaces.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "clockdialog_fixture.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/netconfig/trhmnetcfgdlg.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/dstrule.h"
#include "trawlmark/timedate/tzdlg.h"
#include "uikit/form.h"
#include "trawlmark/clockconfig/moduletable.h"
#include "uikit_script.h"
#include "not_cut.h"
#include "user_input.h"

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using Bytes = std::vector<uint8_t>;

using RootDialogTest = clocktest::ClockDialogTest;

// The top of the first line of ink a label shows, in the dialog's coordinates; -1 when
// it shows nothing.
int FirstInkRow(QWidget& dialog, QLabel& label)
{
    const QImage image = label.grab().toImage();
    const QRgb background = label.palette().color(label.backgroundRole()).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                return label.mapTo(&dialog, QPoint(0, y)).y();
    return -1;
}

// The version and the serial number read on the model's line, whatever lines the device
// column adds below it.
TEST_F(RootDialogTest, VersionAndSerialStandOnTheDevicesOwnLine)
{
    MakeDeviceFrom({.family = 2063,
                    .modules = {{0, clockconfig::MODULE_TC_GENERATOR}, {1, clockconfig::MODULE_GNSS_RECEIVER},
                                {2, clockconfig::MODULE_PPO}},
                    .serial = 4711});
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    uitest::UserDriver user(dlg);
    auto* device = dlg.Control<QLabel>(CTzk1000Dlg::IDC_DEVICE_TEXT);
    ASSERT_GE(device->text().count('\n'), 3) << device->text().toStdString();
    ASSERT_FALSE(device->text().startsWith('\n')) << "the model's line shows its name";
    const int modelRow = FirstInkRow(dlg, *device);
    const int lineHeight = device->fontMetrics().height();
    for (int id : {CTzk1000Dlg::IDC_VERSION_TEXT, CTzk1000Dlg::IDC_SERIAL_TEXT}) {
        auto* column = dlg.Control<QLabel>(id);
        const int row = FirstInkRow(dlg, *column);
        EXPECT_NE(row, -1) << id;
        EXPECT_LT(std::abs(row - modelRow), lineHeight / 2) << column->text().toStdString();
    }
    user.Cancel();
}

// Each text of the panel stands under its own heading and shows whole, however wide the
// device's column grows: a first-platform device with modules, a newer-platform device
// that lists its installed options (a line wider than the three headings together).
TEST_F(RootDialogTest, PanelTextsStandUnderTheirOwnHeadings)
{
    const struct {
        const char* what;
        paneltest::DeviceSetup setup;
    } cases[] = {
        {"first platform with modules",
         {.family = 2063,
          .modules = {{0, clockconfig::MODULE_TC_GENERATOR}, {1, clockconfig::MODULE_GNSS_RECEIVER}},
          .serial = 4711}},
        {"newer platform with options",
         {.family = 2072, .firmware = {1, 2, 0}, .newer = true, .options = {0x7F, 0x01}, .serial = 900001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDeviceFrom(c.setup);
        CTzk1000Dlg dlg(nullptr, *working_, live_);
        uitest::UserDriver user(dlg);
        if (c.setup.newer) {
            ASSERT_TRUE(dlg.Control<QLabel>(CTzk1000Dlg::IDC_DEVICE_TEXT)->text().contains("Installed Options:"));
        }
        const struct {
            const char* heading;
            int id;
        } columns[] = {{"Device", CTzk1000Dlg::IDC_DEVICE_TEXT},
                       {"Version", CTzk1000Dlg::IDC_VERSION_TEXT},
                       {"Serial\nNumber", CTzk1000Dlg::IDC_SERIAL_TEXT}};
        std::vector<QLabel*> headings;
        for (const auto& col : columns) {
            QLabel* heading = nullptr;
            for (QLabel* label : dlg.findChildren<QLabel*>())
                if (label->text() == QLatin1String(col.heading))
                    heading = label;
            ASSERT_NE(heading, nullptr) << col.heading;
            headings.push_back(heading);
        }
        for (size_t i = 0; i < std::size(columns); ++i) {
            auto* text = dlg.Control<QLabel>(columns[i].id);
            EXPECT_FALSE(text->text().trimmed().isEmpty()) << columns[i].heading;
            EXPECT_TRUE(uitest::ShowsWholeText(text)) << columns[i].heading;
            EXPECT_TRUE(uitest::ShowsWholeText(headings[i])) << columns[i].heading;
            const int left = text->mapTo(&dlg, QPoint(0, 0)).x();
            EXPECT_EQ(left, headings[i]->mapTo(&dlg, QPoint(0, 0)).x())
                << columns[i].heading << ": its text starts elsewhere than its heading";
            EXPECT_GT(text->mapTo(&dlg, QPoint(0, 0)).y(), headings[i]->mapTo(&dlg, QPoint(0, 0)).y())
                << columns[i].heading << ": its text stands under it";
            if (i + 1 < std::size(columns)) {
                EXPECT_LE(left + text->width(), headings[i + 1]->mapTo(&dlg, QPoint(0, 0)).x())
                    << columns[i].heading << ": its text runs under the next heading";
            }
        }
        uitest::SaveShot(dlg, c.setup.newer ? QStringLiteral("root_panel_newer") : QStringLiteral("root_panel_first"));
        user.Cancel();
    }
}

TEST_F(RootDialogTest, LaunchersCopyBackOnlyTheBytesTheirDialogsOwn)
{
    MakeDevice(2048);
    const auto before = working_->Cfg0;
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    ModalScript script;
    script.Then([](QDialog& d) {
        uikit::FindControl<QPushButton>(&d, CDstDlg::IDC_US_CANADA)->click();
        return ModalScript::Accept(d);
    });
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_DAYLIGHT_SAVING)->click();
    const auto afterDst = working_->Cfg0;
    for (size_t i = 0; i < afterDst.size(); ++i) {
        if (afterDst[i] != before[i]) {
            EXPECT_TRUE((i >= 8 && i <= 12) || (i >= 19 && i <= 48)) << "CFG_0 byte " << i;
        }
    }
    const timedate::DstRule rule = timedate::DstRuleFromCfg0(afterDst.data(), afterDst.size());
    EXPECT_EQ(timedate::ReadTransition(rule, timedate::Transition::End).month, 11);
    EXPECT_EQ(dlg.fnIsConfigurationChanged(), clockconfig::CHANGE_CFG_0);

    script.Then(uitest::Driven([](uitest::UserDriver& zone) {
        EXPECT_TRUE(zone.Control(CTzDlg::IDC_DHCP)->isHidden()) << "no DHCP choice here";
        zone.TypeInto(CTzDlg::IDC_HOURS, QStringLiteral("05"));
        for (int id : {CTzDlg::IDC_MINUTES, CTzDlg::IDC_SECONDS})
            zone.TypeInto(id, QStringLiteral("00"));
        ASSERT_FALSE(zone.Control<QAbstractButton>(CTzDlg::IDC_NEGATIVE)->isChecked());
        zone.Click(CTzDlg::IDC_NEGATIVE);
        zone.Ok();
    }));
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_TIME_ZONE)->click();
    for (size_t i = 0; i < working_->Cfg0.size(); ++i) {
        if (working_->Cfg0[i] != afterDst[i]) {
            EXPECT_TRUE(i >= 9 && i <= 12) << "CFG_0 byte " << i;
        }
    }
    EXPECT_EQ(static_cast<int32_t>(corva::le32(working_->Cfg0, 9)), -18000);

    // Cancel of a launcher's dialog changes nothing.
    const auto afterTz = working_->Cfg0;
    script.Then(ModalScript::Reject);
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_DAYLIGHT_SAVING)->click();
    EXPECT_EQ(working_->Cfg0, afterTz);
}

TEST_F(RootDialogTest, ApplyComesOnOnlyWhileNoVerificationIsPending)
{
    MakeDevice(2048);
    ActiveList verification;
    trawlmark::ValidationList& list = verification.list;
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
    auto* applyAndClose = dlg.Control<QPushButton>(uikit::IDC_OK);
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    EXPECT_FALSE(apply->isEnabled()) << "nothing changed";

    working_->Cfg0[30] ^= 1;
    ASSERT_TRUE(list.AddValidation(nullptr, live_, trawlmark::VALIDATE_ANNOUNCE, 2, 2, 10, "pending"));
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    EXPECT_FALSE(apply->isEnabled()) << "a verification of the device is pending";

    trawlmark::SetActiveValidationList(nullptr);
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_TRUE(applyAndClose->isEnabled());
    working_->Cfg0[30] ^= 1;
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    EXPECT_TRUE(apply->isEnabled()) << "the timer never turns them off";
}

TEST_F(RootDialogTest, CancelWithoutChangesAsksNothingAndAClockIsNotToldAnything)
{
    MakeDevice(2048);
    MessageBoxRecorder boxes;  // none
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(sent_.empty()) << "only the analog clocks get session notices";
}

TEST_F(RootDialogTest, AnalogClockNoticeNeedsThePassword)
{
    MakeDevice(2055, DEVICE_FLAG_PASSWORD_REQUIRED);
    {
        // The prompt cancelled at opening: nothing is sent.
        ModalScript script;
        script.Then(ModalScript::Reject);
        CTzk1000Dlg dlg(nullptr, *working_, live_);
        dlg.EnsureInit();
        EXPECT_TRUE(sent_.empty());
        script.Then(ModalScript::Reject);
        dlg.reject();
        EXPECT_TRUE(sent_.empty());
    }
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
        uikit::FindControl<QLineEdit>(&d, CGetPassword::IDC_PASSWORD)->setText(QStringLiteral("hands-7"));
        return ModalScript::Accept(d);
    });
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    ASSERT_EQ(sent_.size(), 1u);
    const Bytes& request = sent_[0];
    ASSERT_EQ(request.size(), 44u + 17u);
    EXPECT_EQ(corva::be16(request, 10), 10);
    const Bytes payload(request.begin() + 44, request.end());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data())), "hands-7");
    EXPECT_EQ(payload[12], CTzk1000Dlg::kSessionOpened);
    EXPECT_EQ(Bytes(payload.begin() + 13, payload.end()), Bytes(4, 0));
}

// "Network Configuration" edits the working copy's network settings (first platform) or
// its network block (newer platform): the change counts once the device has sent them.
TEST_F(RootDialogTest, NetworkLauncherEditsTheWorkingCopyOfEitherPlatform)
{
    MakeDevice(2048);
    live_->DeviceName = "yard";
    working_->DeviceName = "yard";
    live_->ReplyEvents[CV_REPLY_ANNOUNCEMENT].Set();
    {
        CTzk1000Dlg dlg(nullptr, *working_, live_);
        dlg.EnsureInit();
        ModalScript script;
        script.Then(uitest::Driven([](uitest::UserDriver& d) {
            EXPECT_NE(dynamic_cast<CNetCfg*>(&d.Window()), nullptr) << d.Window().metaObject()->className();
            d.TypeInto(CNetCfg::IDC_DEVICE_NAME, QStringLiteral("gate"));
            d.Ok();
        }));
        dlg.Control<QPushButton>(CTzk1000Dlg::IDC_NETWORK_CONFIGURATION)->click();
        EXPECT_EQ(working_->DeviceName, "gate");
        EXPECT_EQ(dlg.fnIsConfigurationChanged(), clockconfig::CHANGE_NET_CFG);
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDYES);
        dlg.reject();
    }

    auto live = std::make_shared<CTarnholmNetAppliance>(2072);
    live->ReplyEvents[CTarnholmNetAppliance::kKeyNetCfg].Set();
    CTarnholmNetAppliance working(2072);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    CTzk1000Dlg dlg(nullptr, working, live);
    dlg.EnsureInit();
    ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& d) {
        EXPECT_NE(dynamic_cast<CTrhmNetCfgDlg*>(&d.Window()), nullptr) << d.Window().metaObject()->className();
        d.TypeInto(CTrhmNetCfgDlg::IDC_DEVICE_NAME, QStringLiteral("north"));
        d.Ok();
    }));
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_NETWORK_CONFIGURATION)->click();
    EXPECT_NE(working.NetCfg, live->NetCfg);
    EXPECT_EQ(dlg.fnIsConfigurationChanged(), clockconfig::CHANGE_TRHMNET_CFG);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);
    dlg.reject();
}

// "Apply" writes the change and keeps the dialog open; a change that makes the device
// reset (telnet allowed, CFG_0 byte 5) shows "Reset Required" and closes the dialog;
// "Apply and Close" writes and closes without that box.
TEST_F(RootDialogTest, ApplyWritesAndClosesOnlyAfterAResetCausingChange)
{
    ActiveList verification;
    MakeDevice(2048);
    // The device answers each section with the section (the reply thread's waiters).
    Respond([this](int code, const Bytes& sent) {
        if (code == 13)
            SignalReplyWaiters(live_->ReplyWaiters[CTzk1000NetAppliance::kKeySection0 + sent.at(clocktest::kRequestHeader + 12)]);
    });
    {
        CTzk1000Dlg dlg(nullptr, *working_, live_);
        dlg.EnsureInit();
        auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        EXPECT_FALSE(apply->isHidden());
        EXPECT_FALSE(dlg.Control(uikit::IDC_OK)->isHidden());
        working_->Cfg0[30] ^= 1;
        dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
        ASSERT_TRUE(apply->isEnabled());
        constexpr int kStillOpen = 42;
        dlg.setResult(kStillOpen);
        MessageBoxRecorder none;
        const int readsBefore = reads_;
        apply->click();
        EXPECT_EQ(dlg.result(), kStillOpen) << "not reset-causing: the dialog stays";
        EXPECT_EQ(reads_ - readsBefore, 1) << "the device is read once just before the write: it holds what the window read";
        ASSERT_EQ(sent_.size(), 1u);
        EXPECT_EQ(corva::be16(sent_[0], 10), 13);
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_FALSE(dlg.Control(uikit::IDC_OK)->isEnabled());
        EXPECT_EQ(verification.list.Count(), 1u);
        dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
        EXPECT_FALSE(apply->isEnabled()) << "held off while the write is verified";

        sent_.clear();
        ASSERT_TRUE(verification.list.ClearAllValidations());
        // Armed by the write, and set again by the device's answer to it.
        EXPECT_TRUE(live_->ReplyEvents[CTzk1000NetAppliance::kKeySection0].IsSet()) << "the answer was not awaited";
        working_->Cfg0[5] ^= 1;
        dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
        ASSERT_TRUE(apply->isEnabled());
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        apply->click();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Reset Required"));
        EXPECT_EQ(boxes.Boxes()[0].text,
                  QStringLiteral("Configuration changes have been applied that will cause the network and/or device to "
                                 "reset.\n\nThe configuration dialog will now close.  You will be able to access "
                                 "configuration again when the device reconnects."));
        EXPECT_EQ(boxes.Boxes()[0].flags & uikit::MB_ICONWARNING, uikit::MB_ICONWARNING);
        EXPECT_EQ(dlg.result(), uikit::IDOK);
        EXPECT_EQ(sent_.size(), 1u);
    }
    ASSERT_TRUE(verification.list.ClearAllValidations());
    live_->ReplyEvents[CTzk1000NetAppliance::kKeySection0].Set();
    sent_.clear();
    {
        CTzk1000Dlg dlg(nullptr, *working_, live_);
        dlg.EnsureInit();
        working_->Cfg0[6] ^= 1;
        MessageBoxRecorder none;  // "Apply and Close" never shows "Reset Required"
        working_->Cfg0[5] ^= 1;
        dlg.Control<QPushButton>(uikit::IDC_OK)->setEnabled(true);
        dlg.Control<QPushButton>(uikit::IDC_OK)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(sent_.size(), 1u);
        EXPECT_EQ(corva::be16(sent_[0], 10), 13);
    }
}

// "Apply and Close" when the operator cancels the password prompt: nothing is sent and
// the dialog stays open with the edits, rather than closing and dropping them.
TEST_F(RootDialogTest, ApplyAndCloseWithoutAPasswordKeepsTheDialogAndTheEdits)
{
    ActiveList verification;
    MakeDevice(2048, DEVICE_FLAG_PASSWORD_REQUIRED);
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    working_->Cfg0[30] ^= 1;
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    auto* applyAndClose = dlg.Control<QPushButton>(uikit::IDC_OK);
    ASSERT_TRUE(applyAndClose->isEnabled());
    constexpr int kStillOpen = 42;
    dlg.setResult(kStillOpen);
    ModalScript script;
    script.Then(ModalScript::Reject);  // the password prompt
    applyAndClose->click();
    EXPECT_EQ(dlg.result(), kStillOpen);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(verification.list.Count(), 0u);
    EXPECT_EQ(dlg.fnIsConfigurationChanged(), clockconfig::CHANGE_CFG_0) << "the edit is kept";
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    EXPECT_TRUE(applyAndClose->isEnabled()) << "the timer offers it again";
}

// "Apply and Close" with a password the device refuses: the refusal comes back within the
// pause after the first message, so the second section is not sent, and the dialog stays
// open with the edits (nothing was applied). The verification pass then says so, and the
// edits are offered again at once.
TEST_F(RootDialogTest, ApplyAndCloseRefusedByTheDeviceKeepsTheDialogAndTheEdits)
{
    FakeClockList verification;
    MakeDevice(2048);
    live_->ReplyEvents[CTzk1000NetAppliance::kKeySection0 + 1].Set();
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    uitest::UserDriver person(dlg);
    working_->Cfg0[30] ^= 1;
    working_->Cfg1[150] ^= 1;
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    auto* applyAndClose = dlg.Control<QPushButton>(uikit::IDC_OK);
    ASSERT_TRUE(applyAndClose->isEnabled());
    constexpr int kStillOpen = 42;
    dlg.setResult(kStillOpen);
    // The device's refusal of the first message, during the pause after it.
    QTimer::singleShot(50, [this] { SignalReplyWaiters(live_->AckWaiters, 1); });
    person.Click(applyAndClose);
    EXPECT_EQ(dlg.result(), kStillOpen) << "closed: the edits were lost";
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(sent_.size(), 1u) << "a section went out after the refusal";
    EXPECT_EQ(corva::be16(sent_[0], 10), 13);
    verification.RunUntil(0);
    ASSERT_EQ(verification.shown.size(), 1u) << "one box for the device and its apply";
    EXPECT_EQ(verification.shown[0], "Password authentication error on device " + live_->DeviceName +
                                         "\n\nNot written: configuration sequence 0, configuration sequence 1.");
    EXPECT_EQ(dlg.fnIsConfigurationChanged(), clockconfig::CHANGE_CFG_0 | clockconfig::CHANGE_CFG_1)
        << "the edits are offered again";
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    EXPECT_TRUE(applyAndClose->isEnabled());
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);
    person.Cancel();
}

// A section the device never took, and whose own answer never came: the device answered
// only the request sent behind the write (as a device does whose password was changed
// behind the program, and whose answer to the write is lost or never sent). Its
// verification times out and says so; the change is offered again, with Apply on, as the
// dialog still shows it.
TEST_F(RootDialogTest, SectionThatTimedOutIsOfferedAgainWithApplyOn)
{
    FakeClockList verification;
    MakeDevice(2048);
    Respond([this](int code, const Bytes&) {
        if (code == 1)
            SignalReplyWaiters(live_->ReplyWaiters[CV_REPLY_ANNOUNCEMENT]);
    });
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    uitest::UserDriver person(dlg);
    working_->Cfg0[30] ^= 1;
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
    ASSERT_TRUE(apply->isEnabled());
    person.Click(apply);
    const std::vector<int> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 13), 1) << "the section went out once";
    verification.RunUntil(15);
    ASSERT_EQ(verification.shown.size(), 1u);
    EXPECT_EQ(verification.shown[0], "Device " + live_->DeviceName + " failed to accept updated configuration sequence 0.");
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    EXPECT_TRUE(apply->isEnabled()) << "the change that did not go out is not offered";
    EXPECT_EQ(dlg.fnIsConfigurationChanged(), clockconfig::CHANGE_CFG_0);
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);
    person.Cancel();
}

// A PTP change the device refuses: the "Password Error" box names the PTP configuration as
// not written (the text its verification would show on a time-out tells of the reset the
// write causes, and names no section).
TEST_F(RootDialogTest, RefusedPtpChangeIsNamedInThePasswordError)
{
    FakeClockList verification;
    MakeDevice(2048);
    live_->ReplyEvents[CTzk1000NetAppliance::kKeyMiscCfg].Set();
    CTzk1000Dlg dlg(nullptr, *working_, live_);
    uitest::UserDriver person(dlg);
    working_->MiscCfg[25] ^= 1;  // PTP priority 1, as the PTP window writes it
    dlg.OnTimer(CTzk1000Dlg::kTimerChangeCheck);
    auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
    ASSERT_TRUE(apply->isEnabled());
    QTimer::singleShot(50, [this] { SignalReplyWaiters(live_->AckWaiters, 1); });
    person.Click(apply);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(corva::be16(sent_[0], 10), 21);
    verification.RunUntil(0);
    ASSERT_EQ(verification.shown.size(), 1u);
    EXPECT_EQ(verification.shown[0],
              "Password authentication error on device " + live_->DeviceName + "\n\nNot written: PTP configuration.");
    EXPECT_TRUE(dlg.isVisible()) << "the refused change keeps the dialog";
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);
    person.Cancel();
}

}  // namespace
