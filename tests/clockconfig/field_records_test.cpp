// The master clock's dialogs over records a device in the field may hold: an all-zero
// record of a feature never set up, a community filling its whole field, a key of more
// characters than the dialog takes, a mode byte no rule of the dialog gives, a DHCP flag
// other than 0 and 1. Each dialog is reached from the root dialog by its launchers on a
// device the simulator plays, as the dialog tables do (tests/dialog_input/dialog_table.h),
// and run three ways:
//   - opened, then OK untouched: it closes without a refusal, no byte of the working copy
//     or the device changes, Apply stays grey and nothing is written;
//   - one field edited, Tab away, OK: that field's bytes hold the value it names, and
//     every byte the person did not act on stays as the device holds it;
//   - an entry its check refuses, then Cancel: the working copy is byte for byte as it
//     was, Apply stays grey and nothing is written.
#include <QDate>

#include "dialog_table.h"
#include "gui_app.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/admin/auxcontroldlg.h"
#include "trawlmark/admin/leapseconddlg.h"
#include "trawlmark/admin/misccontroldlg.h"
#include "trawlmark/admin/snmpcontroldlg.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/ntpclassic/ntpauthdlg.h"
#include "trawlmark/ntpclassic/ntpclientdlg.h"
#include "trawlmark/ntpclassic/ntpserverdlg.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;
using Root = CTzk1000Dlg;
using Admin = clockconfig::AdministrativeIds;
using Comms = CTzk1000MiscControlDlg;
using In = clockconfig::InputControlIds;
using Out = clockconfig::OutputControlIds;
using Snmp = CSNMPControlDlg;
using Aux = CAuxControlDlg;
using Leap = CTZK1000LeapSecondDateDlg;
using ClientAuth = CTzk1000NtpAuthClient;
using ServerAuth = CTzkNtpAuthServer;

// ---- SNMP below firmware 5.0 ----
// Stopped, a community of 13 characters (no terminator in its field), the current
// community 7, which the dialog's range (0-2) refuses when typed.
Bytes FullCommunity()
{
    const std::string community = "ABCDEFGHIJKLM";
    Bytes b{0};
    b.insert(b.end(), community.begin(), community.end());
    b.push_back(7);
    return b;
}

// ---- CFG_0 bytes 414-425: the auxiliary control ----
// Multicast 239.0.2.1, port 7000, source id 3, time-out 30 s, mode 9, a carried byte.
const Family::Patch kOddAux = {"CFG_0", 414, {1, 2, 0, 239, 0x58, 0x1B, 3, 0, 30, 0, 9, 0x5A}};
// Never set up: all zero (port 0).
const Family::Patch kZeroAux = {"CFG_0", 414, Bytes(12, 0)};

// ---- AUTH_KEYS: fifteen 36-byte entries from byte 12 ----
constexpr size_t KeyAt(size_t k) { return 12 + 36 * k; }

// Key 1 numbered 9, trusted, its text with trailing spaces and a byte after its end, a last
// byte 0x42; key 2 untrusted with 33 characters (the dialog takes 32); key 3 trusted with
// no text; key 4 untrusted and empty.
std::vector<Family::Patch> OddKeys()
{
    Bytes first(36, 0);
    first[0] = 9;
    first[1] = 1;
    const std::string text = "alpha   ";
    std::copy(text.begin(), text.end(), first.begin() + 2);
    first[2 + 20] = 0x77;
    first[35] = 0x42;
    Bytes second(36, 0);
    second[0] = 2;
    std::fill(second.begin() + 2, second.begin() + 35, 'k');
    Bytes third(36, 0);
    third[0] = 3;
    third[1] = 1;
    Bytes fourth(36, 0);
    fourth[0] = 4;
    return {{"AUTH_KEYS", KeyAt(0), first},
            {"AUTH_KEYS", KeyAt(1), second},
            {"AUTH_KEYS", KeyAt(2), third},
            {"AUTH_KEYS", KeyAt(3), fourth}};
}

// ---- CFG_1 bytes 145-151: the leap second ----
// No leap second pending: enable, reference, polarity and the date all zero.
const Family::Patch kZeroLeap = {"CFG_1", 145, Bytes(7, 0)};

// 31 December of this year, as the date field shows it over a record without a date:
// month, day, year (least significant byte first).
Bytes LastDayOfThisYear()
{
    const int year = QDate::currentDate().year();
    return {12, 31, static_cast<uint8_t>(year & 0xFF), static_cast<uint8_t>(year >> 8)};
}

// A family of the table announcing other network settings: DHCP flag 2, a name of the
// field's full 32 characters.
Family Announcing(Family f, uint8_t dhcp, const std::string& name)
{
    f.id.dhcp = dhcp;
    f.id.name = name;
    return f;
}

// The family on an older firmware, with a processor flag (announcement flag 0) that
// makes it offer SNMP.
Family WithSnmpOnFirmware(Family f, std::array<uint8_t, 3> firmware)
{
    f.id.firmware = firmware;
    f.id.announceFlags |= 0x01;
    return f;
}

const std::vector<Family>& OwnFamilies()
{
    static const std::vector<Family> families = {
        WithSnmpOnFirmware(FamilyVariant("OddSnmpFirmware4_2063", "Master2063", 0x51, {{"SNMP", 0, FullCommunity()}}),
                           {4, 9, 0}),
        // Family 2049 with a time-code reader: its network fields stay open beside the box.
        Family{"OddAux2049", Identity(2049, 1, {5, 22, 4}), {kOddAux, {"TC_READ", 12, {1}}}, ""},
        Family{"ZeroAux2049", Identity(2049, 1, {5, 22, 4}), {kZeroAux, {"TC_READ", 12, {1}}}, ""},
        FamilyVariant("OddKeys2063", "Master2063", 0x52, OddKeys()),
        FamilyVariant("ZeroLeap2063", "Master2063", 0x53, {kZeroLeap}),
        FamilyVariant("ZeroLeapNewer2072", "Newer2072", 0x54, {kZeroLeap}),
        Announcing(FamilyVariant("Dhcp2Master2063", "Master2063", 0x55, {}), 2, std::string(32, 'n')),
    };
    return families;
}

const std::vector<int> kSnmpPath = Path(Root::IDC_COMMUNICATIONS_CONTROL, {Comms::IDC_SNMP_CONTROL});
const std::vector<int> kAuxPath = Path(Root::IDC_ADMINISTRATIVE, {Admin::IDC_AUX_CONTROL});
const std::vector<int> kLeapPath = Path(Root::IDC_ADMINISTRATIVE, {Admin::IDC_LEAP_SECOND});
const std::vector<int> kClientKeysPath =
    Path(Root::IDC_INPUT_CONTROL, {In::IDC_NTP_CLIENT, CTzk1000NtpClientDlg::IDC_AUTHENTICATION});
const std::vector<int> kServerKeysPath =
    Path(Root::IDC_OUTPUT_CONTROL, {Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_AUTHENTICATION});

const std::vector<Entry> kEntries = {
    {"NetworkConfiguration",
     "CNetCfg",
     {Root::IDC_NETWORK_CONFIGURATION},
     {"Dhcp2Master2063"},
     // The DHCP flag a click clears, the name and the addresses kept.
     {{"Dhcp", Kind::Check, CNetCfg::IDC_DHCP, {}, 0, {ByteIn("NET", 53, 0)}},
      {"Name", Kind::LineEdit, CNetCfg::IDC_DEVICE_NAME, "gate", 0, {TextIn("NET", 0, 33, "gate")}}}},
    {"SnmpControl",
     "CSNMPControlDlg",
     kSnmpPath,
     {"OddSnmpFirmware4_2063"},
     // An edit elsewhere neither checks nor cuts the community and its number.
     {{"Contact", Kind::LineEdit, Snmp::IDC_CONTACT, "ops", 0, {TextIn("SNMP", 39, 13, "ops")}},
      {"CurrentCommunity", Kind::LineEdit, Snmp::IDC_CURRENT_COMMUNITY, "1", 0, {ByteIn("SNMP", 14, 1)}}}},
    {"AuxControl",
     "CAuxControlDlg",
     kAuxPath,
     {"OddAux2049", "ZeroAux2049"},
     // The mode byte 9 and the port 0 of a device never set up stay.
     {{"Timeout", Kind::LineEdit, Aux::IDC_TIMEOUT, "45", 0, {LittleEndianIn("CFG_0", 422, 2, 45)}},
      {"Port", Kind::LineEdit, Aux::IDC_PORT, "7001", 0, {LittleEndianIn("CFG_0", 418, 2, 7001)}}}},
    {"NtpClientKeys",
     "CTzk1000NtpAuthClient",
     kClientKeysPath,
     {"OddKeys2063"},
     // Only the entry acted on is rewritten: its number, text and last byte; the other
     // keys keep theirs, the 33 characters of key 2 unchecked.
     {{"FourthKey", Kind::LineEdit, ClientAuth::KeyId(3), "k4", 0, {TextIn("AUTH_KEYS", KeyAt(3) + 2, 33, "k4")}},
      // Trusting key 2 checks that its stored text is not empty, not its length.
      {"TrustSecondKey", Kind::Check, ClientAuth::TrustedId(1), {}, 0, {ByteIn("AUTH_KEYS", KeyAt(1) + 1, 1)}},
      {"FirstKey", Kind::LineEdit, ClientAuth::KeyId(0), "beta", 0,
       {ByteIn("AUTH_KEYS", KeyAt(0), 1), TextIn("AUTH_KEYS", KeyAt(0) + 2, 34, "beta")}}}},
    {"NtpServerKeys",
     "CTzkNtpAuthServer",
     kServerKeysPath,
     {"OddKeys2063"},
     {{"FourthKey", Kind::LineEdit, ServerAuth::KeyId(3), "k4", 0, {TextIn("AUTH_KEYS", KeyAt(3) + 2, 33, "k4")}}}},
    {"LeapSecond",
     "CTZK1000LeapSecondDateDlg",
     kLeapPath,
     {"ZeroLeap2063", "ZeroLeapNewer2072"},
     // Acting on the window confirms the date it shows.
     {{"Enable", Kind::Check, Leap::IDC_ENABLE, {}, 0, {ByteIn("CFG_1", 145, 1), Put("CFG_1", 148, LastDayOfThisYear())}}}},
};

INSTANTIATE_TEST_SUITE_P(FieldRecords, UntouchedDialog, ::testing::ValuesIn(CasesOn(kEntries, OwnFamilies(), false)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(FieldRecords, FieldEdit, ::testing::ValuesIn(CasesOn(kEntries, OwnFamilies(), true)),
                         CaseName);

// ---- refused, then Cancel ----

// An entry a dialog's check refuses: what the person does before OK, and the title of
// the box that refuses it.
struct RefusedRow {
    std::string name;
    std::vector<int> path;
    std::string family;
    std::function<void(uitest::UserDriver&)> input;
    std::string title;
};

void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.name; }

std::function<void(uitest::UserDriver&)> Typing(int id, const char* text)
{
    return [id, text](uitest::UserDriver& user) { user.TypeInto(id, QString::fromLatin1(text)); };
}

const std::vector<RefusedRow> kRefused = {
    {"SnmpCurrentCommunity", kSnmpPath, "OddSnmpFirmware4_2063", Typing(Snmp::IDC_CURRENT_COMMUNITY, "5"),
     "Invalid Parameter"},
    // The agent's start order given, then a refused entry: Cancel drops both.
    {"SnmpEnableThenCurrentCommunity", kSnmpPath, "OddSnmpFirmware4_2063",
     [](uitest::UserDriver& user) {
         user.Click(Snmp::IDC_ENABLE);
         user.TypeInto(Snmp::IDC_CURRENT_COMMUNITY, QStringLiteral("3"));
     },
     "Invalid Parameter"},
    {"ClientKeyWithSpace", kClientKeysPath, "OddKeys2063", Typing(ClientAuth::KeyId(4), "a b"), "Invalid Entry"},
    // A trusted key nobody gave text to, after the first key was retyped.
    {"ClientTrustedEmptyKey", kClientKeysPath, "OddKeys2063",
     [](uitest::UserDriver& user) {
         user.TypeInto(ClientAuth::KeyId(0), QStringLiteral("gamma"));
         user.Click(ClientAuth::TrustedId(3));
     },
     "Invalid Entry"},
    {"ServerKeyTooLong", kServerKeysPath, "OddKeys2063", Typing(ServerAuth::KeyId(3), "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"),
     "Illegal Key Length"},
    {"AuxReservedPort", kAuxPath, "OddAux2049", Typing(Aux::IDC_PORT, "6172"), "Invalid Entry"},
    {"AuxTimeout", kAuxPath, "ZeroAux2049", Typing(Aux::IDC_TIMEOUT, "14"), "Invalid Entry"},
};

const Family& OwnFamily(const std::string& name)
{
    for (const Family& f : OwnFamilies())
        if (f.name == name)
            return f;
    ADD_FAILURE() << "no family " << name;
    return OwnFamilies().front();
}

// The refused rows on this file's own families (the table's RefusedThenCancel runs on its
// families).
class RefusedOnOwnRecords : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedOnOwnRecords, LeavesTheWorkingCopyAsItWas)
{
    const RefusedRow& row = GetParam();
    ExpectRefusedThenCancelled(OwnFamily(row.family), row.path, row.input, row.title);
}

std::string RowName(const ::testing::TestParamInfo<RefusedRow>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(FieldRecords, RefusedOnOwnRecords, ::testing::ValuesIn(kRefused), RowName);

}  // namespace
