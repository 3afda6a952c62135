// The production dialog in the private test network, driven by control id as an operator
// drives it: the firmware folder chosen in Setup (HEX files made by GNU objcopy), the
// product chosen, a simulated newer-platform device located by its address, Start. The
// library's reply thread runs as in the program and the dialog's own timers step the
// update for real; only the machine's clock jumps over the 10 s the device takes to
// restart after completion. The simulator must end up holding every module byte for
// byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/interfaces.h"
#include "corvalink/workers.h"
#include "devsim_client.h"
#include "e2e_support.h"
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
using production_steps::RunEventsUntil;
namespace fs = std::filesystem;

constexpr const char* kIp = "192.0.2.62";
constexpr const char* kMacText = "02:51:0a:00:00:62";
constexpr const char* kPassword = "Kestrel-44";
// A second device whose password was set longer than the first platform's 11 characters.
constexpr const char* kLongIp = "192.0.2.63";
constexpr const char* kLongMacText = "02:51:0a:00:00:63";
constexpr const char* kLongPassword = "Kestrel-Nineteen-44";

Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i * 37u + seed * 11u) % 253u);
    return b;
}

class ProductionE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        e2e::AddSimDevices({{'a', std::string("add ip=") + kIp + " mac=" + kMacText +
                                      " family=2072 device=1 platform=newer fw=1.4.0 bootloader=0.9.2 password=" +
                                      kPassword},
                               {'a', std::string("add ip=") + kLongIp + " mac=" + kLongMacText +
                                         " family=2072 device=1 platform=newer fw=1.4.0 bootloader=0.9.2 password=" +
                                         kLongPassword}});
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        ASSERT_TRUE(sim_.Connect(std::getenv("QV_SIM_A")));
        for (const char* mac : {kMacText, kLongMacText}) {
            Sim(std::string("update reset mac=") + mac);
            Sim(std::string("received mac=") + mac + " clear");
        }

        Switches = TZKUpdateSwitches{};
        Switches.engineering = true;
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
        settings_->strPassword = kPassword;

        ASSERT_NO_FATAL_FAILURE(production_steps::StartLibrary(replyThread_));

        char folder[] = "/tmp/qv-prodfw-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
    }

    void TearDown() override
    {
        dlg_.reset();
        production_steps::StopLibrary(replyThread_);
        settings_.reset();
        Switches = TZKUpdateSwitches{};
        std::error_code ec;
        if (!folder_.empty())
            fs::remove_all(folder_, ec);
    }

    std::string Sim(const std::string& line)
    {
        const std::string r = sim_.Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
        return r;
    }

    // A module file as the firmware build would leave it: a binary turned into Intel HEX
    // by objcopy at `address`.
    void WriteModule(const std::string& name, const Bytes& bytes, uint32_t address)
    {
        ASSERT_EQ(update_support::WriteModuleHex(folder_, folder_, name, bytes, address), "");
    }

    // The three module files made from patterns (seeds `seed` to `seed` + 2): the text
    // segment at 0, the primary application at the start of its space, the boot loader at
    // `bootAt`. Their bytes, in the order the device asks for them.
    std::vector<Bytes> WriteModules(size_t textSize, size_t primarySize, size_t bootSize, uint8_t seed, uint32_t bootAt)
    {
        std::vector<Bytes> images = {Pattern(textSize, seed), Pattern(primarySize, static_cast<uint8_t>(seed + 1)),
                                     Pattern(bootSize, static_cast<uint8_t>(seed + 2))};
        WriteModule("JpxTextSegment_5.hex", images[0], 0x0);
        WriteModule("JpxPrimary_5.hex", images[1], 0x28000);
        WriteModule("JpxBootloader_5.hex", images[2], bootAt);
        return images;
    }

    template <class W = QWidget>
    W* C(int id)
    {
        return production_steps::Control<W>(*dlg_, id);
    }

    void Open() { dlg_ = production_steps::Open(clock_); }

    void LocateByAddress(const char* ip = kIp)
    {
        C<QLineEdit>(Dlg::IDC_IPADDRESS)->setText(QString::fromLatin1(ip));
        ASSERT_TRUE(production_steps::Locate(*dlg_));
        ASSERT_TRUE(dlg_->IsFound());
        ASSERT_NE(dlg_->CurrentDevice(), nullptr);
        EXPECT_EQ(C<QLabel>(Dlg::IDC_APP_VERSION)->text(), QStringLiteral("1.4.0"));
    }

    // Any box or child dialog a test does not script fails the test instead of waiting
    // for a person.
    uitest::MessageBoxRecorder strayBoxes_;
    uitest::ModalScript strayDialogs_;
    devsim::Client sim_;
    update_support::ShiftedClock clock_;
    std::unique_ptr<CRegConfigTZKUpdate> settings_;
    std::thread replyThread_;
    std::string folder_;
    std::unique_ptr<Dlg> dlg_;
};

// Every module the simulator at `macText` holds, byte for byte as `expected` (in order).
void ExpectModules(devsim::Client& sim, const char* macText, const std::vector<const Bytes*>& expected)
{
    const std::string mac = std::string(" mac=") + macText;
    const std::string status = sim.Command("update status" + mac);
    EXPECT_NE(status.find("modules=" + std::to_string(expected.size())), std::string::npos) << status;
    for (size_t n = 1; n <= expected.size(); ++n) {
        const std::string r = sim.Command("update module" + mac + " n=" + std::to_string(n));
        const std::optional<std::string> got = update_support::ModuleHex(r);
        ASSERT_TRUE(got) << r;
        EXPECT_EQ(*got, update_support::Hex(*expected[n - 1])) << "module " << n;
    }
}

TEST_F(ProductionE2e, AnOperatorUpdatesASimulatedDeviceLocatedByAddress)
{
    const std::vector<Bytes> images = WriteModules(3000, 5000, 1500, 1, 0x100);

    Open();
    // Setup: Browse to the folder, OK.
    production_steps::SetupWithFolder(*dlg_, folder_);
    EXPECT_EQ(dlg_->FirmwareFolder(), folder_);
    EXPECT_EQ(settings_->strLastFolder, folder_);
    EXPECT_EQ(dlg_->ProgrammingFlags(), 7u);

    // The product: HVL6000 (its one device is chosen with it) with PTP.
    C<QCheckBox>(Dlg::IDC_SET_CONFIGURATION)->click();
    ASSERT_NO_FATAL_FAILURE(production_steps::Choose(*C<QComboBox>(Dlg::IDC_FAMILY), QStringLiteral("HVL6000")));
    C<QCheckBox>(production::IDC_TRH_ADD_PTP)->click();

    LocateByAddress();

    C<QPushButton>(Dlg::IDC_START)->click();
    CUpdateStateMachine* m = dlg_->UpdateMachine();
    ASSERT_NE(m, nullptr);

    bool shot = false;
    uint32_t highestProgress = 0;
    const std::string artefacts = QV_ARTEFACT_DIR;
    const bool done = production_steps::RunToFinal(*m, clock_, [&] {
        if (m->GetState() == CLIENT_PROG_STATE_PERFORM_DOWNLOAD && m->Progress > 0) {
            highestProgress = std::max(highestProgress, m->Progress);
            if (!shot) {
                dlg_->UpdateProgressText();
                std::error_code ec;
                fs::create_directories(artefacts, ec);
                shot = dlg_->grab().save(QString::fromStdString(artefacts + "/flashwright_production.png"));
            }
        }
    });
    ASSERT_TRUE(done) << "state " << ClientProgStateSymbol(m->GetState());
    ASSERT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());
    EXPECT_TRUE(shot) << "screenshot in " << artefacts;
    EXPECT_GT(highestProgress, 0u);

    // The dialog's view of the end: the success text, the duration, and a new Locate
    // needed for the next Start.
    production_steps::ExpectCompletedView(*dlg_, *m);
    dlg_->UpdateProgressText();
    EXPECT_TRUE(dlg_->grab().save(QString::fromStdString(artefacts + "/flashwright_production_done.png")))
        << "screenshot of the end in " << artefacts;

    ExpectModules(sim_, kMacText, {&images[0], &images[1], &images[2]});
}

TEST_F(ProductionE2e, ADeviceWithANineteenCharacterPasswordIsUpdated)
{
    const std::vector<Bytes> images = WriteModules(2000, 2500, 700, 4, 0x0);
    ASSERT_EQ(std::string(kLongPassword).size(), 19u);
    settings_->strPassword = kLongPassword;

    Open();
    production_steps::SetupWithFolder(*dlg_, folder_);
    LocateByAddress(kLongIp);
    C<QPushButton>(Dlg::IDC_START)->click();
    CUpdateStateMachine* m = dlg_->UpdateMachine();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {})) << ClientProgStateSymbol(m->GetState());
    ASSERT_EQ(m->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m->GetError());
    production_steps::ExpectCompletedView(*dlg_, *m);
    ExpectModules(sim_, kLongMacText, {&images[0], &images[1], &images[2]});
}

TEST_F(ProductionE2e, ACorruptSecondModuleFileFailsTheRunBeforeTheDeviceHearsAnything)
{
    WriteModules(2000, 2500, 700, 7, 0x0);
    // One checksum digit of the primary application's third record changed, as a damaged
    // copy would have it.
    const std::string primaryPath = (fs::path(folder_) / "JpxPrimary_5.hex").string();
    Bytes hex = update_support::ReadFile(primaryPath);
    size_t at = 0;
    for (int line = 0; line < 3; ++line)
        at = std::find(hex.begin() + static_cast<long>(at), hex.end(), '\n') - hex.begin() + 1;
    const size_t checksum = at - 3;  // "..XX\r\n"
    hex[checksum] = hex[checksum] == '0' ? '1' : '0';
    update_support::WriteFile(primaryPath, hex);

    Open();
    production_steps::SetupWithFolder(*dlg_, folder_);
    LocateByAddress();
    QApplication::processEvents();
    const std::string before = Sim(std::string("received mac=") + kMacText);

    C<QPushButton>(Dlg::IDC_START)->click();
    CUpdateStateMachine* m = dlg_->UpdateMachine();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(production_steps::RunToFinal(*m, clock_, [] {}));
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_FAILURE);
    EXPECT_EQ(m->GetError(), PRG_ERR_HEX_CHECKSUM) << PrgErrorSymbol(m->GetError());

    // The activity list names the file and why; the state texts say the run failed.
    RunEventsUntil([&] { return C<QLabel>(Dlg::IDC_MACHINE_STATE)->text() == QStringLiteral("Failed"); },
                   std::chrono::seconds(60));
    // The result is the file's own fault.
    EXPECT_TRUE(C<QLabel>(Dlg::IDC_MACHINE_DETAIL)
                    ->text()
                    .startsWith(QStringLiteral("Firmware file JpxPrimary_5.hex cannot be used: 1 Error: Checksum error "
                                               "@ line 3")))
        << C<QLabel>(Dlg::IDC_MACHINE_DETAIL)->text().toStdString();
    auto* log = C<QListWidget>(Dlg::IDC_ACTIVITY_LOG);
    bool named = false, why = false;
    for (int i = 0; i < log->count(); ++i) {
        const QString line = log->item(i)->text();
        named = named || line.endsWith(QString::fromStdString("file read error -5 for: " + primaryPath));
        why = why || line.contains(QStringLiteral("firmware file refused: 1 Error: Checksum error @ line 3"));
    }
    EXPECT_TRUE(named);
    EXPECT_TRUE(why);

    // The device heard nothing and holds no block.
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(Sim(std::string("received mac=") + kMacText), before) << "the device heard something after Start";
    const std::string status = Sim(std::string("update status mac=") + kMacText);
    EXPECT_NE(status.find(" modules=0"), std::string::npos) << status;
}

TEST_F(ProductionE2e, StartWithoutAFirmwareFolderSendsTheDeviceNothing)
{
    Open();
    LocateByAddress();
    QApplication::processEvents();
    const std::string before = Sim(std::string("received mac=") + kMacText);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    C<QCheckBox>(Dlg::IDC_FIRMWARE_UPDATE)->click();
    C<QPushButton>(Dlg::IDC_START)->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), Dlg::kNoFirmwareText);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Update error"));

    RunEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(Sim(std::string("received mac=") + kMacText), before) << "the device heard something after Start";
}

}  // namespace
