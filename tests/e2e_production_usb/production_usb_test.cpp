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

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/interfaces.h"
#include "corvalink/usbports.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "devsim_pty.h"
#include "flashwright/productiondlg.h"
#include "flashwright/regconfigtzkupdate.h"
#include "flashwright/tzkupdateswitches.h"
#include "flashwright/updatemachine.h"
#include "gui_app.h"
#include "production_dialog_steps.h"
#include "uikit/programstart.h"
#include "uikit_script.h"
#include "update_support.h"

namespace {

using Dlg = CTZKUpdateProductionDlg;
using Bytes = std::vector<uint8_t>;
using update_support::ReadFile;
namespace fs = std::filesystem;

constexpr const char* kMacText = "02:51:0a:00:00:78";
constexpr const char* kPassword = "Tern-Rock-8";

class ProductionOverUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(devsim_.Start(QV_DEVSIM_PATH, "/tmp/qvprodusb-XXXXXX")) << devsim_.Error();
        dir_ = devsim_.Folder();
        folder_ = dir_ + "/firmware";
        fs::create_directories(folder_);
        Sim(std::string("add mac=") + kMacText +
            " family=2072 device=1 platform=newer fw=1.4.0 bootloader=0.9.2 password=" + kPassword + " pty=pty0");
        // A block size that divides none of the images, small enough that the download
        // (one block per 10 ms step at the most) outlasts several ticks of the 500 ms
        // progress timer; requests repeated after 200 ms.
        Sim(std::string("update set mac=") + kMacText + " modules=12:4,13:2,14:1 block=96 repeat=200");
        slave_ = devsim_.Slave();
        ASSERT_FALSE(slave_.empty()) << "no link at " << devsim_.LinkPath();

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
        update_support::ClosePortsAndCleanup();
        settings_.reset();
        Switches = TZKUpdateSwitches{};
        // Also removes the folder with the firmware and the modules read back.
        if (!devsim_.Stop())
            ADD_FAILURE() << "devsim did not end on quit";
    }

    std::string Sim(const std::string& line)
    {
        const std::string r = devsim_.client.Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
        return r;
    }

    // The three module files as the firmware build would leave them; the images they
    // must decode to go to `images_` (the device's module order: 12, 13, 14).
    void MakeModuleFiles()
    {
        std::string error;
        images_ = update_support::MakeModuleFiles(dir_, folder_, {2100, 1901, 0x28c00, 21}, error);
        ASSERT_EQ(error, "");
    }

    template <class W = QWidget>
    W* C(int id)
    {
        return production_steps::Control<W>(*dlg_, id);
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
    DevsimOnPty devsim_;
    std::string dir_, folder_, slave_;
    update_support::ShiftedClock clock_;
    std::unique_ptr<CRegConfigTZKUpdate> settings_;
    std::thread replyThread_;
    std::unique_ptr<Dlg> dlg_;
    std::vector<Bytes> images_;
};

TEST_F(ProductionOverUsb, AnOperatorUpdatesASimulatedDeviceLocatedOnAUsbPort)
{
    MakeModuleFiles();
    ASSERT_EQ(images_.size(), 3u);

    dlg_ = production_steps::Open(clock_);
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
    production_steps::SetupWithFolder(*dlg_, folder_);
    ASSERT_EQ(dlg_->FirmwareFolder(), folder_);
    EXPECT_EQ(dlg_->ProgrammingFlags(), 7u);

    // The product: family HVL6000, its one device, then two options of the newer platform.
    C<QCheckBox>(Dlg::IDC_SET_CONFIGURATION)->click();
    ASSERT_NO_FATAL_FAILURE(production_steps::Choose(*C<QComboBox>(Dlg::IDC_FAMILY), QStringLiteral("HVL6000")));
    ASSERT_NO_FATAL_FAILURE(production_steps::Choose(*C<QComboBox>(Dlg::IDC_DEVICE), QStringLiteral("HVL6000")));
    for (const int option : {production::IDC_TRH_ADD_PTP, production::IDC_TRH_ADD_PORT3_SFP}) {
        auto* box = C<QCheckBox>(option);
        ASSERT_TRUE(box->isEnabled()) << "option " << option;
        box->click();
        EXPECT_TRUE(box->isChecked()) << "option " << option;
    }

    // Locate on the port.
    ASSERT_TRUE(production_steps::Locate(*dlg_));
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
    const bool done = production_steps::RunToFinal(*m, clock_, [&] {
        if (m->GetState() == CLIENT_PROG_STATE_PERFORM_DOWNLOAD)
            progressSeen.insert(m->Progress);
        statesShown.insert(C<QLabel>(Dlg::IDC_MACHINE_STATE)->text().toStdString());
        if (C<QLabel>(Dlg::IDC_MACHINE_DETAIL)->text().contains(QStringLiteral("% (block ")))
            detailShown = true;
    });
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
    production_steps::ExpectCompletedView(*dlg_, *m);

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
