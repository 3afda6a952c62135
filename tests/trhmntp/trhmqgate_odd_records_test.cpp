// The Quillgate configuration over a device whose ports hold values no list shows (a
// signal type 9, an IRIG coded expression of 30, control bits the boxes do not name, a
// time to generate of 7, an SMPTE jam hour of 25 and minute 7), reached from the output
// control dialog on a simulated device: OK untouched changes no byte and leaves Apply grey;
// a time-to-generate click and a signal choice write their values alone.
#include <gtest/gtest.h>

#include "odd_record_cases.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/trhmntp/trhmqgatedlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;

// Port records start at block byte 4, 61 bytes each.
constexpr size_t kPort1 = 4;
constexpr size_t kPort2 = kPort1 + 61;
constexpr size_t kPort3 = kPort2 + 61;
constexpr size_t kPort4 = kPort3 + 61;

const Family& OddQuillgates()
{
    static const Family family = FamilyVariant(
        "OddQgate2072", "Newer2072", 0x23,
        {// Port 1: IRIG-B DCLS, expression byte 30, control bits 0x07, custom time.
         {"TRHMQGATE_CFG", kPort1 + 1, {2, 1, 0, 0, 30, 0, 0x07, 2}},
         {"TRHMQGATE_CFG", kPort2 + 1, {9}},
         {"TRHMQGATE_CFG", kPort3 + 1, {2, 1, 0, 0, 16, 0, 0, 7}},
         // Port 4: SMPTE at 29.97 with drop frame, jam at 25:07.
         {"TRHMQGATE_CFG", kPort4 + 1, {3, 1, 29, 0, 0, 25, 7, 0}}});
    return family;
}

const std::vector<Entry> kEntries = {
    {"Quillgates",
     "CTrhmQgateDlg",
     Path(CTzk1000Dlg::IDC_OUTPUT_CONTROL, {clockconfig::OutputControlIds::IDC_TIME_CODE_GENERATOR}),
     {"OddQgate2072"},
     {{"Utc", Kind::Radio, CTrhmQgateTabDlg::IDC_UTC, {}, 0, {ByteIn("TRHMQGATE_CFG", kPort1 + 8, 0)}},
      // The signal list sorts its entries: "IRIG Timecode", "None", "SMPTE Timecode". SMPTE
      // writes 30 frames, no drop frame, no encoding, the jam cleared; the time kept.
      {"Signal", Kind::Combo, CTrhmQgateTabDlg::IDC_SIGNAL, {}, 2,
       {Put("TRHMQGATE_CFG", kPort1 + 1, {3, 0, 30, 0, 0, 0, 0})}}}},
};

}  // namespace

namespace dialogtable::rooted {
INSTANTIATE_TEST_SUITE_P(OddQgate, UntouchedDialog, ::testing::ValuesIn(CasesOn(kEntries, OddQuillgates(), false)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(OddQgate, FieldEdit, ::testing::ValuesIn(CasesOn(kEntries, OddQuillgates(), true)),
                         CaseName);
}  // namespace dialogtable::rooted
