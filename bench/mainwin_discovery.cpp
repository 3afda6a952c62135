// Main-window discovery with many devices: N simulated devices on lan A answer one
// Discover of the real main window (offscreen, its timers and the reply thread as in the
// program). Reports how many appear in the tree, and the time from Discover until the
// last of them is shown against the time their announcements took to arrive (the
// library's received-packet observer), as a ratio measured in the same run.
//
// Runs inside the private test network (bench/mainwin_discovery.sh starts it):
//   tests/e2e/netns.sh run --prefix-a 20 --sim-args-a "--devices 500 --subnet-base 192.0.2.10
//       --prefix 20 --family 2048" -- build/bench/mainwin_discovery --devices 500
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "corvalink/bytefields.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "corvalink/version.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "uikit/application.h"
#include "uikit/programstart.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

size_t DeviceNodes(const CTrawlmarkDlg& dlg)
{
    size_t n = 0;
    for (const DeviceTreeNode& node : dlg.TreeModel().Nodes())
        n += node.kind == DeviceTreeNode::KIND_TREE && node.level == DeviceTreeNode::LEVEL_DEVICE;
    return n;
}

std::mutex g_mutex;
std::set<std::string> g_announced;  // source addresses of the announcements heard
Clock::time_point g_lastAnnouncement;

}  // namespace

int main(int argc, char** argv)
{
    int devices = 500;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc)
            devices = std::atoi(argv[++i]);
    if (devices < 1 || devices > 60000) {
        std::fprintf(stderr, "mainwin_discovery: --devices 1..60000\n");
        return 64;
    }
    if (!std::getenv("QV_E2E_DIR")) {
        std::fprintf(stderr, "mainwin_discovery: run it inside tests/e2e/netns.sh (see bench/mainwin_discovery.sh)\n");
        return 77;
    }
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    uikit::ApplyCommonStyle(app);
    SetProductVersionInfo("Trawlmark", "bench");
    AppDataFolder = home.path().toStdString();
    CRegConfigTrawlmark settings;

    CV_EphemeralPorts = false;
    CV_UseSerialPort = false;
    if (const int r = CV_Init(true, true); r != 0) {
        std::fprintf(stderr, "CV_Init: %d\n", r);
        return 70;
    }
    uikit::ProgramStart::EnableInterfacesForPolling();
    CV_ReceivedPacketObserver = [](const uint8_t* b, size_t n, CNetInterface*, const corva::DatagramSource& s, int,
                                   int packetKind) {
        if (n < CV_HEADER_LENGTH)
            return;
        const corva::ConstByteSpan bytes(b, n);
        const uint16_t command = packetKind == CV_PACKET_TARNHOLM ? corva::be16(bytes, 8) : corva::be16(bytes, 10);
        if (command != 0x8001)
            return;
        std::lock_guard lock(g_mutex);
        g_announced.insert(corva::AddressToText(s.address));
        g_lastAnnouncement = Clock::now();
    };
    std::thread replies([] { Process_CV_Replies(); });

    int exitCode = 0;
    {
        CTrawlmarkDlg dlg;
        dlg.show();
        QTest::qWait(200);

        const Clock::time_point start = Clock::now();
        dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER)->click();
        Clock::time_point allShown{};
        size_t shown = 0;
        QElapsedTimer limit;
        limit.start();
        while (!dlg.RunState().Idle() && limit.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const size_t now = DeviceNodes(dlg);
            if (now > shown) {
                shown = now;
                if (shown >= static_cast<size_t>(devices) && allShown == Clock::time_point{})
                    allShown = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QTest::qWait(600);
        const size_t afterDrop = DeviceNodes(dlg);

        size_t heard = 0;
        Clock::time_point lastReply;
        {
            std::lock_guard lock(g_mutex);
            heard = g_announced.size();
            lastReply = g_lastAnnouncement;
        }
        const double replyMs = Ms(lastReply - start);
        std::printf("devices simulated:               %d\n", devices);
        std::printf("announcements heard:             %zu\n", heard);
        std::printf("devices in the tree (peak):      %zu\n", shown);
        std::printf("devices in the tree after drop:  %zu\n", afterDrop);
        std::printf("Discover -> last announcement:   %.1f ms\n", replyMs);
        if (allShown != Clock::time_point{}) {
            const double shownMs = Ms(allShown - start);
            std::printf("Discover -> last device shown:   %.1f ms\n", shownMs);
            std::printf("ratio shown / arrived:           %.2f\n", replyMs > 0 ? shownMs / replyMs : 0.0);
            std::printf("(the tree follows the device list at its %d ms tick)\n", dlg.Timer(2)->interval());
        } else {
            std::printf("Discover -> last device shown:   never (only %zu of %d)\n", shown, devices);
            exitCode = 1;
        }
    }
    CV_ExitEvent.Set();
    replies.join();
    CV_ReceivedPacketObserver = nullptr;
    CV_Cleanup();
    return exitCode;
}
