// The dialog table over "Input Control" and the input dialogs it opens: NTP client (both
// platforms) with its authentication and advanced settings, time-code reader with its
// custom offset, GPS/GNSS receiver, NMEA, NENA and ASCII input with the port settings,
// DY-5 repeater and serial input.
#include "dialog_table.h"
#include "gui_app.h"
#include "trawlmark/serialtime/codesignaldlg.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/timecode/customoffsetdlg.h"
#include "trawlmark/refinputs/gnssreceiverdlg.h"
#include "trawlmark/ntpclassic/ntpauthdlg.h"
#include "trawlmark/ntpclassic/ntpclientdlg.h"
#include "trawlmark/serialtime/serialdlgs.h"
#include "trawlmark/timecode/tcrmoduledlg.h"
#include "trawlmark/trhmntp/trhmntpauthdlg.h"
#include "trawlmark/trhmntp/trhmntpclientdlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;
using Root = CTzk1000Dlg;
using In = clockconfig::InputControlIds;
using Offset = CTzk1000CustomOffsetDlg;
using Gnss = CTzk1000GpsUbloxModuleDlg;
using Auth = CTzk1000NtpAuthClient;

const std::vector<int> kInput = Path(Root::IDC_INPUT_CONTROL);
std::vector<int> Input(std::initializer_list<int> more)
{
    return Path(Root::IDC_INPUT_CONTROL, more);
}

// The first-platform families whose keys hold 15 characters in 18-byte entries, and those
// whose keys hold 32 in entries of 36 (the text at the entry's third byte).
const std::set<std::string> kShortKeys = {"Clock64"};
const std::set<std::string> kLongKeys = {"Display2048", "Master2063", "Analog2055", "Dy5_2067"};

// The first-platform families that offer the NTP client's microsecond offset.
const std::set<std::string> kOffsetOffered = {"Display2048", "Master2063", "Analog2055", "Dy5_2067"};

// On odd records the client on (CFG_0 182), which offers its authentication and advanced
// settings (a client held off, as over zeros, offers neither).
const std::vector<Family::Patch> kClientOn = {{"CFG_0", 182, {1}}};

const std::vector<Entry> kEntries = {
    {"InputControl", "CTzk1000InputControlDlg", kInput, kEveryFamily, {}, false},
    {"NtpClient",
     "CTzk1000NtpClientDlg",
     Input({In::IDC_NTP_CLIENT}),
     kFirstPlatform,
     // The names are open with the client on and the DHCP server's address not used.
     // The client's bytes: enabled (182), the DHCP server's address used (183), query mode
     // (187, with the broadcast and multicast modes at 316 and 321), primary name (188-251),
     // microsecond offset (336-339).
     {{"PrimaryName", Kind::LineEdit, CTzk1000NtpClientDlg::IDC_PRIMARY_NAME, "ntp.yard", 0,
       {Setup(Ticked("CFG_0", 182)), Setup(ByteIn("CFG_0", 183, 0)), TextIn("CFG_0", 188, 64, "ntp.yard")}, {},
       SetBoxes({CTzk1000NtpClientDlg::IDC_ENABLE}, {CTzk1000NtpClientDlg::IDC_USE_DHCP_SERVER})},
      {"Enable", Kind::Check, CTzk1000NtpClientDlg::IDC_ENABLE, {}, 0, {FlagFlipped("CFG_0", 182)}},
      // One mode byte of three set, the other two cleared.
      {"Query", Kind::Radio, CTzk1000NtpClientDlg::IDC_QUERY, {}, 0,
       {ByteIn("CFG_0", 187, 1), ByteIn("CFG_0", 316, 0), ByteIn("CFG_0", 321, 0)}},
      // The microsecond offset is offered from firmware 4.1 on the current family ids.
      {"Offset", Kind::LineEdit, CTzk1000NtpClientDlg::IDC_OFFSET, "250", 0,
       {Setup(Ticked("CFG_0", 182)), LittleEndianIn("CFG_0", 336, 4, 250)},
       kOffsetOffered, SetBoxes({CTzk1000NtpClientDlg::IDC_ENABLE})}}},
    {"NtpClientAuthentication",
     "CTzk1000NtpAuthClient",
     Input({In::IDC_NTP_CLIENT, CTzk1000NtpClientDlg::IDC_AUTHENTICATION}),
     kFirstPlatform,
     {{"TrustSecondKey", Kind::Check, Auth::TrustedId(1), {}, 0, {FlagFlipped("AUTH_KEYS", 31)}, kShortKeys},
      {"TrustSecondKey", Kind::Check, Auth::TrustedId(1), {}, 0, {FlagFlipped("AUTH_KEYS", 49)}, kLongKeys},
      {"FirstKey", Kind::LineEdit, Auth::KeyId(0), "k3y", 0, {TextIn("AUTH_KEYS", 14, 16, "k3y")}, kShortKeys},
      {"FirstKey", Kind::LineEdit, Auth::KeyId(0), "k3y", 0, {TextIn("AUTH_KEYS", 14, 33, "k3y")}, kLongKeys}},
     true, {}, {}, {}, 0, kClientOn},
    {"NtpClientAdvanced",
     "CTzk1000NtpClientAdvanced",
     Input({In::IDC_NTP_CLIENT, CTzk1000NtpClientDlg::IDC_ADVANCED}),
     kFirstPlatform,
     // The port is shown, not edited; the mode's numbers are open in their mode only.
     {{"MaxTimeChange", Kind::LineEdit, CTzk1000NtpClientAdvanced::IDC_MAX_TIME_CHANGE, "900", 0, {LittleEndianIn("CFG_0", 334, 2, 900)}}},
     true, {}, {}, {}, 0, kClientOn},
    {"NtpClientNewer",
     "CTrhmNtpClientDlg",
     Input({In::IDC_NTP_CLIENT}),
     kNewerWithSfp,
     {{"Enable", Kind::Check, CTrhmNtpClientDlg::IDC_ENABLE, {}, 0, {FlagFlipped("TRHMNTPCLIENT_CFG", 4)}},
      // Open with the client on.
      {"Offset", Kind::LineEdit, CTrhmNtpClientDlg::IDC_OFFSET, "-20", 0,
       {Setup(Ticked("TRHMNTPCLIENT_CFG", 4)), LittleEndianIn("TRHMNTPCLIENT_CFG", 6, 4, static_cast<uint32_t>(-20))}, {}, SetBoxes({CTrhmNtpClientDlg::IDC_ENABLE})},
      {"IgnoreAlarm", Kind::Check, CTrhmNtpClientDlg::IDC_IGNORE_ALARM, {}, 0,
       {Setup(Ticked("TRHMNTPCLIENT_CFG", 4)), FlagFlipped("TRHMNTPCLIENT_CFG", 10)}, {}, SetBoxes({CTrhmNtpClientDlg::IDC_ENABLE})}}},
    {"NtpClientNewerAuthentication",
     "CTrhmNtpAuthDlg",
     Input({In::IDC_NTP_CLIENT, CTzk1000NtpClientDlg::IDC_AUTHENTICATION}),
     kNewer,
     {{"Broadcast", Kind::Check, CTrhmNtpAuthDlg::IDC_BROADCAST, {}, 0, {FlagFlipped("TRHMNTPCLIENT_CFG", 302)}}}},
    {"TimeCodeReader",
     "CTzk1000TcrModuleDlg",
     Input({In::IDC_TIME_CODE_READER}),
     kModules,
     // The reader's time (15: 1 local), flags (14: bit 3 ignores the IRIG date), offset
     // seconds (62-65) and nanoseconds (68-71).
     {{"Local", Kind::Radio, CTzk1000TcrModuleDlg::IDC_LOCAL, {}, 0, {ByteIn("TC_READ", 15, 1)}},
      {"IgnoreIrigDate", Kind::Check, CTzk1000TcrModuleDlg::IDC_IGNORE_IRIG_DATE, {}, 0, {Flipped("TC_READ", 14, 0x08)}},
      {"Nanoseconds", Kind::LineEdit, CTzk1000TcrModuleDlg::IDC_NANOSECONDS, "500", 0, {LittleEndianIn("TC_READ", 68, 4, 500)}},
      {"Seconds", Kind::LineEdit, CTzk1000TcrModuleDlg::IDC_SECONDS, "120", 0, {LittleEndianIn("TC_READ", 62, 4, 120)}}}},
    {"TimeCodeReaderCustomOffset", "CTzk1000CustomOffsetDlg",
     Input({In::IDC_TIME_CODE_READER, CTzk1000TcrModuleDlg::IDC_CUSTOM_SETTINGS}), kModules, {}},
    {"TimeCodeReaderOffsetDaylightSaving", "CDstDlg",
     Input({In::IDC_TIME_CODE_READER, CTzk1000TcrModuleDlg::IDC_CUSTOM_SETTINGS, Offset::IDC_DAYLIGHT_SAVING}), kModules,
     {}},
    {"TimeCodeReaderOffsetTimeZone", "CTzDlg",
     Input({In::IDC_TIME_CODE_READER, CTzk1000TcrModuleDlg::IDC_CUSTOM_SETTINGS, Offset::IDC_TIME_ZONE}), kModules, {}},
    {"GnssReceiver",
     "CTzk1000GpsUbloxModuleDlg",
     Input({In::IDC_GPS}),
     kModules,
     // The receiver: broadband threshold (UBLOX 13), survey-in (15), systems (16: bit 0 GPS);
     // the antenna offset (CFG_1 184-187).
     {{"SurveyIn", Kind::Check, Gnss::IDC_SURVEY_IN, {}, 0, {FlagFlipped("UBLOX", 15)}},
      {"Offset", Kind::LineEdit, Gnss::IDC_OFFSET, "150", 0, {LittleEndianIn("CFG_1", 184, 4, 150)}},
      // (Its set-up click turns interference detection on: 1, over what the device held.)
      {"Broadband", Kind::LineEdit, Gnss::IDC_BROADBAND, "7", 0, {Setup(ByteIn("UBLOX", 12, 1)), ByteIn("UBLOX", 13, 7)}, {},
       [](uitest::UserDriver& user) { user.Click(Gnss::IDC_INTERFERENCE_ENABLE); }},
      {"Gps", Kind::Check, Gnss::IDC_GPS, {}, 0, {Flipped("UBLOX", 16, 0x01)}}}},
    {"GnssReceiverOther",
     "CTzk1000GpsModuleDlg",
     Input({In::IDC_GPS}),
     {"OtherGnss2063"},
     {{"Offset", Kind::LineEdit, CTzk1000GpsModuleDlg::IDC_OFFSET, "-80", 0,
       {LittleEndianIn("CFG_1", 184, 4, static_cast<uint32_t>(-80))}}}},
    {"NmeaInput",
     "CTzk1000NmeaInputDlg",
     Input({In::IDC_NMEA_CLIENT}),
     {"Master2063", "Newer2072"},
     {{"Enable", Kind::Check, CTzk1000NmeaInputDlg::IDC_ENABLE, {}, 0, {FlagFlipped("CFG_1", 125)}},
      {"Baud9600", Kind::Radio, CTzk1000NmeaInputDlg::IDC_BAUD_9600, {}, 0, {LittleEndianIn("CFG_1", 126, 4, 9600)}}}},
    {"NenaInput",
     "CTzk1000NenaInputDlg",
     Input({In::IDC_NENA_CLIENT}),
     kModules,
     {{"Enable", Kind::Check, CTzk1000NenaInputDlg::IDC_ENABLE, {}, 0, {Flipped("CFG_1", 93, 0x01)}}}},
    {"AsciiInput", "CAscii_Input_Dlg", Input({In::IDC_ASCII_CAPTURE}), kModules, {}},
    {"AsciiInputPortSettings", "CSerialPortSettings",
     Input({In::IDC_ASCII_CAPTURE, CAscii_Input_Dlg::IDC_PORT_SETTINGS}), kModules, {}},
    {"Dy5Repeater",
     "CTzkDY5Repeater",
     Input({In::IDC_DY5_REPEATER}),
     {"Dy5_2067"},
     {{"Port", Kind::LineEdit, CTzkDY5Repeater::IDC_PORT, "7002", 0, {LittleEndianIn("CFG_0", 418, 2, 7002)}},
      {"Standard", Kind::Radio, CTzkDY5Repeater::IDC_STANDARD, {}, 0, {ByteIn("CFG_0", 424, 0xFF)}},
      {"Enabled", Kind::Check, CTzkDY5Repeater::IDC_ENABLED, {}, 0, {FlagFlipped("CFG_0", 426)}}}},
    {"Dy5SerialInput",
     "CDY5SerialSelect",
     Input({In::IDC_DY5_SERIAL_INPUT}),
     {"Dy5_2067"},
     // The serial port's direction (CFG_1 193: 0 off, 1 input) and speed (TC_GEN 64: 2 for
     // 9600 baud); a baud chosen with the box left alone leaves the direction as it is.
     {{"Enable", Kind::Check, CDY5SerialSelect::IDC_ENABLE, {}, 0, {ByteIn("CFG_1", 193, 1)}},
      {"Baud9600", Kind::Radio, CDY5SerialSelect::IDC_9600, {}, 0, {ByteIn("TC_GEN", 64, 2)}}}},
};

// Acts the dialogs' checks refuse, each then cancelled.
const std::vector<Refusal> kRefusals = {
    // An offset beyond a second, with the client switched on so that the field is open.
    {"NtpClient", {"Offset", Kind::LineEdit, CTzk1000NtpClientDlg::IDC_OFFSET, "5000000", 0, {}, {"Master2063"},
                   SetBoxes({CTzk1000NtpClientDlg::IDC_ENABLE})}},
    {"NtpClientAdvanced", {"MaxTimeChange", Kind::LineEdit, CTzk1000NtpClientAdvanced::IDC_MAX_TIME_CHANGE, "99999999", 0, {},
                           {"Master2063"}}},
    {"TimeCodeReader", {"Nanoseconds", Kind::LineEdit, CTzk1000TcrModuleDlg::IDC_NANOSECONDS, "5000000000", 0, {}}},
    {"GnssReceiver", {"Offset", Kind::LineEdit, Gnss::IDC_OFFSET, "99999999999", 0, {}}},
    {"Dy5Repeater", {"Port", Kind::LineEdit, CTzkDY5Repeater::IDC_PORT, "99999", 0, {}}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, RefusedThenCancel, ::testing::ValuesIn(RefusalCases(kEntries, kRefusals)), CaseName);
INSTANTIATE_TEST_SUITE_P(Inputs, UntouchedDialog, ::testing::ValuesIn(Cases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Inputs, RandomActsOn, ::testing::ValuesIn(ActCases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Inputs, ChangedUnderneathActs, ::testing::ValuesIn(UnderneathCases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Inputs, FieldEdit, ::testing::ValuesIn(EditCases(kEntries)), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FieldEdit);

}  // namespace
