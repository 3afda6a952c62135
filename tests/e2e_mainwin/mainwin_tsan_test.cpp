// The real main window under ThreadSanitizer on the private test network: the window's
// timers on this thread, the reply thread filling the device list, and all four discovery
// workers (local broadcast, directed-broadcast subnets, host list, range sweep) running at
// once while 200 simulated devices answer. Any data race ends the run with a report.
#include "corvalink/devicelist.h"
#include "corvalink/iplists.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "trawlmark/shell/controls/treectrlex.h"
#include "trawlmark/devicelist/devicesnapshot.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/shell/trawlmarkdlg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <cstdlib>
#include <thread>

namespace {

// The devices the harness starts: 150 on LAN A, 50 on LAN B (see CMakeLists.txt).
constexpr int kDevices = 200;

uint32_t Net(const char* text)
{
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
    return a.s_addr;
}

int DeviceItemCount(const QTreeWidget& tree)
{
    int count = 0;
    for (int f = 0; f < tree.topLevelItemCount(); ++f)
        for (int p = 0; p < tree.topLevelItem(f)->childCount(); ++p)
            count += tree.topLevelItem(f)->child(p)->childCount();
    return count;
}

// Presses Discover and serves the window until the run has ended and its drop is done.
bool DiscoverAndWait(CTrawlmarkDlg& dlg, int limitMs)
{
    dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER)->click();
    if (!dlg.RunState().InProgress())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!dlg.RunState().Idle()) {
        QTest::qWait(50);
        if (timer.elapsed() > limitMs)
            return false;
    }
    QTest::qWait(600);  // two more tree ticks
    return true;
}

TEST(MainWindowUnderThreadSanitizer, FindsTwoHundredDevicesWithEveryWorkerRunning)
{
    if (!e2e::InNetwork())
        GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    const std::string dir = e2e::Env("QV_E2E_DIR");
    QDir().mkpath(QString::fromStdString(dir + "/home/config"));
    QDir().mkpath(QString::fromStdString(dir + "/home/data"));
    ::setenv("XDG_CONFIG_HOME", (dir + "/home/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/home/data").c_str(), 1);
    AppDataFolder = dir + "/app";
    {
        CIPSubnetList subnets(AppDataFolder, "Trawlmark");
        subnets.AddSubnet(Net("198.51.100.0"), Net("255.255.255.0"));
        ASSERT_EQ(subnets.Save(), 0);
        CIPHostList hosts(AppDataFolder, "Trawlmark");
        hosts.AddHost("192.0.2.10");
        hosts.AddHost("198.51.100.20");
        ASSERT_EQ(hosts.Save(), 0);
        CIPRangeList ranges(AppDataFolder, "Trawlmark");
        ranges.AddRange(Net("198.51.100.10"), Net("198.51.100.59"));
        ASSERT_EQ(ranges.Save(), 0);
    }
    CRegConfigTrawlmark settings;
    settings.intMcastOnly = 0;
    settings.intEnableDirectBroadcasts = 1;
    settings.intEnableHosts = 1;
    settings.intEnableRangeExam = 1;

    std::thread replyThread;
    ASSERT_EQ(e2e::StartWithReplyThread(replyThread), 0);
    {
        CTrawlmarkDlg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ASSERT_TRUE(DiscoverAndWait(dlg, 120000));
        EXPECT_EQ(DeviceItemCount(*dlg.Tree()), kDevices);
        EXPECT_EQ(DeviceListCount("test"), static_cast<unsigned>(kDevices));
        // A second run re-arms every device while the tree and the workers go on.
        ASSERT_TRUE(DiscoverAndWait(dlg, 120000));
        EXPECT_EQ(DeviceItemCount(*dlg.Tree()), kDevices);
    }
    e2e::StopWithReplyThread(replyThread);
    CV_DestroyList();
}

}  // namespace
