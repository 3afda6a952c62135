// "Communications Control" on simulated master clocks in the private test network, as an
// operator uses it: telnet allowed through the root dialog's launcher resets the clock,
// which the verification waits out without a warning; an SNMP change resets a clock of
// firmware 5.x but not one of 4.x.
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "apply_on_network.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "trawlmark/admin/misccontroldlg.h"
#include "trawlmark/admin/snmpcontroldlg.h"
#include "trawlmark/admin/telnetcontroldlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/passwords.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using clocktest::Live;
using clocktest::Writes;
using e2e::SimDevice;
using std::chrono::milliseconds;

const SimDevice kTelnet{"192.0.2.80", "02:51:c0:00:02:50", "family=2048 device=1 name=telnet burst=full"};
// This clock and the next are set up alike except for firmware and name, so a difference in how
// they react to the same SNMP change comes from the version.
const SimDevice kSnmp5{"192.0.2.81", "02:51:c0:00:02:51", "family=2063 device=1 fw=5.1.0 aflags=1 name=snmp5 burst=full"};
const SimDevice kSnmp4{"192.0.2.82", "02:51:c0:00:02:52", "family=2063 device=1 fw=4.3.1 aflags=1 name=snmp4 burst=full"};
const SimDevice* const kDevices[] = {&kTelnet, &kSnmp5, &kSnmp4};

class CommsOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    // Runs once, before the first test of the suite. The global password is switched off only
    // inside the test network, whereas the devices are registered in either case.
    static void SetUpTestSuite()
    {
        if (e2e::InNetwork())
            trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
    }
};

TEST_F(CommsOnNetwork, TelnetAllowedResetsTheClockAndTheVerificationWaitsItOut)
{
    // Telnet off, port 23.
    Ok(std::string("set-section mac=") + kTelnet.mac + " name=CFG_0 at=5 hex=001700");
    Start({&kTelnet});
    auto live = Live<CTzk1000NetAppliance>(kTelnet);
    ASSERT_TRUE(live);
    // The click further down toggles the box, so the test only means something if the switch
    // starts at 0.
    ASSERT_EQ(live->Cfg0[5], 0);
    Ok(std::string("fault mac=") + kTelnet.mac + " resets=on reboot-ms=20000");

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    const int result = EditAndApplyAsUser(live, [](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        InCommunicationsControl(script, dlg, CTzk1000MiscControlDlg::IDC_TELNET_CONTROL, [](QDialog& telnet) {
            EXPECT_EQ(uikit::FindControl<QLineEdit>(&telnet, CTzk1000AllowTelnetControlDlg::IDC_TELNET_PORT)->text(),
                      QStringLiteral("23"));
            uikit::FindControl<QCheckBox>(&telnet, CTzk1000AllowTelnetControlDlg::IDC_ALLOW_TELNET)->click();
            return uitest::ModalScript::Accept(telnet);
        });
    });
    ExpectClosedForReset(boxes, result);
    // The payload is hex text with two characters to a byte, hence the factor 2 in the offsets.
    // Byte 12 is the section number and the section's own data starts at byte 13, so 13 + 5 is the
    // telnet switch. "011700" is the switch at 1 followed by port 0x0017, which is 23, low byte
    // first.
    const auto writes = Writes(kTelnet, 13);
    ASSERT_EQ(writes.size(), 1u) << "only section 0 went out";
    EXPECT_EQ(writes[0].payload.substr(2 * 12, 2), "00") << "section 0";
    EXPECT_EQ(writes[0].payload.substr(2 * (13 + 5), 6), "011700") << "telnet allowed, port 23";
    // The change stays listed until the verification has seen it on the clock; the list must be
    // empty afterwards.
    EXPECT_EQ(list_->Count(), 1u);

    // Silent for 20 s, then it announces; the long timing (15, 2, 90 s) sees it through.
    EXPECT_GE(AwaitRebootAndVerify(kTelnet, *live), 19000) << "silent while it rebooted";
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no warning followed";
    EXPECT_EQ(live->Cfg0[5], 1);
}

// The contact changed through "SNMP Control"; the OK of the dialog on 4.x needs a current
// community it accepts, so the device holds 0.
TEST_F(CommsOnNetwork, SnmpChangeResetsFirmwareFiveButNotFour)
{
    Ok(std::string("set-section mac=") + kSnmp4.mac + " name=SNMP at=14 hex=00");
    Start({&kSnmp5, &kSnmp4});
    // Both clocks are told to reset on a change, so the missing reboot of the 4.x clock cannot
    // come from its simulation being left without resets.
    for (const SimDevice* d : {&kSnmp5, &kSnmp4})
        Ok(std::string("fault mac=") + d->mac + " resets=on reboot-ms=2000");
    // One script serves both clocks, which keeps the operator's input identical.
    const auto changeContact = uitest::Driven([](uitest::UserDriver& snmp) {
        snmp.TypeInto(CSNMPControlDlg::IDC_CONTACT, QStringLiteral("noc-e2e"));
        snmp.Ok();
    });

    auto five = Live<CTzk1000NetAppliance>(kSnmp5);
    ASSERT_TRUE(five);
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        const int result = EditAndApplyAsUser(five, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
            InCommunicationsControl(script, dlg, CTzk1000MiscControlDlg::IDC_SNMP_CONTROL, changeContact);
        });
        ExpectClosedForReset(boxes, result);
        EXPECT_EQ(Writes(kSnmp5, 18).size(), 1u);
        AwaitRebootAndVerify(kSnmp5, *five);
        EXPECT_EQ(list_->Count(), 0u);
        EXPECT_EQ(boxes.Boxes().size(), 1u) << "no warning followed";
    }

    auto four = Live<CTzk1000NetAppliance>(kSnmp4);
    ASSERT_TRUE(four);
    // No answer is prepared, because no message box may appear on this path; the check at the end
    // confirms it.
    uitest::MessageBoxRecorder boxes;  // none
    const int result = EditAndApplyAsUser(four, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        InCommunicationsControl(script, dlg, CTzk1000MiscControlDlg::IDC_SNMP_CONTROL, changeContact);
    });
    EXPECT_EQ(result, 0) << "not reset-causing: the dialog stayed open";
    const auto writes = Writes(kSnmp4, 18);
    ASSERT_EQ(writes.size(), 1u);
    // Here the data starts at byte 12 and the contact lies 39 bytes into the record. Sixteen hex
    // characters are eight bytes: the seven of "noc-e2e" and the terminating zero.
    EXPECT_EQ(writes[0].payload.substr(2 * (12 + 39), 16), e2e::Hex("noc-e2e") + "00");
    EXPECT_EQ(RebootsSinceStart(kSnmp4), 0u) << "the clock was reset";
    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(corva::text(four->Snmp, 39, 13), "noc-e2e");
}

}  // namespace
