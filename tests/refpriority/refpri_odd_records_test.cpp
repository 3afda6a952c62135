// The newer platform's reference priorities over a block whose entries hold what the list
// does not show (a reference type 0x63 between listed ones, flag bits beyond "allowed"),
// reached from the root dialog on a simulated device: OK untouched changes no byte and
// leaves Apply grey; a click on "Allow Selected Reference" turns over that reference's bit
// alone.
#include <gtest/gtest.h>

#include "odd_record_cases.h"
#include "trawlmark/refpriority/trhmrefpridlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;

// Entries of 12 bytes from block byte 4: type, then flags.
const Family& OddPriorities()
{
    static const Family family = [] {
        Family f = FamilyNamed("Newer2072");
        f.name = "OddRefPri2072";
        f.id.mac[5] = 0x24;
        f.patches.push_back({"TRHMREFPRI_CFG", 4, {3, 0x03}});
        f.patches.push_back({"TRHMREFPRI_CFG", 16, {0x63, 0xFF}});
        f.patches.push_back({"TRHMREFPRI_CFG", 28, {4, 0xFE}});
        f.patches.push_back({"TRHMREFPRI_CFG", 40, {5, 0x80}});
        return f;
    }();
    return family;
}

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

}  // namespace

namespace dialogtable::rooted {
INSTANTIATE_TEST_SUITE_P(OddRefPri, UntouchedDialog, ::testing::ValuesIn(CasesOn(kEntries, OddPriorities(), false)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(OddRefPri, FieldEdit, ::testing::ValuesIn(CasesOn(kEntries, OddPriorities(), true)), CaseName);
}  // namespace dialogtable::rooted
