// The PTP dialogs of both platforms over devices whose records hold values their controls
// cannot show (codes no list names, flags other than 0 and 1, intervals beyond the list,
// texts with bytes after their end), reached from the root dialog on a simulated device:
// OK untouched changes no byte and leaves Apply grey, and one edit writes its value into
// its own bytes and nothing else, the odd values around it kept.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include "gui_app.h"
#include "odd_record_cases.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/ptp/ptpprofilesdlg.h"
#include "trawlmark/ptp/trhmptpcfgdlg.h"
#include "trawlmark/ptp/trhmptpmiscdlg.h"
#include "trawlmark/ptp/trhmptpportdlg.h"
#include "trawlmark/ptp/trhmptpprofilesdlg.h"
#include "trawlmark/ptp/trhmptpunicastdlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;
using Root = CTzk1000Dlg;
using Ptp = CTrhmPtpCfgDlg;

// The first platform's master clock whose PTP record holds an announce interval of 2^9 s
// and a sync interval of 2^-7 s (both beyond the list, shown as "1"), a step flag of 5, an
// origin-timestamp code of 7 and a transport code of 5 (no entry), with the
// interoperability byte at 7; PTP enabled with its switch free.
const Family& OddClassic()
{
    static const Family family = FamilyVariant("OddClassic2063", "Master2063", 0x21,
                                               {{"MISC_CFG", 98, {9}},
                                                {"MISC_CFG", 100, {0xF9}},
                                                {"MISC_CFG", 20, {5}},
                                                {"MISC_CFG", 145, {7}},
                                                {"MISC_CFG", 119, {5}},
                                                {"MISC_CFG", 117, {1, 2}},
                                                {"MISC_CFG", 146, {7}}});
    return family;
}

// The newer platform's device under profile 0 whose PTP block holds a version code of 5,
// a client-only flag of 7, a description with a byte after its end, unicast listen 0x26
// and a unicast table 9 on the first interface, the third interface's flag at 5 (no SFP
// option: its box is closed), a source port 9; its first unicast table is named but
// numbered 0 and keeps a byte after its name, its first server of kind 7.
const Family& OddNewer()
{
    constexpr size_t port1 = 285;
    static const Family family = FamilyVariant("OddNewer2072", "Newer2072", 0x22,
                                               {{"TRHMPTP_CFG", 141, {0}},
                                                {"TRHMPTP_CFG", 8, {5}},
                                                {"TRHMPTP_CFG", 142, {7}},
                                                {"TRHMPTP_CFG", 10, {'l', 'a', 'b', 0, 'Z'}},
                                                {"TRHMPTP_CFG", port1 + 21, {0x26, 9}},
                                                {"TRHMPTP_CFG", port1 + 7, {0}},
                                                {"TRHMPTP_CFG", port1 + 2 * 79, {5}},
                                                {"TRHMPTP_CFG", 147, {9}},
                                                {"TRHMPTPUNI_1", 5, {0, 'g', 'r', 'i', 'd', 0, 'Q'}},
                                                {"TRHMPTPUNI_1", 51, {7, 0, 0, 0}}});
    return family;
}

// The same device under the telecom profile (8), which opens the clock's local priority to
// editing: domain 24 and priority 1 128 as the profile asks, a local priority of 200 and
// the source port 9 (no entry).
const Family& TelecomNewer()
{
    static const Family family = FamilyVariant(
        "TelecomNewer2072", "Newer2072", 0x25,
        {{"TRHMPTP_CFG", 141, {8}}, {"TRHMPTP_CFG", 5, {128, 128, 24}}, {"TRHMPTP_CFG", 146, {200, 9}}});
    return family;
}

const std::vector<Entry> kClassicEntries = {
    {"ClassicPtp",
     "CPtpDlg",
     {Root::IDC_PTP},
     {"OddClassic2063"},
     {{"AnnounceInterval", Kind::Combo, CPtpDlg::IDC_ANNOUNCE_INTERVAL, {}, 7, {ByteIn("MISC_CFG", 98, 2)}},
      {"SyncMode", Kind::Combo, CPtpDlg::IDC_SYNC_MODE, {}, 0, {ByteIn("MISC_CFG", 20, 0)}},
      {"OriginTimestamp", Kind::Check, CPtpDlg::IDC_ORIGIN_TIMESTAMP, {}, 0, {ByteIn("MISC_CFG", 145, 3)}},
      {"Domain", Kind::LineEdit, CPtpDlg::IDC_DOMAIN, "9", 0, {ByteIn("MISC_CFG", 27, 9)}}}},
    // The interoperability box shows the byte's 7 ticked: a click clears it, and OK right
    // after takes the click.
    {"ClassicPtpProfiles",
     "CPtpProfilesDlg",
     {Root::IDC_PTP, CPtpDlg::IDC_PROFILES},
     {"OddClassic2063"},
     {{"Interop", Kind::Check, CPtpTabProfileDefaults::IDC_INTEROP, {}, 0, {ByteIn("MISC_CFG", 146, 0)}}}},
};

const std::vector<Entry> kNewerEntries = {
    {"NewerPtp",
     "CTrhmPtpCfgDlg",
     {Root::IDC_PTP},
     {"OddNewer2072"},
     {{"Domain", Kind::LineEdit, Ptp::IDC_DOMAIN, "12", 0, {ByteIn("TRHMPTP_CFG", 7, 12)}}}},
    {"NewerPtpMisc",
     "CTrhmPtpMiscDlg",
     {Root::IDC_PTP, Ptp::IDC_MISC},
     {"OddNewer2072"},
     {{"ClientOnly", Kind::Check, CTrhmPtpMiscDlg::IDC_CLIENT_ONLY, {}, 0, {ByteIn("TRHMPTP_CFG", 142, 0)}},
      {"Description", Kind::LineEdit, CTrhmPtpMiscDlg::IDC_DESCRIPTION, "grid master",
       0, {TextIn("TRHMPTP_CFG", 10, 129, "grid master")}}}},
    {"NewerPtpPorts",
     "CTrhmPtpPortDlg",
     {Root::IDC_PTP, Ptp::IDC_PORTS},
     {"OddNewer2072"},
     {{"UnicastListen", Kind::Check, CTrhmPtpPortTabDlg::IDC_UNICAST_LISTEN, {}, 0, {ByteIn("TRHMPTP_CFG", 285 + 21, 0)}},
      {"SyncInterval", Kind::LineEdit, CTrhmPtpPortTabDlg::IDC_SYNC_INTERVAL, "-1", 0,
       {ByteIn("TRHMPTP_CFG", 285 + 7, 0xFF)}}}},
    {"NewerPtpUnicast",
     "CTrhmPtpUnicastDlg",
     {Root::IDC_PTP, Ptp::IDC_UNICAST},
     {"OddNewer2072"},
     {{"Name", Kind::LineEdit, CTrhmPtpUnicastTabDlg::IDC_NAME, "pool", 0,
       {ByteIn("TRHMPTPUNI_1", 5, 1), TextIn("TRHMPTPUNI_1", 6, 24, "pool")}},
      // No kind is shown for 7; choosing IPv4 with the address left empty writes address 0.
      {"ServerKind", Kind::Combo, CTrhmPtpUnicastTabDlg::IDC_SERVER_KIND_1, {}, 0,
       {Put("TRHMPTPUNI_1", 51, {1, 0, 0, 0, 0, 0, 0, 0})}}}},
    {"NewerPtpProfiles", "CTrhmPtpProfilesDlg", {Root::IDC_PTP, Ptp::IDC_PROFILES}, {"OddNewer2072"}, {}},
};

const std::vector<Entry> kTelecomEntries = {
    {"NewerPtpProfilesTelecom",
     "CTrhmPtpProfilesDlg",
     {Root::IDC_PTP, Ptp::IDC_PROFILES},
     {"TelecomNewer2072"},
     {{"LocalPriority", Kind::LineEdit, CTrhmPtpProfilesDlg::IDC_TELECOM_LOCAL_PRIORITY, "7", 0,
       {ByteIn("TRHMPTP_CFG", 146, 7)}}}},
};

std::vector<Case> OddCases(bool edits)
{
    return Joined(Joined(CasesOn(kClassicEntries, OddClassic(), edits), CasesOn(kNewerEntries, OddNewer(), edits)),
                  CasesOn(kTelecomEntries, TelecomNewer(), edits));
}

// The profiles dialog left open past its selection timer's first tick, then OK: the
// interoperability byte the device holds (7) stays, and nothing is written.
TEST(OddPtpRecords, ClassicProfilesLeftOpenPastTheirTimerKeepTheInteroperabilityByte)
{
    DialogTable table(OddClassic());
    ASSERT_TRUE(table.Ready());
    Boxes boxes({});
    table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
        uitest::ModalScript script;
        Through(script, user, {Root::IDC_PTP, CPtpDlg::IDC_PROFILES}, 0, [](uitest::UserDriver& dialog) {
            EXPECT_TRUE(dialog.Control<QCheckBox>(CPtpTabProfileDefaults::IDC_INTEROP)->isChecked());
            uitest::Settle(3 * CPtpProfilesDlg::kSelectionMs);
            dialog.Ok();
        });
        uitest::Settle(CTzk1000Dlg::kChangeCheckMs + 100);
        EXPECT_FALSE(root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY)->isEnabled()) << "Apply came on";
        user.Cancel();
    });
    EXPECT_EQ(table.WorkingBefore().at("MISC_CFG").at(146), 7);
    EXPECT_TRUE(table.WorkingChanges().empty()) << Describe(table.WorkingChanges());
}

}  // namespace

namespace dialogtable::rooted {
INSTANTIATE_TEST_SUITE_P(OddPtp, UntouchedDialog, ::testing::ValuesIn(OddCases(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(OddPtp, FieldEdit, ::testing::ValuesIn(OddCases(true)), CaseName);
}  // namespace dialogtable::rooted
