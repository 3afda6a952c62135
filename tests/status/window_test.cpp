// The status window driven tick by tick against a device object: replies are stored
// the way the reply thread stores them, requests go to a recording hook.
#include "case_name.h"
#include "gui_app.h"
#include "uikit_script.h"

#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/shell/controls/clockctrl.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "trawlmark/status/gnsspages.h"
#include "trawlmark/status/gnsspagetexts.h"
#include "trawlmark/status/relaypage.h"
#include "trawlmark/status/relaypagetexts.h"
#include "trawlmark/status/statuspages.h"
#include "trawlmark/status/trhmpages.h"
#include "trawlmark/status/trhmpagetexts.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/shell/shellhelpers.h"
#include "layout_check.h"
#include "sim_device.h"
#include "sim_plausible.h"
#include "status_fields.h"
#include "uikit/messagebox.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <future>
#include <thread>
#include <vector>

using tzkstatus::StatusKind;

namespace {

// Every request the window sends, by command code.
struct SentRequests {
    // Kept in sending order, so a test can compare the whole sequence (opening a plain
    // first-platform window gives exactly {5}) as well as count one code.
    std::vector<uint16_t> commands;
    // The hook that was in place before. The destructor puts it back, so a recorder leaves nothing
    // behind for the next test and may be nested inside another one.
    StatusSendHook previous;
    SentRequests()
    {
        // The lambda holds `this`, so the recorder must stay where it was built and outlive each
        // window that sends. The tests declare it before the window for that reason: locals are
        // destroyed in reverse order. The second argument, the platform flag, is not recorded, so
        // counts are by code alone.
        previous = SetStatusSendHook([this](uint16_t command, bool) { commands.push_back(command); });
    }
    ~SentRequests() { SetStatusSendHook(std::move(previous)); }
    size_t Count(uint16_t command) const { return static_cast<size_t>(std::count(commands.begin(), commands.end(), command)); }
};

// A first-platform status reply (0x8005): byte 0 = 1, the record from byte 11.
struct StatusReply {
    // Zeroed, so a module is absent until a test sets its present byte. A default reply with
    // nothing but byte 0 set is enough to count as a first answer from a device without modules.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(870, 0);
    StatusReply() { bytes[0] = 1; }
    // Offsets given here count from the start of the main record, not of the reply. Module blocks
    // such as kGpsBlock1 are indexed on `bytes` directly, so the two kinds of offset must not be
    // mixed.
    uint8_t& Main(size_t offset) { return bytes[tzkstatus::kMainBlock + offset]; }
    void Time(size_t offset, unsigned year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
    {
        // The year goes in low byte first: 2026 is 0x07EA, so f[0] becomes 0xEA and f[1] 0x07.
        // Byte 3 is skipped, not written, which is why the day sits at 4 and not right after the
        // month.
        uint8_t* f = &Main(offset);
        f[0] = static_cast<uint8_t>(year & 0xFF);
        f[1] = static_cast<uint8_t>(year >> 8);
        f[2] = month;
        f[4] = day;
        f[5] = hour;
        f[6] = minute;
        f[7] = second;
    }
};

// The address is held with its first octet in the top byte: 0xC0000211 is shown as 192.0.2.17.
// Passing 0 makes a device without an address, which gets a different set of tabs.
std::shared_ptr<CTzk1000NetAppliance> FirstPlatform(uint32_t family = 2052, uint32_t address = 0xC0000211)
{
    auto device = std::make_shared<CTzk1000NetAppliance>(family);
    device->DeviceName = "Lobby Clock";
    // The status window map is keyed by this number. A test that opens windows through the map's
    // users gives its device an id of its own, so that one test's entry can't be taken for
    // another's.
    device->ShortId = 0x0B0C0D0E;
    device->IpAddress = address;
    // Some page values depend on the firmware: with 5.20.0 the oscillator's holdover reads "N/A",
    // while the test that sets 5.22.6 sees "Active".
    device->FirmwareVersion = {5, 20, 0};
    return device;
}

// The window opened on `device`, initialised as its opener leaves it.
struct Window {
    // Declared before the dialog, so it is set first and released last: the window never outlives
    // this reference to its device.
    std::shared_ptr<CTzk1000NetAppliance> device;
    CTzkStatusDlg dialog;
    // EnsureInit does the opening work without showing the window or running an event loop. When
    // it returns, the first requests have been sent and their waiters registered, so a test can
    // answer at once.
    explicit Window(const std::shared_ptr<CTzk1000NetAppliance>& d) : device(d), dialog(nullptr, d) { dialog.EnsureInit(); }
    // The reply thread stores a main status reply; the next 200 ms tick shows it.
    void AnswerMain(const StatusReply& reply)
    {
        // 0x8005 is the reply code of request 5, that is 0x8000 | 5. The timer handler is then
        // called directly, so no time passes and the test decides exactly how many ticks the
        // window sees.
        device->StoreReply(0x8005, reply.bytes);
        dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    }
};

// The control is dereferenced without a check, so the id must belong to a QLabel of the window
// itself. For controls on a tab page use PageText, which copes with a control that isn't there.
QString Text(const CTzkStatusDlg& dialog, int id) { return dialog.Control<QLabel>(id)->text(); }

QStringList TabLabels(const CTzkStatusDlg& dialog)
{
    // Read from the tab bar from left to right, so comparing the list checks the order of the tabs
    // as well as their presence.
    QStringList labels;
    for (int i = 0; i < dialog.Tabs()->GetItemCount(); ++i) labels << dialog.Tabs()->TabBar()->tabText(i);
    return labels;
}

// Takes the request code (5, 47, 215), not the reply code with 0x8000 added. The tests want 1
// here: 0 would mean that the next reply goes unseen, 2 that a wait was left behind when the
// window asked again.
size_t Waiters(CTzk1000NetAppliance& device, uint16_t id) { return device.ReplyWaiters[id].WaiterCount(); }

// A device name is Latin-1 bytes, as the device sends it: the title shows its letters.
TEST(StatusWindow, TitleShowsALatin1DeviceName)
{
    SentRequests sent;
    auto device = FirstPlatform(2051);
    // The hex escape ends at the letter t because t is no hex digit. A letter from a to f right
    // after \xE9 would be taken into the escape and change the byte.
    device->DeviceName = "Salle d'\xE9t\xE9";
    Window w(device);
    EXPECT_EQ(w.dialog.windowTitle(), QStringLiteral("Salle d'\u00E9t\u00E9 Status"));
}

TEST(StatusWindow, MainReplyFillsTheTopAreaAndAsksAgain)
{
    SentRequests sent;
    auto device = FirstPlatform(2051);
    device->FirmwareVersion = {3, 4, 0};
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    EXPECT_EQ(dialog.windowTitle(), "Lobby Clock Status");
    // The whole list is compared, so this also shows that opening sends nothing besides the main
    // request as long as no module is known.
    EXPECT_EQ(sent.commands, std::vector<uint16_t>{5});
    EXPECT_EQ(Waiters(*device, 5), 1u);
    EXPECT_TRUE(dialog.TimersRunning());
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(device->ShortId), &dialog);

    StatusReply reply;
    // Local time and UTC are five hours apart, and the two lock times differ in each field, so a
    // mix-up of the four labels would show in the expected texts.
    reply.Time(tzkstatus::kLocalTime, 2026, 12, 14, 9, 5, 7);
    reply.Time(tzkstatus::kUtcTime, 2026, 12, 14, 14, 5, 7);
    reply.Time(tzkstatus::kLockLost, 2026, 12, 1, 1, 2, 3);
    reply.Time(tzkstatus::kLockRestored, 1900, 1, 1, 0, 0, 0);  // no time: label kept
    reply.Main(tzkstatus::kReferenceCode) = 8;
    reply.Main(tzkstatus::kReferenceStatus) = 1;
    reply.Main(tzkstatus::kCurrentLayout.networkState) = 2;
    // The four address bytes of the conflict message, first octet first. The status line joins
    // them with colons, hence 192:0:2:9 below. The commas are comma operators, so this is one
    // statement of four assignments.
    reply.Main(65) = 192, reply.Main(66) = 0, reply.Main(67) = 2, reply.Main(68) = 9;
    reply.Main(tzkstatus::kPulseSource) = 3;
    reply.Main(tzkstatus::kTenMhzSource) = 1;
    device->Cfg1[183] = 2;
    reply.bytes[tzkstatus::kGpsBlock1] = 1;
    // Byte 23 of the receiver block is its type, and the type decides the tabs: 5 gives "GPS", 9
    // gives the single "GPS+GNSS" tab expected here, and 10 gives two GNSS tabs.
    reply.bytes[tzkstatus::kGpsBlock1 + 23] = 9;
    // A text put there beforehand tells a label that was left alone from one that was cleared. The
    // reply carries a 1900 date for this field, and the old text must survive it.
    dialog.Control<QLabel>(CTzkStatusDlg::IDC_LOCK_RESTORED)->setText("earlier");
    ASSERT_EQ(device->StoreReply(0x8005, reply.bytes), TZK_STORE_OK);
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);

    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_LOCAL_TIME), "09:05:07 12/14/2026");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_UTC_TIME), "14:05:07 12/14/2026");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_LOCK_LOST), "01:02:03 12/01/2026");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_LOCK_RESTORED), "earlier");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "GPS+GNSS");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE_STATUS), "Decoding/Multicasting OK");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_STATUS_LINE), "IP address conflict: 192:0:2:9");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_PULSE_SOURCE), "PPH from SYNC IN");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_TEN_MHZ), "External");
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "GPS+GNSS"}));
    // One request from opening and one sent when the reply was shown. The wait was renewed along
    // with it, so there is still a single waiter.
    EXPECT_EQ(sent.Count(5), 2u);
    EXPECT_EQ(Waiters(*device, 5), 1u);

    // Closing must undo both things that opening did: stop the timers and take the window out of
    // the program-wide map. An entry left behind would point to a window that no longer exists.
    dialog.accept();
    EXPECT_FALSE(dialog.TimersRunning());
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(device->ShortId), nullptr);
}

TEST(StatusWindow, SilentDeviceGoesOfflineAndTheWaiterQueueStaysOneDeep)
{
    SentRequests sent;
    auto device = FirstPlatform();
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    StatusReply reply;
    reply.Main(tzkstatus::kReferenceCode) = 1;
    // Showing the answer sends the next request at once, so two have gone out by now. The patience
    // counted below starts from that second one.
    w.AnswerMain(reply);
    ASSERT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "Internal Osc.");

    // Five ticks after the send are still patient; the sixth times out and re-sends.
    for (int i = 0; i < 5; ++i) dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_STATUS_LINE), "");
    // Still the two from before: the one at opening and the one after the answer. Being patient
    // means no extra request as well as no offline text.
    EXPECT_EQ(sent.Count(5), 2u);
    dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_STATUS_LINE), CTzkStatusDlg::kOfflineText);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "");
    EXPECT_EQ(sent.Count(5), 3u);

    // Every further six ticks one more request, and never a second waiter.
    for (int i = 0; i < 60; ++i) dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    // Sixty ticks at one request per six ticks make ten more: 3 + 10 = 13. A miscount of the
    // time-out by one tick would change this number.
    EXPECT_EQ(sent.Count(5), 13u);
    // Eleven time-outs have passed by now. If each re-send registered a new wait without dropping
    // the old one, the queue would have grown by one each time.
    EXPECT_EQ(Waiters(*device, 5), 1u);

    // The device answers again: the line clears.
    w.AnswerMain(reply);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_STATUS_LINE), "");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "Internal Osc.");
    EXPECT_EQ(Waiters(*device, 5), 1u);
}

TEST(StatusWindow, BusyDeviceObjectCostsOneTickNotTheReply)
{
    SentRequests sent;
    auto device = FirstPlatform();
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    StatusReply reply;
    reply.Main(tzkstatus::kReferenceCode) = 2;
    device->StoreReply(0x8005, reply.bytes);

    // `locked` tells the test that the other thread really has the mutex, and `release` tells that
    // thread to let go. Without the first, the tick below could run before the lock is taken and
    // would then prove nothing.
    std::promise<void> locked, release;
    // The lock has to be held by another thread. The mutex is recursive, so a lock taken on the
    // test's own thread would not stop the window's tick, which runs on that same thread.
    std::thread holder([&] {
        std::lock_guard<corva::RecursiveTimedMutex> hold(device->Mutex);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "");
    // The busy tick must not ask again either. The reply is still waiting to be shown, and a new
    // request would count as if it had been handled.
    EXPECT_EQ(sent.Count(5), 1u);
    release.set_value();
    // Joined before the next tick, so the mutex is certainly free by then and the second tick
    // can't fail for the same reason as the first.
    holder.join();
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "High Stability Osc.");
    EXPECT_EQ(sent.Count(5), 2u);
}

TEST(StatusWindow, DeviceWithoutAddressShowsTheReaderFirst)
{
    SentRequests sent;
    // Address 0 is what matters here: the tab set starts with the time-code reader, and "Network"
    // does not appear at all.
    auto device = FirstPlatform(2052, 0);
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    EXPECT_EQ(TabLabels(dialog), QStringList{"TCR"});
}

TEST(StatusWindow, GnssTypeReplacesTheGpsTabByBothGnssTabs)
{
    SentRequests sent;
    auto device = FirstPlatform();
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    StatusReply reply;
    reply.bytes[tzkstatus::kGpsBlock1] = 1;
    reply.bytes[tzkstatus::kGpsBlock1 + 23] = 5;
    w.AnswerMain(reply);
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "GPS"}));
    // Request 47 belongs to the GNSS pages. As long as the receiver is of type 5 there is no such
    // page, and the device must not be asked for it.
    EXPECT_EQ(sent.Count(47), 0u);

    reply.bytes[tzkstatus::kGpsBlock1 + 23] = 10;
    w.AnswerMain(reply);
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "GNSS (Status)", "GNSS (Satellites)"}));
    // The request goes out when the pages are made, not on the following tick, and its waiter is
    // registered with it.
    EXPECT_EQ(sent.Count(47), 1u);
    EXPECT_EQ(Waiters(*device, 47), 1u);
}

// The same device opened twice shows its tabs in the same order, the window's own, however
// late a page's subject was known: here a GNSS receiver seen as such from the first reply in
// one opening, only from a later one (after the generator's page came) in the other, and
// the PTP page that waits for the first reply.
TEST(StatusWindow, TabsStandInTheSameOrderWhateverTheOrderTheyCameIn)
{
    SentRequests sent;
    auto device = FirstPlatform(2052);
    device->AnnounceFlagsByte = 0x04;  // PTP
    StatusReply gps;
    gps.bytes[tzkstatus::kGpsBlock1] = 1;
    gps.bytes[tzkstatus::kGpsBlock1 + 23] = 5;
    gps.bytes[tzkstatus::kTcgBlock1] = 1;
    gps.bytes[tzkstatus::kPpoBlock1] = 1;
    // A copy that differs from the first reply in the receiver type alone, so a difference in tab
    // order can only come from when the type became known.
    StatusReply gnss = gps;
    gnss.bytes[tzkstatus::kGpsBlock1 + 23] = 10;
    // The GNSS tabs stand before TCG and PPO even when those two were there first. In the second
    // opening the single GPS tab has to be removed and its two successors inserted in its place,
    // not appended.
    const QStringList expected{"Network", "GNSS (Status)", "GNSS (Satellites)", "TCG", "PPO", "PTP"};
    const struct {
        const char* how;
        // Pointers to the two replies above, which live until the end of the test. Holding
        // pointers avoids copying 870 bytes for each step.
        std::vector<const StatusReply*> replies;
    } openings[] = {{"the receiver's type known at once", {&gnss}},
                    {"the receiver's type known from the second reply", {&gps, &gnss}}};
    for (const auto& o : openings) {
        SCOPED_TRACE(o.how);
        // Built anew for each opening and closed at the end of the pass, so the second case starts
        // with fresh tabs. The device object is the same in both.
        Window w(device);
        for (const StatusReply* reply : o.replies)
            w.AnswerMain(*reply);
        EXPECT_EQ(TabLabels(w.dialog), expected);
        // The first tab's page is the one shown, the others hidden.
        for (int i = 0; i < w.dialog.Tabs()->GetItemCount(); ++i)
            EXPECT_EQ(w.dialog.Tabs()->GetPage(i)->isVisibleTo(&w.dialog), i == 0) << i;
    }
}

TEST(StatusWindow, FirstPlatformPtpPageWaitsForTheFirstMainReply)
{
    SentRequests sent;
    auto device = FirstPlatform(2052);
    device->AnnounceFlagsByte = 0x04;  // PTP
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    // The device already says it has PTP when the window opens. The check makes sure that the
    // missing tab below comes from the wait for the first reply and not from a device without the
    // option.
    ASSERT_TRUE(device->HasPtp());
    EXPECT_FALSE(TabLabels(dialog).contains("PTP"));
    StatusReply reply;
    w.AnswerMain(reply);
    EXPECT_TRUE(TabLabels(dialog).contains("PTP"));
    EXPECT_EQ(sent.Count(73), 1u);
}

TEST(StatusWindow, TimeCodeGeneratorOfTheDualModelHasTwoTabs)
{
    SentRequests sent;
    // Family 2068 together with device id 1 is the dual model. A single generator block in the
    // reply is enough for it to get both tabs, where a family 2052 clock with the same block gets
    // one tab named "TCG".
    auto device = FirstPlatform(2068);
    device->DeviceId = 1;
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    StatusReply reply;
    reply.bytes[tzkstatus::kTcgBlock1] = 1;
    w.AnswerMain(reply);
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "TCG A", "TCG B"}));
}

TEST(StatusWindow, AnalogClockFamiliesGetTheirHands)
{
    SentRequests sent;
    auto device = FirstPlatform(2054);
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    ASSERT_NE(dialog.AnalogClock(), nullptr);
    StatusReply reply;
    // The dial's time travels as a count of 96 per second since midnight. 18:30:15 is 66615
    // seconds, which gives 6395040. The hand is expected at 6 because the dial has twelve hours.
    const uint32_t count = ((18 * 60 + 30) * 60 + 15) * 96;
    // Written low byte first: 6395040 is 0x006194A0, so the four bytes are A0, 94, 61, 00.
    for (int i = 0; i < 4; ++i) reply.Main(tzkstatus::kAnalogTime + static_cast<size_t>(i)) = static_cast<uint8_t>(count >> (8 * i));
    w.AnswerMain(reply);
    EXPECT_EQ(dialog.AnalogClock()->Hour(), 6);
    EXPECT_EQ(dialog.AnalogClock()->Minute(), 30);
    EXPECT_EQ(dialog.AnalogClock()->Second(), 15);
}

TEST(StatusWindow, NewerPlatformPollsItsStatusBlocks)
{
    SentRequests sent;
    auto device = std::make_shared<CTarnholmNetAppliance>(2072);
    device->NewerPlatformFlag = 1;
    device->ShortId = 0x01020304;
    device->TarnholmOptions[0] = TARNHOLM_OPTION_TC_READER | TARNHOLM_OPTION_PTP | TARNHOLM_OPTION_VIDEO;
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    // These tabs are there before any reply: on this platform the option bits of the device decide
    // about the reader, PTP and Quillgates pages.
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "NTP", "TCR", "HSO", "PTP", "Quillgates"}));
    // Main: 220, 221, 222 (time-code reader option), 223; waited for on 220.
    for (uint16_t code : {220, 221, 222, 223, 215, 216, 217, 218, 219}) EXPECT_EQ(sent.Count(code), 1u) << code;
    // The main status is spread over several replies, but the window waits for one of them. The
    // tick that sees 220 takes in whatever the others have stored by then.
    EXPECT_EQ(Waiters(*device, 220), 1u);

    // Nothing is stored here, the waiter is just signalled. That is enough for the tick to treat
    // the request as answered, since this test looks at requests and waiters and not at shown
    // values.
    SignalReplyWaiters(device->ReplyWaiters, 220);
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    // Network and NTP are asked again with every main reply, without a second waiter.
    EXPECT_EQ(sent.Count(220), 2u);
    EXPECT_EQ(sent.Count(215), 2u);
    EXPECT_EQ(sent.Count(217), 2u);
    // The oscillator's request follows its own reply and is not tied to the main one, so the count
    // stays at one until 216 itself is answered below.
    EXPECT_EQ(sent.Count(216), 1u);
    EXPECT_EQ(Waiters(*device, 215), 1u);
    EXPECT_EQ(Waiters(*device, 217), 1u);

    // A reply of its own: refreshed and asked again.
    SignalReplyWaiters(device->ReplyWaiters, 216);
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
    EXPECT_EQ(sent.Count(216), 2u);
    EXPECT_EQ(Waiters(*device, 216), 1u);
}

TEST(StatusWindow, NetworkReplyShownAfterTheMainReplyAskedAgainLeavesOneWaiter)
{
    SentRequests sent;
    auto device = std::make_shared<CTarnholmNetAppliance>(2072);
    device->NewerPlatformFlag = 1;
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    ASSERT_EQ(Waiters(*device, 215), 1u);
    // The network reply arrives; before its own tick shows it, a main reply asks 215 again.
    SignalReplyWaiters(device->ReplyWaiters, 215);
    // Signalled after 215 but shown first, because the main timer's tick runs first. That tick
    // asks 215 again while the earlier 215 reply is still waiting to be shown, which is the
    // overlap this test is about.
    SignalReplyWaiters(device->ReplyWaiters, 220);
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
    EXPECT_EQ(Waiters(*device, 215), 1u);
    // One request at opening, one with the main tick, one when the kinds tick showed the earlier
    // reply. Two of these came close together, yet a single waiter is left.
    EXPECT_EQ(sent.Count(215), 3u);
    // Its next reply is caught and shown.
    SignalReplyWaiters(device->ReplyWaiters, 215);
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
    EXPECT_EQ(sent.Count(215), 4u);
    EXPECT_EQ(Waiters(*device, 215), 1u);
}

TEST(StatusWindow, NewerPlatformWithoutReaderOptionSkips222)
{
    SentRequests sent;
    auto device = std::make_shared<CTarnholmNetAppliance>(2072);
    device->NewerPlatformFlag = 1;
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    // Each optional request hangs on its own option: 222 on the time-code reader, 218 on PTP and
    // 219 on video. This device has none of them set, so its tabs are the three that need no
    // option.
    EXPECT_EQ(sent.Count(222), 0u);
    EXPECT_EQ(sent.Count(218), 0u);
    EXPECT_EQ(sent.Count(219), 0u);
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "NTP", "HSO"}));
}

}  // namespace

namespace {

// The openers: the main window's Status command and the configuration dialog's launcher.
struct Opened {
    // The class names of the dialogs opened as modal, in order. An empty list proves that a
    // command opened none.
    std::vector<std::string> classes;
    uikit::ModalHook previous;
    Opened()
    {
        // Takes the place of the modal loop, so a command that opens a dialog returns at once
        // instead of waiting for a user. The dialog is fully built when the hook sees it, which is
        // why its timers can be checked here.
        previous = uikit::SetModalHook([this](QDialog& d) {
            classes.push_back(d.metaObject()->className());
            if (auto* status = dynamic_cast<CTzkStatusDlg*>(&d)) {
                EXPECT_TRUE(status->TimersRunning());
                // Closes the window through its normal path, so what closing has to clear, such as
                // the entry in the window map, is really cleared before the opener goes on.
                status->accept();
            }
            return static_cast<int>(uikit::IDOK);
        });
    }
    ~Opened() { uikit::SetModalHook(std::move(previous)); }
};

void RunStatusCommand(const std::shared_ptr<CNetAppliance>& device)
{
    // The host keeps a pointer to this buffer, so it has to live until the command has returned.
    // The command object itself is a temporary that runs once and is gone at the end of its line.
    trawlmark::DeviceCommands::PasswordBuffer password{};
    trawlmark::DeviceCommands::Host host;
    host.selectedDevice = [device] { return device; };
    host.password = &password;
    host.productionMode = [] { return false; };
    trawlmark::DeviceCommands(host).OnCommand(trawlmark::ID_STATUS);
}

TEST(StatusOpeners, StatusCommandOpensTheMasterClockWindowAndMarksItsEntry)
{
    SentRequests sent;
    Opened opened;
    auto device = FirstPlatform();
    device->ShortId = 0x0A0B0C01;
    RunStatusCommand(device);
    EXPECT_EQ(opened.classes, std::vector<std::string>{"CTzkStatusDlg"});
    EXPECT_EQ(sent.Count(5), 1u);
    // The window was opened and closed inside the command. The entry must be empty afterwards, or
    // the next Status command would try to raise a window that is gone.
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(device->ShortId), nullptr) << "closing cleared the entry";
}

TEST(StatusOpeners, AnOpenWindowIsShownAgainInsteadOfASecond)
{
    Opened opened;
    auto device = FirstPlatform();
    device->ShortId = 0x0A0B0C02;
    // A plain widget plays the open window, since the map holds nothing more than a widget for
    // each device. It starts minimised, so being visible and no longer minimised shows that the
    // command brought it back.
    QWidget window;
    window.showMinimized();
    StatusWindowMap::Program().MarkOpen(device->ShortId, &window);
    RunStatusCommand(device);
    EXPECT_TRUE(opened.classes.empty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    // Cleared by hand, because a plain widget does not take itself out of the map. The map belongs
    // to the whole program and would otherwise keep a pointer to this local after the test.
    StatusWindowMap::Program().MarkClosed(device->ShortId);
}

TEST(StatusOpeners, OtherFamiliesGetNoWindowYet)
{
    SentRequests sent;
    Opened opened;
    // The base class with a family that has no status window. The command must neither open a
    // dialog nor send a request, but it has to tell the user so in a message box.
    auto device = std::make_shared<CNetAppliance>(1);  // an NTP clock
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    RunStatusCommand(device);
    EXPECT_TRUE(opened.classes.empty());
    EXPECT_TRUE(sent.commands.empty());
    // Told, not silence.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Status"));
}

TEST(StatusOpeners, ConfigurationDialogStatusButtonOpensTheWindow)
{
    SentRequests sent;
    auto device = FirstPlatform();
    device->ShortId = 0x0A0B0C03;
    // The configuration dialog edits a working copy and gets the real device beside it. The status
    // window has to be opened for the real one, whose replies the program stores.
    CTzk1000NetAppliance working(device->FamilyId);
    CTzk1000Dlg config(nullptr, working, device);
    config.EnsureInit();  // the device panel shows the launchers at opening
    Opened opened;
    auto* status = config.Control<QPushButton>(CTzk1000Dlg::IDC_STATUS);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isHidden());
    status->click();
    EXPECT_EQ(opened.classes, std::vector<std::string>{"CTzkStatusDlg"});
    EXPECT_EQ(sent.Count(5), 1u);
}


// ---- module pages and the display snapshot ----

QString PageText(CTzkStatusPage* page, int id)
{
    auto* label = uikit::FindControl<QLabel>(page, id);
    // A control that isn't on the page gives a text that no expectation uses, so the check fails
    // with a readable message instead of crashing on a null pointer.
    return label ? label->text() : QStringLiteral("<no control>");
}

// The cells the window's counters hold now.
std::vector<std::vector<uint32_t>> CounterCells(const CTzkStatusDlg& dialog)
{
    // Copies of the cells, one inner list for each counter, so a test can keep one state and
    // compare it after later ticks have redrawn the counters.
    std::vector<std::vector<uint32_t>> cells;
    for (const shellctl::CSegmentCounter* counter : dialog.SnapshotCounters()) cells.push_back(counter->Segments());
    return cells;
}

tzkstatus::DisplayTexts TextsOf(const StatusReply& reply)
{
    tzkstatus::DisplayTexts texts;
    for (size_t i = 0; i < tzkstatus::kDisplayTextSize; ++i) {
        // The two display texts are found by field name and copied byte by byte, so the expected
        // picture is made from the very bytes the reply carries.
        texts.t[i] = reply.bytes[statusfields::Find("main.text1").at + i];
        texts.w[i] = reply.bytes[statusfields::Find("main.text2").at + i];
    }
    return texts;
}

// A family-2052 clock with NTP, a GPS receiver (type 5), a generator, a pulse output and
// an oscillator, showing 12:34:56.
StatusReply ClockWithModules()
{
    using statusfields::Put;
    StatusReply reply;
    Put(reply.bytes, "main.reference", 8);
    // The low bits of a byte are the digit and the high bit asks for the separator after it: 0x81
    // is a 1 with its point, 5 a plain 5. Six bytes thus spell 12:34:56 without storing colons.
    Put(reply.bytes, "main.text1", {0x81, 0x82, 0x83, 0x84, 5, 6});
    Put(reply.bytes, "ntp.client", 1);
    Put(reply.bytes, "ntp.state", 1);
    Put(reply.bytes, "gps.present", 1);
    Put(reply.bytes, "gps.type", 5);
    Put(reply.bytes, "gps.sat1", 14);
    Put(reply.bytes, "gps.snr1", 0x42240000);  // 41.0f
    // A slot that holds 255 gets no row. With satellite 14 in the first slot the list must
    // therefore have exactly one entry.
    Put(reply.bytes, "gps.sat2", 255);
    Put(reply.bytes, "tcg1.present", 1);
    Put(reply.bytes, "tcg1.type", 16);
    Put(reply.bytes, "tcg1.kind", 1);
    Put(reply.bytes, "ppo1.present", 1);
    Put(reply.bytes, "ppo1.mode", 1);
    Put(reply.bytes, "hso1.present", 1);
    Put(reply.bytes, "hso1.level", 42);
    return reply;
}

TEST(StatusPages, ModulePagesFollowTheRecordAndEmptyOnTimeout)
{
    // The tests that read values from the pages call this before they open the window. Those that
    // look at tab labels, requests and the top area do without it.
    InstallStatusPages();
    SentRequests sent;
    auto device = FirstPlatform(2052);
    device->Cfg0[182] = 1;                   // NTP client configured
    // The oscillator option is a 16-bit number with its low byte first: 1026 is 0x0402, so byte 4
    // gets 0x02 and byte 5 gets 0x04.
    device->Cfg1[4] = 1026 & 0xFF, device->Cfg1[5] = 1026 >> 8;  // OCXO
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    const StatusReply reply = ClockWithModules();
    w.AnswerMain(reply);

    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "NTP", "GPS", "TCG", "PPO", "HSO"}));
    using namespace tzkstatus::pageid;
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Network), Ipv4), "192.0.2.17");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Ntp), NtpStatus), "Locked to NTP Server");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Ntp), LastNtpTimeStamp), "none");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::TcgA), TcgType),
              "IRIG-B0 (DCLS) Direct Current Level Shift (pulse width coded)");
    EXPECT_EQ(uikit::FindControl<QLineEdit>(dialog.Page(StatusPageKind::Ppo), PpoMode)->text(), "Auto Run");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Hso), HsoType), "HSO2 - OCXO");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Hso), HsoCalibration), "42");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Hso), HsoHoldover), "N/A");  // firmware 5.20
    auto* gps = dynamic_cast<CTzkStatusTabGpsDlg*>(dialog.Page(StatusPageKind::Gps));
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(gps->ReceiverList()->item(0)->text(), "Ref. = Trimble Lassen IQ");
    ASSERT_EQ(gps->SatelliteList()->topLevelItemCount(), 1);
    EXPECT_EQ(gps->SatelliteList()->topLevelItem(0)->text(0), "14");
    EXPECT_EQ(gps->SatelliteList()->topLevelItem(0)->text(1), "41.0");

    // The snapshot holds what the renderer makes of the display texts.
    const auto expected = tzkstatus::RenderSnapshot(dialog.SnapshotInputs(), TextsOf(reply), true, false).counters;
    ASSERT_EQ(dialog.SnapshotCounters().size(), 1u);
    EXPECT_EQ(CounterCells(dialog), expected);
    // Worked out by hand: 0x06 lights the two right-hand segments that form a 1, and 0x80 is the
    // point that the high bit of 0x81 asks for.
    EXPECT_EQ(expected[0][0], 0x06u | 0x80);

    // Silence: dark snapshot, empty pages; the tabs stay.
    for (int i = 0; i < 6; ++i) dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    ASSERT_EQ(Text(dialog, CTzkStatusDlg::IDC_STATUS_LINE), CTzkStatusDlg::kOfflineText);
    const auto dark = CounterCells(dialog);
    // A dark cell is either blank or an unlit colon, which has a value of its own, so comparing
    // with 0 alone would fail on the colon cells.
    for (uint32_t cell : dark.at(0)) EXPECT_TRUE(cell == 0 || cell == tzkstatus::kColonDark) << cell;
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Network), Ipv4), "");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Ntp), NtpStatus), "");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::TcgA), TcgType), "");
    EXPECT_EQ(uikit::FindControl<QLineEdit>(dialog.Page(StatusPageKind::Ppo), PpoMode)->text(), "");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Hso), HsoCalibration), "");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Hso), HsoType), "HSO2 - OCXO");  // not a value of the record
    EXPECT_EQ(gps->ReceiverList()->count(), 0);
    EXPECT_EQ(gps->SatelliteList()->topLevelItemCount(), 0);
    // The tabs are not taken away by silence. If they were, the page a user is looking at would
    // vanish whenever a reply is late.
    EXPECT_EQ(TabLabels(dialog).size(), 6);

    // The device answers again: both come back.
    w.AnswerMain(reply);
    EXPECT_EQ(CounterCells(dialog), expected);
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Ntp), NtpStatus), "Locked to NTP Server");
    EXPECT_EQ(gps->SatelliteList()->topLevelItemCount(), 1);
}

TEST(StatusPages, OscillatorTypeStaysAfterTheOptionGoes)
{
    InstallStatusPages();
    SentRequests sent;
    auto device = FirstPlatform(2052);
    // This firmware shows the holdover state, so the value from the reply appears as "Active". The
    // default 5.20.0 would give "N/A" for the same byte.
    device->FirmwareVersion = {5, 22, 6};
    // 1027 is 0x0403, stored as 0x03 and 0x04. It differs from the OCXO number in the low byte
    // alone.
    device->Cfg1[4] = 1027 & 0xFF, device->Cfg1[5] = 1027 >> 8;  // rubidium
    Window w(device);
    StatusReply reply = ClockWithModules();
    statusfields::Put(reply.bytes, "hso1.holdover", 1);
    w.AnswerMain(reply);
    CTzkStatusPage* hso = w.dialog.Page(StatusPageKind::Hso);
    EXPECT_EQ(PageText(hso, tzkstatus::pageid::HsoType), "HSO3 - Rubidium");
    EXPECT_EQ(PageText(hso, tzkstatus::pageid::HsoHoldover), "Active");
    // Wipes the option that the type was read from. The following reply refreshes the page, which
    // must keep the type it already shows and the label that goes with it.
    device->Cfg1.fill(0);
    w.AnswerMain(reply);
    EXPECT_EQ(PageText(hso, tzkstatus::pageid::HsoType), "HSO3 - Rubidium");
    EXPECT_EQ(PageText(hso, tzkstatus::pageid::HsoAdjustLabel), "Rubidium oscillator adjustment:");
}

TEST(StatusPages, DeviceWithoutAddressShowsTheReaderPageFirst)
{
    InstallStatusPages();
    SentRequests sent;
    auto device = FirstPlatform(2052, 0);
    Window w(device);
    StatusReply reply;
    statusfields::Put(reply.bytes, "tcr1.present", 1);
    statusfields::Put(reply.bytes, "tcr1.type", 64);
    w.AnswerMain(reply);
    EXPECT_EQ(TabLabels(w.dialog), QStringList{"TCR"});
    // Not merely a hidden tab: the page was never made, so code that asks for it has to be ready
    // for a null pointer.
    EXPECT_EQ(w.dialog.Page(StatusPageKind::Network), nullptr);
    ASSERT_NE(dynamic_cast<CTzkStatusTabTcrDlg*>(w.dialog.Page(StatusPageKind::Tcr)), nullptr);
    EXPECT_EQ(PageText(w.dialog.Page(StatusPageKind::Tcr), tzkstatus::pageid::TcrType), "Timecode: IRIG");
}

TEST(StatusPages, NewerPlatformRepliesFeedTheReaderNmeaAndGpsPages)
{
    InstallStatusPages();
    SentRequests sent;
    auto device = std::make_shared<CTarnholmNetAppliance>(2072);
    device->NewerPlatformFlag = 1;
    device->ShortId = 0x01020305;
    device->TarnholmOptions[0] = TARNHOLM_OPTION_TC_READER;
    device->Cfg1[125] = 1;  // NMEA input
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;

    std::vector<uint8_t> r221(24, 0);
    // Byte 0 is the present flag and byte 23 the type, the same places as in the receiver block of
    // a first-platform reply.
    r221[0] = 1, r221[23] = 5;  // a GPS receiver of type 5
    std::vector<uint8_t> r222(39, 0);
    r222[35] = 16, r222[31] = 3;  // IRIG-E0
    std::vector<uint8_t> r223(118, 0);
    // Bytes 2 to 5 hold the baud rate with the highest byte first: 0x2580 is 0x25 * 256 + 0x80 =
    // 9472 + 128 = 9600.
    r223[2] = 0, r223[3] = 0, r223[4] = 0x25, r223[5] = 0x80;  // 9600, big-endian on the wire
    r223[8] = 0, r223[15] = 4;
    // The reply codes are 0x8000 plus the request: 221 is 0xDD, 222 is 0xDE and 223 is 0xDF. This
    // platform's replies go through a store function of their own.
    ASSERT_EQ(device->StoreTarnholmStatus(0x80DD, r221), TZK_STORE_OK);
    ASSERT_EQ(device->StoreTarnholmStatus(0x80DE, r222), TZK_STORE_OK);
    ASSERT_EQ(device->StoreTarnholmStatus(0x80DF, r223), TZK_STORE_OK);
    // Signalled after the three records are stored. The main tick waits for 220 alone and then
    // reads what is there, so signalling earlier could show the pages without these values.
    SignalReplyWaiters(device->ReplyWaiters, 220);
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);

    // The reader and oscillator pages came at opening; GPS with the first reply, in its
    // place before the reader's.
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "NTP", "NMEA", "GPS", "TCR", "HSO"}));
    using namespace tzkstatus::pageid;
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Tcr), TcrType),
              "IRIG-E0 (DCLS) Direct Current Level Shift (pulse width coded)");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Nmea), NmeaStatus), "RMC - Locked");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Nmea), NmeaBaud), "9600");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::Nmea), NmeaParity), "None");
    auto* gps = dynamic_cast<CTzkStatusTabGpsDlg*>(dialog.Page(StatusPageKind::Gps));
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(gps->ReceiverList()->item(0)->text(), "Ref. = Trimble Lassen IQ");
}

TEST(StatusSnapshot, BlinkTickDarkensTheSeparatorDigitsOfASlowDevice)
{
    SentRequests sent;
    auto device = FirstPlatform(2052);
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    StatusReply reply = ClockWithModules();
    statusfields::Put(reply.bytes, "main.blink", 1);
    w.AnswerMain(reply);
    // Taken right after the reply, with the points lit, as the picture to compare the following
    // ticks with.
    const auto steady = CounterCells(dialog);
    for (int i = 0; i < 5; ++i) dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    // Five ticks without a new reply change nothing. Were the blink to start early, a device that
    // answers in good time would flicker.
    EXPECT_EQ(CounterCells(dialog), steady);
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);  // the sixth tick without a reply
    const auto blinking = CounterCells(dialog);
    // The last argument of the renderer is the blink state. The same texts with it set to true
    // must give the darkened picture.
    EXPECT_EQ(blinking, tzkstatus::RenderSnapshot(dialog.SnapshotInputs(), TextsOf(reply), true, true).counters);
    EXPECT_NE(blinking, steady);
    // 0x5B is the segment pattern of a 2. Its separator bit, 0x80, is missing now, although the
    // text byte is still 0x82.
    EXPECT_EQ(blinking[0][1], 0x5Bu);  // the hour's point goes
}

TEST(StatusSnapshot, WidgetsColoursAndHiddenLabelsByFamily)
{
    SentRequests sent;
    auto dual = FirstPlatform(2050);
    dual->DeviceId = 0x20001080;
    dual->FirmwareVersion = {5, 4, 12};
    dual->Cfg0[68] = 0x25;
    Window w(dual);
    const auto& counters = w.dialog.SnapshotCounters();
    // This model has three counters where a family 2052 clock has one. The first is lit white and
    // the other two green.
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters[0]->litColor, 0xFFFFFFu);
    EXPECT_EQ(counters[1]->litColor, 0x00FF00u);
    EXPECT_EQ(counters[2]->litColor, 0x00FF00u);
    for (const shellctl::CSegmentCounter* counter : counters) {
        EXPECT_EQ(counter->background, tzkstatus::kSnapshotBackground);
        EXPECT_FALSE(counter->drawUnlit);
    }
    // The position and size are compared as numbers, so moving or resizing the snapshot in the
    // layout will fail here and needs a new expected rectangle.
    EXPECT_EQ(counters[0]->geometry(), QRect(73, 26, 187, 48));

    auto repeater = FirstPlatform(2051);
    Window r(repeater);
    EXPECT_EQ(Text(r.dialog, 1641), "DY5 Status:");
    EXPECT_TRUE(r.dialog.Control<QWidget>(CTzkStatusDlg::IDC_SNAPSHOT_GROUP)->isHidden());
    EXPECT_TRUE(r.dialog.Control<QWidget>(CTzkStatusDlg::IDC_UTC_TIME)->isHidden());
    EXPECT_FALSE(r.dialog.Control<QWidget>(CTzkStatusDlg::IDC_REFERENCE_STATUS)->isHidden());
    // Family 2051 gets no counters at all, and the group around them is hidden. Code that walks
    // the counters must accept an empty list.
    EXPECT_TRUE(r.dialog.SnapshotCounters().empty());
}


// A newer-platform device with these options (`TarnholmOptions` first byte).
std::shared_ptr<CTarnholmNetAppliance> NewerPlatform(uint32_t shortId, uint8_t options)
{
    auto device = std::make_shared<CTarnholmNetAppliance>(2072);
    device->NewerPlatformFlag = 1;
    device->ShortId = shortId;
    device->TarnholmOptions[0] = options;
    return device;
}

TEST(StatusWindow, NoRequestLeavesWhileTheDeviceIsHeld)
{
    // The reply thread stores every reply under the device's mutex: a request sent while
    // the window holds it can wait for that thread, which waits for the window.
    InstallStatusPages();
    // PTP and video are switched on so that each of the kinds 215 to 219 has a page and a request.
    // A kind without its option would never send, and its path would go unchecked.
    auto device = NewerPlatform(0x01020308, TARNHOLM_OPTION_PTP | TARNHOLM_OPTION_VIDEO);
    std::vector<uint16_t> held;
    size_t sends = 0;
    StatusSendHook previous = SetStatusSendHook([&](uint16_t command, bool) {
        ++sends;
        // The mutex is tried from a second thread. It is recursive, so try_lock on the thread that
        // is sending would succeed even while the window holds it. get() waits for the result, so
        // the send can't go on before the answer is known.
        const bool free = std::async(std::launch::async, [&] {
                              const bool locked = device->Mutex.try_lock();
                              if (locked)
                                  device->Mutex.unlock();
                              return locked;
                          }).get();
        if (!free)
            held.push_back(command);
    });
    {
        Window w(device);
        // Longer than the 24 bytes used for a type 5 receiver. The type in byte 23 is 10, so the
        // main tick has to make the GNSS pages and send their first requests, one more place where
        // a request leaves.
        std::vector<uint8_t> r221(24 + 335, 0);
        r221[0] = 1, r221[23] = 10;  // a u-blox receiver: the GNSS pages come with the reply
        ASSERT_EQ(device->StoreTarnholmStatus(0x80DD, r221), TZK_STORE_OK);
        // Answers all the waits at once, so the ticks below go through showing, asking again and
        // making pages; the six time-out ticks then add the re-sends.
        for (uint16_t id : {215, 216, 217, 218, 219, 220}) SignalReplyWaiters(device->ReplyWaiters, id);
        w.dialog.OnTimer(CTzkStatusDlg::kTimerMain);
        w.dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
        for (int i = 0; i < 6; ++i) w.dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
        // Makes sure the reply was really taken in. Without this page the check on held requests
        // would have skipped the path that makes pages.
        EXPECT_NE(w.dialog.Page(StatusPageKind::GnssStatus), nullptr);
    }
    // Restored after the inner block has destroyed the window. The hook refers to `held`, `sends`
    // and the device, so no window may send through it once those are gone.
    SetStatusSendHook(std::move(previous));
    // An empty list of held requests means little if hardly any were sent. This number fails the
    // test when the ticks above stop producing requests.
    EXPECT_GT(sends, 20u);
    // The text after << is evaluated when the check fails and not otherwise, so front() is never
    // called on an empty list.
    EXPECT_TRUE(held.empty()) << held.size() << " request(s) sent under the mutex, first " << held.front();
}

// ---- the newer platform's pages, the GNSS and PTP pages, the relay page ----

// A payload written big-endian, as the newer platform's status replies travel.
struct BigEndian {
    std::vector<uint8_t> b;
    explicit BigEndian(size_t size) : b(size, 0) {}
    // The setters return the object so that calls can be chained, and use at(), so an offset
    // beyond the payload throws instead of writing outside it.
    BigEndian& U8(size_t at, uint8_t v) { b.at(at) = v; return *this; }
    BigEndian& Be(size_t at, uint64_t v, size_t width)
    {
        // The highest byte goes first: 0xC0000247 with width 4 is written as C0, 00, 02, 47. The
        // shift starts at 8 * (width - 1), which is 24 here, and falls by 8 with each byte.
        for (size_t i = 0; i < width; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
        return *this;
    }
    BigEndian& Text(size_t at, const char* text)
    {
        // No terminator is written; the zeros from the constructor end the text. at() checks the
        // start alone, so the caller has to pick an offset that leaves room for the whole text.
        std::memcpy(&b.at(at), text, std::strlen(text));
        return *this;
    }
};

QColor TextColour(CTzkStatusPage* page, int id)
{
    // The colour is read from the label's palette, not from a drawn picture, so a page that
    // coloured its text in another way would not be seen here.
    return uikit::FindControl<QLabel>(page, id)->palette().color(QPalette::WindowText);
}

TEST(StatusPages, NewerPlatformPagesShowTheirRepliesAndOnlyASilentKindEmpties)
{
    InstallStatusPages();
    SentRequests sent;
    auto device = NewerPlatform(0x01020306, TARNHOLM_OPTION_PTP | TARNHOLM_OPTION_VIDEO | TARNHOLM_OPTION_TC_READER);
    device->ModelName = "HVL6000 Master Reference";
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "NTP", "TCR", "HSO", "PTP", "Quillgates"}));

    BigEndian net(946);
    // Bytes 0 to 5 are the first MAC address, of which the two ends are set. From byte 82 on comes
    // the first interface: a DHCP flag, the address and the netmask, four bytes each.
    net.U8(0, 0x02).U8(5, 0x47).Text(48, "rack-ref").Be(82, 1, 4).Be(86, 0xC0000247u, 4).Be(90, 0xFFFFFF00u, 4);
    BigEndian hso(27);
    // The phase is signed. Cast to 64 bits, -5 becomes seven bytes FF and a last byte FB, and the
    // page must read it back as -5. Byte 18 is the state: 1 is stable, 2 is holdover.
    hso.Be(0, 1026, 2).Be(2, static_cast<uint64_t>(-5), 8).Be(10, 12, 8).U8(18, 1);
    BigEndian ntp(129);
    ntp.U8(0, 1).U8(1, 4).Be(3, 77, 4);  // server enabled on interface 3 only
    BigEndian ptp(124);
    ptp.U8(0, 2).U8(52, 9).U8(53, 0).Be(60, 3, 8);
    BigEndian qgate(28);
    qgate.U8(0, 2).U8(1, 1).U8(2, 1).U8(4, 18);
    // The order must be that of the request codes 215 to 219: network, oscillator, NTP, PTP,
    // Quillgates. The loop below derives both the reply code and the waiter from the position.
    const std::vector<uint8_t>* payloads[] = {&net.b, &hso.b, &ntp.b, &ptp.b, &qgate.b};
    for (uint16_t k = 0; k < 5; ++k) {
        // 0x80D7 is 0x8000 | 215, so k = 1 stores under 0x80D8 and signals 216. Storing comes
        // before signalling, because a signalled wait promises that the data is there.
        ASSERT_EQ(device->StoreTarnholmStatus(static_cast<uint16_t>(0x80D7 + k), *payloads[k]), TZK_STORE_OK) << k;
        SignalReplyWaiters(device->ReplyWaiters, static_cast<uint16_t>(215 + k));
    }
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);

    using namespace tzkstatus::trhmid;
    CTzkStatusPage* network = dialog.Page(StatusPageKind::TrhmNetwork);
    ASSERT_NE(dynamic_cast<CTrhmStatusTabNetworkDlg*>(network), nullptr);
    EXPECT_EQ(PageText(network, NetName), "rack-ref");
    EXPECT_EQ(PageText(network, NetModel), "HVL6000 Master Reference");
    EXPECT_EQ(PageText(network, Mac1), "02:00:00:00:00:47");
    EXPECT_EQ(PageText(network, Ipv4_1), "192.0.2.71");
    EXPECT_EQ(PageText(network, Netmask1), "255.255.255.0");
    EXPECT_EQ(PageText(network, Dhcp1), "Enabled");
    EXPECT_FALSE(uikit::FindControl<QWidget>(network, If3Group)->isEnabled()) << "no SFP option";
    CTzkStatusPage* oscillator = dialog.Page(StatusPageKind::TrhmHso);
    EXPECT_EQ(PageText(oscillator, HsoType), "HSO2 - OCXO");
    EXPECT_EQ(PageText(oscillator, HsoPhase), "-5");
    EXPECT_EQ(PageText(oscillator, HsoState), "Stable");
    EXPECT_EQ(TextColour(oscillator, HsoState), QColor(0, 200, 0));
    CTzkStatusPage* ntpPage = dialog.Page(StatusPageKind::TrhmNtp);
    EXPECT_EQ(PageText(ntpPage, SrvEnabled), "X");
    EXPECT_EQ(PageText(ntpPage, SrvRequests), "77");
    // Byte 1 of the reply marks the third interface alone, yet its cell stays blank, as this
    // device has no SFP option and that interface's group is disabled.
    EXPECT_EQ(PageText(ntpPage, SrvIf3), "");
    CTzkStatusPage* ptpPage = dialog.Page(StatusPageKind::TrhmPtp);
    EXPECT_EQ(PageText(ptpPage, PtpStatus), "Running");
    EXPECT_EQ(PageText(ptpPage, tzkstatus::TrhmPtpPortControls(1).state), "Slave");
    EXPECT_EQ(PageText(ptpPage, tzkstatus::TrhmPtpPortControls(1).faults), "3");
    EXPECT_TRUE(uikit::FindControl<QLabel>(ptpPage, tzkstatus::TrhmPtpPortControls(2).label)->isHidden());
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::TrhmQgate), QgatePort1), "IRIG-B122");

    // The oscillator leaves its stable state: red.
    hso.U8(18, 2);
    ASSERT_EQ(device->StoreTarnholmStatus(0x80D8, hso.b), TZK_STORE_OK);
    SignalReplyWaiters(device->ReplyWaiters, 216);
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
    EXPECT_EQ(PageText(oscillator, HsoState), "Holdover");
    EXPECT_EQ(TextColour(oscillator, HsoState), QColor(200, 0, 0));

    // Only the PTP request goes unanswered: its page empties and the main replies, which
    // refresh every newer-platform page, do not bring the silent kind's old values back.
    for (int tick = 0; tick < 8; ++tick) {
        // 218 is left out. The other kinds are answered in each round, so their time-outs never
        // build up, while PTP passes its six ticks of patience well within the eight rounds.
        for (uint16_t id : {215, 216, 217, 219, 220}) SignalReplyWaiters(device->ReplyWaiters, id);
        dialog.OnTimer(CTzkStatusDlg::kTimerMain);
        dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
        dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    }
    EXPECT_EQ(PageText(ptpPage, PtpStatus), "");
    EXPECT_EQ(PageText(ptpPage, tzkstatus::TrhmPtpPortControls(1).state), "");
    EXPECT_EQ(PageText(network, NetName), "rack-ref");
    EXPECT_EQ(PageText(oscillator, HsoState), "Holdover");
    EXPECT_EQ(PageText(ntpPage, SrvRequests), "77");
    EXPECT_EQ(PageText(dialog.Page(StatusPageKind::TrhmQgate), QgatePort1), "IRIG-B122");
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_STATUS_LINE), "");
    EXPECT_GE(sent.Count(218), 2u) << "asked again after its time-out";

    // It answers again.
    SignalReplyWaiters(device->ReplyWaiters, 218);
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
    EXPECT_EQ(PageText(ptpPage, PtpStatus), "Running");
    SignalReplyWaiters(device->ReplyWaiters, 220);
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    EXPECT_EQ(PageText(ptpPage, PtpStatus), "Running");
}

// Each value of a newer-platform page starts at the page's one edge, however long its
// label ("Frequency Adjustment (ppb): " on the PTP page), and every label is whole; the
// page is chosen on the shown window as a person chooses it.
TEST(StatusPages, NewerPlatformPageValuesStartAtOneEdge)
{
    InstallStatusPages();
    SentRequests sent;
    auto device = NewerPlatform(0x01020308, TARNHOLM_OPTION_PTP);
    Window w(device);
    uitest::UserDriver user(w.dialog);
    QTabBar* bar = w.dialog.Tabs()->TabBar();
    using namespace tzkstatus::trhmid;
    const struct {
        const char* tab;
        StatusPageKind kind;
        std::vector<int> values;
    } pages[] = {
        {"PTP", StatusPageKind::TrhmPtp,
         {PtpStatus, PtpClockType, PtpServo, PtpPathDelay, PtpOffset, PtpMeanOffset, PtpRmsOffset, PtpDeviation,
          PtpFrequency, PtpSteps}},
        {"Network", StatusPageKind::TrhmNetwork, {NetName, NetModel}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.tab);
        // Looked up by label because the position depends on the device's options. A label that
        // isn't there gives -1, which the next line catches before it is used as an index.
        const int index = TabLabels(w.dialog).indexOf(QString::fromLatin1(p.tab));
        ASSERT_GE(index, 0);
        user.ClickAt(bar, bar->tabRect(index).center());
        CTzkStatusPage* page = w.dialog.Page(p.kind);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->isVisible());
        // The first value sets the edge for the rest. Positions are mapped to the page because a
        // label's own x() counts from its parent, and labels inside different containers could not
        // be compared.
        const int left = uikit::FindControl<QLabel>(page, p.values.front())->mapTo(page, QPoint(0, 0)).x();
        for (int id : p.values)
            EXPECT_EQ(uikit::FindControl<QLabel>(page, id)->mapTo(page, QPoint(0, 0)).x(), left) << id;
        for (const std::string& fault : uitest::LayoutFaults(w.dialog))
            ADD_FAILURE() << fault;
        uitest::SaveShot(w.dialog, QStringLiteral("newer_status_") + QString::fromLatin1(p.tab).toLower());
    }
}

TEST(StatusPages, SfpShowsTheThirdInterface)
{
    InstallStatusPages();
    SentRequests sent;
    auto device = NewerPlatform(0x01020307, TARNHOLM_OPTION_SFP);
    Window w(device);
    BigEndian net(946);
    // Interface records are 108 bytes apart from byte 82, with the address 4 bytes in: the third
    // one is at 82 + 216 + 4 = 302. The MAC addresses are 6 bytes each from byte 0, so the third
    // starts at 12.
    net.U8(12, 0x0A).Be(82 + 2 * 108 + 4, 0x0A000003u, 4);
    ASSERT_EQ(device->StoreTarnholmStatus(0x80D7, net.b), TZK_STORE_OK);
    SignalReplyWaiters(device->ReplyWaiters, 215);
    w.dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
    CTzkStatusPage* network = w.dialog.Page(StatusPageKind::TrhmNetwork);
    using namespace tzkstatus::trhmid;
    EXPECT_TRUE(uikit::FindControl<QWidget>(network, If3Group)->isEnabled());
    EXPECT_EQ(PageText(network, Mac3), "0A:00:00:00:00:00");
    EXPECT_EQ(PageText(network, Ipv4_3), "10.0.0.3");
    EXPECT_EQ(TabLabels(w.dialog), (QStringList{"Network", "NTP", "HSO"})) << "no PTP, no Quillgate option";
}

TEST(StatusPages, GnssPagesReplaceGpsWhenTheReceiverBecomesType10)
{
    InstallStatusPages();
    SentRequests sent;
    auto device = FirstPlatform(2052);
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    StatusReply reply;
    statusfields::Put(reply.bytes, "gps.present", 1);
    statusfields::Put(reply.bytes, "gps.type", 5);
    w.AnswerMain(reply);
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "GPS"}));
    EXPECT_EQ(sent.Count(47), 0u);

    statusfields::Put(reply.bytes, "gps.type", 10);
    w.AnswerMain(reply);
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "GNSS (Status)", "GNSS (Satellites)"}));
    // The GPS page is gone and not just hidden. A page pointer taken before the reply must not be
    // used after it; ask the window again.
    EXPECT_EQ(dialog.Page(StatusPageKind::Gps), nullptr);
    EXPECT_EQ(sent.Count(47), 1u);

    std::vector<uint8_t> gnss(455, 0);
    gnss[0] = 10, gnss[1] = 2, gnss[2] = 7;
    std::memcpy(&gnss[14], "33", 2);
    // Minutes with decimals, after the degrees at 14 and before the hemisphere letter at 25. The
    // page turns the fraction into seconds: 0.5 * 60 gives the 30.00 expected below.
    std::memcpy(&gnss[16], "51.5000", 7);
    gnss[25] = 's';
    gnss[326] = 0x11;  // GPS, SBAS
    // A constellation's record starts at 57: its number, the count of satellites, then their ids.
    // The strengths follow as four-byte floats from offset 18, in the order of the ids.
    gnss[57] = 1, gnss[58] = 2, gnss[59] = 7, gnss[60] = 9;
    const float snr = 40.0f;
    std::memcpy(&gnss[57 + 18], &snr, 4);  // satellite 7; satellite 9 has SNR 0
    std::memcpy(&gnss[327], "NEO-M8T", 7);
    ASSERT_EQ(device->StoreReply(0x802F, gnss), TZK_STORE_OK);
    SignalReplyWaiters(device->ReplyWaiters, 47);
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);

    auto* status = dynamic_cast<CTzkStatusTabUbloxDlg*>(dialog.Page(StatusPageKind::GnssStatus));
    auto* satellites = dynamic_cast<CTzkStatusTabUblox2Dlg*>(dialog.Page(StatusPageKind::GnssSatellites));
    ASSERT_NE(status, nullptr);
    ASSERT_NE(satellites, nullptr);
    ASSERT_EQ(status->ReceiverList()->count(), 3);
    EXPECT_EQ(status->ReceiverList()->item(1)->text(), "receiver version = 2.7");
    EXPECT_EQ(status->ReceiverList()->item(2)->text(), "Model = NEO-M8T");
    const QString latitude = PageText(status, tzkstatus::gnssid::Latitude);
    EXPECT_EQ(latitude, QStringLiteral("33") + QChar(0x00B0) + QStringLiteral(" 51 ' 30.00 \" S"));
    ASSERT_EQ(satellites->List(0)->topLevelItemCount(), 1);
    EXPECT_EQ(satellites->List(0)->topLevelItem(0)->text(0), "7");
    EXPECT_EQ(satellites->List(0)->topLevelItem(0)->text(1), "40.0");
    // The bits in byte 326 decide which lists are enabled. 0x11 sets bits 0 and 4, so the first
    // list is on and the second, whose bit is clear, is off.
    EXPECT_TRUE(satellites->List(0)->isEnabled());
    EXPECT_FALSE(satellites->List(1)->isEnabled());
    EXPECT_EQ(uikit::FindControl<QLineEdit>(satellites, tzkstatus::gnssid::Augmentation)->text(), "SBAS");

    // The GNSS request times out (so does the main one): both pages keep their contents.
    for (int i = 0; i < 6; ++i) dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    EXPECT_EQ(sent.Count(47), 3u) << "opening, after the reply, after the time-out";
    // Unlike the PTP and relay pages, the GNSS pages are not emptied by a time-out. The last
    // position and satellites stay until a new reply replaces them.
    EXPECT_EQ(PageText(status, tzkstatus::gnssid::Latitude), latitude);
    EXPECT_EQ(status->ReceiverList()->count(), 3);
    EXPECT_EQ(satellites->List(0)->topLevelItemCount(), 1);
}

TEST(StatusPages, FirstPlatformPtpPageComesWithTheFirstMainReply)
{
    InstallStatusPages();
    SentRequests sent;
    auto device = FirstPlatform(2052);
    device->AnnounceFlagsByte = 0x04;  // PTP
    // The domain shown on the page comes from this configuration byte and not from the PTP reply,
    // which has no 44 in it.
    device->MiscCfg[27] = 44;
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    EXPECT_EQ(dialog.Page(StatusPageKind::Ptp), nullptr);
    EXPECT_EQ(sent.Count(73), 0u);
    // A reply with no module in it is enough: what the PTP page waits for is the first answer
    // itself.
    w.AnswerMain(StatusReply());
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "PTP"}));
    EXPECT_EQ(sent.Count(73), 1u);

    std::vector<uint8_t> ptp(118, 0);
    // Priority at 16, port state at 102 (6 is "Master"), UTC offset from 85, its valid flag at 87,
    // and at 89 the flag for the 61-second minute. The rest stays zero, so the box for the
    // 59-second minute must remain clear.
    ptp[16] = 128, ptp[102] = 6, ptp[85] = 37, ptp[87] = 1, ptp[89] = 1;
    ASSERT_EQ(device->StoreReply(0x8049, ptp), TZK_STORE_OK);
    SignalReplyWaiters(device->ReplyWaiters, 73);
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
    CTzkStatusPage* page = dialog.Page(StatusPageKind::Ptp);
    ASSERT_NE(dynamic_cast<CTzkStatusTabPtp*>(page), nullptr);
    using namespace tzkstatus::gnssid;
    EXPECT_EQ(PageText(page, Domain), "44");
    EXPECT_EQ(PageText(page, Priority1), "128");
    EXPECT_EQ(PageText(page, PortState), "Master");
    EXPECT_EQ(PageText(page, UtcOffset), "37");
    EXPECT_EQ(PageText(page, Timescale), "ARB (UTC)");
    EXPECT_TRUE(uikit::FindControl<QCheckBox>(page, UtcOffsetValid)->isChecked());
    EXPECT_FALSE(uikit::FindControl<QCheckBox>(page, Leap59)->isChecked());
    EXPECT_TRUE(uikit::FindControl<QCheckBox>(page, Leap61)->isChecked());
    EXPECT_TRUE(uikit::FindControl<QLabel>(page, GrandmasterId)->isHidden());

    // Its time-out empties it.
    for (int i = 0; i < 6; ++i) dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    EXPECT_EQ(PageText(page, PortState), "");
    // The domain is cleared too, although it comes from the configuration: an emptied page shows
    // no value that might be taken for a live one.
    EXPECT_EQ(PageText(page, Domain), "");
    EXPECT_FALSE(uikit::FindControl<QCheckBox>(page, UtcOffsetValid)->isChecked());
    EXPECT_FALSE(uikit::FindControl<QCheckBox>(page, Leap61)->isChecked());
}

// A relay controller whose answers to 190 the test decides.
struct RelayController {
    // Set by its initialiser, before the constructor's body runs, so the device is there when the
    // hook is installed and may be called.
    std::shared_ptr<CTzk1000NetAppliance> device = FirstPlatform(2069);
    std::vector<uint16_t> sent;
    bool answersFeatures = true;
    StatusSendHook previous;
    explicit RelayController(uint8_t relays)
    {
        device->DeviceId = 1;
        previous = SetStatusSendHook([this, relays](uint16_t command, bool) {
            sent.push_back(command);
            // The answer is stored and signalled inside the send call, on the sender's own thread.
            // The reply is therefore already there when the send returns, the fastest answer a
            // page can meet.
            if (command == 190 && answersFeatures) {
                // Byte 2 is the number of relays, which the page uses to fill its lists.
                const std::vector<uint8_t> features = {0x80, 0, relays, 0, 5, 0};
                EXPECT_EQ(device->StoreReply(0x80BE, features), TZK_STORE_OK);
                SignalReplyWaiters(device->ReplyWaiters, 190);
            }
        });
    }
    ~RelayController() { SetStatusSendHook(std::move(previous)); }
    size_t Count(uint16_t code) const { return static_cast<size_t>(std::count(sent.begin(), sent.end(), code)); }
};

QStringList Column(const CIXAListCtrl* list, int column)
{
    QStringList texts;
    for (int row = 0; row < list->GetItemCount(); ++row) texts << list->GetItemText(row, column);
    return texts;
}

TEST(StatusPages, RelayPageDownloadsTheFeaturesThenListsTheRelays)
{
    InstallStatusPages();
    RelayController controller(9);
    Window w(controller.device);
    CTzkStatusDlg& dialog = w.dialog;
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "Relays"}));
    // Making the page posts the download instead of running it within the tick. Until the events
    // are processed, neither 190 nor 193 has been sent.
    QCoreApplication::processEvents();  // the page opens once the window's tick is over
    ASSERT_EQ(controller.Count(190), 1u);
    ASSERT_EQ(controller.Count(193), 1u);
    const auto at = [&](uint16_t code) { return std::find(controller.sent.begin(), controller.sent.end(), code); };
    // Both were sent exactly once, so comparing the first positions is enough. The relay states
    // can't be listed before the number of relays is known.
    EXPECT_LT(at(190), at(193)) << "the feature set first";

    std::vector<uint8_t> relays(68, 0);
    // States start at 21, one byte per relay: 2 is energized and 1 de-energized, so relays 1, 3, 5
    // and 7 are on. The blocks at 1 and 41 run in step with them.
    for (size_t i = 0; i < 9; ++i) relays[21 + i] = i % 2 == 0 ? 2 : 1, relays[1 + i] = 1, relays[41 + i] = 1;
    relays[21 + 8] = 0;  // relay 9: unknown state
    relays[65] = 1, relays[66] = 1, relays[67] = 9;
    ASSERT_EQ(controller.device->StoreReply(0x80C1, relays), TZK_STORE_OK);
    SignalReplyWaiters(controller.device->ReplyWaiters, 193);
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);

    auto* page = dynamic_cast<CTzkStatusTabIXA20*>(dialog.Page(StatusPageKind::Relays));
    ASSERT_NE(page, nullptr);
    using namespace tzkstatus::relayid;
    EXPECT_EQ(uikit::FindControl<QLineEdit>(page, KeySwitch)->text(), "Auto");
    EXPECT_EQ(uikit::FindControl<QLineEdit>(page, IrigB)->text(), "Locked");
    EXPECT_EQ(uikit::FindControl<QLineEdit>(page, Dy5)->text(), "?????");
    CIXAListCtrl* first = page->List(0);
    CIXAListCtrl* second = page->List(1);
    // Nine relays are split with the smaller half first, four on the left and five on the right.
    // The numbering goes on in the second list.
    EXPECT_EQ(Column(first, 0), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(Column(second, 0), (QStringList{"5", "6", "7", "8", "9"}));
    EXPECT_EQ(Column(first, 1), (QStringList{"Energized", "De-energized", "Energized", "De-energized"}));
    EXPECT_EQ(first->OnGetCellBkColor(0, 2), QColor(0, 255, 0));
    EXPECT_NE(first->OnGetCellBkColor(1, 2), QColor(0, 255, 0));
    // Row 4 of the second list is relay 9, whose state byte is 0. It must read as unknown and must
    // not get the green of an energized relay.
    EXPECT_EQ(second->GetItemText(4, 1), "?????");
    EXPECT_EQ(second->GetItemData(4), 0u);
    EXPECT_NE(second->OnGetCellBkColor(4, 0), QColor(0, 255, 0));

    // Its time-out empties the edits and both lists.
    for (int i = 0; i < 6; ++i) dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    EXPECT_EQ(first->GetItemCount(), 0);
    EXPECT_EQ(second->GetItemCount(), 0);
    EXPECT_EQ(uikit::FindControl<QLineEdit>(page, KeySwitch)->text(), "");
}

TEST(StatusPages, RelayPageWithoutFeaturesSaysSoAndKeepsPolling)
{
    InstallStatusPages();
    RelayController controller(9);
    controller.answersFeatures = false;
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    Window w(controller.device);
    QCoreApplication::processEvents();
    // The download is tried three times before the user is told, and the message then appears
    // once, not once per try.
    EXPECT_EQ(controller.Count(190), 3u);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Unable to download the QV-IXA features set.  Check communication and retry the operation."));
    EXPECT_EQ(controller.Count(193), 1u);
    // Each byte is 1, so the edits get values they know and nine relays would have a state. The
    // lists stay empty all the same, because the number of relays was never learned.
    std::vector<uint8_t> relays(68, 1);
    ASSERT_EQ(controller.device->StoreReply(0x80C1, relays), TZK_STORE_OK);
    SignalReplyWaiters(controller.device->ReplyWaiters, 193);
    w.dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
    auto* page = dynamic_cast<CTzkStatusTabIXA20*>(w.dialog.Page(StatusPageKind::Relays));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->List(0)->GetItemCount() + page->List(1)->GetItemCount(), 0);
    EXPECT_EQ(uikit::FindControl<QLineEdit>(page, tzkstatus::relayid::KeySwitch)->text(), "Auto");
    EXPECT_EQ(controller.Count(193), 2u) << "the relays kind goes on";
}

// ---- every page shown whole ----

using Payload = std::vector<uint8_t>;

// A device that answers every status request at once from the replies it holds (by request
// code), stored and signalled as the reply thread does, so the window's real timers keep
// every page filled however long a test looks at it.
struct AnsweringDevice {
    std::shared_ptr<CTzk1000NetAppliance> device;
    std::map<uint16_t, Payload> replies;
    StatusSendHook previous;
    AnsweringDevice(std::shared_ptr<CTzk1000NetAppliance> d, std::map<uint16_t, Payload> r)
        : device(std::move(d)), replies(std::move(r))
    {
        // Replies go out from within the send, so the window never waits. The lambda holds `this`:
        // build the object before the window and keep it until the window is destroyed.
        previous = SetStatusSendHook([this](uint16_t command, bool newerPlatform) {
            const auto reply = replies.find(command);
            // A request without a prepared reply is left unanswered, as by a device that is silent
            // for that code. Its page would then time out and empty.
            if (reply == replies.end())
                return;
            const uint16_t code = static_cast<uint16_t>(0x8000 | command);
            // The reply goes to the newer platform's store when the request was flagged so and the
            // device is of that class. Either one alone falls back to the first platform's store.
            auto* newer = dynamic_cast<CTarnholmNetAppliance*>(device.get());
            const int stored = newerPlatform && newer ? newer->StoreTarnholmStatus(code, reply->second)
                                                      : device->StoreReply(code, reply->second);
            EXPECT_EQ(stored, TZK_STORE_OK) << command;
            SignalReplyWaiters(device->ReplyWaiters, command);
        });
    }
    ~AnsweringDevice() { SetStatusSendHook(std::move(previous)); }
};

struct DeviceWithReplies {
    std::shared_ptr<CTzk1000NetAppliance> device;
    std::map<uint16_t, Payload> replies;
};

// The main status (request 5) of a first-platform clock in service with modules: the
// values as long as the device shows them.
Payload ClockInService(bool gnss)
{
    using statusfields::Put;
    StatusReply reply = ClockWithModules();
    // The four times are 11 bytes apart in the record: local, UTC, lock lost, lock restored. UTC
    // is eight hours ahead and already on the next day.
    reply.Time(0, 2026, 12, 15, 16, 4, 54);
    reply.Time(11, 2026, 12, 16, 0, 4, 54);
    reply.Time(22, 2026, 12, 13, 9, 13, 7);
    reply.Time(33, 2026, 12, 13, 9, 14, 42);
    Put(reply.bytes, "main.reference-status", 1);
    Put(reply.bytes, "ntp.stamp", 0x6A1F3C2Du);
    Put(reply.bytes, "ntp.largest", 1234567);
    Put(reply.bytes, "ntp.average", 4321);
    Put(reply.bytes, "ntp.server", 1);
    // The highest 32-bit number, ten digits long, so the label is tested with the longest count it
    // can be given.
    Put(reply.bytes, "ntp.requests", 4294967295u);
    Put(reply.bytes, "ntp.stratum", 1);
    Put(reply.bytes, "gps.type", gnss ? 10 : 5);
    Put(reply.bytes, "tcg1.advanced", 0xFFFF);
    Put(reply.bytes, "tcr1.present", 1);
    Put(reply.bytes, "tcr1.type", 64);
    Put(reply.bytes, "hso1.adjust", 0xFFFFFFFFu);
    Put(reply.bytes, "nena.flags", 1);
    return reply.bytes;
}

// The GNSS receiver's status (request 47): a u-blox in view of three constellations.
Payload ReceiverInService()
{
    Payload gnss(455, 0);
    gnss[0] = 10, gnss[1] = 2, gnss[2] = 20;
    std::memcpy(&gnss[14], "33", 2);
    std::memcpy(&gnss[16], "51.5000", 7);
    gnss[25] = 's';
    std::memcpy(&gnss[26], "151", 3);
    std::memcpy(&gnss[29], "12.7500", 7);
    gnss[38] = 'e';
    std::memcpy(&gnss[48], "58.000 m", 8);
    for (size_t k = 0; k < 3; ++k) {
        // The constellation records are 82 bytes apart, at 57, 139 and 221. Each gets eight
        // satellites with ids 3, 7 and so on up to 31, and strengths from 30 to 37.
        const size_t block = 57 + 82 * k;
        gnss[block] = static_cast<uint8_t>(k + 1), gnss[block + 1] = 8;
        for (size_t s = 0; s < 8; ++s) {
            gnss[block + 2 + s] = static_cast<uint8_t>(3 + 4 * s);
            const float snr = 30.0f + static_cast<float>(s);
            std::memcpy(&gnss[block + 18 + 4 * s], &snr, 4);
        }
    }
    gnss[303] = 1, gnss[304] = 3, gnss[306] = 15, gnss[307] = 255, gnss[308] = 1, gnss[309] = 1;
    gnss[326] = 0x17;
    std::memcpy(&gnss[327], "ZED-F9T", 7);
    return gnss;
}

// The code of `texts` whose text is the widest at the window's font.
uint8_t WidestCode(QString (*texts)(unsigned))
{
    const QFontMetrics metrics(QApplication::font());
    // Measured with the application's font, so it can't run before the application object exists.
    // The comparison is strict, so the lowest of equally wide codes wins. The counter is wider
    // than a byte, or `code <= 255` would never become false.
    unsigned widest = 0;
    for (unsigned code = 1; code <= 255; ++code)
        if (metrics.horizontalAdvance(texts(code)) > metrics.horizontalAdvance(texts(widest)))
            widest = code;
    return static_cast<uint8_t>(widest);
}

// A PTP status (request 73) whose every value is the widest text its field can show: the
// longest clock class and accuracy of all those named, for this clock and its grandmaster.
Payload WidestPtpStatus()
{
    Payload ptp(118, 0);
    for (size_t i = 5; i <= 12; ++i) ptp[i] = 0xDD;
    ptp[15] = 255, ptp[16] = 255, ptp[21] = 255, ptp[83] = 255, ptp[84] = 255;
    // The clock's own field and its grandmaster's are set to the same code in one statement, so
    // both columns of the page have to take the widest text at once.
    ptp[17] = ptp[79] = WidestCode(PtpClockClassText);
    ptp[18] = ptp[80] = WidestCode(PtpClockAccuracyText);
    ptp[102] = 8;  // "Uncalibrated"
    ptp[85] = 0xFF, ptp[86] = 0xFF, ptp[87] = 1, ptp[89] = 1;
    return ptp;
}

// A first-platform clock with every module a status page shows: a dual time-code
// generator (two pages), NTP client and server, NENA and NMEA inputs, a u-blox receiver,
// a time-code reader, a pulse output, an oscillator and PTP.
DeviceWithReplies FirstPlatformWithEveryModule()
{
    // Family 2068 with device id 1 is the dual model, which turns the one generator block of the
    // reply into the tabs TCG A and TCG B.
    auto device = FirstPlatform(2068);
    device->DeviceId = 1;
    device->Cfg0[182] = 1;
    device->Cfg1[4] = 1026 & 0xFF, device->Cfg1[5] = 1026 >> 8;
    device->Cfg1[125] = 1;
    device->AnnounceFlagsByte = 0x04;
    device->MiscCfg[27] = 255;
    return {device, {{5, ClockInService(true)}, {47, ReceiverInService()}, {73, WidestPtpStatus()}}};
}

// A first-platform clock with a GPS receiver of the older kind.
DeviceWithReplies FirstPlatformWithGps()
{
    auto device = FirstPlatform(2052);
    device->Cfg0[182] = 1;
    return {device, {{5, ClockInService(false)}}};
}

// A relay controller with nine relays.
DeviceWithReplies RelayControllerInService()
{
    auto device = FirstPlatform(2069);
    device->DeviceId = 1;
    Payload relays(68, 0);
    for (size_t i = 0; i < 9; ++i) relays[21 + i] = i % 2 == 0 ? 2 : 1, relays[1 + i] = 1, relays[41 + i] = 1;
    relays[65] = 1, relays[66] = 1, relays[67] = 9;
    // The main reply has no modules, so "Network" and "Relays" are the only tabs. Byte 2 of the
    // answer to 190 must agree with the nine relays filled in above.
    return {device, {{5, StatusReply().bytes}, {190, {0x80, 0, 9, 0, 5, 0}}, {193, relays}}};
}

// A newer-platform clock with the options of `options`, answering with the simulator's
// records of a device in service (network, oscillator, NTP, PTP, GNSS receiver), stamped
// with the current time, its name and its addresses.
DeviceWithReplies NewerPlatformInService(uint8_t options)
{
    devsim::Identity id;
    id.family = 2072;
    id.newer = true;
    id.mac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x0C};
    id.ip = 0xC000020C, id.mask = 0xFFFFFF00, id.gateway = 0xC0000201, id.dns1 = 0xC0000201;
    id.name = "Rack HVL6000";
    devsim::DeviceModel model(id);
    // Has to come before the records are copied below: the copies would otherwise hold the model's
    // initial contents.
    model.SetPlausible();
    std::map<std::string, devsim::Bytes> records;
    for (const auto& [name, size] : model.RecordList()) records[name] = *model.Record(name);
    std::map<uint16_t, Payload> replies;
    for (uint16_t command = 215; command <= 223; ++command) {
        const std::string name = "STATUS_" + std::to_string(command);
        // at() throws when the simulator has no record of that name, so a missing one ends the
        // test there instead of giving an empty reply. A copy is stamped, and the record itself
        // stays as it was.
        Payload reply = records.at(name);
        devsim::StampStatus(id, devsim::DeviceClass::Newer, records, name, reply, std::time(nullptr));
        replies[command] = reply;
    }
    Payload& qgate = replies[219];
    const uint8_t ports[4][2] = {{4, 8}, {2, 1}, {3, 29}, {4, 17}};  // video, IRIG, SMPTE, word clock
    // A port takes 7 bytes, the first two being its kind and its format, so port 3 starts at byte
    // 14. `qgate` is a reference into the map, so these writes change the reply that is sent.
    for (size_t port = 0; port < 4; ++port) qgate[7 * port] = ports[port][0], qgate[7 * port + 1] = ports[port][1];
    qgate[7 + 2] = 1, qgate[7 + 4] = 23;
    qgate[14 + 2] = 29;
    auto device = NewerPlatform(0x0102030C, options);
    device->DeviceName = id.name;
    device->ModelName = "HVL6000";
    // & binds tighter than ?:, so this tests the option bit and then gives 1 or 0.
    device->Cfg1[125] = options & TARNHOLM_OPTION_TC_READER ? 1 : 0;  // an NMEA input with the reader
    return {device, replies};
}

struct PagesCase {
    const char* name;
    // A function and not a finished device: the table is built at program start, while the widest
    // texts need the application's font. The device is therefore made when its test runs.
    std::function<DeviceWithReplies()> make;
    // Compared as a whole list, so the order counts and an extra tab fails as well as a missing
    // one.
    QStringList tabs;
};

// Found by the test framework through its name. Without it a failure would print the raw bytes of
// the case instead of something a reader can recognise.
void PrintTo(const PagesCase& c, std::ostream* out) { *out << c.name; }

class StatusPagesWhole : public ::testing::TestWithParam<PagesCase> {};

// Values of a page that start at one edge, whatever texts their labels take.
const std::map<StatusPageKind, std::vector<int>> kValueColumns = {
    {StatusPageKind::Hso, {tzkstatus::pageid::HsoType, tzkstatus::pageid::HsoCalibration,
                           tzkstatus::pageid::HsoAdjust, tzkstatus::pageid::HsoHoldover}},
};

// The window shown on the device, every page filled: each page in turn, chosen by a click
// on its tab, shows every control whole (list cells too), nothing on top of anything else,
// inside the tab control's page area, the values of a page in one column, every text whole
// (wrapped or on one line); so does the top area. The window keeps its size, and Close its
// place, whichever page is chosen; it fits a 1366x768 screen beside its taskbar.
TEST_P(StatusPagesWhole, EveryPageShowsWholeOnceFilled)
{
    InstallStatusPages();
    const PagesCase& c = GetParam();
    DeviceWithReplies made = c.make();
    // Takes the replies and shares the device. It stands before the dialog so that the hook is in
    // place for the very first request, and is destroyed after it.
    AnsweringDevice answering(made.device, std::move(made.replies));
    CTzkStatusDlg dialog(nullptr, made.device);
    uitest::UserDriver user(dialog);
    // The window runs on its real timers here, so the tabs come when the first replies have been
    // shown. On failure the message lists the tabs that were there instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return TabLabels(dialog) == c.tabs; }, 5000)) << TabLabels(dialog).join(", ").toStdString();
    uitest::Settle(1200);  // two ticks of the kinds' timer: every page has had its reply
    for (const std::string& fault : uitest::SmallScreenFaults(dialog))
        ADD_FAILURE() << "the window " << fault;
    // Measured after the pages are filled, so growth caused by the first contents is not counted.
    // The size and the place of Close are then compared after each tab change.
    const QSize size = dialog.size();
    QWidget* close = uikit::FindControl<QPushButton>(&dialog, uikit::IDC_OK);
    const QPoint closeAt = close->mapTo(&dialog, QPoint());
    QTabBar* bar = dialog.Tabs()->TabBar();
    for (int tab = 0; tab < bar->count(); ++tab) {
        const std::string page = bar->tabText(tab).toStdString();
        user.ClickAt(bar, bar->tabRect(tab).center());
        uitest::Settle();
        ASSERT_EQ(dialog.Tabs()->GetCurSel(), tab) << page;
        QWidget* shown = dialog.Tabs()->GetPage(tab);
        ASSERT_TRUE(shown->isVisible()) << page;
        // The expected area is worked out from the tab height and the control's size, by the
        // function that lays tabs out. The 1 says that the tabs stand in a single row.
        const QRect area = shellctl::TabPageRect(shellctl::TabSide::Top, 1, bar->tabRect(0).height(),
                                                 dialog.Tabs()->width(), dialog.Tabs()->height());
        EXPECT_EQ(shown->geometry(), area) << page;
        // A page smaller than its own minimum would squeeze or cut controls even if its geometry
        // matches the area, so both are checked.
        EXPECT_GE(shown->width(), shown->minimumSizeHint().width()) << page;
        EXPECT_GE(shown->height(), shown->minimumSizeHint().height()) << page;
        for (const std::string& fault : uitest::LayoutFaults(dialog)) ADD_FAILURE() << page << ": " << fault;
        for (const QTableView* list : shown->findChildren<QTableView*>())
            if (list->isVisible()) {
                EXPECT_TRUE(uitest::ColumnsShowWholeTexts(list)) << page << ": " << list->objectName().toStdString();
            }
        for (const auto& column : kValueColumns) {
            // Page() gives null for a kind this device does not have, and null never equals the
            // shown page. The newer platform's oscillator page is another kind, so its column is
            // not compared here.
            if (dialog.Page(column.first) != shown)
                continue;
            const int left = uikit::FindControl<QLabel>(shown, column.second.front())->mapTo(shown, QPoint()).x();
            for (int id : column.second)
                EXPECT_EQ(uikit::FindControl<QLabel>(shown, id)->mapTo(shown, QPoint()).x(), left) << page << ": " << id;
        }
        for (const QLabel* label : shown->findChildren<QLabel*>())
            if (label->isVisible()) {
                EXPECT_TRUE(uitest::ShowsWholeText(label)) << page << ": " << label->objectName().toStdString();
            }
        EXPECT_EQ(dialog.width(), size.width()) << page << ": the window changed its width";
        const QPoint closeNow = close->mapTo(&dialog, QPoint());
        EXPECT_TRUE(closeNow == closeAt) << page << ": Close moved from " << closeAt.x() << "," << closeAt.y()
                                         << " to " << closeNow.x() << "," << closeNow.y();
        EXPECT_EQ(dialog.height(), size.height()) << page << ": the window changed its height";
        // One picture per case and tab, named after both, so the cases don't overwrite each
        // other's "Network". TestName turns the text into a usable name, as labels hold spaces and
        // brackets.
        uitest::SaveShot(dialog, QString::fromStdString(testcases::TestName(std::string(c.name) + "-" + page)));
    }
}

// Adding a case takes a name, a maker and the tabs in window order. The tabs must follow from what
// the maker sets: the reader option, for example, brings both "NMEA" and "TCR" in the newer
// platform's case.
const PagesCase kPagesCases[] = {
    {"FirstPlatformEveryModule", FirstPlatformWithEveryModule,
     {"Network", "NTP", "NENA", "NMEA", "GNSS (Status)", "GNSS (Satellites)", "TCR", "TCG A", "TCG B", "PPO", "HSO",
      "PTP"}},
    {"FirstPlatformGps", FirstPlatformWithGps, {"Network", "NTP", "NENA", "GPS", "TCR", "TCG", "PPO", "HSO"}},
    {"FirstPlatformRelays", RelayControllerInService, {"Network", "Relays"}},
    {"NewerPlatformEveryOption",
     [] { return NewerPlatformInService(TARNHOLM_OPTION_SFP | TARNHOLM_OPTION_PTP | TARNHOLM_OPTION_VIDEO | TARNHOLM_OPTION_TC_READER); },
     {"Network", "NTP", "NMEA", "GNSS (Status)", "GNSS (Satellites)", "TCR", "HSO", "PTP", "Quillgates"}},
    {"NewerPlatformPtpOnly", [] { return NewerPlatformInService(TARNHOLM_OPTION_PTP); },
     {"Network", "NTP", "GNSS (Status)", "GNSS (Satellites)", "HSO", "PTP"}},
};

INSTANTIATE_TEST_SUITE_P(Devices, StatusPagesWhole, ::testing::ValuesIn(kPagesCases), testcases::CaseName<PagesCase>);

}  // namespace
