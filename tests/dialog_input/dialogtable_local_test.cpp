// The dialog table over the root dialog's own dialogs, the administrative and communication
// dialogs and the references: local time, network, leap second, auxiliary control, telnet,
// SNMP, syslog, sync input and the reference priorities of both platforms.
#include <QLineEdit>
#include <QPushButton>

#include "dialog_table.h"
#include "trawlmark_bench.h"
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

// The families whose daylight rule holds absolute days the form accepts.
const std::set<std::string> kDaylightEditable = {"Display2048", "Master2063"};

// The local-time rule in CFG_0 (rule byte n at CFG_0 byte 8 + n).
constexpr size_t kRuleAt = 8;
constexpr size_t kZoneAt = kRuleAt + 1;    // the zone offset in seconds, 32 bits
constexpr size_t kEndAt = kRuleAt + 11;    // back to standard time: flag, month, weekday, week, time
constexpr size_t kStartAt = kRuleAt + 26;  // to daylight time, the same form
constexpr size_t kDaylightBiasAt = kRuleAt + 37;

// A daylight rule the form shows as it is: from the last Sunday of March to the last
// Sunday of October at 01:00:00, one hour (rule bytes 11-40).
const std::vector<Family::Patch> kHeldDaylightRule = {
    {"CFG_0", kEndAt, {0, 0, 10, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                       0, 0, 3, 0, 5, 1, 0, 0, 0, 0, 0, 0x10, 0x0E, 0, 0}}};
// A zone one hour east of UTC.
const std::vector<Family::Patch> kHeldZoneOffset = {{"CFG_0", kZoneAt, {0x10, 0x0E, 0, 0}}};

// The two 12-byte entries of the newer platform's priority list from byte 4, swapped.
Written FirstTwoReferencesSwapped()
{
    return {"TRHMREFPRI_CFG", 4, 24, [](const Bytes& held) {
                Bytes swapped(held.begin() + 12, held.end());
                swapped.insert(swapped.end(), held.begin(), held.begin() + 12);
                return swapped;
            }};
}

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
     {{"StartMonth", Kind::Combo, CDstDlg::IDC_START_MONTH, {}, 3, {ByteIn("CFG_0", kStartAt + 2, 4)},
       kDaylightEditable, nullptr, kHeldDaylightRule},
      {"BiasHours", Kind::LineEdit, CDstDlg::IDC_BIAS_HOURS, "2", 0, {LittleEndianIn("CFG_0", kDaylightBiasAt, 4, 7200)},
       kDaylightEditable, nullptr, kHeldDaylightRule},
      {"SecondWeek", Kind::Radio, CDstDlg::IDC_START_FIRST + 1, {}, 0, {ByteIn("CFG_0", kStartAt + 4, 2)},
       kDaylightEditable, nullptr, kHeldDaylightRule},
      // Daylight time off: the rule's bytes 11-40 cleared.
      {"Disable", Kind::Check, CDstDlg::IDC_DISABLE, {}, 0, {Put("CFG_0", kEndAt, Bytes(30, 0))}, kDaylightEditable,
       nullptr, kHeldDaylightRule}}},
    {"TimeZone",
     "CTzDlg",
     {Root::IDC_TIME_ZONE},
     kEveryFamily,
     {{"Hours", Kind::LineEdit, CTzDlg::IDC_HOURS, "5", 0, {LittleEndianIn("CFG_0", kZoneAt, 4, 5 * 3600)}, {}, nullptr,
       kHeldZoneOffset},
      // The fourth zone of the list, eleven hours west of UTC.
      {"Zone", Kind::List, CTzDlg::IDC_ZONES, {}, 3, {LittleEndianIn("CFG_0", kZoneAt, 4, static_cast<uint32_t>(-11 * 3600))},
       {}, nullptr, kHeldZoneOffset},
      {"Negative", Kind::Check, CTzDlg::IDC_NEGATIVE, {}, 0, {LittleEndianIn("CFG_0", kZoneAt, 4, static_cast<uint32_t>(-3600))},
       {}, nullptr, kHeldZoneOffset}}},
    {"NetworkConfiguration",
     "CNetCfg",
     {Root::IDC_NETWORK_CONFIGURATION},
     kFirstPlatform,
     {{"Name", Kind::LineEdit, CNetCfg::IDC_DEVICE_NAME, "gate", 0, {TextIn("NET", 0, 33, "gate")}}}},
    // The alpha display's messages (125 bytes each from 0, centred in the display's 12
    // characters), shown flags (375), date mode (376), scroll speed (377).
    {"AlphaConfiguration",
     "C12alphaConfigDlg",
     {Root::IDC_ALPHA_CONFIGURATION},
     {"Alpha2050"},
     {{"Message2", Kind::LineEdit, C12alphaConfigDlg::IDC_MESSAGE_2, "GATE 4", 0, {TextIn("12ALPHA", 125, 125, "   GATE 4   ")}},
      {"ShowMessage2", Kind::Check, C12alphaConfigDlg::IDC_SHOW_MESSAGE_2, {}, 0, {Flipped("12ALPHA", 375, 0x04)}},
      {"DateMode", Kind::Combo, C12alphaConfigDlg::IDC_DATE_MODE, {}, 4, {ByteIn("12ALPHA", 376, 5)}},
      // One step up from the held 4.
      {"ScrollSpeed", Kind::Slider, C12alphaConfigDlg::IDC_SCROLL_SPEED, {}, 0, {ByteIn("12ALPHA", 377, 5)}}}},
    {"NetworkConfigurationNewer", "CTrhmNetCfgDlg", {Root::IDC_NETWORK_CONFIGURATION}, kNewerWithSfp, {}},
    {"Administrative", "CTzk1000AdministrativeDlg", {Root::IDC_ADMINISTRATIVE}, kEveryFamily, {}, false},
    // The leap second: enabled (145), negative (147), its date: month, day, year (148-151).
    {"LeapSecond",
     "CTZK1000LeapSecondDateDlg",
     {Root::IDC_ADMINISTRATIVE, Admin::IDC_LEAP_SECOND},
     {"Clock64", "Master2063", "Analog2055", "Dy5_2067", "Newer2072"},
     {{"Enable", Kind::Check, CTZK1000LeapSecondDateDlg::IDC_ENABLE, {}, 0, {FlagFlipped("CFG_1", 145)}},
      {"Negative", Kind::Radio, CTZK1000LeapSecondDateDlg::IDC_NEGATIVE, {}, 0, {ByteIn("CFG_1", 147, 1)}},
      // The month, the field's first section, steps up from 29 June 2027.
      {"Date", Kind::DateTime, CTZK1000LeapSecondDateDlg::IDC_DATE, {}, 0, {Put("CFG_1", 148, {7, 29, 0xEB, 0x07})}, {},
       nullptr, {{"CFG_1", 148, {6, 29, 0xEB, 0x07}}}}}},
    {"AuxControl",
     "CAuxControlDlg",
     {Root::IDC_ADMINISTRATIVE, Admin::IDC_AUX_CONTROL},
     {"Display2048"},
     {{"Port", Kind::LineEdit, CAuxControlDlg::IDC_PORT, "7001", 0, {LittleEndianIn("CFG_0", 418, 2, 7001)}}},
     true, {}, {}, {}, 0,
     // On odd records the communication time-out (CFG_0 422-423) at the lowest the device
     // takes, 15: OK refuses one of 1-14.
     {{"CFG_0", 422, {15, 0}}}},
    // The UPH record: mode (1), relay circuit loop (2), master host name (3-50).
    {"UphMode",
     "CUPH_Mode",
     {Root::IDC_ADMINISTRATIVE, Admin::IDC_UPH_MODE},
     {"Dy5_2067", "Dy5_2067EmptyUphName"},
     {{"Master", Kind::Radio, CUPH_Mode::IDC_UPH_MASTER, {}, 0, {ByteIn("QV_OJN-UPH_MASTER", 1, 1)}, {"Dy5_2067"}},
      // Over a name never set the dialog shows the generator's own address: chosen as
      // master, the generator is reached by the name shown.
      {"MasterOverEmptyName", Kind::Radio, CUPH_Mode::IDC_UPH_MASTER, {}, 0,
       {ByteIn("QV_OJN-UPH_MASTER", 1, 1), TextIn("QV_OJN-UPH_MASTER", 3, 48, "192.0.2.10")}, {"Dy5_2067EmptyUphName"},
       [](uitest::UserDriver& dialog) {
           EXPECT_EQ(dialog.Control<QLineEdit>(CUPH_Mode::IDC_HOST_NAME)->text().toStdString(), "192.0.2.10");
       }},
      {"RelayLoop", Kind::Check, CUPH_Mode::IDC_RELAY_LOOP, {}, 0, {FlagFlipped("QV_OJN-UPH_MASTER", 2)}},
      {"HostName", Kind::LineEdit, CUPH_Mode::IDC_HOST_NAME, "clock-7", 0, {TextIn("QV_OJN-UPH_MASTER", 3, 48, "clock-7")}}}},
    {"CommunicationsControl", "CTzk1000MiscControlDlg", {Root::IDC_COMMUNICATIONS_CONTROL}, kEveryFamily, {}, false},
    {"TelnetControl",
     "CTzk1000AllowTelnetControlDlg",
     {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_TELNET_CONTROL},
     kFirstPlatform,
     {{"Allow", Kind::Check, CTzk1000AllowTelnetControlDlg::IDC_ALLOW_TELNET, {}, 0, {FlagFlipped("CFG_0", 5)}}}},
    // Offered on the first platform too where the device announces its agent.
    {"SnmpControl",
     "CSNMPControlDlg",
     {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_SNMP_CONTROL},
     {"SnmpAgent2063Firmware4", "SnmpAgent2063", "Newer2072"},
     {{"Contact", Kind::LineEdit, CSNMPControlDlg::IDC_CONTACT, "ops", 0, {TextIn("SNMP", 39, 13, "ops")}, kNewer},
      {"Location", Kind::LineEdit, CSNMPControlDlg::IDC_LOCATION, "mast", 0, {TextIn("SNMP", 52, 13, "mast")}, kNewer}}},
    {"SyslogControl",
     "CTrhmSyslogDlg",
     {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_SYSLOG_CONTROL},
     kNewer,
     {{"Enable", Kind::Check, CTrhmSyslogDlg::IDC_ENABLE_SYSLOG, {}, 0, {FlagFlipped("TRHMUSER2_CFG", 264)}},
      {"Host", Kind::LineEdit, CTrhmSyslogDlg::IDC_SERVER_HOST, "logs", 0, {TextIn("TRHMUSER2_CFG", 4, 254, "logs")}}}},
    // The sync input: offset (188-191), edge (bit 6 of 182: clear on the rising edge),
    // top of the minute (183).
    {"SyncInput",
     "CSyncInputDlg",
     {Root::IDC_SYNC_INPUT},
     {"Master2063", "Newer2072"},
     {{"Offset", Kind::LineEdit, CSyncInputDlg::IDC_OFFSET, "250", 0, {LittleEndianIn("CFG_1", 188, 4, 250)}},
      {"RisingEdge", Kind::Radio, CSyncInputDlg::IDC_RISING_EDGE, {}, 0, {BitsSet("CFG_1", 182, 0x40, 0)}},
      {"TopOfMinute", Kind::Radio, CSyncInputDlg::IDC_MINUTE, {}, 0, {ByteIn("CFG_1", 183, 1)}}}},
    // The third code of the list chosen first: the others move down behind it.
    {"ReferencePriorities",
     "CReferencePriorityDlg",
     {Root::IDC_REFERENCE_PRIORITIES},
     kModules,
     {{"First", Kind::Combo, CReferencePriorityDlg::IDC_PRIORITY_1, {}, 2, {Put("REF_PRIORITY", 0, {6, 11, 13, 10})}}}},
    // The second reference (12 bytes from 16; its enable flag bit 0 of byte 17).
    {"ReferencePrioritiesNewer",
     "CTrhmRefPriDlg",
     {Root::IDC_REFERENCE_PRIORITIES},
     kNewer,
     {{"EnableSelected", Kind::Check, CTrhmRefPriDlg::IDC_ENABLE_SELECTED, {}, 0, {Flipped("TRHMREFPRI_CFG", 17, 0x01)}, {},
       SecondReference},
      {"MoveSelected", Kind::Spin, CTrhmRefPriDlg::IDC_SPIN, {}, 1, {FirstTwoReferencesSwapped()}, {}, SecondReference}}},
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

// A newer-platform master clock, whose records come at a log-in, is read again before Apply
// writes as the first platform's are: a change the device made while the window was open and
// never sent (its front panel) stays, and the person's act goes over it.
TEST(NewerPlatformApply, ReadsTheRecordsAgainSoAChangeNeverSentStays)
{
    DialogTable table(FamilyNamed("Newer2072"));
    ASSERT_TRUE(table.Ready());
    ActiveValidations validations;
    Boxes boxes({});
    // A byte of CFG_0 outside the daylight-saving rule, changed on the device, not sent.
    constexpr size_t kElsewhere = 100;
    const uint8_t changed = static_cast<uint8_t>(table.Sim().Record("CFG_0").at(kElsewhere) ^ 0x5A);
    bool applied = false;
    table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
        {
            uitest::ModalScript script;
            Through(script, user, {Root::IDC_DAYLIGHT_SAVING}, 0, [&](uitest::UserDriver& dst) {
                table.Sim().Change([](devsim::DeviceModel& model) {
                    std::string error;
                    const uint8_t flipped = static_cast<uint8_t>(model.Record("CFG_0")->at(kElsewhere) ^ 0x5A);
                    EXPECT_TRUE(model.SetRecord("CFG_0", kElsewhere, {flipped}, &error)) << error;
                });
                dst.Click(CDstDlg::IDC_EU);
                dst.Ok();
            });
        }
        applied = ApplyWhenLit(root, user, table.Sim());
    });
    ASSERT_TRUE(applied) << "Apply stayed off after the act";
    const Bytes cfg0 = table.Sim().Record("CFG_0");
    EXPECT_EQ(cfg0.at(kElsewhere), changed) << "the device's change was written back with the window's older byte";
    const Bytes opened = table.HeldBefore().at("CFG_0");
    EXPECT_NE(Bytes(cfg0.begin() + kStartAt, cfg0.begin() + kStartAt + 8),
              Bytes(opened.begin() + kStartAt, opened.begin() + kStartAt + 8))
        << "the person's rule was not written";
}

// Acts the dialogs' checks refuse, each then cancelled.
const std::vector<Refusal> kRefusals = {
    // Telnet switched on over a held port 0, which the check refuses.
    {"TelnetControl", {"AllowOverPortZero", Kind::Check, CTzk1000AllowTelnetControlDlg::IDC_ALLOW_TELNET, {}, 0, {}, {"Master2063"},
                       nullptr, {{"CFG_0", 5, {0, 0, 0}}}}},
    {"SyncInput", {"Offset", Kind::LineEdit, CSyncInputDlg::IDC_OFFSET, "99999999999", 0, {}, {"Master2063"}}},
    {"AuxControl", {"Timeout", Kind::LineEdit, CAuxControlDlg::IDC_TIMEOUT, "5", 0, {}}},
    // Below firmware 5.0 the current community is 0, 1 or 2.
    {"SnmpControl", {"CurrentCommunity", Kind::LineEdit, CSNMPControlDlg::IDC_CURRENT_COMMUNITY, "7", 0, {},
                     {"SnmpAgent2063Firmware4"}}},
};

INSTANTIATE_TEST_SUITE_P(Local, RefusedThenCancel, ::testing::ValuesIn(RefusalCases(kEntries, kRefusals)), CaseName);
INSTANTIATE_TEST_SUITE_P(Local, UntouchedDialog, ::testing::ValuesIn(Cases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Local, RandomActsOn, ::testing::ValuesIn(ActCases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Local, ChangedUnderneathActs, ::testing::ValuesIn(UnderneathCases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Local, FieldEdit, ::testing::ValuesIn(EditCases(kEntries)), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FieldEdit);

}  // namespace
