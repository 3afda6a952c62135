// The device panel and the input and output launchers on simulated devices in the private
// test network, as a user meets them: a click on the clock opens the root dialog with the
// model, its module lines, version, serial number and title; a newer-platform reference
// lists its options (and, with -production, its processor); "Input Control" on a clock
// with a receiver in slot 0 asks for the status first, and opens anyway after about 3 s
// when the device stays silent; "Output Control" refuses a duration with a letter, and
// after OK "Apply" writes CFG_0 with bytes 0-4 as edited.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "corvalink/builders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "config_on_network.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/clockconfig/outputcontroldlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using namespace trawlmark;
using std::chrono::milliseconds;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

const SimDevice kClock{"192.0.2.80", "02:51:c0:00:02:50",
                       "family=64 device=7 fw=4.3.1 serial=4242 name=yard64 burst=full"};
const SimDevice kReceiver{"192.0.2.81", "02:51:c0:00:02:51",
                          "family=2063 device=1 fw=5.11.58 aflags=1 name=receiver burst=full"};
const SimDevice kRef{"192.0.2.82", "02:51:c0:00:02:52",
                     "family=2072 device=1 platform=newer name=ref password=refpass3 options=2100 burst=full"};
const SimDevice* const kDevices[] = {&kClock, &kReceiver, &kRef};

// CFG_1 bytes 4-75: the six module slots, each a 16-bit code (type in the high byte) and
// ten further bytes; `types` by slot, 0 empty.
std::string ModuleTableHex(const std::array<uint8_t, 6>& types)
{
    std::string hex;
    for (uint8_t type : types) {
        char code[5];
        std::snprintf(code, sizeof code, "00%02x", type);
        hex += code + std::string(20, '0');
    }
    return hex;
}

class PanelOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
        Ok(std::string("set-section mac=") + kClock.mac + " name=CFG_1 at=4 hex=" +
           ModuleTableHex({0, 1, 0, 0, 3, 0}));
        Ok(std::string("set-section mac=") + kReceiver.mac + " name=CFG_1 at=4 hex=" +
           ModuleTableHex({3, 1, 0, 0, 0, 0}));
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start(kDevices);
    }

    void TearDown() override
    {
        ProductionMode = false;
        ConfigDialogOnNetwork::TearDown();
    }
};

QString Text(CTzk1000Dlg& dlg, int id)
{
    return dlg.Control<QLabel>(id)->text();
}

TEST_F(PanelOnNetwork, FirstPlatformClockShowsModelModulesVersionSerialAndTitle)
{
    auto device = Find(kClock);
    ASSERT_TRUE(device);
    const std::string model = device->ModelName;
    MessageBoxRecorder none;
    EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& dlg, ModalScript&) {
        EXPECT_EQ(Text(dlg, CTzk1000Dlg::IDC_DEVICE_TEXT),
                  QString::fromStdString(model + "\nTZK5000\n -TCG\n -GPS/GNSS\n"));
        EXPECT_EQ(Text(dlg, CTzk1000Dlg::IDC_VERSION_TEXT), QStringLiteral("4.3.1\n"));
        EXPECT_EQ(Text(dlg, CTzk1000Dlg::IDC_SERIAL_TEXT), QStringLiteral("4242\n"));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("yard64  Device Settings"));
        EXPECT_FALSE(dlg.Control(CTzk1000Dlg::IDC_INPUT_CONTROL)->isHidden());
        EXPECT_FALSE(dlg.Control(CTzk1000Dlg::IDC_OUTPUT_CONTROL)->isHidden());
        return ModalScript::Reject(dlg);
    }));
}

TEST_F(PanelOnNetwork, NewerPlatformReferenceListsItsOptionsAndTheProcessorInProduction)
{
    auto device = Find(kRef);
    ASSERT_TRUE(device);
    const std::string model = device->ModelName;
    MessageBoxRecorder none;
    EXPECT_TRUE(InRootDialog(
        device,
        [&](CTzk1000Dlg& dlg, ModalScript&) {
            const QString options = QString::fromStdString(model + "\n\nInstalled Options:\nPTP, TCR\n");
            EXPECT_EQ(Text(dlg, CTzk1000Dlg::IDC_DEVICE_TEXT), options);
            EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ref  Device Settings"));
            // The program started with -production: the next refresh adds the processor.
            ProductionMode = true;
            EXPECT_TRUE(WaitFor([&] { return Text(dlg, CTzk1000Dlg::IDC_DEVICE_TEXT) != options; },
                                milliseconds(CTzk1000Dlg::kDevicePanelMs + 500)));
            EXPECT_EQ(Text(dlg, CTzk1000Dlg::IDC_DEVICE_TEXT), options + "\nCPU is K66");
            return ModalScript::Reject(dlg);
        },
        "refpass3"));
}

TEST_F(PanelOnNetwork, InputControlAsksForTheStatusAndOpensAnywayWhenTheDeviceIsSilent)
{
    auto device = Find(kReceiver);
    ASSERT_TRUE(device);
    MessageBoxRecorder boxes;
    std::vector<int> answered;
    std::vector<int> silent;
    qint64 silentMs = 0;
    int inputOpened = 0;
    const auto openInput = [&](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([&](QDialog& d) {
            EXPECT_NE(dynamic_cast<CTzk1000InputControlDlg*>(&d), nullptr) << d.metaObject()->className();
            ++inputOpened;
            return ModalScript::Accept(d);
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_INPUT_CONTROL)->click();
    };
    EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
        e2e::SimAOk(std::string("received mac=") + kReceiver.mac + " clear");
        openInput(root, script);
        answered = e2e::ReceivedCodes(kReceiver.mac);
        EXPECT_TRUE(boxes.Boxes().empty());

        e2e::SimAOk(std::string("received mac=") + kReceiver.mac + " clear");
        e2e::SimAOk(std::string("silence mac=") + kReceiver.mac + " code=5 on");
        boxes.Expect(uikit::IDOK);
        QElapsedTimer t;
        t.start();
        openInput(root, script);
        silentMs = t.elapsed();
        silent = e2e::ReceivedCodes(kReceiver.mac);
        e2e::SimAOk(std::string("silence mac=") + kReceiver.mac + " code=5 off");
        return ModalScript::Reject(root);
    }));
    EXPECT_EQ(inputOpened, 2) << "the dialog opens either way";
    ASSERT_FALSE(answered.empty());
    EXPECT_LE(answered.size(), 3u) << "the device answered the first request";
    EXPECT_EQ(answered, std::vector<int>(answered.size(), 5));
    EXPECT_EQ(silent, std::vector<int>(12, 5));
    EXPECT_GE(silentMs, 12 * 250);
    EXPECT_LT(silentMs, 6000);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Problem"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Device receiver did not respond to requests for a status update."));
}

TEST_F(PanelOnNetwork, OutputControlDurationIsCheckedAndApplyWritesItIntoSectionZero)
{
    auto device = Find(kReceiver);
    ASSERT_TRUE(device);
    MessageBoxRecorder boxes;
    EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
        // Typed as a person types: a duration with a letter is refused and the dialog stays;
        // the box, ticked over the clock's own non-zero flag, is left alone.
        script.Then([&](QDialog& out) {
            EXPECT_NE(dynamic_cast<CTzk1000OutputControlDlg*>(&out), nullptr) << out.metaObject()->className();
            uitest::UserDriver user(out);
            boxes.Expect(uikit::IDOK);
            user.TypeInto(CTzk1000OutputControlDlg::IDC_OUTAGE_DURATION, QStringLiteral("12a"));
            user.Ok();
            EXPECT_TRUE(out.isVisible()) << "the dialog stays";
            user.TypeInto(CTzk1000OutputControlDlg::IDC_OUTAGE_DURATION, QStringLiteral("86400"));
            user.Ok();
            return static_cast<int>(uikit::IDOK);
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_OUTPUT_CONTROL)->click();
        // Then the duration emptied: forever.
        script.Then([&](QDialog& out) {
            uitest::UserDriver user(out);
            user.TypeInto(CTzk1000OutputControlDlg::IDC_OUTAGE_DURATION, QString());
            user.Key(Qt::Key_Delete);
            user.Ok();
            return static_cast<int>(uikit::IDOK);
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_OUTPUT_CONTROL)->click();
        PressApply(root);
        return static_cast<int>(uikit::IDOK);
    }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Dissemination seconds value can be numeric only.  Please enter a new value."));
    std::this_thread::sleep_for(milliseconds(200));
    std::vector<std::string> writes;
    for (const e2e::Heard& heard : e2e::ReceivedBy(kReceiver.mac))
        if (heard.Command() == 13)
            writes.push_back(heard.Payload());
    ASSERT_EQ(writes.size(), 1u);
    // The password field, section number 0, then CFG_0: allowed (the clock's own non-zero
    // flag, kept while its box stays ticked), 0 seconds.
    ASSERT_GE(writes[0].size(), 2 * 18u);
    EXPECT_EQ(writes[0].substr(24, 2), "00");
    EXPECT_NE(writes[0].substr(26, 2), "00");
    EXPECT_EQ(writes[0].substr(28, 8), "00000000");
}

}  // namespace
