// The dialog table over "Output Control" and the output dialogs it opens (NTP server of both
// platforms with its authentication, advanced and custom offset settings, time-code
// generator, Quillgates, NMEA, NENA and Truetime/Kinemetrics output, pulse output, DY-5
// serial output) and over the PTP dialogs of both platforms.
#include "dialog_table.h"
#include "gui_app.h"
#include "trawlmark_bench.h"

#include <QLineEdit>
#include <QPushButton>
#include "trawlmark/serialtime/codesignaldlg.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/serialtime/serialdlgs.h"
#include "trawlmark/timecode/customoffsetdlg.h"
#include "trawlmark/ntpclassic/ntpauthdlg.h"
#include "trawlmark/ntpclassic/ntpserverdlg.h"
#include "trawlmark/serialtime/portsettingsdlg.h"
#include "trawlmark/serialtime/serialports.h"
#include "trawlmark/refinputs/ppomoduledlg.h"
#include "trawlmark/timecode/tcgmoduledlg.h"
#include "trawlmark/ptp/ptpblock.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/trhmntp/trhmntpauthdlg.h"
#include "trawlmark/trhmntp/trhmntpserverdlg.h"
#include "trawlmark/ptp/trhmptpcfgdlg.h"
#include "trawlmark/trhmntp/trhmqgatedlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;
using Root = CTzk1000Dlg;
using Out = clockconfig::OutputControlIds;
using Offset = CTzk1000CustomOffsetDlg;
using Ptp = CTrhmPtpCfgDlg;

const std::vector<int> kOutput = Path(Root::IDC_OUTPUT_CONTROL);
std::vector<int> Output(std::initializer_list<int> more)
{
    return Path(Root::IDC_OUTPUT_CONTROL, more);
}
const std::set<std::string> kSerialOutputs = {"Clock64", "Master2063", "Newer2072"};
const std::set<std::string> kNtpServer = {"Clock64", "Master2063"};
// On odd records the server on (CFG_0 147), which offers its authentication and advanced
// settings (a server held off, as over zeros, offers neither).
const std::vector<Family::Patch> kServerOn = {{"CFG_0", 147, {1}}};
// NMEA output's network destination in CFG_1: address, port (16 bits), extra identifier.
constexpr size_t kEthernetPort = clockconfig::kNmeaOutputEthernet + 4;
const std::set<std::string> kNewerBoth = {"Newer2072", "Newer2072Held"};
const std::set<std::string> kNewerServer = {"Newer2072", "Newer2072Held", "Newer2072Sfp"};
const std::set<std::string> kController = {"Controller2068"};
const char* const kControllerPassword = "gen-B 7";

// Bytes of each of the newer platform's PTP ports: {offset in the port, value}.
std::vector<Family::Patch> PortBytes(std::initializer_list<std::pair<size_t, uint8_t>> bytes)
{
    std::vector<Family::Patch> patches;
    for (int port = 1; port <= static_cast<int>(reference::kPtpPortCount); ++port)
        for (auto [offset, value] : bytes)
            patches.push_back({"TRHMPTP_CFG", reference::PtpPortOffset(port) + offset, {value}});
    return patches;
}

const std::vector<Entry> kEntries = {
    {"OutputControl",
     "CTzk1000OutputControlDlg",
     kOutput,
     {"Clock64", "Master2063", "Dy5_2067", "Newer2072"},
     {{"AllowDuringOutage", Kind::Check, Out::IDC_ALLOW_DURING_OUTAGE, {}, 0, {FlagFlipped("CFG_0", 0)}},
      {"Duration", Kind::LineEdit, Out::IDC_OUTAGE_DURATION, "600", 0, {LittleEndianIn("CFG_0", 1, 4, 600)}}},
     false},
    {"NtpServer",
     "CTzk1000NtpServerDlg",
     Output({Out::IDC_NTP_SERVER}),
     kNtpServer,
     {{"HighStratum", Kind::EditableCombo, CTzk1000NtpServerDlg::IDC_HIGH_STRATUM, "2", 0, {ByteIn("CFG_0", 154, 2)}, kModules},
      {"ReferenceId", Kind::LineEdit, CTzk1000NtpServerDlg::IDC_REFERENCE_ID, "PPS", 0, {TextIn("CFG_0", 150, 4, "PPS")},
       kModules},
      {"Enable", Kind::Check, CTzk1000NtpServerDlg::IDC_ENABLE, {}, 0, {FlagFlipped("CFG_0", 147)}, kModules}}},
    {"NtpServerAuthentication",
     "CTzkNtpAuthServer",
     Output({Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_AUTHENTICATION}),
     kNtpServer,
     {{"ClientMd5", Kind::Check, CTzkNtpAuthServer::IDC_CLIENT_MD5, {}, 0, {FlagFlipped("AUTH_SERVER", 12)}},
      {"TrustSecondKey", Kind::Check, CTzkNtpAuthServer::TrustedId(1), {}, 0, {FlagFlipped("AUTH_KEYS", 31)}, {"Clock64"}},
      {"TrustSecondKey", Kind::Check, CTzkNtpAuthServer::TrustedId(1), {}, 0, {FlagFlipped("AUTH_KEYS", 49)}, kModules}},
     true, {}, {}, {}, 0, kServerOn},
    {"NtpServerAdvanced", "CTzkNtpServerAdvancedDlg", Output({Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_ADVANCED}),
     kNtpServer, {}, true, {}, {}, {}, 0, kServerOn},
    {"NtpServerCustomOffset", "CTzk1000CustomOffsetDlg",
     Output({Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_ADVANCED, CTzkNtpServerAdvancedDlg::IDC_CUSTOM_SETTINGS}),
     kNtpServer, {}, true, {}, {}, {}, 0, kServerOn},
    {"NtpServerNewer",
     "CTrhmNtpServerDlg",
     Output({Out::IDC_NTP_SERVER}),
     kNewerServer,
     // Open with the server on (4); reference identifier (6-9), locked stratum (16).
     {{"ReferenceId", Kind::LineEdit, CTrhmNtpServerDlg::IDC_REFERENCE_ID, "PPS", 0,
       {Setup(Ticked("TRHMNTPSERVER_CFG", 4)), TextIn("TRHMNTPSERVER_CFG", 6, 4, "PPS")}, {},
       SetBoxes({CTrhmNtpServerDlg::IDC_ENABLE})},
      {"LockedStratum", Kind::LineEdit, CTrhmNtpServerDlg::IDC_LOCKED_STRATUM, "2", 0,
       {Setup(Ticked("TRHMNTPSERVER_CFG", 4)), ByteIn("TRHMNTPSERVER_CFG", 16, 2)}, {},
       SetBoxes({CTrhmNtpServerDlg::IDC_ENABLE})}}},
    {"NtpServerNewerAuthentication",
     "CTrhmNtpAuthDlg",
     Output({Out::IDC_NTP_SERVER, CTrhmNtpServerDlg::IDC_AUTHENTICATION}),
     kNewerBoth,
     {{"ClientRequest", Kind::Check, CTrhmNtpAuthDlg::IDC_CLIENT_REQUEST, {}, 0, {FlagFlipped("TRHMNTPSERVER_CFG", 18)}}}},
    {"TimeCodeGenerator",
     "CTzkTcgModuleDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR}),
     kModules,
     // (Its time radio buttons ask "Are you sure?" first, which the table answers with OK only.)
     {{"JamHour", Kind::LineEdit, CTzkTcgModuleDlg::IDC_JAM_HOUR, "5", 0, {ByteIn("TC_GEN", 62, 5)}}}},
    {"TimeCodeGeneratorCustomOffset", "CTzk1000CustomOffsetDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR, CTzkTcgModuleDlg::IDC_CUSTOM_SETTINGS}), kModules, {}},
    // The second generator edits the generator slot's second entry (64 bytes on); its
    // launcher asks the device password first, which the table types into the prompt.
    {"TimeCodeGeneratorB",
     "CTzkTcgModuleDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR_B}),
     kController,
     {{"JamHour", Kind::LineEdit, CTzkTcgModuleDlg::IDC_JAM_HOUR, "5", 0, {ByteIn("TC_GEN", 126, 5)}},
      {"JamMinute", Kind::EditableCombo, CTzkTcgModuleDlg::IDC_JAM_MINUTE, "30", 0, {ByteIn("TC_GEN", 127, 30)}}},
     true,
     {},
     {},
     kControllerPassword,
     1},
    {"TimeCodeGeneratorBCustomOffset", "CTzk1000CustomOffsetDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR_B, CTzkTcgModuleDlg::IDC_CUSTOM_SETTINGS}), kController, {}, true, {}, {},
     kControllerPassword, 1},
    {"Quillgates",
     "CTrhmQgateDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR}),
     kNewer,
     // The first port's page (bytes 4-64); its jam time is closed to IRIG.
     {{"Utc", Kind::Radio, CTrhmQgateTabDlg::IDC_UTC, {}, 0, {ByteIn("TRHMQGATE_CFG", 12, 0)}}}},
    {"QuillgatesCustomOffset", "CTzk1000CustomOffsetDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR, CTrhmQgateTabDlg::IDC_CUSTOM_SETTINGS}), kNewer, {}},
    {"QuillgatesOffsetDaylightSaving", "CDstDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR, CTrhmQgateTabDlg::IDC_CUSTOM_SETTINGS, Offset::IDC_DAYLIGHT_SAVING}), kNewer, {}},
    {"QuillgatesOffsetTimeZone", "CTzDlg",
     Output({Out::IDC_TIME_CODE_GENERATOR, CTrhmQgateTabDlg::IDC_CUSTOM_SETTINGS, Offset::IDC_TIME_ZONE}), kNewer, {}},
    {"NmeaOutput",
     "CTzk1000NmeaOutputDlg",
     Output({Out::IDC_NMEA}),
     kSerialOutputs,
     // The sentences (CFG_1 108-109: ZDA bit 9 of the 16-bit word on the first master
     // clock, bit 5 on the others), the destination (117: 0 the RS-232 port).
     {{"Zda", Kind::Check, CTzk1000NmeaOutputDlg::IDC_ZDA, {}, 0, {Flipped("CFG_1", 109, 0x02)}, {"Clock64"}},
      {"Zda", Kind::Check, CTzk1000NmeaOutputDlg::IDC_ZDA, {}, 0, {Flipped("CFG_1", 108, 0x20)}, {"Master2063", "Newer2072"}},
      {"Rs232", Kind::Radio, CTzk1000NmeaOutputDlg::IDC_RS232, {}, 0, {ByteIn("CFG_1", 117, 0)}}}},
    {"NmeaOutputEthernet",
     "CTZK1000Ethernet_IO_Dlg",
     Output({Out::IDC_NMEA, CTzk1000NmeaOutputDlg::IDC_PORT_SETTINGS}),
     kModules,
     {{"Port", Kind::LineEdit, CTZK1000Ethernet_IO_Dlg::IDC_PORT, "5017", 0,
       {LittleEndianIn("CFG_1", kEthernetPort, 2, 5017)}}}},
    {"NenaOutput",
     "CTzk1000NenaOutputDlg",
     Output({Out::IDC_NENA}),
     kSerialOutputs,
     // The format (bits 1-2 of CFG_1 76: 1 for format 1).
     {{"Format1", Kind::Check, CTzk1000NenaOutputDlg::IDC_FORMAT_1, {}, 0, {BitsSet("CFG_1", 76, 0x06, 0x02)}}},
     true, {}, {}, {}, 0,
     // The Truetime/Kinemetrics output off: the two share a port, and a device holds only one on.
     {{"CFG_1", 152, {0}}}},
    {"TruetimeOutput",
     "CTzk1000TruetimeOutputDlg",
     Output({Out::IDC_TRUETIME}),
     kSerialOutputs,
     {{"Enable", Kind::Check, CTzk1000TruetimeOutputDlg::IDC_ENABLE, {}, 0, {FlagFlipped("CFG_1", 152)}},
      {"Local", Kind::Radio, CTzk1000TruetimeOutputDlg::IDC_LOCAL, {}, 0, {ByteIn("CFG_1", 162, 2)}}},
     true, {}, {}, {}, 0,
     // NENA input and output off (the enable bit clear, the others odd): they share its port.
     {{"CFG_1", 93, {0xFE}}, {"CFG_1", 76, {0x00, 0x80}}}},
    {"PulseOutput",
     "CTzk1000PpoModuleDlg",
     Output({Out::IDC_PPO}),
     kModules,
     {{"Cycles", Kind::LineEdit, CTzk1000PpoModuleDlg::IDC_CYCLES, "10", 0, {LittleEndianIn("PPO_CFG", 11, 4, 10)}}}},
    {"Dy5SerialOutput",
     "CDY5SerialSelect",
     Output({Out::IDC_DY5_SERIAL_OUTPUT}),
     {"Dy5_2067"},
     // The serial port's direction (CFG_1 193: 2 output).
     {{"Enable", Kind::Check, CDY5SerialSelect::IDC_ENABLE, {}, 0, {ByteIn("CFG_1", 193, 2)}}}},
    // On odd records the log announce interval (MISC_CFG 98) is 9, beyond the profile's
    // range the dialog shows.
    {"Ptp", "CPtpDlg", {Root::IDC_PTP}, {"Clock64", "Master2063"}, {}, true, {}, {}, {}, 0, {{"MISC_CFG", 98, {9}}}},
    {"PtpAdvanced", "CPtpAdvDlg", {Root::IDC_PTP, CPtpDlg::IDC_ADVANCED}, kModules, {}},
    // On odd records with PTP enabled (MISC_CFG 117), which opens the profiles.
    {"PtpProfiles", "CPtpProfilesDlg", {Root::IDC_PTP, CPtpDlg::IDC_PROFILES}, kModules, {}, true, {}, {}, {}, 0,
     {{"MISC_CFG", 117, {1}}}},
    {"PtpIgmp", "CIgmpV3CfgDlg", {Root::IDC_PTP, CPtpDlg::IDC_IGMPV3}, kModules, {}},
    {"PtpNewer",
     "CTrhmPtpCfgDlg",
     {Root::IDC_PTP},
     kNewerWithSfp,
     {{"Priority1", Kind::LineEdit, Ptp::IDC_PRIORITY1, "100", 0, {ByteIn("TRHMPTP_CFG", 5, 100)}},
      {"SyncMode", Kind::Combo, Ptp::IDC_SYNC_MODE, {}, 1, {ByteIn("TRHMPTP_CFG", 9, 2)}},
      {"Interface1", Kind::Check, Ptp::IDC_INTERFACE_1, {}, 0, {FlagFlipped("TRHMPTP_CFG", 285)}}}},
    {"PtpNewerIgmp", "CIgmpV3CfgDlg", {Root::IDC_PTP, Ptp::IDC_IGMPV3}, kNewer, {}},
    {"PtpNewerUnicast", "CTrhmPtpUnicastDlg", {Root::IDC_PTP, Ptp::IDC_UNICAST}, kNewer, {}},
    // On odd records each port's numbers at the edges of the odd profile's (2) ranges,
    // where its OK refuses the port that is not: end-to-end, announce receipt time-out 10,
    // announce interval 4, delay request interval 5, sync interval -1.
    {"PtpNewerPorts", "CTrhmPtpPortDlg", {Root::IDC_PTP, Ptp::IDC_PORTS}, kNewer, {}, true, {}, {}, {}, 0,
     PortBytes({{reference::ptpport::kDelayMechanism, reference::ptpport::kEndToEnd},
                {reference::ptpport::kAnnounceReceiptTimeout, 10},
                {reference::ptpport::kAnnounceInterval, 4},
                {reference::ptpport::kLogMinDelayRequestInterval, 5},
                {reference::ptpport::kSyncInterval, 0xFF}})},
    {"PtpNewerMisc", "CTrhmPtpMiscDlg", {Root::IDC_PTP, Ptp::IDC_MISC}, kNewer, {}},
    {"PtpNewerProfiles", "CTrhmPtpProfilesDlg", {Root::IDC_PTP, Ptp::IDC_PROFILES}, kNewer, {}},
    // The custom offset's two windows over the NTP server's time-scale area, which keeps the
    // offset in a layout of its own (its seconds as milliseconds).
    {"NtpServerOffsetDaylightSaving", "CDstDlg",
     Output({Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_ADVANCED, CTzkNtpServerAdvancedDlg::IDC_CUSTOM_SETTINGS,
             Offset::IDC_DAYLIGHT_SAVING}),
     kNtpServer, {}, true, {}, {}, {}, 0, kServerOn},
    {"NtpServerOffsetTimeZone", "CTzDlg",
     Output({Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_ADVANCED, CTzkNtpServerAdvancedDlg::IDC_CUSTOM_SETTINGS,
             Offset::IDC_TIME_ZONE}),
     kNtpServer, {}, true, {}, {}, {}, 0, kServerOn},
};

// A value the device holds that the field cannot show stays unless the person edits it: the
// newer platform's server field shows three characters of a four-character identifier.
TEST(HeldValues, FourCharacterReferenceIdentifierStaysThroughOk)
{
    DialogTable table(FamilyNamed("Newer2072Held"));
    ASSERT_TRUE(table.Ready());
    Boxes boxes({});
    table.InRoot([&](CTzk1000Dlg&, uitest::UserDriver& user) {
        uitest::ModalScript script;
        Through(script, user, Output({Out::IDC_NTP_SERVER}), 0, [](uitest::UserDriver& dialog) {
            EXPECT_EQ(dialog.Control<QLineEdit>(CTrhmNtpServerDlg::IDC_REFERENCE_ID)->text(), QStringLiteral("GPS"));
            dialog.Ok();
        });
        user.Cancel();
    });
    const Bytes block = table.WorkingBefore().at("TRHMNTPSERVER_CFG");
    EXPECT_EQ(std::string(block.begin() + 6, block.begin() + 10), "GPSX");
    EXPECT_TRUE(table.WorkingChanges().empty()) << Describe(table.WorkingChanges());
}

// The second generator's password prompt cancelled: its settings never open, and nothing
// changes or is sent.
TEST(PasswordPrompt, CancelledSecondGeneratorOpensNothing)
{
    DialogTable table(FamilyNamed("Controller2068"));
    ASSERT_TRUE(table.Ready());
    Boxes boxes({});
    table.InRoot([&](CTzk1000Dlg&, uitest::UserDriver& user) {
        uitest::ModalScript script;
        Through(script, user, kOutput, 0, [&script](uitest::UserDriver& output) {
            script.Then(uitest::Driven([](uitest::UserDriver& prompt) {
                EXPECT_EQ(std::string(prompt.Window().metaObject()->className()), "CGetPassword");
                prompt.TypeInto(CGetPassword::IDC_PASSWORD, QStringLiteral("gen-B 7"));
                prompt.Cancel();
            }));
            output.Click(Out::IDC_TIME_CODE_GENERATOR_B);
            EXPECT_EQ(script.DialogsRun(), 2) << "the cancelled prompt opened a dialog";
            output.Ok();
        });
        user.Cancel();
    });
    EXPECT_TRUE(table.WorkingChanges().empty()) << Describe(table.WorkingChanges());
    table.Sim().WaitIdle();
    EXPECT_TRUE(table.Sim().HeardCommands().empty() ||
                std::none_of(table.Sim().HeardCommands().begin(), table.Sim().HeardCommands().end(), IsWrite));
}

// The PTP data-set viewer asks the device, on its timer's ticks while it is open, for the
// foreign-master entry its selector chose (request 45), and the device reports that entry
// from then on. Held open until the device heard the request and its answer came in, then
// cancelled: no setting changed, in the working copy, the live records or the device, and
// the device reports the entry asked for (entry 0, which it has none of: a failure).
TEST(ForeignMasterViewer, AskingForAnEntryOnItsTimerChangesNoSetting)
{
    Bytes reported(devsim::DeviceModel::kForeignMasterSize, 0x5A);
    reported[0] = 1;  // a valid entry, before the viewer asks
    DialogTable table(FamilyVariant("FmdsReported2063", "Master2063", 0x4B, {{"REC_8016", 0, reported}}));
    ASSERT_TRUE(table.Ready());
    ASSERT_EQ(table.HeldBefore().at("REC_8016"), reported);
    Boxes boxes({});
    table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
        {
            uitest::ModalScript script;
            Through(script, user, {Root::IDC_PTP, CPtpDlg::IDC_ADVANCED}, 0, [&](uitest::UserDriver& viewer) {
                EXPECT_TRUE(uikit::UiWaitFor(std::chrono::seconds(20), [&] {
                    const std::vector<int> heard = table.Sim().HeardCommands();
                    return std::count(heard.begin(), heard.end(), CMD_PTP_SET_OPTION) > 0;
                })) << "the viewer never asked for a foreign-master entry";
                table.Sim().WaitIdle();
                viewer.Cancel();
            });
        }
        ApplyStaysOffAndCancelCloses(root, user);
    });
    EXPECT_TRUE(table.WorkingChanges().empty()) << Describe(table.WorkingChanges());
    EXPECT_TRUE(table.LiveChanges().empty()) << Describe(table.LiveChanges());
    ExpectNothingWritten(table);
    Bytes failure(devsim::DeviceModel::kForeignMasterSize, 0);
    failure[0] = 2;
    EXPECT_EQ(table.Sim().Held().at("REC_8016"), failure);
    EXPECT_EQ(table.Sim().Held().at("PTP_OPTION"), Bytes{0});
}

// Output Control has no Cancel: its inner windows' OK writes into the working copy at once,
// and neither Escape nor its own refused OK takes that back. What they wrote stays the
// person's for Apply: a change the device made to the same field meanwhile is asked about,
// and the answer (No: the device's) is what the device holds.
TEST(PanelLeftWithEscape, ItsInnerWindowsActsAreAskedAboutOverTheDevicesChange)
{
    DialogTable table(FamilyNamed("Master2063"));
    ASSERT_TRUE(table.Ready());
    ActiveValidations validations;
    std::vector<std::string> asked;
    const uikit::MessageBoxHandler previous =
        uikit::SetMessageBoxHandler([&asked](QWidget*, const QString& text, const QString& title, unsigned) {
            if (title == QLatin1String("Setting Changed on the Device")) {
                asked.push_back(text.toStdString());
                return static_cast<int>(uikit::IDNO);
            }
            return static_cast<int>(uikit::IDOK);
        });
    uikit::RecordBytes port;
    uint8_t devices = 0;
    bool applied = false;
    table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
        {
            uitest::ModalScript script;
            Through(script, user, kOutput, 0, [&](uitest::UserDriver& panel) {
                script.Then(uitest::Driven([&](uitest::UserDriver& nena) {
                    const auto* dialog = qobject_cast<const uikit::Dialog*>(&nena.Window());
                    ASSERT_TRUE(dialog);
                    const std::optional<uikit::WrittenBytes> map = dialog->BytesWritten();
                    ASSERT_TRUE(map);
                    for (const uikit::ControlBytes& c : *map)
                        if (c.control == CTzk1000NenaOutputDlg::IDC_RS232 && !c.bytes.empty())
                            port = c.bytes.front();
                    nena.Click(CTzk1000NenaOutputDlg::IDC_RS232);
                    nena.Ok();
                }));
                panel.Click(Out::IDC_NENA);
                panel.TypeInto(Out::IDC_OUTAGE_DURATION, QStringLiteral("q"));
                panel.Tab();
                panel.Ok();
                EXPECT_TRUE(panel.IsOpen()) << "OK took a duration of \"q\"";
                panel.Escape();
            });
        }
        ASSERT_EQ(port.size, 1u) << "no port byte declared";
        // The device's NENA output moves to another port (its front panel), never sent.
        table.Sim().Change([&](devsim::DeviceModel& model) {
            const uint8_t held = model.Record(port.record)->at(port.at);
            devices = held == clockconfig::PORT_USB ? clockconfig::PORT_ETHERNET : clockconfig::PORT_USB;
            std::string error;
            EXPECT_TRUE(model.SetRecord(port.record, port.at, {devices}, &error)) << error;
        });
        applied = ApplyWhenLit(root, user, table.Sim());
    });
    uikit::SetMessageBoxHandler(previous);
    ASSERT_TRUE(applied) << "Apply stayed off after the port was chosen";
    EXPECT_EQ(asked.size(), 1u) << "the device's change of the port was not asked about";
    EXPECT_EQ(table.Sim().Record(port.record).at(port.at), devices) << "the device's port was written over";
}

INSTANTIATE_TEST_SUITE_P(Outputs, UntouchedDialog, ::testing::ValuesIn(Cases(kEntries)), CaseName);
// Cases a known fault fails on the fixed seed, left out (DISABLED_) until it is mended.
const std::map<std::string, std::string> kKnownActFaults = {
    // After wheel steps over an unfocused combo box (c1802) a click into a text box (c1796)
    // leaves the focus on the combo box; the same acts over a device that sent everything
    // meet it too.
    {"Ptp_on_Clock64ReadyOnly75", "a click after a wheel step over a combo box does not move the focus"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, RandomActsOn, ::testing::ValuesIn(ActCases(kEntries, kKnownActFaults)), CaseName);
INSTANTIATE_TEST_SUITE_P(Outputs, ChangedUnderneathActs, ::testing::ValuesIn(UnderneathCases(kEntries)), CaseName);
INSTANTIATE_TEST_SUITE_P(Outputs, FieldEdit, ::testing::ValuesIn(EditCases(kEntries)), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FieldEdit);

}  // namespace
