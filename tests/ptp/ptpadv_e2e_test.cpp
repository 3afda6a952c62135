// The PTP data-set viewers on simulated master clocks in the private test network, as an
// operator uses them: on firmware 5.22.4 the Current and Port pages follow the clock's
// live status, the chosen foreign master shows and keeps refreshing, a silent status
// blanks the live fields, is logged and asked for again, and the domain and log announce
// interval changed in the viewer go out with Apply; on firmware 5.5 an entry is fetched
// when chosen, and one that never comes ends after 10 s in the error box while the window
// keeps running.
#include <string>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "apply_on_network.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "log_capture.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/ptp/ptpadvdlg.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/ptp/ptpdspages.h"
#include "trawlmark/passwords/passwords.h"
#include "type_into.h"
#include "uikit_script.h"

namespace {

using clocktest::Live;
using clocktest::Writes;
using e2e::SimDevice;
using std::chrono::milliseconds;
using namespace reference::dsid;

const SimDevice kClock{"192.0.2.96", "02:51:c0:00:02:60", "family=2063 device=1 fw=5.22.4 name=ptp aflags=4 burst=full"};
const SimDevice kOlder{"192.0.2.97", "02:51:c0:00:02:61", "family=2063 device=1 fw=5.5.0 name=ptpold aflags=4 burst=full"};
const SimDevice* const kDevices[] = {&kClock, &kOlder};

QString Text(QWidget* page, int id)
{
    return uikit::FindControl<QLineEdit>(page, id)->text();
}

// A foreign-master entry as hex: status 1, clock identity 10..17, priority 1 `priority1`.
std::string Entry(int priority1)
{
    std::string hex = "01";
    for (int i = 0; i < 8; ++i)
        hex += "1" + std::to_string(i);
    hex += "0100" "05";  // port 1, 5 announce messages
    char p[3];
    std::snprintf(p, sizeof p, "%02x", priority1);
    hex += p;
    hex += "06" "21" "2000" "80";  // class, accuracy, variance, priority 2
    hex += std::string(16, 'a');   // grandmaster identity
    return hex;
}

class PtpDataSetsOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    static void SetUpTestSuite() { PrepareLanA(kDevices); }

    // PTP on under the default E2E profile, the marker, three foreign-master entries, and a
    // live status of a slave two steps from its grandmaster.
    void GivePtp(const SimDevice& d)
    {
        const std::string set = std::string("set-section mac=") + d.mac + " name=";
        Ok(set + "MISC_CFG at=20 hex=01");
        Ok(set + "MISC_CFG at=25 hex=80800000");
        Ok(set + "MISC_CFG at=29 hex=03");
        Ok(set + "MISC_CFG at=98 hex=0103000100");
        Ok(set + "MISC_CFG at=104 hex=001b19000100e1cd563e000000010201");
        Ok(set + "PTP_STATUS at=102 hex=09");
        Ok(set + "PTP_STATUS at=108 hex=0200");
    }
};

TEST_F(PtpDataSetsOnNetwork, LiveValuesForeignMasterSilenceAndTheValuesApplied)
{
    GivePtp(kClock);
    Ok(std::string("foreign-master mac=") + kClock.mac + " index=2 hex=" + Entry(0x55));
    Start({&kClock});
    auto live = Live<CTzk1000NetAppliance>(kClock);
    ASSERT_TRUE(live);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);  // "Reset Required": a new PTP record makes a clock restart
    const int result = EditAndApplyAsUser(live, [this](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        script.Then([this, &script](QDialog& d) {
            script.Then([this](QDialog& a) {
                auto* viewer = dynamic_cast<CPtpAdvDlg*>(&a);
                EXPECT_NE(viewer, nullptr);
                if (!viewer)
                    return uitest::ModalScript::Reject(a);
                QWidget* port = viewer->PortPage();
                QWidget* current = viewer->CurrentPage();
                EXPECT_TRUE(WaitFor([&] { return Text(port, kField1557) == QStringLiteral("SLAVE"); }, milliseconds(3000)));
                EXPECT_EQ(Text(current, kField1424), QStringLiteral("2"));
                Ok(std::string("set-section mac=") + kClock.mac + " name=PTP_STATUS at=102 hex=06");
                Ok(std::string("set-section mac=") + kClock.mac + " name=PTP_STATUS at=108 hex=0500");
                EXPECT_TRUE(WaitFor(
                    [&] { return Text(port, kField1557) == QStringLiteral("MASTER") && Text(current, kField1424) == "5"; },
                    milliseconds(2000)))
                    << "the pages follow the clock";

                // Foreign master 2, as the operator picks it on its tab.
                viewer->Tabs()->ActivatePage(CPtpAdvDlgBase::kPageFmds);
                viewer->OnTabClick(CPtpAdvDlgBase::kPageFmds);
                viewer->Selector()->setCurrentIndex(2);
                QWidget* fmds = viewer->FmdsPage();
                EXPECT_TRUE(WaitFor([&] { return Text(fmds, kFmdsIndex) == "2" && Text(fmds, kField1338) == "85"; },
                                    milliseconds(3000)));
                EXPECT_EQ(Text(fmds, kField1424), QStringLiteral("10-11-12-13-14-15-16-17"));
                Ok(std::string("foreign-master mac=") + kClock.mac + " index=2 hex=" + Entry(0x56));
                EXPECT_TRUE(WaitFor([&] { return Text(fmds, kField1338) == "86"; }, milliseconds(3000)))
                    << "the entry keeps refreshing";

                // A clock that stops answering request 73.
                const size_t mark = testlog::Mark();
                Ok(std::string("silence mac=") + kClock.mac + " code=73 on");
                Ok(std::string("received mac=") + kClock.mac + " clear");
                QElapsedTimer silent;
                silent.start();
                EXPECT_TRUE(WaitFor([&] { return Text(port, kField1557).isEmpty(); }, milliseconds(10000)));
                EXPECT_GE(silent.elapsed(), 2500) << "not before two timer ticks";
                EXPECT_TRUE(Text(current, kField1424).isEmpty());
                EXPECT_TRUE(testlog::HasLine(mark, "timeout waiting to receive PTP status update"));
                const auto heard = e2e::ReceivedBy(kClock.mac);
                long first = -1, lastStatus = -1;
                for (const e2e::Heard& h : heard) {
                    const long t = std::stol(h.Get("t"));
                    if (first < 0)
                        first = t;
                    if (h.Command() == 73)
                        lastStatus = t;
                }
                // Between the request that follows the last answer and the blanking none goes
                // out, and the first request heard came at most a second into the silence.
                EXPECT_GE(lastStatus - first, 1900) << "request 73 asked again after the silence";
                Ok(std::string("silence mac=") + kClock.mac + " code=73 off");
                EXPECT_TRUE(WaitFor([&] { return Text(port, kField1557) == QStringLiteral("MASTER"); }, milliseconds(7000)))
                    << "later answers fill the fields again";

                uitest::TypeInto(*static_cast<QDialog*>(static_cast<QWidget*>(viewer->DefaultPage())), kField1557,
                                 QStringLiteral("7"));
                uitest::TypeInto(*static_cast<QDialog*>(port), kLogAnnounce, QStringLiteral("2"));
                return uitest::ModalScript::Accept(a);
            });
            uitest::ControlIn<QPushButton>(d, CPtpDlg::IDC_ADVANCED)->click();
            EXPECT_EQ(uitest::ControlIn<QLineEdit>(d, CPtpDlg::IDC_DOMAIN)->text(), QStringLiteral("7"));
            return uitest::ModalScript::Accept(d);
        });
        dlg.Control<QPushButton>(CTzk1000Dlg::IDC_PTP)->click();
    });
    ExpectClosedForReset(boxes, result);
    const auto misc = Writes(kClock, 21);
    ASSERT_EQ(misc.size(), 1u);
    EXPECT_EQ(misc[0].payload.substr(2 * 15, 2), "07") << "domain";
    EXPECT_EQ(misc[0].payload.substr(2 * 22, 2), "02") << "log announce interval";
    Verify(100);
    EXPECT_EQ(list_->Count(), 0u);
}

TEST_F(PtpDataSetsOnNetwork, OlderClockFetchesAChosenEntryAndReportsOneThatNeverComes)
{
    GivePtp(kOlder);
    Ok(std::string("foreign-master mac=") + kOlder.mac + " index=1 hex=" + Entry(0x2a));
    Start({&kOlder});
    auto live = Live<CTzk1000NetAppliance>(kOlder);
    ASSERT_TRUE(live);

    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);  // "Get FMDS Data"
    int ticks = 0;
    qint64 waited = 0;
    ASSERT_TRUE(InRootDialog(live, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        script.Then([&](QDialog& d) {
            script.Then([&](QDialog& a) {
                auto* viewer = dynamic_cast<CPtpAdvDlg_OLD*>(&a);
                EXPECT_NE(viewer, nullptr);
                if (!viewer)
                    return uitest::ModalScript::Reject(a);
                QWidget* fmds = viewer->FmdsPage();
                viewer->Selector()->setCurrentIndex(1);
                emit viewer->Selector()->activated(1);
                EXPECT_EQ(Text(fmds, kField1338), QStringLiteral("42")) << "entry 1 as the clock answered it";
                EXPECT_EQ(uikit::FindControl<QComboBox>(fmds, kFmdsSelector)->currentIndex(), 1);
                EXPECT_EQ(Writes(kOlder, 45).size(), 1u);

                Ok(std::string("silence mac=") + kOlder.mac + " code=45 on");
                QTimer painter;
                QObject::connect(&painter, &QTimer::timeout, [&] { ++ticks; });
                painter.start(200);
                QElapsedTimer clock;
                clock.start();
                viewer->Selector()->setCurrentIndex(2);
                emit viewer->Selector()->activated(2);
                waited = clock.elapsed();
                EXPECT_EQ(Text(fmds, kField1338), QStringLiteral(" ")) << "left blank";
                return uitest::ModalScript::Reject(a);
            });
            uitest::ControlIn<QPushButton>(d, CPtpDlg::IDC_ADVANCED)->click();
            return uitest::ModalScript::Reject(d);
        });
        dlg.Control<QPushButton>(CTzk1000Dlg::IDC_PTP)->click();
        return static_cast<int>(uikit::IDCANCEL);
    }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Unexpected error retrieving FMDS data set."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Get FMDS Data"));
    EXPECT_GE(waited, 9500);
    EXPECT_LE(waited, 12000);
    EXPECT_GE(ticks, 40) << "the window's timers ran through the wait";
}

}  // namespace
