// A newer-platform device being updated: its side of the download protocol.
//
// After a successful log-in the device takes the programming command, asks for its
// configuration and options, then for each firmware module it wants, and for the module's
// blocks one by one with the block size it chose; it rebuilds each module from the blocks
// and checks its size and CRC-32 against the begin-download message; it reports an error
// code or asks for the next module, and at the end reports completion and restarts when
// that is acknowledged. A request that gets no answer is sent again after a while, as a
// device does (a block request with its repeat count raised).
//
// No sockets here and no clock of its own: the simulator hands in each request with the
// time and sends what comes back; `Tick` gives the repeats that are due. Its codecs are
// written from the message tables on their own; the cipher is the simulator's
// (sim_wire.h), the CRC-32 zlib's.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim_device.h"
#include "sim_wire.h"

namespace devsim {

// Codes of the download protocol on the newer platform.
namespace update_code {
// Program to device.
inline constexpr uint16_t kProgramming = 9;  // encrypted: programming command; plain: completion acknowledgement
inline constexpr uint16_t kEndOfModule = 90;
inline constexpr uint16_t kBeginDownload = 91;
inline constexpr uint16_t kBlock = 93;
inline constexpr uint16_t kAbort = 95;
inline constexpr uint16_t kConfiguration = 96;
inline constexpr uint16_t kOptions = 97;
inline constexpr uint16_t kLogIn = 200;
// Device to program.
inline constexpr uint16_t kProgrammingAnswer = 0x8009;
inline constexpr uint16_t kNextBlock = 0x8052;
inline constexpr uint16_t kConfigurationWanted = 0x8053;
inline constexpr uint16_t kOptionsWanted = 0x8054;
inline constexpr uint16_t kModuleWanted = 0x8062;
inline constexpr uint16_t kCompleted = 0x8063;
inline constexpr uint16_t kLogInAnswer = 0x80C9;
inline constexpr uint16_t kPasswordChangeAnswer = 0x80CB;
}  // namespace update_code

// Status codes a device reports (as the code of an acknowledgement 0x8007).
namespace update_status {
inline constexpr uint16_t kCrcBlock = 9;
inline constexpr uint16_t kCrcImage = 10;
inline constexpr uint16_t kInvalidConfiguration = 11;
inline constexpr uint16_t kInvalidBinary = 12;
inline constexpr uint16_t kUnknown = 14;
}  // namespace update_status

// Message sizes (payload bytes behind the 44-byte header).
inline constexpr size_t kProgrammingSize = 16;
inline constexpr size_t kBeginDownloadSize = 24;
inline constexpr size_t kBlockSize = 781;
inline constexpr size_t kBlockDataMax = 768;
inline constexpr size_t kBlockDataAt = 9;
inline constexpr size_t kBlockCrcAt = 777;
inline constexpr size_t kConfigurationSize = 130;
inline constexpr size_t kOptionsSize = 30;
inline constexpr size_t kEndOfModuleSize = 9;
inline constexpr uint8_t kCompletionAckByte = 0x40;

// CRC-32 of IEEE 802.3 (zlib's).
uint32_t Crc32(const uint8_t* p, size_t n);

// The drop schedule: one draw per datagram of the update conversation; the same seed and
// rate give the same draws. Rates in parts per million.
class DropSchedule {
 public:
  void Set(uint32_t ppm, uint64_t seed);
  void Restart() { state_ = seed_; }  // back to the first draw
  bool Next();                        // true: drop this one
  uint32_t Ppm() const { return ppm_; }
  uint64_t Seed() const { return seed_; }

 private:
  uint32_t ppm_ = 0;
  uint64_t seed_ = 0;
  uint64_t state_ = 0;
};

// How the device behaves in an update (set with `update set`).
struct UpdatePersonality {
  struct Module {
    uint16_t product;
    uint32_t flagBits;  // asked for when the programming flags have one of these bits
  };
  std::vector<Module> modules{{12, 0x04}, {13, 0x02}, {14, 0x01}};
  uint16_t family = 372;
  uint16_t blockSize = 768;
  std::optional<std::array<uint8_t, 3>> bootLoader;  // unset: the identity's
  uint32_t programmingAnswer = 0x40000000;           // 0x8009 bytes 12-15 (bit 30: accepted)
  int repeatMs = 1000;   // a request unanswered this long is sent again
  int retries = 30;      // repeats of one request before the device gives up the update
  int restartMs = 2000;  // silent this long when it restarts after completion
};

// Faults of an update (set with `update fault`).
struct UpdateFaults {
  int restartAt = 0;   // once: after block N, ask for block 1 again (0: off)
  int rebootAt = 0;    // once: on block N, reboot (silent, the update lost)
  int rebootMs = 2000;
  int badCrcBlock = 0;      // once: block N's CRC counts as wrong (reports 9)
  bool badCrcImage = false; // once: the next module's image CRC counts as wrong (reports 10)
  int loseEnd = 0;     // once: the first end of module (90) for module N of the update is lost on the way (0: off)
  // Falls silent instead of sending this message (or, for the log-in, instead of
  // answering it): "", "handshake", "config", "options", "module", "block" (the request
  // for block `silentBlock`), "completed".
  std::string silentAt;
  int silentBlock = 0;
};

class UpdateDevice {
 public:
  using Time = std::chrono::steady_clock::time_point;

  enum class State {
    Idle,         // no log-in yet (or the update ended)
    LoggedIn,     // after a log-in: waits for the programming command
    WantConfig,   // sent 0x8053
    WantOptions,  // sent 0x8054
    WantBegin,    // sent 0x8062 for module `current_`
    Downloading,  // sent 0x8052 for block `expected_`
    WantEnd,      // every block in: asked for the block after the last, waits for 90
    Completing,   // sent 0x8063, waits for the acknowledgement
    Restarting,   // down until `downUntil_`, then Idle
    Failed,       // reported an error code
  };
  static const char* StateName(State s);

  struct Outcome {
    bool consumed = false;  // a download-protocol message: the model does not see it
    std::vector<Reply> replies;
  };

  // A newer-platform request for this device, before the model answers it.
  Outcome OnRequest(const Request& req, const DeviceModel& model, Time now);
  // A request the model answered: a log-in it accepted opens an update.
  void AfterModel(const Request& req, const std::vector<Reply>& replies, Time now);
  // What is due by now: repeats, the end of a restart.
  std::vector<Reply> Tick(const DeviceModel& model, Time now);
  // When `Tick` has something to do next; none while nothing is pending.
  std::optional<Time> NextDue() const;
  // Restarting, rebooting or fallen silent: the device answers nothing at all.
  bool Down(Time now) const;

  // `update set|fault|status|module|reset` (the device is found by the caller).
  std::string Control(const ControlLine& c);

  // ---- for tests and `update status` ----
  struct Module {
    uint16_t family = 0;
    uint16_t product = 0;
    uint32_t size = 0;  // as the begin-download message announced
    uint32_t crc = 0;
    Bytes bytes;        // rebuilt so far
    uint32_t blocks = 0;
    std::string result = "asked";  // asked, loading, ok, crc-block, crc-image, invalid, aborted, lost
    // The device's own clock: from the first begin download of the module to the end of
    // module that ended it (0 until then), and the datagrams lost in that time.
    std::optional<Time> began;
    uint32_t ms = 0;
    uint64_t lost = 0;
  };
  State state() const { return state_; }
  const std::vector<Module>& modules() const { return modules_; }
  const std::vector<uint16_t>& reports() const { return reports_; }
  const std::deque<uint64_t>& dropLog() const { return dropLog_; }
  uint64_t dropped() const { return dropped_; }
  uint64_t lostEnds() const { return lostEnds_; }
  uint64_t repeats() const { return repeats_; }
  UpdatePersonality personality;
  UpdateFaults faults;
  DropSchedule drops;

 private:
  struct Pending {
    uint16_t code = 0;
    Bytes plain;        // the payload before encryption
    uint16_t trigger = 0;  // the program's message it answers (sent again when that comes again)
    Time lastSent{};
    int repeats = 0;
  };

  Outcome Download(const Request& req, const Bytes& payload, const DeviceModel& model, Time now);
  Reply Encrypted(const DeviceModel& model, uint16_t code, const Bytes& plain) const;
  Reply Report(const DeviceModel& model, uint16_t status);
  std::vector<Reply> Ask(const DeviceModel& model, uint16_t code, Bytes plain, uint16_t trigger, Time now);
  std::vector<Reply> AskBlock(const DeviceModel& model, int block, Time now);
  std::vector<Reply> AskModule(const DeviceModel& model, uint16_t trigger, Time now);
  std::vector<Reply> Fail(const DeviceModel& model, uint16_t status);
  std::vector<Reply> EndModule(const DeviceModel& model, Time now);
  // The program's message `trigger` came again after the device answered it and moved on
  // (asking for a module or reporting completion): that answer goes again. False, nothing
  // sent, when the last answer was to another message.
  bool AnswerAgain(const DeviceModel& model, uint16_t trigger, Time now, std::vector<Reply>& replies);
  bool Silences(const std::string& stage, int block = 0);
  void GoDown(Time until);
  std::array<uint8_t, 3> BootLoader(const Identity& id) const;
  bool DropNow();  // one draw of the schedule, after the log-in only
  bool LoseEnd();  // the loseEnd fault strikes this end of module
  void CountLoss();  // a datagram lost while a module loads
  std::vector<Reply> Outgoing(std::vector<Reply> replies);  // drops drawn for each

  std::string CmdSet(const ControlLine& c);
  std::string CmdFault(const ControlLine& c);
  std::string CmdStatus() const;
  std::string CmdModule(const ControlLine& c) const;

  State state_ = State::Idle;
  bool mute_ = false;   // fell silent (a fault); until `update fault silent=off`
  Time downUntil_{};
  std::optional<Pending> pending_;
  uint32_t programmingFlags_ = 0;
  std::vector<size_t> asked_;  // personality module indexes asked for in this update
  size_t current_ = 0;         // index into asked_
  int expected_ = 0;           // block asked for
  uint8_t blockRepeat_ = 0;
  Bytes configuration_;
  Bytes options_;
  std::vector<Module> modules_;
  std::vector<uint16_t> reports_;
  uint64_t draws_ = 0;
  uint64_t dropped_ = 0;
  std::deque<uint64_t> dropLog_;  // ordinals (from 1) of the last dropped draws
  uint64_t lostEnds_ = 0;  // ends of module lost by the loseEnd fault
  uint64_t repeats_ = 0;
  uint64_t ignored_ = 0;          // download messages that did not fit the state
  uint64_t restarts_ = 0;
};

}  // namespace devsim
