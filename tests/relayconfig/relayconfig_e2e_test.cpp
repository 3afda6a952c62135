// The relay dialogs on simulated devices in the private test network, opened as a user
// opens them. A clock below firmware 5.6: "View / Set Relay Schedule" reads the entry with
// one request 24 and shows it; set to 14:30 for 5 s named "Bell", Apply sends request 23
// with the password and the entry, which the clock then holds. A relay controller: Input
// Control's "QV-IXA Settings" shows the held characters; a new abort character is saved and
// read back with "Changes saved successfully."; with the write ignored, the warning comes
// after three rounds; with request 195 unanswered, the message comes and the dialog closes
// after about 1.05 s.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include "config_on_network.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/relays/ixaconfiguration.h"
#include "trawlmark/relays/schedulenew.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "type_into.h"
#include "uikit_script.h"

namespace {

using e2e::SimDevice;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::TypeInto;
using S = CScheduleNew;
using X = CIXAConfiguration;

const SimDevice kBellClock{"192.0.2.96", "02:51:c0:00:02:60",
                           "family=2063 device=1 fw=5.4.0 aflags=1 name=bellclock password=bell42 burst=full"};
const SimDevice kRelayBox{"192.0.2.97", "02:51:c0:00:02:61",
                          "family=2069 device=1 fw=5.4.0 name=relaybox password=ixa7 burst=full"};

// The clock's stored entry at the start: "Old", 9:15:00 AM for 3 s, 12-hour form.
std::string OldEntry()
{
    std::string entry(45, '\0');
    entry.replace(1, 3, "Old");
    entry[33] = 9, entry[34] = 15, entry[35] = 0;
    entry[36] = 3;
    entry[40] = 1;
    entry.replace(42, 2, "AM");
    return entry;
}

// The password field of a request: the text, zero-filled to 12 bytes, as hex.
std::string Field(const std::string& password)
{
    return e2e::Hex(password) + std::string(2 * (12 - password.size()), '0');
}

class RelayConfigOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!PrepareLanA(std::vector<const SimDevice*>{&kBellClock, &kRelayBox}))
            return;
        Ok(std::string("set-section mac=") + kBellClock.mac + " name=LEGACY_RELAY at=0 hex=" + e2e::Hex(OldEntry()));
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start({&kBellClock, &kRelayBox});
        Ok(std::string("set-section mac=") + kRelayBox.mac + " name=RELAY_CONFIG at=0 hex=01024152");  // 'A', 'R'
    }

    static std::string Held(const SimDevice& d, const char* record)
    {
        const std::string answer = Ok(std::string("section mac=") + d.mac + " name=" + record);
        return answer.size() > 3 ? answer.substr(3) : answer;
    }

    static std::vector<std::string> Payloads(const SimDevice& d, int command)
    {
        std::vector<std::string> payloads;
        for (const auto& h : e2e::ReceivedCommandBy(d.mac, command))
            payloads.push_back(h.Payload());
        return payloads;
    }

    // Opens the root dialog of the relay controller, then Input Control, then "QV-IXA
    // Settings", and runs `inside` on it; what `inside` returns ends it.
    void InIxaSettings(const std::function<int(X&, ModalScript&)>& inside)
    {
        auto device = Find(kRelayBox);
        ASSERT_TRUE(device);
        device->SetPassword("");
        e2e::SimAOk(std::string("received mac=") + kRelayBox.mac + " clear");
        bool ran = false;
        EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
            script.Then([&](QDialog& inputDialog) {
                auto* input = dynamic_cast<CTzk1000InputControlDlg*>(&inputDialog);
                EXPECT_NE(input, nullptr) << inputDialog.metaObject()->className();
                if (!input)
                    return ModalScript::Reject(inputDialog);
                script.Then([&](QDialog& d) {
                    auto* ixa = dynamic_cast<X*>(&d);
                    EXPECT_NE(ixa, nullptr) << d.metaObject()->className();
                    if (!ixa)
                        return ModalScript::Reject(d);
                    ran = true;
                    return inside(*ixa, script);
                });
                auto* button = input->Control<QPushButton>(CTzk1000InputControlDlg::IDC_IXA_SETTINGS);
                EXPECT_FALSE(button->isHidden());
                button->click();
                return ModalScript::Reject(inputDialog);
            });
            auto* inputControl = root.Control<QPushButton>(CTzk1000Dlg::IDC_INPUT_CONTROL);
            EXPECT_FALSE(inputControl->isHidden());
            inputControl->click();
            return ModalScript::Reject(root);
        }));
        EXPECT_TRUE(ran);
    }

    // Types `abort` into the abort edit and saves with the controller's password.
    static void SaveAbortCharacter(X& ixa, ModalScript& script, const QString& abort)
    {
        EXPECT_EQ(ixa.Control<QLineEdit>(X::IDC_ABORT)->text(), QStringLiteral("A"));
        EXPECT_EQ(ixa.Control<QLineEdit>(X::IDC_RESET)->text(), QStringLiteral("R"));
        TypeInto(ixa, X::IDC_ABORT, abort);
        script.Then(GivePassword("ixa7"));
        ixa.Control<QPushButton>(X::IDC_SAVE)->click();
    }
};

TEST_F(RelayConfigOnNetwork, LegacyEntryIsReadAndApplySendsItWithThePassword)
{
    auto device = Find(kBellClock);
    ASSERT_TRUE(device);
    e2e::SimAOk(std::string("received mac=") + kBellClock.mac + " clear");
    bool shown = false;
    EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
        script.Then([&](QDialog& d) {
            auto* entry = dynamic_cast<S*>(&d);
            EXPECT_NE(entry, nullptr) << d.metaObject()->className();
            if (!entry)
                return ModalScript::Reject(d);
            shown = true;
            EXPECT_EQ(entry->Control<QLineEdit>(S::IDC_NAME)->text(), QStringLiteral("Old"));
            EXPECT_EQ(entry->Control<QLineEdit>(S::IDC_HOUR)->text(), QStringLiteral("9"));
            EXPECT_EQ(entry->Control<QLineEdit>(S::IDC_MINUTE)->text(), QStringLiteral("15"));
            EXPECT_TRUE(entry->Control<QRadioButton>(S::IDC_12_HOUR)->isChecked());
            EXPECT_TRUE(entry->Control<QRadioButton>(S::IDC_AM)->isChecked());
            TypeInto(*entry, S::IDC_NAME, QStringLiteral("Bell"));
            entry->Control<QRadioButton>(S::IDC_24_HOUR)->click();
            TypeInto(*entry, S::IDC_HOUR, QStringLiteral("14"));
            TypeInto(*entry, S::IDC_MINUTE, QStringLiteral("30"));
            TypeInto(*entry, S::IDC_DURATION, QStringLiteral("5"));
            return ModalScript::Accept(d);
        });
        script.Then(GivePassword("bell42"));
        auto* button = root.Control<QPushButton>(CTzk1000Dlg::IDC_RELAY_SCHEDULE);
        EXPECT_FALSE(button->isHidden());
        button->click();
        return ModalScript::Reject(root);
    }));
    EXPECT_TRUE(shown);
    const auto codes = e2e::ReceivedCodes(kBellClock.mac);
    // The first request at opening was answered, and Apply's read just before the write
    // found the entry the window read.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 24), 2);

    // "Bell", 14:30:00 for 5 s in 24-hour form; byte 43 keeps the 'M' it held.
    std::string entry(45, '\0');
    entry.replace(1, 4, "Bell");
    entry[33] = 14, entry[34] = 30;
    entry[36] = 5;
    entry[43] = 'M';
    EXPECT_EQ(Payloads(kBellClock, 23), std::vector<std::string>{Field("bell42") + e2e::Hex(entry)});
    EXPECT_EQ(Held(kBellClock, "LEGACY_RELAY"), e2e::Hex(entry));
}

TEST_F(RelayConfigOnNetwork, NewAbortCharacterIsSavedAndReadBack)
{
    MessageBoxRecorder boxes;
    InIxaSettings(
        [&](X& ixa, ModalScript& script) {
            boxes.Expect();
            SaveAbortCharacter(ixa, script, QStringLiteral("X"));
            return ModalScript::Reject(ixa);
        });
    const auto asked = e2e::ReceivedCodes(kRelayBox.mac);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 195), 3)
        << "one to open, answered at once, one for what the device holds when the save writes, and one to read the "
           "save back";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Success"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Changes saved successfully."));
    EXPECT_EQ(Payloads(kRelayBox, 194), std::vector<std::string>{Field("ixa7") + "01025852"});
    EXPECT_EQ(Held(kRelayBox, "RELAY_CONFIG"), "01025852");
}

TEST_F(RelayConfigOnNetwork, IgnoredWriteGivesTheWarningAfterThreeRounds)
{
    Ok(std::string("fault mac=") + kRelayBox.mac + " ignore=RELAY_CONFIG");
    MessageBoxRecorder boxes;
    InIxaSettings(
        [&](X& ixa, ModalScript& script) {
            boxes.Expect();
            SaveAbortCharacter(ixa, script, QStringLiteral("Y"));
            return ModalScript::Reject(ixa);
        });
    Ok(std::string("fault mac=") + kRelayBox.mac + " ignore=off");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[0].text.left(46), QStringLiteral("Unable to verify that the configuration change"));
    EXPECT_EQ(Payloads(kRelayBox, 194), std::vector<std::string>(3, Field("ixa7") + "01025952"));
    EXPECT_EQ(Held(kRelayBox, "RELAY_CONFIG"), "01024152");
}

TEST_F(RelayConfigOnNetwork, SilentConfigurationRequestGivesTheMessageAndClosesTheDialog)
{
    Ok(std::string("silence mac=") + kRelayBox.mac + " code=195 on");
    MessageBoxRecorder boxes;
    boxes.Expect();
    int closed = 0;
    InIxaSettings(
        [&](X& ixa, ModalScript&) {
            QSignalSpy rejected(&ixa, &QDialog::rejected);
            QCoreApplication::processEvents();
            closed = static_cast<int>(rejected.count());
            return static_cast<int>(uikit::IDCANCEL);
        });
    Ok(std::string("silence mac=") + kRelayBox.mac + " code=195 off");
    EXPECT_EQ(closed, 1) << "the dialog closes itself";
    const auto codes = e2e::ReceivedCodes(kRelayBox.mac);
    // Asked again for as long as a late device may take to answer.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 195),
              TriesForLateAnswer(X::kDownloadTries, std::chrono::milliseconds(X::kDownloadWaitMs)));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Unable to download the QV-IXA configuration.  Check communication "
                                                    "and retry the operation."));
}

}  // namespace
