// The NTP clock dialog on simulated clocks in the private test network, as a user meets
// it: a click on the clock and its password, the clock's own digits in the preview, the
// time format and the zone changed and applied (sequences 0-3 with the password, verified
// silently), a clock that does not take sequence 1 (one warning), a clock on DHCP that
// newly takes its servers from DHCP (restart after sequence 3, verified through the
// reboot), a cancelled password prompt (nothing sent), and the user digits sent to one
// clock or broadcast to every clock of its subnet.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QTimer>
#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/devicelist.h"
#include "corvalink/ntpdevices.h"
#include "box_clicker.h"
#include "notice_sweep.h"
#include "devsim_client.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/displays/userdisplaydigitcontrol.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/timedate/tzdlg.h"
#include "type_into.h"
#include "uikit/form.h"
#include "uikit/uiwait.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using namespace trawlmark;
using std::chrono::milliseconds;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using D = CNtpDigClkDlg;

const SimDevice kHall{"192.0.2.80", "02:51:c0:00:02:50",
                      "family=1 device=1 fw=1.9.14 name=hall-clock password=hall-pw burst=full"};
const SimDevice kDeaf{"192.0.2.81", "02:51:c0:00:02:51", "family=1 device=1 fw=1.9.14 name=deaf-clock burst=full"};
const SimDevice kDhcp{"192.0.2.82", "02:51:c0:00:02:52",
                      "family=8 device=1 fw=1.9.14 name=dhcp-clock dhcp=1 burst=full"};
const SimDevice kLobby{"192.0.2.83", "02:51:c0:00:02:53", "family=1 device=1 fw=1.9.14 name=lobby burst=full"};
const SimDevice kTyped{"192.0.2.84", "02:51:c0:00:02:54", "family=1 device=1 fw=1.9.14 name=typed-clock burst=full"};
// Sends sequences 0 and 1 only (ready), the others when asked.
const SimDevice kReady{"192.0.2.85", "02:51:c0:00:02:55", "family=1 device=1 fw=1.9.14 name=ready-clock burst=on,again=full"};
// Answers late by construction (its replies held until it hears a status request).
const SimDevice kSlow{"192.0.2.86", "02:51:c0:00:02:56", "family=1 device=1 fw=1.9.14 name=slow-clock burst=full"};
// Sends a notice in the middle of an apply.
const SimDevice kNoticing{"192.0.2.87", "02:51:c0:00:02:57", "family=1 device=1 fw=1.9.14 name=noticing burst=full"};
const SimDevice* const kDevices[] = {&kHall, &kDeaf, &kDhcp, &kLobby, &kTyped, &kReady, &kSlow, &kNoticing};
// A clock of the other subnet (LAN b).
constexpr const char* kFarMac = "02:51:c6:33:64:50";
constexpr const char* kFarAdd = "add ip=198.51.100.80 mac=02:51:c6:33:64:50 family=1 device=1 fw=1.9.14 name=far";

// The configuration every clock starts from (wire order): query mode, the time shown,
// brightness 7, a primary server; the configured server in use, alternating every 5 s.
std::string Seq0Lines(const SimDevice& d)
{
    const std::string m = std::string(" mac=") + d.mac;
    return "set-section" + m + " name=SEQ_0 at=34 hex=0701" + e2e::Hex("pool.example") + std::string(104, '0') +
           "\n" + "set-section" + m + " name=SEQ_0 at=170 hex=00000001\n" + "set-section" + m +
           " name=SEQ_3 at=0 hex=000100000100000005";
}

devsim::Client& SimB()
{
    static devsim::Client sim;
    if (!sim.Connected())
        sim.Connect(std::getenv("QV_SIM_B"));
    return sim;
}

std::vector<e2e::Heard> OfCommand(const std::string& mac, int command)
{
    return e2e::ReceivedCommandBy(mac, command);
}

class NtpClockOnNetwork : public e2e::ShellOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
        for (const SimDevice* d : kDevices) {
            std::istringstream lines(Seq0Lines(*d));
            std::string line;
            while (std::getline(lines, line))
                Ok(line);
        }
        // The ready clock's dashes after 48 hours, and its serial settings.
        Ok(std::string("set-section mac=") + kReady.mac + " name=SEQ_3 at=0 hex=010100300100000005");
        Ok(std::string("set-section mac=") + kReady.mac + " name=SEQ_2 at=0 hex=4b00080100010c0008020b");
        e2e::AddSimDevices({{'b', kFarAdd}});
    }

    void Start(std::initializer_list<const SimDevice*> devices)
    {
        StartDialogTest(replyThread_, displays::InstallNtpClockDialog, std::vector<const SimDevice*>(devices));
    }

    void TearDown() override { EndDialogTest(replyThread_, DeviceDialogKind::NtpClock); }

    void AwaitReplies() override { std::this_thread::sleep_for(milliseconds(150)); }

    static std::shared_ptr<CNtpDigClock> Live(const SimDevice& d)
    {
        return std::dynamic_pointer_cast<CNtpDigClock>(e2e::FindByMac(d.mac));
    }

    static void PressApply(D& dlg)
    {
        auto* apply = dlg.Control<QPushButton>(D::IDC_APPLY);
        ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(2000))) << "Apply came on";
        apply->click();
    }

    // The sequence writes (request 3) a clock heard: sequence number and password field.
    struct Write {
        int sequence;
        std::string password;
        long t;
    };
    static std::vector<Write> Writes(const SimDevice& d)
    {
        std::vector<Write> out;
        for (const e2e::Heard& h : OfCommand(d.mac, 3)) {
            const std::string p = h.Payload();
            std::string password;
            for (size_t i = 0; i + 1 < 24 && p.substr(i, 2) != "00"; i += 2)
                password += static_cast<char>(std::stoi(p.substr(i, 2), nullptr, 16));
            out.push_back({std::stoi(p.substr(24, 2), nullptr, 16), password, std::stol(h.Get("t"))});
        }
        return out;
    }

    std::thread replyThread_;
    DeviceCommands::PasswordBuffer password_{};
};

TEST_F(NtpClockOnNetwork, ClickPreviewChangeAndApplyIsVerifiedSilently)
{
    Start({&kHall});
    auto live = Live(kHall);
    ASSERT_TRUE(live);
    // The clock shows 12:34:56, colons lit, synchronised.
    Ok(std::string("set-section mac=") + kHall.mac + " name=STATUS at=5 hex=018203840506" + "01");

    MessageBoxRecorder boxes;  // none
    ModalScript script;
    script.Then(GivePassword("hall-pw"));
    bool ran = false;
    script.Then([&](QDialog& d) {
        auto* dlg = dynamic_cast<D*>(&d);
        EXPECT_NE(dlg, nullptr) << d.metaObject()->className();
        if (!dlg)
            return static_cast<int>(uikit::IDCANCEL);
        ran = true;
        auto* counter = dlg->Control<shellctl::CStaticCounter>(D::IDC_COUNTER);
        // The status answer may come seconds late (a far device): wait for it, however late.
        auto* status = dlg->Control<QLabel>(D::IDC_STATUS_LINE);
        EXPECT_TRUE(WaitUntil([&] { return counter->text == QStringLiteral("12:34:56") &&
                                           status->text() == QStringLiteral("Synchronized"); },
                              milliseconds(20000)))
            << counter->text.toStdString() << " / " << status->text().toStdString();

        dlg->Control<QRadioButton>(D::IDC_TIME_24)->click();
        script.Then([](QDialog& tz) {
            uitest::TypeInto(tz, CTzDlg::IDC_HOURS, QStringLiteral("02"));
            for (int id : {CTzDlg::IDC_MINUTES, CTzDlg::IDC_SECONDS})
                uitest::TypeInto(tz, id, QStringLiteral("00"));
            auto* negative = uikit::FindControl<QAbstractButton>(&tz, CTzDlg::IDC_NEGATIVE);
            if (negative->isChecked())
                negative->click();
            return ModalScript::Accept(tz);
        });
        dlg->Control<QPushButton>(D::IDC_TIME_ZONE)->click();
        PressApply(*dlg);
        return ModalScript::Reject(d);
    });
    DeviceCommands(HostOn(live, password_)).OpenSelectedDevice();
    ASSERT_TRUE(ran);

    const auto writes = Writes(kHall);
    ASSERT_EQ(writes.size(), 4u);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(writes[n].sequence, n);
        EXPECT_EQ(writes[n].password, "hall-pw");
    }
    EXPECT_EQ(list_->Count(), 4u);
    RunVerification(20);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(displays::ModeWord(*live) & displays::kMode24Hour, displays::kMode24Hour);
    EXPECT_EQ(static_cast<int32_t>(corva::le32(live->Sequence0, displays::kCfg0ZoneOffset)), -7200);
}

// The clock answers the first sequence late (held until it hears a status request), and the
// verification ticks meanwhile, as the main window's timer does in the apply's waits: the
// clock is asked for its records only once the last sequence went, every sequence is
// verified, and the clock opens again without a Discover.
TEST_F(NtpClockOnNetwork, VerificationAsksOnlyAfterTheLastSequenceAndTheClockOpensAgain)
{
    Start({&kSlow});
    auto live = Live(kSlow);
    ASSERT_TRUE(live);
    CNtpDigClock working(live->FamilyId);
    working.CopyConfiguration(*live);
    MessageBoxRecorder boxes;  // none
    QTimer ticks;
    ticks.setInterval(100);
    QObject::connect(&ticks, &QTimer::timeout, [this] {
        list_->OnTimer();
        ++now_;
    });
    const std::string fault = std::string("fault mac=") + kSlow.mac;
    Ok(std::string("received mac=") + kSlow.mac + " clear");
    Ok(fault + " hold=5");
    {
        D dlg(nullptr, working, live, "");
        dlg.EnsureInit();
        dlg.Control<QRadioButton>(D::IDC_TIME_24)->click();
        ticks.start();
        PressApply(dlg);
        ticks.stop();
    }
    Ok(fault + " hold=off");
    const std::vector<int> codes = e2e::ReceivedCodes(kSlow.mac);
    const auto firstWrite = std::find(codes.begin(), codes.end(), 3);
    const auto lastWrite = std::find(codes.rbegin(), codes.rend(), 3).base();
    ASSERT_NE(firstWrite, codes.end());
    EXPECT_EQ(std::count(firstWrite, lastWrite, 1), 0) << "the clock was asked for its records between its sequences";
    EXPECT_EQ(Writes(kSlow).size(), 4u);
    RunVerification(30);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(live->IsReady()) << "the clock is not accessible after the apply";
    EXPECT_FALSE(trawlmark::CheckForValidation(live.get())) << "the clock stays locked";
}

// A notice the clock sends in the middle of the apply (with its answer to the first
// sequence, while the apply waits with the person's input held back) opens once the
// apply's waits are over, as a real box: it takes its click, every sequence went once, the
// window answers the person again and the apply is verified. A box opened inside the wait
// took no click, and the wait never ended.
TEST_F(NtpClockOnNetwork, NoticeDuringTheApplyOpensAfterItAndTakesItsClick)
{
    Start({&kNoticing});
    auto live = Live(kNoticing);
    ASSERT_TRUE(live);
    e2e::ProgramNotices notices;
    CNtpDigClock working(live->FamilyId);
    working.CopyConfiguration(*live);
    Ok(std::string("received mac=") + kNoticing.mac + " clear");
    Ok(std::string("notice mac=") + kNoticing.mac + " code=0x8028 at=1 on=3");
    uitest::BoxClicker boxes;
    boxes.Expect(QMessageBox::Ok);
    {
        D dlg(nullptr, working, live, "");
        uitest::UserDriver user(dlg);
        user.Click(D::IDC_TIME_24);
        auto* apply = dlg.Control<QPushButton>(D::IDC_APPLY);
        ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(5000))) << "Apply came on";
        user.Click(apply);
        // A person waiting: the input goes on.
        EXPECT_TRUE(uikit::UiWaitFor(milliseconds(20000), [&] { return boxes.Boxes().size() == 1 && !boxes.BoxOpen(); },
                                     milliseconds(20), uikit::Input::Delivered));
        EXPECT_EQ(Ok(std::string("notice mac=") + kNoticing.mac).substr(0, 15), "ok code=off at=");
        RunVerification(20);
        EXPECT_EQ(list_->Count(), 0u) << "the apply is verified";
        // The window takes the person's acts again: 12-hour lights Apply once more.
        user.Click(D::IDC_TIME_12);
        EXPECT_TRUE(dlg.Control<QRadioButton>(D::IDC_TIME_12)->isChecked());
        EXPECT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(5000))) << "the window answers";
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Relay Schedule"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Not Allowed, Must disable Free Schedule first"));
    EXPECT_TRUE(boxes.Boxes()[0].tookTheClick);
    EXPECT_FALSE(boxes.Boxes()[0].openedInAWait);
    const auto writes = Writes(kNoticing);
    ASSERT_EQ(writes.size(), 4u) << "every sequence once";
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(writes[n].sequence, n);
    EXPECT_EQ(uikit::OutsideWaitPending(), 0u);
    EXPECT_EQ(displays::ModeWord(*live) & displays::kMode24Hour, displays::kMode24Hour);
}

// The seeded sweep over the apply's waits: a notice of a random code with the answer to a
// random sequence, the debug log's fault at a random moment of the waits (from the GUI
// thread or another). Every apply ends, every box opens after the waits and takes its
// click, each sequence goes once and the apply is verified.
TEST_F(NtpClockOnNetwork, NoticeSweepOverTheApply)
{
    Start({&kNoticing});
    auto live = Live(kNoticing);
    ASSERT_TRUE(live);
    sweep::Sweep sweep(false);
    e2e::ProgramNotices shown;
    for (int round = 0; round < 3; ++round) {
        const sweep::Case c = sweep.Next(round, 4);
        SCOPED_TRACE(c.trace);
        const bool to24 = (displays::ModeWord(*live) & displays::kMode24Hour) == 0;
        CNtpDigClock working(live->FamilyId);
        working.CopyConfiguration(*live);
        Ok(std::string("received mac=") + kNoticing.mac + " clear");
        Ok(c.NoticeLine(kNoticing.mac, 3));
        uitest::BoxClicker boxes;
        sweep::ExpectBoxes(boxes, c);
        {
            D dlg(nullptr, working, live, "");
            uitest::UserDriver user(dlg);
            user.Click(to24 ? D::IDC_TIME_24 : D::IDC_TIME_12);
            auto* apply = dlg.Control<QPushButton>(D::IDC_APPLY);
            ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(5000))) << "Apply came on";
            // From here on: its moment lies in the apply's waits.
            sweep::LogFaultInWait fault(sweep.LogPath(round), c);
            user.Click(apply);
            EXPECT_TRUE(sweep::AwaitBoxes(boxes, c));
            EXPECT_TRUE(fault.Failed()) << "the log's fault came inside a wait";
        }
        sweep::CheckBoxes(boxes, c);
        const auto writes = Writes(kNoticing);
        ASSERT_EQ(writes.size(), 4u) << "every sequence once";
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(writes[n].sequence, n);
        RunVerification(20);
        EXPECT_EQ(list_->Count(), 0u);
        EXPECT_EQ((displays::ModeWord(*live) & displays::kMode24Hour) != 0, to24);
    }
}

TEST_F(NtpClockOnNetwork, ClockIgnoringSequenceOneGivesOneWarning)
{
    Start({&kDeaf});
    auto live = Live(kDeaf);
    ASSERT_TRUE(live);
    Ok(std::string("fault mac=") + kDeaf.mac + " ignore=SEQ_1");
    CNtpDigClock working(live->FamilyId);
    working.CopyConfiguration(*live);
    corva::setLe16(working.Sequence1, displays::kCfg1TelnetPort, 2323);
    {
        D dlg(nullptr, working, live, "");
        dlg.EnsureInit();
        dlg.Control<QRadioButton>(D::IDC_TIME_24)->click();
        PressApply(dlg);
    }
    EXPECT_EQ(Writes(kDeaf).size(), 4u);
    MessageBoxRecorder boxes;
    boxes.Expect();
    RunVerification(20);
    Ok(std::string("fault mac=") + kDeaf.mac + " ignore=off");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Validation Warning"));
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Device deaf-clock failed to accept updated configuration sequence 1."));
    EXPECT_EQ(list_->Count(), 0u);
}

TEST_F(NtpClockOnNetwork, DhcpServerOptionTurnedOnRestartsAfterSequenceThree)
{
    Start({&kDhcp});
    auto live = Live(kDhcp);
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->DhcpEnabled);
    // Long enough that the short verification (10 s) would end before the clock is back.
    Ok(std::string("fault mac=") + kDhcp.mac + " reboot-ms=4000");
    CNtpDigClock working(live->FamilyId);
    working.CopyConfiguration(*live);
    {
        D dlg(nullptr, working, live, "");
        dlg.EnsureInit();
        auto* dhcp = dlg.Control<QCheckBox>(D::IDC_DHCP_QUERY);
        ASSERT_TRUE(dhcp->isEnabled());
        ASSERT_FALSE(dhcp->isChecked());
        dhcp->click();
        EXPECT_EQ(working.Sequence3[displays::kCfg3ConfiguredServer], 0);
        PressApply(dlg);
    }
    const auto writes = Writes(kDhcp);
    ASSERT_EQ(writes.size(), 4u);
    const auto actions = OfCommand(kDhcp.mac, 8);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].Payload().substr(24, 8), "00000000") << "restart";
    EXPECT_GE(std::stol(actions[0].Get("t")) - writes[3].t, 950) << "a second after sequence 3";

    MessageBoxRecorder boxes;  // none: the long timing waits for the reboot
    RunVerification(60);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(live->Sequence3[displays::kCfg3ConfiguredServer], 0);
}

TEST_F(NtpClockOnNetwork, CancelledPasswordPromptSendsNothing)
{
    Start({&kHall});
    auto live = Live(kHall);
    ASSERT_TRUE(live);
    CNtpDigClock working(live->FamilyId);
    working.CopyConfiguration(*live);
    {
        D dlg(nullptr, working, live, "");  // the window's password was forgotten
        dlg.EnsureInit();
        dlg.Control<QRadioButton>(D::IDC_DATE_DMY)->click();
        ModalScript script;
        script.Then(ModalScript::Reject);
        PressApply(dlg);
        script.Then(ModalScript::Reject);
        auto* applyAndClose = dlg.Control<QPushButton>(uikit::IDC_OK);
        ASSERT_TRUE(WaitUntil([&] { return applyAndClose->isEnabled(); }, milliseconds(2000)))
            << "the edit still differs: the buttons come back";
        applyAndClose->click();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(Writes(kHall).empty());
    EXPECT_EQ(list_->Count(), 0u);
}

TEST_F(NtpClockOnNetwork, UserDigitsGoToOneClockOrToEveryClockOfItsSubnet)
{
    Start({&kLobby, &kHall});
    auto live = Live(kLobby);
    ASSERT_TRUE(live);
    SimB().Command(std::string("received mac=") + kFarMac + " clear");
    CNtpDigClock working(live->FamilyId);
    working.CopyConfiguration(*live);
    CUserDisplayDigitControl dlg(nullptr, working, live, "");
    dlg.EnsureInit();
    const char* digits[6] = {"1", "2", "", "A", "-", "L"};
    for (int i = 0; i < 6; ++i)
        dlg.Control<QLineEdit>(CUserDisplayDigitControl::IDC_DIGIT_1 + i)->setText(QString::fromLatin1(digits[i]));
    dlg.Control<QCheckBox>(CUserDisplayDigitControl::IDC_COLONS)->setChecked(true);
    const std::string expected = "14010100000102fe0afd11";

    dlg.Control<QPushButton>(CUserDisplayDigitControl::IDC_UNICAST_DIGITS)->click();
    std::this_thread::sleep_for(milliseconds(200));
    auto lobby = OfCommand(kLobby.mac, 20);
    ASSERT_EQ(lobby.size(), 1u);
    EXPECT_EQ(lobby[0].Get("kind"), "digits");
    EXPECT_EQ(lobby[0].Payload().substr(0, 22), expected);
    EXPECT_EQ(lobby[0].Payload().size(), 212u * 2);
    EXPECT_TRUE(OfCommand(kHall.mac, 20).empty()) << "unicast reaches this clock only";

    dlg.Control<QPushButton>(CUserDisplayDigitControl::IDC_BROADCAST_DIGITS)->click();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(OfCommand(kLobby.mac, 20).size(), 2u);
    const auto hall = OfCommand(kHall.mac, 20);
    ASSERT_EQ(hall.size(), 1u) << "every clock of the subnet";
    EXPECT_EQ(hall[0].Payload().substr(0, 22), expected);
    const std::string far = SimB().Command(std::string("received mac=") + kFarMac);
    EXPECT_EQ(far.find("hex="), std::string::npos) << "none of the other subnet: " << far;

    // Two invalid boxes: two messages, no request.
    dlg.Control<QLineEdit>(CUserDisplayDigitControl::IDC_DIGIT_1 + 2)->setText(QStringLiteral("34"));
    dlg.Control<QLineEdit>(CUserDisplayDigitControl::IDC_DIGIT_1 + 4)->setText(QStringLiteral("56"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    boxes.Expect();
    dlg.Control<QPushButton>(CUserDisplayDigitControl::IDC_UNICAST_DIGITS)->click();
    std::this_thread::sleep_for(milliseconds(200));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid digit #3"));
    EXPECT_EQ(boxes.Boxes()[1].text, QStringLiteral("Invalid digit #5"));
    EXPECT_EQ(OfCommand(kLobby.mac, 20).size(), 2u);
}

// The text of the simulated clock's SEQ_0 at byte `at`, up to its first zero byte.
std::string TextHeld(const SimDevice& d, size_t at)
{
    const std::string reply = e2e::SimAOk(std::string("section mac=") + d.mac + " name=SEQ_0");
    const std::string hex = reply.substr(reply.rfind(' ') + 1);
    std::string text;
    for (size_t i = 2 * at; i + 1 < hex.size() && hex.compare(i, 2, "00") != 0; i += 2)
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

// A server typed into each of the four server boxes as a user types it (a click into the
// box, the name, Tab), then Apply: the clock holds each name. Query mode shows the query
// pair; the multicast box brings the multicast pair.
TEST_F(NtpClockOnNetwork, ServersTypedIntoEachBoxAndTabbedAwayAreWritten)
{
    Start({&kTyped});
    auto live = Live(kTyped);
    ASSERT_TRUE(live);
    ASSERT_EQ(TextHeld(kTyped, displays::kCfg0PrimaryServer), "pool.example");
    struct Pair {
        int mode, primaryBox, secondaryBox;
        const char *primary, *secondary;
    };
    const Pair pairs[] = {
        {D::IDC_QUERY, D::IDC_PRIMARY_QUERY, D::IDC_SECONDARY_QUERY, "ntp1.hall.example", "ntp2.hall.example"},
        {D::IDC_MULTICAST, D::IDC_PRIMARY_MULTICAST, D::IDC_SECONDARY_MULTICAST, "ntp3.hall.example",
         "ntp4.hall.example"},
    };
    MessageBoxRecorder boxes;  // none
    ModalScript script;
    bool ran = false;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        auto* dlg = dynamic_cast<D*>(&user.Window());
        ASSERT_NE(dlg, nullptr) << user.Window().metaObject()->className();
        ran = true;
        auto* apply = dlg->Control<QPushButton>(D::IDC_APPLY);
        for (const Pair& p : pairs) {
            SCOPED_TRACE(p.primary);
            if (!dlg->Control<QCheckBox>(p.mode)->isChecked())
                user.Click(p.mode);
            user.TypeInto(p.primaryBox, QString::fromLatin1(p.primary));
            user.Tab();
            user.TypeInto(p.secondaryBox, QString::fromLatin1(p.secondary));
            user.Tab();
            ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(2000)))
                << "Apply stayed grey after the servers were typed";
            user.Click(apply);
            RunVerification(20);
            EXPECT_EQ(list_->Count(), 0u) << "the write was verified";
            EXPECT_EQ(TextHeld(kTyped, displays::kCfg0PrimaryServer), p.primary);
            EXPECT_EQ(TextHeld(kTyped, displays::kCfg0SecondaryServer), p.secondary);
        }
        user.Cancel();
    }));
    DeviceCommands(HostOn(live, password_)).OpenSelectedDevice();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The bytes of a simulated device's record, as hex.
std::string Held(const SimDevice& d, const char* record)
{
    const std::string reply = e2e::SimAOk(std::string("section mac=") + d.mac + " name=" + record);
    return reply.substr(reply.rfind(' ') + 1);
}

// A clock that sent only the sequences that make it ready: opening its dialog asks for the
// others first, the dialog shows what the clock sent (dashes after 48 hours), and a change
// to the time format writes the sequences it did not touch back as the clock holds them.
TEST_F(NtpClockOnNetwork, SequencesNeverReceivedAreAskedForBeforeTheDialogOpens)
{
    Start({&kReady});
    auto live = Live(kReady);
    ASSERT_TRUE(live && live->IsReady());
    ASSERT_FALSE(live->ReplyEvents.IsSet(CV_REPLY_NTP_SEQUENCE_BASE + 2)) << "the clock sent sequences 0 and 1 only";
    const std::string seq2 = Held(kReady, "SEQ_2"), seq3 = Held(kReady, "SEQ_3");
    MessageBoxRecorder boxes;  // none
    ModalScript script;
    bool ran = false;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        auto* dlg = dynamic_cast<D*>(&user.Window());
        ASSERT_NE(dlg, nullptr) << user.Window().metaObject()->className();
        ran = true;
        EXPECT_EQ(dlg->Control<QLineEdit>(D::IDC_DASH_HOURS)->text(), QStringLiteral("48"));
        user.Click(D::IDC_TIME_24);
        auto* apply = dlg->Control<QPushButton>(D::IDC_APPLY);
        ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(2000)));
        user.Click(apply);
        RunVerification(20);
        EXPECT_EQ(list_->Count(), 0u);
        user.Cancel();
    }));
    DeviceCommands(HostOn(live, password_)).OpenSelectedDevice();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(boxes.Boxes().empty());

    EXPECT_FALSE(OfCommand(kReady.mac, 1).empty()) << "the clock is asked for its announcement";
    const auto heard = OfCommand(kReady.mac, 3);
    ASSERT_GE(heard.size(), 4u);
    for (const e2e::Heard& h : heard)
        EXPECT_NE(h.Payload(), "") << "a sequence is never asked for with a write that carries none";
    std::string written2, written3;
    for (const e2e::Heard& h : heard) {
        const std::string p = h.Payload();
        if (p.size() > 26 && p.substr(24, 2) == "02")
            written2 = p.substr(26);
        if (p.size() > 26 && p.substr(24, 2) == "03")
            written3 = p.substr(26);
    }
    EXPECT_EQ(written2.substr(0, seq2.size()), seq2) << "sequence 2 written back as the clock holds it";
    EXPECT_EQ(written3.substr(0, seq3.size()), seq3) << "sequence 3 written back as the clock holds it";
}

}  // namespace
