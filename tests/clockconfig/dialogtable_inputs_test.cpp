// The dialog table over "Input Control" and the input dialogs it opens: NTP client (both
// platforms) with its authentication and advanced settings, time-code reader with its
// custom offset, GPS/GNSS receiver, NMEA, NENA and ASCII input with the port settings,
// DY-5 repeater and serial input.
#include "dialog_table_tests.h"
#include "gui_app.h"
#include "trawlmark/serialtime/codesignaldlg.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/timecode/customoffsetdlg.h"
#include "trawlmark/ntpclassic/ntpclientdlg.h"
#include "trawlmark/serialtime/serialdlgs.h"
#include "trawlmark/timecode/tcrmoduledlg.h"

namespace {

using namespace dialogtable;
using Root = CTzk1000Dlg;
using In = clockconfig::InputControlIds;
using Offset = CTzk1000CustomOffsetDlg;

// One launcher only, so Through makes a single click in the root dialog and the dialog that opens
// is itself the one under test. It stands above kEntries because namespace-scope objects in one
// source file are initialised in order, and the table copies it.
const std::vector<int> kInput = Path(Root::IDC_INPUT_CONTROL);
std::vector<int> Input(std::initializer_list<int> more)
{
    // The root launcher goes in front, so Input({In::IDC_NTP_CLIENT,
    // CTzk1000NtpClientDlg::IDC_AUTHENTICATION}) yields three clicks. The two dialogs passed on
    // the way are closed after the last one, innermost first.
    return Path(Root::IDC_INPUT_CONTROL, more);
}

// An entry with an empty edit list still runs the untouched tests but adds no FieldEdit case. The
// false on InputControl drops the Cancel pass and leaves Escape. Byte ranges are inclusive: port
// 7002 is 0x1B5A, two bytes, hence 418 to 419. Where an edit names two records, a change in either
// one satisfies the test, and a change outside both fails it.
const std::vector<Entry> kEntries = {
    {"InputControl", "CTzk1000InputControlDlg", kInput, kEveryFamily, {}, false},
    {"NtpClient", "CTzk1000NtpClientDlg", Input({In::IDC_NTP_CLIENT}), kFirstPlatform, {}},
    {"NtpClientAuthentication", "CTzk1000NtpAuthClient",
     Input({In::IDC_NTP_CLIENT, CTzk1000NtpClientDlg::IDC_AUTHENTICATION}), kFirstPlatform, {}},
    {"NtpClientAdvanced", "CTzk1000NtpClientAdvanced", Input({In::IDC_NTP_CLIENT, CTzk1000NtpClientDlg::IDC_ADVANCED}),
     kFirstPlatform, {}},
    {"NtpClientNewer", "CTrhmNtpClientDlg", Input({In::IDC_NTP_CLIENT}), kNewer, {}},
    {"NtpClientNewerAuthentication", "CTrhmNtpAuthDlg",
     Input({In::IDC_NTP_CLIENT, CTzk1000NtpClientDlg::IDC_AUTHENTICATION}), kNewer, {}},
    {"TimeCodeReader", "CTzk1000TcrModuleDlg", Input({In::IDC_TIME_CODE_READER}), kModules, {}},
    {"TimeCodeReaderCustomOffset", "CTzk1000CustomOffsetDlg",
     Input({In::IDC_TIME_CODE_READER, CTzk1000TcrModuleDlg::IDC_CUSTOM_SETTINGS}), kModules, {}},
    {"TimeCodeReaderOffsetDaylightSaving", "CDstDlg",
     Input({In::IDC_TIME_CODE_READER, CTzk1000TcrModuleDlg::IDC_CUSTOM_SETTINGS, Offset::IDC_DAYLIGHT_SAVING}), kModules,
     {}},
    {"TimeCodeReaderOffsetTimeZone", "CTzDlg",
     Input({In::IDC_TIME_CODE_READER, CTzk1000TcrModuleDlg::IDC_CUSTOM_SETTINGS, Offset::IDC_TIME_ZONE}), kModules, {}},
    {"GnssReceiver", "CTzk1000GpsUbloxModuleDlg", Input({In::IDC_GPS}), kModules, {}},
    {"NmeaInput",
     "CTzk1000NmeaInputDlg",
     Input({In::IDC_NMEA_CLIENT}),
     {"Master2063", "Newer2072"},
     {{"Enable", Kind::Check, CTzk1000NmeaInputDlg::IDC_ENABLE, {}, 0, {{"CFG_1", 125, 125}}},
      {"Baud9600", Kind::Radio, CTzk1000NmeaInputDlg::IDC_BAUD_9600, {}, 0, {{"CFG_1", 126, 132}}}}},
    {"NenaInput",
     "CTzk1000NenaInputDlg",
     Input({In::IDC_NENA_CLIENT}),
     kModules,
     {{"Enable", Kind::Check, CTzk1000NenaInputDlg::IDC_ENABLE, {}, 0, {{"CFG_1", 93, 93}}}}},
    {"AsciiInput", "CAscii_Input_Dlg", Input({In::IDC_ASCII_CAPTURE}), kModules, {}},
    {"AsciiInputPortSettings", "CSerialPortSettings",
     Input({In::IDC_ASCII_CAPTURE, CAscii_Input_Dlg::IDC_PORT_SETTINGS}), kModules, {}},
    {"Dy5Repeater",
     "CTzkDY5Repeater",
     Input({In::IDC_DY5_REPEATER}),
     {"Dy5_2067"},
     {{"Port", Kind::LineEdit, CTzkDY5Repeater::IDC_PORT, "7002", 0, {{"CFG_0", 418, 419}}},
      {"Standard", Kind::Radio, CTzkDY5Repeater::IDC_STANDARD, {}, 0, {{"CFG_0", 424, 424}}},
      {"Enabled", Kind::Check, CTzkDY5Repeater::IDC_ENABLED, {}, 0, {{"CFG_0", 426, 426}}}}},
    {"Dy5SerialInput",
     "CDY5SerialSelect",
     Input({In::IDC_DY5_SERIAL_INPUT}),
     {"Dy5_2067"},
     {{"Enable", Kind::Check, CDY5SerialSelect::IDC_ENABLE, {}, 0, {{"CFG_1", 193, 193}, {"TC_GEN", 64, 64}}},
      {"Baud9600", Kind::Radio, CDY5SerialSelect::IDC_9600, {}, 0, {{"CFG_1", 193, 193}, {"TC_GEN", 64, 64}}}}},
};

// The cases hold pointers into kEntries and Families(), so both must outlive the run and stay
// unmodified. An entry gives one case per family it names: NmeaInput gives two, InputControl six.
INSTANTIATE_TEST_SUITE_P(Inputs, UntouchedDialog, ::testing::ValuesIn(Cases(kEntries)), CaseName);
// Cases multiply edits by families, so NmeaInput's two edits on two families make four.
INSTANTIATE_TEST_SUITE_P(Inputs, FieldEdit, ::testing::ValuesIn(EditCases(kEntries)), CaseName);
// GoogleTest reports a failure for a parameterized suite that ends up with no cases, as this one
// would if no entry listed an edit; this permits that.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FieldEdit);

}  // namespace
