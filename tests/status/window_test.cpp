// The status window driven tick by tick against a device object: replies are stored
// the way the reply thread stores them, requests go to a recording hook.
#include "gui_app.h"
#include "uikit_script.h"

#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/shell/controls/clockctrl.h"
#include "trawlmark/shell/devicecommands.h"
#include "trawlmark/shell/statuswindowmap.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "uikit/messagebox.h"

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <future>
#include <thread>
#include <vector>

using tzkstatus::StatusKind;

namespace {

// Every request the window sends, by command code.
struct SentRequests {
    std::vector<uint16_t> commands;
    StatusSendHook previous;
    SentRequests()
    {
        previous = SetStatusSendHook([this](uint16_t command, bool) { commands.push_back(command); });
    }
    ~SentRequests() { SetStatusSendHook(std::move(previous)); }
    size_t Count(uint16_t command) const { return static_cast<size_t>(std::count(commands.begin(), commands.end(), command)); }
};

// A first-platform status reply (0x8005): byte 0 = 1, the record from byte 11.
struct StatusReply {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(870, 0);
    StatusReply() { bytes[0] = 1; }
    uint8_t& Main(size_t offset) { return bytes[tzkstatus::kMainBlock + offset]; }
    void Time(size_t offset, unsigned year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
    {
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

std::shared_ptr<CTzk1000NetAppliance> FirstPlatform(uint32_t family = 2052, uint32_t address = 0xC0000211)
{
    auto device = std::make_shared<CTzk1000NetAppliance>(family);
    device->DeviceName = "Lobby Clock";
    device->ShortId = 0x0B0C0D0E;
    device->IpAddress = address;
    device->FirmwareVersion = {5, 20, 0};
    return device;
}

// The window opened on `device`, initialised as its opener leaves it.
struct Window {
    std::shared_ptr<CTzk1000NetAppliance> device;
    CTzkStatusDlg dialog;
    explicit Window(const std::shared_ptr<CTzk1000NetAppliance>& d) : device(d), dialog(nullptr, d) { dialog.EnsureInit(); }
    // The reply thread stores a main status reply; the next 200 ms tick shows it.
    void AnswerMain(const StatusReply& reply)
    {
        device->StoreReply(0x8005, reply.bytes);
        dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    }
};

QString Text(const CTzkStatusDlg& dialog, int id) { return dialog.Control<QLabel>(id)->text(); }

QStringList TabLabels(const CTzkStatusDlg& dialog)
{
    QStringList labels;
    for (int i = 0; i < dialog.Tabs()->GetItemCount(); ++i) labels << dialog.Tabs()->TabBar()->tabText(i);
    return labels;
}

size_t Waiters(CTzk1000NetAppliance& device, uint16_t id) { return device.ReplyWaiters[id].WaiterCount(); }

TEST(StatusWindow, MainReplyFillsTheTopAreaAndAsksAgain)
{
    SentRequests sent;
    auto device = FirstPlatform(2051);
    device->FirmwareVersion = {3, 4, 0};
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    EXPECT_EQ(dialog.windowTitle(), "Lobby Clock Status");
    EXPECT_EQ(sent.commands, std::vector<uint16_t>{5});
    EXPECT_EQ(Waiters(*device, 5), 1u);
    EXPECT_TRUE(dialog.TimersRunning());
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(device->ShortId), &dialog);

    StatusReply reply;
    reply.Time(tzkstatus::kLocalTime, 2026, 12, 14, 9, 5, 7);
    reply.Time(tzkstatus::kUtcTime, 2026, 12, 14, 14, 5, 7);
    reply.Time(tzkstatus::kLockLost, 2026, 12, 1, 1, 2, 3);
    reply.Time(tzkstatus::kLockRestored, 1900, 1, 1, 0, 0, 0);  // no time: label kept
    reply.Main(tzkstatus::kReferenceCode) = 8;
    reply.Main(tzkstatus::kReferenceStatus) = 1;
    reply.Main(tzkstatus::kCurrentLayout.networkState) = 2;
    reply.Main(65) = 192, reply.Main(66) = 0, reply.Main(67) = 2, reply.Main(68) = 9;
    reply.Main(tzkstatus::kPulseSource) = 3;
    reply.Main(tzkstatus::kTenMhzSource) = 1;
    device->Cfg1[183] = 2;
    reply.bytes[tzkstatus::kGpsBlock1] = 1;
    reply.bytes[tzkstatus::kGpsBlock1 + 23] = 9;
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
    EXPECT_EQ(sent.Count(5), 2u);
    EXPECT_EQ(Waiters(*device, 5), 1u);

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
    w.AnswerMain(reply);
    ASSERT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "Internal Osc.");

    // Five ticks after the send are still patient; the sixth times out and re-sends.
    for (int i = 0; i < 5; ++i) dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_STATUS_LINE), "");
    EXPECT_EQ(sent.Count(5), 2u);
    dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_STATUS_LINE), CTzkStatusDlg::kOfflineText);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "");
    EXPECT_EQ(sent.Count(5), 3u);

    // Every further six ticks one more request, and never a second waiter.
    for (int i = 0; i < 60; ++i) dialog.OnTimer(CTzkStatusDlg::kTimerTimeouts);
    EXPECT_EQ(sent.Count(5), 13u);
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

    std::promise<void> locked, release;
    std::thread holder([&] {
        std::lock_guard<corva::RecursiveTimedMutex> hold(device->Mutex);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "");
    EXPECT_EQ(sent.Count(5), 1u);
    release.set_value();
    holder.join();
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    EXPECT_EQ(Text(dialog, CTzkStatusDlg::IDC_REFERENCE), "High Stability Osc.");
    EXPECT_EQ(sent.Count(5), 2u);
}

TEST(StatusWindow, DeviceWithoutAddressShowsTheReaderFirst)
{
    SentRequests sent;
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
    EXPECT_EQ(sent.Count(47), 0u);

    reply.bytes[tzkstatus::kGpsBlock1 + 23] = 10;
    w.AnswerMain(reply);
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "GNSS (Status)", "GNSS (Satellites)"}));
    EXPECT_EQ(sent.Count(47), 1u);
    EXPECT_EQ(Waiters(*device, 47), 1u);
}

TEST(StatusWindow, FirstPlatformPtpPageWaitsForTheFirstMainReply)
{
    SentRequests sent;
    auto device = FirstPlatform(2052);
    device->AnnounceFlagsByte = 0x04;  // PTP
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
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
    const uint32_t count = ((18 * 60 + 30) * 60 + 15) * 96;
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
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "NTP", "TCR", "HSO", "PTP", "Quillgates"}));
    // Main: 220, 221, 222 (time-code reader option), 223; waited for on 220.
    for (uint16_t code : {220, 221, 222, 223, 215, 216, 217, 218, 219}) EXPECT_EQ(sent.Count(code), 1u) << code;
    EXPECT_EQ(Waiters(*device, 220), 1u);

    SignalReplyWaiters(device->ReplyWaiters, 220);
    dialog.OnTimer(CTzkStatusDlg::kTimerMain);
    // Network and NTP are asked again with every main reply, without a second waiter.
    EXPECT_EQ(sent.Count(220), 2u);
    EXPECT_EQ(sent.Count(215), 2u);
    EXPECT_EQ(sent.Count(217), 2u);
    EXPECT_EQ(sent.Count(216), 1u);
    EXPECT_EQ(Waiters(*device, 215), 1u);
    EXPECT_EQ(Waiters(*device, 217), 1u);

    // A reply of its own: refreshed and asked again.
    SignalReplyWaiters(device->ReplyWaiters, 216);
    dialog.OnTimer(CTzkStatusDlg::kTimerKinds);
    EXPECT_EQ(sent.Count(216), 2u);
    EXPECT_EQ(Waiters(*device, 216), 1u);
}

TEST(StatusWindow, NewerPlatformWithoutReaderOptionSkips222)
{
    SentRequests sent;
    auto device = std::make_shared<CTarnholmNetAppliance>(2072);
    device->NewerPlatformFlag = 1;
    Window w(device);
    CTzkStatusDlg& dialog = w.dialog;
    EXPECT_EQ(sent.Count(222), 0u);
    EXPECT_EQ(sent.Count(218), 0u);
    EXPECT_EQ(sent.Count(219), 0u);
    EXPECT_EQ(TabLabels(dialog), (QStringList{"Network", "NTP", "HSO"}));
}

}  // namespace

namespace {

// The openers: the main window's Status command and the configuration dialog's launcher.
struct Opened {
    std::vector<std::string> classes;
    uikit::ModalHook previous;
    Opened()
    {
        previous = uikit::SetModalHook([this](QDialog& d) {
            classes.push_back(d.metaObject()->className());
            if (auto* status = dynamic_cast<CTzkStatusDlg*>(&d)) {
                EXPECT_TRUE(status->TimersRunning());
                status->accept();
            }
            return static_cast<int>(uikit::IDOK);
        });
    }
    ~Opened() { uikit::SetModalHook(std::move(previous)); }
};

void RunStatusCommand(const std::shared_ptr<CNetAppliance>& device)
{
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
    EXPECT_EQ(StatusWindowMap::Program().OpenWindow(device->ShortId), nullptr) << "closing cleared the entry";
}

TEST(StatusOpeners, AnOpenWindowIsShownAgainInsteadOfASecond)
{
    Opened opened;
    auto device = FirstPlatform();
    device->ShortId = 0x0A0B0C02;
    QWidget window;
    window.showMinimized();
    StatusWindowMap::Program().MarkOpen(device->ShortId, &window);
    RunStatusCommand(device);
    EXPECT_TRUE(opened.classes.empty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    StatusWindowMap::Program().MarkClosed(device->ShortId);
}

TEST(StatusOpeners, OtherFamiliesGetNoWindowYet)
{
    SentRequests sent;
    Opened opened;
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
    CTzk1000NetAppliance working(device->FamilyId);
    CTzk1000Dlg config(nullptr, working, device);
    Opened opened;
    auto* status = config.Control<QPushButton>(CTzk1000Dlg::IDC_STATUS);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isHidden());
    status->click();
    EXPECT_EQ(opened.classes, std::vector<std::string>{"CTzkStatusDlg"});
    EXPECT_EQ(sent.Count(5), 1u);
}

}  // namespace
