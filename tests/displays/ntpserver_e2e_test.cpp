// The NTP status windows and the NTP server configuration on simulated devices in the
// private test network, as a user meets them: "Status" on a clock opens "NTP Clock Status"
// with the clock's own time, server and statistics, and again brings back the same window;
// each server model gets its window (none for an unknown model); a silenced device that
// the next discovery drops closes its window; a server holding strata its check would
// refuse (shown as held), refused strata (nothing sent), a change applied (sequences 0-2,
// verified silently), and an older server that takes sequences 0 and 1 only.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "box_clicker.h"
#include "corvalink/ntpdevices.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "notice_sweep.h"
#include "trawlmark/displays/ntpserverdlg.h"
#include "trawlmark/displays/ntpstatuswindows.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/devicelist/devicesnapshot.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "uikit/form.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using namespace trawlmark;
using std::chrono::milliseconds;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using D = CNtpServerDlg;

const SimDevice kClock{"192.0.2.90", "02:51:c0:00:02:60", "family=1 device=1 fw=1.9.14 name=gate-clock burst=full"};
const SimDevice kGps{"192.0.2.91", "02:51:c0:00:02:61",
                     "family=4 device=1 fw=1.3.9 name=gps-server password=srv-pw burst=full"};
// Family 4 like the other servers, but device 2 gets the timecode statistics window, where device
// 1 gets the GPS one.
const SimDevice kTc{"192.0.2.92", "02:51:c0:00:02:62", "family=4 device=2 fw=1.3.9 name=tc-server burst=full"};
// Device 5 has no status window, so Status on it brings a message box and a null result.
const SimDevice kOdd{"192.0.2.93", "02:51:c0:00:02:63", "family=4 device=5 fw=1.3.9 name=odd-server burst=full"};
// The firmware makes the difference here: at 1.1.5 the stratum controls are disabled and an apply
// writes two sequences instead of three.
const SimDevice kOld{"192.0.2.94", "02:51:c0:00:02:64", "family=4 device=1 fw=1.1.5 name=old-server burst=full"};
// Sends sequences 0 and 1 only (ready), sequence 2 when asked.
const SimDevice kReady{"192.0.2.95", "02:51:c0:00:02:65", "family=4 device=1 fw=3.1.0 name=ready-server burst=on,again=full"};
// Sends a notice in the middle of an apply.
const SimDevice kNoticing{"192.0.2.96", "02:51:c0:00:02:66", "family=4 device=1 fw=1.3.9 name=noticing-server burst=full"};
// These devices are added once and shared by all the tests, so what one test changes on a device
// stays there for the next one.
const SimDevice* const kDevices[] = {&kClock, &kGps, &kTc, &kOdd, &kOld, &kReady, &kNoticing};

// Builds the simulator command that patches a device's named section: `at` counts bytes from the
// section's start, and `hex` holds two digits per byte. With at 1 and hex "0503", byte 1 becomes 5
// and byte 2 becomes 3, and the bytes around them keep their values.
std::string At(const SimDevice& d, const char* name, int at, const std::string& hex)
{
    return std::string("set-section mac=") + d.mac + " name=" + name + " at=" + std::to_string(at) + " hex=" + hex;
}

// Fixture for all the tests here: the devices and their sections are set up once for the suite,
// while the dialog, the reply thread and the opened windows belong to a single test.
class NtpServerOnNetwork : public e2e::ShellOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        // Outside the test network there is no simulator to take the commands below.
        if (!e2e::InNetwork())
            return;
        TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
        // The clock: 06:07:08 03/05/2024, the secondary server, synchronised, 12:34:56 on
        // its digits; largest adjustment -1000 ms, average 1001 ms, 7 over the ceiling.
        Ok(At(kClock, "STATUS", 0, "5318108c01018203840506" "01" "00000000" "fffffc18" "000003e9" "00000007"));
        // The GPS server: strata 5 and 3, 123456 requests, a GPS reference.
        for (const SimDevice* d : {&kGps, &kOld}) {
            // The first two bytes are the server port, 007b or 123. The test of the older server
            // replaces it with 1123.
            Ok(At(*d, "SEQ_0", 0, "007b00000a007b07"));
            // Offset 1 because byte 0 of sequence 2 is not a stratum: external is byte 1, internal
            // byte 2. The strata test reads its write back at the same place.
            Ok(At(*d, "SEQ_2", 1, "0503"));
        }
        // The ready server: strata 5 and 6, multicast to 239.1.2.3, reference "GPS".
        Ok(At(kReady, "SEQ_2", 0, "000506" "01" "ef010203"));
        // Four bytes, high byte first: 0001e240 is the 123456 that the statistics window must
        // show.
        Ok(At(kGps, "STATUS", 8, "0001e240"));
        Ok(At(kGps, "STATUS", 16, "01"));
        Ok(At(kGps, "STATUS", 25, "01"));
        // These three patches give the reference line that the window test expects, "Timecode:
        // SMPTE  @30 frames per sec."
        Ok(At(kTc, "STATUS", 16, "03"));
        Ok(At(kTc, "STATUS", 58, "0100"));
        Ok(At(kTc, "STATUS", 69, "29"));
    }

    // Call this first in a test, with the devices it needs; TearDown undoes it through
    // EndDialogTest.
    void Start(std::initializer_list<const SimDevice*> devices)
    {
        StartDialogTest(replyThread_, displays::InstallNtpServerDialog, std::vector<const SimDevice*>(devices));
    }

    void TearDown() override
    {
        // A window may be recorded twice, since Status can bring back the same one, or may already
        // be gone after its device was dropped. QPointer covers both: deleting the window nulls
        // its other entries, and deleting null does nothing.
        for (QPointer<NtpStatusWindow>& w : windows_)
            delete w.data();
        // The map belongs to the whole program, so an entry left here would be found by the next
        // test's Status.
        StatusWindowMap::Program().Clear();
        EndDialogTest(replyThread_, DeviceDialogKind::NtpServer);
    }

    // A fixed pause instead of a condition: an answer that takes longer than 150 ms is not waited
    // for.
    void AwaitReplies() override { std::this_thread::sleep_for(milliseconds(150)); }

    // The Status command on `device`; the window it opened or brought back, if any.
    NtpStatusWindow* Status(const std::shared_ptr<CNetAppliance>& device)
    {
        // The command hands back no window, so the result is looked up in the program's map by the
        // device's short id.
        DeviceCommands(HostOn(device, password_)).OnCommand(ID_STATUS);
        // Null when nothing is open for the device, and also when the open window is of another
        // type.
        auto* window = qobject_cast<NtpStatusWindow*>(StatusWindowMap::Program().OpenWindow(device->ShortId));
        if (window)
            windows_.emplace_back(window);
        return window;
    }

    // One sequence write as the simulated device received it, with the sequence number split from
    // the data so that offsets into `data` count from the sequence's first byte.
    struct Write {
        int sequence;
        std::string data;  // the sequence's bytes as hex
    };
    // Collects the writes in the order the device heard them. In the hex payload of command 3 the
    // first 24 digits (12 bytes) are skipped, the next two are the sequence number and the rest is
    // its data: 24 digits followed by "02" and "000406" give sequence 2 with data "000406".
    static std::vector<Write> Writes(const SimDevice& d)
    {
        std::vector<Write> out;
        for (const e2e::Heard& h : e2e::ReceivedCommandBy(d.mac, 3)) {
            const std::string p = h.Payload();
            if (p.size() < 26)
                continue;  // a request for the sequences
            out.push_back({std::stoi(p.substr(24, 2), nullptr, 16), p.substr(26)});
        }
        return out;
    }

    // A std::thread that is still joinable when destroyed ends the program, so TearDown must hand
    // it to EndDialogTest even after a failed test.
    std::thread replyThread_;
    DeviceCommands::PasswordBuffer password_{};
    // Every window Status returned, for TearDown to delete; an entry turns null by itself when its
    // window is destroyed earlier.
    std::vector<QPointer<NtpStatusWindow>> windows_;
};

TEST_F(NtpServerOnNetwork, ClockStatusShowsTheClockAndStatusAgainShowsTheSameWindow)
{
    Start({&kClock});
    auto live = e2e::FindByMac(kClock.mac);
    ASSERT_TRUE(live);
    MessageBoxRecorder boxes;  // none
    NtpStatusWindow* window = Status(live);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(dynamic_cast<CNtpDigClkStatus*>(window), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("NTP Clock Status"));
    // The window opens before the clock's answer is in, so this label is polled. The labels after
    // it are read at once, which relies on the same update having filled them.
    auto* local = window->Control<QLabel>(CNtpDigClkStatus::IDC_LOCAL_TIME);
    ASSERT_TRUE(WaitUntil([&] { return local->text() == QStringLiteral("06:07:08 03/05/2024"); }, milliseconds(15000)))
        << local->text().toStdString();
    EXPECT_EQ(window->Control<QLabel>(CNtpDigClkStatus::IDC_ACTIVE_SERVER)->text(), QStringLiteral("Secondary"));
    EXPECT_EQ(window->Control<QLabel>(CNtpDigClkStatus::IDC_NTP_STATUS)->text(), QStringLiteral("Synchronized"));
    // The seeded bytes fffffc18 are -1000 as a signed 32-bit number. It stays in milliseconds,
    // while 1001 (000003e9) in the next check is shown in seconds with three decimals.
    EXPECT_EQ(window->Control<QLabel>(CNtpDigClkStatus::IDC_LARGEST)->text(), QStringLiteral("-1000 milliseconds"));
    EXPECT_EQ(window->Control<QLabel>(CNtpDigClkStatus::IDC_AVERAGE)->text(), QStringLiteral("1.001 seconds"));
    EXPECT_EQ(window->Control<QLabel>(CNtpDigClkStatus::IDC_CEILING)->text(), QStringLiteral("7"));
    EXPECT_EQ(window->Control<shellctl::CStaticCounter>(NtpStatusWindow::IDC_COUNTER)->text,
              QStringLiteral("12:34:56"));

    // OK only hides the window; the object lives on, which is why a later Status can bring back
    // the same pointer.
    window->Control<QPushButton>(uikit::IDC_OK)->click();
    EXPECT_FALSE(window->isVisible());
    // Two further requests are awaited, not one, because a single one could have been on its way
    // already when the window was hidden.
    const size_t asked = e2e::ReceivedCommandBy(kClock.mac, 5).size();
    EXPECT_TRUE(WaitUntil([&] { return e2e::ReceivedCommandBy(kClock.mac, 5).size() >= asked + 2; },
                          milliseconds(3000)))
        << "the hidden window keeps asking";
    EXPECT_EQ(Status(live), window) << "the same window";
    EXPECT_TRUE(window->isVisible());
}

TEST_F(NtpServerOnNetwork, EachServerModelGetsItsWindow)
{
    Start({&kGps, &kTc, &kOdd});
    auto gps = e2e::FindByMac(kGps.mac);
    auto tc = e2e::FindByMac(kTc.mac);
    auto odd = e2e::FindByMac(kOdd.mac);
    ASSERT_TRUE(gps && tc && odd);

    NtpStatusWindow* stats = Status(gps);
    ASSERT_NE(dynamic_cast<CNtpServerStats*>(stats), nullptr);
    auto* requests = stats->Control<QLabel>(CNtpServerStats::IDC_REQUESTS);
    EXPECT_TRUE(WaitUntil([&] { return requests->text() == QStringLiteral("123456"); }, milliseconds(15000)))
        << requests->text().toStdString();
    EXPECT_EQ(stats->Control<QLabel>(CNtpServerStats::IDC_REFERENCE)->text(), QStringLiteral("GPS"));

    NtpStatusWindow* tcStats = Status(tc);
    ASSERT_NE(dynamic_cast<CNtpServerStatsTc*>(tcStats), nullptr);
    auto* reference = tcStats->Control<QLabel>(CNtpServerStatsTc::IDC_REFERENCE);
    EXPECT_TRUE(WaitUntil([&] { return reference->text() == QStringLiteral("Timecode: SMPTE  @30 frames per sec."); },
                          milliseconds(15000)))
        << reference->text().toStdString();

    MessageBoxRecorder boxes;
    // The box must be announced before the Status call that raises it.
    boxes.Expect();
    EXPECT_EQ(Status(odd), nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "the user is told there is no window";
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Status"));
}

TEST_F(NtpServerOnNetwork, SilencedDeviceDroppedByTheNextDiscoveryClosesItsWindow)
{
    Start({&kTc});
    auto live = e2e::FindByMac(kTc.mac);
    ASSERT_TRUE(live);
    // A QPointer, because the test must see the window being destroyed; a plain pointer would
    // dangle.
    QPointer<NtpStatusWindow> window = Status(live);
    ASSERT_TRUE(window);
    // Silenced before the reply flags are reset, so that no answer to the new discovery can mark
    // this device as present.
    Ok(std::string("silence mac=") + kTc.mac + " on");
    std::vector<std::shared_ptr<CNetAppliance>> listed;
    // The list as it stood before the discovery, which tells the wait below whose answers to
    // expect.
    ASSERT_TRUE(SnapshotDeviceList(listed, "test"));
    // Clears the earlier answers; without this the announcement flag would still be set from the
    // first discovery and the wait would end at once.
    ASSERT_TRUE(ResetDevicesForDiscover("test"));
    ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr), CV_SEND_OK);
    // Every other listed device has answered, however late: the silenced one alone is
    // left unanswered.
    const auto othersAnswered = [&] {
        for (const auto& device : listed)
            if (device != live && !device->ReplyEvents.IsSet(CV_REPLY_ANNOUNCEMENT))
                return false;
        return true;
    };
    ASSERT_TRUE(WaitUntil(othersAnswered, milliseconds(20000))) << "the other devices answer the discovery";
    EXPECT_TRUE(window) << "open while the device is still listed";
    std::vector<std::shared_ptr<CNetAppliance>> removed;
    ASSERT_TRUE(RemoveUnansweredDevices(removed, "test"));
    // Done before the count is checked, so that a wrong count does not leave the shared device
    // silent for later tests.
    Ok(std::string("silence mac=") + kTc.mac + " off");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return window.isNull(); }, milliseconds(2000))) << "the window closes";
    // `live` still owns the device object, so its short id can be read although the list has
    // dropped it.
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(live->ShortId), nullptr);
}

TEST_F(NtpServerOnNetwork, ConfigureServerStrataRefusedThenApplied)
{
    Start({&kGps});
    auto live = std::dynamic_pointer_cast<CNtpServer>(e2e::FindByMac(kGps.mac));
    ASSERT_TRUE(live);
    // Makes sure the seeded stratum has reached the program's copy before the dialog is opened on
    // it.
    ASSERT_EQ(live->Sequence2[displays::kSrv2ExternalStratum], 5);

    MessageBoxRecorder boxes;
    ModalScript script;
    // The steps answer the modal dialogs in the order they open: first the password prompt of this
    // protected server, then the configuration dialog.
    script.Then(GivePassword("srv-pw"));
    bool ran = false;
    script.Then([&](QDialog& d) {
        auto* dlg = dynamic_cast<D*>(&d);
        EXPECT_NE(dlg, nullptr) << d.metaObject()->className();
        // The lambda returns a dialog result, so a fatal assertion, which returns nothing, cannot
        // be used in it. Cancelling ends the dialog instead of leaving the test stuck in it.
        if (!dlg)
            return static_cast<int>(uikit::IDCANCEL);
        ran = true;
        EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_EXTERNAL_STRATUM)->currentText(), QStringLiteral("5"));
        EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_INTERNAL_STRATUM)->currentText(), QStringLiteral("3"));
        auto* apply = dlg->Control<QPushButton>(D::IDC_APPLY);
        // The server's own levels, although the check would refuse the pair: nothing is pending.
        EXPECT_FALSE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(1000))) << "no change is pending";

        // Internal 1 below external 4: refused, nothing sent.
        auto* external = dlg->Control<QComboBox>(D::IDC_EXTERNAL_STRATUM);
        // Setting the index from code does not emit activated, which Qt sends only for a user's
        // choice, so the signal is emitted by hand. The index equals the stratum here: index 4 is
        // written as 04.
        external->setCurrentIndex(4);
        emit external->activated(4);
        auto* internal = dlg->Control<QComboBox>(D::IDC_INTERNAL_STRATUM);
        internal->setCurrentIndex(1);
        emit internal->activated(1);
        EXPECT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(1000)));
        boxes.Expect();
        apply->click();
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        // That nothing is sent cannot be waited for as an event, so a wrong write gets 200 ms to
        // arrive before the check.
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_TRUE(Writes(kGps).empty());

        // Only the internal level changes; external stays 4 from the refused attempt, and the pair
        // 4 and 6 passes the check.
        internal->setCurrentIndex(6);
        emit internal->activated(6);
        EXPECT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(1000)));
        apply->click();
        return ModalScript::Reject(d);
    });
    DeviceCommands(HostOn(live, password_)).OpenSelectedDevice();
    // Without this a dialog that never opened would leave the expectations inside the script
    // unchecked.
    ASSERT_TRUE(ran);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid stratum levels"));

    const auto writes = Writes(kGps);
    ASSERT_EQ(writes.size(), 3u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(writes[n].sequence, n);
    // Skips byte 0 of the sequence and takes bytes 1 and 2, the two strata.
    EXPECT_EQ(writes[2].data.substr(2, 4), "0406") << "external 4, internal 6";
    // One entry per written sequence waits for verification, and the verification run has to empty
    // the list.
    EXPECT_EQ(list_->Count(), 3u);
    RunVerification(20);
    EXPECT_EQ(list_->Count(), 0u) << "verified silently";
    // Still only the box of the refused strata: neither the apply nor the verification raised
    // another.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(live->Sequence2[displays::kSrv2InternalStratum], 6);
}

// The seeded sweep over the server's apply: a new server port typed and applied, a notice
// of a random code with the answer to a random sequence, the debug log's fault at a random
// moment of the apply's waits. Every apply ends, every box opens after the waits and takes
// its click, each sequence goes once and the apply is verified.
TEST_F(NtpServerOnNetwork, NoticeSweepOverTheApply)
{
    Start({&kNoticing});
    auto live = std::dynamic_pointer_cast<CNtpServer>(e2e::FindByMac(kNoticing.mac));
    ASSERT_TRUE(live);
    sweep::Sweep sweep(false);
    e2e::ProgramNotices shown;
    for (int round = 0; round < 3; ++round) {
        const sweep::Case c = sweep.Next(round, 3);
        SCOPED_TRACE(c.trace);
        // The dialog edits this copy, and `live` stays the program's own device object.
        CNtpServer working(4);
        working.CopyConfiguration(*live);
        // Empties the device's record of received requests; otherwise the second round would count
        // six writes instead of three.
        Ok(std::string("received mac=") + kNoticing.mac + " clear");
        Ok(c.NoticeLine(kNoticing.mac, 3));
        uitest::BoxClicker boxes;
        sweep::ExpectBoxes(boxes, c);
        // A different port in each round, 1123 to 1125, so that there is a change to apply even
        // though the device kept the port of the round before.
        const int port = 1123 + round;
        {
            D dlg(nullptr, working, live, "");
            uitest::UserDriver user(dlg);
            user.TypeInto(D::IDC_SERVER_PORT, QString::number(port));
            auto* apply = dlg.Control<QPushButton>(D::IDC_APPLY);
            ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(5000))) << "Apply came on";
            // From here on: its moment lies in the apply's waits.
            sweep::LogFaultInWait fault(sweep.LogPath(round), c);
            user.Click(apply);
            EXPECT_TRUE(sweep::AwaitBoxes(boxes, c));
            EXPECT_TRUE(fault.Failed()) << "the log's fault came inside a wait";
        }
        // Switched off before the verification, so that the notice belongs to the apply alone.
        Ok(std::string("notice mac=") + kNoticing.mac + " code=off");
        sweep::CheckBoxes(boxes, c);
        const auto writes = Writes(kNoticing);
        ASSERT_EQ(writes.size(), 3u) << "every sequence once";
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(writes[n].sequence, n);
        // The port as four hex digits padded with zeros: 1123 gives "0463", 1124 gives "0464".
        EXPECT_EQ(writes[0].data.substr(0, 4), QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toStdString());
        RunVerification(20);
        EXPECT_EQ(list_->Count(), 0u);
    }
}

TEST_F(NtpServerOnNetwork, OlderServerTakesSequencesZeroAndOne)
{
    Start({&kOld});
    auto live = std::dynamic_pointer_cast<CNtpServer>(e2e::FindByMac(kOld.mac));
    ASSERT_TRUE(live);
    CNtpServer working(4);
    working.CopyConfiguration(*live);
    {
        // Built directly on a working copy, without the device command, so neither a password
        // prompt nor a modal loop is involved.
        D dlg(nullptr, working, live, "");
        // The dialog is not shown here, so its controls have to be set up explicitly before they
        // are used.
        dlg.EnsureInit();
        EXPECT_FALSE(dlg.Control(D::IDC_EXTERNAL_STRATUM)->isEnabled());
        auto* port = dlg.Control<QLineEdit>(D::IDC_SERVER_PORT);
        // With the old text selected, the typed digits replace the port instead of being added to
        // it.
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("1123"));
        auto* apply = dlg.Control<QPushButton>(D::IDC_APPLY);
        ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(2000)));
        apply->click();
    }
    const auto writes = Writes(kOld);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].sequence, 0);
    EXPECT_EQ(writes[1].sequence, 1);
    // 1123 is 4 * 256 + 99, and 99 is hex 63.
    EXPECT_EQ(writes[0].data.substr(0, 4), "0463");
    EXPECT_EQ(list_->Count(), 2u);
    MessageBoxRecorder boxes;  // none
    RunVerification(20);
    EXPECT_EQ(list_->Count(), 0u);
}

// A server that sent only the sequences that make it ready: its dialog asks for sequence 2
// first, shows its strata, and a new server port writes sequence 2 back as the server
// holds it.
TEST_F(NtpServerOnNetwork, SequenceTwoIsAskedForBeforeTheDialogOpens)
{
    Start({&kReady});
    auto live = std::dynamic_pointer_cast<CNtpServer>(e2e::FindByMac(kReady.mac));
    ASSERT_TRUE(live && live->IsReady());
    // Shows that sequence 2 has not arrived yet, so the strata the dialog shows later must come
    // from an answer to its own request.
    ASSERT_FALSE(live->ReplyEvents.IsSet(CV_REPLY_NTP_SEQUENCE_BASE + 2));
    const std::string reply = Ok(std::string("section mac=") + kReady.mac + " name=SEQ_2");
    // The section's hex is the last word of the simulator's reply, after the final space.
    const std::string held = reply.substr(reply.rfind(' ') + 1);
    MessageBoxRecorder boxes;  // none
    ModalScript script;
    bool ran = false;
    // This callback returns nothing, so fatal assertions may be used in it; they leave only the
    // callback, and `ran` tells the test whether the dialog was reached.
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        auto* dlg = dynamic_cast<D*>(&user.Window());
        ASSERT_NE(dlg, nullptr) << user.Window().metaObject()->className();
        ran = true;
        EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_EXTERNAL_STRATUM)->currentText(), QStringLiteral("5"));
        EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_INTERNAL_STRATUM)->currentText(), QStringLiteral("6"));
        user.TypeInto(D::IDC_SERVER_PORT, QStringLiteral("1123"));
        auto* apply = dlg->Control<QPushButton>(D::IDC_APPLY);
        ASSERT_TRUE(WaitUntil([&] { return apply->isEnabled(); }, milliseconds(2000)));
        user.Click(apply);
        // Runs while the dialog is still open; the list must be empty before the user cancels.
        RunVerification(20);
        EXPECT_EQ(list_->Count(), 0u);
        user.Cancel();
    }));
    DeviceCommands(HostOn(live, password_)).OpenSelectedDevice();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(e2e::ReceivedCommandBy(kReady.mac, 1).empty()) << "the server is asked for its announcement";
    for (const e2e::Heard& h : e2e::ReceivedCommandBy(kReady.mac, 3))
        EXPECT_NE(h.Payload(), "") << "a sequence is never asked for with a write that carries none";
    const auto writes = Writes(kReady);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2].sequence, 2);
    // Compares only as many digits as the device held; whatever the write carries after them is
    // not checked.
    EXPECT_EQ(writes[2].data.substr(0, held.size()), held) << "sequence 2 written back as the server holds it";
}

}  // namespace
