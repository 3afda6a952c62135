// The main window on the private test network (tests/e2e/netns.sh): the host has two
// adapters (192.0.2.1 on A, 198.51.100.1 on B); simulated devices sit on A and B and, off
// the host's links, on C (203.0.113.0/24) behind a router. Discover is pressed as a user
// presses it; the tree and the detail list are read back by control id.
//
// The workers' waits are cut to a quarter through the library's wait seam, so a local
// run takes 2 s instead of 8 s; everything else runs as in the program (reply thread,
// timers, the drop at the end of a run).
#include "corvalink/devicelist.h"
#include "corvalink/download.h"
#include "corvalink/interfaces.h"
#include "corvalink/iplists.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tzk1000.h"
#include "corvalink/version.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "e2e_shell.h"
#include "device_tree_items.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "held_elsewhere.h"
#include "range_entry_step.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "trawlmark/shell/controls/treectrlex.h"
#include "trawlmark/devicelist/discoveryoptionsdlg.h"
#include "trawlmark/iplists/iprangedlg.h"
#include "trawlmark/iplists/iprangesubdlg.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/dstrule.h"
#include "trawlmark/verification/verification.h"
#include "uikit/programstart.h"
#include "uikit_script.h"
#include "box_clicker.h"
#include "user_input.h"

#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <utility>

namespace {

using uitest::ModalScript;

struct SimDevice {
    char lan;
    const char* ip;
    const char* add;  // the rest of the add line
};

// Five families on the two local subnets, one more behind the router.
const SimDevice kLocal[] = {
    {'a', "192.0.2.10", "family=2048 device=1 name=Lobby%20Display"},
    {'a', "192.0.2.11", "family=1 device=1 name=Hall%20Clock"},
    {'b', "198.51.100.10", "family=4 device=1 name=Time%20Server"},
    {'b', "198.51.100.11", "family=512 device=1 name=Plant%20Controller"},
    {'b', "198.51.100.12", "family=2072 device=9 platform=newer name=Master%20Ref"},
};
const SimDevice kFar = {'c', "203.0.113.10", "family=2048 device=2 name=Far%20Display"};

std::string MacOf(const char* ip)
{
    unsigned a, b, c, d;
    std::sscanf(ip, "%u.%u.%u.%u", &a, &b, &c, &d);
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:51:%02x:%02x:%02x:%02x", a, b, c, d);
    return mac;
}

QTreeWidgetItem* TopLevel(QTreeWidget* tree, const QString& text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == text)
            return tree->topLevelItem(i);
    return nullptr;
}

using uitest::DeviceItems;

using uitest::BoxClicker;

class MainWindowOnNetwork : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        const std::string home = e2e::Env("QV_E2E_DIR") + "/home";
        QDir().mkpath(QString::fromStdString(home + "/config"));
        QDir().mkpath(QString::fromStdString(home + "/data"));
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        // Once for the binary: the fixtures derived from this one share the devices.
        static bool added = false;
        if (std::exchange(added, true))
            return;
        std::vector<std::pair<char, std::string>> lines;
        for (const SimDevice& d : kLocal)
            lines.push_back({d.lan, std::string("add ip=") + d.ip + " " + d.add});
        lines.push_back({kFar.lan, std::string("add ip=") + kFar.ip + " " + kFar.add});
        e2e::AddSimDevices(lines);
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        const std::string folder = e2e::Env("QV_E2E_DIR") + "/app-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        QDir().mkpath(QString::fromStdString(folder));
        AppDataFolder = folder;
        AutoExpandLevel = 2;
        SetProductVersionInfo("Trawlmark", "1.0.0");
        ASSERT_EQ(StartReplies(), 0);
        // The host-list worker keeps its own pace, so that it can outlast the local run.
        CV_DiscoveryWaitInterceptor = [](const DiscoveryWorker& record, uint32_t ms) {
            const bool hosts = dynamic_cast<const HostDiscoveryWorker*>(&record) != nullptr;
            return CV_ExitEvent.Wait(hosts ? ms : ms / 4) == corva::WaitResult::Signalled;
        };
        settings_ = std::make_unique<CRegConfigTrawlmark>();
        settings_->intMcastOnly = 0;
        settings_->intEnableDirectBroadcasts = 0;
        settings_->intEnableRangeExam = 0;
        settings_->intEnableHosts = 0;
        dlg_ = std::make_unique<CTrawlmarkDlg>();
        dlg_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
    }

    // Opens the library and starts the thread that reads the replies, as the program does.
    virtual int StartReplies() { return e2e::StartWithReplyThread(replyThread_); }

    void TearDown() override
    {
        dlg_.reset();
        e2e::StopWithReplyThread(replyThread_);
        CV_DiscoveryWaitInterceptor = nullptr;
        settings_.reset();
        AutoExpandLevel = 0;
        ClearProductVersionInfo();
    }

    // Presses Discover and lets the window run until the run has ended and its drop is
    // done; false when that took too long.
    bool DiscoverAndWait(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        auto* discover = dlg_->Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER);
        EXPECT_TRUE(discover->isEnabled());
        discover->click();
        EXPECT_FALSE(discover->isEnabled()) << "Discover is off while a run is in progress";
        EXPECT_TRUE(dlg_->RunState().InProgress());
        EXPECT_TRUE(dlg_->Timer(1)->isActive()) << "the run's progress timer starts with it";
        sawProgress_ = false;
        QElapsedTimer timer;
        timer.start();
        while (!dlg_->RunState().Idle()) {
            QTest::qWait(50);
            const QString text = Part0();
            if (text.startsWith("Discovering network devices on the local subnet, found "))
                sawProgress_ = true;
            if (timer.elapsed() > std::chrono::milliseconds(limit).count())
                return false;
        }
        EXPECT_FALSE(dlg_->Timer(1)->isActive()) << "the run's progress timer stops with its drop";
        // Two more tree ticks, so the tree shows the end state.
        QTest::qWait(600);
        return discover->isEnabled();
    }

    QString Part0() const
    {
        return dlg_->StatusBar()->findChild<QLabel*>(CTrawlmarkDlg::kStatusPart0)->text();
    }

    // The devices the window shows must be ready (not italic) within the run; waits a
    // little for the last configuration replies.
    bool WaitReady(const std::set<QString>& names)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            auto items = DeviceItems(dlg_->Tree());
            bool all = true;
            for (const QString& n : names) {
                auto it = items.find(n);
                const CTreeCtrlEx::Color_Font* look = it == items.end() ? nullptr : dlg_->Tree()->GetItemLook(it->second);
                if (!look || (look->font && look->font->italic()))
                    all = false;
            }
            if (all)
                return true;
            if (timer.elapsed() > 10000)
                return false;
            QTest::qWait(100);
        }
    }

    void SaveScreenshot()
    {
        QDir().mkpath(QStringLiteral(QV_ARTEFACT_DIR));
        const QString path = QStringLiteral(QV_ARTEFACT_DIR "/trawlmark_main.png");
        const QPixmap shot = dlg_->grab();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        std::printf("screenshot: %s\n", path.toLocal8Bit().constData());
    }

    // A clock with the password "right1" and the records of a clock in service on LAN a,
    // for one test: discovered and ready in the window, removed from the simulator after.
    // Its address gives it its zone: the US rule where the address modulo 5 is 0 or 2.
    struct GuardedClock {
        GuardedClock(const char* ip, const char* encodedName) : mac(MacOf(ip))
        {
            e2e::AddSimDevices({{'a', std::string("add ip=") + ip + " family=2048 device=1 name=" + encodedName +
                                          " password=right1 records=plausible burst=on,again=full"}});
        }
        ~GuardedClock() { e2e::SimAOk("remove mac=" + mac); }
        GuardedClock(const GuardedClock&) = delete;
        GuardedClock& operator=(const GuardedClock&) = delete;
        const std::string mac;
    };

    // Discovers with the program's device dialogs and the global password off; the clock's
    // live object once `name` is ready in the tree.
    std::shared_ptr<CTzk1000NetAppliance> DiscoverGuarded(const GuardedClock& clock, const QString& name)
    {
        trawlmark::TheGlobalPassword().SetEnabled(false);
        InstallTrawlmarkDeviceDialogs();
        EXPECT_TRUE(DiscoverAndWait());
        EXPECT_TRUE(WaitReady({name}));
        auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(e2e::FindByMac(clock.mac));
        EXPECT_TRUE(live && live->RequiresPassword());
        return live;
    }

    // A click on the device `name` in the tree.
    void ClickDevice(const QString& name)
    {
        auto items = DeviceItems(dlg_->Tree());
        ASSERT_EQ(items.count(name), 1u) << name.toStdString();
        uitest::ClickItem(dlg_->Tree(), items[name]);
    }

    // Runs the window (timers and all, the user's input too) until `done` or `ms` is up.
    static bool Within(int ms, const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(20);
        return done();
    }

    // Whether a message box is up.
    static bool BoxUp() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }

    // A ModalScript step: the password prompt answered with `password`.
    static ModalScript::Step PasswordStep(const char* password)
    {
        return uitest::Driven([password](uitest::UserDriver& prompt) {
            prompt.TypeInto(CGetPassword::IDC_PASSWORD, QString::fromLatin1(password));
            prompt.Ok();
        });
    }

    // Apply in the clock's dialog with the right password at the prompt: the write is
    // verified, and Cancel then closes without a question (nothing left to drop).
    static void ApplyWithTheRightPassword(ModalScript& script, uitest::UserDriver& root,
                                          trawlmark::ValidationList& list)
    {
        script.Then(PasswordStep("right1"));
        root.Click(CTzk1000Dlg::IDC_APPLY);
        EXPECT_TRUE(Within(15000, [&] { return list.Count() == 0; })) << "the write was verified";
        root.Cancel();
    }

    // "Daylight Saving Time" in the clock's dialog, the EU rule, OK.
    static void ChooseEuRule(ModalScript& script, uitest::UserDriver& root)
    {
        script.Then(uitest::Driven([](uitest::UserDriver& dst) {
            dst.Click(CDstDlg::IDC_EU);
            dst.Ok();
        }));
        root.Click(CTzk1000Dlg::IDC_DAYLIGHT_SAVING);
    }
    // The same, then the dialog's Apply once it came on (null, and a failure, when it did not).
    static QPushButton* EuRuleOffered(ModalScript& script, uitest::UserDriver& root)
    {
        ChooseEuRule(script, root);
        auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        const bool on = Within(2000, [&] { return apply->isEnabled(); });
        EXPECT_TRUE(on) << "Apply came on";
        return on ? apply : nullptr;
    }

    std::thread replyThread_;
    std::unique_ptr<CRegConfigTrawlmark> settings_;
    std::unique_ptr<CTrawlmarkDlg> dlg_;
    bool sawProgress_ = false;
};

// A Discover whose request cannot go out, the interface list being held elsewhere past the
// senders' waits, is named in a message when the run ends, and drops none of the devices
// shown: they were never asked.
TEST_F(MainWindowOnNetwork, ADiscoverThatCouldNotSendIsNamedAndDropsNoDevice)
{
    ASSERT_TRUE(DiscoverAndWait());
    const size_t shown = DeviceItems(dlg_->Tree()).size();
    ASSERT_GT(shown, 0u);
    std::vector<std::shared_ptr<CNetAppliance>> listed;
    ASSERT_EQ(CV_SnapshotDeviceList(listed, "test"), 0);

    // Held elsewhere for the whole run: the click's own port enumeration and both senders
    // of the discovery wait out their time.
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    bool ended = false;
    testsupport::WhileHeldElsewhere(CV_InterfaceListMutex, [&] { ended = DiscoverAndWait(); });
    ASSERT_TRUE(ended);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Discover");
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith("Discover could not send its request"))
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(DeviceItems(dlg_->Tree()).size(), shown) << "devices dropped although nothing was asked";
    std::vector<std::shared_ptr<CNetAppliance>> after;
    ASSERT_EQ(CV_SnapshotDeviceList(after, "test"), 0);
    EXPECT_EQ(after, listed);

    // The next Discover goes out as ever.
    ASSERT_TRUE(DiscoverAndWait());
    EXPECT_EQ(DeviceItems(dlg_->Tree()).size(), shown);
}

// The main window whose reply thread the test can hold still between two passes, as a
// machine that cannot read as fast as datagrams come: what arrives meanwhile fills the
// receive buffers, and what comes once they are full is lost.
class MainWindowUnderFlood : public MainWindowOnNetwork {
protected:
    int StartReplies() override
    {
        CV_ExitEvent.ResetEvent();
        const int rc = e2e::InitLibrary();
        if (rc != 0)
            return rc;
        uikit::ProgramStart::EnableInterfacesForPolling();
        replyThread_ = std::thread([this] {
            while (CV_ExitEvent.Wait(0) == corva::WaitResult::Timeout) {
                held_ = hold_.load();
                if (held_) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                CV_PollInterfaces();
                CV_WaitForTraffic(10);
            }
        });
        return 0;
    }

    void HoldReader()
    {
        hold_ = true;
        ASSERT_TRUE(Within(10000, [this] { return held_.load(); }));
    }

    // What the system has dropped on a socket for a full receive buffer, from its own count.
    static uint32_t KernelDrops(int fd)
    {
        uint32_t info[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof info;
        if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0)
            return 0;
        return info[SK_MEMINFO_DROPS];
    }

    // The open reply sockets of adapter A: descriptor and port.
    static std::vector<std::pair<int, uint16_t>> SocketsOfA()
    {
        std::vector<std::pair<int, uint16_t>> open;
        if (CNetInterface* a = e2e::FindInterface("ethA"))
            for (const corva::UdpSocket& s : a->sockets)
                if (s.IsOpen())
                    open.push_back({s.Fd(), s.LocalPort()});
        return open;
    }
    static uint32_t DropsOnA()
    {
        uint32_t drops = 0;
        for (const auto& [fd, port] : SocketsOfA())
            drops += KernelDrops(fd);
        return drops;
    }

    // Junk from LAN a to each reply port of adapter A: `each` datagrams a port, or, with
    // `untilLost`, as many as it takes until that socket has lost one (its buffer is full).
    // The sender runs in LAN a and sees the sockets through the descriptors it inherited.
    static int Junk(uint32_t each, bool untilLost)
    {
        const auto sockets = SocketsOfA();
        CNetInterface* a = e2e::FindInterface("ethA");
        if (sockets.size() != CV_SOCKET_COUNT || a == nullptr)
            return 80;
        const uint32_t to = a->address;
        return e2e::InNamespace(e2e::Env("QV_NS_LAN_A"), [&] {
            corva::UdpSocket s;
            if (!s.Open() || !s.Bind(0, 0))
                return 91;
            const std::vector<uint8_t> junk(40, 0xEE);
            for (const auto& [fd, port] : sockets) {
                const uint32_t before = KernelDrops(fd);
                for (uint32_t sent = 0; untilLost ? KernelDrops(fd) == before : sent < each; ++sent) {
                    if (sent > 4'000'000)
                        return 92;  // the socket never filled
                    s.SendTo(junk.data(), junk.size(), to, port);
                }
            }
            return 0;
        });
    }

    // A first Discover lists the devices (into `listed`); then, with the reply thread held
    // still and every reply socket of adapter A full, the next Discover starts, and its
    // local run waits (until `goOn`) once every answer of LAN a has been lost on arrival.
    void LoseTheNextAnswersOfLanA(std::vector<std::shared_ptr<CNetAppliance>>& listed, std::atomic<bool>& goOn)
    {
        ASSERT_TRUE(DiscoverAndWait());
        ASSERT_EQ(DeviceItems(dlg_->Tree()).size(), std::size(kLocal));
        ASSERT_EQ(CV_SnapshotDeviceList(listed, "test"), 0);

        HoldReader();
        ASSERT_EQ(Junk(0, true), 0) << "the buffers of adapter A did not fill";

        CV_DiscoveryWaitInterceptor = [&goOn](const DiscoveryWorker& record, uint32_t ms) {
            if (dynamic_cast<const BroadcastDiscoveryWorker*>(&record) != nullptr)
                while (!goOn && !CV_ExitEvent.IsSet())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return CV_ExitEvent.Wait(ms / 4) == corva::WaitResult::Signalled;
        };
        e2e::SimAOk("mark");
        const std::string statsBefore = e2e::SimAOk("stats");
        const uint32_t dropsBefore = DropsOnA();
        dlg_->Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER)->click();
        // Every device of LAN a has answered, and every datagram it sent was dropped.
        std::string stats;
        const bool allLost = Within(20000, [&] {
            stats = e2e::SimAOk("stats");
            const uint64_t replies = e2e::SimStat(stats, "replies") - e2e::SimStat(statsBefore, "replies");
            return e2e::SimStat(stats, "answered") >= 2 && e2e::SimStat(stats, "pending") == 0 && replies > 0 &&
                   DropsOnA() - dropsBefore >= replies;
        });
        ASSERT_TRUE(allLost) << stats << "; dropped on A: " << DropsOnA() - dropsBefore;
    }

    // The run that lost the answers said why in one box and kept every device listed.
    void ExpectTheLossToldAndTheDevicesKept(const uitest::MessageBoxRecorder& boxes,
                                            const std::vector<std::shared_ptr<CNetAppliance>>& listed)
    {
        ASSERT_EQ(boxes.Boxes().size(), 1u) << "devices dropped with no word";
        EXPECT_EQ(boxes.Boxes()[0].title, "Discover");
        EXPECT_TRUE(boxes.Boxes()[0].text.startsWith("Discover could not hear every answer"))
            << boxes.Boxes()[0].text.toStdString();
        QTest::qWait(600);  // two tree ticks
        EXPECT_EQ(DeviceItems(dlg_->Tree()).size(), std::size(kLocal)) << "devices dropped whose answers were lost";
        std::vector<std::shared_ptr<CNetAppliance>> after;
        ASSERT_EQ(CV_SnapshotDeviceList(after, "test"), 0);
        EXPECT_EQ(after, listed);
    }

    std::atomic<bool> hold_{false};
    std::atomic<bool> held_{false};
};

// Answers lost to a full receive buffer are no silence of their devices: while the reply
// thread is held still, junk fills every reply socket of adapter A, and the answers of the
// devices on LAN a to the next Discover are lost on arrival. The run then keeps the devices
// that did not answer and says why; those of LAN b, heard as ever, stay too.
TEST_F(MainWindowUnderFlood, AnswersLostToAFullBufferKeepTheDevicesThatDidNotAnswer)
{
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    std::vector<std::shared_ptr<CNetAppliance>> listed;
    std::atomic<bool> goOn{false};
    ASSERT_NO_FATAL_FAILURE(LoseTheNextAnswersOfLanA(listed, goOn));
    const size_t shown = std::size(kLocal);
    const uint32_t lostBefore = CV_LostDatagramCount.load();

    // The reader goes on; the flood still comes, and with it the news of the losses.
    hold_ = false;
    const bool known = Within(20000, [&] {
        EXPECT_EQ(Junk(1, false), 0);
        return CV_LostDatagramCount.load() != lostBefore;
    });
    ASSERT_TRUE(known) << "the losses never reached the library's count";
    goOn = true;
    ASSERT_TRUE(Within(30000, [&] { return dlg_->RunState().Idle() && !boxes.Boxes().empty(); }));
    CV_DiscoveryWaitInterceptor = nullptr;

    ASSERT_NO_FATAL_FAILURE(ExpectTheLossToldAndTheDevicesKept(boxes, listed));
    EXPECT_TRUE(dlg_->Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER)->isEnabled());

    // Without the flood the next Discover hears everyone and asks nothing.
    ASSERT_TRUE(DiscoverAndWait());
    EXPECT_EQ(DeviceItems(dlg_->Tree()).size(), shown);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// The same losses with nothing arriving after them: no later datagram brings the news of
// the drops, so the run asks the system's own count of each socket at its end, keeps the
// devices whose answers were lost and says why.
TEST_F(MainWindowUnderFlood, AnswersLostWithNothingAfterThemAreCountedAtTheEndOfTheRun)
{
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    std::vector<std::shared_ptr<CNetAppliance>> listed;
    std::atomic<bool> goOn{false};
    ASSERT_NO_FATAL_FAILURE(LoseTheNextAnswersOfLanA(listed, goOn));

    // The reader goes on and empties the buffers; nothing comes after the losses. The box
    // comes on a later turn of the event loop than the run's end.
    hold_ = false;
    ASSERT_TRUE(Within(10000, [this] { return !held_.load(); }));
    goOn = true;
    ASSERT_TRUE(Within(30000, [&] { return dlg_->RunState().Idle() && !boxes.Boxes().empty(); }));
    CV_DiscoveryWaitInterceptor = nullptr;
    ExpectTheLossToldAndTheDevicesKept(boxes, listed);
}

TEST_F(MainWindowOnNetwork, DiscoverShowsDevicesOfBothSubnetsInTreeAndList)
{
    ASSERT_TRUE(DiscoverAndWait());
    EXPECT_TRUE(sawProgress_);
    EXPECT_TRUE(Part0().isEmpty()) << "the status text goes blank after the run";
    CTreeCtrlEx* tree = dlg_->Tree();
    QStringList families;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        families << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(families, (QStringList{"HVL6000 Master Reference", "Jpx Multifunction Display", "KQ500 Controller",
                                     "NTP Clocks", "NTP Server"}))
        << families.join(", ").toStdString();
    const std::set<QString> names = {"Lobby Display", "Hall Clock", "Time Server", "Plant Controller", "Master Ref"};
    auto items = DeviceItems(tree);
    for (const QString& n : names)
        EXPECT_EQ(items.count(n), 1u) << n.toStdString();
    EXPECT_EQ(items.count("Far Display"), 0u) << "subnet C is off-link: no local discovery reaches it";
    EXPECT_TRUE(WaitReady(names)) << "every device answered its configuration requests";
    EXPECT_EQ(tree->GetItemLook(items["Lobby Display"])->color, 0x000000u);

    // The product header's list: name with the device id where the family shows it,
    // firmware, how it was located.
    QTreeWidgetItem* kq = TopLevel(tree, "KQ500 Controller");
    ASSERT_NE(kq, nullptr);
    ASSERT_EQ(kq->childCount(), 1);
    dlg_->OnNMClickTree(kq->child(0));
    CSortMFCListCtrl* list = dlg_->DetailList();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 0), "Plant Controller (Device ID: 25611)");  // MAC bytes 4, 5: 0x64, 0x0B
    EXPECT_EQ(list->GetItemText(0, 1), "4.3.1");
    const QString located = list->GetItemText(0, 2);
    EXPECT_TRUE(located == "Unicast" || located == "Broadcast" || located == "Uni/Broadcast" || located == "Multicast")
        << located.toStdString();

    QTreeWidgetItem* ntp = TopLevel(tree, "NTP Clocks");
    ASSERT_NE(ntp, nullptr);
    dlg_->OnNMClickTree(ntp);
    ASSERT_EQ(list->GetColumnCount(), 2);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 1), "1");
    EXPECT_EQ(list->GetItemText(0, 0), ntp->child(0)->text(0)) << "the product row shows the model description";

    // The picture: every device shown, the product list of the display family.
    QTreeWidgetItem* jpx = TopLevel(tree, "Jpx Multifunction Display");
    ASSERT_NE(jpx, nullptr);
    EXPECT_TRUE(jpx->isExpanded() && jpx->child(0)->isExpanded()) << "-autoexpand=2";
    dlg_->OnNMClickTree(jpx->child(0));
    EXPECT_EQ(list->GetItemText(0, 0), "Lobby Display");
    QTest::qWait(100);
    SaveScreenshot();
}

TEST_F(MainWindowOnNetwork, FarDeviceAppearsOnceItsRangeIsAdded)
{
    ModalScript script;
    script.Then([](QDialog& d) {
        auto& options = dynamic_cast<CDiscoveryOptionsDlg&>(d);
        options.Control<QCheckBox>(CDiscoveryOptionsDlg::IDC_RANGE_EXAM)->click();
        options.Control<QPushButton>(CDiscoveryOptionsDlg::IDC_RANGE_LIST)->click();
        return ModalScript::Accept(options);
    });
    script.Then([](QDialog& d) {
        auto& ranges = dynamic_cast<IPRangeDlg&>(d);
        ranges.Control<QPushButton>(IPRangeDlg::IDC_ADD)->click();
        return ModalScript::Accept(ranges);
    });
    script.Then(uitest::EnterRange("203.0.113.9", "203.0.113.12"));
    dlg_->Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVERY_OPTIONS)->click();
    ASSERT_EQ(script.DialogsRun(), 3);
    EXPECT_EQ(settings_->intEnableRangeExam, 1u);

    ASSERT_TRUE(DiscoverAndWait());
    auto items = DeviceItems(dlg_->Tree());
    EXPECT_EQ(items.count("Far Display"), 1u);
    EXPECT_EQ(items.count("Lobby Display"), 1u);
    EXPECT_EQ(dlg_->Workers().ranges.total.load(), 4u);
    EXPECT_TRUE(dlg_->Workers().ranges.done.load());
}

// A device heard only in its boot loader (its download announcement, nothing else) is
// asked for its announcement by the window's look once a second, with no Discover pressed:
// the window looks for such devices once a download announcement has come.
TEST_F(MainWindowOnNetwork, ADeviceHeardOnlyFromItsBootLoaderIsAskedForItsAnnouncement)
{
    GuardedClock clock("192.0.2.41", "Boot%20Unit");
    e2e::SimAOk("bootloader mac=" + clock.mac + " to=192.0.2.1:6263");
    std::shared_ptr<CNetAppliance> device;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        device = e2e::FindByMac(clock.mac);
        if (device && device->ReplyEvents.IsSet(CV_REPLY_ANNOUNCEMENT))
            break;
        QTest::qWait(50);
    }
    ASSERT_NE(device, nullptr) << "the download announcement listed no device";
    EXPECT_TRUE(device->ReplyEvents.IsSet(CV_DL_KEY_ANNOUNCE));
    EXPECT_TRUE(device->ReplyEvents.IsSet(CV_REPLY_ANNOUNCEMENT)) << "the window never asked it for its announcement";
}

TEST_F(MainWindowOnNetwork, RunEndsOnlyWhenEveryStartedWorkerIsDone)
{
    // 150 hosts at 20 ms: 3 s of host probes against the 2 s of the local run here. The
    // addresses lie on subnet C where nothing answers them.
    CIPHostList hosts(AppDataFolder, "Trawlmark");
    for (int i = 100; i < 250; ++i)
        hosts.AddHost("203.0.113." + std::to_string(i));
    ASSERT_EQ(hosts.Save(), 0);
    settings_->intEnableHosts = 1;

    bool broadcastDoneDuringRun = false;
    auto* discover = dlg_->Control<QPushButton>(CTrawlmarkDlg::IDC_DISCOVER);
    discover->click();
    QElapsedTimer timer;
    timer.start();
    while (dlg_->RunState().InProgress() && timer.elapsed() < 30000) {
        QTest::qWait(20);
        if (dlg_->Workers().broadcast.done.load() && dlg_->RunState().InProgress())
            broadcastDoneDuringRun = true;
        // Discover stays refused while the run lasts.
        EXPECT_FALSE(discover->isEnabled());
    }
    EXPECT_TRUE(broadcastDoneDuringRun) << "the local run ended first";
    EXPECT_TRUE(dlg_->Workers().hosts.done.load()) << "the run ended before the host worker";
    EXPECT_EQ(dlg_->Workers().hosts.total.load(), 150u);
    QTest::qWait(600);
    EXPECT_TRUE(discover->isEnabled());
    EXPECT_EQ(DeviceItems(dlg_->Tree()).count("Lobby Display"), 1u);
}

TEST_F(MainWindowOnNetwork, SecondRunDropsTheSilencedDeviceAndItsEmptyHeader)
{
    ASSERT_TRUE(DiscoverAndWait());
    ASSERT_NE(TopLevel(dlg_->Tree(), "NTP Server"), nullptr);
    const size_t before = DeviceItems(dlg_->Tree()).size();
    // A header click fills the list; the next Discover empties it.
    dlg_->OnNMClickTree(TopLevel(dlg_->Tree(), "NTP Server"));
    EXPECT_EQ(dlg_->DetailList()->GetItemCount(), 1);

    devsim::Client sim;
    ASSERT_TRUE(sim.Connect(std::getenv("QV_SIM_B")));
    const std::string mac = MacOf("198.51.100.10");
    ASSERT_TRUE(devsim::Client::IsOk(sim.Command("silence mac=" + mac + " on")));
    ASSERT_TRUE(DiscoverAndWait());
    EXPECT_TRUE(devsim::Client::IsOk(sim.Command("silence mac=" + mac + " off")));

    EXPECT_EQ(dlg_->DetailList()->GetItemCount(), 0);
    auto items = DeviceItems(dlg_->Tree());
    EXPECT_EQ(items.count("Time Server"), 0u);
    EXPECT_EQ(items.size(), before - 1);
    EXPECT_EQ(TopLevel(dlg_->Tree(), "NTP Server"), nullptr) << "its family header was left empty";
    EXPECT_NE(TopLevel(dlg_->Tree(), "KQ500 Controller"), nullptr);
    // And it is gone from the device list, not only from the tree.
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    ASSERT_EQ(CV_SnapshotDeviceList(devices, "test"), 0);
    for (const auto& d : devices)
        EXPECT_NE(d->DeviceName, "Time Server");
    EXPECT_EQ(devices.size(), before - 1);
}

// A clock with a password, configured from the window as a person does it: a click on
// the clock, "Daylight Saving Time" with the EU rule, Apply, and the password prompt
// answered with a wrong password. The clock refuses it: "Password Error". It does not stay
// locked: the change that did not go out is still offered (Apply comes on again, Cancel
// asks before dropping it), and a click on the clock right after opens it again. Apply
// there with the right password lands on the clock and is verified without a word.
TEST_F(MainWindowOnNetwork, RefusedPasswordLeavesTheClockOpenAndTheRightOneLands)
{
    // Records of a clock in service: its address gives it the US Eastern rule.
    const SimDevice guarded{'a', "192.0.2.15",
                            "family=2048 device=1 name=Guarded%20Clock password=right1 records=plausible burst=on,again=full"};
    const std::string mac = MacOf(guarded.ip);
    e2e::AddSimDevices({{guarded.lan, std::string("add ip=") + guarded.ip + " " + guarded.add}});
    struct Removal {
        std::string line;
        ~Removal() { e2e::SimAOk(line); }
    } removal{"remove mac=" + mac};
    trawlmark::TheGlobalPassword().SetEnabled(false);
    InstallTrawlmarkDeviceDialogs();
    ASSERT_TRUE(DiscoverAndWait());
    ASSERT_TRUE(WaitReady({"Guarded Clock"}));
    const auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(e2e::FindByMac(mac));
    ASSERT_TRUE(live && live->RequiresPassword());
    const std::string heldBefore = e2e::SimAOk("section mac=" + mac + " name=CFG_0");
    // A person waiting: the window runs with its input (the program's own waits hold it,
    // and keep the boxes of the verification back until they end).
    auto within = [](std::chrono::milliseconds limit, const std::function<bool()>& done) {
        return Within(static_cast<int>(limit.count()), done);
    };
    auto clickClock = [&] {
        auto items = DeviceItems(dlg_->Tree());
        ASSERT_EQ(items.count("Guarded Clock"), 1u);
        uitest::ClickItem(dlg_->Tree(), items["Guarded Clock"]);
    };

    uitest::MessageBoxRecorder boxes;
    ModalScript script;
    // In the clock's dialog: the EU rule, then Apply with `password` at the prompt.
    auto applyEuRule = [&](uitest::UserDriver& root, const char* password) {
        script.Then(uitest::Driven([](uitest::UserDriver& dst) {
            dst.Click(CDstDlg::IDC_EU);
            dst.Ok();
        }));
        root.Click(CTzk1000Dlg::IDC_DAYLIGHT_SAVING);
        auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        ASSERT_TRUE(within(std::chrono::milliseconds(2000), [&] { return apply->isEnabled(); })) << "Apply came on";
        script.Then(uitest::Driven([password](uitest::UserDriver& prompt) {
            prompt.TypeInto(CGetPassword::IDC_PASSWORD, QString::fromLatin1(password));
            prompt.Ok();
        }));
        root.Click(apply);
    };

    bool refusedThenOffered = false;
    script.Then(uitest::Driven([&](uitest::UserDriver& root) {
        boxes.Expect(uikit::IDOK);  // the refusal's box may come while Apply pauses
        applyEuRule(root, "wrong1");
        ASSERT_TRUE(within(std::chrono::milliseconds(5000), [&] { return !boxes.Boxes().empty(); }))
            << "the refusal was reported";
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Password authentication error on device Guarded Clock\n\n"
                                                        "Not written: configuration sequence 0."));
        auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        refusedThenOffered = within(std::chrono::milliseconds(5000), [&] { return apply->isEnabled(); });
        EXPECT_TRUE(refusedThenOffered) << "the change that did not go out is offered again";
        EXPECT_EQ(e2e::SimAOk("section mac=" + mac + " name=CFG_0"), heldBefore) << "the clock took nothing";
        boxes.Expect(uikit::IDYES);
        root.Cancel();  // asks before the change is dropped
    }));
    clickClock();
    ASSERT_EQ(script.DialogsRun(), 3);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Configuration Changed"));

    // Within the same minute the clock opens again; the right password lands.
    bool opened = false;
    script.Then(uitest::Driven([&](uitest::UserDriver& root) {
        opened = true;
        applyEuRule(root, "right1");
        EXPECT_TRUE(within(std::chrono::milliseconds(15000),
                           [] { return trawlmark::ActiveValidationList()->Count() == 0; }))
            << "the write was verified";
        root.Cancel();  // nothing left to drop: no question
    }));
    clickClock();
    EXPECT_TRUE(opened) << "the clock stayed locked after the refusal";
    EXPECT_EQ(boxes.Boxes().size(), 2u) << "no box after the right password";
    EXPECT_NE(e2e::SimAOk("section mac=" + mac + " name=CFG_0"), heldBefore) << "the write landed";
    const timedate::DstRule rule = timedate::DstRuleFromCfg0(live->Cfg0.data(), live->Cfg0.size());
    EXPECT_EQ(timedate::ReadTransition(rule, timedate::Transition::End).month, 10) << "the clock reports the EU rule";
}

// Apply of several sections, one of them the network settings (a change that resets the
// clock), with a password the clock refuses. The clock refuses the first message; nothing
// goes out after it. One "Password Error" box comes once the apply is over, naming the
// sections that were not written, and closes with a click on OK; "Reset Required" does not
// come (nothing was applied, nothing resets): the dialog stays, Apply comes on again, and
// Cancel asks before the change goes.
TEST_F(MainWindowOnNetwork, RefusedApplyOfSeveralSectionsStopsAndOneBoxNamesThem)
{
    const GuardedClock clock("192.0.2.20", "Refusing%20Clock");
    const auto live = DiscoverGuarded(clock, "Refusing Clock");
    ASSERT_TRUE(live);
    const std::string heldBefore = e2e::SimAOk("section mac=" + clock.mac + " name=CFG_0");

    ModalScript script;
    BoxClicker boxes;
    bool stayedOpen = false;
    script.Then(uitest::Driven([&](uitest::UserDriver& root) {
        ChooseEuRule(script, root);
        script.Then(uitest::Driven([](uitest::UserDriver& net) {
            net.TypeInto(CNetCfg::IDC_DEVICE_NAME, QStringLiteral("Refusing Hall"));
            net.Ok();
        }));
        root.Click(CTzk1000Dlg::IDC_NETWORK_CONFIGURATION);
        auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        ASSERT_TRUE(Within(2000, [&] { return apply->isEnabled(); })) << "Apply came on";
        e2e::SimAOk("received mac=" + clock.mac + " clear");
        script.Then(PasswordStep("wrong1"));
        boxes.Expect(QMessageBox::Ok);  // one for the device and its apply
        root.Click(apply);
        EXPECT_TRUE(Within(8000, [&] { return boxes.Boxes().size() >= 1 && !BoxUp(); })) << "the refusal was told";
        QTest::qWait(2500);  // time for anything that would still come
        ASSERT_EQ(boxes.Boxes().size(), 1u) << "one box for the device and its apply";
        EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Password Error");
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
                  "Password authentication error on device Refusing Clock\n\n"
                  "Not written: configuration sequence 0, network configuration.");
        EXPECT_TRUE(boxes.Boxes()[0].tookTheClick) << "OK did not close the box";
        const std::vector<int> codes = e2e::ReceivedCodes(clock.mac);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 13), 1) << "the refused section, once";
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 2), 0) << "the network settings went out after the refusal";
        stayedOpen = root.IsOpen();
        ASSERT_TRUE(stayedOpen) << "the dialog closed: the change was lost";
        EXPECT_TRUE(Within(4000, [&] { return apply->isEnabled(); })) << "the change is offered again";
        EXPECT_EQ(e2e::SimAOk("section mac=" + clock.mac + " name=CFG_0"), heldBefore) << "the clock took nothing";
        boxes.Expect(QMessageBox::Yes);
        root.Cancel();  // asks before the change is dropped
    }));
    ClickDevice("Refusing Clock");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(script.DialogsRun(), 4);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].title.toStdString(), "Configuration Changed");
}

// The clock refuses the password, and then is silent for a few seconds: the request for
// its records that follows the refusal is lost. It is asked again every few seconds until
// it answers, and it is not locked meanwhile: the change that did not go out stays
// offered. Once it answers, Apply with the right password lands and is verified, without
// a Discover.
TEST_F(MainWindowOnNetwork, RefusedClockSilentForAWhileIsAskedAgainAndTheRightPasswordLands)
{
    const GuardedClock clock("192.0.2.17", "Quiet%20Clock");
    const auto live = DiscoverGuarded(clock, "Quiet Clock");
    ASSERT_TRUE(live);
    const std::string heldBefore = e2e::SimAOk("section mac=" + clock.mac + " name=CFG_0");
    struct Unsilence {
        std::string line;
        ~Unsilence() { e2e::SimAOk(line); }
    } unsilence{"silence mac=" + clock.mac + " code=1 off"};
    trawlmark::ValidationList* list = trawlmark::ActiveValidationList();
    ASSERT_NE(list, nullptr);
    // The requests for its records the clock heard after the refused write; those before it
    // are the read that Apply makes just before it writes.
    auto discoversHeard = [&] {
        const std::vector<int> codes = e2e::ReceivedCodes(clock.mac);
        return std::count(std::find(codes.begin(), codes.end(), 13), codes.end(), 1);
    };

    ModalScript script;
    BoxClicker boxes;
    script.Then(uitest::Driven([&](uitest::UserDriver& root) {
        QPushButton* apply = EuRuleOffered(script, root);
        ASSERT_TRUE(apply);
        // The clock answers the read Apply makes before it writes; from then on it hears
        // requests for its records and answers none.
        e2e::SimAOk("silence mac=" + clock.mac + " code=1 after=1 on");
        e2e::SimAOk("received mac=" + clock.mac + " clear");
        script.Then(PasswordStep("wrong1"));
        boxes.Expect(QMessageBox::Ok);
        root.Click(apply);
        ASSERT_TRUE(Within(5000, [&] { return boxes.Boxes().size() == 1 && !BoxUp(); })) << "the refusal was told";
        EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Password Error");
        {
            // Before the write: the read, one request for the records of each platform.
            const std::vector<int> codes = e2e::ReceivedCodes(clock.mac);
            const auto write = std::find(codes.begin(), codes.end(), 13);
            ASSERT_NE(write, codes.end()) << "the write went out";
            EXPECT_EQ(std::vector<int>(codes.begin(), write), (std::vector<int>{1, 1})) << "the read before the write";
        }

        // Silent: not locked, the change offered; asked again at its interval.
        EXPECT_TRUE(Within(3000, [&] { return apply->isEnabled(); })) << "offered while the clock is silent";
        EXPECT_TRUE(live->IsReady()) << "locked while the clock is silent";
        EXPECT_TRUE(Within(8000, [&] { return discoversHeard() >= 2; })) << "asked once only";
        EXPECT_EQ(list->RecallCount(), 1u);

        // It answers again: the asking ends.
        e2e::SimAOk(unsilence.line);
        EXPECT_TRUE(Within(6000, [&] { return list->RecallCount() == 0; })) << "its answer was not taken";
        const long asked = discoversHeard();
        QTest::qWait(3500);
        EXPECT_EQ(discoversHeard(), asked) << "still asked after it answered";

        // The right password lands.
        ASSERT_TRUE(apply->isEnabled());
        ApplyWithTheRightPassword(script, root, *list);
    }));
    ClickDevice("Quiet Clock");
    EXPECT_EQ(script.DialogsRun(), 4);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no box after the right password";
    EXPECT_NE(e2e::SimAOk("section mac=" + clock.mac + " name=CFG_0"), heldBefore) << "the write landed";
    const timedate::DstRule rule = timedate::DstRuleFromCfg0(live->Cfg0.data(), live->Cfg0.size());
    EXPECT_EQ(timedate::ReadTransition(rule, timedate::Transition::End).month, 10) << "the clock reports the EU rule";
}

// The global password is on, and the clock refuses it. The global password is not sent to
// it again: the next Apply asks for the clock's password, and the right one lands. The
// global password stays as it is (on, with its text) until the person changes it.
TEST_F(MainWindowOnNetwork, RefusedGlobalPasswordIsNotSentAgainTheNextApplyAsks)
{
    const GuardedClock clock("192.0.2.22", "Global%20Clock");
    const auto live = DiscoverGuarded(clock, "Global Clock");
    ASSERT_TRUE(live);
    trawlmark::GlobalPassword& global = trawlmark::TheGlobalPassword();
    ASSERT_TRUE(global.SetText("wrong1"));
    global.SetEnabled(true);
    struct Off {
        ~Off()
        {
            trawlmark::TheGlobalPassword().Clear();
        }
    } off;
    const std::string heldBefore = e2e::SimAOk("section mac=" + clock.mac + " name=CFG_0");
    trawlmark::ValidationList* list = trawlmark::ActiveValidationList();
    ASSERT_NE(list, nullptr);

    ModalScript script;
    BoxClicker boxes;
    script.Then(uitest::Driven([&](uitest::UserDriver& root) {
        QPushButton* apply = EuRuleOffered(script, root);
        ASSERT_TRUE(apply);
        boxes.Expect(QMessageBox::Ok);
        root.Click(apply);  // the global password goes, without a prompt
        ASSERT_TRUE(Within(5000, [&] { return boxes.Boxes().size() == 1 && !BoxUp(); })) << "the refusal was told";
        EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Password Error");
        ASSERT_TRUE(Within(4000, [&] { return apply->isEnabled(); })) << "the change is offered again";
        EXPECT_EQ(e2e::SimAOk("section mac=" + clock.mac + " name=CFG_0"), heldBefore) << "the clock took nothing";

        // The next Apply asks; the right password lands.
        const int runBefore = script.DialogsRun();
        ApplyWithTheRightPassword(script, root, *list);
        EXPECT_EQ(script.DialogsRun(), runBefore + 1) << "the refused global password was sent again unasked";
    }));
    ClickDevice("Global Clock");
    EXPECT_EQ(script.DialogsRun(), 3);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no box after the right password";
    EXPECT_NE(e2e::SimAOk("section mac=" + clock.mac + " name=CFG_0"), heldBefore) << "the write landed";
    EXPECT_TRUE(global.Enabled()) << "the global password was switched off";
    EXPECT_EQ(global.Text(), "wrong1") << "the global password was changed";
}

// "Network Configuration" from the device's context menu, a new name typed, and a password
// the clock refuses: after the "Password Error" box the dialog comes again with the name
// the person typed, and with the right password the clock takes it.
TEST_F(MainWindowOnNetwork, RefusedNetworkConfigurationFromTheMenuComesAgainWithTheEdit)
{
    const GuardedClock clock("192.0.2.23", "Naming%20Clock");
    const auto live = DiscoverGuarded(clock, "Naming Clock");
    ASSERT_TRUE(live);
    trawlmark::ValidationList* list = trawlmark::ActiveValidationList();
    ASSERT_NE(list, nullptr);

    ModalScript script;
    BoxClicker boxes;
    QString reopenedWith;
    script.Then(PasswordStep("wrong1"));  // asked before the dialog opens
    script.Then(uitest::Driven([](uitest::UserDriver& net) {
        net.TypeInto(CNetCfg::IDC_DEVICE_NAME, QStringLiteral("Named Hall"));
        net.Ok();
    }));
    script.Then(PasswordStep("wrong1"));  // and at OK, as it was not remembered
    script.Then(uitest::Driven([&](uitest::UserDriver& net) {
        reopenedWith = net.Control<QLineEdit>(CNetCfg::IDC_DEVICE_NAME)->text();
        net.Ok();
    }));
    script.Then(PasswordStep("right1"));
    boxes.Expect(QMessageBox::Ok);

    auto items = DeviceItems(dlg_->Tree());
    ASSERT_EQ(items.count("Naming Clock"), 1u);
    QTreeWidget* tree = dlg_->Tree();
    tree->scrollToItem(items["Naming Clock"]);
    uitest::UserDriver(*dlg_, false)
        .ContextMenuAt(tree->viewport(), tree->visualItemRect(items["Naming Clock"]).center(),
                       QStringLiteral("Network Configuration"));
    ASSERT_TRUE(Within(8000, [&] { return boxes.Boxes().size() == 1 && !BoxUp(); })) << "the refusal was told";
    EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), "Password Error");
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              "Password authentication error on device Naming Clock\n\nNot written: network configuration.");
    ASSERT_TRUE(Within(4000, [&] { return script.DialogsRun() == 5; })) << "the change was lost";
    EXPECT_EQ(reopenedWith, QStringLiteral("Named Hall"));
    EXPECT_TRUE(Within(20000, [&] { return list->Count() == 0; })) << "the write was verified";
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no box after the right password";
    const auto nameHeard = [&] {
        const auto device = e2e::FindByMac(clock.mac);
        if (!device)
            return std::string();
        corva::TimedLock lock(device->Mutex, 1000, nullptr, nullptr);
        return device->DeviceName;
    };
    EXPECT_TRUE(Within(3000, [&] { return nameHeard() == "Named Hall"; })) << "the clock took the name";
}

// Thousands of listed devices that do not answer the next run (devices put into the list as
// the reply thread lists them, some in the families of simulated devices that do answer) are
// dropped at its end over several turns of the event loop: the tree ends with exactly the
// devices that answered, under their headers, and the list with them alone.
TEST_F(MainWindowOnNetwork, ThousandsDroppedAtTheEndOfARunLeaveOnlyTheDevicesThatAnswered)
{
    ASSERT_TRUE(DiscoverAndWait());
    const auto answered = DeviceItems(dlg_->Tree());
    ASSERT_EQ(answered.size(), sizeof kLocal / sizeof kLocal[0]);
    const QTreeWidgetItem* display = answered.at("Lobby Display")->parent();
    std::vector<QString> families;
    for (int i = 0; i < dlg_->Tree()->topLevelItemCount(); ++i)
        families.push_back(dlg_->Tree()->topLevelItem(i)->text(0));
    constexpr int kSilent = 3000;
    for (int i = 0; i < kSilent; ++i) {
        // Half of them in the simulated display's family and product, half in one of their own.
        auto d = std::make_shared<CNetAppliance>(i % 2 ? 2048 : 2049);
        const uint8_t mac[6] = {0x02, 0x51, 0x0D, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        d->SetMacAddress(mac);
        d->ShortId = CNetAppliance::ShortIdOf(mac);
        d->DeviceId = 1;
        d->FamilyGroupName = i % 2 ? display->parent()->text(0).toStdString() : "Silent Family";
        d->ModelDescription = i % 2 ? display->text(0).toStdString() : "Silent Model";
        d->DeviceName = "silent " + std::to_string(i);
        d->ResetReplyEvents();
        d->ReplyEvents[CV_REPLY_ANNOUNCEMENT].Set();
        ASSERT_EQ(CV_InsertItem(d), 0);
    }
    while (dlg_->UpdateDeviceTree()) {
    }
    ASSERT_EQ(DeviceItems(dlg_->Tree()).size(), answered.size() + kSilent);

    ASSERT_TRUE(DiscoverAndWait());
    const auto items = DeviceItems(dlg_->Tree());
    std::vector<QString> names, want;
    for (const auto& [name, item] : items)
        names.push_back(name);
    for (const auto& [name, item] : answered)
        want.push_back(name);
    EXPECT_EQ(names, want);
    std::vector<QString> familiesAfter;
    for (int i = 0; i < dlg_->Tree()->topLevelItemCount(); ++i)
        familiesAfter.push_back(dlg_->Tree()->topLevelItem(i)->text(0));
    EXPECT_EQ(familiesAfter, families) << "the silent family's header went with its devices";
    EXPECT_EQ(items.at("Lobby Display")->parent()->childCount(), 1);
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    ASSERT_EQ(CV_SnapshotDeviceList(devices, "test"), 0);
    EXPECT_EQ(devices.size(), answered.size());
}

}  // namespace
