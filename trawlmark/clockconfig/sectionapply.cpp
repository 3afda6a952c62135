/*
 * Turns a mask of changed sections into queued verifications and messages to the device.
 * ApplyConfiguration walks VerificationRows and SendRows with the same mask; a row's send function
 * copies bytes from the working copy into a Payload or hands the copy to a library sender, while
 * reply events are armed and restored on the live object. The order matters: password, ask, mutex
 * with beforeWrite and the reset decision, verifications, arming of the awaited replies, then the
 * sends one by one. The first refusal or missing answer keeps back the sections that follow.
 */
#include "trawlmark/clockconfig/sectionapply.h"

#include <array>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/packets.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/replywaiters.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"

namespace clockconfig {

namespace {

using Tzk = CTzk1000NetAppliance;
using Trh = CTarnholmNetAppliance;

constexpr const char* kCaller = "ApplyConfiguration";

// Bytes that decide whether a write makes the device reset.
constexpr size_t kCfg0TelnetAllowed = 5;
constexpr size_t kCfg1Dy5Direction = 193;
constexpr size_t kTcGenDy5Baud = 64;
// This byte and the timescale byte are read by SendMisc and take no part in the reset test: a
// change of the PTP record counts as a reset whatever its bytes are.
constexpr size_t kMiscPtpEnable = 117;
constexpr size_t kMiscTimescale = 76;

// A message on its way; wiped when it goes, as most carry the password.
class Payload {
public:
    // The length is fixed here and the bytes start at 0, so gaps a sender leaves go out as zeros.
    // The vector never grows later, so no reallocation can leave an unwiped copy of the password
    // behind.
    explicit Payload(size_t length) : bytes_(length, 0) {}
    ~Payload() { CV_WipeSecret("section payload", bytes_.data(), bytes_.size()); }
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    corva::ByteSpan Span() { return bytes_; }
    // Copies `count` bytes from record byte `from` to message byte `at`. The record is passed on
    // as a bare pointer, so `from + count` must stay within its size.
    template <class Record>
    void Put(size_t at, const Record& record, size_t from, size_t count)
    {
        corva::setBytes(Span(), at, record.data() + from, count);
    }
    template <class Record>
    void PutAll(size_t at, const Record& record)
    {
        Put(at, record, 0, record.size());
    }
    void PutPassword(size_t at, const char* password)
    {
        // strnlen bounds the length even when no terminator comes within CV_PASSWORD_TEXT_MAX
        // characters.
        corva::setText(Span(), at, CV_PASSWORD_FIELD_SIZE,
                       std::string_view(password, ::strnlen(password, CV_PASSWORD_TEXT_MAX)));
    }
    // Bytes 0-3: the guard word, least significant byte first; 4-11 left as they are.
    void PutGuardWord() { corva::setLe32(Span(), 0, corva::CmdGuardWord()); }

    const uint8_t* Data() const { return bytes_.data(); }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// Along the way the device was last heard: the working copy carries the live device's
// interface and transport.
int SendClassic(const Tzk& d, uint16_t command, const Payload& p)
{
    // Adds no password itself: the sender must have put it into the payload before.
    return CV_SendRequest(d.Interface, d.Transport, &d, CV_StandardMagic.word1, CV_StandardMagic.word2, command, 0,
                          0, p.Data(), p.Size());
}

int SendEncrypted(const Tzk& d, uint16_t command, const Payload& p)
{
    return CV_SendSecureCommand(d.Interface, d.Transport, &d, command, p.Data(), p.Size());
}

// The section number is a template argument so that each instance fits the plain function pointer
// of SendRow, which can carry no extra state. The unnamed second parameter, here and below, is the
// live object, which SendNetwork alone needs.
template <int Section>
int SendSection(Tzk& w, Tzk&, const char* password)
{
    return CV_SendConfiguration(&w, password, Section);
}

// A record whose bytes 0-11 are its own password field: the password over a copy of it
// (classic) or, on the newer platform, `newer` decides.
template <class Record>
int SendOverOwnField(const Tzk& w, uint16_t command, const Record& record, const char* password)
{
    Payload p(record.size());
    p.PutAll(0, record);
    // Must follow PutAll, or the record's own first 12 bytes would cover the password again. Only
    // the payload changes; the working copy keeps its field as it was.
    p.PutPassword(0, password);
    return SendClassic(w, command, p);
}

int SendTcRead(Tzk& w, Tzk&, const char* password)
{
    // The password is not used on this branch; the record's stored bytes and the encrypted sending
    // take its place.
    if (w.IsTarnholm()) {
        Payload p(Tzk::kTcReadSize);
        p.PutAll(0, w.TcRead);  // as stored: the device's guard word is in it
        return SendEncrypted(w, CMD_SET_TCR_CONFIG, p);
    }
    return SendOverOwnField(w, CMD_SET_TCR_CONFIG, w.TcRead, password);
}

int SendTcGen(Tzk& w, Tzk&, const char* password)
{
    return SendOverOwnField(w, CMD_SET_TCG_CONFIG, w.TcGen, password);  // classic on both platforms
}

int SendPpo(Tzk& w, Tzk&, const char* password)
{
    constexpr size_t kSent = 40;  // record bytes 40-51 are not sent
    // With the 12-byte password field the message is 52 bytes long, and record bytes 0-39 land at
    // 12-51.
    Payload p(CV_PASSWORD_FIELD_SIZE + kSent);
    p.PutPassword(0, password);
    p.Put(CV_PASSWORD_FIELD_SIZE, w.PpoCfg, 0, kSent);
    return SendClassic(w, CMD_SET_PPO_CONFIG, p);
}

int SendAlpha(Tzk& w, Tzk&, const char* password)
{
    Payload p(Tzk::kAlpha12Size + CV_PASSWORD_FIELD_SIZE);  // the record, then the password
    p.PutAll(0, w.Alpha12);
    p.PutPassword(Tzk::kAlpha12Size, password);
    return SendClassic(w, CMD_SET_ALPHANUMERIC_CONFIG, p);
}

int SendSnmp(Tzk& w, Tzk&, const char* password)
{
    Payload p(CV_PASSWORD_FIELD_SIZE + Tzk::kSnmpSize);
    p.PutAll(CV_PASSWORD_FIELD_SIZE, w.Snmp);
    // The record starts at byte 12 on both platforms; only the bytes before it differ. Here the
    // guard word fills 0-3 and 4-11 stay 0 from the constructor.
    if (w.IsTarnholm()) {
        p.PutGuardWord();
        return SendEncrypted(w, CMD_SET_SNMP_CONFIG, p);
    }
    p.PutPassword(0, password);
    return SendClassic(w, CMD_SET_SNMP_CONFIG, p);
}

int SendAuthKeys(Tzk& w, Tzk&, const char* password)
{
    return CV_SendNtpAuthKeys(&w, password);
}

int SendAuthServer(Tzk& w, Tzk&, const char* password)
{
    return SendOverOwnField(w, CMD_SET_NTP_AUTH_A, w.AuthServer, password);
}

int SendAuthClient(Tzk& w, Tzk&, const char* password)
{
    return SendOverOwnField(w, CMD_SET_NTP_AUTH_B, w.AuthClient, password);
}

int SendNetwork(Tzk& w, Tzk& live, const char* password)
{
    std::array<uint8_t, CV_NETWORK_RECORD_LENGTH> record{};
    // A record that cannot be built ends as a send error: nothing goes out for this section,
    // ApplyConfiguration logs the code, and that alone does not keep back the sections after it.
    if (!w.BuildNetworkRecord(record))
        return CV_SEND_BAD_ARGUMENT;
    return CV_SendNetworkConfig(&live, record, password);  // through the live object
}

// Message 21: the writable part of the PTP record, field by field.
struct MiscPiece {
    size_t payloadAt;
    size_t recordAt;
    size_t count;
};
constexpr MiscPiece kMiscPieces[] = {
    {12, 20, 1},  {13, 25, 1},  {14, 26, 1},  {15, 27, 1},  {16, 28, 1},  {17, 69, 2},  {19, 71, 1},
    {20, 72, 1},  {21, 73, 1},  {22, 98, 1},  {23, 99, 1},  {24, 100, 1}, {25, 101, 1}, {26, 102, 1},
    {27, 104, 4}, {31, 108, 2}, {34, 110, 4}, {38, 114, 2}, {40, 116, 1}, {41, 117, 1}, {42, 119, 1},
    {44, 145, 1}, {69, 146, 1},
};
constexpr size_t kMiscLength = 98;
constexpr size_t kMiscArbitraryTimescaleAt = 43;

int SendMisc(Tzk& w, Tzk&, const char* password)
{
    // An enable state of 0 means "enable ordered": the device is told to enable.
    if (w.MiscCfg[kMiscPtpEnable] == 0)
        w.MiscCfg[kMiscPtpEnable] = 1;
    // Filled only after the enable state was settled above, because the piece {41, 117, 1} carries
    // that byte into the message. Copied earlier, a 0 would still go out.
    Payload p(kMiscLength);
    p.PutPassword(0, password);
    for (const MiscPiece& piece : kMiscPieces)
        p.Put(piece.payloadAt, w.MiscCfg, piece.recordAt, piece.count);
    // The message holds the opposite of the record here: a timescale byte of 0 sends 1, any other
    // value sends 0. That is why byte 43 is missing from the pieces.
    corva::setU8(p.Span(), kMiscArbitraryTimescaleAt, w.MiscCfg[kMiscTimescale] == 0 ? 1 : 0);
    // The PTP record travels under the reset command, which fits IsResetCausing counting any
    // CHANGE_MISC_CFG as a reset.
    return SendClassic(w, CMD_RESET_DEVICE, p);
}

int SendPtp2059(Tzk& w, Tzk&, const char* password)
{
    // Password in 0-11, record bytes 0-8 in 12-20, and 21-34 stay 0.
    Payload p(35);
    p.PutPassword(0, password);
    p.Put(12, w.Ptp2059, 0, 9);  // numerator 0-3, denominator 4-7, flags 8
    return SendClassic(w, CMD_SET_RECORD_74, p);
}

int SendIgmp(Tzk& w, Tzk&, const char* password)
{
    // Record byte n lands at message byte 12 + n, so the fixed 77 bytes hold a record of at most
    // 65. A larger kIgmpCfgSize would need a longer message.
    Payload p(77);
    p.Put(13, w.IgmpCfg, 1, Tzk::kIgmpCfgSize - 1);  // byte 12 stays 0 in place of record byte 0
    if (w.IsTarnholm()) {
        p.PutGuardWord();
        return SendEncrypted(w, CMD_SET_IGMP_CONFIG, p);
    }
    p.PutPassword(0, password);
    return SendClassic(w, CMD_SET_IGMP_CONFIG, p);
}

int SendUblox(Tzk& w, Tzk&, const char* password)
{
    if (w.IsTarnholm()) {
        Payload p(Tzk::kUbloxSize);
        // The whole record goes first, then the guard word replaces its bytes 0-3. SendTcRead
        // differs: it relies on the guard word already stored in its record.
        p.PutAll(0, w.Ublox);
        p.PutGuardWord();  // bytes 4-11 as stored
        return SendEncrypted(w, CMD_SET_GPS_CONFIG, p);
    }
    return SendOverOwnField(w, CMD_SET_GPS_CONFIG, w.Ublox, password);
}

int SendAssign(Tzk& w, Tzk&, const char* password)
{
    return CV_SendAssignRecord(&w, std::span<const uint8_t, CV_ASSIGN_RECORD_SIZE>(w.QvOjnUphMaster), password);
}

int SendRefPriority(Tzk& w, Tzk&, const char* password)
{
    Payload p(35);
    p.PutPassword(0, password);
    // Both pieces keep the same distance of 12: record bytes 0-6 go to 12-18 and record byte 18 to
    // 30. Record bytes 7-17 are not sent; their places, 19-29, go out as 0.
    p.Put(12, w.RefPriority, 0, 7);
    p.Put(30, w.RefPriority, 18, 1);
    return SendClassic(w, CMD_SET_REF_PRIORITY, p);
}

// Null, with a log line, when the object is not of the newer platform's class, so a caller must
// test the result before reaching for a block only that class has.
const Trh* Newer(const Tzk& w)
{
    const Trh* newer = dynamic_cast<const Trh*>(&w);
    if (!newer)
        Debug_Printf("%s - %s is not a newer-platform device", kCaller, w.DeviceName.c_str());
    return newer;
}

int SendQgate(Tzk& w, Tzk&, const char*)
{
    return CV_SendQuillgateBlock(&w);
}

int SendNetworkBlock(Tzk& w, Tzk&, const char*)
{
    return CV_SendNetworkBlock(&w);
}

// The newer platform's own blocks go back as stored, guard word and all.
template <uint16_t Command, auto Member>
int SendStoredBlock(Tzk& w, Tzk&, const char*)
{
    // A mask bit of the newer platform set for an older device ends here as a send error, with no
    // message sent.
    const Trh* newer = Newer(w);
    if (!newer)
        return CV_SEND_BAD_ARGUMENT;
    // `Member` is a pointer to a data member chosen at compile time, so one template serves blocks
    // of different sizes; the payload takes its length from the block itself.
    const auto& block = newer->*Member;
    Payload p(block.size());
    p.PutAll(0, block);
    return SendEncrypted(w, Command, p);
}

template <int Index>
int SendUnicast(Tzk& w, Tzk&, const char*)
{
    return CV_SendIndexedBlock(&w, Index);
}

// `Index` counts from 1 while the mask bits and reply ids count from their first value, hence the
// - 1. Index 3 gives CHANGE_TRHMPTPUNI_1 << 2 and kKeyPtpUnicastFirst + 2. The eight rows share
// one log tag.
template <int Index>
constexpr SendRow UnicastRow()
{
    return {CHANGE_TRHMPTPUNI_1 << (Index - 1), "TRHMPTPUNI", static_cast<uint16_t>(Trh::kKeyPtpUnicastFirst + Index - 1),
            false, &SendUnicast<Index>};
}

}  // namespace

const std::vector<VerificationRow>& VerificationRows()
{
    // Each text is used as a format with one string argument, so it must hold exactly one %s. The
    // three authentication sections share a row: a change to any of them queues a single
    // verification with all three bits of 0x380. The unicast rows start at bit 32, so recordBit
    // has to be 64 bits wide.
    static const std::vector<VerificationRow> rows = {
        {CHANGE_CFG_0, 0x4, "Device %s failed to accept updated configuration sequence 0."},
        {CHANGE_CFG_1, 0x8, "Device %s failed to accept updated configuration sequence 1."},
        {CHANGE_CFG_2, 0x10, "Device %s failed to accept updated configuration sequence 2."},
        {CHANGE_CFG_3, 0x20, "Device %s failed to accept updated configuration sequence 3."},
        {CHANGE_NET_CFG, 0x2, "Device %s failed to accept updated network configuration."},
        {CHANGE_TC_READ, 0x400, "Device %s failed to accept updated time code reader configuration."},
        {CHANGE_TC_GEN, 0x8000, "Device %s failed to accept updated time code generator configuration."},
        {CHANGE_PPO_CFG, 0x4000, "Device %s failed to accept updated PPO configuration."},
        {CHANGE_AUTH_KEYS | CHANGE_AUTH_SERVER | CHANGE_AUTH_CLIENT, 0x380,
         "Device %s failed to accept updated NTP MD5 authentication configuration."},
        {CHANGE_12ALPHA, 0x2000, "Device %s failed to accept updated alpha-numeric configuration."},
        {CHANGE_SNMP, 0x800, "Device %s failed to accept updated SNMP configuration."},
        {CHANGE_MISC_CFG, 0x1, "Device %s failed to return from reset condition."},
        {CHANGE_IGMP_CFG, 0x400000, "Device %s failed to accept IGMP configuration."},
        {CHANGE_UBLOX, 0x10000, "Device %s failed to accept updated Ublox GPS receiver configuration."},
        {CHANGE_QV_OJN_UPH_MASTER, 0x20000, "Device %s failed to accept OJN UPH master configuration."},
        {CHANGE_REF_PRIORITY, 0x80000, "Device %s failed to accept Reference Priorities configuration."},
        {CHANGE_TRHMQGATE_CFG, 0x800000, "Device %s failed to accept Quillgate configuration"},
        {CHANGE_TRHMNET_CFG, 0x1000000, "Device %s failed to accept network configuration"},
        {CHANGE_TRHMNTPCLIENT_CFG, 0x2000000, "Device %s failed to accept NTP Client configuration"},
        {CHANGE_TRHMNTPSERVER_CFG, 0x4000000, "Device %s failed to accept NTP Server configuration"},
        {CHANGE_TRHMNTPAUTH_CLIENT, 0x8000000, "Device %s failed to accept NTP Client Auth configuration"},
        {CHANGE_TRHMNTPAUTH_SERVER, 0x10000000, "Device %s failed to accept NTP Server Auth configuration"},
        {CHANGE_TRHMPTP_CFG, 0x20000000, "Device %s failed to accept PTP configuration"},
        {CHANGE_TRHMUSER2_CFG, 0x40000000, "Device %s failed to accept User2 configuration"},
        {CHANGE_TRHMREFPRI_CFG, 0x80000000, "Device %s failed to accept RefPri configuration"},
        {CHANGE_TRHMPTPUNI_1 << 0, 0x100000000, "Device %s failed to accept PTP Unicast 1 configuration"},
        {CHANGE_TRHMPTPUNI_1 << 1, 0x200000000, "Device %s failed to accept PTP Unicast 2 configuration"},
        {CHANGE_TRHMPTPUNI_1 << 2, 0x400000000, "Device %s failed to accept PTP Unicast 3 configuration"},
        {CHANGE_TRHMPTPUNI_1 << 3, 0x800000000, "Device %s failed to accept PTP Unicast 4 configuration"},
        {CHANGE_TRHMPTPUNI_1 << 4, 0x1000000000, "Device %s failed to accept PTP Unicast 5 configuration"},
        {CHANGE_TRHMPTPUNI_1 << 5, 0x2000000000, "Device %s failed to accept PTP Unicast 6 configuration"},
        {CHANGE_TRHMPTPUNI_1 << 6, 0x4000000000, "Device %s failed to accept PTP Unicast 7 configuration"},
        {CHANGE_TRHMPTPUNI_1 << 7, 0x8000000000, "Device %s failed to accept PTP Unicast 8 configuration"},
    };
    return rows;
}

const char* RefusedSectionName(const VerificationRow& row)
{
    // Compares the whole mask of the row, not a single bit, so a row that joined CHANGE_MISC_CFG
    // with another section would no longer match.
    return row.changed == CHANGE_MISC_CFG ? "PTP configuration" : nullptr;
}

const std::vector<SendRow>& SendRows()
{
    // The order decides what a refusal keeps back. With CFG_3, SNMP and NET_CFG changed, a refusal
    // at SNMP means CFG_3 has already gone out and NET_CFG is not sent. The NET_CFG row waits for
    // the device's announcement instead of a section reply. The rows marked true are the ones
    // PassesAuthGate can hold back.
    static const std::vector<SendRow> rows = {
        {CHANGE_CFG_3, "CFG_3", Tzk::kKeySection0 + 3, false, &SendSection<3>},
        {CHANGE_CFG_2, "CFG_2", Tzk::kKeySection0 + 2, false, &SendSection<2>},
        {CHANGE_CFG_1, "CFG_1", Tzk::kKeySection0 + 1, false, &SendSection<1>},
        {CHANGE_CFG_0, "CFG_0", Tzk::kKeySection0, false, &SendSection<0>},
        {CHANGE_TC_READ, "TC_READ", Tzk::kKeyTcRead, false, &SendTcRead},
        {CHANGE_TC_GEN, "TC_GEN", Tzk::kKeyTcGen, false, &SendTcGen},
        {CHANGE_PPO_CFG, "PPO", Tzk::kKeyPpoCfg, false, &SendPpo},
        {CHANGE_12ALPHA, "12ALPHA", Tzk::kKeyAlpha12, false, &SendAlpha},
        {CHANGE_SNMP, "SNMP", Tzk::kKeySnmp, false, &SendSnmp},
        {CHANGE_AUTH_KEYS, "AUTH_KEYS", Tzk::kKeyAuthKeys, true, &SendAuthKeys},
        {CHANGE_AUTH_SERVER, "AUTH_SERVER", Tzk::kKeyAuthServer, true, &SendAuthServer},
        {CHANGE_AUTH_CLIENT, "AUTH_CLIENT", Tzk::kKeyAuthClient, true, &SendAuthClient},
        {CHANGE_NET_CFG, "NET_CFG", CV_REPLY_ANNOUNCEMENT, false, &SendNetwork},
        {CHANGE_MISC_CFG, "PTP", Tzk::kKeyMiscCfg, false, &SendMisc},
        {CHANGE_PTP_2059, "PTP_2059", Tzk::kKeyPtp2059, false, &SendPtp2059},
        {CHANGE_IGMP_CFG, "IGMP_CFG", Tzk::kKeyIgmpCfg, false, &SendIgmp},
        {CHANGE_UBLOX, "UBLOX", Tzk::kKeyUblox, false, &SendUblox},
        {CHANGE_QV_OJN_UPH_MASTER, "QV_OJN-UPH Master", Tzk::kKeyQvOjnUphMaster, false, &SendAssign},
        {CHANGE_REF_PRIORITY, "REF_PRIORITY", Tzk::kKeyRefPriority, false, &SendRefPriority},
        {CHANGE_TRHMQGATE_CFG, "TRHMQGATE_CFG", Trh::kKeyQgateCfg, false, &SendQgate},
        {CHANGE_TRHMNET_CFG, "TRHMNET_CFG", Trh::kKeyNetCfg, false, &SendNetworkBlock},
        {CHANGE_TRHMNTPCLIENT_CFG, "TRHMNTPCLIENT_CFG", Trh::kKeyNtpClientCfg, false,
         &SendStoredBlock<CMD_TRHM_SET_NTP_CLIENT, &Trh::NtpClientCfg>},
        {CHANGE_TRHMNTPSERVER_CFG, "TRHMNTPSERVER_CFG", Trh::kKeyNtpServerCfg, false,
         &SendStoredBlock<CMD_TRHM_SET_NTP_SERVER, &Trh::NtpServerCfg>},
        {CHANGE_TRHMNTPAUTH_CLIENT, "TRHMNTPAUTH_CLIENT", Trh::kKeyNtpAuthClient, false,
         &SendStoredBlock<CMD_TRHM_SET_NTP_AUTH_CLIENT, &Trh::NtpAuthClient>},
        {CHANGE_TRHMNTPAUTH_SERVER, "TRHMNTPAUTH_SERVER", Trh::kKeyNtpAuthServer, false,
         &SendStoredBlock<CMD_TRHM_SET_NTP_AUTH_SERVER, &Trh::NtpAuthServer>},
        {CHANGE_TRHMPTP_CFG, "TRHMPTP_CFG", Trh::kKeyPtpCfg, false, &SendStoredBlock<CMD_TRHM_SET_PTP, &Trh::PtpCfg>},
        {CHANGE_TRHMUSER2_CFG, "TRHMUSER2_CFG", Trh::kKeyUser2Cfg, false,
         &SendStoredBlock<CMD_TRHM_SET_USER2, &Trh::User2Cfg>},
        {CHANGE_TRHMREFPRI_CFG, "TRHMREFPRI_CFG", Trh::kKeyRefPriCfg, false,
         &SendStoredBlock<CMD_TRHM_SET_REF_PRIORITY, &Trh::RefPriCfg>},
        UnicastRow<1>(), UnicastRow<2>(), UnicastRow<3>(), UnicastRow<4>(),
        UnicastRow<5>(), UnicastRow<6>(), UnicastRow<7>(), UnicastRow<8>(),
    };
    return rows;
}

// A byte comparison counts only when its section is in the mask: a TC_GEN change that leaves byte
// 64 alone causes no reset. SNMP depends on the firmware of the working copy, and the three
// sections in the last line count without looking at their content.
bool IsResetCausing(ConfigChangeMask mask, const CTzk1000NetAppliance& working, const CTzk1000NetAppliance& live)
{
    return ((mask & CHANGE_CFG_0) && working.Cfg0[kCfg0TelnetAllowed] != live.Cfg0[kCfg0TelnetAllowed]) ||
           ((mask & CHANGE_CFG_1) && working.Cfg1[kCfg1Dy5Direction] != live.Cfg1[kCfg1Dy5Direction]) ||
           ((mask & CHANGE_TC_GEN) && working.TcGen[kTcGenDy5Baud] != live.TcGen[kTcGenDy5Baud]) ||
           ((mask & CHANGE_SNMP) && IsFirmwareAtLeast(working, 5, 0, 0)) ||
           (mask & (CHANGE_NET_CFG | CHANGE_MISC_CFG | CHANGE_TRHMNET_CFG)) != 0;
}

// Firmware 1.6 of family 256 fails, while 1.7 of the same family passes, as does 1.6 of family
// 512. Only major version 1 counts as early, so 2.0 passes for every family.
bool PassesAuthGate(const CTzk1000NetAppliance& working)
{
    const bool earlyFirmware = working.FirmwareVersion[0] == 1 && working.FirmwareVersion[1] < 7;
    const bool keepsAuth =
        working.FamilyId == 512 || working.FamilyId == 1024 || (working.FamilyId & kFamilyIdScheme) != 0;
    return !(earlyFirmware && !keepsAuth);
}

// The reset timing is recognised by its values, all three of them: {15, 2, 90} is returned
// unchanged, while kPlainTiming gives way to `own`. Another timing given those same values would
// be taken for the reset's.
VerificationTiming OwnTimingUnlessReset(VerificationTiming own, VerificationTiming timing)
{
    const bool reset = timing.delay == kResetTiming.delay && timing.interval == kResetTiming.interval &&
                       timing.timeout == kResetTiming.timeout;
    return reset ? timing : own;
}

// Can back out with nothing queued or sent until the mutex block is left; from then on
// verifications are queued and messages go out. False is not a failure by itself: an apply the
// device took in full also returns false when no section in it causes a reset. Each return after
// the password was given wipes it first.
bool ApplyConfiguration(ConfigChangeMask mask, CTzk1000NetAppliance& working,
                        const std::shared_ptr<CTzk1000NetAppliance>& live, const ApplyHooks& hooks)
{
    if (mask == 0 || !live)
        return false;
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    if (!hooks.password || !hooks.password(password.data(), static_cast<uint16_t>(password.size())))
        return false;
    // Ends the text even if the hook filled the whole field, since the senders take the password
    // as a bare char pointer.
    password.back() = '\0';
    if (hooks.ask && !hooks.ask(mask)) {
        CV_WipeSecret("password", password.data(), password.size());
        return false;
    }

    // The live bytes that decide the reset are read under the object's mutex, after the
    // person's changes were put over the records as the device holds them now.
    bool reset = false;
    {
        // Created unlocked so that hooks.wait can poll try_lock under the same time limit the
        // blocking call uses. The lock ends with this block, so the mutex is not held by it during
        // the sends and the waits for answers.
        std::unique_lock<corva::RecursiveTimedMutex> lock(live->Mutex, std::defer_lock);
        const bool locked = hooks.wait ? hooks.wait(std::chrono::milliseconds(kLiveMutexWaitMs),
                                                    [&lock] { return lock.try_lock(); })
                                       : lock.try_lock_for(std::chrono::milliseconds(kLiveMutexWaitMs));
        if (!locked) {
            corva::LogLockFailure("%s - error obtaining device object mutex", kCaller);
            CV_WipeSecret("password", password.data(), password.size());
            return false;
        }
        // Comes before the reset decision because the hook may rewrite the working copy;
        // IsResetCausing would otherwise compare bytes that are not the ones sent.
        if (hooks.beforeWrite)
            hooks.beforeWrite(mask, *live);
        reset = IsResetCausing(mask, working, *live);
    }
    // One timing for the whole apply. If CFG_2 changes together with NET_CFG, the verification of
    // CFG_2 also gets {15, 2, 90}, as the device is away for both.
    const VerificationTiming timing = reset ? kResetTiming : kPlainTiming;

    for (const VerificationRow& row : VerificationRows()) {
        // Queued even when the authentication gate keeps the sections back below: the
        // operator then learns that the change did not take.
        if ((mask & row.changed) == 0 || !hooks.addValidation)
            continue;
        hooks.addValidation(working, row.recordBit, timing, StringPrintf(row.text, working.DeviceName.c_str()));
    }

    // A destructor makes the call, so the hook runs on every way out from here on, after
    // hooks.refused or hooks.unanswered. The returns further up come before this object exists and
    // do not trigger it.
    struct WritesSent {
        const ApplyHooks& hooks;
        ~WritesSent()
        {
            if (hooks.writesSent)
                hooks.writesSent();
        }
    } writesSent{hooks};

    // Worked out once and used by both loops below, so that they skip the same rows. Were they to
    // differ, a reply could be armed for a section that is never sent.
    const bool authAllowed = PassesAuthGate(working);
    // Every reply awaited is armed before the first message goes out. A device that
    // refuses the password refuses each message; the first refusal ends this apply's
    // verifications and has the device send its records again, possibly while a later
    // message is awaited. An arming after that would wait for a reply that never comes:
    // the device would count as not ready, and its section as never received, until the
    // next Discover.
    // The replies received before, which stand again for a section the device did not
    // take (a refused one, or one not sent).
    std::vector<std::pair<ConfigChangeMask, uint16_t>> receivedBefore;
    for (const SendRow& row : SendRows()) {
        if ((mask & row.bit) == 0 || (row.authGate && !authAllowed))
            continue;
        // Noted before the arming, because these ids are the ones set again at the end if the
        // apply breaks off.
        if (live->ReplyEvents.IsSet(row.waiterId))
            receivedBefore.push_back({row.bit, row.waiterId});
        live->ArmReplyEvent(row.waiterId);
    }
    // Each message waits for the device's answer before the next goes out, so that no
    // section goes out with a password the device has refused, however late its refusal.
    trawlmark::WriteAnswer outcome = trawlmark::WriteAnswer::Taken;
    // Sections whose send function was called. After a missing answer it limits what is restored:
    // with CFG_3 taken, CFG_2 unanswered and CFG_1 kept back, only CFG_1 gets its earlier reply
    // back. After a refusal every noted reply is restored.
    ConfigChangeMask sent = 0;
    for (const SendRow& row : SendRows()) {
        if ((mask & row.bit) == 0)
            continue;
        // Goes on through the table instead of leaving the loop, so each section kept back gets
        // its own log line.
        if (outcome != trawlmark::WriteAnswer::Taken) {
            Debug_Printf("%s - %s not sent to %s: the section before it was %s", kCaller, row.section,
                         working.DeviceName.c_str(),
                         outcome == trawlmark::WriteAnswer::Refused ? "refused" : "not answered");
            continue;
        }
        if (row.authGate && !authAllowed) {
            Debug_Printf("%s - %s not sent: firmware %u.%u of family %u takes no authentication settings", kCaller,
                         row.section, working.FirmwareVersion[0], working.FirmwareVersion[1], working.FamilyId);
            continue;
        }
        // A new watch for each message, armed before the send: an answer or refusal that arrives
        // at once would otherwise fall between sending and watching.
        trawlmark::RefusalWatch watch;
        watch.Arm(*live, kCaller);
        watch.AwaitReplyOn(*live, row.waiterId, kCaller);
        const int rc = row.send(working, *live, password.data());
        sent |= row.bit;
        // Stays Taken when the send failed or there is no answer hook; then only a refusal can
        // stop the apply. A CFG_1 that could not be sent does not keep CFG_0 from going out.
        trawlmark::WriteAnswer answer = trawlmark::WriteAnswer::Taken;
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - %s was not sent to %s (%d)", kCaller, row.section, working.DeviceName.c_str(), rc);
        else if (hooks.answer)
            answer = hooks.answer(watch, *live);
        if (hooks.pause)
            hooks.pause(kMessageSpacing);
        // A refusal is the answer whenever it came, the pause included.
        if (watch.Refused())
            answer = trawlmark::WriteAnswer::Refused;
        if (answer == trawlmark::WriteAnswer::Taken) {
            // A failed send also gets here as Taken, so the result code is tested again: the
            // caller must not be told that the device took a section that never left.
            if (rc == CV_SEND_OK && hooks.taken)
                hooks.taken(row.bit);
            continue;
        }
        Debug_Printf("%s - %s %s %s: the sections after it not sent", kCaller, working.DeviceName.c_str(),
                     answer == trawlmark::WriteAnswer::Refused ? "refused the password of" : "did not answer",
                     row.section);
        // Only the first refusal or missing answer is recorded, because the test at the top of the
        // loop lets no later row send.
        outcome = answer;
    }
    // Done as soon as no send can need the password any more, and before the hooks below, which
    // may run for a while.
    CV_WipeSecret("password", password.data(), password.size());
    if (outcome == trawlmark::WriteAnswer::Taken)
        return reset;
    // What the device sent before still is what it holds for every section it refused or
    // never got: it stays ready and the change stays offered, whether or not it sends its
    // records again. (A section sent but not answered may have been taken: its
    // verification tells.)
    for (const auto& [bit, id] : receivedBefore)
        if (outcome == trawlmark::WriteAnswer::Refused || (sent & bit) == 0)
            live->ReplyEvents.Set(id);
    // At most one of the two hooks is told, and only after the reply events were set again, so the
    // caller finds the live object's earlier replies already restored.
    if (outcome == trawlmark::WriteAnswer::Refused) {
        if (hooks.refused)
            hooks.refused();
    } else if (hooks.unanswered) {
        hooks.unanswered();
    }
    // False even when `reset` is true, so the caller does not treat a broken-off apply as one that
    // sends the device away.
    return false;
}

}  // namespace clockconfig
