// The production dialog with its target on a USB port, driven by control id as an
// operator drives it. The device simulator plays a newer-platform device on a
// pseudo-terminal and opens no socket; the dialog is already open when the port arrives
// (handed to the library as the udev monitor hands an arrival), so the operator ticks
// " USB connection" by hand, presses Locate, chooses the firmware folder (HEX files made
// by GNU objcopy and srec_cat), the product and an option, and presses Start. The
// library's reply thread reads the port as in the program and the dialog's own timers
// step the update; only the machine's clock jumps over the 10 s the device takes to
// restart after completion. The device must end holding every module byte for byte as
// the HEX files decode (the hole between two runs filled with 0xFF).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvalink/interfaces.h"
#include "corvalink/platform/clock.h"
#include "corvalink/usbports.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "flashwright/productiondlg.h"
#include "flashwright/regconfigtzkupdate.h"
#include "flashwright/tzkupdateswitches.h"
#include "flashwright/tzkupdateusersetupdlg.h"
#include "flashwright/updatemachine.h"
#include "gui_app.h"
#include "uikit/programstart.h"
#include "uikit_script.h"

extern char** environ;

namespace {

using Dlg = CTZKUpdateProductionDlg;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr const char* kMacText = "02:51:0a:00:00:78";
constexpr const char* kPassword = "Tern-Rock-8";

class ShiftedClock : public UpdateMachineClock {
public:
    uint64_t now() override { return corva::SteadyMilliseconds() + offset; }
    uint64_t offset = 0;
};

// Runs a tool to its end; its exit status, 127 when it could not be started.
int RunTool(const std::vector<std::string>& args)
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 127;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(gen());
    return b;
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lets the dialog's timers, the queued work and the painting run until `done` or the
// time is up; whether `done` held.
bool RunEventsUntil(const std::function<bool()>& done, milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

class ProductionOverUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Short: the control socket's path must fit a Unix socket address.
        char dir[] = "/tmp/qvprodusb-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        folder_ = dir_ + "/firmware";
        fs::create_directories(folder_);

        const std::string control = dir_ + "/ctl";
        const std::string link = dir_ + "/port";
        std::vector<std::string> args = {QV_DEVSIM_PATH, "--control",   control, "--pty", link,
                                         "--no-network", "--die-with-parent"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid_, QV_DEVSIM_PATH, nullptr, nullptr, argv.data(), environ), 0)
            << "cannot start " << QV_DEVSIM_PATH;
        ASSERT_TRUE(sim_.Connect(control.c_str(), std::chrono::seconds(10))) << "devsim did not start";
        Sim(std::string("add mac=") + kMacText +
            " family=2072 device=1 platform=newer fw=1.4.0 bootloader=0.9.2 password=" + kPassword + " pty=pty0");
        // A block size that divides none of the images, small enough that the download
        // (one block per 10 ms step at the most) outlasts several ticks of the 500 ms
        // progress timer; requests repeated after 200 ms.
        Sim(std::string("update set mac=") + kMacText + " modules=12:4,13:2,14:1 block=96 repeat=200");
        char target[256] = {};
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        ASSERT_GT(n, 0) << "no link at " << link;
        slave_ = std::string(target, static_cast<size_t>(n));

        Switches = TZKUpdateSwitches{};
        Switches.engineering = true;
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
        settings_->strPassword = kPassword;

        // No CV_Init: the library holds no network interface, so nothing of this test can
        // leave by the machine's own adapters. The port record comes with the arrival.
        CV_ExitEvent.ResetEvent();
        replyThread_ = std::thread([] { Process_CV_Replies(); });
    }

    void TearDown() override
    {
        dlg_.reset();
        if (replyThread_.joinable()) {
            CV_ExitEvent.Set();
            replyThread_.join();
            CV_ExitEvent.ResetEvent();
        }
        {
            std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
            for (auto& record : CV_InterfaceList)
                if (record->IsPort())
                    Close_Serial(*record);
        }
        CV_Cleanup();
        settings_.reset();
        Switches = TZKUpdateSwitches{};
        if (pid_ > 0) {
            if (sim_.Connected())
                sim_.Command("quit", std::chrono::seconds(5));
            int status = 0;
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    ADD_FAILURE() << "devsim did not end on quit";
                    break;
                }
                std::this_thread::sleep_for(milliseconds(10));
            }
        }
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }

    std::string Sim(const std::string& line)
    {
        const std::string r = sim_.Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
        return r;
    }

    // The three module files as the firmware build would leave them; the images they
    // must decode to go to `images_` (the device's module order: 12, 13, 14).
    void MakeModuleFiles()
    {
        auto tool = [](const std::vector<std::string>& args) {
            const int status = RunTool(args);
            ASSERT_NE(status, 127) << args[0] << " not found in PATH (scripts/setup installs it)";
            ASSERT_EQ(status, 0) << args[0] << " failed";
        };
        const Bytes text = RandomBytes(6000, 21);
        WriteFile(dir_ + "/text.bin", text);
        tool({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x00000400", dir_ + "/text.bin",
              folder_ + "/JpxTextSegment_5.hex"});
        // Two runs with a hole between them, long records.
        const Bytes low = RandomBytes(2100, 22);
        const Bytes high = RandomBytes(1901, 23);
        WriteFile(dir_ + "/low.bin", low);
        WriteFile(dir_ + "/high.bin", high);
        tool({"srec_cat", dir_ + "/low.bin", "-binary", "-offset", "0x28000", dir_ + "/high.bin", "-binary",
              "-offset", "0x28c00", "-o", folder_ + "/JpxPrimary_5.hex", "-intel", "-Output_Block_Size", "64"});
        Bytes primary = low;
        primary.resize(0x28c00 - 0x28000, 0xFF);
        primary.insert(primary.end(), high.begin(), high.end());
        const Bytes boot = RandomBytes(500, 24);
        WriteFile(dir_ + "/boot.bin", boot);
        tool({"objcopy", "-I", "binary", "-O", "ihex", dir_ + "/boot.bin", folder_ + "/JpxBootloader_5.hex"});
        images_ = {text, primary, boot};
    }

    template <class W = QWidget>
    W* C(int id)
    {
        W* w = dlg_->Control<W>(id);
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }

    bool ActivityLogHas(const QString& text)
    {
        auto* list = C<QListWidget>(Dlg::IDC_ACTIVITY_LOG);
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().endsWith(text))
                return true;
        return false;
    }

    // Any box or child dialog a test does not script fails the test instead of waiting
    // for a person.
    uitest::MessageBoxRecorder strayBoxes_;
    uitest::ModalScript strayDialogs_;
    std::string dir_, folder_, slave_;
    pid_t pid_ = -1;
    devsim::Client sim_;
    ShiftedClock clock_;
    std::unique_ptr<CRegConfigTZKUpdate> settings_;
    std::thread replyThread_;
    std::unique_ptr<Dlg> dlg_;
    std::vector<Bytes> images_;
};

TEST_F(ProductionOverUsb, AnOperatorUpdatesASimulatedDeviceLocatedOnAUsbPort)
{
    MakeModuleFiles();
    ASSERT_EQ(images_.size(), 3u);

    dlg_ = std::make_unique<Dlg>();
    dlg_->MachineCreated = [this](CUpdateStateMachine& m) { m.SetClock(&clock_); };
    dlg_->show();
    // No USB port was up when the dialog started: the address is what it offers.
    auto* usb = C<QCheckBox>(Dlg::IDC_USB_CONNECTION);
    EXPECT_FALSE(usb->isChecked());
    EXPECT_TRUE(C<QLineEdit>(Dlg::IDC_IPADDRESS)->isEnabled());

    // The device is plugged in; the port opens as the udev monitor would open it.
    CV_HandleDeviceChange("add", slave_);
    CNetInterface* port = nullptr;
    {
        std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
        for (auto& record : CV_InterfaceList)
            if (record->isUSB && record->portPath == slave_)
                port = record.get();
    }
    ASSERT_NE(port, nullptr) << "no port record for " << slave_;
    ASSERT_TRUE(port->enabled && port->up) << "the port record was not opened";

    usb->click();
    EXPECT_TRUE(usb->isChecked());
    EXPECT_FALSE(C<QLineEdit>(Dlg::IDC_IPADDRESS)->isEnabled());

    // Setup: Browse to the folder, OK.
    const auto previous = CTZKUpdateUserSetupDlg::SetFolderBrowser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(folder_); });
    {
        uitest::ModalScript script;
        script.Then([](QDialog& d) {
            d.findChild<QPushButton*>(QStringLiteral("c1013"))->click();
            return uitest::ModalScript::Accept(d);
        });
        C<QCheckBox>(Dlg::IDC_FIRMWARE_UPDATE)->click();
        C<QPushButton>(Dlg::IDC_SETUP)->click();
    }
    CTZKUpdateUserSetupDlg::SetFolderBrowser(previous);
    ASSERT_EQ(dlg_->FirmwareFolder(), folder_);
    EXPECT_EQ(dlg_->ProgrammingFlags(), 7u);

    // The product: family HVL6000, its one device, then two options of the newer platform.
    C<QCheckBox>(Dlg::IDC_SET_CONFIGURATION)->click();
    auto* family = C<QComboBox>(Dlg::IDC_FAMILY);
    const int index = family->findText(QStringLiteral("HVL6000"));
    ASSERT_GE(index, 0);
    family->setCurrentIndex(index);
    emit family->activated(index);
    auto* device = C<QComboBox>(Dlg::IDC_DEVICE);
    const int deviceIndex = device->findText(QStringLiteral("HVL6000"));
    ASSERT_GE(deviceIndex, 0);
    device->setCurrentIndex(deviceIndex);
    emit device->activated(deviceIndex);
    for (const int option : {production::IDC_TRH_ADD_PTP, production::IDC_TRH_ADD_PORT3_SFP}) {
        auto* box = C<QCheckBox>(option);
        ASSERT_TRUE(box->isEnabled()) << "option " << option;
        box->click();
        EXPECT_TRUE(box->isChecked()) << "option " << option;
    }

    // Locate on the port.
    C<QPushButton>(Dlg::IDC_LOCATE)->click();
    ASSERT_TRUE(RunEventsUntil([&] { return !dlg_->IsSearching(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(dlg_->IsFound()) << "the device on " << slave_ << " was not found";
    ASSERT_NE(dlg_->CurrentDevice(), nullptr);
    EXPECT_EQ(dlg_->CurrentDevice()->Interface, port);
    EXPECT_EQ(C<QLabel>(Dlg::IDC_APP_VERSION)->text(), QStringLiteral("1.4.0"));
    EXPECT_EQ(C<QLabel>(Dlg::IDC_MAC_ADDRESS)->text().toLower(), QString::fromLatin1(kMacText));
    EXPECT_TRUE(ActivityLogHas(QStringLiteral("Completed USB device location, found ") +
                               QString::fromStdString(dlg_->CurrentDevice()->DeviceName) + QStringLiteral(".")));

    C<QPushButton>(Dlg::IDC_START)->click();
    CUpdateStateMachine* m = dlg_->UpdateMachine();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(dlg_->Timer(Dlg::TIMER_STEP)->isActive());

    // What the operator sees while it runs, as the 500 ms timer writes it.
    std::set<uint32_t> progressSeen;
    std::set<std::string> statesShown;
    bool detailShown = false;
    const bool done = RunEventsUntil(
        [&] {
            if (m->GetState() == CLIENT_PROG_STATE_PERFORM_DOWNLOAD)
                progressSeen.insert(m->Progress);
            statesShown.insert(C<QLabel>(Dlg::IDC_MACHINE_STATE)->text().toStdString());
            if (C<QLabel>(Dlg::IDC_MACHINE_DETAIL)->text().contains(QStringLiteral("% (block ")))
                detailShown = true;
            // The device restarts for 10 s after its last module: no need to wait for it.
            if (m->GetState() == CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY)
                clock_.offset += 1000;
            return m->IsFinal();
        },
        std::chrono::seconds(90));
    const std::string mac = std::string(" mac=") + kMacText;
    ASSERT_TRUE(done) << "state " << ClientProgStateSymbol(m->GetState()) << "\n" << Sim("update status" + mac);
    ASSERT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED)
        << PrgErrorSymbol(m->GetError()) << "\n"
        << Sim("update status" + mac);
    EXPECT_EQ(m->GetError(), PRG_ERR_SUCCESS);
    EXPECT_EQ(port->errorCount, 0u);

    // Progress advanced through the download, and the operator was shown it.
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_GE(progressSeen.size(), 3u) << "progress barely moved";
    EXPECT_EQ(*progressSeen.rbegin(), 100u);
    EXPECT_EQ(statesShown.count("Programming"), 1u);
    EXPECT_TRUE(detailShown) << "no block progress in the detail text";

    // The end: the success text, the duration, and a new Locate needed for the next Start.
    RunEventsUntil([&] { return C<QLabel>(Dlg::IDC_MACHINE_STATE)->text().toStdString() == m->GetStateText(); },
                   std::chrono::seconds(3));
    EXPECT_EQ(C<QLabel>(Dlg::IDC_MACHINE_STATE)->text().toStdString(), ClientProgStateText(CLIENT_PROG_STATE_COMPLETED));
    EXPECT_TRUE(C<QLabel>(Dlg::IDC_MACHINE_DETAIL)->text().startsWith(QStringLiteral("Duration: ")));
    EXPECT_EQ(dlg_->CurrentDevice(), nullptr);
    EXPECT_FALSE(dlg_->Timer(Dlg::TIMER_STEP)->isActive());

    // The device holds every module as the HEX files decode.
    const std::string status = Sim("update status" + mac);
    EXPECT_NE(status.find(" modules=3"), std::string::npos) << status;
    // Setup's programming flags and the chosen product (family 2072, device 1, least
    // significant byte first behind the guard word) reached the device over the port.
    EXPECT_NE(status.find(" flags=0x00000007 "), std::string::npos) << status;
    const size_t config = status.find(" config=");
    ASSERT_NE(config, std::string::npos) << status;
    EXPECT_EQ(status.substr(config + 8 + 8, 16), "1808000001000000") << status;
    const char* const products[] = {"12", "13", "14"};
    for (size_t k = 0; k < images_.size(); ++k) {
        SCOPED_TRACE("module " + std::to_string(k + 1));
        const std::string file = dir_ + "/held" + std::to_string(k + 1) + ".bin";
        const std::string r = Sim("update module" + mac + " n=" + std::to_string(k + 1) + " path=" + file);
        EXPECT_NE(r.find(std::string(" product=") + products[k] + " "), std::string::npos) << r;
        EXPECT_NE(r.find(" result=ok "), std::string::npos) << r;
        const Bytes held = ReadFile(file);
        ASSERT_EQ(held.size(), images_[k].size());
        EXPECT_TRUE(held == images_[k]) << "the device holds other bytes";
    }
}

}  // namespace
