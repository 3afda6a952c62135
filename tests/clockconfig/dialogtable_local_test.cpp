// The dialog table over the root dialog's own dialogs, the administrative and communication
// dialogs and the references: local time, network, leap second, auxiliary control, telnet,
// SNMP, syslog, sync input and the reference priorities of both platforms.
#include "dialog_table_tests.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/administrativedlg.h"
#include "trawlmark/clockconfig/misccontroldlg.h"

namespace {

using namespace dialogtable;
using Root = CTzk1000Dlg;
using Admin = clockconfig::AdministrativeIds;
using Comms = CTzk1000MiscControlDlg;

// Each row holds a case name, the class of the dialog expected, the launcher ids clicked in order
// from the root dialog, the device families it runs on and its field edits. LeapSecond clicks
// IDC_ADMINISTRATIVE on the root, then IDC_LEAP_SECOND inside the dialog that opens, and expects
// CTZK1000LeapSecondDateDlg. One launcher can lead to different classes by family, so
// IDC_NETWORK_CONFIGURATION and IDC_REFERENCE_PRIORITIES have two rows each, with distinct case
// names.
const std::vector<Entry> kEntries = {
    {"DaylightSaving", "CDstDlg", {Root::IDC_DAYLIGHT_SAVING}, kEveryFamily, {}},
    {"TimeZone", "CTzDlg", {Root::IDC_TIME_ZONE}, kEveryFamily, {}},
    {"NetworkConfiguration", "CNetCfg", {Root::IDC_NETWORK_CONFIGURATION}, kFirstPlatform, {}},
    {"NetworkConfigurationNewer", "CTrhmNetCfgDlg", {Root::IDC_NETWORK_CONFIGURATION}, kNewer, {}},
    {"Administrative", "CTzk1000AdministrativeDlg", {Root::IDC_ADMINISTRATIVE}, kEveryFamily, {}, false},
    {"LeapSecond", "CTZK1000LeapSecondDateDlg", {Root::IDC_ADMINISTRATIVE, Admin::IDC_LEAP_SECOND},
     {"Clock64", "Master2063", "Analog2055", "Dy5_2067", "Newer2072"}, {}},
    {"AuxControl", "CAuxControlDlg", {Root::IDC_ADMINISTRATIVE, Admin::IDC_AUX_CONTROL}, {"Display2048"}, {}},
    {"UphMode", "CUPH_Mode", {Root::IDC_ADMINISTRATIVE, Admin::IDC_UPH_MODE}, {"Dy5_2067"}, {}},
    {"CommunicationsControl", "CTzk1000MiscControlDlg", {Root::IDC_COMMUNICATIONS_CONTROL}, kEveryFamily, {}, false},
    {"TelnetControl", "CTzk1000AllowTelnetControlDlg", {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_TELNET_CONTROL},
     kFirstPlatform, {}},
    {"SnmpControl", "CSNMPControlDlg", {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_SNMP_CONTROL}, kNewer, {}},
    {"SyslogControl", "CTrhmSyslogDlg", {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_SYSLOG_CONTROL}, kNewer, {}},
    {"SyncInput", "CSyncInputDlg", {Root::IDC_SYNC_INPUT}, {"Master2063", "Newer2072"}, {}},
    {"ReferencePriorities", "CReferencePriorityDlg", {Root::IDC_REFERENCE_PRIORITIES}, kModules, {}},
    {"ReferencePrioritiesNewer", "CTrhmRefPriDlg", {Root::IDC_REFERENCE_PRIORITIES}, kNewer, {}},
};

// Both suites draw on the same table, so a new row joins them without further registration. The
// prefix Local separates these cases from those other tables instantiate for the same suites.
INSTANTIATE_TEST_SUITE_P(Local, UntouchedDialog, ::testing::ValuesIn(Cases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Local, FieldEdit, ::testing::ValuesIn(EditCases(kEntries)), CaseName);
// No row above carries an edit, so EditCases can come out empty. GoogleTest fails a parameterized
// suite that ends up without cases unless it is marked like this.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FieldEdit);

}  // namespace
