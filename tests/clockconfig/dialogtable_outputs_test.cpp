// The dialog table over "Output Control" and the output dialogs it opens (NTP server of both
// platforms with its authentication, advanced and custom offset settings, time-code
// generator, Quillgates, NMEA, NENA and Truetime/Kinemetrics output, pulse output, DY-5
// serial output) and over the PTP dialogs of both platforms.
#include "dialog_table_tests.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/customoffsetdlg.h"
#include "trawlmark/clockconfig/ntpserverdlg.h"
#include "trawlmark/reference/ptpdlg.h"
#include "trawlmark/reference/trhmntpserverdlg.h"
#include "trawlmark/reference/trhmptpcfgdlg.h"
#include "trawlmark/reference/trhmqgatedlg.h"

namespace {

using namespace dialogtable;
using Root = CTzk1000Dlg;
using Out = clockconfig::OutputControlIds;
using Offset = CTzk1000CustomOffsetDlg;
using Ptp = CTrhmPtpCfgDlg;

// The click every path through Output starts with, and the whole path of the OutputControl row. It
// must stay defined above kEntries, whose initializer calls Output: within a file, globals are
// initialized in order of definition.
const std::vector<int> kOutput = {Root::IDC_OUTPUT_CONTROL};
std::vector<int> Output(std::initializer_list<int> more)
{
    // Works on a copy so that the shared prefix stays one click long.
    // Output({Out::IDC_NTP_SERVER}) gives {Root::IDC_OUTPUT_CONTROL, Out::IDC_NTP_SERVER}.
    std::vector<int> path = kOutput;
    path.insert(path.end(), more);
    return path;
}
// The NMEA, NENA and Truetime rows share this set; Newer2072 is in it because it is expected to
// open the same three classes as the other two.
const std::set<std::string> kSerialOutputs = {"Clock64", "Master2063", "Newer2072"};
// Newer2072 is left out here: the same launcher is expected to open CTrhmNtpServerDlg on the newer
// platform, which has rows of its own.
const std::set<std::string> kNtpServer = {"Clock64", "Master2063"};

// A path names each button from the root down, so a nested dialog repeats the clicks of its
// parents. QuillgatesOffsetTimeZone takes four: output control, time-code generator, custom
// settings, time zone. The class alone does not identify a row: CTzk1000CustomOffsetDlg is reached
// through the NTP server's advanced settings and through Quillgates, and CIgmpV3CfgDlg from either
// PTP dialog, each with its own launcher id. The PTP rows start at the root dialog and so do not
// use Output.
const std::vector<Entry> kEntries = {
    {"OutputControl", "CTzk1000OutputControlDlg", kOutput, {"Clock64", "Master2063", "Dy5_2067", "Newer2072"}, {}, false},
    {"NtpServer", "CTzk1000NtpServerDlg", Output({Out::IDC_NTP_SERVER}), kNtpServer, {}},
    {"NtpServerAuthentication", "CTzkNtpAuthServer", Output({Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_AUTHENTICATION}),
     kNtpServer, {}},
    {"NtpServerAdvanced", "CTzkNtpServerAdvancedDlg", Output({Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_ADVANCED}),
     kNtpServer, {}},
    {"NtpServerCustomOffset", "CTzk1000CustomOffsetDlg",
     Output({Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_ADVANCED, CTzkNtpServerAdvancedDlg::IDC_CUSTOM_SETTINGS}),
     kNtpServer, {}},
    {"NtpServerNewer", "CTrhmNtpServerDlg", Output({Out::IDC_NTP_SERVER}), kNewer, {}},
    {"NtpServerNewerAuthentication", "CTrhmNtpAuthDlg",
     Output({Out::IDC_NTP_SERVER, CTrhmNtpServerDlg::IDC_AUTHENTICATION}), kNewer, {}},
    {"TimeCodeGenerator", "CTzkTcgModuleDlg", Output({Out::IDC_TIME_CODE_GENERATOR}), kModules, {}},
    {"Quillgates", "CTrhmQgateDlg", Output({Out::IDC_TIME_CODE_GENERATOR}), kNewer, {}},
    {"QuillgatesCustomOffset", "CTzk1000CustomOffsetDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR, CTrhmQgateTabDlg::IDC_CUSTOM_SETTINGS}), kNewer, {}},
    {"QuillgatesOffsetDaylightSaving", "CDstDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR, CTrhmQgateTabDlg::IDC_CUSTOM_SETTINGS, Offset::IDC_DAYLIGHT_SAVING}), kNewer, {}},
    {"QuillgatesOffsetTimeZone", "CTzDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR, CTrhmQgateTabDlg::IDC_CUSTOM_SETTINGS, Offset::IDC_TIME_ZONE}), kNewer, {}},
    {"NmeaOutput", "CTzk1000NmeaOutputDlg", Output({Out::IDC_NMEA}), kSerialOutputs, {}},
    {"NenaOutput", "CTzk1000NenaOutputDlg", Output({Out::IDC_NENA}), kSerialOutputs, {}},
    {"TruetimeOutput", "CTzk1000TruetimeOutputDlg", Output({Out::IDC_TRUETIME}), kSerialOutputs, {}},
    {"PulseOutput", "CTzk1000PpoModuleDlg", Output({Out::IDC_PPO}), kModules, {}},
    {"Dy5SerialOutput", "CDY5SerialSelect", Output({Out::IDC_DY5_SERIAL_OUTPUT}), {"Dy5_2067"}, {}},
    {"Ptp", "CPtpDlg", {Root::IDC_PTP}, {"Clock64", "Master2063"}, {}},
    {"PtpAdvanced", "CPtpAdvDlg", {Root::IDC_PTP, CPtpDlg::IDC_ADVANCED}, kModules, {}},
    {"PtpProfiles", "CPtpProfilesDlg", {Root::IDC_PTP, CPtpDlg::IDC_PROFILES}, kModules, {}},
    {"PtpIgmp", "CIgmpV3CfgDlg", {Root::IDC_PTP, CPtpDlg::IDC_IGMPV3}, kModules, {}},
    {"PtpNewer", "CTrhmPtpCfgDlg", {Root::IDC_PTP}, kNewer, {}},
    {"PtpNewerIgmp", "CIgmpV3CfgDlg", {Root::IDC_PTP, Ptp::IDC_IGMPV3}, kNewer, {}},
    {"PtpNewerUnicast", "CTrhmPtpUnicastDlg", {Root::IDC_PTP, Ptp::IDC_UNICAST}, kNewer, {}},
    {"PtpNewerPorts", "CTrhmPtpPortDlg", {Root::IDC_PTP, Ptp::IDC_PORTS}, kNewer, {}},
    {"PtpNewerMisc", "CTrhmPtpMiscDlg", {Root::IDC_PTP, Ptp::IDC_MISC}, kNewer, {}},
    {"PtpNewerProfiles", "CTrhmPtpProfilesDlg", {Root::IDC_PTP, Ptp::IDC_PROFILES}, kNewer, {}},
};

INSTANTIATE_TEST_SUITE_P(Outputs, UntouchedDialog, ::testing::ValuesIn(Cases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Outputs, FieldEdit, ::testing::ValuesIn(EditCases(kEntries)), CaseName);
// Needed as long as every row's edit list is empty; once a row gains an edit, FieldEdit has a case
// and the mark has no effect.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FieldEdit);

}  // namespace
