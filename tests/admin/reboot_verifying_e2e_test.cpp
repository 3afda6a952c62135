// A reboot refused while a section the clock took is still being verified, on simulated
// master clocks in the private test network, as an operator meets it: the SNMP contact
// changed through "Communications Control" and applied with the right password, then
// "Reboot Device" with a wrong one, from "Administrative Functions" in the same root
// dialog, or from the device menu. A refusal ends only what it refused: one "Password
// Error" box names the reboot as not carried out, never the section, whether the
// section's answer came or was lost on the way (the clock took the write, its answer never
// came, the apply learnt of it from the answer to a discovery behind it), and also while
// the record the clock sent back still differs from what was written (a clock that applies
// the change late); the section's verification goes on and confirms it without a box.
// Every simulated clock's records are as before but the contact written.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "apply_on_network.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "case_name.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/admin/misccontroldlg.h"
#include "trawlmark/admin/snmpcontroldlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/passwords.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using clocktest::Live;
using clocktest::Writes;
using e2e::SimDevice;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

// One clock per case, on firmware 4 (an SNMP write does not reset it).
const SimDevice kAnswered{"192.0.2.100", "02:51:c0:00:02:64",
                          "family=2063 device=1 fw=4.3.1 aflags=1 name=answered password=gate4 burst=full"};
const SimDevice kLost{"192.0.2.101", "02:51:c0:00:02:65",
                      "family=2063 device=1 fw=4.3.1 aflags=1 name=lost password=gate4 burst=full"};
const SimDevice kLateAnswered{"192.0.2.102", "02:51:c0:00:02:66",
                              "family=2063 device=1 fw=4.3.1 aflags=1 name=late-answered password=gate4 burst=full"};
const SimDevice kLateLost{"192.0.2.103", "02:51:c0:00:02:67",
                          "family=2063 device=1 fw=4.3.1 aflags=1 name=late-lost password=gate4 burst=full"};
const SimDevice kMenu{"192.0.2.104", "02:51:c0:00:02:68",
                      "family=2063 device=1 fw=4.3.1 aflags=1 name=menu-clock password=gate4 burst=full"};
const SimDevice* const kDevices[] = {&kAnswered, &kLost, &kLateAnswered, &kLateLost, &kMenu};

constexpr char kRight[] = "gate4";
constexpr char kWrong[] = "wrong4";
constexpr char kContact[] = "noc-reboot";
constexpr size_t kContactAt = 39;  // in the SNMP record

enum class Road { Administrative, DeviceMenu };

struct RebootCase {
    const char* name;
    const SimDevice* clock;
    bool ackLost;      // the clock takes the SNMP write but its answer is lost
    // The clock applies the change late: what it sends back differs from what was written
    // (the write stored with the contact's first byte changed) until after the refusal,
    // when it holds what was written. Its verification is then still comparing when the
    // reboot is refused.
    bool appliedLate;
    Road road;
};

void PrintTo(const RebootCase& c, std::ostream* os)
{
    *os << c.name;
}

const RebootCase kCases[] = {
    {"AdministrativeAnswered", &kAnswered, false, false, Road::Administrative},
    {"AdministrativeAnswerLost", &kLost, true, false, Road::Administrative},
    {"AdministrativeAnsweredAppliedLate", &kLateAnswered, false, true, Road::Administrative},
    {"AdministrativeAnswerLostAppliedLate", &kLateLost, true, true, Road::Administrative},
    // The menu is refused while the section is verified; once confirmed, the reboot.
    {"DeviceMenuAnswerLost", &kMenu, true, false, Road::DeviceMenu},
};

// Every record of every simulated clock, by clock and name; the status records, which
// follow the clock's time, left out.
using Records = std::map<std::string, std::string>;
Records AllRecords()
{
    Records out;
    for (const SimDevice* d : kDevices) {
        const std::string list = e2e::SimAOk(std::string("sections mac=") + d->mac);
        std::istringstream words(list);
        std::string word;
        words >> word >> word;  // "ok <n>"
        while (words >> word) {
            const std::string name = word.substr(0, word.find('='));
            if (name.find("STATUS") != std::string::npos)
                continue;
            const std::string reply = e2e::SimAOk(std::string("section mac=") + d->mac + " name=" + name);
            out[std::string(d->mac) + " " + name] = reply.substr(3);
        }
    }
    return out;
}

class RebootWhileVerifying : public clocktest::ApplyOnNetwork, public ::testing::WithParamInterface<RebootCase> {
protected:
    static void SetUpTestSuite()
    {
        if (!PrepareLanA(kDevices))
            return;
        // The SNMP dialog's OK on firmware 4 needs a current community it accepts.
        for (const SimDevice* d : kDevices)
            Ok(std::string("set-section mac=") + d->mac + " name=SNMP at=14 hex=00");
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    }

    // The contact changed through "Communications Control" and applied with the right
    // password, in the root dialog of `device`; `then` runs in the same root dialog.
    void ApplyContact(const std::shared_ptr<CNetAppliance>& device,
                      const std::function<void(CTzk1000Dlg&, ModalScript&)>& then)
    {
        EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& dlg, ModalScript& script) {
            InCommunicationsControl(script, dlg, CTzk1000MiscControlDlg::IDC_SNMP_CONTROL,
                                    uitest::Driven([](uitest::UserDriver& snmp) {
                                        snmp.TypeInto(CSNMPControlDlg::IDC_CONTACT, QString::fromLatin1(kContact));
                                        snmp.Ok();
                                    }));
            script.Then(GivePassword(kRight));
            PressApply(dlg);
            EXPECT_EQ(dlg.result(), 0) << "not reset-causing: the dialog stays open";
            then(dlg, script);
            return static_cast<int>(uikit::IDCANCEL);
        }));
    }
};

TEST_P(RebootWhileVerifying, RefusalNamesOnlyTheRebootAndTheSectionIsConfirmed)
{
    const RebootCase& c = GetParam();
    const SimDevice& clock = *c.clock;
    Start({&clock});
    auto live = Live<CTzk1000NetAppliance>(clock);
    ASSERT_TRUE(live);
    const Records before = AllRecords();
    if (c.ackLost)
        Ok(std::string("fault mac=") + clock.mac + " lose-ack=1");
    if (c.appliedLate)
        Ok(std::string("fault mac=") + clock.mac + " alter=SNMP:" + std::to_string(kContactAt));

    MessageBoxRecorder boxes;
    ApplyContact(live, [&](CTzk1000Dlg& root, ModalScript& script) {
        ASSERT_EQ(Writes(clock, 18).size(), 1u) << "the SNMP write went out";
        ASSERT_EQ(list_->Count(), 1u) << "and is being verified";
        if (c.road != Road::Administrative)
            return;
        script.Then([&](QDialog& dialog) {
            auto* admin = dynamic_cast<CTzk1000AdministrativeDlg*>(&dialog);
            EXPECT_NE(admin, nullptr) << dialog.metaObject()->className();
            if (!admin)
                return ModalScript::Reject(dialog);
            boxes.Expect(uikit::IDYES);
            script.Then(GivePassword(kWrong));
            admin->Control<QPushButton>(CTzk1000AdministrativeDlg::IDC_REBOOT)->click();
            return ModalScript::Accept(dialog);
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_ADMINISTRATIVE)->click();
    });
    if (c.ackLost) {
        EXPECT_NE(Ok(std::string("fault mac=") + clock.mac).find(" acks-lost=1 "), std::string::npos)
            << "the SNMP write's answer was lost";
    }

    if (c.road == Road::DeviceMenu) {
        trawlmark::DeviceCommands commands(HostOn(live, password_));
        boxes.Expect();
        EXPECT_EQ(commands.PrepareContextMenu(), nullptr) << "no menu while the section is verified";
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes().back().text.toStdString(), trawlmark::kNotAccessibleMenu);
        Verify(20);
        ASSERT_EQ(list_->Count(), 0u) << "the section was confirmed";
        std::unique_ptr<QMenu> menu = commands.PrepareContextMenu();
        ASSERT_NE(menu, nullptr);
        QAction* reboot = nullptr;
        for (QAction* action : menu->actions())
            if (action->data().toInt() == trawlmark::ID_REBOOT_DEVICE)
                reboot = action;
        ASSERT_NE(reboot, nullptr);
        EXPECT_EQ(reboot->text(), QStringLiteral("Reboot Device"));
        ModalScript script;
        script.Then(GivePassword(kWrong));
        boxes.Expect(uikit::IDYES);
        commands.OnCommand(reboot->data().toInt());
    }
    const size_t question = boxes.Boxes().size() - 1;
    ASSERT_EQ(boxes.Boxes()[question].title.toStdString(), trawlmark::kResetTitle);
    ASSERT_EQ(Writes(clock, 8).size(), 1u) << "the reboot went out";

    // The passes until the refusal is told.
    boxes.Expect();
    const auto realStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 30 && boxes.Boxes().size() < question + 2; ++i)
        TickVerification(realStart, i);
    ASSERT_EQ(boxes.Boxes().size(), question + 2);
    EXPECT_EQ(boxes.Boxes().back().title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes().back().text.toStdString(),
              std::string("Password authentication error on device ") + live->DeviceName +
                  "\n\nNot carried out: Reboot Device.");
    if (c.appliedLate) {
        EXPECT_EQ(list_->Count(), 1u) << "the section is still being verified";
        // Now the clock holds what was written.
        Ok(std::string("fault mac=") + clock.mac + " alter=off");
        SetRecord(clock, "SNMP", kContactAt, {static_cast<uint8_t>(kContact[0])});
    }
    Verify(30);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), question + 2) << "the section was confirmed without a box";
    EXPECT_EQ(RebootsSinceStart(clock), 0u) << "the clock was rebooted";

    // Every clock holds what it held, but the contact written to this one.
    Records now = AllRecords();
    const std::string snmpKey = std::string(clock.mac) + " SNMP";
    const std::string contactHex = e2e::Hex(kContact) + "00";
    EXPECT_EQ(now[snmpKey].substr(2 * kContactAt, contactHex.size()), contactHex);
    Records expectedRecords = before;
    expectedRecords[snmpKey] = now[snmpKey];
    EXPECT_EQ(now, expectedRecords);
}

INSTANTIATE_TEST_SUITE_P(Cases, RebootWhileVerifying, ::testing::ValuesIn(kCases), testcases::CaseName<RebootCase>);

}  // namespace
