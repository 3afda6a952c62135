// The main window's drop at the end of a Discover: N devices listed and shown in the tree
// (four products of one family, every header expanded), then a Discover to which none of
// them answers, so that the end of the run drops them all. Measured from outside the
// dropping code, by a 1 ms timer of the window's own event loop (its late ticks are the
// window thread's stalls):
// - the drop's time: from the last tick that found every device listed until the first
//   that finds the tree empty;
// - the longest stall of the window's thread in that time.
// Reported for 1,000 and for 10,000 devices (medians of three), and as ratios of the two
// measured in the same run: about 10 where the work grows with N, about 100 where it grows
// with its square.
//
// No network is used: the process has no interface records (CV_Init is not called), so
// the Discover sends nothing. bench/mainwin_drop.sh runs it in a network namespace of its
// own all the same.
//   QT_QPA_PLATFORM=offscreen build/bench/mainwin_drop [--devices N,M]
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_window.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/netappliance.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "trawlmark/shell/trawlmarkdlg.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Devices that announced themselves, as the reply thread lists them: one family, four
// products, a name each.
void ListDevices(int count)
{
    for (int i = 0; i < count; ++i) {
        auto d = std::make_shared<CNetAppliance>(2048);
        const uint8_t mac[6] = {0x02, 0x51, 0x0C, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                                static_cast<uint8_t>(i)};
        d->SetMacAddress(mac);
        d->ShortId = CNetAppliance::ShortIdOf(mac);
        d->DeviceId = 1 + static_cast<uint32_t>(i % 4);
        d->FamilyGroupName = "Jpx Multifunction Display";
        d->ModelDescription = "JPX-20" + std::to_string(d->DeviceId);
        d->DeviceName = "unit " + std::to_string((i * 7919) % count);  // the tree sorts them apart from list order
        d->IpAddress = 0x0A000000u + static_cast<uint32_t>(i);
        d->Transport = TRANSPORT_KIND_SAME_SUBNET;
        d->ResetReplyEvents();
        d->ReplyEvents[CV_REPLY_ANNOUNCEMENT].Set();
        CV_InsertItem(d);
    }
}

size_t Listed()
{
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS, nullptr, nullptr);
    return lock ? CV_DeviceList.size() : SIZE_MAX;
}

int DeviceItems(const QTreeWidget& tree)
{
    int n = 0;
    for (int f = 0; f < tree.topLevelItemCount(); ++f)
        for (int p = 0; p < tree.topLevelItem(f)->childCount(); ++p)
            n += tree.topLevelItem(f)->child(p)->childCount();
    return n;
}

struct DropFigures {
    double stallMs = 0;
    double dropMs = 0;
    int itemsBefore = 0;
    int itemsAfter = 0;
};

DropFigures Measure(int devices)
{
    ListDevices(devices);
    DropFigures f;
    CTrawlmarkDlg dlg;
    dlg.show();
    QTest::qWait(100);
    while (dlg.UpdateDeviceTree()) {
    }
    QTest::qWait(300);
    auto* tree = dlg.Control<QTreeWidget>(CTrawlmarkDlg::IDC_DEVICE_TREE);
    f.itemsBefore = DeviceItems(*tree);
    // The window thread's pulse: a 1 ms timer of its event loop, whose late ticks are its
    // stalls. From the last tick that saw every device listed (the drop starts after it)
    // until the first that finds the tree empty.
    Clock::time_point lastTick{};
    Clock::time_point lastListed{};
    Clock::time_point emptied{};
    double longest = 0;
    QEventLoop loop;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, &loop, [&] {
        const Clock::time_point now = Clock::now();
        if (lastListed != Clock::time_point{} && lastTick != Clock::time_point{})
            longest = std::max(longest, Ms(now - lastTick));
        lastTick = now;
        if (Listed() == static_cast<size_t>(devices)) {
            lastListed = now;
            longest = 0;
        } else if (dlg.RunState().Idle() && DeviceItems(*tree) == 0) {
            emptied = now;
            loop.quit();
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    dlg.Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER)->click();
    // The run's 80 rounds of 100 ms, then its end drops every device.
    pulse.start(1);
    loop.exec();
    f.stallMs = longest;
    if (emptied != Clock::time_point{})
        f.dropMs = Ms(emptied - lastListed);
    f.itemsAfter = DeviceItems(*tree);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes = {1000, 10000};
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc &&
            std::sscanf(argv[++i], "%d,%d", &sizes[0], &sizes[1]) != 2) {
            std::fprintf(stderr, "mainwin_drop: --devices N,M\n");
            return 64;
        }
    bench_window::Program program(argc, argv);
    AutoExpandLevel = 2;
    if (!CV_InterfaceList.empty()) {
        std::fprintf(stderr, "mainwin_drop: interfaces are listed; the Discover would send\n");
        return 70;
    }

    // Each size three times, the medians kept: the machine may be busy with other work.
    std::vector<DropFigures> figures;
    for (int n : sizes) {
        std::vector<DropFigures> runs;
        for (int run = 0; run < 3; ++run) {
            runs.push_back(Measure(n));
            const DropFigures& f = runs.back();
            std::printf("%6d devices: tree items %d before the Discover, %d after; drop %.1f ms; longest stall of"
                        " the window's thread meanwhile %.1f ms\n",
                        n, f.itemsBefore, f.itemsAfter, f.dropMs, f.stallMs);
            CV_DestroyList();
        }
        DropFigures median = runs[0];
        std::vector<double> drops, stalls;
        for (const DropFigures& f : runs) {
            drops.push_back(f.dropMs);
            stalls.push_back(f.stallMs);
            median.itemsAfter = std::max(median.itemsAfter, f.itemsAfter);
        }
        std::sort(drops.begin(), drops.end());
        std::sort(stalls.begin(), stalls.end());
        median.dropMs = drops[1];
        median.stallMs = stalls[1];
        std::printf("%6d devices, medians: drop %.1f ms, longest stall %.1f ms\n", n, median.dropMs, median.stallMs);
        figures.push_back(median);
    }
    const double factor = static_cast<double>(sizes[1]) / sizes[0];
    std::printf("ratio %d / %d devices (%.0f: linear; %.0f: square): drop %.1f, longest stall %.1f\n", sizes[1],
                sizes[0], factor, factor * factor, figures[1].dropMs / std::max(figures[0].dropMs, 0.001),
                figures[1].stallMs / std::max(figures[0].stallMs, 0.001));
    return figures[0].itemsAfter == 0 && figures[1].itemsAfter == 0 ? 0 : 1;
}
