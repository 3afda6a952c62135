/*
 * Takes one received reply apart into header and payload, then picks a handler by reply code. The
 * handlers look at the device's family, class and platform to find the store that may take the
 * payload; encrypted blocks are first decrypted into a temporary buffer that wipes itself.
 * CV_ProcessReply tries the codes common to all devices, then those of the newer platform, then
 * the master-clock records, and reports what is left as unhandled. Data goes into the device
 * object before its waiters are signalled, all under the object's mutex. Operator notices take a
 * separate path with their own lock, shared with the three setters at the end.
 */
#include "corvalink/dispatcher.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/netappliance.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/packets.h"
#include "corvalink/platform/clock.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/replywaiters.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"

namespace {

constexpr const char* kCaller = "CV_ProcessReply";
constexpr uint16_t kReplyBit = 0x8000;
// The caller normally holds the mutex already, so this wait matters only for a call made without
// it.
constexpr uint32_t kDispatchMutexWaitMs = 1000;

// Reply codes with a handling of their own here; the records that the device classes
// store themselves are routed by their stores' own tables.
enum : uint16_t {
    kReplyAnnouncement = 0x8001,
    kReplyNtpSequence = 0x8003,
    kReplyStatus = 0x8005,
    kReplyAcknowledgement = 0x8007,
    kReplyProgramming = 0x8009,
    kReplyTcRead = 0x800C,
    kReplySection = 0x800D,
    kReplySnmp = 0x8012,
    kReplyFreeSchedule = 0x8028,
    kReplyBasicSchedule = 0x8029,
    kReplyUblox = 0x8030,
    kReplyIgmp = 0x803A,
    kReplyDropFrame = 0x803D,
    kReplyOptionsWanted = 0x8054,
    kReplyDownloadCompleted = 0x8063,
    kReplyEventScheduleHeader = 0x806E,
    kReplyScheduleEvent = 0x806F,
    kReplyNoData = 0x80B6,
    kReplyRelaySchedule = 0x80BF,
    kReplyAuthentication = 0x80C9,
    kReplyPasswordChange = 0x80CB,
};

// Waiter keys of the replies signalled here.
constexpr uint16_t kKeyAnnouncement = 1;
// Each key is its reply code without bit 15: 0x8009 gives 9, 0x8054 gives 84, 0x8063 gives 99 and
// 0x80C9 gives 201. A caller must wait on the same number.
constexpr uint16_t kKeyProgramming = 9;
constexpr uint16_t kKeyOptionsWanted = 84;
constexpr uint16_t kKeyDownloadCompleted = 99;
constexpr uint16_t kKeyAuthenticated = 201;
constexpr uint16_t kKeyPasswordChanged = 203;

// Payload positions and lengths.
constexpr size_t kAnnouncedAddress = 231;
// Directly follows the four address bytes: the address takes payload bytes 231 to 234, the mask
// 235 to 238.
constexpr size_t kAnnouncedNetmask = 235;
constexpr size_t kDispatchAckCode = 0;
constexpr size_t kDispatchAckBody = 2;
// Two code bytes and 256 body bytes, so an acknowledgement needs at least 258 payload bytes.
constexpr size_t kAckLength = kDispatchAckBody + 256;
constexpr size_t kProgrammingAnswerLength = 16;
// The last four of the 16 decrypted bytes (12 to 15), so the answer length cannot shrink without
// losing this word.
constexpr size_t kProgrammingStatusWord = 12;
constexpr uint32_t kProgrammingAccepted = 1u << 30;
// Encrypted forms of master-clock records on the newer platform.
constexpr size_t kTcReadCipherLength = 134;
constexpr size_t kSectionCipherLength = 451;
constexpr size_t kSnmpCipherLength = 91;
// The first 12 decrypted bytes are not handed to the store, which gets 91 - 12 = 79 bytes.
constexpr size_t kSnmpKeptFrom = 12;
constexpr size_t kUbloxCipherLength = 145;
constexpr size_t kIgmpCipherLength = 77;
// One byte more than the text, and that byte is compared too: an answer that begins with the right
// text but goes on differently does not match.
constexpr size_t kAuthAnswerLength = corva::kAuthAnswerTextLength + 1;
constexpr size_t kPasswordChangeAnswerLength = corva::kPasswordChangeAnswerTextLength + 1;

// Families whose devices confirm a drop-frame command with a notice.
constexpr uint32_t kDropFrameFamilies[] = {2056, 2061, 2063, 2065, 2072};

// One reply: its header and its payload, both within the received bytes.
struct Reply {
    // Both spans only point into the caller's buffer, so a Reply must not outlive the
    // CV_ProcessReply call that made it.
    corva::ConstByteSpan header;
    corva::ConstByteSpan payload;
    uint16_t code;
};

// Decrypted bytes, wiped when they go: some blocks carry keys and passwords.
class Plaintext {
public:
    // The buffer gets its full size here and is never resized, so no reallocation can leave an
    // unwiped copy of the plaintext on the heap.
    explicit Plaintext(size_t length) : bytes_(length) {}
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to be freed.
    ~Plaintext() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    Plaintext(const Plaintext&) = delete;
    Plaintext& operator=(const Plaintext&) = delete;
    uint8_t* data() { return bytes_.data(); }
    // The view is valid only while this object lives; afterwards the bytes are wiped and freed.
    corva::ConstByteSpan span() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

void Signal(CNetAppliance& device, uint16_t key)
{
    SignalReplyWaiters(device.ReplyWaiters, key);
}

// True means the caller must drop the reply. Extra bytes are accepted: an acknowledgement of 258
// or more payload bytes passes, one of 257 does not.
bool TooShort(const char* what, const Reply& reply, size_t needed)
{
    if (reply.payload.size() >= needed)
        return false;
    Debug_Printf("%s - %s reply too short (%u of %u bytes), dropped", kCaller, what,
                 static_cast<unsigned>(reply.payload.size()), static_cast<unsigned>(needed));
    return true;
}

void NotForThisClass(const CNetAppliance& device, const Reply& reply)
{
    Debug_Print(4, "%s - reply %04x from %s is not for a device of its class, dropped", kCaller,
                static_cast<unsigned>(reply.code), device.GetDeviceIdText().c_str());
}

// Decrypts the first `length` bytes of a newer-platform reply's payload into `out`.
// False, logged, when the reply is too short, the object holds no key yet, or the cipher
// fails.
bool Decrypt(const CTarnholmNetAppliance& device, const Reply& reply, const char* what, size_t length,
             Plaintext& out)
{
    // Only the raw pointer is passed on, without the size of `out`, so `out` must have been made
    // with at least `length` bytes; callers use the same constant for both. After a false result
    // the contents of `out` must not be used.
    switch (device.DecryptReply(reply.header, reply.payload, length, out.data())) {
    case TZK_STORE_OK:
        return true;
    case TZK_STORE_TOO_SHORT:
        Debug_Printf("%s - %s reply too short (%u of %u bytes), dropped", kCaller, what,
                     static_cast<unsigned>(reply.payload.size()), static_cast<unsigned>(length));
        return false;
    case TARNHOLM_STORE_NO_KEY:
        Debug_Print(4, "%s - no device key for %s yet, encrypted %s reply dropped", kCaller,
                    device.GetDeviceIdText().c_str(), what);
        return false;
    default:
        Debug_Printf("%s - decryption of %s reply failed, dropped", kCaller, what);
        return false;
    }
}

// ---------------------------------------------------------------------------------
// Notices

struct NoticeState {
    // Guards the three fields below, which the reply thread and the program's threads both reach.
    std::mutex lock;
    CV_NoticeCallback callback;
    CV_NoticeClock clock = nullptr;
    // Holds one entry per distinct title and text. The notices raised here are fixed strings,
    // three pairs in all, so the map stays small without being pruned.
    std::map<std::string, uint64_t> lastPassed;  // title + text -> when
};

// The state is built on first use, which C++ makes thread-safe, so a callback may be installed
// even during static initialisation.
NoticeState& Notices()
{
    static NoticeState state;
    return state;
}

// Decides under the lock whether the notice may pass and copies the callback, then calls the copy
// after releasing the lock. A slow callback therefore does not block the setters, but one that has
// just been replaced may still run once after CV_SetNoticeCallback has returned.
void RaiseNotice(const char* text, const char* title)
{
    NoticeState& state = Notices();
    CV_NoticeCallback callback;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // A test clock runs with the notice lock held, so it must not call the notice setters,
        // which take the same non-recursive mutex.
        const uint64_t now = state.clock ? state.clock() : corva::SteadyMilliseconds();
        // The line break keeps title and text apart, so that two different pairs cannot join into
        // the same key.
        const std::string key = std::string(title) + '\n' + text;
        const auto last = state.lastPassed.find(key);
        // With a notice passed at 10000, one at 14999 is held back (4999 ms) and one at 15000
        // passes. If the clock reads earlier than the stored time, say 9000, the notice passes and
        // 9000 becomes the new reference.
        if (last != state.lastPassed.end() && now >= last->second && now - last->second < CV_NOTICE_REPEAT_MS) {
            Debug_Print(4, "%s - notice \"%s\" repeated within %u ms, not passed on", kCaller, text,
                        static_cast<unsigned>(CV_NOTICE_REPEAT_MS));
            // A suppressed repeat leaves the stored time alone; a device that repeats every second
            // still gets a notice through every five seconds rather than being silenced for good.
            return;
        }
        // Recorded even when no callback is installed, so a callback installed within the next
        // five seconds does not get a repeat of this notice.
        state.lastPassed[key] = now;
        callback = state.callback;
    }
    Debug_Print(3, "%s - notice [%s] %s", kCaller, title, text);
    if (callback)
        callback(text, title, CV_NOTICE_FLAGS);
}

// ---------------------------------------------------------------------------------
// Replies about the device as a whole

void ProcessAnnouncement(CNetAppliance& device, const Reply& reply, int packetKind, int receiveKind)
{
    // Each platform's object reads the announcement through its own header layout (the
    // MAC address, the list's key, stands at another place in each).
    if ((packetKind == CV_PACKET_TARNHOLM) != device.IsTarnholm()) {
        Debug_Print(4, "%s - announcement from %s in the other platform's header, dropped", kCaller,
                    device.GetDeviceIdText().c_str());
        return;
    }
    // Must come before the two address reads below, which reach up to payload byte 238.
    if (TooShort("announcement", reply, CV_ANNOUNCEMENT_LENGTH))
        return;
    // Runs before the parse and whatever its result, so it has been done by the time a waiter for
    // the announcement is woken.
    CV_SelectTransport(receiveKind, &device, corva::be32(reply.payload, kAnnouncedAddress),
                       corva::be32(reply.payload, kAnnouncedNetmask));
    // An announcement that the object refuses wakes nobody.
    if (device.ParseAnnouncement(reply.header, reply.payload))
        Signal(device, kKeyAnnouncement);
}

// The family number picks the expected class and the cast confirms it. When the two disagree, the
// case breaks out to the common drop at the end, so no store is called on an object of another
// class.
void ProcessNtpSequence(CNetAppliance& device, const Reply& reply)
{
    // The stores check the sequence number and the length, and wake 256 + the number.
    switch (device.FamilyId) {
    case 1:
    case 8:
        if (auto* clock = dynamic_cast<CNtpDigClock*>(&device)) {
            clock->StoreConfigurationSection(reply.payload);
            return;
        }
        break;
    case 4:
        if (auto* server = dynamic_cast<CNtpServer*>(&device)) {
            server->StoreConfigurationSection(reply.payload);
            return;
        }
        break;
    default:
        break;
    }
    NotForThisClass(device, reply);
}

// Works like ProcessNtpSequence, except that every family other than 1, 4 and 8 is tried as a
// master clock instead of being dropped at once.
void ProcessStatus(CNetAppliance& device, const Reply& reply)
{
    // Each store checks the length of its layout and wakes 5 itself.
    switch (device.FamilyId) {
    case 1:
    case 8:
        if (auto* clock = dynamic_cast<CNtpDigClock*>(&device)) {
            clock->StoreStatus(reply.payload);
            return;
        }
        break;
    case 4:
        if (auto* server = dynamic_cast<CNtpServer*>(&device)) {
            server->StoreStatus(reply.payload);
            return;
        }
        break;
    default:
        // The master-clock store chooses the early layout for old family 64 and 128 units.
        if (auto* master = dynamic_cast<CTzk1000NetAppliance*>(&device)) {
            master->StoreStatus(reply.payload);
            return;
        }
        break;
    }
    NotForThisClass(device, reply);
}

void ProcessAcknowledgement(CNetAppliance& device, const Reply& reply)
{
    if (TooShort("acknowledgement", reply, kAckLength))
        return;
    const uint16_t code = corva::be16(reply.payload, kDispatchAckCode);
    device.LastAckCode = code;
    // The count comes from the destination, while the length check covers only 256 body bytes:
    // LastAckBody must not grow beyond 256 unless kAckLength grows with it.
    std::copy_n(reply.payload.begin() + kDispatchAckBody, device.LastAckBody.size(), device.LastAckBody.begin());
    // Comes last, so that a woken caller finds the code and the body of the same acknowledgement.
    device.SignalAcknowledgement(code);
}

// ---------------------------------------------------------------------------------
// Records of the master-clock class

// The records the newer platform sends encrypted; answers false for the others.
bool ProcessEncryptedRecord(CTarnholmNetAppliance& device, const Reply& reply)
{
    // True means the code belongs to an encrypted record, not that it was stored. A failed
    // decryption also answers true; with false the caller would go on to store the ciphertext as
    // if it were a plain record.
    switch (reply.code) {
    case kReplyTcRead: {
        Plaintext plain(kTcReadCipherLength);
        if (Decrypt(device, reply, "TC_READ", kTcReadCipherLength, plain))
            device.StoreTcReadSection(plain.span());
        return true;
    }
    case kReplySection: {
        Plaintext plain(kSectionCipherLength);
        if (Decrypt(device, reply, "configuration section", kSectionCipherLength, plain))
            device.StoreConfigurationSection(plain.span());
        return true;
    }
    case kReplySnmp: {
        Plaintext plain(kSnmpCipherLength);
        if (Decrypt(device, reply, "SNMP", kSnmpCipherLength, plain))
            device.StoreSnmpSection(plain.span().subspan(kSnmpKeptFrom));
        return true;
    }
    case kReplyUblox: {
        Plaintext plain(kUbloxCipherLength);
        if (Decrypt(device, reply, "UBLOX", kUbloxCipherLength, plain))
            device.StoreUbloxSection(plain.span());
        return true;
    }
    case kReplyIgmp: {
        Plaintext plain(kIgmpCipherLength);
        if (!Decrypt(device, reply, "IGMP_CFG", kIgmpCipherLength, plain))
            return true;
        // This reply carries the guard word in the order requests carry it.
        if (corva::le32(plain.span(), 0) != corva::CmdGuardWord())
            return true;
        // Once decrypted, the record goes through the same store as a plain one, with its guard
        // word still in front.
        device.StoreReply(reply.code, plain.span());
        return true;
    }
    default:
        return false;
    }
}

void ProcessMasterClockRecord(CNetAppliance& device, const Reply& reply)
{
    auto* master = dynamic_cast<CTzk1000NetAppliance*>(&device);
    if (!master) {
        NotForThisClass(device, reply);
        return;
    }
    // The class alone does not decide: the object must also report the newer platform, otherwise
    // its records are taken as plain and go to the store below.
    if (auto* tarnholm = dynamic_cast<CTarnholmNetAppliance*>(&device); tarnholm && device.IsTarnholm())
        if (ProcessEncryptedRecord(*tarnholm, reply))
            return;
    // The store checks the length, keeps the record's bytes and wakes its key(s); the
    // schedule event wakes nobody and the relay schedule wakes per relay.
    master->StoreReply(reply.code, reply.payload);
}

// ---------------------------------------------------------------------------------
// Replies of the newer platform

// True when the reply was one of the codes handled here.
bool ProcessTarnholmReply(CTarnholmNetAppliance& device, const Reply& reply)
{
    // As in ProcessEncryptedRecord, true means the code was dealt with, including replies dropped
    // for a failed decryption or a wrong guard word.
    switch (reply.code) {
    case kReplyProgramming: {
        Plaintext plain(kProgrammingAnswerLength);
        if (!Decrypt(device, reply, "programming answer", kProgrammingAnswerLength, plain))
            return true;
        const corva::ConstByteSpan p = plain.span();
        if (corva::be32(p, 0) != corva::CmdGuardWord())
            return true;
        // Bit 30 of the big-endian word is bit 0x40 of payload byte 12 after decryption. A status
        // of 0x40000000 wakes the waiter; 0 does not, and the caller learns of the refusal only by
        // its timeout.
        if (corva::be32(p, kProgrammingStatusWord) & kProgrammingAccepted)
            Signal(device, kKeyProgramming);
        return true;
    }
    case kReplyOptionsWanted:
        // The code alone is the message: no payload is read, so neither a length check nor a key
        // is needed.
        Signal(device, kKeyOptionsWanted);
        return true;
    case kReplyDownloadCompleted:
        Debug_Print(4, "D/L from %s: got CMD_SERVER_DOWNLOAD_COMPLETED", device.DeviceName.c_str());
        Signal(device, kKeyDownloadCompleted);
        return true;
    case kReplyAuthentication: {
        Plaintext plain(kAuthAnswerLength);
        if (!Decrypt(device, reply, "authentication answer", kAuthAnswerLength, plain))
            return true;
        const auto& expected = corva::AuthAnswerText();
        // Reads kAuthAnswerLength bytes from both sides, so the expected text's storage must hold
        // the byte after the text as well.
        if (std::memcmp(plain.data(), expected.data(), kAuthAnswerLength) == 0)
            Signal(device, kKeyAuthenticated);
        return true;
    }
    case kReplyPasswordChange: {
        Plaintext plain(kPasswordChangeAnswerLength);
        if (!Decrypt(device, reply, "password-change answer", kPasswordChangeAnswerLength, plain))
            return true;
        const auto& expected = corva::PasswordChangeAnswerText();
        if (std::memcmp(plain.data(), expected.data(), kPasswordChangeAnswerLength) == 0)
            Signal(device, kKeyPasswordChanged);
        return true;
    }
    default:
        break;
    }
    // Reached only by codes without a case above; those cases take precedence over the object's
    // own table.
    if (!CTarnholmNetAppliance::IsTarnholmReply(reply.code))
        return false;
    // The download requests, the encrypted blocks, the PTP unicast tables, the status
    // replies and the production-test answer: each store checks length and guard word
    // and wakes its key only when it stored something.
    device.StoreTarnholmReply(reply.code, reply.header, reply.payload);
    return true;
}

// Must list the same codes as the cases of ProcessTarnholmReply. A code added there but not here
// never reaches its handler.
bool IsTarnholmOnlyCode(uint16_t code)
{
    switch (code) {
    case kReplyProgramming:
    case kReplyOptionsWanted:
    case kReplyDownloadCompleted:
    case kReplyAuthentication:
    case kReplyPasswordChange:
        return true;
    default:
        return CTarnholmNetAppliance::IsTarnholmReply(code);
    }
}

}  // namespace

void CV_SetNoticeCallback(CV_NoticeCallback callback)
{
    NoticeState& state = Notices();
    std::lock_guard<std::mutex> guard(state.lock);
    state.callback = std::move(callback);
}

// Times already remembered stay as the earlier clock gave them; CV_ResetNoticeLimit clears them
// when the clocks do not compare.
void CV_SetNoticeClock(CV_NoticeClock clock)
{
    NoticeState& state = Notices();
    std::lock_guard<std::mutex> guard(state.lock);
    state.clock = clock;
}

void CV_ResetNoticeLimit()
{
    NoticeState& state = Notices();
    std::lock_guard<std::mutex> guard(state.lock);
    state.lastPassed.clear();
}

// The code is taken from `replyCode`, not read from the header again. The result tells only
// whether the code has a handler: a reply dropped as too short, of the wrong class or
// undecryptable still gives CV_REPLY_DONE.
int CV_ProcessReply(const uint8_t* buffer, size_t length, CNetAppliance& device, uint16_t replyCode,
                    const corva::DatagramSource& /*source*/, int receiveKind)
{
    // A null buffer becomes an empty reply, which the length checks then drop, instead of a span
    // with a length over no memory.
    if (!buffer)
        length = 0;
    const corva::ConstByteSpan received(buffer, length);
    Reply reply;
    reply.header = received.first(std::min(length, CV_HEADER_LENGTH));
    // With the 44-byte header, 302 received bytes leave a payload of 258, just enough for an
    // acknowledgement. A datagram of 44 bytes or fewer has an empty payload.
    reply.payload = length > CV_HEADER_LENGTH ? received.subspan(CV_HEADER_LENGTH) : corva::ConstByteSpan{};
    reply.code = replyCode;

    // The caller holds it already; taken again (re-entrant) so that no store runs unlocked.
    corva::TimedLock lock(device.Mutex, kDispatchMutexWaitMs, "%s - failure to obtain device object mutex", kCaller);
    // Nothing has been stored or signalled at this point, so the reply is lost and its waiters go
    // on waiting.
    if (!lock)
        return CV_REPLY_DONE;

    switch (replyCode) {
    case kReplyAnnouncement:
        ProcessAnnouncement(device, reply, ClassifyPacket(buffer, length), receiveKind);
        return CV_REPLY_DONE;
    case kReplyNtpSequence:
        ProcessNtpSequence(device, reply);
        return CV_REPLY_DONE;
    case kReplyStatus:
        ProcessStatus(device, reply);
        return CV_REPLY_DONE;
    case kReplyAcknowledgement:
        ProcessAcknowledgement(device, reply);
        return CV_REPLY_DONE;
    case kReplyFreeSchedule:
        RaiseNotice(CV_NOTICE_FREE_SCHEDULE_TEXT, CV_NOTICE_RELAY_SCHEDULE_TITLE);
        return CV_REPLY_DONE;
    case kReplyBasicSchedule:
        RaiseNotice(CV_NOTICE_BASIC_SCHEDULE_TEXT, CV_NOTICE_RELAY_SCHEDULE_TITLE);
        return CV_REPLY_DONE;
    case kReplyDropFrame:
        // Other families' replies with this code are dropped without a log line.
        if (std::find(std::begin(kDropFrameFamilies), std::end(kDropFrameFamilies), device.FamilyId) !=
            std::end(kDropFrameFamilies))
            RaiseNotice(CV_NOTICE_DROP_FRAME_TEXT, CV_NOTICE_DROP_FRAME_TITLE);
        return CV_REPLY_DONE;
    // Accepted so that it is not logged as unhandled; it stores nothing and wakes nobody.
    case kReplyNoData:
        return CV_REPLY_DONE;
    // Routed by name, so these three reach the master-clock store without depending on
    // IsMasterClockReply.
    case kReplyEventScheduleHeader:
    case kReplyScheduleEvent:
    case kReplyRelaySchedule:
        ProcessMasterClockRecord(device, reply);
        return CV_REPLY_DONE;
    default:
        break;
    }

    // Asked before the master-clock test, so a code that both tests accept is treated as the newer
    // platform's.
    if (IsTarnholmOnlyCode(replyCode)) {
        auto* tarnholm = dynamic_cast<CTarnholmNetAppliance*>(&device);
        // The class, the platform and the handler must all agree; if one does not, the reply is
        // dropped and never tried as a master-clock record.
        if (tarnholm && device.IsTarnholm() && ProcessTarnholmReply(*tarnholm, reply))
            return CV_REPLY_DONE;
        // The plain status replies 215-223 too: only a newer-platform object holds them.
        NotForThisClass(device, reply);
        return CV_REPLY_DONE;
    }
    if (CTzk1000NetAppliance::IsMasterClockReply(replyCode)) {
        ProcessMasterClockRecord(device, reply);
        return CV_REPLY_DONE;
    }

    // Bit 15 is taken off so that the log shows the command number: 0x8063 would appear as 99.
    Debug_Print(1, "unhandled reply command ID = %u from device [%s], ID=%s",
                static_cast<unsigned>(replyCode & ~kReplyBit), device.DeviceName.c_str(),
                device.GetDeviceIdText().c_str());
    return CV_REPLY_UNHANDLED;
}
