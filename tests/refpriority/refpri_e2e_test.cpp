// "Reference Priorities" on simulated master clocks in the private test network, as an
// operator uses it: a first-platform clock is asked for its priorities (124, reply 123),
// the operator moves NTP to the top and Apply, after reading the clock's records again,
// writes request 123; a clock that does not
// answer is asked three times and the operator is told; a newer-platform clock's block
// goes back encrypted as request 213 with its first two entries swapped.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QListWidget>
#include <QPushButton>

#include "apply_on_network.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "refpri_steps.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/refpriority/refprioritydlg.h"
#include "trawlmark/refpriority/trhmrefpridlg.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit_script.h"

namespace {

using clocktest::Live;
using clocktest::Writes;
using e2e::SimDevice;
using namespace reference;
using std::chrono::milliseconds;

const SimDevice kClock{"192.0.2.90", "02:51:c0:00:02:5a", "family=2063 device=1 fw=5.11.58 name=clock burst=full"};
const SimDevice kQuiet{"192.0.2.91", "02:51:c0:00:02:5b", "family=2063 device=1 fw=5.11.58 name=quiet burst=full"};
const SimDevice kNewer{"192.0.2.92", "02:51:c0:00:02:5c",
                       "family=2072 device=1 platform=newer name=newer password=refpri1 burst=full"};
const SimDevice* const kDevices[] = {&kClock, &kQuiet, &kNewer};

std::string Repeat(const std::string& hex, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += hex;
    return out;
}

class ReferencePrioritiesOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (e2e::InNetwork())
            trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(kDevices);
    }
};

TEST_F(ReferencePrioritiesOnNetwork, NtpMovedToTheTopIsWrittenWithRequest123)
{
    // GPS, PTP, Time Code, NENA, NTP, NMEA 0183, External PPS; 10 MHz external.
    Ok(std::string("set-section mac=") + kClock.mac + " name=REF_PRIORITY at=0 hex=080d060b040a0e");
    Ok(std::string("set-section mac=") + kClock.mac + " name=REF_PRIORITY at=18 hex=02");
    Start({&kClock});
    auto live = Live<CTzk1000NetAppliance>(kClock);
    ASSERT_TRUE(live);

    uitest::MessageBoxRecorder boxes;  // none
    EditAndApplyAsUser(live, [](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        auto* launcher = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_REFERENCE_PRIORITIES);
        EXPECT_FALSE(launcher->isHidden());
        script.Then([](QDialog& d) {
            auto* priorities = dynamic_cast<CReferencePriorityDlg*>(&d);
            EXPECT_NE(priorities, nullptr);
            if (!priorities)
                return static_cast<int>(uikit::IDCANCEL);
            EXPECT_EQ(refpri_steps::Shown(*priorities),
                      (PriorityOrder{REF_GPS, REF_PTP, REF_TIME_CODE, REF_NENA, REF_NTP, REF_NMEA, REF_EXTERNAL_PPS}));
            refpri_steps::Choose(*priorities, 1, "NTP");
            return uitest::ModalScript::Accept(d);
        });
        launcher->click();
    });

    // The priorities asked for as their window opened; then Apply: the read of the clock's
    // records just before the write, and the write.
    const std::vector<e2e::Heard> heard = e2e::ReceivedBy(kClock.mac);
    ASSERT_FALSE(heard.empty());
    const auto asked = clocktest::RequestsOf(std::vector<e2e::Heard>(heard.begin(), heard.begin() + 1));
    EXPECT_EQ(asked[0].command, 124);
    EXPECT_EQ(asked[0].payload, Repeat("00", 16)) << "password field (none set), four zero bytes";
    const auto writes = clocktest::RequestsOf(e2e::AfterTheRead(std::vector<e2e::Heard>(heard.begin() + 1, heard.end())));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].command, 123);
    // NTP, then the former 1-4, then 6 and 7 unchanged; byte 18 at payload 30; the rest 0.
    EXPECT_EQ(writes[0].payload, Repeat("00", 12) + "04080d060b0a0e" + Repeat("00", 11) + "02" + Repeat("00", 4));
    EXPECT_EQ(list_->Count(), 1u);
    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(live->RefPriority[0], REF_NTP);
}

TEST_F(ReferencePrioritiesOnNetwork, SilentClockIsAskedThreeTimesAndNothingOpens)
{
    Start({&kQuiet});
    auto live = Live<CTzk1000NetAppliance>(kQuiet);
    ASSERT_TRUE(live);
    Ok(std::string("silence mac=") + kQuiet.mac + " code=124 on");
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    int dialogsRun = -1;
    ASSERT_TRUE(InRootDialog(live, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
        dlg.Control<QPushButton>(CTzk1000Dlg::IDC_REFERENCE_PRIORITIES)->click();
        dialogsRun = script.DialogsRun();
        return static_cast<int>(uikit::IDCANCEL);
    }));
    Ok(std::string("silence mac=") + kQuiet.mac + " code=124 off");
    EXPECT_EQ(Writes(kQuiet, 124).size(), 3u);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Device failed to provide reference priorities."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Unexpected Error"));
    EXPECT_EQ(dialogsRun, 1) << "only the configuration dialog itself";
}

TEST_F(ReferencePrioritiesOnNetwork, NewerPlatformGnssMovedUpSwapsTheEntriesAndGoesOutEncrypted)
{
    const std::string entry0 = "0701" + Repeat("a0", 10), entry1 = "0500" + Repeat("b1", 10);
    Ok(std::string("set-section mac=") + kNewer.mac + " name=TRHMREFPRI_CFG at=4 hex=" + entry0 + entry1);
    Start({&kNewer});
    auto live = Live<CTarnholmNetAppliance>(kNewer);
    ASSERT_TRUE(live);
    ASSERT_TRUE(LogIn(*live, "refpri1", [&] { return live->ReplyEvents[CTarnholmNetAppliance::kKeyRefPriCfg].IsSet(); }));
    std::this_thread::sleep_for(milliseconds(300));
    Ok(std::string("received mac=") + kNewer.mac + " clear");

    CTarnholmNetAppliance working(2072);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    CTzk1000Dlg dlg(nullptr, working, live);
    dlg.EnsureInit();
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        auto* list = uikit::FindControl<QListWidget>(&d, CTrhmRefPriDlg::IDC_REFERENCE_LIST);
        EXPECT_EQ(list->item(1)->text(), QStringLiteral("GNSS"));
        list->setCurrentRow(1);
        uikit::FindControl<QAbstractSpinBox>(&d, CTrhmRefPriDlg::IDC_SPIN)->stepUp();
        return uitest::ModalScript::Accept(d);
    });
    dlg.Control<QPushButton>(CTzk1000Dlg::IDC_REFERENCE_PRIORITIES)->click();
    uitest::MessageBoxRecorder boxes;  // none
    PressApply(dlg);

    // The records read again first: the log-in and the announcement request behind it (one
    // of each kind of discovery, heard in either order); then one write.
    std::vector<clocktest::Received> requests;
    size_t announcementRequests = 0;
    for (const clocktest::Received& r : clocktest::RequestsOf(kNewer))
        if (r.command == 1)
            ++announcementRequests;
        else
            requests.push_back(r);
    EXPECT_EQ(announcementRequests, 2u);
    ASSERT_EQ(requests.size(), 2u) << "the log-in that reads the records again, one write";
    EXPECT_EQ(requests[0].command, 200);
    EXPECT_TRUE(requests[0].encrypted);
    EXPECT_EQ(requests[1].command, 213);
    EXPECT_TRUE(requests[1].encrypted);
    EXPECT_TRUE(requests[1].guard);
    ASSERT_EQ(requests[1].payload.size(), 2 * 148u);
    EXPECT_EQ(requests[1].payload.substr(2 * 4, 2 * 24), entry1 + entry0);
    Verify(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(live->RefPriCfg[4], 5) << "GNSS on top in the device";
}

}  // namespace
