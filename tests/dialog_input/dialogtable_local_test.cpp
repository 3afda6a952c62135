// The dialog table over the root dialog's own dialogs, the administrative and communication
// dialogs and the references: local time, network, leap second, auxiliary control, telnet,
// SNMP, syslog, sync input and the reference priorities of both platforms.
#include "dialog_table.h"
#include "gui_app.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/admin/auxcontroldlg.h"
#include "trawlmark/admin/leapseconddlg.h"
#include "trawlmark/admin/misccontroldlg.h"
#include "trawlmark/refpriority/refprioritydlg.h"
#include "trawlmark/admin/snmpcontroldlg.h"
#include "trawlmark/refinputs/syncinputdlg.h"
#include "trawlmark/admin/telnetcontroldlg.h"
#include "trawlmark/displays/uphmodedlg.h"
#include "trawlmark/admin/syslogdlg.h"
#include "trawlmark/refpriority/trhmrefpridlg.h"
#include "trawlmark/serialtime/alphaconfigdlg.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/tzdlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;
using Root = CTzk1000Dlg;
using Admin = clockconfig::AdministrativeIds;
using Comms = CTzk1000MiscControlDlg;

// The daylight rule's bytes a changed form rewrites (CFG_0 19-48: rule bytes 11-40).
const std::vector<ByteRange> kDaylightRule = {{"CFG_0", 19, 48}};
const std::vector<ByteRange> kZoneOffset = {{"CFG_0", 9, 12}};
// The families whose daylight rule holds absolute days the form accepts.
const std::set<std::string> kDaylightEditable = {"Display2048", "Master2063"};

// The list row the newer platform's priority controls act on: the second reference.
void SecondReference(uitest::UserDriver& dialog)
{
    dialog.ChooseRow(CTrhmRefPriDlg::IDC_REFERENCE_LIST, 1);
}

const std::vector<Entry> kEntries = {
    {"DaylightSaving",
     "CDstDlg",
     {Root::IDC_DAYLIGHT_SAVING},
     kEveryFamily,
     {{"StartMonth", Kind::Combo, CDstDlg::IDC_START_MONTH, {}, 2, kDaylightRule, kDaylightEditable},
      {"BiasHours", Kind::LineEdit, CDstDlg::IDC_BIAS_HOURS, "2", 0, kDaylightRule, kDaylightEditable},
      {"SecondWeek", Kind::Radio, CDstDlg::IDC_START_FIRST + 1, {}, 0, kDaylightRule, kDaylightEditable},
      {"Disable", Kind::Check, CDstDlg::IDC_DISABLE, {}, 0, kDaylightRule, kDaylightEditable}}},
    {"TimeZone",
     "CTzDlg",
     {Root::IDC_TIME_ZONE},
     kEveryFamily,
     {{"Hours", Kind::LineEdit, CTzDlg::IDC_HOURS, "5", 0, kZoneOffset},
      {"Zone", Kind::List, CTzDlg::IDC_ZONES, {}, 3, kZoneOffset},
      {"Negative", Kind::Check, CTzDlg::IDC_NEGATIVE, {}, 0, kZoneOffset}}},
    {"NetworkConfiguration",
     "CNetCfg",
     {Root::IDC_NETWORK_CONFIGURATION},
     kFirstPlatform,
     {{"Name", Kind::LineEdit, CNetCfg::IDC_DEVICE_NAME, "gate", 0, {{"NET", 0, 32}}}}},
    // The alpha display's messages (125 bytes each from 0), shown flags (375), date mode
    // (376), scroll speed (377).
    {"AlphaConfiguration",
     "C12alphaConfigDlg",
     {Root::IDC_ALPHA_CONFIGURATION},
     {"Alpha2050"},
     {{"Message2", Kind::LineEdit, C12alphaConfigDlg::IDC_MESSAGE_2, "GATE 4", 0, {{"12ALPHA", 125, 249}}},
      {"ShowMessage2", Kind::Check, C12alphaConfigDlg::IDC_SHOW_MESSAGE_2, {}, 0, {{"12ALPHA", 375, 375}}},
      {"DateMode", Kind::Combo, C12alphaConfigDlg::IDC_DATE_MODE, {}, 4, {{"12ALPHA", 376, 376}}},
      {"ScrollSpeed", Kind::Slider, C12alphaConfigDlg::IDC_SCROLL_SPEED, {}, 0, {{"12ALPHA", 377, 377}}}}},
    {"NetworkConfigurationNewer", "CTrhmNetCfgDlg", {Root::IDC_NETWORK_CONFIGURATION}, kNewer, {}},
    {"Administrative", "CTzk1000AdministrativeDlg", {Root::IDC_ADMINISTRATIVE}, kEveryFamily, {}, false},
    {"LeapSecond",
     "CTZK1000LeapSecondDateDlg",
     {Root::IDC_ADMINISTRATIVE, Admin::IDC_LEAP_SECOND},
     {"Clock64", "Master2063", "Analog2055", "Dy5_2067", "Newer2072"},
     {{"Enable", Kind::Check, CTZK1000LeapSecondDateDlg::IDC_ENABLE, {}, 0, {{"CFG_1", 145, 145}}},
      {"Negative", Kind::Radio, CTZK1000LeapSecondDateDlg::IDC_NEGATIVE, {}, 0, {{"CFG_1", 147, 147}}},
      {"Date", Kind::DateTime, CTZK1000LeapSecondDateDlg::IDC_DATE, {}, 0, {{"CFG_1", 148, 151}}}}},
    {"AuxControl",
     "CAuxControlDlg",
     {Root::IDC_ADMINISTRATIVE, Admin::IDC_AUX_CONTROL},
     {"Display2048"},
     {{"Port", Kind::LineEdit, CAuxControlDlg::IDC_PORT, "7001", 0, {{"CFG_0", 418, 419}}}}},
    {"UphMode",
     "CUPH_Mode",
     {Root::IDC_ADMINISTRATIVE, Admin::IDC_UPH_MODE},
     {"Dy5_2067"},
     // Made a master, the generator takes the host name shown (its address when none is stored).
     {{"Master", Kind::Radio, CUPH_Mode::IDC_UPH_MASTER, {}, 0, {{"QV_OJN-UPH_MASTER", 1, 1}, {"QV_OJN-UPH_MASTER", 3, 50}}},
      {"RelayLoop", Kind::Check, CUPH_Mode::IDC_RELAY_LOOP, {}, 0, {{"QV_OJN-UPH_MASTER", 2, 2}}},
      {"HostName", Kind::LineEdit, CUPH_Mode::IDC_HOST_NAME, "clock-7", 0, {{"QV_OJN-UPH_MASTER", 3, 50}}}}},
    {"CommunicationsControl", "CTzk1000MiscControlDlg", {Root::IDC_COMMUNICATIONS_CONTROL}, kEveryFamily, {}, false},
    {"TelnetControl",
     "CTzk1000AllowTelnetControlDlg",
     {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_TELNET_CONTROL},
     kFirstPlatform,
     {{"Allow", Kind::Check, CTzk1000AllowTelnetControlDlg::IDC_ALLOW_TELNET, {}, 0, {{"CFG_0", 5, 5}}}}},
    {"SnmpControl",
     "CSNMPControlDlg",
     {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_SNMP_CONTROL},
     kNewer,
     {{"Contact", Kind::LineEdit, CSNMPControlDlg::IDC_CONTACT, "ops", 0, {{"SNMP", 39, 51}}},
      {"Location", Kind::LineEdit, CSNMPControlDlg::IDC_LOCATION, "mast", 0, {{"SNMP", 52, 64}}}}},
    {"SyslogControl",
     "CTrhmSyslogDlg",
     {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_SYSLOG_CONTROL},
     kNewer,
     {{"Enable", Kind::Check, CTrhmSyslogDlg::IDC_ENABLE_SYSLOG, {}, 0, {{"TRHMUSER2_CFG", 264, 264}}},
      {"Host", Kind::LineEdit, CTrhmSyslogDlg::IDC_SERVER_HOST, "logs", 0, {{"TRHMUSER2_CFG", 4, 257}}}}},
    {"SyncInput",
     "CSyncInputDlg",
     {Root::IDC_SYNC_INPUT},
     {"Master2063", "Newer2072"},
     {{"Offset", Kind::LineEdit, CSyncInputDlg::IDC_OFFSET, "250", 0, {{"CFG_1", 188, 191}}},
      {"RisingEdge", Kind::Radio, CSyncInputDlg::IDC_RISING_EDGE, {}, 0, {{"CFG_1", 182, 182}}},
      {"TopOfMinute", Kind::Radio, CSyncInputDlg::IDC_MINUTE, {}, 0, {{"CFG_1", 183, 183}}}}},
    {"ReferencePriorities",
     "CReferencePriorityDlg",
     {Root::IDC_REFERENCE_PRIORITIES},
     kModules,
     {{"First", Kind::Combo, CReferencePriorityDlg::IDC_PRIORITY_1, {}, 2, {{"REF_PRIORITY", 0, 6}}}}},
    {"ReferencePrioritiesNewer",
     "CTrhmRefPriDlg",
     {Root::IDC_REFERENCE_PRIORITIES},
     kNewer,
     {{"EnableSelected", Kind::Check, CTrhmRefPriDlg::IDC_ENABLE_SELECTED, {}, 0, {{"TRHMREFPRI_CFG", 4, 147}}, {},
       SecondReference},
      {"MoveSelected", Kind::Spin, CTrhmRefPriDlg::IDC_SPIN, {}, 1, {{"TRHMREFPRI_CFG", 4, 147}}, {}, SecondReference}}},
};

// A value the alpha display holds that its control cannot show stays through an untouched
// OK: a date mode outside the list's six, a scroll speed and a hold time below the sliders'
// ranges (a display whose settings were never written holds zeros).
TEST(HeldValues, AlphaSettingsOutsideTheControlsStayThroughOk)
{
    Family held = FamilyNamed("Alpha2050");
    held.patches.push_back({"12ALPHA", 375, {0x03, 9, 0, 0}});
    DialogTable table(held);
    ASSERT_TRUE(table.Ready());
    Boxes boxes({});
    table.InRoot([&](CTzk1000Dlg&, uitest::UserDriver& user) {
        uitest::ModalScript script;
        Through(script, user, {Root::IDC_ALPHA_CONFIGURATION}, 0, [](uitest::UserDriver& dialog) { dialog.Ok(); });
        user.Cancel();
    });
    EXPECT_TRUE(table.WorkingChanges().empty()) << Describe(table.WorkingChanges());
}

INSTANTIATE_TEST_SUITE_P(Local, UntouchedDialog, ::testing::ValuesIn(Cases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Local, FieldEdit, ::testing::ValuesIn(EditCases(kEntries)), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FieldEdit);

}  // namespace
