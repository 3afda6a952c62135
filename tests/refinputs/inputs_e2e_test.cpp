// The receiver, alpha display and pulse output settings on simulated master clocks in the
// private test network, as a user sets them: "Input Control", "GPS/GNSS" on a clock whose
// status reports a u-blox receiver (Galileo ticked, a 150 ns cable delay), "Alpha
// Configuration" on a clock with a 12-character display ("TIME" as message 1), and
// "Output Control", "Programmable Pulse Output" (an interval of 0.0012 s), each with OK
// and then Apply in the configuration dialog; the receiver's "Reset to Defaults" on a
// clock with a 321 ns cable delay, which the clock keeps. What the device then holds, and that the
// verifications end without a word.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "apply_on_network.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "trawlmark/serialtime/alphaconfigdlg.h"
#include "trawlmark/refinputs/gnssreceiverdlg.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/clockconfig/moduletable.h"
#include "trawlmark/clockconfig/outputcontroldlg.h"
#include "trawlmark/refinputs/ppomoduledlg.h"
#include "trawlmark/passwords/passwords.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using namespace clockconfig;
using uitest::ModalScript;
using uitest::TypeInto;

const SimDevice kGnss{"192.0.2.90", "02:51:c0:00:02:90", "family=2063 device=1 fw=5.11.58 name=gnss burst=full"};
// Device id 0x20002080: a 12-character alphanumeric display.
const SimDevice kAlpha{"192.0.2.91", "02:51:c0:00:02:91",
                       "family=2050 device=536879232 fw=5.11.58 name=alpha burst=full"};
const SimDevice kPpo{"192.0.2.92", "02:51:c0:00:02:92", "family=2063 device=1 fw=5.11.58 name=ppo burst=full"};
// A u-blox clock that compensates a 321 ns antenna cable.
const SimDevice kCabled{"192.0.2.93", "02:51:c0:00:02:93", "family=2063 device=1 fw=5.11.58 name=cabled burst=full"};
const SimDevice* const kDevices[] = {&kGnss, &kAlpha, &kPpo, &kCabled};

// Byte `at` of a hex payload.
std::string HexByte(const std::string& hex, size_t at, size_t count = 1)
{
    return hex.size() >= 2 * (at + count) ? hex.substr(2 * at, 2 * count) : std::string();
}

class InputSettingsOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!PrepareLanA(kDevices))
            return;
        // The receiver and the pulse output in their module slots.
        SetModule(kGnss, MODULE_GNSS_RECEIVER);
        SetModule(kPpo, MODULE_PPO);
        // u-blox: interference detection on at 3 and 7 dB, GPS only, no reset pending.
        SetRecord(kGnss, "UBLOX", kUbloxInterferenceAt, {1, 3, 7, 0, kGnssGps, 0});
        SetRecord(kGnss, "CFG_1", kGnssOffsetAt, {0, 0, 0, 0});
        SetModule(kCabled, MODULE_GNSS_RECEIVER);
        SetRecord(kCabled, "UBLOX", kUbloxInterferenceAt, {1, 3, 7, 0, kGnssGps, 0});
        SetRecord(kCabled, "CFG_1", kGnssOffsetAt, {0x41, 0x01, 0, 0});
        // Alpha display: no messages, message 1 shown, full date, medium speed and hold.
        std::vector<uint8_t> alpha(CTzk1000NetAppliance::kAlpha12Size, 0);
        alpha[kAlphaShowAt] = 0x02;
        alpha[kAlphaDateModeAt] = 1;
        alpha[kAlphaScrollSpeedAt] = 4;
        alpha[kAlphaHoldAt] = 2;
        SetRecord(kAlpha, "12ALPHA", 0, alpha);
        // Pulses at the top of the second: 2 ms and 3 ms, 5 cycles, starting high.
        std::vector<uint8_t> ppo(CTzk1000NetAppliance::kPpoCfgSize, 0);
        ppo[kPpoModeAt] = 2;
        corva::setLe32(ppo, kPpoInterval1At, 4);
        corva::setLe32(ppo, kPpoInterval2At, 6);
        corva::setLe32(ppo, kPpoCyclesAt, 5);
        ppo[kPpoDebounceAt] = 10;
        SetRecord(kPpo, "PPO_CFG", 0, ppo);
    }

    static void SetModule(const SimDevice& d, uint8_t type)
    {
        std::vector<uint8_t> slot(kModuleSlotSize, 0);
        corva::setLe16(slot, 0, static_cast<uint16_t>(type << 8));
        SetRecord(d, "CFG_1", kModuleTableAt, slot);
    }
    static std::string Held(const SimDevice& d, const char* record)
    {
        const std::string reply = Ok(std::string("section mac=") + d.mac + " name=" + record);
        return reply.size() > 3 ? reply.substr(3) : std::string();
    }

    // In the root dialog of `d`: `edit` (which scripts the dialogs it opens), then Apply;
    // the verification then runs to its end.
    void EditAndApply(const SimDevice& d, const std::function<void(CTzk1000Dlg&, ModalScript&)>& edit)
    {
        Start({&d});
        uitest::MessageBoxRecorder none;
        const int result = EditAndApplyAsUser(e2e::FindByMac(d.mac), [&](CTzk1000Dlg& root, ModalScript& script) {
            edit(root, script);
            // What a launcher asked while opening is not part of the write.
            Ok(std::string("received mac=") + d.mac + " clear");
        });
        EXPECT_EQ(result, 0) << "the dialog stays open after Apply";
        Verify(15);
        EXPECT_EQ(list_->Count(), 0u) << "the verifications cleared";
    }

    static QPushButton* Shown(QWidget* dialog, int id)
    {
        auto* button = uikit::FindControl<QPushButton>(dialog, id);
        EXPECT_TRUE(button && !button->isHidden() && button->isEnabled()) << "button " << id;
        return button;
    }
};

TEST_F(InputSettingsOnNetwork, GalileoAndCableDelayReachTheUbloxRecordAndCfg1)
{
    if (!e2e::InNetwork())
        GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    EditAndApply(kGnss, [](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([&script](QDialog& input) {
            script.Then([](QDialog& receiver) {
                EXPECT_NE(dynamic_cast<CTzk1000GpsUbloxModuleDlg*>(&receiver), nullptr)
                    << receiver.metaObject()->className();
                uikit::FindControl<QCheckBox>(&receiver, CTzk1000GpsUbloxModuleDlg::IDC_GALILEO)->click();
                TypeInto(receiver, CTzk1000GpsUbloxModuleDlg::IDC_OFFSET, QStringLiteral("150"));
                return ModalScript::Accept(receiver);
            });
            if (QPushButton* gps = Shown(&input, CTzk1000InputControlDlg::IDC_GPS))
                gps->click();
            return ModalScript::Accept(input);
        });
        Shown(&root, CTzk1000Dlg::IDC_INPUT_CONTROL)->click();
    });
    const std::vector<clocktest::Received> ublox = clocktest::Writes(kGnss, 48);
    ASSERT_EQ(ublox.size(), 1u);
    EXPECT_EQ(HexByte(ublox[0].payload, kUbloxGnssAt), "05") << "GPS and Galileo";
    const std::string held = Held(kGnss, "UBLOX");
    EXPECT_EQ(HexByte(held, kUbloxInterferenceAt, 6), "010307000500");
    EXPECT_EQ(HexByte(Held(kGnss, "CFG_1"), kGnssOffsetAt, 4), "96000000") << "150 ns";
}

TEST_F(InputSettingsOnNetwork, ReceiverResetToDefaultsKeepsTheClocksCableDelay)
{
    if (!e2e::InNetwork())
        GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    using U = CTzk1000GpsUbloxModuleDlg;
    EditAndApply(kCabled, [](CTzk1000Dlg& root, ModalScript& script) {
        script.Then(uitest::Driven([&script](uitest::UserDriver& input) {
            script.Then(uitest::Driven([](uitest::UserDriver& receiver) {
                EXPECT_EQ(receiver.Control<QLineEdit>(U::IDC_OFFSET)->text(), QStringLiteral("321"));
                receiver.TypeInto(U::IDC_OFFSET, QStringLiteral("500"));
                uitest::MessageBoxRecorder flagged;
                flagged.Expect();  // "Configuration Reset"
                receiver.Click(U::IDC_RESET_DEFAULTS);
            }));
            input.Click(CTzk1000InputControlDlg::IDC_GPS);
            input.Ok();
        }));
        uitest::UserDriver(root).Click(CTzk1000Dlg::IDC_INPUT_CONTROL);
    });
    const std::vector<clocktest::Received> ublox = clocktest::Writes(kCabled, 48);
    ASSERT_EQ(ublox.size(), 1u);
    EXPECT_EQ(HexByte(ublox[0].payload, kUbloxResetAt), "01") << "the receiver's reset was ordered";
    EXPECT_TRUE(clocktest::Writes(kCabled, 13).empty()) << "no configuration sequence went out";
    EXPECT_EQ(HexByte(Held(kCabled, "CFG_1"), kGnssOffsetAt, 4), "41010000") << "still 321 ns";
}

TEST_F(InputSettingsOnNetwork, TimeIsCentredOnTheTwelveCharacterDisplay)
{
    if (!e2e::InNetwork())
        GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    EditAndApply(kAlpha, [](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([](QDialog& alpha) {
            EXPECT_NE(dynamic_cast<C12alphaConfigDlg*>(&alpha), nullptr) << alpha.metaObject()->className();
            TypeInto(alpha, C12alphaConfigDlg::IDC_MESSAGE_1, QStringLiteral("TIME"));
            return ModalScript::Accept(alpha);
        });
        Shown(&root, CTzk1000Dlg::IDC_ALPHA_CONFIGURATION)->click();
    });
    ASSERT_EQ(clocktest::Writes(kAlpha, 17).size(), 1u);
    const std::string held = Held(kAlpha, "12ALPHA");
    EXPECT_EQ(held.substr(0, 2 * 13), e2e::Hex("    TIME    ") + "00");
    EXPECT_EQ(HexByte(held, kAlphaShowAt, 4), "02010402") << "the settings as they were";
}

TEST_F(InputSettingsOnNetwork, PulseIntervalRoundsToTheHalfMillisecondGrid)
{
    if (!e2e::InNetwork())
        GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    EditAndApply(kPpo, [](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([&script](QDialog& output) {
            script.Then([](QDialog& ppo) {
                EXPECT_NE(dynamic_cast<CTzk1000PpoModuleDlg*>(&ppo), nullptr) << ppo.metaObject()->className();
                TypeInto(ppo, CTzk1000PpoModuleDlg::IDC_INTERVAL_1, QStringLiteral("0.0012"));
                // Choosing the mode again stores the controls and fills them from the record.
                auto* modes = uikit::FindControl<QComboBox>(&ppo, CTzk1000PpoModuleDlg::IDC_MODE);
                emit modes->activated(modes->currentIndex());
                EXPECT_EQ(uikit::FindControl<QLineEdit>(&ppo, CTzk1000PpoModuleDlg::IDC_INTERVAL_1)->text(),
                          QStringLiteral("0.0010"));
                return ModalScript::Accept(ppo);
            });
            if (QPushButton* ppo = Shown(&output, CTzk1000OutputControlDlg::IDC_PPO))
                ppo->click();
            return ModalScript::Accept(output);
        });
        Shown(&root, CTzk1000Dlg::IDC_OUTPUT_CONTROL)->click();
    });
    ASSERT_EQ(clocktest::Writes(kPpo, 15).size(), 1u);
    const std::string held = Held(kPpo, "PPO_CFG");
    EXPECT_EQ(HexByte(held, kPpoInterval1At, 4), "02000000");
    EXPECT_EQ(HexByte(held, kPpoInterval2At, 4), "06000000");
}

}  // namespace
