/*
 * Verifies that configuration writes took effect on a device by comparing its live object, which
 * incoming replies refresh, with a copy of the expected configuration. AddValidation queues an
 * entry whose mask holds one bit per record to confirm; a timer drives OnTimer, whose pass
 * re-requests records and clears bits as they match, until the entry is confirmed, refused for its
 * password or timed out. Entries, recalls after a refusal and watches for late refusals share
 * mutex_, which a pass locks again in the methods it calls, so it must be re-enterable by its
 * owner. Messages gathered in a pass are shown after that mutex is released. The free functions at
 * the end forward to the one active list.
 */
#include "trawlmark/verification/verification.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <iterator>
#include <utility>
#include <vector>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/location.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "uikit/uiwait.h"

namespace trawlmark {

namespace {

constexpr const char* kListMutexFailure = "%s: unexpected failure to obtain validation list mutex";
constexpr const char* kPassMutexFailure = "%s: unexpected failure to obtain validation object mutex";
// The eight unicast bits must be adjacent: table i is found by shifting this bit left by i, here
// and in the reply ids, the names and the comparison.
constexpr uint64_t kPtpUnicastFirst = VALIDATE_TRHMPTPUNI_1;
constexpr unsigned kPtpUnicastCount = 8;

// Not owned. It may be null, in which case the free functions at the end do nothing, and a list
// that is destroyed while active resets it.
ValidationList* g_active = nullptr;

enum class Kind { Other, Clock, Server, Master };

// The family number alone does not settle the kind: the object's class is checked too, because
// RecordEqual later casts the live object by this kind with static_cast. A mismatch gives Other,
// for which just the announcement and the network record can be checked.
Kind KindOf(const CNetAppliance& device)
{
    if (device.FamilyId == 1 || device.FamilyId == 8)
        return dynamic_cast<const CNtpDigClock*>(&device) ? Kind::Clock : Kind::Other;
    if (device.FamilyId == 4)
        return dynamic_cast<const CNtpServer*>(&device) ? Kind::Server : Kind::Other;
    if (device.IsTzk1000() && dynamic_cast<const CTzk1000NetAppliance*>(&device))
        return Kind::Master;
    return Kind::Other;
}

// The master-clock validator's bits of the first platform, in the order it checks them.
constexpr uint64_t kMasterOrder[] = {
    VALIDATE_CFG_0,        VALIDATE_CFG_1,   VALIDATE_CFG_2,    VALIDATE_CFG_3,
    VALIDATE_AUTH_CLIENT,  VALIDATE_AUTH_KEYS, VALIDATE_AUTH_SERVER, VALIDATE_TC_GEN,
    VALIDATE_TC_READ,      VALIDATE_SNMP,    VALIDATE_PTP,      VALIDATE_PPO,
    VALIDATE_12ALPHA,      VALIDATE_UBLOX,   VALIDATE_QV_OJN_UPH_MASTER, VALIDATE_QV_UPH,
    VALIDATE_REF_PRIORITY, VALIDATE_EVENT_SCHEDULE_CFG, VALIDATE_PTP_2059, VALIDATE_IGMP_CFG,
};
// And those only a newer-platform object holds (the PTP unicast tables follow them).
constexpr uint64_t kTarnholmOrder[] = {
    VALIDATE_TRHMQGATE_CFG,      VALIDATE_TRHMNET_CFG,        VALIDATE_TRHMNTPCLIENT_CFG,
    VALIDATE_TRHMNTPSERVER_CFG,  VALIDATE_TRHMNTPAUTH_CLIENT, VALIDATE_TRHMNTPAUTH_SERVER,
    VALIDATE_TRHMPTP_CFG,        VALIDATE_TRHMUSER2_CFG,      VALIDATE_TRHMREFPRI_CFG,
};

uint64_t BitsOf(const uint64_t* first, const uint64_t* last)
{
    uint64_t bits = 0;
    for (; first != last; ++first)
        bits |= *first;
    return bits;
}

// Gives the same eight bits that CheckOrder appends one by one. CheckableBits must admit them
// here, or AddValidation would strip them from the mask before they are reached.
uint64_t PtpUnicastBits()
{
    uint64_t bits = 0;
    for (unsigned i = 0; i < kPtpUnicastCount; ++i)
        bits |= kPtpUnicastFirst << i;
    return bits;
}

// The name of a record bit in the log, by the validator's kind.
std::string RecordName(uint64_t bit, Kind kind, bool newer)
{
    // Clock and server records have log names of their own. The announcement and the network
    // record are not in this switch and fall through to the common names below.
    if (kind == Kind::Clock || kind == Kind::Server) {
        const bool clock = kind == Kind::Clock;
        switch (bit) {
        case VALIDATE_CFG_0: return clock ? "RABNTPCLK-CFG_0" : "RABNTPSERV-CFG_0";
        case VALIDATE_CFG_1: return clock ? "RABNTPCLK-CFG_1" : "RABNTPSRV-CFG_1";
        case VALIDATE_CFG_2: return clock ? "RABNTPCLK-CFG_2" : "RABNTPSRV-CFG_2";
        case VALIDATE_CFG_3: return "RABNTPCLK-CFG_3";
        default: break;
        }
    }
    switch (bit) {
    case VALIDATE_ANNOUNCE: return "ANNOUNCE";
    case VALIDATE_NET_CFG: return "NET_CFG";
    case VALIDATE_CFG_0: return "CFG_0";
    case VALIDATE_CFG_1: return "CFG_1";
    case VALIDATE_CFG_2: return "CFG_2";
    case VALIDATE_CFG_3: return "CFG_3";
    case VALIDATE_AUTH_KEYS: return "AUTH_KEYS";
    case VALIDATE_AUTH_SERVER: return "AUTH_SERVER";
    case VALIDATE_AUTH_CLIENT: return "AUTH_CLIENT";
    case VALIDATE_TC_READ: return "TC_READ";
    case VALIDATE_SNMP: return "SNMP";
    case VALIDATE_PTP: return "PTP";
    case VALIDATE_12ALPHA: return "12ALPHA";
    case VALIDATE_PPO: return "PPO";
    // One bit stands for two records: the newer platform answers it with reply 207, the first
    // platform with reply 11 (see AwaitedReplyId), so the log name follows the platform.
    case VALIDATE_TC_GEN: return newer ? "QGATE" : "TC_GEN";
    case VALIDATE_UBLOX: return "UBLOX";
    case VALIDATE_QV_OJN_UPH_MASTER: return "QV_OJN-UPH Master";
    case VALIDATE_QV_UPH: return "QV_UPH";
    case VALIDATE_REF_PRIORITY: return "REF_PRIORITY";
    case VALIDATE_EVENT_SCHEDULE_CFG: return "EVENT_SCHEDULE_CFG";
    case VALIDATE_PTP_2059: return "PTP_2059";
    case VALIDATE_IGMP_CFG: return "IGMP_CFG";
    case VALIDATE_TRHMQGATE_CFG: return "TRHMQGATE_CFG";
    case VALIDATE_TRHMNET_CFG: return "TRHMNET_CFG";
    case VALIDATE_TRHMNTPCLIENT_CFG: return "TRHMNTPCLIENT_CFG";
    case VALIDATE_TRHMNTPSERVER_CFG: return "TRHMNTPSERVER_CFG";
    case VALIDATE_TRHMNTPAUTH_CLIENT: return "TRHMNTPAUTH_CLIENT";
    case VALIDATE_TRHMNTPAUTH_SERVER: return "TRHMNTPAUTH_SERVER";
    case VALIDATE_TRHMPTP_CFG: return "TRHMPTP_CFG";
    case VALIDATE_TRHMUSER2_CFG: return "TRHMUSER2_CFG";
    case VALIDATE_TRHMREFPRI_CFG: return "TRHMREFPRI_CFG";
    default: break;
    }
    for (unsigned i = 0; i < kPtpUnicastCount; ++i)
        if (bit == kPtpUnicastFirst << i)
            return "TRHMPTPUNI_" + std::to_string(i + 1);
    return "?";
}

// Takes the device mutex because the reply thread may be writing the object, and returns a copy so
// that the caller can use the name after the lock is gone.
std::string NameOf(const CNetAppliance& device)
{
    corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    return device.DeviceName;
}

template <class Record>
bool Same(const Record& a, const Record& b)
{
    return a == b;
}

// Byte runs and zero-terminated texts of a record.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t offset, size_t n)
{
    return std::memcmp(a + offset, b + offset, n) == 0;
}
// Bytes behind the terminator do not count: "AB", zero, 7 equals "AB", zero, 9. strnlen stops at
// the field width, so a text that fills its field without a terminator is compared over the full
// width and not read past it.
bool SameText(const uint8_t* a, const uint8_t* b, size_t offset, size_t width)
{
    const size_t la = ::strnlen(reinterpret_cast<const char*>(a + offset), width);
    const size_t lb = ::strnlen(reinterpret_cast<const char*>(b + offset), width);
    return la == lb && std::memcmp(a + offset, b + offset, la) == 0;
}

// The device name must match in either case. With DHCP expected, the addresses are left out of the
// comparison, since the DHCP server hands them out and the expected copy cannot know them.
bool NetworkEqual(const CNetAppliance& expected, const CNetAppliance& live)
{
    if (std::strcmp(expected.DeviceName.c_str(), live.DeviceName.c_str()) != 0)
        return false;
    // DhcpEnabled is treated as a flag: two different nonzero values count as equal.
    if (expected.DhcpEnabled)
        return (live.DhcpEnabled != 0) == (expected.DhcpEnabled != 0);
    // With a static address expected, the live device must have DHCP off as well as the same five
    // addresses; matching addresses obtained through DHCP do not confirm the write.
    return live.DhcpEnabled == 0 && expected.IpAddress == live.IpAddress && expected.Netmask == live.Netmask &&
           expected.Gateway == live.Gateway && expected.PrimaryDns == live.PrimaryDns &&
           expected.SecondaryDns == live.SecondaryDns;
}

// Whether the record of `bit` of the live master clock equals the expected copy's.
// The caller holds the live object's mutex.
bool MasterEqual(uint64_t bit, const CTzk1000NetAppliance& e, const CTzk1000NetAppliance& l)
{
    // Records that both master platforms hold come first, so they are compared without asking for
    // the newer class. A bit without a case falls through to the newer-platform part below.
    switch (bit) {
    case VALIDATE_CFG_0: return l.IsCfg0Equal(e);
    case VALIDATE_CFG_1: return l.IsCfg1Equal(e);
    case VALIDATE_CFG_2: return Same(e.Cfg2, l.Cfg2);
    case VALIDATE_CFG_3: return Same(e.Cfg3, l.Cfg3);
    case VALIDATE_AUTH_CLIENT: return Same(e.AuthClient, l.AuthClient);
    case VALIDATE_AUTH_KEYS: return l.IsAuthKeysEqual(e);
    case VALIDATE_AUTH_SERVER: return Same(e.AuthServer, l.AuthServer);
    case VALIDATE_TC_GEN: return l.IsTcGenEqual(e);
    case VALIDATE_TC_READ: return l.IsTcReadEqual(e);
    case VALIDATE_SNMP: return l.IsSnmpEqual(e);
    case VALIDATE_PTP: return l.IsMiscCfgEqual(e);
    // The 14 bytes from offset 2 run to offset 15: one byte, three words of four and one more
    // byte. Bytes 0 and 1 are left out and may differ.
    case VALIDATE_PPO:  // byte 2, three 32-bit words at 3, 7 and 11, byte 15
        return SameBytes(e.PpoCfg.data(), l.PpoCfg.data(), 2, 14);
    case VALIDATE_12ALPHA: return l.Is12alphaEqual(e);
    case VALIDATE_UBLOX:  // the five receiver settings, bytes 12-16
        return SameBytes(e.Ublox.data(), l.Ublox.data(), 12, 5);
    case VALIDATE_QV_OJN_UPH_MASTER: return l.IsQvOjnUphMasterEqual(e);
    // Six bytes from 0 cover the two single bytes and the 32-bit number. The texts fill 6-53 and
    // 58-69; bytes 54-57 between them are not compared, nor is what follows a text's terminator.
    case VALIDATE_QV_UPH:  // bytes 0 and 1, the 32-bit number at 2, the texts at 6 and 58
        return SameBytes(e.QvUph.data(), l.QvUph.data(), 0, 6) && SameText(e.QvUph.data(), l.QvUph.data(), 6, 48) &&
               SameText(e.QvUph.data(), l.QvUph.data(), 58, 12);
    case VALIDATE_REF_PRIORITY: return l.IsRefPriorityEqual(e);
    // Just the lowest bit of the first header byte decides. Differences elsewhere in the schedule
    // do not hold up the confirmation.
    case VALIDATE_EVENT_SCHEDULE_CFG:
        return (e.EventScheduleHeader[0] & 1) == (l.EventScheduleHeader[0] & 1);
    case VALIDATE_PTP_2059:  // two 32-bit words and the flag byte
        return SameBytes(e.Ptp2059.data(), l.Ptp2059.data(), 0, 9);
    case VALIDATE_IGMP_CFG: return Same(e.IgmpCfg, l.IgmpCfg);
    default: break;
    }
    // The remaining records exist in the newer-platform class alone, so both objects must be of
    // it. If either is not, the answer is unequal and the bit stays open until its deadline.
    const auto* et = dynamic_cast<const CTarnholmNetAppliance*>(&e);
    const auto* lt = dynamic_cast<const CTarnholmNetAppliance*>(&l);
    if (!et || !lt)
        return false;
    switch (bit) {
    case VALIDATE_TRHMQGATE_CFG: return lt->IsQgateEqual(*et);
    case VALIDATE_TRHMNET_CFG: return Same(et->NetCfg, lt->NetCfg);
    case VALIDATE_TRHMNTPCLIENT_CFG: return Same(et->NtpClientCfg, lt->NtpClientCfg);
    case VALIDATE_TRHMNTPSERVER_CFG: return Same(et->NtpServerCfg, lt->NtpServerCfg);
    case VALIDATE_TRHMNTPAUTH_CLIENT: return Same(et->NtpAuthClient, lt->NtpAuthClient);
    case VALIDATE_TRHMNTPAUTH_SERVER: return Same(et->NtpAuthServer, lt->NtpAuthServer);
    case VALIDATE_TRHMPTP_CFG: return Same(et->PtpCfg, lt->PtpCfg);
    case VALIDATE_TRHMUSER2_CFG: return Same(et->User2Cfg, lt->User2Cfg);
    case VALIDATE_TRHMREFPRI_CFG: return Same(et->RefPriCfg, lt->RefPriCfg);
    default: break;
    }
    // The shift that names the bit is also the table index: the bit shifted by 3 compares
    // PtpUnicast[3], which the log calls TRHMPTPUNI_4.
    for (unsigned i = 0; i < kPtpUnicastCount; ++i)
        if (bit == kPtpUnicastFirst << i)
            return Same(et->PtpUnicast[i], lt->PtpUnicast[i]);
    return false;
}

// A bit that is not a clock record compares as unequal, so it can end by timeout but is not
// confirmed by mistake. ServerEqual follows the same rule.
bool ClockEqual(uint64_t bit, const CNtpDigClock& e, const CNtpDigClock& l)
{
    switch (bit) {
    case VALIDATE_CFG_0: return Same(e.Sequence0, l.Sequence0);
    case VALIDATE_CFG_1: return Same(e.Sequence1, l.Sequence1);
    case VALIDATE_CFG_2: return Same(e.Sequence2, l.Sequence2);  // 8-byte, 16-bit and 8-bit fields
    case VALIDATE_CFG_3: return Same(e.Sequence3, l.Sequence3);
    default: return false;
    }
}

bool ServerEqual(uint64_t bit, const CNtpServer& e, const CNtpServer& l)
{
    switch (bit) {
    case VALIDATE_CFG_0: return Same(e.Sequence0, l.Sequence0);
    case VALIDATE_CFG_1: return Same(e.Sequence1, l.Sequence1);  // 8-byte, 32-bit and 8-bit fields
    case VALIDATE_CFG_2: return Same(e.Sequence2, l.Sequence2);
    default: return false;
    }
}

// The bits a validator checks, in the order it checks them: the announcement and the
// network record first, then the kind's own records.
std::vector<uint64_t> CheckOrder(Kind kind)
{
    // For a master the list includes the newer-platform bits even when the device is of the first
    // platform. That does no harm because users of the list skip bits missing from the mask, and
    // AddValidation has already reduced the mask to what can be compared.
    std::vector<uint64_t> bits{VALIDATE_ANNOUNCE, VALIDATE_NET_CFG};
    switch (kind) {
    case Kind::Clock:
        bits.insert(bits.end(), {VALIDATE_CFG_0, VALIDATE_CFG_1, VALIDATE_CFG_2, VALIDATE_CFG_3});
        break;
    case Kind::Server:
        bits.insert(bits.end(), {VALIDATE_CFG_0, VALIDATE_CFG_1, VALIDATE_CFG_2});
        break;
    case Kind::Master:
        bits.insert(bits.end(), std::begin(kMasterOrder), std::end(kMasterOrder));
        bits.insert(bits.end(), std::begin(kTarnholmOrder), std::end(kTarnholmOrder));
        for (unsigned i = 0; i < kPtpUnicastCount; ++i)
            bits.push_back(kPtpUnicastFirst << i);
        break;
    case Kind::Other:
        break;
    }
    return bits;
}

// Whether the live device's record of `bit` holds what `expected` holds (the
// announcement, which carries nothing to compare, always does). Read with the live
// object's mutex held.
bool RecordEqual(uint64_t bit, Kind kind, const CNetAppliance* expected, const CNetAppliance& live)
{
    if (bit == VALIDATE_ANNOUNCE)
        return true;
    // Without an expected copy there is nothing to compare with, so records other than the
    // announcement count as unequal.
    if (!expected)
        return false;
    if (bit == VALIDATE_NET_CFG)
        return NetworkEqual(*expected, live);
    // The expected copy is cast with a check, as it may be of another class; the live object is
    // cast without one. The kind passed in must therefore come from KindOf for that same live
    // object.
    switch (kind) {
    case Kind::Clock: {
        const auto* e = dynamic_cast<const CNtpDigClock*>(expected);
        return e && ClockEqual(bit, *e, static_cast<const CNtpDigClock&>(live));
    }
    case Kind::Server: {
        const auto* e = dynamic_cast<const CNtpServer*>(expected);
        return e && ServerEqual(bit, *e, static_cast<const CNtpServer&>(live));
    }
    case Kind::Master: {
        const auto* e = dynamic_cast<const CTzk1000NetAppliance*>(expected);
        return e && MasterEqual(bit, *e, static_cast<const CTzk1000NetAppliance&>(live));
    }
    case Kind::Other:
        break;
    }
    return false;
}

}  // namespace

// Maps a record bit to the number of the reply that carries the record. Zero means that no reply
// is awaited, and callers skip such a bit. Different bits may share a number, so code that
// collects numbers must allow for duplicates.
uint16_t AwaitedReplyId(uint64_t bit, bool newerPlatform)
{
    switch (bit) {
    // The network settings are confirmed from the announcement, so both bits wait for the same
    // reply, though each has its own event in the entry.
    case VALIDATE_ANNOUNCE:
    case VALIDATE_NET_CFG: return 1;
    case VALIDATE_CFG_0: return 256;
    case VALIDATE_CFG_1: return 257;
    case VALIDATE_CFG_2: return 258;
    case VALIDATE_CFG_3: return 259;
    case VALIDATE_RESERVED_40: return 260;
    case VALIDATE_AUTH_KEYS: return 55;
    case VALIDATE_AUTH_SERVER: return 51;
    case VALIDATE_AUTH_CLIENT: return 52;
    case VALIDATE_TC_READ: return 12;
    case VALIDATE_SNMP: return 18;
    case VALIDATE_PTP: return 21;
    case VALIDATE_12ALPHA: return 17;
    case VALIDATE_PPO: return 15;
    // On the newer platform this yields the same number as VALIDATE_TRHMQGATE_CFG: one reply 207
    // signals the events of both bits when both are awaited.
    case VALIDATE_TC_GEN: return newerPlatform ? 207 : 11;
    case VALIDATE_UBLOX: return 48;
    case VALIDATE_QV_OJN_UPH_MASTER: return 180;
    case VALIDATE_QV_UPH: return 181;
    case VALIDATE_REF_PRIORITY: return 123;
    case VALIDATE_EVENT_SCHEDULE_CFG: return 110;
    case VALIDATE_PTP_2059: return 74;
    case VALIDATE_IGMP_CFG: return 58;
    case VALIDATE_TRHMQGATE_CFG: return 207;
    case VALIDATE_TRHMNET_CFG: return 204;
    case VALIDATE_TRHMNTPCLIENT_CFG: return 208;
    case VALIDATE_TRHMNTPSERVER_CFG: return 209;
    case VALIDATE_TRHMNTPAUTH_CLIENT: return 210;
    case VALIDATE_TRHMNTPAUTH_SERVER: return 211;
    case VALIDATE_TRHMPTP_CFG: return 212;
    case VALIDATE_TRHMUSER2_CFG: return 206;
    case VALIDATE_TRHMREFPRI_CFG: return 213;
    default: break;
    }
    // The eight tables answer with 262 to 269: the fourth, with i = 3, awaits 265.
    for (unsigned i = 0; i < kPtpUnicastCount; ++i)
        if (bit == kPtpUnicastFirst << i)
            return static_cast<uint16_t>(262 + i);
    return 0;
}

// Notices are held back while a UI wait is in progress. The cursor starts at the end, so
// ProcessNextValidation finds nothing until a pass has set it to the first entry.
ValidationList::ValidationList(ShowMessage show, Clock clock)
    : show_(std::move(show)), clock_(std::move(clock)), mayShow_([] { return !uikit::UiWaitInProgress(); }),
      cursor_(entries_.end())
{
    // An empty set of requests makes SetRequests fill in the real device calls, so the list can
    // send from the start.
    SetRequests({});
}

ValidationList::~ValidationList()
{
    // Another list may have been made active since, and that one must stay registered.
    if (g_active == this)
        g_active = nullptr;
    entries_.clear();
}

// A request left empty is replaced by the matching CV_ function. SendReRequests and RunValidator
// call the three without testing them, so none may remain empty.
void ValidationList::SetRequests(Requests requests)
{
    requests_ = std::move(requests);
    if (!requests_.discover)
        requests_.discover = [](CNetInterface* intf, CV_Transport transport, const CNetAppliance* device) {
            return CV_Discover(intf, transport, device);
        };
    if (!requests_.authenticate)
        requests_.authenticate = [](const CNetAppliance* device) { return CV_Authenticate(device); };
    if (!requests_.requestEventSchedule)
        requests_.requestEventSchedule = [](const CNetAppliance* device) { return CV_RequestEventSchedule(device); };
}

// Entry times are whole seconds, so the strict comparisons elsewhere fire one second later than
// the plain sum: a deadline of 135 is over at 136.
int64_t ValidationList::NowSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
}

// Finds which bits can be decided for this pair of objects. With no expected copy that is the
// announcement alone; with one, the network record is added whatever the class, and the kind's own
// records follow if the classes agree.
uint64_t ValidationList::CheckableBits(const CNetAppliance& device, const CNetAppliance* expected)
{
    if (!expected)
        return VALIDATE_ANNOUNCE;
    uint64_t bits = VALIDATE_ANNOUNCE | VALIDATE_NET_CFG;
    const Kind kind = KindOf(device);
    // The expected copy must be of the live object's class, or the records cannot be
    // compared.
    switch (kind) {
    case Kind::Clock:
        if (dynamic_cast<const CNtpDigClock*>(expected))
            bits |= VALIDATE_CFG_0 | VALIDATE_CFG_1 | VALIDATE_CFG_2 | VALIDATE_CFG_3;
        break;
    case Kind::Server:
        if (dynamic_cast<const CNtpServer*>(expected))
            bits |= VALIDATE_CFG_0 | VALIDATE_CFG_1 | VALIDATE_CFG_2;
        break;
    case Kind::Master:
        // The two tests are separate: a newer-platform device with a first-platform expected copy
        // still gets the common records checked, while the newer ones need both objects to be of
        // the newer class.
        if (dynamic_cast<const CTzk1000NetAppliance*>(expected))
            bits |= BitsOf(std::begin(kMasterOrder), std::end(kMasterOrder));
        if (dynamic_cast<const CTarnholmNetAppliance*>(&device) &&
            dynamic_cast<const CTarnholmNetAppliance*>(expected))
            bits |= BitsOf(std::begin(kTarnholmOrder), std::end(kTarnholmOrder)) | PtpUnicastBits();
        break;
    case Kind::Other:
        break;
    }
    return bits;
}

// Queues the verification of one write. A null result means that nothing was queued: no device, an
// empty mask, records to compare without an expected configuration, a failed copy, no bit that can
// be checked, or the list mutex not obtained in time.
std::shared_ptr<ValidationEntry> ValidationList::AddValidation(const CNetAppliance* expected,
                                                               std::shared_ptr<CNetAppliance> device,
                                                               uint64_t mask, uint16_t delay, uint16_t interval,
                                                               uint16_t timeout, std::string failureText)
{
    if ((mask & ~uint64_t{VALIDATE_ANNOUNCE}) && !expected)
        return nullptr;
    if (!device || mask == 0)
        return nullptr;
    // The entry keeps its own copy, so the caller may change or destroy its object while the
    // verification runs for many passes. The copy is made before the list mutex is taken.
    std::unique_ptr<CNetAppliance> copy;
    if (expected) {
        copy = CV_AllocateDeviceObject(expected->FamilyId, 0, expected, expected->IsTarnholm() ? 1 : 0);
        if (!copy) {
            Debug_Printf("%s: the expected configuration could not be copied, nothing verified", "AddValidation");
            return nullptr;
        }
    }
    const uint64_t checkable = CheckableBits(*device, copy.get());
    // A bit that no check reaches would stay in the mask for good: it could neither match nor time
    // out, and the entry could not be confirmed. For example VALIDATE_CFG_3 on an NTP server is
    // dropped here, and if it was the sole bit nothing is queued.
    if (mask & ~checkable) {
        Debug_Printf("%s: record bits %llx of %s are checked by no validator and are dropped", "AddValidation",
                     static_cast<unsigned long long>(mask & ~checkable), NameOf(*device).c_str());
        mask &= checkable;
        if (mask == 0)
            return nullptr;
    }

    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "AddValidation");
    if (!lock)
        return nullptr;
    auto entry = std::make_shared<ValidationEntry>();
    entry->expected = std::move(copy);
    entry->device = std::move(device);
    // The list matches entries to devices by this id and not by object address, so several
    // entries, or another object with the same id, count as one device.
    entry->shortId = entry->device->ShortId;
    entry->mask = mask;
    const bool newer = entry->device->IsTarnholm();
    // Notes which replies the device had already delivered before the write. RecallRefused and
    // KeepOffered use the list to mark those records as present again. The search keeps a number
    // once, as two bits may share a reply, such as the announcement and the network record.
    for (unsigned i = 0; i < 64; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        const uint16_t id = (mask & bit) ? AwaitedReplyId(bit, newer) : 0;
        if (id != 0 && entry->device->ReplyEvents.IsSet(id) &&
            std::find(entry->receivedBefore.begin(), entry->receivedBefore.end(), id) == entry->receivedBefore.end())
            entry->receivedBefore.push_back(id);
    }
    {
        // What the write changes: a record the device already held as expected proves
        // nothing of the write when it comes again (a refused write leaves it as it was).
        const Kind kind = KindOf(*entry->device);
        corva::TimedLock deviceLock(entry->device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        // If the device mutex is not obtained, no record can be shown to be unchanged, and all
        // masked ones except the announcement go into changes.
        for (uint64_t bit : CheckOrder(kind))
            if ((mask & bit) && bit != VALIDATE_ANNOUNCE &&
                !(deviceLock && RecordEqual(bit, kind, entry->expected.get(), *entry->device)))
                entry->changes |= bit;
    }
    // A new write of the device watches its refusals itself.
    lateRefusals_.remove_if([&](const auto& e) { return e->shortId == entry->shortId; });
    // A write of the device answered before this one goes out: a refusal from now on may be
    // this one's, and is no longer told as that write's. One not answered yet (or one of
    // the same run of writes, still going out) stays open to it.
    for (const auto& e : entries_)
        if (e->shortId == entry->shortId && !e->writing && !e->finished && !e->errorEvent.IsSet() &&
            (e->answered || e->acceptedEvent.IsSet()))
            e->writeTaken = true;
    // Added after the loop above, so the new entry is not taken for an earlier write of its own
    // device.
    entries_.push_back(entry);
    // These two events tell the write's fate directly: password refused or write accepted. They
    // belong to the shared entry, which stays in place when the list around it changes.
    AddReplyWaiter(entry->device->AckWaiters[kAckPasswordRefused], entry->errorEvent);
    AddReplyWaiter(entry->device->AckWaiters[kAckWriteAccepted], entry->acceptedEvent);
    ArmValidationEvents(*entry);
    // The timeout counts from the first check, not from now: queued at 100 with a delay of 5 and a
    // timeout of 30, the entry is first checked at 105 and its deadline is 135.
    const int64_t now = NowSeconds();
    entry->interval = interval;
    entry->start = now;
    entry->nextCheck = now + delay;
    entry->deadline = entry->nextCheck + timeout;
    entry->failureText = std::move(failureText);
    // Runs with the list mutex still held, after the entry is complete, so a pass started because
    // of it finds all its times set.
    if (workQueuedHook_)
        workQueuedHook_();
    return entry;
}

// Stops the clock of an entry whose writes are still going out: it gets no requests and no regular
// check, while a password refusal is still noticed. WritesSent must follow, or the entry stays
// waiting.
void ValidationList::HoldForWrites(const std::shared_ptr<ValidationEntry>& entry)
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "HoldForWrites");
    if (lock && entry)
        entry->writing = true;
}

void ValidationList::WritesSent(const std::shared_ptr<ValidationEntry>& entry)
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "WritesSent");
    // The test of writing makes a second call harmless; otherwise the times would be shifted
    // again.
    if (!lock || !entry || !entry->writing)
        return;
    entry->writing = false;
    // All three times move by the time the writes took. With start 100, first check 105 and
    // deadline 135, a call at 112 gives 112, 117 and 147, so the delay and timeout keep their full
    // length.
    const int64_t shift = NowSeconds() - entry->start;
    entry->start += shift;
    entry->nextCheck += shift;
    entry->deadline += shift;
}

// Records that the device replied to the write, as an alternative to acceptedEvent. A later write
// of the same device can then mark this one as taken, and a timeout no longer leads to a watch for
// a late refusal.
void ValidationList::WriteAnswered(const std::shared_ptr<ValidationEntry>& entry)
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "WriteAnswered");
    if (lock && entry)
        entry->answered = true;
}

// Makes the announcement bit stand for an order to the device, confirmed by an announcement
// requested afterwards. Without that bit in the mask the call changes nothing. An empty
// requiresPassword accepts any such announcement; a value must also agree with what the device
// then reports.
void ValidationList::TieToOrder(const std::shared_ptr<ValidationEntry>& entry,
                                    std::optional<bool> requiresPassword)
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "TieToOrder");
    if (!lock || !entry || !(entry->mask & VALIDATE_ANNOUNCE))
        return;
    entry->tied = true;
    entry->requiresPassword = requiresPassword;
    // The announcement event AddValidation armed is set by whatever announcement comes
    // next: it is left to signal nobody, and a new one waits for the answer to a request
    // sent after the order.
    entry->replyEvents.erase(VALIDATE_ANNOUNCE);
    // The erase above is needed first, because try_emplace would keep an existing event, which may
    // already be signalled. The new event is not queued yet; AwaitAnnouncementAfterOrder does
    // that.
    entry->replyEvents.try_emplace(VALIDATE_ANNOUNCE, corva::Event::Reset::Manual, false);
}

// Joins the announcement queue once, just before the first request after the order.
// ProcessNextValidation calls it ahead of SendReRequests so that the waiter is in place before an
// answer can arrive.
void ValidationList::AwaitAnnouncementAfterOrder(ValidationEntry& entry)
{
    if (!entry.tied || entry.announcementAsked || !(entry.mask & VALIDATE_ANNOUNCE))
        return;
    ReplyWaiterQueue& queue = entry.device->ReplyWaiters[CV_REPLY_ANNOUNCEMENT];
    auto [event, made] = entry.replyEvents.try_emplace(VALIDATE_ANNOUNCE, corva::Event::Reset::Manual, false);
    (void)made;
    // The flag is set when the waiter was added, which a zero result tells. After a failure it
    // stays false, and the next request tries again.
    if (AddReplyWaiter(queue, event->second, queue.NextAnswer()) == 0)
        entry.announcementAsked = true;
}

// A null device asks whether anything is being verified at all. Recalls and late-refusal watches
// are not counted, and a list that cannot be locked answers false.
bool ValidationList::CheckForValidation(const CNetAppliance* device)
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "CheckForValidation");
    if (!lock)
        return false;
    if (!device)
        return !entries_.empty();
    for (const auto& e : entries_)
        if (e->shortId == device->ShortId)
            return true;
    return false;
}

// True means that the entry is no longer in the list, also when it was not there before. False
// means just that the mutex was not obtained.
bool ValidationList::DeleteValidation(const std::shared_ptr<ValidationEntry>& entry)
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "DeleteValidation");
    if (!lock)
        return false;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (*it != entry)
            continue;
        // Erasing the element under the cursor would leave the cursor dangling in the middle of a
        // pass, so it steps on first. It relies on other positions surviving an erase.
        if (cursor_ == it)
            ++cursor_;
        entries_.erase(it);
        break;
    }
    return true;
}

bool ValidationList::ClearAllValidations()
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "ClearAllValidations");
    if (!lock)
        return false;
    entries_.clear();
    // Clearing invalidates the cursor; at the end position, a pass that is under way stops at its
    // next step. Notices already held are left and still get shown.
    cursor_ = entries_.end();
    recalls_.clear();
    lateRefusals_.clear();
    return true;
}

size_t ValidationList::Count()
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "Count");
    return lock ? entries_.size() : 0;
}

size_t ValidationList::RecallCount()
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "RecallCount");
    return lock ? recalls_.size() : 0;
}

bool ValidationList::HasWork()
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kListMutexFailure, "HasWork");
    // A failed lock counts as work, unlike in CheckForValidation, so a list that is merely busy is
    // not taken for idle.
    return !lock || !entries_.empty() || !recalls_.empty() || !lateRefusals_.empty();
}

// Called for arming and again after a mismatch. An event that already exists is reused with its
// state, so re-registering does not forget that the record has arrived.
void ValidationList::RegisterBit(ValidationEntry& entry, uint64_t bit)
{
    const uint16_t id = AwaitedReplyId(bit, entry.device->IsTarnholm());
    if (id == 0)
        return;
    auto [it, added] = entry.replyEvents.try_emplace(bit, corva::Event::Reset::Manual, false);
    (void)added;
    AddReplyWaiter(entry.device->ReplyWaiters[id], it->second);
}

void ValidationList::ArmValidationEvents(ValidationEntry& entry)
{
    for (unsigned i = 0; i < 64; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        if (entry.mask & bit)
            RegisterBit(entry, bit);
    }
}

// Covers the network record of either platform. After such a write the old transport may not reach
// the device, so the requests go out over all of them.
bool ValidationList::WroteNetwork(const ValidationEntry& entry)
{
    return (entry.mask & (VALIDATE_NET_CFG | VALIDATE_TRHMNET_CFG)) != 0;
}

// Copies interface and transport under the device mutex and sends after releasing it. If the mutex
// is not obtained nothing goes out; callers have already noted the time, so the next attempt comes
// after the interval.
void ValidationList::SendReRequests(CNetAppliance& device, bool allTransports)
{
    CNetInterface* intf = nullptr;
    TransportKind transport = 0;
    {
        corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, "%s - unexpected failure to obtain device object mutex",
                              "ProcessNextValidation");
        if (!lock)
            return;
        intf = device.Interface;
        transport = device.Transport;
    }
    if (allTransports) {
        // The network settings were written: the device may have moved.
        requests_.discover(intf, kAllTransports, &device);
        Debug_Print(3, "Rabbit/Zilog/Kinetis - sending validation announcement request (all tx mechanisms)");
    } else {
        requests_.discover(intf, transport, &device);
        Debug_Print(3, "Rabbit/Zilog/Kinetis - sending validation announcement request, tx mechanism(s)=%x",
                    static_cast<unsigned>(transport));
    }
    // On the newer platform a discovery request is not enough: the records follow a log-in, so
    // that is sent as well.
    if (device.IsTarnholm()) {
        requests_.authenticate(&device);
        Debug_Print(3, "Tarnholm - sending validation announcement continue cfg request, tx mechanism(s)=%x",
                    static_cast<unsigned>(transport));
    }
}

// Handles the entry under the cursor and moves on. Null means the end of the walk or a failed
// lock; otherwise the result tells the caller what to do with the returned entry, and pending
// means leave it in the list.
std::shared_ptr<ValidationEntry> ValidationList::ProcessNextValidation(uint8_t& result)
{
    corva::TimedLock lock(mutex_, kMutexWaitMs, kPassMutexFailure, "ProcessNextValidation");
    result = VALIDATION_PENDING;
    if (!lock || cursor_ == entries_.end())
        return nullptr;
    // The shared pointer keeps the entry alive while the caller deletes it, and advancing the
    // cursor first means that deletion does not disturb the walk.
    std::shared_ptr<ValidationEntry> entry = *cursor_;
    ++cursor_;
    const int64_t now = NowSeconds();
    // A refusal is looked at before the delay and the writing flag, so it is reported at once. If
    // the write already proved to be taken, the refusal belongs to another write and is ignored.
    if (entry->errorEvent.IsSet() && !WriteTaken(*entry, now)) {
        entry->finished = true;
        result = VALIDATION_PASSWORD_ERROR;
        return entry;
    }
    // The mask may already be empty here because WriteTaken, called just above, runs the validator
    // itself and can confirm the last record.
    if (entry->mask == 0) {
        entry->finished = true;
        result = VALIDATION_CONFIRMED;
        return entry;
    }
    if (entry->writing || now < entry->nextCheck)
        return entry;
    // The first request goes out at the first check, later ones when more than the interval has
    // passed: with an interval of 3, a request at 105 is repeated at 109, not 108.
    if (!entry->requested || entry->lastRequest + entry->interval < now) {
        entry->requested = true;
        entry->lastRequest = now;
        AwaitAnnouncementAfterOrder(*entry);
        SendReRequests(*entry->device, WroteNetwork(*entry));
    }
    result = RunValidator(*entry, now);
    return entry;
}

// Goes through the open bits in check order and clears those that match or have run out of time.
// Besides the regular check, WriteTaken calls it early, so it must not assume that the delay is
// over.
uint8_t ValidationList::RunValidator(ValidationEntry& entry, int64_t now)
{
    CNetAppliance& live = *entry.device;
    const Kind kind = KindOf(live);
    const bool newer = live.IsTarnholm();
    // The event schedule is asked for again before every check of its bit.
    if (entry.mask & VALIDATE_EVENT_SCHEDULE_CFG)
        requests_.requestEventSchedule(&live);

    // The comparisons read the live object, which the reply thread writes under its mutex.
    corva::TimedLock lock(live.Mutex, kDeviceMutexWaitMs, "%s - unexpected failure to obtain device object mutex",
                          "ValidateRecords");
    if (!lock)
        return VALIDATION_PENDING;
    // Read directly because the device mutex is held here; the copy serves the log lines below.
    const std::string deviceName = live.DeviceName;
    bool timedOut = false;

    auto check = [&](uint64_t bit) {
        if (!(entry.mask & bit))
            return;
        const std::string name = RecordName(bit, kind, newer);
        // The deadline comes first, so a record that arrives after it is not compared any more.
        // One deadline covers the whole entry: when one bit times out, the other open bits do so
        // in the same pass, and the user gets one warning.
        if (entry.deadline < now) {
            entry.mask &= ~bit;
            Debug_Print(3, "Validation (%s) for %s: timeout failure!", name.c_str(), deviceName.c_str());
            timedOut = true;
            KeepOffered(entry, bit);
            return;
        }
        // Equality alone is not enough: the live object may still hold matching data from before
        // the write, so a reply must have arrived since the event was armed.
        auto ev = entry.replyEvents.find(bit);
        if (ev == entry.replyEvents.end() || !ev->second.IsSet())
            return;
        // A password change that took is announced with the device asking for a password
        // exactly when the new one is not empty.
        const bool asOrdered = bit != VALIDATE_ANNOUNCE || !entry.requiresPassword ||
                               live.RequiresPassword() == *entry.requiresPassword;
        if (!RecordEqual(bit, kind, entry.expected.get(), live) || !asOrdered) {
            // The event stays signalled: the record is compared again at every pass while
            // the device may still be applying the change.
            RegisterBit(entry, bit);
            Debug_Printf("Validation (%s) for %s: received but didn't match", name.c_str(), deviceName.c_str());
            return;
        }
        entry.mask &= ~bit;
        Debug_Printf("Validation (%s) for %s: succeeded!", name.c_str(), deviceName.c_str());
    };

    for (uint64_t bit : CheckOrder(kind))
        check(bit);

    // A timeout outranks confirmation, since timed-out bits are cleared as well and an empty mask
    // would otherwise look like success.
    if (timedOut)
        return VALIDATION_TIMED_OUT;
    if (entry.mask == 0) {
        entry.finished = true;
        return VALIDATION_CONFIRMED;
    }
    return VALIDATION_PENDING;
}

// The pass and the messages are separate steps because a message box can stay open for long and
// must not hold the list mutex.
void ValidationList::OnTimer()
{
    RunPass();
    ShowNotices();
}

// held_ is read and changed without mutex_, so this method, RunPass and ShowNotices belong on the
// same thread.
bool ValidationList::HasNotices() const
{
    return !held_.empty();
}

void ValidationList::RunPass()
{
    std::vector<Notice> notices;
    {
        corva::TimedLock lock(mutex_, kMutexWaitMs, kPassMutexFailure, "OnTimer");
        if (!lock)
            return;
        // Must run before the entries are checked, or a pass after a long pause would time them
        // out without having given them their time.
        DiscountLostTime();
        cursor_ = entries_.begin();
        uint8_t result = 0;
        while (std::shared_ptr<ValidationEntry> entry = ProcessNextValidation(result)) {
            switch (result) {
            case VALIDATION_PASSWORD_ERROR:
                notices.push_back(EndRefused(entry));
                break;
            case VALIDATION_TIMED_OUT:
                notices.push_back({entry->failureText, "Validation Warning"});
                // The entry goes to the late-refusal watch before it is deleted; the shared
                // pointer carries it from one list to the other.
                if (entry->IsFinished()) {
                    WatchForLateRefusal(entry);
                    DeleteValidation(entry);
                }
                break;
            case VALIDATION_CONFIRMED:
                if (entry->IsFinished())
                    DeleteValidation(entry);
                break;
            default:
                break;
            }
        }
        // Outside a pass the cursor rests at the end, so entries are handled within passes alone.
        cursor_ = entries_.end();
        // A recall made during this pass noted its request time just now, so it is not sent twice
        // here.
        RunRecalls();
        RunLateRefusals(notices);
        lastPass_ = NowSeconds();
    }
    // Appended after the mutex is released, behind notices still waiting from earlier passes, so
    // the user sees them in order.
    held_.insert(held_.end(), notices.begin(), notices.end());
}

void ValidationList::ShowNotices()
{
    // A pass run while a box of an earlier one is up (the timer goes on in the box's loop):
    // that box's pass shows these once it is closed, one box at a time.
    if (showing_)
        return;
    // Shown with the list released: the user may Discover (and so clear the list)
    // while a box is up, and the passes go on meanwhile.
    showing_ = true;
    // The conditions are tested again for each notice, because a pass running during a box may add
    // more and a UI wait may have begun. Notices that may not be shown yet stay for a later call.
    while (!held_.empty() && !(show_ && mayShow_ && !mayShow_())) {
        // Taken out before the box opens: a nested pass may extend held_ and move its elements,
        // which would break a reference into it. The follow-up action runs once the box is closed,
        // even when no show_ is set.
        const Notice n = std::move(held_.front());
        held_.erase(held_.begin());
        if (show_)
            show_(n.text, n.title);
        if (n.then)
            n.then();
    }
    showing_ = false;
}

// Moves deadlines back by the time in which no pass ran, so that a stalled timer does not count
// against the device. Before the first pass there is nothing to measure from.
void ValidationList::DiscountLostTime()
{
    if (!lastPass_)
        return;
    const int64_t now = NowSeconds();
    for (const auto& entry : entries_) {
        if (entry->writing)
            continue;  // its times begin when its writes are sent
        // Counts from the last pass or the entry's start, whichever is later. With the last pass
        // at 100 and now 160, an entry begun at 90 lost 60 and one begun at 130 lost 30, each less
        // kPassLateness, which covers ordinary delay.
        const int64_t lost = now - std::max(*lastPass_, entry->start) - kPassLateness;
        if (lost > 0)
            entry->deadline += lost;
    }
}

// Ends the refused entry together with the other entries of the same device that are not proven
// taken, so that one wrong password gives one message instead of one per record group.
ValidationList::Notice ValidationList::EndRefused(const std::shared_ptr<ValidationEntry>& entry)
{
    CNetAppliance& device = *entry->device;
    // Collected first and deleted in a second loop, as DeleteValidation changes the list that the
    // first loop walks. The vector also keeps the entries alive after they leave the list.
    std::vector<std::shared_ptr<ValidationEntry>> ended{entry};
    for (const auto& e : entries_)
        if (e != entry && e->shortId == entry->shortId && !WriteTaken(*e, NowSeconds()))
            ended.push_back(e);
    std::vector<std::string> sections;
    std::vector<std::string> orders;
    std::vector<std::function<void()>> offers;
    for (const auto& e : ended) {
        e->finished = true;
        RecallRefused(*e);
        // An explicit section name wins; otherwise it is cut out of the failure text. Empty names
        // and repeats are left out of the message.
        const std::string section = e->section.empty() ? SectionOfFailureText(e->failureText) : e->section;
        if (!section.empty() && std::find(sections.begin(), sections.end(), section) == sections.end())
            sections.push_back(section);
        if (!e->order.empty() && std::find(orders.begin(), orders.end(), e->order) == orders.end())
            orders.push_back(e->order);
        // The lambda holds the entry by shared pointer because the expected copy it hands over
        // must outlive the entry's removal from the list; it runs later, after the message is
        // closed.
        if (e->onRefused)
            offers.push_back([e] { e->onRefused(e->expected.get()); });
        DeleteValidation(e);
    }
    std::function<void()> then;
    if (!offers.empty())
        then = [offers] {
            for (const auto& offer : offers)
                offer();
        };
    return RefusalNotice(device, sections, orders, std::move(then));
}

ValidationList::Notice ValidationList::RefusalNotice(CNetAppliance& device, const std::vector<std::string>& sections,
                                                     const std::vector<std::string>& orders, std::function<void()> then)
{
    {
        // The 12-byte field of the first platform, whatever the class.
        corva::TimedLock deviceLock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        device.CNetAppliance::SetPassword("");
    }
    // Called after the device mutex is released, but still within the pass and so with the list
    // mutex held. The hook must not wait for another thread that needs the list.
    if (passwordErrorHook_)
        passwordErrorHook_(device);
    return Notice{PasswordRefusalText(NameOf(device), sections, orders), kPasswordErrorTitle, std::move(then)};
}

// An entry stays under watch, with no deadline, until it is accepted or refused, a new write to
// the device is queued, or the list is cleared.
void ValidationList::WatchForLateRefusal(const std::shared_ptr<ValidationEntry>& entry)
{
    // Only a write the device has not answered as taken may still be refused.
    if (entry->writeTaken || entry->answered || entry->acceptedEvent.IsSet())
        return;
    lateRefusals_.push_back(entry);
}

// Acceptance is tested first, so it prevails if both events are set. A late refusal is reported
// without a recall or an offer to retry, in contrast to EndRefused.
void ValidationList::RunLateRefusals(std::vector<Notice>& notices)
{
    for (auto it = lateRefusals_.begin(); it != lateRefusals_.end();) {
        ValidationEntry& e = **it;
        if (e.acceptedEvent.IsSet()) {
            it = lateRefusals_.erase(it);
            continue;
        }
        if (!e.errorEvent.IsSet()) {
            ++it;
            continue;
        }
        Debug_Printf("%s refused the password of a write after its verification had timed out",
                     NameOf(*e.device).c_str());
        const std::string section = e.section.empty() ? SectionOfFailureText(e.failureText) : e.section;
        std::vector<std::string> sections;
        if (!section.empty())
            sections.push_back(section);
        std::vector<std::string> orders;
        if (!e.order.empty())
            orders.push_back(e.order);
        notices.push_back(RefusalNotice(*e.device, sections, orders, nullptr));
        it = lateRefusals_.erase(it);
    }
}

std::string PasswordRefusalText(const std::string& deviceName, const std::vector<std::string>& notWritten,
                                const std::vector<std::string>& notCarriedOut)
{
    std::string text = StringPrintf("Password authentication error on device %s", deviceName.c_str());
    auto list = [&text](const char* what, const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? std::string(what) : ", ") + names[i];
        if (!names.empty())
            text += ".";
    };
    list("\n\nNot written: ", notWritten);
    list("\n\nNot carried out: ", notCarriedOut);
    return text;
}

// Extracts the written section from a failure message: "Device X failed to accept updated SNMP
// configuration." gives "SNMP configuration". A text without the phrase gives an empty string,
// which callers leave out.
std::string SectionOfFailureText(const std::string& failureText)
{
    static constexpr std::string_view kAccept = " failed to accept ";
    static constexpr std::string_view kUpdated = "updated ";
    // The last one: the device's name, before it, may hold anything.
    const size_t at = failureText.rfind(kAccept);
    if (at == std::string::npos)
        return {};
    std::string section = failureText.substr(at + kAccept.size());
    if (section.compare(0, kUpdated.size(), kUpdated) == 0)
        section.erase(0, kUpdated.size());
    while (!section.empty() && (section.back() == '.' || section.back() == ' '))
        section.pop_back();
    return section;
}

// After a timeout, marks a record as present again if the device had delivered it before the write
// and its ready event is now clear. Without this the device would count as not ready because of
// one unanswered write. A reply that was missing before stays missing.
void ValidationList::KeepOffered(ValidationEntry& entry, uint64_t bit)
{
    CNetAppliance& device = *entry.device;
    const uint16_t id = AwaitedReplyId(bit, device.IsTarnholm());
    // A device that has not announced itself since does not count as ready.
    if (id == 0 || id == CV_REPLY_ANNOUNCEMENT || device.ReplyEvents.IsSet(id) ||
        std::find(entry.receivedBefore.begin(), entry.receivedBefore.end(), id) == entry.receivedBefore.end())
        return;
    device.ReplyEvents.Set(id);
    // False keeps the key: a timeout does not prove it wrong. It also ends ForgetLogIn before the
    // device mutex, which RunValidator already holds here.
    ForgetLogIn(device, false);
}

void ValidationList::ForgetLogIn(CNetAppliance& device, bool keyRefused)
{
    if (!device.IsTarnholm())
        return;
    // A newer-platform write that was not taken may have gone under a key the device no
    // longer has (its password changed meanwhile): it counts as logged in again only once
    // it answers a log-in, which the next requests for its records send.
    device.ArmReplyEvent(CTarnholmNetAppliance::kKeyAuthenticated);
    if (!keyRefused)
        return;
    // A key the device refused opens nothing it sends: what it sends under its own key
    // would come out as noise and stand for its records. The next log-in asks for the
    // password.
    corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, "%s - unexpected failure to obtain device object mutex",
                          "ForgetLogIn");
    if (lock)
        device.KeyStore.Clear();
}

// Restores the state from before a refused write and starts asking the device for its records
// again. The log-in is dropped first, so the requests sent at the end go through a new one.
void ValidationList::RecallRefused(ValidationEntry& entry)
{
    CNetAppliance& device = *entry.device;
    ForgetLogIn(device, true);
    // The device took nothing: what it had sent before the write is still what it holds,
    // so the device counts as ready and the change that did not go out stays offered, also
    // while its records are on their way again or lost.
    for (uint16_t id : entry.receivedBefore)
        device.ReplyEvents.Set(id);
    for (const Recall& r : recalls_)
        if (r.device->ShortId == entry.shortId)
            return;  // asked already
    // The replies armed for the write will not come: the device is asked for its records
    // until it answers, at the interval of its verification, as a request or its answer
    // may be lost.
    Recall& r = recalls_.emplace_back();
    // Holding the device here keeps it alive after the entry is gone.
    r.device = entry.device;
    r.allTransports = WroteNetwork(entry);
    // At least one second, so that an interval of 0 does not repeat the request in each new
    // second: with 1, a request at 100 is repeated at 102.
    r.interval = std::max<uint16_t>(entry.interval, 1);
    r.lastRequest = NowSeconds();
    // The waiter is queued before the request so that a quick answer is not missed. It points into
    // the recall, which must stay in place in its list until answered.
    AddReplyWaiter(device.ReplyWaiters[CV_REPLY_ANNOUNCEMENT], r.answered);
    SendReRequests(device, r.allTransports);
}

// Decides whether a refusal can be this entry's. Once true the answer is kept, so a refusal that
// comes later is not charged to a write that demonstrably took effect.
bool ValidationList::WriteTaken(ValidationEntry& entry, int64_t now)
{
    if (entry.writeTaken)
        return true;
    if (entry.finished)
        return false;
    // Records the write changes only: an announcement also answers another entry's
    // requests and says nothing of an order, and a record the device held as expected
    // before the write comes back the same when the write is refused.
    const uint64_t records = entry.mask & entry.changes;
    bool arrived = false;
    // Looks for a changed record that has arrived before running the validator, which logs
    // mismatches and may send requests.
    for (const auto& [bit, event] : entry.replyEvents)
        arrived = arrived || ((records & bit) && event.IsSet());
    if (!arrived)
        return false;
    // Compared before the entry's delay is over: a changed record came back as the
    // expected copy since the write was queued (a refused write leaves it as it was).
    const uint8_t result = RunValidator(entry, now);
    // One confirmed change is enough: with CFG_0 and SNMP changed and SNMP matched, the mask keeps
    // CFG_0 alone and differs from records. A timeout is excluded because it clears bits too,
    // without proving anything.
    return entry.writeTaken = result != VALIDATION_TIMED_OUT && (entry.mask & records) != records;
}

// Repeats the requests of each recall after its interval until an announcement arrives. There is
// no limit on the repeats; clearing the list also ends them.
void ValidationList::RunRecalls()
{
    const int64_t now = NowSeconds();
    for (auto it = recalls_.begin(); it != recalls_.end();) {
        if (it->answered.IsSet()) {
            Debug_Print(3, "%s answered after a refused password", NameOf(*it->device).c_str());
            it = recalls_.erase(it);
            continue;
        }
        if (it->lastRequest + it->interval < now) {
            it->lastRequest = now;
            SendReRequests(*it->device, it->allTransports);
        }
        ++it;
    }
}

// The caller keeps ownership and must keep the list alive while it is set. Null switches the
// functions below off.
void SetActiveValidationList(ValidationList* list)
{
    g_active = list;
}

ValidationList* ActiveValidationList()
{
    return g_active;
}

// A null result must be expected by callers, also when no list is active. It can be handed on to
// the functions below, whose methods ignore a null entry.
std::shared_ptr<ValidationEntry> AddValidation(const CNetAppliance* expected, std::shared_ptr<CNetAppliance> device,
                                               uint64_t mask, uint16_t delay, uint16_t interval, uint16_t timeout,
                                               std::string failureText)
{
    if (!g_active) {
        Debug_Printf("%s: no verification list, nothing verified", "AddValidation");
        return nullptr;
    }
    return g_active->AddValidation(expected, std::move(device), mask, delay, interval, timeout,
                                   std::move(failureText));
}

// With no active list nothing is being verified, so the answer is false, also for a null device.
bool CheckForValidation(const CNetAppliance* device)
{
    return g_active && g_active->CheckForValidation(device);
}

void HoldForWrites(const std::shared_ptr<ValidationEntry>& entry)
{
    if (g_active)
        g_active->HoldForWrites(entry);
}

void WritesSent(const std::shared_ptr<ValidationEntry>& entry)
{
    if (g_active)
        g_active->WritesSent(entry);
}

void WriteAnswered(const std::shared_ptr<ValidationEntry>& entry)
{
    if (g_active)
        g_active->WriteAnswered(entry);
}

void TieToOrder(const std::shared_ptr<ValidationEntry>& entry, std::optional<bool> requiresPassword)
{
    if (g_active)
        g_active->TieToOrder(entry, requiresPassword);
}

}  // namespace trawlmark
