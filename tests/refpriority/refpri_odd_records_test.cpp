// The reference priorities of both platforms over records that hold what the lists do not
// show, reached from the root dialog on a simulated device: the first platform's with an
// unknown code (12) in the third position (shown as the defaults, with the "Data Error"
// notice) and a 10 MHz selection of 7 (no radio); the newer platform's block with a
// reference type 0x63 between listed ones and flag bits beyond "allowed". OK untouched
// changes no byte and leaves Apply grey; a choice in the first position writes the order it
// shows, and a click on "Allow Selected Reference" turns over that reference's bit alone.
#include <gtest/gtest.h>

#include "odd_record_cases.h"
#include "trawlmark/refpriority/refprioritydlg.h"
#include "trawlmark/refpriority/trhmrefpridlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;

// Entries of 12 bytes from block byte 4: type, then flags.
const Family& OddPriorities()
{
    static const Family family = FamilyVariant("OddRefPri2072", "Newer2072", 0x24,
                                               {{"TRHMREFPRI_CFG", 4, {3, 0x03}},
                                                {"TRHMREFPRI_CFG", 16, {0x63, 0xFF}},
                                                {"TRHMREFPRI_CFG", 28, {4, 0xFE}},
                                                {"TRHMREFPRI_CFG", 40, {5, 0x80}}});
    return family;
}

const Family& OddFirstPlatform()
{
    static const Family family =
        FamilyVariant("OddRefPri2063", "Master2063", 0x26, {{"REF_PRIORITY", 2, {12}}, {"REF_PRIORITY", 18, {7}}});
    return family;
}

// The defaults shown (GPS, External PPS, Time Code, PTP, NTP, NMEA 0183, NENA); "Time Code"
// chosen first moves GPS and External PPS down one place.
const std::vector<Entry> kFirstPlatformEntries = {
    {"ReferencePriorities",
     "CReferencePriorityDlg",
     {CTzk1000Dlg::IDC_REFERENCE_PRIORITIES},
     {"OddRefPri2063"},
     {{"First", Kind::Combo, CReferencePriorityDlg::IDC_PRIORITY_1, {}, 2, {Put("REF_PRIORITY", 0, {6, 8, 14, 13, 4, 10, 11})}}},
     true,
     {"Data Error"}},
};

const std::vector<Entry> kEntries = {
    // The list's second row is the time code reference of entry 2 (the unknown entry 1 is
    // not listed): its flags byte is block byte 29.
    {"ReferencePrioritiesNewer",
     "CTrhmRefPriDlg",
     {CTzk1000Dlg::IDC_REFERENCE_PRIORITIES},
     {"OddRefPri2072"},
     {{"AllowSecondRow", Kind::Check, CTrhmRefPriDlg::IDC_ENABLE_SELECTED, {}, 0, {Flipped("TRHMREFPRI_CFG", 29, 0x01)}, {},
       [](uitest::UserDriver& dialog) { dialog.ChooseRow(CTrhmRefPriDlg::IDC_REFERENCE_LIST, 1); }}}},
};

std::vector<Case> OddCases(bool edits)
{
    return Joined(CasesOn(kFirstPlatformEntries, OddFirstPlatform(), edits), CasesOn(kEntries, OddPriorities(), edits));
}

}  // namespace

namespace dialogtable::rooted {
INSTANTIATE_TEST_SUITE_P(OddRefPri, UntouchedDialog, ::testing::ValuesIn(OddCases(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(OddRefPri, FieldEdit, ::testing::ValuesIn(OddCases(true)), CaseName);
}  // namespace dialogtable::rooted
