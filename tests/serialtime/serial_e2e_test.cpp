// The serial time interfaces on simulated master clocks in the private test network, as an
// operator sets them: on a first-platform clock of family 2063, NMEA output on Ethernet
// (address and port through "Port Settings") and Truetime/Kinemetrics on RS232 at 9600 7E2
// through "Output Control", Apply: the CFG_1 write carries them and the verification ends
// without a word; then "NMEA Client" is refused while Truetime/Kinemetrics is on. On a
// code-signal generator (2067, device 1) switching the DY-5 serial port to input resets
// the clock, which the verification waits out.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "apply_on_network.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/serialtime/codesignaldlg.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/clockconfig/outputcontroldlg.h"
#include "trawlmark/serialtime/portsettingsdlg.h"
#include "trawlmark/serialtime/serialdlgs.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/passwords.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using clocktest::Live;
using clocktest::Writes;
using e2e::SimDevice;
using uitest::ModalScript;
using uitest::TypeInto;
using namespace clockconfig;

const SimDevice kClock{"192.0.2.80", "02:51:c0:00:02:50", "family=2063 device=1 fw=5.1.0 name=serial burst=full"};
const SimDevice kDy5{"192.0.2.81", "02:51:c0:00:02:51", "family=2067 device=1 fw=5.1.0 name=dy5 burst=full"};
const SimDevice* const kDevices[] = {&kClock, &kDy5};

void Press(QDialog& d, int id)
{
    auto* b = uikit::FindControl<QAbstractButton>(&d, id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_FALSE(b->isHidden()) << id;
    b->click();
}

// The bytes `first`..`last` of CFG_1 as a section-1 write carries them (after the 12-byte
// password field and the section number).
std::string Cfg1Bytes(const clocktest::Received& write, size_t first, size_t last)
{
    return write.payload.substr(2 * (13 + first), 2 * (last - first + 1));
}

class SerialOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!e2e::InNetwork())
            return;
        trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
        // Every serial interface off, on a clean slate.
        Ok(std::string("set-section mac=") + kClock.mac + " name=CFG_1 at=76 hex=" + std::string(2 * 102, '0'));
    }
};

TEST_F(SerialOnNetwork, NmeaOnEthernetAndTruetimeOnRs232GoOutVerifiedThenNmeaInputIsRefused)
{
    if (!e2e::InNetwork())
        GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    Start({&kClock});
    auto live = Live<CTzk1000NetAppliance>(kClock);
    ASSERT_TRUE(live);

    uitest::MessageBoxRecorder boxes;  // none while setting and applying
    const int result = EditAndApplyAsUser(live, [](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([&script](QDialog& output) {
            // "NMEA": GGA and RMC on Ethernet to 192.0.2.200:5017 with the identifier.
            script.Then(uitest::Driven([&script](uitest::UserDriver& nmea) {
                nmea.Click(CTzk1000NmeaOutputDlg::IDC_GGA);
                nmea.Click(CTzk1000NmeaOutputDlg::IDC_RMC);
                nmea.Click(CTzk1000NmeaOutputDlg::IDC_ETHERNET);
                script.Then([](QDialog& ethernet) {
                    TypeInto(ethernet, CTZK1000Ethernet_IO_Dlg::IDC_ADDRESS, QStringLiteral("192.0.2.200"));
                    TypeInto(ethernet, CTZK1000Ethernet_IO_Dlg::IDC_PORT, QStringLiteral("5017"));
                    Press(ethernet, CTZK1000Ethernet_IO_Dlg::IDC_YES);
                    return ModalScript::Accept(ethernet);
                });
                nmea.Click(CTzk1000NmeaOutputDlg::IDC_PORT_SETTINGS);
                nmea.Ok();
            }));
            Press(output, CTzk1000OutputControlDlg::IDC_NMEA);
            // "Truetime/Kinemetrics": on RS232 at 9600 baud, 7 data bits, even parity, 2 stop bits.
            script.Then(uitest::Driven([&script](uitest::UserDriver& truetime) {
                truetime.Click(CTzk1000TruetimeOutputDlg::IDC_ENABLE);
                truetime.Click(CTzk1000TruetimeOutputDlg::IDC_RS232);
                script.Then(uitest::Driven([](uitest::UserDriver& port) {
                    port.Click(CSerialPortSettings::IDC_9600);
                    port.Click(CSerialPortSettings::IDC_DATA_7);
                    port.Click(CSerialPortSettings::IDC_PARITY_EVEN);
                    port.Click(CSerialPortSettings::IDC_STOP_2);
                    port.Ok();
                }));
                truetime.Click(CTzk1000TruetimeOutputDlg::IDC_PORT_SETTINGS);
                truetime.Ok();
            }));
            Press(output, CTzk1000OutputControlDlg::IDC_TRUETIME);
            return ModalScript::Accept(output);
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_OUTPUT_CONTROL)->click();
    });
    EXPECT_EQ(result, 0) << "not reset-causing: the dialog stayed open";

    std::vector<clocktest::Received> cfg1;
    for (const clocktest::Received& w : Writes(kClock, 13)) {
        if (w.payload.substr(2 * 12, 2) == "01")
            cfg1.push_back(w);
    }
    ASSERT_EQ(cfg1.size(), 1u) << "one CFG_1 write";
    const clocktest::Received& w = cfg1[0];
    EXPECT_EQ(Cfg1Bytes(w, 108, 109), "0101") << "GGA and RMC";
    EXPECT_EQ(Cfg1Bytes(w, 117, 117), "02") << "Ethernet";
    EXPECT_EQ(Cfg1Bytes(w, 118, 118), "00") << "RMC once a second";
    EXPECT_EQ(Cfg1Bytes(w, 164, 170), "c80200c0" "9913" "01") << "192.0.2.200, port 5017, identifier";
    EXPECT_EQ(Cfg1Bytes(w, 152, 152), "01");
    EXPECT_EQ(Cfg1Bytes(w, 153, 160), "80250000" "07" "02" "02" "00") << "9600 7E2 on RS232";
    EXPECT_EQ(Cfg1Bytes(w, 162, 162), "00") << "the time kind the clock held, left untouched, is kept";

    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(corva::le16(live->Cfg1, kNmeaOutputSentences), 0x0101);
    EXPECT_EQ(corva::le32(live->Cfg1, kTruetimeLine), 9600u);

    // NMEA input on RS232 now meets the Truetime/Kinemetrics output.
    uitest::MessageBoxRecorder refused;
    refused.Expect(uikit::IDOK);
    InRootDialog(live, [](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([](QDialog& input) {
            Press(input, CTzk1000InputControlDlg::IDC_NMEA_CLIENT);
            return ModalScript::Accept(input);
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_INPUT_CONTROL)->click();
        return static_cast<int>(uikit::IDCANCEL);
    });
    ASSERT_EQ(refused.Boxes().size(), 1u);
    EXPECT_EQ(refused.Boxes()[0].title, QStringLiteral("Configuration Conflict"));
    EXPECT_TRUE(refused.Boxes()[0].text.startsWith(QStringLiteral("Truetime/Kinemetrics output is enabled.")));
}

TEST_F(SerialOnNetwork, Dy5SerialInputResetsTheClockAndTheVerificationWaitsItOut)
{
    if (!e2e::InNetwork())
        GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    // The port off, its baud rate already the standard 4800: only the direction changes its
    // value (the person chooses 4800 as it stands).
    Ok(std::string("set-section mac=") + kDy5.mac + " name=CFG_1 at=193 hex=00");
    Ok(std::string("set-section mac=") + kDy5.mac + " name=TC_GEN at=64 hex=01");
    Start({&kDy5});
    auto live = Live<CTzk1000NetAppliance>(kDy5);
    ASSERT_TRUE(live);
    Ok(std::string("fault mac=") + kDy5.mac + " resets=on reboot-ms=2000");

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    const int result = EditAndApplyAsUser(live, [](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([&script](QDialog& input) {
            script.Then(uitest::Driven([](uitest::UserDriver& serial) {
                serial.Click(CDY5SerialSelect::IDC_ENABLE);
                serial.Click(CDY5SerialSelect::IDC_4800);
                serial.Ok();
            }));
            Press(input, CTzk1000InputControlDlg::IDC_DY5_SERIAL_INPUT);
            return ModalScript::Accept(input);
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_INPUT_CONTROL)->click();
    });
    ExpectClosedForReset(boxes, result);
    // The person chose 4800 (clicked it, though it stood chosen): a choice is the person's
    // whatever it held, so it is written, and a baud rate the device had taken meanwhile
    // would have been asked about, never kept unsaid.
    const std::vector<clocktest::Received> tcGen = Writes(kDy5, 11);
    ASSERT_EQ(tcGen.size(), 1u) << "the baud rate chosen is written";
    EXPECT_EQ(tcGen[0].payload.substr(2 * kDy5SerialBaud, 2), "01") << "4800";
    AwaitRebootAndVerify(kDy5, *live);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no warning followed";
    EXPECT_EQ(live->Cfg1[kDy5SerialDirection], kDy5DirectionInput);
    EXPECT_EQ(live->TcGen[kDy5SerialBaud], 1);
}

}  // namespace
