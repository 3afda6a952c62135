// The first platform's PTP settings on a simulated master clock in the private test
// network, as an operator uses them: domain and sync interval changed, the SMPTE profile
// chosen with a 30000/1001 frame rate, two IGMPv3 sources added, OK and Apply write
// requests 21, 74 and 58 and the verifications clear; "Set PTP to defaults and reboot"
// sends request 72, closes both dialogs, and the clock reboots and announces; after edits
// still pending in both dialogs it sends request 72 and nothing else. The profiles dialog
// of a clock that never sends its 2059 values closes with OK and Apply writes only what
// was changed; a second opening asks the clock again.
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "apply_on_network.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "trawlmark/ptp/igmpv3cfgdlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/ptp/ptpprofilesdlg.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using clocktest::Live;
using clocktest::Writes;
using e2e::SimDevice;
using std::chrono::milliseconds;

const SimDevice kClock{"192.0.2.94", "02:51:c0:00:02:5e", "family=2063 device=1 fw=5.22.4 name=ptp aflags=4 burst=full"};
const SimDevice kReboots{"192.0.2.95", "02:51:c0:00:02:5f", "family=2063 device=1 fw=5.22.4 name=ptp2 aflags=4 burst=full"};
const SimDevice kPending{"192.0.2.96", "02:51:c0:00:02:60", "family=2063 device=1 fw=5.22.4 name=ptp3 aflags=4 burst=full"};
// Never sends its 2059 values (not on discovery, and request 101 goes unanswered).
const SimDevice kNo2059{"192.0.2.97", "02:51:c0:00:02:61",
                        "family=2063 device=1 fw=5.22.4 name=ptp4 aflags=4 burst=full,-PTP_2059"};
const SimDevice kAsked{"192.0.2.98", "02:51:c0:00:02:62", "family=2063 device=1 fw=5.22.4 name=ptp5 aflags=4 burst=full"};
// Refuses the password of the defaults order, then takes it.
const SimDevice kRefuses{"192.0.2.99", "02:51:c0:00:02:63", "family=2063 device=1 fw=5.22.4 name=ptp6 aflags=4 burst=full"};
// Its answers come as late as a test makes them (devsim's hold), or never.
const SimDevice kLate{"192.0.2.93", "02:51:c0:00:02:5d", "family=2063 device=1 fw=5.22.4 name=ptp7 aflags=4 burst=full"};
const SimDevice* const kDevices[] = {&kClock, &kReboots, &kPending, &kNo2059, &kAsked, &kRefuses, &kLate};

void Leave(QDialog& d, int id)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(uitest::ControlIn<QWidget>(d, id), &out);
}

class ClassicPtpOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (e2e::InNetwork())
            trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
    }

    // PTP on, two step, priorities 128, domain 0, the default E2E profile, announce 1 (2 s),
    // sync 0 (1 s), receipt time-out 3, IPv4; no daily jam; no IGMPv3 sources.
    void GivePtp(const SimDevice& d)
    {
        const std::string set = std::string("set-section mac=") + d.mac + " name=MISC_CFG ";
        Ok(set + "at=20 hex=01");
        Ok(set + "at=25 hex=808000");
        Ok(set + "at=98 hex=0103000100");
        Ok(set + "at=104 hex=001b19000100e1cd563e000000010201");
        Ok(std::string("set-section mac=") + d.mac + " name=IGMP_CFG at=1 hex=" + std::string(128, '0'));
        // No daily jam (00:00).
        Ok(std::string("set-section mac=") + d.mac + " name=TC_GEN at=62 hex=0000");
    }

    // The clock with the PTP settings above and then the control commands `more` (each
    // given the clock's "mac=M "), started and found: its live object.
    std::shared_ptr<CTzk1000NetAppliance> StartWithPtp(const SimDevice& d, std::initializer_list<std::string> more = {})
    {
        GivePtp(d);
        for (const std::string& command : more) {
            const size_t verb = command.find(' ');
            Ok(command.substr(0, verb) + " mac=" + d.mac + command.substr(verb));
        }
        Start({&d});
        return Live<CTzk1000NetAppliance>(d);
    }
};

TEST_F(ClassicPtpOnNetwork, SettingsProfileAndSourcesAreWrittenAndVerified)
{
    auto live = StartWithPtp(kClock);
    ASSERT_TRUE(live);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);  // "Reset Required": a new PTP record makes a clock restart
    const int result = EditAndApplyAsUser(live, [](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        auto* launcher = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_PTP);
        EXPECT_FALSE(launcher->isHidden());
        script.Then([&script](QDialog& d) {
            EXPECT_NE(dynamic_cast<CPtpDlg*>(&d), nullptr);
            uitest::TypeInto(d, CPtpDlg::IDC_DOMAIN, QStringLiteral("5"));
            Leave(d, CPtpDlg::IDC_DOMAIN);
            {
                uitest::UserDriver user(d);
                user.ChooseComboRow(CPtpDlg::IDC_SYNC_INTERVAL, 4);  // "1/2"
                user.Tab();
            }
            script.Then([](QDialog& p) {
                auto& profiles = dynamic_cast<CPtpProfilesDlg&>(p);
                auto* numerator = uitest::ControlIn<QLineEdit>(p, CPtpTabProfile_2059::IDC_RATE_NUMERATOR);
                EXPECT_TRUE(WaitFor([&] { return !numerator->text().isEmpty(); }, milliseconds(3000)))
                    << "the device's 2059 values arrived";
                uitest::ControlIn<QRadioButton>(p, CPtpTabProfileDefaults::IDC_SMPTE)->click();
                profiles.OnTimer(CPtpProfilesDlg::kTimerSelection);
                uitest::TypeInto(p, CPtpTabProfile_2059::IDC_RATE_NUMERATOR, QStringLiteral("30000"));
                uitest::TypeInto(p, CPtpTabProfile_2059::IDC_RATE_DENOMINATOR, QStringLiteral("1001"));
                return uitest::ModalScript::Accept(p);
            });
            uitest::ControlIn<QPushButton>(d, CPtpDlg::IDC_PROFILES)->click();
            script.Then(uitest::Driven([](uitest::UserDriver& igmp) {
                igmp.TypeInto(CIgmpV3CfgDlg::kIncludedIds[0], QStringLiteral("10.0.0.9"));
                igmp.TypeInto(CIgmpV3CfgDlg::kIncludedIds[2], QStringLiteral("10.0.0.1"));
                igmp.Ok();
            }));
            uitest::ControlIn<QPushButton>(d, CPtpDlg::IDC_IGMPV3)->click();
            return uitest::ModalScript::Accept(d);
        });
        launcher->click();
    });
    ExpectClosedForReset(boxes, result);
    EXPECT_FALSE(Writes(kClock, 101).empty()) << "the 2059 values were asked for";

    const auto misc = Writes(kClock, 21);
    ASSERT_EQ(misc.size(), 1u);
    const std::string& m = misc[0].payload;
    EXPECT_EQ(m.substr(2 * 15, 2), "05") << "domain";
    EXPECT_EQ(m.substr(2 * 24, 2), "ff") << "log sync interval -1";
    EXPECT_EQ(m.substr(2 * 27, 12), "6897e8000100") << "the SMPTE profile's identifier";
    const auto rate = Writes(kClock, 74);
    ASSERT_EQ(rate.size(), 1u);
    EXPECT_EQ(rate[0].payload.substr(2 * 12, 16), "30750000e9030000") << "30000 / 1001";
    const auto igmp = Writes(kClock, 58);
    ASSERT_EQ(igmp.size(), 1u);
    EXPECT_EQ(igmp[0].payload.substr(2 * 13, 16), "0100000a0900000a") << "10.0.0.1, then 10.0.0.9";
    EXPECT_EQ(igmp[0].payload.substr(2 * 21, 2 * 24), std::string(48, '0'));

    Verify(100);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no warning followed";
    EXPECT_EQ(live->MiscCfg[27], 5);
}

TEST_F(ClassicPtpOnNetwork, SetPtpToDefaultsSendsRequest72ClosesBothDialogsAndTheClockReturns)
{
    auto live = StartWithPtp(kReboots);
    ASSERT_TRUE(live);
    Ok(std::string("fault mac=") + kReboots.mac + " reboot-ms=2000");

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);  // "Set To Default?"
    int rootResult = 0;
    ASSERT_TRUE(InRootDialog(live, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        int ptpResult = 0;
        script.Then([&](QDialog& d) {
            uitest::ControlIn<QPushButton>(d, CPtpDlg::IDC_SET_DEFAULTS)->click();
            ptpResult = d.result();
            return ptpResult;
        });
        dlg.Control<QPushButton>(CTzk1000Dlg::IDC_PTP)->click();
        EXPECT_EQ(ptpResult, uikit::IDOK) << "the PTP dialog closed";
        rootResult = dlg.result();
        return rootResult == 0 ? static_cast<int>(uikit::IDCANCEL) : rootResult;
    }));
    EXPECT_EQ(rootResult, QDialog::Accepted) << "the configuration dialog closed";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Set To Default?"));
    const auto order = Writes(kReboots, 72);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].payload, std::string(32, '0')) << "password field (none set), a 32-bit zero";
    EXPECT_TRUE(Writes(kReboots, 21).empty()) << "nothing else went out";

    AwaitRebootAndVerify(kReboots, *live);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "no warning";
}

// A defaults order whose password the clock refuses: both dialogs stay open with the edit
// made before it, the box says that the order was refused, and the clock is not reset. The
// same order taken then closes both, and the clock reboots and returns.
TEST_F(ClassicPtpOnNetwork, ARefusedDefaultsOrderKeepsBothDialogsWithTheirEditsAndSaysSo)
{
    auto live = StartWithPtp(kRefuses);
    ASSERT_TRUE(live);
    const std::string fault = std::string("fault mac=") + kRefuses.mac;
    Ok(fault + " refuse=on reboot-ms=2000");

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);  // "Set To Default?"
    boxes.Expect(uikit::IDOK);   // the refusal
    boxes.Expect(uikit::IDYES);  // "Set To Default?" again
    int rootResult = 0;
    ASSERT_TRUE(InRootDialog(live, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        uitest::UserDriver root(dlg);
        script.Then(uitest::Driven([&](uitest::UserDriver& ptp) {
            ptp.TypeInto(CPtpDlg::IDC_DOMAIN, QStringLiteral("5"));
            ptp.Tab();
            ptp.Click(CPtpDlg::IDC_SET_DEFAULTS);
            EXPECT_TRUE(ptp.IsOpen()) << "refused: the PTP dialog stays";
            EXPECT_EQ(ptp.Control<QLineEdit>(CPtpDlg::IDC_DOMAIN)->text(), QStringLiteral("5")) << "with its edit";
            EXPECT_TRUE(dlg.isVisible()) << "and so does the configuration dialog";
            EXPECT_EQ(RebootsSinceStart(kRefuses), 0u) << "the clock was reset";
            Ok(fault + " refuse=off");
            ptp.Click(CPtpDlg::IDC_SET_DEFAULTS);
        }));
        root.Click(CTzk1000Dlg::IDC_PTP);
        rootResult = dlg.result();
        return rootResult == 0 ? static_cast<int>(uikit::IDCANCEL) : rootResult;
    }));
    EXPECT_EQ(rootResult, QDialog::Accepted) << "taken: the configuration dialog closed";
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[1].text, QStringLiteral("Device ptp6 refused the password: PTP was not set to defaults and "
                                                    "the device was not rebooted."));
    EXPECT_EQ(Writes(kRefuses, 72).size(), 2u);
    EXPECT_TRUE(Writes(kRefuses, 21).empty()) << "the edit was not written behind the order";
    AwaitRebootAndVerify(kRefuses, *live);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 3u) << "no warning";
}

// The defaults order ends on the clock's answer, never on a fixed wait: a refusal that
// devsim holds back until it hears the discovery sent behind the order still keeps both
// dialogs with their edits and says so; a clock that answers nothing at all is not taken
// as resetting: one "Communication Error" box, and both dialogs stay.
TEST_F(ClassicPtpOnNetwork, ADefaultsOrderEndsOnTheClocksAnswerHoweverLate)
{
    auto live = StartWithPtp(kLate);
    ASSERT_TRUE(live);
    const std::string fault = std::string("fault mac=") + kLate.mac;
    const std::string silence = std::string("silence mac=") + kLate.mac;
    Ok(fault + " refuse=on");

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);  // "Set To Default?"
    boxes.Expect(uikit::IDOK);   // the refusal
    boxes.Expect(uikit::IDYES);  // "Set To Default?" again
    boxes.Expect(uikit::IDOK);   // no answer
    int rootResult = 0;
    ASSERT_TRUE(InRootDialog(live, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        uitest::UserDriver root(dlg);
        script.Then(uitest::Driven([&](uitest::UserDriver& ptp) {
            ptp.TypeInto(CPtpDlg::IDC_DOMAIN, QStringLiteral("5"));
            ptp.Tab();
            Ok(fault + " hold=1");
            ptp.Click(CPtpDlg::IDC_SET_DEFAULTS);
            EXPECT_TRUE(ptp.IsOpen()) << "refused: the PTP dialog stays";
            EXPECT_TRUE(dlg.isVisible()) << "and so does the configuration dialog";
            ASSERT_EQ(boxes.Boxes().size(), 2u);
            EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Password Error"));
            EXPECT_EQ(RebootsSinceStart(kLate), 0u) << "the clock was reset";
            // Now the clock hears and answers nothing.
            Ok(fault + " refuse=off hold=off");
            Ok(silence + " on");
            ptp.Click(CPtpDlg::IDC_SET_DEFAULTS);
            Ok(silence + " off");
            EXPECT_TRUE(ptp.IsOpen()) << "no answer: the PTP dialog stays";
            EXPECT_EQ(ptp.Control<QLineEdit>(CPtpDlg::IDC_DOMAIN)->text(), QStringLiteral("5")) << "with its edit";
            EXPECT_TRUE(dlg.isVisible()) << "and so does the configuration dialog";
            ptp.Cancel();
        }));
        root.Click(CTzk1000Dlg::IDC_PTP);
        rootResult = dlg.result();
        return static_cast<int>(uikit::IDCANCEL);
    }));
    EXPECT_EQ(rootResult, 0) << "the configuration dialog was still open";
    ASSERT_EQ(boxes.Boxes().size(), 4u);
    EXPECT_EQ(boxes.Boxes()[3].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[3].text.toStdString(),
              "Device ptp7 did not answer.\n\nNot confirmed: the order to set PTP to defaults and reboot.  Your "
              "changes are kept: check that the device is on the network and try again.");
    EXPECT_EQ(Writes(kLate, 72).size(), 2u);
    EXPECT_EQ(list_->Count(), 0u) << "no return from a reset is awaited";
}

// The order to set PTP to its defaults goes to a clock that is about to reset: what the
// operator edited before it (PTP settings, 2059 values, IGMPv3 sources, a time zone field)
// is not written behind it, and only the order's own verification is queued.
TEST_F(ClassicPtpOnNetwork, SetPtpToDefaultsAfterPendingEditsSendsOnlyRequest72)
{
    auto live = StartWithPtp(kPending);
    ASSERT_TRUE(live);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);  // "Set To Default?"
    int rootResult = 0;
    ASSERT_TRUE(InRootDialog(live, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        uitest::UserDriver root(dlg);
        // A time zone field edited and not yet applied.
        dlg.WorkingCopy().Cfg0[13] ^= 0x01;
        script.Then(uitest::Driven([&script](uitest::UserDriver& ptp) {
            ptp.TypeInto(CPtpDlg::IDC_DOMAIN, QStringLiteral("5"));
            ptp.Tab();
            script.Then(uitest::Driven([](uitest::UserDriver& profiles) {
                auto* numerator = profiles.Control<QLineEdit>(CPtpTabProfile_2059::IDC_RATE_NUMERATOR);
                ASSERT_TRUE(WaitFor([&] { return !numerator->text().isEmpty(); }, milliseconds(3000)))
                    << "the device's 2059 values arrived";
                QTabBar* tabs = profiles.Control<CTabCtrlZmk>(CPtpProfilesDlg::IDC_TABS)->TabBar();
                profiles.ClickAt(tabs, tabs->tabRect(CPtpProfilesDlg::kPage2059).center());
                profiles.TypeInto(CPtpTabProfile_2059::IDC_RATE_NUMERATOR, QStringLiteral("25"));
                profiles.Ok();
            }));
            ptp.Click(CPtpDlg::IDC_PROFILES);
            script.Then(uitest::Driven([](uitest::UserDriver& igmp) {
                igmp.TypeInto(CIgmpV3CfgDlg::kIncludedIds[0], QStringLiteral("10.0.0.9"));
                igmp.Ok();
            }));
            ptp.Click(CPtpDlg::IDC_IGMPV3);
            ptp.Ok();
        }));
        root.Click(CTzk1000Dlg::IDC_PTP);
        EXPECT_NE(dlg.fnIsConfigurationChanged(), 0u) << "edits are pending";
        script.Then(uitest::Driven([](uitest::UserDriver& ptp) { ptp.Click(CPtpDlg::IDC_SET_DEFAULTS); }));
        root.Click(CTzk1000Dlg::IDC_PTP);
        rootResult = dlg.result();
        return rootResult == 0 ? static_cast<int>(uikit::IDCANCEL) : rootResult;
    }));
    EXPECT_EQ(rootResult, QDialog::Accepted) << "the configuration dialog closed";
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "no Reset Required box either";
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Set To Default?"));
    EXPECT_EQ(Writes(kPending, 72).size(), 1u);
    for (int code : {13, 21, 58, 74, 11})
        EXPECT_TRUE(Writes(kPending, code).empty()) << "request " << code << " went out behind the defaults order";
    EXPECT_EQ(list_->Count(), 1u) << "only the defaults order's announcement is awaited";
}

TEST_F(ClassicPtpOnNetwork, ProfilesWithoutA2059AnswerCloseWithOkAndApplyWritesOnlyTheChange)
{
    // A daily jam at 10:30; request 101 goes unanswered.
    auto live = StartWithPtp(kNo2059, {"set-section name=TC_GEN at=62 hex=0a1e", "silence code=101 on"});
    ASSERT_TRUE(live);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);  // "Reset Required": a new PTP record makes a clock restart
    const int result = EditAndApplyAsUser(live, [](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        script.Then(uitest::Driven([&script](uitest::UserDriver& ptp) {
            ptp.TypeInto(CPtpDlg::IDC_DOMAIN, QStringLiteral("6"));
            ptp.Tab();
            script.Then(uitest::Driven([](uitest::UserDriver& profiles) {
                auto* numerator = profiles.Control<QLineEdit>(CPtpTabProfile_2059::IDC_RATE_NUMERATOR);
                EXPECT_FALSE(WaitFor([&] { return !numerator->text().isEmpty(); }, milliseconds(1500)))
                    << "the clock sent 2059 values";
                profiles.Ok();
                EXPECT_FALSE(profiles.IsOpen()) << "OK was refused";
            }));
            ptp.Click(CPtpDlg::IDC_PROFILES);
            ptp.Ok();
        }));
        uitest::UserDriver(dlg).Click(CTzk1000Dlg::IDC_PTP);
    });
    ExpectClosedForReset(boxes, result);
    const auto misc = Writes(kNo2059, 21);
    ASSERT_EQ(misc.size(), 1u);
    EXPECT_EQ(misc[0].payload.substr(2 * 15, 2), "06") << "domain";
    EXPECT_TRUE(Writes(kNo2059, 74).empty()) << "no 2059 values were invented";
    EXPECT_TRUE(Writes(kNo2059, 11).empty()) << "the daily jam stays 10:30";
}

TEST_F(ClassicPtpOnNetwork, EachProfilesOpeningAsksTheClockForIts2059Values)
{
    auto live = StartWithPtp(kAsked, {"set-section name=PTP_2059 at=0 hex=1e00000001000000"});  // 30/1
    ASSERT_TRUE(live);

    const auto numeratorShown = [](uitest::UserDriver& profiles, const char* expected) {
        auto* numerator = profiles.Control<QLineEdit>(CPtpTabProfile_2059::IDC_RATE_NUMERATOR);
        EXPECT_TRUE(WaitFor([&] { return numerator->text() == QLatin1String(expected); }, milliseconds(3000)))
            << "shown: " << numerator->text().toStdString() << ", the clock holds " << expected;
        profiles.Cancel();
    };
    ASSERT_TRUE(InRootDialog(live, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        script.Then(uitest::Driven([&](uitest::UserDriver& ptp) {
            script.Then(uitest::Driven([&](uitest::UserDriver& profiles) { numeratorShown(profiles, "30"); }));
            ptp.Click(CPtpDlg::IDC_PROFILES);
            // Someone else sets the clock to 25 frames a second meanwhile.
            Ok(std::string("set-section mac=") + kAsked.mac + " name=PTP_2059 at=0 hex=19000000");
            const size_t asked = Writes(kAsked, 101).size();
            script.Then(uitest::Driven([&](uitest::UserDriver& profiles) { numeratorShown(profiles, "25"); }));
            ptp.Click(CPtpDlg::IDC_PROFILES);
            EXPECT_GT(Writes(kAsked, 101).size(), asked) << "the second opening asked again";
            ptp.Cancel();
        }));
        uitest::UserDriver(dlg).Click(CTzk1000Dlg::IDC_PTP);
        return static_cast<int>(uikit::IDCANCEL);
    }));
}

}  // namespace
