// The master clock's dialogs over records whose fields hold values their controls cannot
// show: unknown codes, numbers beyond a field's range, flags of other values than 0 and 1,
// texts laid out otherwise than the dialog would lay them out, bytes no control names.
// Each dialog is reached from the root dialog by its launchers on a device the simulator
// plays, as the dialog tables do (tests/dialog_input/dialog_table.h), and run two ways:
//   - opened, then OK untouched: it closes, no byte of the working copy or the device
//     changes, Apply stays grey and nothing is written;
//   - one field edited, Tab away, OK: that field's bytes hold the value it names, and
//     every byte the person did not act on stays as the device holds it.
#include <QLineEdit>

#include "dialog_table.h"
#include "gui_app.h"
#include "trawlmark/admin/misccontroldlg.h"
#include "trawlmark/admin/telnetcontroldlg.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/refinputs/gnssreceiverdlg.h"
#include "trawlmark/refinputs/ppomoduledlg.h"
#include "trawlmark/refinputs/syncinputdlg.h"
#include "trawlmark/serialtime/alphaconfigdlg.h"
#include "trawlmark/serialtime/codesignaldlg.h"
#include "trawlmark/serialtime/portsettingsdlg.h"
#include "trawlmark/serialtime/serialdlgs.h"
#include "trawlmark/timedate/dstdlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;
using Root = CTzk1000Dlg;
using In = clockconfig::InputControlIds;
using Out = clockconfig::OutputControlIds;
using Comms = CTzk1000MiscControlDlg;
using Gnss = CTzk1000GpsUbloxModuleDlg;
using Ppo = CTzk1000PpoModuleDlg;
using Sync = CSyncInputDlg;
using Alpha = C12alphaConfigDlg;
using Dst = CDstDlg;
constexpr uint8_t kGalileo = clockconfig::kGnssGalileo, kGps = clockconfig::kGnssGps, kQzss = clockconfig::kGnssQzss;


// The same family on firmware 5.9.
Family EarlyFirmware(Family f)
{
    f.id.firmware = {5, 9, 0};
    return f;
}

// ---- the local-time rule in CFG_0 (rule byte n at CFG_0 byte 8 + n) ----
constexpr size_t kRuleAt = 8;
constexpr size_t kEndAt = kRuleAt + 11;
constexpr size_t kStartAt = kRuleAt + 26;
constexpr size_t kDaylightBiasAt = kRuleAt + 37;

// Back to standard time in the "seventh" week of October at 01:00, a standard bias of
// -1800 s no control shows, reserved bytes set, daylight time from the "sixth" week of
// March on a day of week 9 at 02:00, one hour.
const Family::Patch kOddDaylightRule = {
    "CFG_0", kEndAt, {0, 0, 10, 0, 7, 1, 0, 0, 1, 2, 3, 0xF8, 0xF8, 0xFF, 0xFF,  //
                      0, 0, 3, 9, 6, 2, 0, 0, 4, 5, 6, 0x10, 0x0E, 0, 0}};

// ---- UBLOX and the antenna offset ----
// Interference 2, thresholds beyond their ranges, survey-in 3, GPS with GLONASS and Beidou
// (a choice the dialog refuses), an offset beyond its range.
const std::vector<Family::Patch> kOddReceiver = {{"UBLOX", 12, {2, 20, 40, 3, 0x0B}},
                                                 {"CFG_1", 184, {0x00, 0x94, 0x35, 0x77}}};

// ---- PPO_CFG ----
// Mode 2, interval 1 of three counts, interval 2 of none, 5,000,000 cycles, a state, an
// edge and a debounce no list or range names.
const Family::Patch kOddPulses = {"PPO_CFG", 2, {2, 3, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x4B, 0x4C, 0, 7, 9, 251}};

// ---- CFG_1's sync input ----
// Flags with bits no box names (falling edge), a top-of-period code 5, an offset beyond its
// range.
const std::vector<Family::Patch> kOddSync = {{"CFG_1", 182, {0xE0, 5}}, {"CFG_1", 188, {0x00, 0x94, 0x35, 0x77}}};

// ---- 12ALPHA ----
// Message 1 in lower case (the display cannot show it: the dialog opens it blank), message
// 2 at the field's start with bytes after its end, shown flags with bits no box names, a
// date mode, speed and hold outside the controls.
Bytes OddMessages()
{
    Bytes b(375, 0);
    const std::string first = "hello", second = "GATE";
    std::copy(first.begin(), first.end(), b.begin());
    std::copy(second.begin(), second.end(), b.begin() + 125);
    b[125 + 6] = 0x5A;
    return b;
}

const std::vector<Family::Patch> kOddAlpha = {{"12ALPHA", 0, OddMessages()}, {"12ALPHA", 375, {0xF3, 9, 0, 0}}};

// The families.
const std::vector<Family>& OwnOddFamilies()
{
    static const std::vector<Family> families = {
        FamilyVariant("OddDaylight2063", "Master2063", 0x41, {kOddDaylightRule}),
        // Telnet on as 2, on port 0.
        FamilyVariant("OddTelnet2063", "Master2063", 0x42, {{"CFG_0", 5, {2, 0, 0}}}),
        FamilyVariant("OddReceiver2063", "Master2063", 0x43, kOddReceiver),
        FamilyVariant("OddOtherReceiver2063", "OtherGnss2063", 0x44, {{"CFG_1", 184, {0x00, 0x94, 0x35, 0x77}}}),
        FamilyVariant("OddPulses2063", "Master2063", 0x45, {kOddPulses}),
        FamilyVariant("OddSync2063", "Master2063", 0x46, kOddSync),
        FamilyVariant("OddAlpha2050", "Alpha2050", 0x47, kOddAlpha),
        // The repeater on as 2, on a port the device keeps for itself, of a kind no radio
        // names.
        FamilyVariant("OddRepeater2067", "Dy5_2067", 0x48, {{"CFG_0", 418, {0x77, 0x18}}, {"CFG_0", 424, {7}}, {"CFG_0", 426, {2}}}),
        // Truetime/Kinemetrics: the lock indicator off as 5, a time code no radio names.
        FamilyVariant("OddTruetime2063", "Master2063", 0x49, {{"CFG_1", 161, {5, 7}}}),
        // NMEA output with RMC on and its 5x flag as 2; the network destination's extra
        // identifier as 0xA6.
        FamilyVariant("OddNmea2063", "Master2063", 0x4A, {{"CFG_1", 108, {0x02, 0}}, {"CFG_1", 118, {2}}, {"CFG_1", 164 + 6, {0xA6}}}),
        // Time served through an outage as 5.
        FamilyVariant("OddOutage2063", "Master2063", 0x4B, {{"CFG_0", 0, {5}}}),
        // Firmware before 5.10, whose NMEA (then NENA) output holds the combined port code 4
        // that the dialog shows as "RS232/RS422" and would store as RS232 (0); the other
        // output on USB, so that the two do not share a port.
        EarlyFirmware(FamilyVariant("OddCombinedNmeaPort2063", "Master2063", 0x4C,
                          {{"CFG_1", clockconfig::kNmeaOutputPort, {clockconfig::PORT_RS232_RS422}},
                           {"CFG_1", clockconfig::kNenaOutputPort, {clockconfig::PORT_USB}}})),
        EarlyFirmware(FamilyVariant("OddCombinedNenaPort2063", "Master2063", 0x4D,
                          {{"CFG_1", clockconfig::kNenaOutputPort, {clockconfig::PORT_RS232_RS422}},
                           {"CFG_1", clockconfig::kNmeaOutputPort, {clockconfig::PORT_USB}}})),
    };
    return families;
}

const std::vector<int> kInput = Path(Root::IDC_INPUT_CONTROL);
const std::vector<int> kOutput = Path(Root::IDC_OUTPUT_CONTROL);
std::vector<int> Input(int launcher) { return Path(Root::IDC_INPUT_CONTROL, {launcher}); }
std::vector<int> Output(std::initializer_list<int> more) { return Path(Root::IDC_OUTPUT_CONTROL, more); }

// The entries: each over its one odd family.
const std::vector<Entry> kEntries = {
    {"DaylightSaving",
     "CDstDlg",
     {Root::IDC_DAYLIGHT_SAVING},
     {"OddDaylight2063"},
     // Only the field acted on changes: the standard bias, the reserved bytes, the weeks 6
     // and 7 and the day of week 9 stay.
     // (The UTC flag the family holds is 0xEF: ticked, so a click clears it.)
     {{"UseUtc", Kind::Check, Dst::IDC_USE_UTC, {}, 0, {FlagFlipped("CFG_0", kRuleAt)}},
      {"EndHour", Kind::LineEdit, Dst::IDC_END_HOURS, "04", 0, {ByteIn("CFG_0", kEndAt + 5, 4)}},
      {"StartSecondWeek", Kind::Radio, Dst::IDC_START_FIRST + 1, {}, 0, {ByteIn("CFG_0", kStartAt + 4, 2)}},
      {"EndMonth", Kind::Combo, Dst::IDC_END_MONTH, {}, 10, {ByteIn("CFG_0", kEndAt + 2, 11)}},
      {"BiasMinutes", Kind::LineEdit, Dst::IDC_BIAS_MINUTES, "30", 0, {LittleEndianIn("CFG_0", kDaylightBiasAt, 4, 5400)}},
      // The spin steps the field that has the focus (the hours at opening): the hour it
      // writes there is the person's.
      {"StartHourSpin", Kind::Spin, Dst::IDC_START_SPIN, {}, 1, {ByteIn("CFG_0", kStartAt + 5, 3)}},
      // Daylight time switched off: the whole rule goes.
      {"Disable", Kind::Check, Dst::IDC_DISABLE, {}, 0, {Put("CFG_0", kEndAt, Bytes(30, 0))}}}},
    {"TelnetControl",
     "CTzk1000AllowTelnetControlDlg",
     {Root::IDC_COMMUNICATIONS_CONTROL, Comms::IDC_TELNET_CONTROL},
     {"OddTelnet2063"},
     // Switched off over a port the range takes.
     {{"Allow", Kind::Check, CTzk1000AllowTelnetControlDlg::IDC_ALLOW_TELNET, {}, 0, {ByteIn("CFG_0", 5, 0)}, {}, nullptr,
       {{"CFG_0", 6, {23, 0}}}}}},
    {"GnssReceiver",
     "CTzk1000GpsUbloxModuleDlg",
     Input(In::IDC_GPS),
     {"OddReceiver2063"},
     {{"SurveyIn", Kind::Check, Gnss::IDC_SURVEY_IN, {}, 0, {ByteIn("UBLOX", 15, 0)}},
      {"Offset", Kind::LineEdit, Gnss::IDC_OFFSET, "150", 0, {LittleEndianIn("CFG_1", 184, 4, 150)}},
      // Beidou off leaves GPS with GLONASS, which the receiver takes.
      {"Beidou", Kind::Check, Gnss::IDC_BEIDOU, {}, 0, {ByteIn("UBLOX", 16, 0x03)}},
      {"InterferenceOff", Kind::Radio, Gnss::IDC_INTERFERENCE_DISABLE, {}, 0, {ByteIn("UBLOX", 12, 0)}},
      // GPS ticked checks QZSS with it: both are the person's (over Galileo alone).
      {"GpsBringsQzss", Kind::Check, Gnss::IDC_GPS, {}, 0, {ByteIn("UBLOX", 16, kGalileo | kGps | kQzss)}, {},
       nullptr, {{"UBLOX", 16, {kGalileo}}}}}},
    {"GnssReceiverOther",
     "CTzk1000GpsModuleDlg",
     Input(In::IDC_GPS),
     {"OddOtherReceiver2063"},
     {{"Offset", Kind::LineEdit, CTzk1000GpsModuleDlg::IDC_OFFSET, "-80", 0,
       {LittleEndianIn("CFG_1", 184, 4, static_cast<uint32_t>(-80))}}}},
    {"PulseOutput",
     "CTzk1000PpoModuleDlg",
     Output({Out::IDC_PPO}),
     {"OddPulses2063"},
     {{"Cycles", Kind::LineEdit, Ppo::IDC_CYCLES, "10", 0, {LittleEndianIn("PPO_CFG", 11, 4, 10)}},
      {"Interval1", Kind::LineEdit, Ppo::IDC_INTERVAL_1, "0.0020", 0, {LittleEndianIn("PPO_CFG", 3, 4, 4)}},
      // The lists are sorted: "High" first.
      {"StateHigh", Kind::Combo, Ppo::IDC_STATE, {}, 0, {ByteIn("PPO_CFG", 15, 0)}},
      // "Start Pulse Output at top of minute", the third of five on this device, over an
      // interval 2 the new mode can run with.
      {"ModeTopOfMinute", Kind::Combo, Ppo::IDC_MODE, {}, 2, {ByteIn("PPO_CFG", 2, 5)}, {}, nullptr,
       {{"PPO_CFG", 7, {6, 0, 0, 0}}}}}},
    // "Free Run - Starts Immediately" chosen from the list's popup shows no cycles and puts
    // "0" in their place: the choice stores none.
    {"PulseOutputChoiceSetsCycles",
     "CTzk1000PpoModuleDlg",
     Output({Out::IDC_PPO}),
     {"OddPulses2063"},
     {{"ModeFreeRun", Kind::Combo, Ppo::IDC_MODE, {}, 0, {ByteIn("PPO_CFG", 2, 1), LittleEndianIn("PPO_CFG", 11, 4, 0)}}}},
    {"SyncInput",
     "CSyncInputDlg",
     {Root::IDC_SYNC_INPUT},
     {"OddSync2063"},
     {{"Offset", Kind::LineEdit, Sync::IDC_OFFSET, "250", 0, {LittleEndianIn("CFG_1", 188, 4, 250)}},
      {"RisingEdge", Kind::Radio, Sync::IDC_RISING_EDGE, {}, 0, {ByteIn("CFG_1", 182, 0xA0)}},
      {"TopOfMinute", Kind::Radio, Sync::IDC_MINUTE, {}, 0, {ByteIn("CFG_1", 183, 1)}}}},
    {"AlphaConfiguration",
     "C12alphaConfigDlg",
     {Root::IDC_ALPHA_CONFIGURATION},
     {"OddAlpha2050"},
     {{"Message3", Kind::LineEdit, Alpha::IDC_MESSAGE_3, "DOCK", 0, {TextIn("12ALPHA", 250, 125, "    DOCK    ")}},
      {"ShowMessage2", Kind::Check, Alpha::IDC_SHOW_MESSAGE_2, {}, 0, {ByteIn("12ALPHA", 375, 0xF7)}},
      {"DateMode", Kind::Combo, Alpha::IDC_DATE_MODE, {}, 4, {ByteIn("12ALPHA", 376, 5)}}},
     true,
     {"Unexpected Problem"}},
    {"Dy5Repeater",
     "CTzkDY5Repeater",
     Input(In::IDC_DY5_REPEATER),
     {"OddRepeater2067"},
     {{"Timeout", Kind::LineEdit, CTzkDY5Repeater::IDC_TIMEOUT, "45", 0, {LittleEndianIn("CFG_0", 422, 2, 45)}},
      {"Standard", Kind::Radio, CTzkDY5Repeater::IDC_STANDARD, {}, 0, {ByteIn("CFG_0", 424, 0xFF)}}}},
    {"TruetimeOutput",
     "CTzk1000TruetimeOutputDlg",
     Output({Out::IDC_TRUETIME}),
     {"OddTruetime2063"},
     {{"LockIndicator", Kind::Check, CTzk1000TruetimeOutputDlg::IDC_LOCK_INDICATOR, {}, 0, {ByteIn("CFG_1", 161, 0)}}}},
    {"NmeaOutput", "CTzk1000NmeaOutputDlg", Output({Out::IDC_NMEA}), {"OddNmea2063"}, {}},
    {"NmeaOutputCombinedPort",
     "CTzk1000NmeaOutputDlg",
     Output({Out::IDC_NMEA}),
     {"OddCombinedNmeaPort2063"},
     // Clicked by the person, the combined port it shows is stored as these firmwares know
     // it: the RS232 code.
     {{"Rs232Rs422", Kind::Radio, CTzk1000NmeaOutputDlg::IDC_RS232_RS422, {}, 0,
       {ByteIn("CFG_1", clockconfig::kNmeaOutputPort, clockconfig::PORT_RS232)}}}},
    {"NenaOutputCombinedPort",
     "CTzk1000NenaOutputDlg",
     Output({Out::IDC_NENA}),
     {"OddCombinedNenaPort2063"},
     {{"Rs232Rs422", Kind::Radio, CTzk1000NenaOutputDlg::IDC_RS232_RS422, {}, 0,
       {ByteIn("CFG_1", clockconfig::kNenaOutputPort, clockconfig::PORT_RS232)}}}},
    {"NmeaOutputEthernet",
     "CTZK1000Ethernet_IO_Dlg",
     Output({Out::IDC_NMEA, CTzk1000NmeaOutputDlg::IDC_PORT_SETTINGS}),
     {"OddNmea2063"},
     {{"Port", Kind::LineEdit, CTZK1000Ethernet_IO_Dlg::IDC_PORT, "5017", 0, {LittleEndianIn("CFG_1", 164 + 4, 2, 5017)}},
      {"IdentifierNo", Kind::Radio, CTZK1000Ethernet_IO_Dlg::IDC_NO, {}, 0, {ByteIn("CFG_1", 164 + 6, 0)}}}},
    {"OutputControl",
     "CTzk1000OutputControlDlg",
     kOutput,
     {"OddOutage2063"},
     {{"AllowDuringOutage", Kind::Check, Out::IDC_ALLOW_DURING_OUTAGE, {}, 0, {ByteIn("CFG_0", 0, 0)}}},
     false},
};

INSTANTIATE_TEST_SUITE_P(OddRecords, UntouchedDialog, ::testing::ValuesIn(CasesOn(kEntries, OwnOddFamilies(), false)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(OddRecords, FieldEdit, ::testing::ValuesIn(CasesOn(kEntries, OwnOddFamilies(), true)),
                         CaseName);

}  // namespace
