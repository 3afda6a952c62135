// The newer platform's NTP client and Quillgate dialogs on simulated devices in the private
// test network, as a user works with them: a click on the device, "Input Control", "NTP
// Client", an NTP server with its trusted key added and written by the root dialog's
// Apply; "Output Control", "Quillgates", a port changed and applied from its own dialog; a
// drop-frame jam acknowledged by the device. The replies come in on a reply thread; the
// verification list runs on a fake clock.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "corvalink/bytefields.h"
#include "corvalink/device_constants.h"
#include "corvalink/dispatcher.h"
#include "corvalink/tarnholm.h"
#include "config_on_network.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/clockconfig/outputcontroldlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/trhmntp/trhmntpauthdlg.h"
#include "trawlmark/trhmntp/trhmntpclientdlg.h"
#include "trawlmark/trhmntp/trhmntpserverdlg.h"
#include "trawlmark/passwords/trhmpassword.h"
#include "trawlmark/passwords/trhmpasswordchange.h"
#include "trawlmark/trhmntp/trhmqgatedlg.h"
#include "trawlmark/passwords/passwords.h"
#include "type_into.h"
#include "uikit/programstart.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using namespace reference;
using std::chrono::milliseconds;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::TypeInto;

// One device per test. Options: SFP (0x04) and time-code generator (0x10).
const SimDevice kNtp{"192.0.2.90", "02:51:c0:00:02:5a",
                     "family=2072 device=1 platform=newer name=ntpref password=ntppass1 burst=full options=14"};
const SimDevice kQgate{"192.0.2.91", "02:51:c0:00:02:5b",
                       "family=2072 device=1 platform=newer name=qgateref password=qgatepass burst=full options=10"};
// Its password is changed from elsewhere during a test.
const SimDevice kRekeyed{"192.0.2.92", "02:51:c0:00:02:5c",
                         "family=2072 device=1 platform=newer name=rekeyed password=ntppass1 burst=full options=14"};
// The same, for a write whose refusal does not come while it is verified.
const SimDevice kRekeyedUnanswered{"192.0.2.93", "02:51:c0:00:02:5d",
                                   "family=2072 device=1 platform=newer name=rekeyed2 password=ntppass2 burst=full "
                                   "options=14"};
const SimDevice* const kDevices[] = {&kNtp, &kQgate, &kRekeyed, &kRekeyedUnanswered};

std::string HexOf(corva::ConstByteSpan bytes)
{
    return e2e::Hex(std::string(bytes.begin(), bytes.end()));
}

// Replaces a block's bytes from 4 on (its guard word stays as the device has it).
template <size_t N>
void SetBlock(const SimDevice& d, const char* name, const std::array<uint8_t, N>& block)
{
    e2e::SimAOk(std::string("set-section mac=") + d.mac + " name=" + name + " at=4 hex=" +
                HexOf(corva::ConstByteSpan(block).subspan(4)));
}

// The client block of a device whose NTP client is on with its server list, each server
// polled every 2^6 s, a 30 s broadcast time-out; empty key table.
NtpClientBlock FreshClientBlock()
{
    NtpClientBlock c{};
    c[kClientEnabledAt] = 1;
    c[kClientServerListAt] = 1;
    c[kClientInterfacesAt] = 0x01;
    for (size_t s = 0; s < kNtpServerCount; ++s) {
        c[ClientServerAt(s) + kServerPollAt] = 6;
        c[ClientServerAt(s) + kServerInterfacesAt] = 0x01;
    }
    corva::setLe32(c, kClientBroadcastTimeoutAt, 30);
    return c;
}

// Ports 1, 3 and 4 without a signal, port 2 SMPTE at 29.97 frames with drop frame.
QgateBlock FreshQgateBlock()
{
    QgateBlock b{};
    for (size_t p = 0; p < kQgatePortCount; ++p)
        b[QgatePortAt(p) + kQgateSignalAt] = QGATE_SIGNAL_NONE;
    const uint8_t smpte[] = {QGATE_SIGNAL_SMPTE, 1, 29};
    std::copy(std::begin(smpte), std::end(smpte), b.begin() + QgatePortAt(1) + kQgateSignalAt);
    return b;
}

class ReferenceDialogsOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
        SetBlock(kNtp, "TRHMNTPCLIENT_CFG", FreshClientBlock());
        SetBlock(kNtp, "TRHMNTPAUTH_CLIENT", NtpAuthBlock{});
        SetBlock(kQgate, "TRHMQGATE_CFG", FreshQgateBlock());
        // CFG_1 bytes 4-75, the module table: a time-code generator (type 1) in slot 0,
        // which the "Quillgates" button asks for; the other slots empty.
        e2e::SimAOk(std::string("set-section mac=") + kQgate.mac + " name=CFG_1 at=4 hex=0001" +
                    std::string(2 * 70, '0'));
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start(kDevices);
    }

    void TearDown() override
    {
        CV_SetNoticeCallback({});
        ConfigDialogOnNetwork::TearDown();
    }

    // In the root dialog: the NTP server enabled through "Output Control", as a person does
    // it; then the device's password changed from elsewhere to `changed`, the program still
    // holding the key of the old one. The Apply button, once it came on.
    QPushButton* EnableNtpServerUnderAChangedPassword(CTzk1000Dlg& root, ModalScript& script,
                                                      CTarnholmNetAppliance& live, const char* changed)
    {
        uitest::UserDriver person(root);
        script.Then(uitest::Driven([&script](uitest::UserDriver& output) {
            script.Then(uitest::Driven([](uitest::UserDriver& server) {
                server.Click(CTrhmNtpServerDlg::IDC_ENABLE);
                server.Ok();
            }));
            output.Click(CTzk1000OutputControlDlg::IDC_NTP_SERVER);
            output.Ok();
        }));
        person.Click(CTzk1000Dlg::IDC_OUTPUT_CONTROL);
        EXPECT_EQ(trawlmark::SendChangePassword(live, changed), CV_SEND_OK);
        std::this_thread::sleep_for(milliseconds(300));
        auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        EXPECT_TRUE(WaitFor([&] { return apply->isEnabled(); }, milliseconds(2000))) << "Apply came on";
        return apply;
    }

    // Logs in to the device until the records of `keys` came back readable, so that the
    // configuration dialog's working copy holds them; then forgets what the device heard.
    std::shared_ptr<CTarnholmNetAppliance> LoggedIn(const SimDevice& d, const char* password,
                                                    std::initializer_list<uint16_t> keys)
    {
        auto live = std::dynamic_pointer_cast<CTarnholmNetAppliance>(Find(d));
        const auto arrived = [&] {
            return std::all_of(keys.begin(), keys.end(), [&](uint16_t key) { return live->ReplyEvents[key].IsSet(); });
        };
        if (!live || !LogIn(*live, password, arrived)) {
            for (uint16_t key : keys)
                ADD_FAILURE() << "record " << key << (live && live->ReplyEvents[key].IsSet() ? " arrived" : " missing");
            return nullptr;
        }
        return live;
    }
};

// NTP client: a server polled every 2^6 s on interface 2 with a trusted 64-digit key; OK
// in both dialogs and in "Input Control", then the root dialog's Apply sends 208 and 210
// encrypted with the guard word, and both verifications end through the log-in they send.
TEST_F(ReferenceDialogsOnNetwork, NtpServerWithATrustedKeyIsWrittenAndVerified)
{
    auto live = LoggedIn(kNtp, "ntppass1", {CTarnholmNetAppliance::kKeyNtpClientCfg,
                                            CTarnholmNetAppliance::kKeyNtpAuthClient});
    ASSERT_TRUE(live);
    const QString key = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

    MessageBoxRecorder boxes;  // none
    NtpClientBlock written{};
    NtpAuthBlock writtenKeys{};
    std::vector<e2e::Heard> writes;
    size_t queued = 0;
    EXPECT_TRUE(InRootDialog(
        live,
        [&](CTzk1000Dlg& root, ModalScript& script) {
            auto& working = dynamic_cast<CTarnholmNetAppliance&>(root.WorkingCopy());
            EXPECT_EQ(working.NtpClientCfg[kClientServerListAt], 1) << "the device holds the block set for the test";
            std::this_thread::sleep_for(milliseconds(300));
            Ok(std::string("received mac=") + kNtp.mac + " clear");
            script.Then([&](QDialog& input) {
                EXPECT_NE(dynamic_cast<CTzk1000InputControlDlg*>(&input), nullptr) << input.metaObject()->className();
                script.Then(uitest::Driven([&](uitest::UserDriver& client) {
                    EXPECT_NE(dynamic_cast<CTrhmNtpClientDlg*>(&client.Window()), nullptr)
                        << client.Window().metaObject()->className();
                    client.TypeInto(CTrhmNtpClientDlg::kNameIds[0], QStringLiteral("192.0.2.1"));
                    client.TypeInto(CTrhmNtpClientDlg::kPollIds[0], QStringLiteral("6"));
                    client.Click(CTrhmNtpClientDlg::IDC_INTERFACE_2);
                    script.Then([&](QDialog& auth) {
                        TypeInto(auth, CTrhmNtpAuthDlg::kKeyNumberIds[0], QStringLiteral("1"));
                        uikit::FindControl<QCheckBox>(&auth, CTrhmNtpAuthDlg::kTrustIds[0])->click();
                        uikit::FindControl<QComboBox>(&auth, CTrhmNtpAuthDlg::kHashIds[0])
                            ->setCurrentText(QStringLiteral("SHA1"));
                        TypeInto(auth, CTrhmNtpAuthDlg::kKeyTextIds[0], key);
                        uikit::FindControl<QCheckBox>(&auth, CTrhmNtpAuthDlg::kServerBoxIds[0])->click();
                        TypeInto(auth, CTrhmNtpAuthDlg::kServerKeyIds[0], QStringLiteral("1"));
                        return ModalScript::Accept(auth);
                    });
                    client.Click(CTrhmNtpClientDlg::IDC_AUTHENTICATION);
                    client.Ok();
                }));
                uikit::FindControl<QPushButton>(&input, CTzk1000InputControlDlg::IDC_NTP_CLIENT)->click();
                return ModalScript::Accept(input);
            });
            root.Control<QPushButton>(CTzk1000Dlg::IDC_INPUT_CONTROL)->click();
            EXPECT_EQ(working.NtpClientCfg[ClientServerAt(0) + kServerPollAt], 6);
            EXPECT_EQ(working.NtpClientCfg[ClientServerAt(3) + kServerInterfacesAt], 0x02);

            auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
            EXPECT_TRUE(WaitFor([&] { return apply->isEnabled(); }, milliseconds(2000))) << "Apply came on";
            apply->click();
            for (const e2e::Heard& h : e2e::ReceivedBy(kNtp.mac))
                if (h.Command() >= 204 && h.Command() <= 214)
                    writes.push_back(h);
            queued = list_->Count();
            written = working.NtpClientCfg;
            writtenKeys = working.NtpAuthClient;
            return static_cast<int>(uikit::IDOK);
        },
        "ntppass1"));

    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Command(), 208);
    EXPECT_EQ(writes[1].Command(), 210);
    for (const e2e::Heard& w : writes)
        EXPECT_EQ(w.Get("guard"), "1") << w.Command();
    EXPECT_EQ(writes[0].Get("plain"), HexOf(written));
    EXPECT_EQ(writes[1].Get("plain"), HexOf(writtenKeys));
    EXPECT_EQ(queued, 2u);

    RunVerification(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(e2e::ReceivedCommandBy(kNtp.mac, 200).empty()) << "the verification logged in again";
    EXPECT_EQ(e2e::SimAOk(std::string("section mac=") + kNtp.mac + " name=TRHMNTPAUTH_CLIENT"),
              "ok " + HexOf(writtenKeys))
        << "the device holds the key table";
    EXPECT_EQ(live->NtpClientCfg, written);
}

// Quillgates: port 1 set to IRIG and applied from the dialog: 207 leaves at once with its
// verification queued, Apply stays off while it is pending, Cancel keeps the applied block
// in the working copy. "Jam Sync Drop Frame" on the drop-frame port brings the device's
// acknowledgement.
TEST_F(ReferenceDialogsOnNetwork, QuillgateApplyWritesAtOnceAndTheDropFrameJamIsAcknowledged)
{
    CV_SetNoticeCallback(uikit::ProgramStart::NoticeCallback());
    auto live = LoggedIn(kQgate, "qgatepass",
                         {CTarnholmNetAppliance::kKeyQgateCfg, CTzk1000NetAppliance::kKeySection0 + 1});
    ASSERT_TRUE(live);

    MessageBoxRecorder boxes;
    std::vector<e2e::Heard> atApply;
    QgateBlock applied{};
    QgateBlock afterCancel{};
    EXPECT_TRUE(InRootDialog(
        live,
        [&](CTzk1000Dlg& root, ModalScript& script) {
            auto& working = dynamic_cast<CTarnholmNetAppliance&>(root.WorkingCopy());
            std::this_thread::sleep_for(milliseconds(300));
            Ok(std::string("received mac=") + kQgate.mac + " clear");
            script.Then([&](QDialog& output) {
                EXPECT_NE(dynamic_cast<CTzk1000OutputControlDlg*>(&output), nullptr) << output.metaObject()->className();
                auto* button = uikit::FindControl<QPushButton>(&output, CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR);
                EXPECT_EQ(button->text(), QStringLiteral("Quillgates"));
                script.Then([&](QDialog& d) {
                    auto* dlg = dynamic_cast<CTrhmQgateDlg*>(&d);
                    EXPECT_NE(dlg, nullptr) << d.metaObject()->className();
                    if (!dlg)
                        return static_cast<int>(uikit::IDCANCEL);
                    auto* signal = uikit::FindControl<QComboBox>(dlg->Page(0), CTrhmQgateTabDlg::IDC_SIGNAL);
                    const int irig = signal->findText(QStringLiteral("IRIG Timecode"));
                    EXPECT_GE(irig, 0) << "the time-code generator option offers IRIG";
                    signal->setCurrentIndex(irig);
                    emit signal->activated(irig);
                    auto* apply = dlg->Control<QPushButton>(CTrhmQgateDlg::IDC_APPLY);
                    EXPECT_TRUE(
                        WaitFor([&] { return apply->isEnabled(); }, milliseconds(CTrhmQgateDlg::kApplyCheckMs + 200)));
                    apply->click();
                    applied = dlg->Block();
                    std::this_thread::sleep_for(milliseconds(200));
                    atApply = e2e::ReceivedBy(kQgate.mac);
                    EXPECT_EQ(list_->Count(), 1u) << "its verification is queued";
                    QTest::qWait(3 * CTrhmQgateDlg::kApplyCheckMs);
                    EXPECT_FALSE(apply->isEnabled()) << "Apply stays off while the verification is pending";

                    dlg->Tabs()->ActivatePage(1);
                    boxes.Expect();
                    uikit::FindControl<QPushButton>(dlg->Page(1), CTrhmQgateTabDlg::IDC_JAM_NOW)->click();
                    EXPECT_TRUE(WaitFor([&] { return !boxes.Boxes().empty(); }, milliseconds(2000)))
                        << "the acknowledgement";
                    return ModalScript::Reject(d);
                });
                button->click();
                return ModalScript::Accept(output);
            });
            root.Control<QPushButton>(CTzk1000Dlg::IDC_OUTPUT_CONTROL)->click();
            afterCancel = working.QgateCfg;
            return static_cast<int>(uikit::IDCANCEL);
        },
        "qgatepass"));

    // The records read again first: the log-in and the announcement request behind it (one
    // of each kind of discovery, heard in either order); then the block's write, at once.
    std::vector<e2e::Heard> written;
    size_t announcementRequests = 0;
    for (const e2e::Heard& heard : atApply)
        if (heard.Command() == 1)
            ++announcementRequests;
        else
            written.push_back(heard);
    EXPECT_EQ(announcementRequests, 2u);
    ASSERT_EQ(written.size(), 2u) << "the log-in that reads the records again, then one write, at once";
    EXPECT_EQ(written[0].Command(), 200);
    EXPECT_EQ(written[1].Command(), 207);
    EXPECT_EQ(written[1].Get("guard"), "1");
    EXPECT_EQ(written[1].Get("plain"), HexOf(applied));
    EXPECT_EQ(afterCancel, applied) << "Cancel keeps the applied block in the working copy";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QString::fromLatin1(CV_NOTICE_DROP_FRAME_TEXT));
    EXPECT_EQ(boxes.Boxes()[0].title, QString::fromLatin1(CV_NOTICE_DROP_FRAME_TITLE));
    const auto jams = e2e::ReceivedCommandBy(kQgate.mac, 61);
    ASSERT_EQ(jams.size(), 1u);
    const auto& text = corva::DropFrameText();
    EXPECT_EQ(jams[0].Get("plain"), e2e::Hex(std::string(text.data(), text.size())));

    RunVerification(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no Validation Warning";
    EXPECT_EQ(live->QgateCfg[QgatePortAt(0) + kQgateSignalAt], QGATE_SIGNAL_IRIG);
    EXPECT_EQ(live->QgateCfg, applied);
}

// The device's password is changed from elsewhere while its dialog is open: the NTP
// server settings applied with the key of the old password cannot be opened by the
// device, which takes nothing. The write is named, and the change stays offered for the
// right password: Apply comes on again and Cancel asks before dropping it; the next Apply
// logs in again, and with the new password the change lands.
TEST_F(ReferenceDialogsOnNetwork, WriteTheDeviceCannotOpenStaysOfferedForTheRightPassword)
{
    auto live = LoggedIn(kRekeyed, "ntppass1", {CTarnholmNetAppliance::kKeyNtpServerCfg});
    ASSERT_TRUE(live);
    const std::string section = std::string("section mac=") + kRekeyed.mac + " name=TRHMNTPSERVER_CFG";
    const std::string heldBefore = Ok(section);

    MessageBoxRecorder boxes;
    bool offered = false;
    bool landed = false;
    EXPECT_TRUE(InRootDialog(
        live,
        [&](CTzk1000Dlg& root, ModalScript& script) {
            uitest::UserDriver person(root);
            QPushButton* apply = EnableNtpServerUnderAChangedPassword(root, script, *live, "changed22");
            boxes.Expect();  // the write that was not taken is named
            person.Click(apply);
            RunVerification(20);
            EXPECT_EQ(list_->Count(), 0u);
            EXPECT_EQ(Ok(section), heldBefore) << "the device took nothing";
            EXPECT_EQ(boxes.Boxes().size(), 1u);
            offered = WaitFor([&] { return apply->isEnabled(); }, milliseconds(3000));
            EXPECT_TRUE(offered) << "the change that did not go out is offered again";
            EXPECT_EQ(root.fnIsConfigurationChanged(), clockconfig::CHANGE_TRHMNTPSERVER_CFG)
                << "more than the change that did not go out is offered";
            boxes.Expect(uikit::IDNO);  // Cancel asks; the person keeps the change
            person.Cancel();
            EXPECT_EQ(boxes.Boxes().size(), 2u) << "Cancel closed without asking";
            if (!offered || !root.isVisible())
                return static_cast<int>(uikit::IDCANCEL);

            // The next Apply logs in again, with the password the person gives.
            script.Then(uitest::Driven([](uitest::UserDriver& login) {
                login.TypeInto(CTrhmPassword::IDC_PASSWORD, QStringLiteral("changed22"));
                login.Ok();
            }));
            Ok(std::string("received mac=") + kRekeyed.mac + " clear");
            person.Click(apply);
            const auto writes = e2e::ReceivedCommandBy(kRekeyed.mac, 209);
            EXPECT_EQ(writes.size(), 1u);
            for (const e2e::Heard& w : writes)
                EXPECT_EQ(w.Get("guard"), "1") << "sent under a key the device does not have";
            RunVerification(20);
            EXPECT_EQ(list_->Count(), 0u);
            landed = Ok(section) != heldBefore;
            return static_cast<int>(uikit::IDCANCEL);
        },
        "ntppass1"));
    EXPECT_TRUE(offered);
    EXPECT_TRUE(landed) << "the change did not land with the new password";
    ASSERT_GE(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Configuration Changed"));
    EXPECT_EQ(boxes.Boxes().size(), 2u) << "a box after the right password";
}

// The same password change from elsewhere, but the device's refusal of the write does not
// come while the write is verified (held back by the device here): the verification times
// out and names the section, and the change the device never took is offered again, with
// Apply on, as the dialog shows it.
TEST_F(ReferenceDialogsOnNetwork, WriteTimedOutUnderAChangedPasswordStaysOfferedWithApplyOn)
{
    auto live = LoggedIn(kRekeyedUnanswered, "ntppass2", {CTarnholmNetAppliance::kKeyNtpServerCfg});
    ASSERT_TRUE(live);
    const std::string section = std::string("section mac=") + kRekeyedUnanswered.mac + " name=TRHMNTPSERVER_CFG";
    const std::string heldBefore = Ok(section);
    const std::string fault = std::string("fault mac=") + kRekeyedUnanswered.mac;
    // 4000: a request nobody sends; the refusal goes only when the test ends.
    Ok(fault + " hold=4000 hold-kind=refusals");
    const e2e::SimAOnExit restore{fault + " hold=off"};

    MessageBoxRecorder boxes;
    bool offered = false;
    clockconfig::ConfigChangeMask offeredChanges = 0;
    EXPECT_TRUE(InRootDialog(
        live,
        [&](CTzk1000Dlg& root, ModalScript& script) {
            uitest::UserDriver person(root);
            QPushButton* apply = EnableNtpServerUnderAChangedPassword(root, script, *live, "changed33");
            boxes.Expect();  // the write that was not confirmed is named
            person.Click(apply);
            RunVerification(20);
            EXPECT_EQ(list_->Count(), 0u);
            EXPECT_EQ(Ok(section), heldBefore) << "the device took nothing";
            offered = WaitFor([&] { return apply->isEnabled(); }, milliseconds(3000));
            offeredChanges = root.fnIsConfigurationChanged();
            return static_cast<int>(uikit::IDCANCEL);
        },
        "ntppass2"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Validation Warning"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Device rekeyed2 failed to accept NTP Server configuration"));
    EXPECT_TRUE(offered) << "Apply stayed off over the change that did not go out";
    EXPECT_EQ(offeredChanges, clockconfig::CHANGE_TRHMNTPSERVER_CFG);
}

}  // namespace
