// The checks of the PTP dialogs of both platforms, the serial time dialogs, the pulse output
// and the time-code generator refuse only what the person entered: reached from the root
// dialog on simulated devices whose records hold what those checks would refuse (a domain
// of 200, no delay mechanism, a receipt time-out of 0, no transport, a threshold beyond its
// range, a pulse mode no list names, serial interfaces sharing a port), an untouched OK
// closes and writes nothing. An act the check refuses, then Cancel, leaves the working copy
// as it was. A refused act put back whole is no act; a choice writes what it answers.
#include <QComboBox>
#include <QPushButton>

#include "dialog_table.h"
#include "gui_app.h"
#include "odd_record_cases.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/ptp/ptpadvdlg.h"
#include "trawlmark/ptp/ptpblock.h"
#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/ptp/ptpdatasets.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/ptp/ptpdspages.h"
#include "trawlmark/ptp/ptpprofilesdlg.h"
#include "trawlmark/ptp/trhmptpcfgdlg.h"
#include "trawlmark/ptp/trhmptpmiscdlg.h"
#include "trawlmark/ptp/trhmptpportdlg.h"
#include "trawlmark/ptp/trhmptpprofilesdlg.h"
#include "trawlmark/refinputs/ppomoduledlg.h"
#include "trawlmark/serialtime/codesignaldlg.h"
#include "trawlmark/serialtime/serialdlgs.h"
#include "trawlmark/timecode/tcgmoduledlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;
using Root = CTzk1000Dlg;
using In = clockconfig::InputControlIds;
using Out = clockconfig::OutputControlIds;
using Ptp = CTrhmPtpCfgDlg;

std::vector<int> Input(std::initializer_list<int> more)
{
    return Path(Root::IDC_INPUT_CONTROL, more);
}
std::vector<int> Output(std::initializer_list<int> more)
{
    return Path(Root::IDC_OUTPUT_CONTROL, more);
}

// The classic PTP record as a device with PTP on (switch free) and no profile holds it.
const std::vector<Family::Patch> kClassicPtpOn = {{"MISC_CFG", 117, {1, 2}}, {"MISC_CFG", 104, Bytes(6, 0)}};

std::vector<Family::Patch> With(std::vector<Family::Patch> first, const std::vector<Family::Patch>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// A first-platform master clock whose records hold what the dialogs' checks refuse: a PTP
// domain of 200, no delay mechanism, a receipt time-out of 0 and a slave-only flag of 5; a
// pulse mode no list names (7); the NMEA input, NMEA output, NENA input and output all on,
// all on the RS-232 port, and ASCII input on beside them. The Truetime/Kinemetrics output
// is off (the input control opens no NMEA or NENA input beside it).
const std::vector<Family::Patch> kHeldRefusals = With(kClassicPtpOn, {{"MISC_CFG", 27, {200, 5}},
                                                                     {"MISC_CFG", 99, {0}},
                                                                     {"MISC_CFG", 101, {0}},
                                                                     {"PPO_CFG", 2, {7}},
                                                                     {"CFG_1", 76, {0x01, 0x00}},
                                                                     {"CFG_1", 85, {0}},
                                                                     {"CFG_1", 93, {0x01}},
                                                                     {"CFG_1", 101, {0}},
                                                                     {"CFG_1", 108, {0x01, 0x00}},
                                                                     {"CFG_1", 117, {0}},
                                                                     {"CFG_1", 125, {1}},
                                                                     {"CFG_1", 133, {0}},
                                                                     {"CFG_1", 152, {0}},
                                                                     {"CFG_1", 160, {0}},
                                                                     {"CFG_1", 195, {1}}});

const Family& HeldRefusals()
{
    static const Family family = FamilyVariant("HeldRefusals2063", "Master2063", 0x41, kHeldRefusals);
    return family;
}

// The same with the Truetime/Kinemetrics output on too, on the RS-232 port.
const Family& TruetimeHeld()
{
    static const Family family =
        FamilyVariant("TruetimeHeld2063", "Master2063", 0x4A, With(kHeldRefusals, {{"CFG_1", 152, {1}}}));
    return family;
}

// The same master clock with only the NMEA output on (RS-232 port), the other serial
// interfaces and ASCII off: switching any of them on is refused.
const Family& SharedPort()
{
    static const Family family = FamilyVariant("SharedPort2063", "Master2063", 0x42,
                                               With(kClassicPtpOn, {{"CFG_1", 76, {0x00, 0x00}},
                                                                    {"CFG_1", 85, {0}},
                                                                    {"CFG_1", 93, {0x00}},
                                                                    {"CFG_1", 108, {0x01, 0x00}},
                                                                    {"CFG_1", 117, {0}},
                                                                    {"CFG_1", 125, {0}},
                                                                    {"CFG_1", 133, {0}},
                                                                    {"CFG_1", 152, {0}},
                                                                    {"CFG_1", 160, {0}},
                                                                    {"CFG_1", 195, {0}}}));
    return family;
}

// The newer platform's PTP block under no profile (0) holding what its checks refuse: a
// domain of 200 and no step mode; on every interface no transport, no delay mechanism and
// a receipt time-out of 1 (2 at least); a negative stable-lock offset threshold and a
// sample count of 60.
const Family& NewerHeld()
{
    static const Family family = [] {
        std::vector<Family::Patch> patches = {{"TRHMPTP_CFG", 141, {0}},
                                              {"TRHMPTP_CFG", 7, {200}},
                                              {"TRHMPTP_CFG", 9, {0}},
                                              {"TRHMPTP_CFG", 201, {60, 0, 0xFF, 0xFF, 0xFF, 0xFF}}};
        for (int port = 1; port <= static_cast<int>(reference::kPtpPortCount); ++port) {
            const size_t at = reference::PtpPortOffset(port);
            patches.push_back({"TRHMPTP_CFG", at + reference::ptpport::kAnnounceReceiptTimeout, {1, 0}});
            patches.push_back({"TRHMPTP_CFG", at + reference::ptpport::kTransport, {0}});
        }
        return FamilyVariant("NewerHeld2072", "Newer2072", 0x43, patches);
    }();
    return family;
}

// The newer platform's block under the telecom profile (8) with a clock local priority of 0
// (1 at least under it).
const Family& NewerTelecomHeld()
{
    static const Family family = FamilyVariant("NewerTelecomHeld2072", "Newer2072", 0x44,
                                               {{"TRHMPTP_CFG", 141, {8}}, {"TRHMPTP_CFG", 146, {0}}});
    return family;
}

// ---- untouched: OK closes and writes nothing ----

const std::vector<Entry> kHeldEntries = {
    {"ClassicPtp", "CPtpDlg", {Root::IDC_PTP}, {}, {}},
    {"ClassicPtpDataSets", "CPtpAdvDlg", {Root::IDC_PTP, CPtpDlg::IDC_ADVANCED}, {}, {}},
    {"PulseOutput", "CTzk1000PpoModuleDlg", Output({Out::IDC_PPO}), {}, {}},
    {"NmeaInput", "CTzk1000NmeaInputDlg", Input({In::IDC_NMEA_CLIENT}), {}, {}},
    {"NenaInput", "CTzk1000NenaInputDlg", Input({In::IDC_NENA_CLIENT}), {}, {}},
    {"AsciiInput", "CAscii_Input_Dlg", Input({In::IDC_ASCII_CAPTURE}), {}, {}},
    {"NmeaOutput", "CTzk1000NmeaOutputDlg", Output({Out::IDC_NMEA}), {}, {}},
    {"NenaOutput", "CTzk1000NenaOutputDlg", Output({Out::IDC_NENA}), {}, {}},
};

const std::vector<Entry> kTruetimeHeldEntries = {
    {"TruetimeOutput", "CTzk1000TruetimeOutputDlg", Output({Out::IDC_TRUETIME}), {}, {}},
};

const std::vector<Entry> kNewerHeldEntries = {
    {"NewerPtp", "CTrhmPtpCfgDlg", {Root::IDC_PTP}, {}, {}},
    {"NewerPtpPorts", "CTrhmPtpPortDlg", {Root::IDC_PTP, Ptp::IDC_PORTS}, {}, {}},
    {"NewerPtpMisc", "CTrhmPtpMiscDlg", {Root::IDC_PTP, Ptp::IDC_MISC}, {}, {}},
};

const std::vector<Entry> kTelecomHeldEntries = {
    {"NewerPtpProfiles", "CTrhmPtpProfilesDlg", {Root::IDC_PTP, Ptp::IDC_PROFILES}, {}, {}},
};

// ---- refused, then Cancel ----

struct Refused {
    std::string name;
    std::vector<int> path;
    const Family& (*family)();
    std::function<void(uitest::UserDriver&)> act;  // what the person does before OK
    std::string title;                             // the refusal's box
};

void PrintTo(const Refused& r, std::ostream* out)
{
    *out << r.name;
}

// Types `text` into the data-set viewer's default page (its pages share control ids).
std::function<void(uitest::UserDriver&)> TypedOnDefaultPage(int id, const char* text)
{
    return [id, text](uitest::UserDriver& user) {
        auto& viewer = dynamic_cast<CPtpAdvDlgBase&>(user.Window());
        user.TypeInto(id, QString::fromLatin1(text), viewer.DefaultPage());
        user.Tab();
    };
}

const std::vector<Refused> kRefused = {
    {"ClassicPtpDomain", {Root::IDC_PTP}, SharedPort, Typed(CPtpDlg::IDC_DOMAIN, "300"), "Invalid Entry"},
    {"ClassicPtpDataSetsDomain", {Root::IDC_PTP, CPtpDlg::IDC_ADVANCED}, SharedPort,
     TypedOnDefaultPage(reference::dsid::kField1557, "300"), "Invalid Entry"},
    {"PulseOutputInterval", Output({Out::IDC_PPO}), SharedPort, Typed(CTzk1000PpoModuleDlg::IDC_INTERVAL_1, "9999999"),
     "Invalid Entry"},
    {"TimeCodeGeneratorJamHour", Output({Out::IDC_TIME_CODE_GENERATOR}), SharedPort,
     Typed(CTzkTcgModuleDlg::IDC_JAM_HOUR, "25"), "Invalid Entry"},
    {"NmeaInputEnabled", Input({In::IDC_NMEA_CLIENT}), SharedPort, Clicked(CTzk1000NmeaInputDlg::IDC_ENABLE),
     "Invalid Entry"},
    {"AsciiInputEnabled", Input({In::IDC_ASCII_CAPTURE}), SharedPort, Clicked(CAscii_Input_Dlg::IDC_ENABLE),
     "Invalid Entry"},
    {"NenaOutputFormat", Output({Out::IDC_NENA}), SharedPort, Clicked(CTzk1000NenaOutputDlg::IDC_FORMAT_0),
     "Configuration Conflict"},
    {"TruetimeOutputPort", Output({Out::IDC_TRUETIME}), TruetimeHeld, Clicked(CTzk1000TruetimeOutputDlg::IDC_RS232),
     "Configuration Conflict"},
    {"NewerPtpDomain", {Root::IDC_PTP}, NewerHeld, Typed(Ptp::IDC_DOMAIN, "300"), "PTP Configuration Error"},
    {"NewerPtpPortsReceiptTimeout", {Root::IDC_PTP, Ptp::IDC_PORTS}, NewerHeld,
     Typed(CTrhmPtpPortTabDlg::IDC_ANNOUNCE_RECEIPT_TIMEOUT, "1"), "PTP Port Configuration Error"},
    {"NewerPtpMiscSampleCount", {Root::IDC_PTP, Ptp::IDC_MISC}, NewerHeld, Typed(CTrhmPtpMiscDlg::IDC_SAMPLE_COUNT, "51"),
     "PTP Configuration Error"},
    {"NewerPtpProfilesLocalPriority", {Root::IDC_PTP, Ptp::IDC_PROFILES}, NewerTelecomHeld,
     Typed(CTrhmPtpProfilesDlg::IDC_TELECOM_LOCAL_PRIORITY, "0"), "PTP Profile Configuration Error"},
};

// The refused rows over records that hold what the checks refuse when entered (the table's
// RefusedThenCancel runs on its families).
class RefusedOnHeldRecords : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedOnHeldRecords, LeavesTheWorkingCopyAsItWas)
{
    const Refused& r = GetParam();
    ExpectRefusedThenCancelled(r.family(), r.path, r.act, r.title);
}

INSTANTIATE_TEST_SUITE_P(Acts, RefusedOnHeldRecords, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& row) { return row.param.name; });

// ---- the act and what it writes ----

// A DY-5 generator whose serial port holds a direction code no box names (7) and 4800 baud.
const Family& Dy5Direction7()
{
    static const Family family =
        FamilyVariant("Dy5Direction7", "Dy5_2067", 0x45, {{"CFG_1", 193, {7}}, {"TC_GEN", 64, {1}}});
    return family;
}

// A master clock of firmware 3.0 (the Truetime/Kinemetrics output offers no time choice)
// whose time code byte is 0 (read as UTC).
const Family& TruetimeWithoutTimeChoice()
{
    static const Family family = [] {
        Family f = FamilyVariant("Truetime3_0", "Master2063", 0x46, {{"CFG_1", 162, {0}}});
        f.id.firmware = {3, 0, 0};
        return f;
    }();
    return family;
}

const std::vector<Entry> kDy5Entries = {
    // The box left unticked, one click on a baud rate: that rate is written, the direction
    // the device holds stays.
    {"Dy5SerialInput",
     "CDY5SerialSelect",
     Input({In::IDC_DY5_SERIAL_INPUT}),
     {},
     {{"Baud9600", Kind::Radio, CDY5SerialSelect::IDC_9600, {}, 0, {ByteIn("TC_GEN", 64, 2)}}}},
};

const std::vector<Entry> kTruetimeEntries = {
    // The lock indicator clicked: its flag alone; the time code stays 0.
    {"TruetimeOutput",
     "CTzk1000TruetimeOutputDlg",
     Output({Out::IDC_TRUETIME}),
     {},
     {{"LockIndicator", Kind::Check, CTzk1000TruetimeOutputDlg::IDC_LOCK_INDICATOR, {}, 0,
       {FlagFlipped("CFG_1", 161)}}}},
};

// The classic PTP record under the default end-to-end profile (announce 1 to 16 s) with an
// announce interval of 2^127 s, beyond the list (shown as "1").
const Family& AnnounceBeyondTheList()
{
    static const Family family = FamilyVariant(
        "AnnounceBeyond2063", "Master2063", 0x47,
        {{"MISC_CFG", 117, {1, 2}}, {"MISC_CFG", 104, {0x00, 0x1B, 0x19, 0x00, 0x01, 0x00}}, {"MISC_CFG", 98, {0x7F}}});
    return family;
}

// One notch of the wheel on the announce interval steps to 1/2 s, which the profile's range
// refuses when the person moves on and puts back: the record keeps 0x7F, nothing is
// written and the clock is not reset.
TEST(ClassicPtpActs, AnnounceStepRefusedAndPutBackIsNoAct)
{
    DialogTable table(AnnounceBeyondTheList());
    ASSERT_TRUE(table.Ready());
    Boxes boxes({"Announce Interval - Out Of Range:"});
    table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
        {
            uitest::ModalScript script;
            Through(script, user, {Root::IDC_PTP}, 0, [](uitest::UserDriver& dialog) {
                auto* announce = dialog.Control<QComboBox>(CPtpDlg::IDC_ANNOUNCE_INTERVAL);
                EXPECT_EQ(announce->currentText(), QStringLiteral("1"));
                dialog.Wheel(CPtpDlg::IDC_ANNOUNCE_INTERVAL, 1);
                EXPECT_EQ(announce->currentText(), QStringLiteral("1/2"));
                dialog.Tab();
                EXPECT_EQ(announce->currentText(), QStringLiteral("1")) << "the refused step was not put back";
                dialog.Ok();
                EXPECT_FALSE(dialog.IsOpen());
            });
        }
        ApplyStaysOffAndCancelCloses(root, user);
    });
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0], "Announce Interval - Out Of Range:: Allowed range is 1 to 16");
    EXPECT_EQ(table.WorkingBefore().at("MISC_CFG").at(98), 0x7F);
    EXPECT_TRUE(table.WorkingChanges().empty()) << Describe(table.WorkingChanges());
    ExpectNothingWritten(table);
}

// The profiles window left open past its selection timer, then OK, over records where a
// choice would be checked or rewritten: an identifier no entry names (the window says
// "Unknown profile" and checks none) is kept; the SMPTE profile with interoperability on
// and an announce interval of 1/4 s (outside 1 to 2 s) draws no "Port Parameters Out Of
// Range:" box, since nobody chose anything. Nothing is written.
struct ProfilesHeld {
    const char* name;
    std::vector<Family::Patch> misc;
    std::vector<std::string> openingBoxes;
};

void PrintTo(const ProfilesHeld& p, std::ostream* out)
{
    *out << p.name;
}

class UntouchedProfiles : public ::testing::TestWithParam<ProfilesHeld> {};

TEST_P(UntouchedProfiles, KeepTheRecordAndAskNothing)
{
    const ProfilesHeld& held = GetParam();
    const Family family = FamilyVariant(std::string("Profiles") + held.name, "Master2063", 0x48,
                                        With({{"MISC_CFG", 117, {1, 2}}}, held.misc));
    reference::ClassicPtp().profile = reference::kClassicNoProfile;
    DialogTable table(family);
    ASSERT_TRUE(table.Ready());
    Boxes boxes(held.openingBoxes);
    table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
        {
            uitest::ModalScript script;
            Through(script, user, {Root::IDC_PTP, CPtpDlg::IDC_PROFILES}, 0, [](uitest::UserDriver& dialog) {
                uitest::Settle(3 * CPtpProfilesDlg::kSelectionMs);
                dialog.Ok();
                EXPECT_FALSE(dialog.IsOpen());
            });
        }
        ApplyStaysOffAndCancelCloses(root, user);
    });
    Report(boxes);
    EXPECT_TRUE(table.WorkingChanges().empty()) << Describe(table.WorkingChanges());
    ExpectNothingWritten(table);
}

INSTANTIATE_TEST_SUITE_P(
    Acts, UntouchedProfiles,
    ::testing::Values(ProfilesHeld{"UnnamedIdentifier", {{"MISC_CFG", 104, {0x7F, 0x00, 0x00, 0x7F, 0x7F, 0x7F}}},
                                   {"Undefined Profile", "Error"}},
                      ProfilesHeld{"SmpteInteropAnnounceOutside",
                                   {{"MISC_CFG", 104, {0x68, 0x97, 0xE8, 0x00, 0x01, 0x00}},
                                    {"MISC_CFG", 146, {1}},
                                    {"MISC_CFG", 98, {0xFE}}},
                                   {}}),
    [](const ::testing::TestParamInfo<ProfilesHeld>& row) { return std::string(row.param.name); });

// Time code generator A showing IRIG-B00 with the IEEE 1344 coded expression, the SMPTE
// extra bit and every control function: choosing HAVE QUICK or NASA 36 writes the type and
// the answer of the list those types hide (no control bits: byte 17 = 8, 60 = 0, 61 = 0),
// with the time set to UTC.
struct HiddenListChoice {
    const char* type;
    Bytes classFormatModulationRate;  // bytes 13-16
};

void PrintTo(const HiddenListChoice& c, std::ostream* out)
{
    *out << c.type;
}

class TcgHiddenList : public ::testing::TestWithParam<HiddenListChoice> {};

TEST_P(TcgHiddenList, ChoiceWritesTheAnswerOfTheHiddenList)
{
    const HiddenListChoice& choice = GetParam();
    static const Family family = FamilyVariant("Ieee1344Generator2063", "Master2063", 0x49,
                                               {Module(1, 1, 2),
                                                {"TC_GEN", 13, {0x10, 1, 0, 0, 20}},
                                                {"TC_GEN", 60, {1, 0xF8}}});
    DialogTable table(family);
    ASSERT_TRUE(table.Ready());
    Boxes boxes({});
    table.InRoot([&](CTzk1000Dlg& root, uitest::UserDriver& user) {
        {
            uitest::ModalScript script;
            Through(script, user, Output({Out::IDC_TIME_CODE_GENERATOR}), 0, [&choice](uitest::UserDriver& dialog) {
                dialog.ChooseComboText(CTzkTcgModuleDlg::IDC_TYPE, QString::fromLatin1(choice.type));
                dialog.Ok();
                EXPECT_FALSE(dialog.IsOpen());
            });
        }
        uitest::Settle(CTzk1000Dlg::kChangeCheckMs + 100);
        EXPECT_TRUE(root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY)->isEnabled());
        uikit::MessageBoxHandler previous = uikit::SetMessageBoxHandler(
            [](QWidget*, const QString&, const QString&, unsigned) { return static_cast<int>(uikit::IDYES); });
        user.Cancel();
        uikit::SetMessageBoxHandler(previous);
    });
    ExpectWritten(table.WorkingBefore(), ObjectRecords(table.Working()),
                  {Put("TC_GEN", 13, choice.classFormatModulationRate), ByteIn("TC_GEN", 17, 8),
                   ByteIn("TC_GEN", 18, 0), Put("TC_GEN", 60, {0, 0})},
                  "the working copy");
    ExpectNothingWritten(table);
}

INSTANTIATE_TEST_SUITE_P(Acts, TcgHiddenList,
                         ::testing::Values(HiddenListChoice{"HAVE QUICK", {0x80, 10, 5, 0}},
                                           HiddenListChoice{"NASA 36 (DCLS) Direct Current Level Shift (pulse width "
                                                            "coded)",
                                                            {2, 8, 0, 0}},
                                           HiddenListChoice{"NASA 36 (AM) Sine wave carrier (amplitude modulated)",
                                                            {4, 8, 1, 2}}),
                         [](const ::testing::TestParamInfo<HiddenListChoice>& row) {
                             return testcases::TestName(std::string(row.param.type).substr(0, 12));
                         });

std::vector<Case> AllCases(bool edits)
{
    std::vector<Case> cases = Joined(CasesOn(kHeldEntries, HeldRefusals(), edits),
                                     CasesOn(kTruetimeHeldEntries, TruetimeHeld(), edits));
    cases = Joined(cases, CasesOn(kNewerHeldEntries, NewerHeld(), edits));
    cases = Joined(cases, CasesOn(kTelecomHeldEntries, NewerTelecomHeld(), edits));
    cases = Joined(cases, CasesOn(kDy5Entries, Dy5Direction7(), edits));
    return Joined(cases, CasesOn(kTruetimeEntries, TruetimeWithoutTimeChoice(), edits));
}

}  // namespace

namespace dialogtable::rooted {
INSTANTIATE_TEST_SUITE_P(HeldRefusals, UntouchedDialog, ::testing::ValuesIn(AllCases(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(Acts, FieldEdit, ::testing::ValuesIn(AllCases(true)), CaseName);
}  // namespace dialogtable::rooted
