// What one simulated device holds and how it answers: its configuration sections and
// status records, its schedule events and relay schedules, and the replies it sends for
// each request. No sockets here: the simulator hands in a decoded request and sends the
// replies it gets back (scrambling the standard ones on UDP).
//
// Record contents are deterministic and recognisable per device (a byte stream seeded by
// the MAC address and the record's name, with the few bytes whose meaning the programs
// test set to plausible values), so that a byte-for-byte comparison with what a program
// received means something. Numbers inside the master-clock sections are least
// significant byte first; the wire forms that carry big-endian numbers (the NTP sequences,
// `QV_UPH` fields 2 and 54, the newer platform's status records) are held as they travel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim_wire.h"

namespace devsim {

// What follows the announcement of a discovery.
enum class Burst {
  Off,    // the announcement alone
  Ready,  // the records a program's device object waits for before it counts as ready
  Full,   // every record the program's device object re-arms on a discovery
};

// The kind of device object a program makes of a device, which decides what it holds.
enum class DeviceClass { Other, NtpClock, NtpServer, MasterClock, Newer };
DeviceClass ClassOf(const Identity& id);

// Faults a test can switch on.
struct Faults {
  int dropPercent = 0;   // each reply datagram is lost with this probability (0-100)
  int delayMs = 0;       // every reply this much later
  bool wrongCrc = false; // relay schedule replies carry a CRC with its lowest bit flipped
  // The same for the schedule replies of these relays only (by relay number).
  std::set<uint8_t> wrongCrcRelays;
  // The schedules of these relays are left out of the answer to request 191.
  std::set<uint8_t> omittedRelays;
  bool refuseWrites = false;  // every write is answered as a refused password, nothing stored
  // Every write is answered as if it had been taken, but nothing changes: the reply
  // carries what the device still holds (a record as it was, the old settings).
  bool ignoreWrites = false;
  // The same for the writes of these records only (by name; a relay's schedule is
  // "RELAY_<n>"); every other write is taken.
  std::set<std::string> ignoreRecords;
  // A write of this record (by name; empty: none) is stored with byte `alterAt` of the
  // record changed (every bit flipped), as a device that garbles one field.
  std::string alterRecord;
  size_t alterAt = 0;
  // A write that makes a real device reset makes this one reboot as device action 0 does:
  // CFG_0 with byte 5 (telnet allowed) changed, CFG_1 with byte 193 (DY-5 port direction)
  // changed, TC_GEN with byte 64 (DY-5 baud rate) changed, SNMP on firmware 5.0.0 and
  // later or on the newer platform, the network settings (request 2), the PTP record
  // (request 21) and the newer platform's network block (204).
  bool resetOnWrites = false;
  int rebootMs = 2000;   // how long a reboot (device action 0 or 2) keeps the device silent
  // After a log-in, the configuration records the device sends again follow its answer this
  // much later, as a device that reads and encrypts them one by one before they go.
  int resendMs = 0;
  // The acknowledgement of the write taken this many writes from now (1: the next one) is
  // lost: the write is stored, but nothing it is answered with goes out (the 0x8007, the
  // record sent back or the announcement). Counts down to 0 (off) as writes are taken.
  int loseAck = 0;
};

// One reply datagram: header and payload, not scrambled.
struct Reply {
  Bytes bytes;
  bool standard = true;  // standard kind (scrambled on UDP); false: newer platform
  bool resent = false;   // a record sent again after a log-in (the `resendMs` fault)
  bool notice = false;   // a notice: a datagram of its own, sent before the request's answer
};

// What still goes out of a request's replies when its answer is lost on the way (a far
// device's lost acknowledgement): the notices sent before it, which travel on their own.
inline std::vector<Reply> NoticesOnly(std::vector<Reply> replies) {
  std::erase_if(replies, [](const Reply& r) { return !r.notice; });
  return replies;
}

// The reply codes that carry a request's outcome.
inline constexpr uint16_t kReplyAck = 0x8007;
// The notices a relay controller answers a schedule change with while its Free or its
// Basic Schedule is on (the change is not taken).
inline constexpr uint16_t kNoticeFreeSchedule = 0x8028;
inline constexpr uint16_t kNoticeBasicSchedule = 0x8029;
inline constexpr uint16_t kAckAccepted = 0;
inline constexpr uint16_t kAckPasswordRefused = 1;
inline constexpr size_t kAckBodySize = 256;

inline constexpr size_t kEventRecordSize = 447;
inline constexpr size_t kRelayRecordSize = 67;
inline constexpr size_t kRelayPayloadSize = 82;
// The most events of one type a device reports it allows (its status record says so), and
// the most it can be made to hold: a test may give a device more than it allows, as a
// schedule written by another program can leave it.
inline constexpr uint16_t kMaxEventsPerType = 32;
inline constexpr uint16_t kEventCapacity = 300;

// CRC-16/CCITT-FALSE: polynomial 0x1021, register 0xFFFF, most significant bit first, no
// final XOR (check value 0x29B1 over "123456789").
uint16_t Crc16CcittFalse(const uint8_t* p, size_t n);

// A stretch of a record: `size` bytes of record `record` from byte `at`.
struct RecordField {
  std::string record;
  size_t at = 0;
  size_t size = 1;
};

// The seeded "changed underneath" mode: the device changes its own settings while a
// program has them open in a window (its front panel, a second program), sometimes
// saying so and sometimes not, and now and then a second, different copy of a record
// follows its answer to a read (a forged or confused reply from its address). Every
// change is a value the device could hold: a whole field, within the ranges its first
// content keeps. The first write the device takes ends the changes (EndsUnderneath): what
// it holds from then on is what the program wrote, as the program's verification checks.
struct Underneath {
  bool on = false;
  uint64_t state = 0;         // the draws (splitmix64 from the seed)
  // Each announcement request (newer platform: each log-in, which sends the records):
  int changePercent = 20;     // a field changes before the answer, which carries it
  int forgePercent = 20;      // a second, different copy of one record follows the answer
  int announcePercent = 50;   // a change made at once (ChangeUnderneath) is sent
  // Fields a test names: one change in two is drawn from those the device holds, every
  // change with `preferOnly` (none when it holds none of them).
  std::vector<RecordField> prefer;
  bool preferOnly = false;
  // The forged copies still to come (-1: no end), so that a test has a read forged and the
  // reads after it not.
  int forgesLeft = -1;
  bool stopped = false;       // a write was heard
  uint64_t changes = 0, announced = 0, forged = 0;
};

class DeviceModel {
 public:
  // `relays`: relay schedules held (a relay controller); `eventsPerType`: schedule events
  // of each type (brightness, colour, relay) the device starts with.
  DeviceModel(const Identity& id, int relays = 0, int eventsPerType = 0);

  Identity id;
  Faults faults;
  Burst burst = Burst::Ready;
  // Records the burst leaves out (by name), as a device that has not sent them yet.
  std::set<std::string> burstOmits;
  // Set: once asked for its announcement at its own address (as a program asks a device
  // for its records), the device answers with this burst, whole, from then on: a device
  // that was busy at the discovery (the simulator switches it, devsim.cpp).
  std::optional<Burst> burstAgain;
  // Newer platform: a log-in answers with the change demand until a password change.
  bool mustChangePassword = false;

  // The configuration password (first platform: checked when device flags bit 0 is set;
  // newer platform: the key of every encrypted payload is derived from it).
  void SetPassword(const std::string& password);
  bool HasPassword() const { return hasPassword_; }
  const Key& DeviceKeyBytes() const { return key_; }

  // Whether a first-platform request carries the configuration password where its code
  // has it (always true when the device asks for none).
  bool PasswordMatches(uint16_t command, const Bytes& payload) const;

  // The requests that only read on the standard kind (no payload, or at most a password),
  // and the codes that write a record or order something, on either kind: such a code
  // without the bytes its write carries is no read (`misuses`).
  static bool IsStandardRead(uint16_t code);
  // Whether a write stores byte `at` of record `record` as the program sends it (a record
  // written whole, or a byte its write carries); and whether the device makes the byte
  // itself at such a write (MISC_CFG byte 76, from a flag of request 21; the schedule
  // header's counts and limit, bytes 1-13, from the events it takes: UpdateEventHeader).
  static bool StoredAsWritten(const std::string& record, size_t at);
  static bool MadeOnWrite(const std::string& record, size_t at) {
    return (record == "MISC_CFG" && at == 76) || (record == "EVENT_HEADER" && at >= 1 && at <= 13);
  }
  static bool IsWriteCode(uint16_t code);

  // Every record back to its first content (identity and faults stay).
  void Reset();

  // Records of a device in service (sim_plausible.h) in place of the random stream, from
  // now on and after every factory reset; the status carries the current time.
  void SetPlausible();
  bool Plausible() const { return plausible_; }

  // The replies to one request that reached this device (its MAC or none, a kind the
  // transport accepts: standard requests scrambled on UDP, plain on a port). Requests
  // that are not for a device (replies, display digits, programming packets) get none.
  std::vector<Reply> Handle(const Request& req);

  // The announcement and what follows it for a discovery of this device's platform.
  std::vector<Reply> DiscoveryReplies() const;

  // ---- changed underneath (Underneath above) ----
  Underneath underneath;
  // Starts the mode with `seed` (the percentages and preferred fields as set).
  void StartUnderneath(uint64_t seed);
  // One field of one of the device's settings records changes now to another value it
  // could hold (`changed`, when given, says which; false returned when none could change).
  // The replies that send the record when the mode's draw says it is announced (the program
  // hears of it), else none (it never does). Nothing changes while the mode is off or once
  // a write ended it.
  std::vector<Reply> ChangeUnderneath(RecordField* changed = nullptr, bool* made = nullptr);
  // Whether `req` ends the changes: a write (the foreign-master choice of request 45 aside,
  // which only picks what that request reads).
  bool EndsUnderneath(const Request& req) const {
    return underneath.on && !underneath.stopped && IsWriteCode(req.command) && req.command != 45;
  }

  // ---- records, by name ----
  // The names this device holds, each with its size, in a stable order.
  std::vector<std::pair<std::string, size_t>> RecordList() const;
  // Null when the device holds no record of that name. Relay schedules are "RELAY_<n>".
  const Bytes* Record(const std::string& name) const;
  // Replaces `bytes.size()` bytes of a record from `at`; false (with `error`) when the
  // record does not exist or the bytes do not fit.
  bool SetRecord(const std::string& name, size_t at, const Bytes& bytes, std::string* error);
  // Brings a record's numbers, keys and switches back within what a device keeps, as its
  // first content is, whatever a test put there (a fill of odd values a device could hold).
  void KeepWithinDeviceRanges(const std::string& name);

  // Schedule events of one type (1 brightness, 2 colour, 3 relay), each the 447-byte
  // record a reply 0x806F carries.
  const std::vector<Bytes>& Events(int type) const { return events_.at(static_cast<size_t>(type)); }
  void AddEvent(int type, const Bytes& record);  // with its id set to its position
  size_t RelayCount() const { return relays_.size(); }

  // The PTP foreign-master table that request 45 reads: entry `index` is the 26-byte
  // record reply 0x8016 carries (byte 0 its status: 1 valid, any other a failure).
  static constexpr size_t kForeignMasterSize = 26;
  void SetForeignMaster(uint8_t index, const Bytes& entry) { foreignMasters_[index] = entry; }
  size_t ForeignMasterCount() const { return foreignMasters_.size(); }
  // The entry request 45 answers for `index` (and the device keeps as REC_8016 from then
  // on): the table's, or a failure (status 2) for an index it has none of.
  Bytes ForeignMasterEntry(uint8_t index) const;

  // What the device did with requests, for tests: writes stored, writes refused.
  uint64_t writesStored = 0;
  uint64_t writesRefused = 0;
  uint64_t writesIgnored = 0;
  uint64_t echoes = 0;  // echo requests answered
  uint64_t acksLost = 0;  // acknowledgements of taken writes lost (the `loseAck` fault)
  // Requests no device takes: a write without its record, request 21 without its bytes
  // (refused, never answered as a read).
  uint64_t misuses = 0;
  // Notices (a reply code without data). `noticeAt`: the notice `noticeCode` goes out with
  // the answer to the Nth request from now (1: the next), before it; then it is off (0).
  // `noticeOn`: only requests of that code count (0: every request).
  uint16_t noticeCode = 0;
  int noticeAt = 0;
  uint16_t noticeOn = 0;
  // A relay controller's own schedule mode: with its Free or Basic Schedule on it takes
  // no schedule change and answers one with 0x8028 or 0x8029 instead.
  enum class ScheduleMode { Off, Free, Basic };
  ScheduleMode scheduleMode = ScheduleMode::Off;
  uint64_t noticesSent = 0;
  // The notice of `code` as this device sends it (in the request's kind).
  Reply Notice(uint16_t code, bool standard) const {
    Reply r = Make(code, {}, standard);
    r.notice = true;
    return r;
  }

  // Set by a device action that restarts the device (0 reboot, 2 factory configuration);
  // the simulator takes it, keeps the device silent for `faults.rebootMs` and then lets it
  // announce itself again.
  bool rebootRequested = false;

 // The catalogue of records and of the first platform's writes (sim_device.cpp).
  struct RecordLayout;
  struct Write;

 private:
  DeviceClass Class() const { return ClassOf(id); }
  const RecordLayout* FindLayout(const std::string& name) const;
  bool Holds(const RecordLayout& s) const;
  bool LongAuthKeys() const;
  size_t SizeOf(const RecordLayout& s) const;
  Bytes Initial(const RecordLayout& s) const;
  void UpdateEventHeader();

  // Replies.
  Bytes Announcement() const;
  Reply Make(uint16_t code, const Bytes& payload, bool standard) const;
  Reply MakeEncrypted(uint16_t code, const Bytes& plain) const;
  Reply Ack(uint16_t code, bool standard) const;
  // The reply that carries a record, in the request's kind (nothing when it would have to
  // be encrypted and the device has no key).
  std::vector<Reply> RecordReply(const RecordLayout& s, bool standard) const;
  // Request 76 with its 268-byte payload, on both platforms (plain on the newer one).
  std::vector<Reply> Echo(const Bytes& payload, bool standard);
  std::vector<Reply> RelayReplies(bool standard) const;
  std::vector<Reply> EventReplies(const Bytes& payload, bool standard) const;

  // The changed-underneath mode's draws and changes.
  uint64_t Draw();
  bool Drawn(int percent) { return percent > 0 && Draw() % 100 < static_cast<uint64_t>(percent); }
  // The names a discovery's burst sends, in order.
  std::vector<std::string> BurstNames() const;
  // Whether record `name` is one of the device's settings (a record it may change itself),
  // and whether byte `at` of it is one the device keeps fixed (a password field, a serial
  // number, a module slot, a byte its sequences do not keep).
  bool ChangeableRecord(const std::string& name) const;
  bool FixedByte(const std::string& name, size_t at) const;
  // A field of a settings record drawn now (a preferred one, one time in two), the device's
  // value for it after a change in `record` (the record is not changed).
  bool DrawChange(RecordField* field, Bytes* changed);
  // A second copy of one record of a discovery's answer with a field changed (not stored).
  std::vector<Reply> ForgedCopy(bool standard);

  // Handle without the lose-ack fault.
  std::vector<Reply> Answer(const Request& req);
  std::vector<Reply> WithNotice(const Request& req, std::vector<Reply> replies);
  std::vector<Reply> HandleStandard(const Request& req, const Bytes& payload);
  std::vector<Reply> HandleNewer(const Request& req, const Bytes& payload);
  std::vector<Reply> HandleEncrypted(const Request& req, const Bytes& plain);
  std::vector<Reply> Read(uint16_t command, bool standard, bool* handled) const;
  std::vector<Reply> Misused(bool standard);
  std::vector<Reply> ApplyWrite(const Write& w, const Bytes& payload, bool standard);
  // Whether a write of `record` is ignored (every write, or this record's).
  bool IgnoresWrite(const std::string& record) const;
  // After a write stored `record` (`before`: what it held): a reset-causing write asks
  // for a reboot, then the alter fault changes its byte.
  void AfterStore(const std::string& record, const Bytes& before);
  std::vector<Reply> DeviceAction(uint32_t action, bool standard);
  void TakeNetworkBlock(const Bytes& block);
  void TakeNetworkRecord();
  // Request 45's answer: 0x8016 with the table's entry of `index` (kept as REC_8016 too).
  Reply ForeignMasterReply(uint8_t index, bool standard);

  bool hasPassword_ = false;
  std::string password_;
  Key key_{};
  int relayCount_ = 0;
  int eventsPerType_ = 0;
  bool plausible_ = false;
  std::map<std::string, Bytes> records_;
  std::map<uint8_t, Bytes> relays_;
  std::map<uint8_t, Bytes> foreignMasters_;  // request 45's table, by index
  std::array<std::vector<Bytes>, 4> events_;  // index 1-3
  std::vector<Bytes> staged_;                 // events written with request 112, not yet closed
};

}  // namespace devsim
