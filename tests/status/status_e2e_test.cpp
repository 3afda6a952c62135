// The status window on simulated devices in the private test network, as a user meets it:
// a right click on the device, "Status"; the top area follows what the device reports; a
// device that stops answering its status requests shows the offline line within 3 s and
// is asked again every 3 s without the waiter queue growing; answering again clears it.
// A newer-platform device is polled through its status blocks.
#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QDir>
#include <QPixmap>
#include <QTabBar>
#include <QTest>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "devsim_client.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "trawlmark/status/gnsspages.h"
#include "trawlmark/status/relaypage.h"
#include "trawlmark/status/relaypagetexts.h"
#include "trawlmark/status/statuspages.h"
#include "trawlmark/status/trhmpages.h"
#include "trawlmark/status/trhmpagetexts.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "trawlmark/shell/controls/clockctrl.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "status_fields.h"
#include "uikit_script.h"

namespace {

using namespace trawlmark;
using std::chrono::milliseconds;
using uitest::ModalScript;

using e2e::SimDevice;

// Drives the status window against simulated devices: a test writes bytes into a device's records
// or silences one request code, opens the window through the device's context menu, and compares
// its controls with those bytes. StatusOnNetwork adds the devices and their lasting records once
// for the suite and runs discovery again before each test. The window is modal, so the checks run
// inside a ModalScript step, which has to accept the dialog before the test goes on. Devices keep
// their settings between tests, so each test uses devices of its own.
const SimDevice kClock{"192.0.2.70", "02:51:c0:00:02:46", "family=2052 device=1 name=hall-clock fw=5.20.0"};
// The last four bytes of each MAC are the IP address in hex, here ending in 0x47 = 71; keep the
// two in step when adding a device.
const SimDevice kNewer{"192.0.2.71", "02:51:c0:00:02:47", "family=2072 device=1 name=rack-ref platform=newer"};
// Differs from kNewer by its options, which make the window send request 222 as well.
const SimDevice kNewerTcr{"192.0.2.72", "02:51:c0:00:02:48",
                          "family=2072 device=1 name=rack-tcr platform=newer options=20"};
// A clock with its modules (GPS type 5, NTP, generator, pulse output, oscillator) and an
// analog clock; no PTP flag, so the pages are only those of the status record.
const SimDevice kModules{"192.0.2.73", "02:51:c0:00:02:49", "family=2052 device=1 name=module-clock fw=5.20.0 aflags=0"};
const SimDevice kAnalog{"192.0.2.74", "02:51:c0:00:02:4a", "family=2054 device=2 name=analog-clock fw=5.20.0 aflags=0"};
// A newer-platform device with PTP, video and a time-code reader; no GPS receiver.
const SimDevice kNewerPtp{"192.0.2.75", "02:51:c0:00:02:4b",
                          "family=2072 device=1 name=rack-ptp platform=newer options=23"};
// A clock whose receiver the test turns from type 5 into a u-blox (10).
const SimDevice kGnss{"192.0.2.76", "02:51:c0:00:02:4c", "family=2052 device=1 name=gnss-clock fw=5.20.0 aflags=0"};
// Two relay controllers with nine relays; the second one never answers request 190.
const SimDevice kRelays{"192.0.2.77", "02:51:c0:00:02:4d", "family=2069 device=1 name=relay-box fw=5.20.0 relays=9"};
const SimDevice kRelaysMute{"192.0.2.78", "02:51:c0:00:02:4e",
                            "family=2069 device=1 name=relay-mute fw=5.20.0 relays=9"};
// Both the network set-up and the discovery take this list, so a new device has to be entered here
// too.
const SimDevice* const kDevices[] = {&kClock, &kNewer, &kNewerTcr, &kModules, &kAnalog, &kNewerPtp, &kGnss, &kRelays, &kRelaysMute};

// When the device heard the requests of one code (devsim's clock, ms), oldest first.
std::vector<long long> TimesOf(const std::vector<e2e::Heard>& heard, int code)
{
    std::vector<long long> out;
    for (const e2e::Heard& h : heard)
        if (h.Command() == code)
            out.push_back(std::stoll(h.Get("t")));
    return out;
}

// Reads the log first and clears it afterwards, so the caller still gets what was heard up to now.
// A request that arrives between the two steps appears in neither this result nor the next.
std::vector<e2e::Heard> Requests(const SimDevice& d, bool clear = false)
{
    std::vector<e2e::Heard> heard = e2e::ReceivedBy(d.mac);
    if (clear)
        e2e::SimAOk(std::string("received mac=") + d.mac + " clear");
    return heard;
}

// The 11-byte time field, as the bytes of a text for e2e::Hex.
std::string TimeField(unsigned year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
{
    // The year goes low byte first: 2026 = 0x07EA gives EA 07. Byte 3, behind the month, stays
    // zero, as do the last three.
    const char bytes[11] = {static_cast<char>(year & 0xFF), static_cast<char>(year >> 8), static_cast<char>(month), 0,
                            static_cast<char>(day), static_cast<char>(hour), static_cast<char>(minute),
                            static_cast<char>(second), 0, 0, 0};
    // The length is given because the field contains zero bytes; built from the pointer alone, the
    // string would end at the first of them.
    return std::string(bytes, sizeof bytes);
}

// The id must belong to a label of the window; PageValue below is the variant that copes with a
// missing control.
QString Text(QDialog& d, int id) { return uikit::FindControl<QLabel>(&d, id)->text(); }

// qWait runs the event loop, so timers and replies are still handled while this polls every 20 ms;
// a plain sleep would freeze the window under test. The final call counts a change that came
// during the last wait.
bool WaitFor(const std::function<bool()>& done, milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout.count())
        QTest::qWait(20);
    return done();
}

// Device records are written once, before any window exists; the reply thread and the password
// buffer belong to a single test.
class StatusOnNetwork : public e2e::ShellOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        AddToLanA(kDevices);
        // Without the network the commands below have nobody to answer them; SetUp then skips each
        // test.
        if (!e2e::InNetwork())
            return;
        // The configuration the discovery reads: an NTP client, no NMEA input, one OCXO in
        // the option slots, red display.
        const std::string mac = kModules.mac;
        Ok("set-section mac=" + mac + " name=CFG_0 at=182 hex=01");
        Ok("set-section mac=" + mac + " name=CFG_0 at=68 hex=01");
        Ok("set-section mac=" + mac + " name=CFG_1 at=125 hex=00");
        // Writes 2 + 140 / 2 = 72 bytes, offsets 4 to 75: the one oscillator entry, then zeros
        // over whatever stood behind it.
        Ok("set-section mac=" + mac + " name=CFG_1 at=4 hex=0204" + std::string(140, '0'));
        // The newer-platform device's status records, numbers big-endian as they travel.
        using statusfields::BigEndian;
        using statusfields::SetRecordCommand;
        const std::string ptp = kNewerPtp.mac;
        Ok(SetRecordCommand(ptp, "STATUS_221", 0, {0}));  // no GPS receiver
        Ok(SetRecordCommand(ptp, "STATUS_215", 48, {'r', 'a', 'c', 'k', '-', 'p', 't', 'p', 0}));
        Ok(SetRecordCommand(ptp, "STATUS_215", 82, BigEndian(1, 4)));               // interface 1: DHCP
        Ok(SetRecordCommand(ptp, "STATUS_215", 86, BigEndian(0xC000024Bu, 4)));     // 192.0.2.75
        // The page test reads this type code as "HSO3 - Rubidium".
        Ok(SetRecordCommand(ptp, "STATUS_216", 0, BigEndian(1027, 2)));
        Ok(SetRecordCommand(ptp, "STATUS_216", 18, {1}));                            // stable
        Ok(SetRecordCommand(ptp, "STATUS_217", 0, {1, 3, 1}));                       // server on, stratum 1
        Ok(SetRecordCommand(ptp, "STATUS_217", 3, BigEndian(4242, 4)));
        Ok(SetRecordCommand(ptp, "STATUS_218", 0, {2}));                             // running
        Ok(SetRecordCommand(ptp, "STATUS_218", 1, BigEndian(5, 2)));                 // ordinary
        // One state byte per port. The codes 0 and 11 both hide their port, so the page test
        // covers two different reasons for a hidden port.
        Ok(SetRecordCommand(ptp, "STATUS_218", 52, {6, 0, 11}));                     // master, hidden, hidden
        Ok(SetRecordCommand(ptp, "STATUS_218", 60, BigEndian(17, 8)));
        Ok(SetRecordCommand(ptp, "STATUS_219", 0, {2, 1, 1, 0, 18, 0, 0, 4, 12, 0, 0, 0, 0, 0}));
        // The relay controllers: nine relays, relays 1, 3, 5, 7 and 9 energised.
        for (const SimDevice* relays : {&kRelays, &kRelaysMute}) {
            Ok(SetRecordCommand(relays->mac, "RELAY_FEATURES", 1, {9, 0}));
            std::vector<uint8_t> record(68, 0);
            for (size_t i = 0; i < 9; ++i) {
                record[1 + i] = 1;
                // i counts from 0, so an even i is an odd relay number: i = 8 is relay 9,
                // energised, with its state at byte 29.
                record[21 + i] = i % 2 == 0 ? 2 : 1;
                record[41 + i] = 1;
            }
            // Key switch 1 reads "Auto" on the page; the reference bytes 1 and 2 read "Locked" and
            // "Not Locked".
            record[65] = 1, record[66] = 1, record[67] = 2;
            Ok(SetRecordCommand(relays->mac, "RELAY_STATUS", 0, record));
        }
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        // The tests look pages up by kind in the open window, so the pages are installed before
        // any window can open.
        InstallStatusPages();
        StartAndDiscover(replyThread_, kDevices);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp has skipped the test, and then nothing was
        // started that could be stopped.
        if (!e2e::InNetwork())
            return;
        StopVerification();
        e2e::StopWithReplyThread(replyThread_);
    }

    // A right click on the device and "Status" from its menu.
    void RightClickStatus(const std::shared_ptr<CNetAppliance>& device)
    {
        // Sends no mouse event: it builds the context menu, takes the command id from its "Status"
        // entry and runs that command. The window opens modally inside OnCommand, so this returns
        // only once a script step has closed it; the script must be in place before the call.
        DeviceCommands::Host host;
        host.selectedDevice = [device] { return device; };
        host.password = &password_;
        host.productionMode = [] { return false; };
        DeviceCommands commands(host);
        std::unique_ptr<QMenu> menu = commands.PrepareContextMenu();
        // A failed ASSERT leaves this helper only, not the test; callers notice because their step
        // never ran.
        ASSERT_TRUE(menu);
        QAction* status = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Status"))
                status = action;
        ASSERT_NE(status, nullptr);
        const int id = status->data().toInt();
        // The id is copied out before this, since the action may go with its menu. The menu itself
        // is gone before the modal window opens.
        menu.reset();
        commands.OnCommand(id);
    }

    // "Status" on the device; `body` runs inside the open window, which it then closes.
    void WithStatusWindow(const std::shared_ptr<CNetAppliance>& device, const std::function<void(CTzkStatusDlg&)>& body)
    {
        ModalScript script;
        bool ran = false;
        script.Then([&](QDialog& d) -> int {
            ran = true;
            // A dialog of another type is reported here but still accepted below, because the
            // modal loop would otherwise not end. A return inside `body` leaves just `body`, so
            // the window is closed in that case too.
            if (auto* dialog = dynamic_cast<CTzkStatusDlg*>(&d))
                body(*dialog);
            else
                ADD_FAILURE() << d.metaObject()->className();
            return ModalScript::Accept(d);
        });
        RightClickStatus(device);
        // If no window opened, none of the checks in `body` were made, and the test would pass
        // without this line.
        EXPECT_TRUE(ran);
    }

    // Started by StartAndDiscover and ended in TearDown; a std::thread that is still joinable when
    // destroyed terminates the program.
    std::thread replyThread_;
    // Zero-filled. The command host gets a pointer to it, so it must live as long as the commands
    // do.
    DeviceCommands::PasswordBuffer password_{};
};

TEST_F(StatusOnNetwork, FirstPlatformFollowsTheDeviceGoesOfflineAndComesBack)
{
    auto device = Find(kClock);
    ASSERT_TRUE(device);
    const std::string mac = kClock.mac;
    // The main block sits at byte 11 of the status reply.
    Ok("set-section mac=" + mac + " name=STATUS at=11 hex=" + e2e::Hex(TimeField(2026, 12, 14, 9, 5, 7)));
    // The UTC time follows directly on the 11-byte local time: 11 + 11 = 22.
    Ok("set-section mac=" + mac + " name=STATUS at=22 hex=" + e2e::Hex(TimeField(2026, 12, 14, 8, 5, 7)));
    Ok("set-section mac=" + mac + " name=STATUS at=55 hex=0801");  // GPS, locked
    // A GPS receiver (type 5) is present.
    Ok("set-section mac=" + mac + " name=STATUS at=165 hex=01" + std::string(44, '0') + "05");

    ModalScript script;
    bool ran = false;
    script.Then([&](QDialog& d) -> int {
        ran = true;
        // The lambda uses EXPECT and not ASSERT: a fatal assertion returns without a value, which
        // does not compile in a function returning int, and the window must still reach its
        // Accept.
        EXPECT_NE(dynamic_cast<CTzkStatusDlg*>(&d), nullptr) << d.metaObject()->className();
        EXPECT_EQ(d.windowTitle(), QStringLiteral("hall-clock Status")) << d.windowTitle().toStdString() << " / " << device->DeviceName;
        // The window opens before the first reply is in, so the label is awaited before its text
        // is compared.
        EXPECT_TRUE(WaitFor([&] { return !Text(d, CTzkStatusDlg::IDC_LOCAL_TIME).isEmpty(); }, milliseconds(2000)));
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_LOCAL_TIME), "09:05:07 12/14/2026");
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_UTC_TIME), "08:05:07 12/14/2026");
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_REFERENCE), "GPS");
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_REFERENCE_STATUS), "Reference Locked");

        // The device's clock moves on; so does the window.
        Ok("set-section mac=" + mac + " name=STATUS at=11 hex=" + e2e::Hex(TimeField(2026, 12, 14, 9, 5, 8)));
        // Changes byte 55 alone, from 8 (GPS) to 1 (internal oscillator); the lock byte behind it
        // stays 1.
        Ok("set-section mac=" + mac + " name=STATUS at=55 hex=01");
        EXPECT_TRUE(WaitFor([&] { return Text(d, CTzkStatusDlg::IDC_LOCAL_TIME) == "09:05:08 12/14/2026"; },
                            milliseconds(1000)));
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_REFERENCE), "Internal Osc.");
        // Between a reply and the next tick's send the queue is empty, else it holds one.
        EXPECT_LE(device->ReplyWaiters[5].WaiterCount(), 1u);

        // Silence: the offline line within 2.5-3 s (plus a tick), requests every ~3 s.
        Ok("silence mac=" + mac + " code=5 on");
        // Empties the log, so the gaps measured below begin with the silence.
        Requests(kClock, true);
        QElapsedTimer silent;
        silent.start();
        // The exact tick counts are the window test's; here timers of a busy machine may run
        // late, so only an early offline line or request is a fault.
        EXPECT_TRUE(WaitFor([&] { return Text(d, CTzkStatusDlg::IDC_STATUS_LINE) == CTzkStatusDlg::kOfflineText; },
                            milliseconds(8000)));
        const qint64 offlineAfter = silent.elapsed();
        // The stopwatch starts only after the silence command and the clearing of the log, so the
        // measured time can be a little shorter than the real 2.5 s.
        EXPECT_GE(offlineAfter, 2300);
        EXPECT_TRUE(Text(d, CTzkStatusDlg::IDC_LOCAL_TIME).isEmpty());
        // Together with the wait for the offline line this makes about 10 s, room for three
        // requests at 3 s apart.
        QTest::qWait(7500);
        const std::vector<long long> asked = TimesOf(Requests(kClock), 5);
        EXPECT_GE(asked.size(), 3u);
        for (size_t i = 1; i < asked.size(); ++i) {
            const long long gap = asked[i] - asked[i - 1];
            if (i == 1 && gap < 400)
                continue;  // the request of the last answered tick
            // The lower bound shows that a silent device is not asked at the normal polling rate;
            // the upper one leaves room for late timers.
            EXPECT_GE(gap, 2400) << i;
            EXPECT_LE(gap, 6000) << i;
        }
        EXPECT_EQ(device->ReplyWaiters[5].WaiterCount(), 1u) << "silence does not grow the queue";

        // The device answers again: the line clears.
        Ok("silence mac=" + mac + " code=5 off");
        EXPECT_TRUE(WaitFor([&] { return Text(d, CTzkStatusDlg::IDC_STATUS_LINE).isEmpty(); }, milliseconds(4000)));
        // The record was not changed during the silence, so the last time set returns.
        EXPECT_EQ(Text(d, CTzkStatusDlg::IDC_LOCAL_TIME), "09:05:08 12/14/2026");
        EXPECT_EQ(StatusWindowMap::Program().OpenWindow(device->ShortId), &d);
        return ModalScript::Accept(d);
    });
    RightClickStatus(device);
    EXPECT_TRUE(ran);
    // The map gives the open dialog under the device's ShortId and must forget it on closing, or
    // it would hand out a pointer to a window that is gone.
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(device->ShortId), nullptr);
}

TEST_F(StatusOnNetwork, NewerPlatformIsPolledThroughItsStatusBlocks)
{
    for (const SimDevice* sim : {&kNewer, &kNewerTcr}) {
        auto device = Find(*sim);
        ASSERT_TRUE(device);
        const bool tcr = sim == &kNewerTcr;
        ModalScript script;
        script.Then([&](QDialog& d) -> int {
            // Long enough for two polls at the 500 ms tick, and short enough that the earliest
            // requests have not yet dropped out of the log.
            QTest::qWait(700);  // devsim keeps the last 32 requests
            return ModalScript::Accept(d);
        });
        RightClickStatus(device);
        // The window is closed by now; requests already sent get time to reach the device's log.
        std::this_thread::sleep_for(milliseconds(200));
        const std::vector<e2e::Heard> heard = Requests(*sim, true);
        const size_t mains = TimesOf(heard, 220).size();
        EXPECT_GE(mains, 2u) << sim->add;
        EXPECT_GE(TimesOf(heard, 221).size(), mains);  // the GNSS kind asks 221 as well
        EXPECT_EQ(TimesOf(heard, 223).size(), mains);
        // Request 222 goes with each main request when the device has a time-code reader, and is
        // not sent at all otherwise.
        EXPECT_EQ(TimesOf(heard, 222).size(), tcr ? mains : 0u) << sim->add;
        // Network and NTP with every main reply as well as after their own.
        EXPECT_GE(TimesOf(heard, 215).size(), mains);
        EXPECT_GE(TimesOf(heard, 217).size(), mains);
        EXPECT_GE(TimesOf(heard, 216).size(), 1u);
        // Request 5 is the first platform's way of asking for status and must not reach a newer
        // device.
        EXPECT_TRUE(TimesOf(heard, 5).empty());
        EXPECT_LE(device->ReplyWaiters[220].WaiterCount(), 1u);
        EXPECT_LE(device->ReplyWaiters[215].WaiterCount(), 1u);
    }
}


// ---- module pages and the display snapshot ----

// The record devsim holds under that name.
std::vector<uint8_t> SimRecord(const SimDevice& d, const std::string& name)
{
    // The reply is a word, a space and the record in hex, so the data starts behind the first
    // space.
    const std::string reply = e2e::SimAOk("section mac=" + std::string(d.mac) + " name=" + name);
    const std::string hex = reply.substr(reply.find(' ') + 1);
    std::vector<uint8_t> bytes;
    // Two digits make one byte; the condition i + 1 < size drops an odd digit at the end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The caller must keep at + size within the record, as the range is not compared with its length.
tzkstatus::Block BlockOf(const std::vector<uint8_t>& record, size_t at, size_t size)
{
    return tzkstatus::Block(record.data() + at, size);
}

QStringList Tabs(const CTzkStatusDlg& dialog)
{
    QStringList labels;
    for (int i = 0; i < dialog.Tabs()->GetItemCount(); ++i) labels << dialog.Tabs()->TabBar()->tabText(i);
    return labels;
}

QString PageValue(CTzkStatusPage* page, int id)
{
    if (auto* label = uikit::FindControl<QLabel>(page, id))
        return label->text();
    if (auto* edit = uikit::FindControl<QLineEdit>(page, id))
        return edit->text();
    // A marker text that differs from an empty value, so a missing control cannot pass for an
    // emptied one.
    return QStringLiteral("<no control>");
}

// Every text `view` writes stands in the page.
void ExpectPageShows(CTzkStatusPage* page, const tzkstatus::PageView& view, const char* what)
{
    ASSERT_NE(page, nullptr) << what;
    // Goes by the ids in the view; a text in a control the view does not mention goes unnoticed.
    for (const auto& [id, text] : view.texts)
        EXPECT_EQ(PageValue(page, id).toStdString(), text) << what << " control " << id;
}

// One row of segment masks per counter, in the shape of RenderSnapshot's counters, so the two
// compare with ==.
std::vector<std::vector<uint32_t>> Cells(const CTzkStatusDlg& dialog)
{
    std::vector<std::vector<uint32_t>> cells;
    for (const shellctl::CSegmentCounter* counter : dialog.SnapshotCounters()) cells.push_back(counter->Segments());
    return cells;
}

TEST_F(StatusOnNetwork, ModulePagesAndSnapshotFollowTheSimulatedClock)
{
    auto device = Find(kModules);
    ASSERT_TRUE(device);
    const std::string mac = kModules.mac;
    using statusfields::SetCommand;
    // The modules, as the device reports them.
    Ok(SetCommand(mac, "main.text1", {0x81, 0x82, 0x83, 0x84, 5, 6}));  // 12:34:56
    // With the blink off the points stand still, so the cells do not depend on the moment they are
    // read.
    Ok(SetCommand(mac, "main.blink", 0));
    Ok(SetCommand(mac, "main.reference", 8));
    Ok(SetCommand(mac, "ntp.client", 1));
    Ok(SetCommand(mac, "ntp.state", 1));
    Ok(SetCommand(mac, "gps.present", 1));
    Ok(SetCommand(mac, "gps.type", 5));
    // Twelve slots of 5 bytes: the satellite number, then its SNR as a float, low byte first.
    // Setting the top byte alone is enough: 0x42000000 is 32.0 and 0x41000000 is 8.0. Slots left
    // at zero are not listed, so two satellites remain.
    std::vector<uint8_t> satellites(60, 0);
    satellites[0] = 9, satellites[4] = 0x42;       // satellite 9, SNR 32.0
    satellites[5] = 255, satellites[9] = 0x42;     // never listed
    satellites[10] = 21, satellites[14] = 0x41;    // satellite 21, SNR 8.0
    Ok(SetCommand(mac, "gps.sats", satellites));
    Ok(SetCommand(mac, "tcg1.present", 1));
    // No reader present, hence no "TCR" among the expected tabs.
    Ok(SetCommand(mac, "tcr1.present", 0));
    Ok(SetCommand(mac, "ppo1.present", 1));
    Ok(SetCommand(mac, "hso1.present", 1));
    Ok(SetCommand(mac, "nena.flags", 0));
    // Read after the last setting, because the expected texts and cells below are worked out from
    // this copy.
    const std::vector<uint8_t> record = SimRecord(kModules, "STATUS");
    // The blocks below are cut out at fixed offsets, so a shorter record must stop the test here.
    ASSERT_EQ(record.size(), 870u);
    const std::vector<uint8_t> cfg1 = SimRecord(kModules, "CFG_1");

    ModalScript script;
    bool ran = false;
    script.Then([&](QDialog& d) -> int {
        ran = true;
        auto* dialog = dynamic_cast<CTzkStatusDlg*>(&d);
        if (!dialog) {
            ADD_FAILURE() << d.metaObject()->className();
            return ModalScript::Accept(d);
        }
        EXPECT_TRUE(WaitFor([&] { return Tabs(*dialog).size() >= 6; }, milliseconds(3000)));
        EXPECT_EQ(Tabs(*dialog), (QStringList{"Network", "NTP", "GPS", "TCG", "PPO", "HSO"}));
        QTest::qWait(300);  // a second reply: the pages show the same record again

        using namespace tzkstatus;
        // The network texts are expected from the device object; the pages after it are compared
        // with blocks of the status record.
        ExpectPageShows(dialog->Page(StatusPageKind::Network), NetworkPageView(*device), "network");
        ExpectPageShows(dialog->Page(StatusPageKind::Ntp),
                        NtpPageView(BlockOf(record, kNtpBlock, kNtpBlockSize), dynamic_cast<CTzk1000NetAppliance&>(*device).AuthClient, 2052),
                        "NTP");
        // The empty second block stands for a second receiver, which this clock does not have.
        const GpsView gps = GpsPageView(BlockOf(record, kGpsBlock1, kGpsBlockSize), Block());
        ExpectPageShows(dialog->Page(StatusPageKind::Gps), gps.page, "GPS");
        EXPECT_EQ(gps.satellites.size(), 2u);
        auto* gpsPage = dynamic_cast<CTzkStatusTabGpsDlg*>(dialog->Page(StatusPageKind::Gps));
        EXPECT_EQ(gpsPage->SatelliteList()->topLevelItemCount(), 2);
        EXPECT_EQ(gpsPage->SatelliteList()->topLevelItem(0)->text(0), "9");
        EXPECT_EQ(gpsPage->SatelliteList()->topLevelItem(1)->text(1), "8.0");
        EXPECT_EQ(gpsPage->ReceiverList()->item(0)->text(), "Ref. = Trimble Lassen IQ");
        ExpectPageShows(dialog->Page(StatusPageKind::TcgA), TcgPageView(BlockOf(record, kTcgBlock1, kTcgBlockSize)), "TCG");
        ExpectPageShows(dialog->Page(StatusPageKind::Ppo), PpoPageView(BlockOf(record, kPpoBlock1, kPpoBlockSize)), "PPO");
        // The oscillator kind comes from the configuration, not from the status record: the
        // starting flags are empty, and the entry the suite wrote into CFG_1 sets ocxo.
        const HsoFlags seen = SeenOscillators({}, Block(cfg1));
        EXPECT_TRUE(seen.ocxo);
        ExpectPageShows(dialog->Page(StatusPageKind::Hso),
                        HsoPageView(BlockOf(record, kHsoBlock1, kHsoBlockSize), seen, 2052, false), "HSO");

        // The snapshot: what the renderer makes of devsim's display texts.
        DisplayTexts texts;
        for (size_t i = 0; i < kDisplayTextSize; ++i) {
            texts.t[i] = record[statusfields::Find("main.text1").at + i];
            texts.w[i] = record[statusfields::Find("main.text2").at + i];
        }
        // Renders the record's texts with the dialog's own inputs, so a difference in the next
        // comparison points to how the window fetched or passed on the texts rather than to the
        // renderer.
        const auto expected = RenderSnapshot(dialog->SnapshotInputs(), texts, true, false).counters;
        EXPECT_EQ(expected.size(), 1u);
        EXPECT_EQ(Cells(*dialog), expected);
        if (!dialog->SnapshotCounters().empty()) {
            EXPECT_EQ(dialog->SnapshotCounters()[0]->litColor, 0x0000FFu);
        }

        // Kept as a build artefact: the window with its pages and snapshot.
        QDir().mkpath(QStringLiteral(QV_ARTEFACT_DIR));
        const QString path = QStringLiteral(QV_ARTEFACT_DIR "/status_window.png");
        // grab paints the widget into a pixmap by itself, so other windows on the screen do not
        // get into the picture.
        EXPECT_TRUE(d.grab().save(path)) << path.toStdString();
        std::printf("screenshot: %s\n", path.toLocal8Bit().constData());

        // Silence: the snapshot goes dark and the pages empty.
        Ok("silence mac=" + mac + " code=5 on");
        EXPECT_TRUE(WaitFor([&] { return Text(d, CTzkStatusDlg::IDC_STATUS_LINE) == CTzkStatusDlg::kOfflineText; },
                            milliseconds(8000)));
        const auto dark = Cells(*dialog);
        // The counter stays in place with its cells dark: digits become 0 and separators
        // kColonDark.
        for (uint32_t cell : dark.at(0)) EXPECT_TRUE(cell == 0 || cell == kColonDark) << cell;
        // An empty text and not the marker of PageValue: the page and its controls survive the
        // silence.
        EXPECT_EQ(PageValue(dialog->Page(StatusPageKind::Ntp), pageid::NtpStatus), "");
        EXPECT_EQ(PageValue(dialog->Page(StatusPageKind::Ppo), pageid::PpoMode), "");
        EXPECT_EQ(gpsPage->SatelliteList()->topLevelItemCount(), 0);

        // Resumed: both come back.
        Ok("silence mac=" + mac + " code=5 off");
        // `expected` still holds, because the record was left alone while the device was silent.
        EXPECT_TRUE(WaitFor([&] { return Cells(*dialog) == expected; }, milliseconds(4000)));
        EXPECT_EQ(gpsPage->SatelliteList()->topLevelItemCount(), 2);
        EXPECT_NE(PageValue(dialog->Page(StatusPageKind::Ntp), pageid::NtpStatus), "");
        return ModalScript::Accept(d);
    });
    RightClickStatus(device);
    EXPECT_TRUE(ran);
}

TEST_F(StatusOnNetwork, AnalogClockShowsItsHandsAtTheDevicesCount)
{
    auto device = Find(kAnalog);
    ASSERT_TRUE(device);
    // The count runs in 1/96 s since midnight: 19:47:33 is 71253 s, times 96 plus 20 gives
    // 6840308.
    const uint32_t count = ((19 * 60 + 47) * 60 + 33) * 96 + 20;
    Ok(statusfields::SetCommand(kAnalog.mac, "main.analog", count));
    const tzkstatus::Hands hands = tzkstatus::AnalogHands(count, device->DeviceId);
    // On a 12-hour dial 19 h stands at 7; this checks the conversion before the window is compared
    // with it.
    ASSERT_EQ(hands.hour, 7);
    ModalScript script;
    bool ran = false;
    script.Then([&](QDialog& d) -> int {
        ran = true;
        auto* dialog = dynamic_cast<CTzkStatusDlg*>(&d);
        if (!dialog || !dialog->AnalogClock()) {
            ADD_FAILURE() << "no analog clock";
            return ModalScript::Accept(d);
        }
        CClockCtrl* clock = dialog->AnalogClock();
        // The second hand tells that the reply has reached the dial; hour and minute are compared
        // after that.
        EXPECT_TRUE(WaitFor([&] { return clock->Second() == 33; }, milliseconds(3000)));
        EXPECT_EQ(clock->Hour(), hands.hour);
        EXPECT_EQ(clock->Minute(), 47);
        EXPECT_EQ(clock->dialHours, 12);
        // The dial takes the place of the segment counters.
        EXPECT_TRUE(dialog->SnapshotCounters().empty());
        EXPECT_TRUE(uikit::FindControl<QLabel>(&d, CTzkStatusDlg::IDC_PULSE_SOURCE)->isHidden());
        return ModalScript::Accept(d);
    });
    RightClickStatus(device);
    EXPECT_TRUE(ran);
}


// ---- the newer platform's pages, the GNSS pages and the relay page ----

TEST_F(StatusOnNetwork, NewerPlatformPagesShowTheDevicesValuesAndOnlyASilentKindEmpties)
{
    auto device = Find(kNewerPtp);
    ASSERT_TRUE(device);
    WithStatusWindow(device, [&](CTzkStatusDlg& dialog) {
        using namespace tzkstatus::trhmid;
        // Each page shows its reply on the window's next 500 ms tick after it arrives.
        CTzkStatusPage* qgate = nullptr;
        // The page is fetched anew on each pass, as it may not exist at first, and the test for
        // null comes before its first use. One value from each of five pages shows that all five
        // replies are in.
        EXPECT_TRUE(WaitFor([&] {
            qgate = dialog.Page(StatusPageKind::TrhmQgate);
            return qgate && PageValue(qgate, QgatePort1) == "IRIG-B122" &&
                   PageValue(dialog.Page(StatusPageKind::TrhmPtp), PtpStatus) == "Running" &&
                   PageValue(dialog.Page(StatusPageKind::TrhmNetwork), NetName) == "rack-ptp" &&
                   PageValue(dialog.Page(StatusPageKind::TrhmHso), HsoState) == "Stable" &&
                   PageValue(dialog.Page(StatusPageKind::TrhmNtp), SrvRequests) == "4242";
        }, milliseconds(5000)));
        EXPECT_EQ(Tabs(dialog), (QStringList{"Network", "NTP", "TCR", "HSO", "PTP", "Quillgates"}));
        CTzkStatusPage* network = dialog.Page(StatusPageKind::TrhmNetwork);
        CTzkStatusPage* hso = dialog.Page(StatusPageKind::TrhmHso);
        CTzkStatusPage* ntp = dialog.Page(StatusPageKind::TrhmNtp);
        CTzkStatusPage* ptp = dialog.Page(StatusPageKind::TrhmPtp);
        EXPECT_EQ(PageValue(network, NetName), "rack-ptp");
        EXPECT_EQ(PageValue(network, Ipv4_1), "192.0.2.75");
        EXPECT_EQ(PageValue(network, Dhcp1), "Enabled");
        EXPECT_EQ(PageValue(hso, HsoType), "HSO3 - Rubidium");
        EXPECT_EQ(PageValue(hso, HsoState), "Stable");
        EXPECT_EQ(PageValue(ntp, SrvEnabled), "X");
        EXPECT_EQ(PageValue(ntp, SrvStratum), "1");
        EXPECT_EQ(PageValue(ntp, SrvRequests), "4242");
        EXPECT_EQ(PageValue(ptp, PtpClockType), "Ordinary");
        EXPECT_EQ(PageValue(ptp, tzkstatus::TrhmPtpPortControls(1).state), "Master");
        EXPECT_EQ(PageValue(ptp, tzkstatus::TrhmPtpPortControls(1).faults), "17");
        // Ports 2 and 3 carry the states 0 and 11 set for the suite.
        EXPECT_TRUE(uikit::FindControl<QLabel>(ptp, tzkstatus::TrhmPtpPortControls(2).state)->isHidden());
        EXPECT_TRUE(uikit::FindControl<QLabel>(ptp, tzkstatus::TrhmPtpPortControls(3).state)->isHidden());
        // The ports' control ids run on from QgatePort1, so + 1 is the second port.
        EXPECT_EQ(PageValue(qgate, QgatePort1 + 1), "48KHz Wordclock");

        // Only the PTP request goes unanswered: only its page empties.
        Ok(std::string("silence mac=") + kNewerPtp.mac + " code=218 on");
        EXPECT_TRUE(WaitFor([&] { return PageValue(ptp, PtpStatus).isEmpty(); }, milliseconds(8000)));
        // More than one 500 ms tick, so a main reply has the chance to refill the PTP page, which
        // must not happen.
        QTest::qWait(600);  // main replies keep coming meanwhile
        EXPECT_EQ(PageValue(ptp, PtpStatus), "");
        EXPECT_EQ(PageValue(ptp, tzkstatus::TrhmPtpPortControls(1).state), "");
        EXPECT_EQ(PageValue(network, NetName), "rack-ptp");
        EXPECT_EQ(PageValue(hso, HsoState), "Stable");
        EXPECT_EQ(PageValue(ntp, SrvRequests), "4242");
        EXPECT_EQ(PageValue(qgate, QgatePort1), "IRIG-B122");
        // The offline line follows the main request; one silent kind does not raise it.
        EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_STATUS_LINE), "");

        Ok(std::string("silence mac=") + kNewerPtp.mac + " code=218 off");
        EXPECT_TRUE(WaitFor([&] { return PageValue(ptp, PtpStatus) == "Running"; }, milliseconds(5000)));
    });
}

TEST_F(StatusOnNetwork, ReceiverTurningIntoAUbloxReplacesGpsByTheGnssPages)
{
    auto device = Find(kGnss);
    ASSERT_TRUE(device);
    const std::string mac = kGnss.mac;
    using statusfields::SetCommand;
    Ok(SetCommand(mac, "gps.present", 1));
    Ok(SetCommand(mac, "gps.type", 5));
    // The model text ends with its zero byte and appears below as "Model = NEO".
    Ok(statusfields::SetRecordCommand(mac, "GNSS_STATUS", 327, {'N', 'E', 'O', 0}));
    WithStatusWindow(device, [&](CTzkStatusDlg& dialog) {
        EXPECT_TRUE(WaitFor([&] { return Tabs(dialog).contains("GPS"); }, milliseconds(3000)));
        // The first call empties the log and the second reads it anew: with the receiver still of
        // type 5, request 47 is not among what was heard.
        Requests(kGnss, true);
        EXPECT_TRUE(TimesOf(Requests(kGnss), 47).empty());

        // Changes the type while the window is open, so the tabs have to be exchanged in place.
        Ok(SetCommand(mac, "gps.type", 10));
        EXPECT_TRUE(WaitFor([&] { return Tabs(dialog).contains("GNSS (Satellites)"); }, milliseconds(3000)));
        EXPECT_FALSE(Tabs(dialog).contains("GPS"));
        // Takes two labels starting at the status page, which proves that the pages stand side by
        // side in this order.
        EXPECT_EQ(Tabs(dialog).mid(Tabs(dialog).indexOf("GNSS (Status)"), 2),
                  (QStringList{"GNSS (Status)", "GNSS (Satellites)"}));
        auto* status = dynamic_cast<CTzkStatusTabUbloxDlg*>(dialog.Page(StatusPageKind::GnssStatus));
        if (!status) {
            ADD_FAILURE() << "no GNSS (Status) page";
            return;
        }
        // The tab can exist before the answer to request 47 has filled its list.
        EXPECT_TRUE(WaitFor([&] { return status->ReceiverList()->count() == 3; }, milliseconds(3000)));
        EXPECT_EQ(status->ReceiverList()->item(0)->text(), "Ref. = U-blox Receiver");
        EXPECT_EQ(status->ReceiverList()->item(2)->text(), "Model = NEO");
        // The log was emptied before the type changed, so a request 47 found here belongs to the
        // new receiver.
        EXPECT_FALSE(TimesOf(Requests(kGnss), 47).empty()) << "request 47 started";
    });
}

// The colour is asked for the first column and taken for the whole row.
QColor RowColour(CIXAListCtrl* list, int row) { return list->OnGetCellBkColor(row, 0); }

TEST_F(StatusOnNetwork, RelayControllerListsItsNineRelays)
{
    auto device = Find(kRelays);
    ASSERT_TRUE(device);
    // Drops what the discovery sent, so the single request 190 counted below is the window's own.
    Requests(kRelays, true);
    WithStatusWindow(device, [&](CTzkStatusDlg& dialog) {
        auto* page = dynamic_cast<CTzkStatusTabIXA20*>(dialog.Page(StatusPageKind::Relays));
        if (!page) {
            ADD_FAILURE() << "no relay page";
            return;
        }
        // Nine relays split into 9 / 2 = 4 and 5, so the second list begins with relay 5.
        EXPECT_TRUE(WaitFor([&] { return page->List(1)->GetItemCount() == 5; }, milliseconds(4000)));
        EXPECT_EQ(page->List(0)->GetItemCount(), 4);
        EXPECT_EQ(page->List(0)->GetItemText(0, 0), "1");
        EXPECT_EQ(page->List(1)->GetItemText(0, 0), "5");
        EXPECT_EQ(page->List(0)->GetItemText(0, 1), "Energized");
        EXPECT_EQ(RowColour(page->List(0), 0), QColor(0, 255, 0));
        // Row 1 is relay 2, which is de-energised and must not share the green of relay 1.
        EXPECT_NE(RowColour(page->List(0), 1), QColor(0, 255, 0));
        EXPECT_EQ(RowColour(page->List(1), 4), QColor(0, 255, 0));  // relay 9
        EXPECT_EQ(uikit::FindControl<QLineEdit>(page, tzkstatus::relayid::Dy5)->text(), "Not Locked");
        const std::vector<e2e::Heard> heard = Requests(kRelays);
        const std::vector<long long> features = TimesOf(heard, 190), relays = TimesOf(heard, 193);
        // Once answered, the feature set is not asked for again, while request 193 repeats.
        EXPECT_EQ(features.size(), 1u);
        EXPECT_FALSE(relays.empty());
        // EXPECT does not stop the test, and front() of an empty vector is undefined, hence the
        // guard.
        if (!features.empty() && !relays.empty()) {
            // The times are in whole milliseconds, so two requests in quick succession may carry
            // the same one.
            EXPECT_LE(features.front(), relays.front()) << "190 then 193";
        }
    });
}

TEST_F(StatusOnNetwork, RelayControllerWithoutItsFeatureSetSaysSoAndKeepsPolling)
{
    auto device = Find(kRelaysMute);
    ASSERT_TRUE(device);
    Ok(std::string("silence mac=") + kRelaysMute.mac + " code=190 on");
    Requests(kRelaysMute, true);
    uitest::MessageBoxRecorder boxes;
    // Announced before the window opens, because the message box comes up while `body` is still
    // waiting.
    boxes.Expect();
    WithStatusWindow(device, [&](CTzkStatusDlg& dialog) {
        auto* page = dynamic_cast<CTzkStatusTabIXA20*>(dialog.Page(StatusPageKind::Relays));
        if (!page) {
            ADD_FAILURE() << "no relay page";
            return;
        }
        EXPECT_TRUE(WaitFor([&] { return !boxes.Boxes().empty(); }, milliseconds(4000)));
        // The log is read without clearing it, so the requests add up from pass to pass until
        // there are three.
        EXPECT_TRUE(WaitFor([&] { return TimesOf(Requests(kRelaysMute), 193).size() >= 3; }, milliseconds(6000)));
        // Three tries for the feature set, and none added while the polling with 193 goes on.
        EXPECT_EQ(TimesOf(Requests(kRelaysMute), 190).size(), 3u);
        // Without the feature set there is no relay count, so both lists stay empty; the key
        // switch comes from the status record and is shown all the same.
        EXPECT_EQ(page->List(0)->GetItemCount() + page->List(1)->GetItemCount(), 0);
        EXPECT_EQ(uikit::FindControl<QLineEdit>(page, tzkstatus::relayid::KeySwitch)->text(), "Auto");
    });
    // Counted after the window has closed: the failure is reported once, however long the polling
    // went on.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), CTzkStatusTabIXA20::kFeatureFailure);
}

}  // namespace
