// A first-platform device being updated: its side of the download protocol.
//
// The device takes the password test (14) and, by its firmware, the programming command
// (9, from 5.14.38) or the device action 5 (older firmware) into its boot loader, where it
// announces its download (code 1). Then it answers the program's programming packets one
// by one: the download pending (94) with its configuration request (83, or the completion
// report 99 once every module it wants is in), the configuration (96) with its options
// request (84), the options (97) with the framework (80) or module request (98), the begin
// download (91) with the request for block 1 (82), each block (93, or 92 repeated) with the
// request for the next; it checks each block's number, flag and CRC-32 (over the first 400
// text bytes on a port, all 800 on the network), rebuilds the module from the blocks'
// records and checks it on the end of module (90): every record well formed and an
// end-of-file record last. It never sends anything without a request.
//
// A new unit on a port takes the identity its configuration gives it at once: the program
// addresses it by that MAC address from the configuration on, and it reports it in every
// packet after. On the network it keeps the identity it had for the whole update.
//
// No sockets and no clock here: the simulator hands in each request and sends the
// replies. Codecs written from the message tables; the CRC-32 is zlib's.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "sim_device.h"
#include "sim_update.h"
#include "sim_wire.h"

namespace devsim {

namespace first_code {
// Program to device (programming packets, except the standard 9, 8 and 14).
inline constexpr uint16_t kProgramming = 9;
inline constexpr uint16_t kDeviceAction = 8;
inline constexpr uint16_t kPasswordTest = 14;
inline constexpr uint16_t kEndOfModule = 90;
inline constexpr uint16_t kBeginDownload = 91;
inline constexpr uint16_t kRepeatBlock = 92;
inline constexpr uint16_t kBlock = 93;
inline constexpr uint16_t kPending = 94;
inline constexpr uint16_t kAbort = 95;
inline constexpr uint16_t kConfiguration = 96;
inline constexpr uint16_t kOptions = 97;
// Device to program.
inline constexpr uint16_t kAnnounce = 1;
inline constexpr uint16_t kAcknowledge = 7;
inline constexpr uint16_t kFrameworkWanted = 80;
inline constexpr uint16_t kRepeatWanted = 81;
inline constexpr uint16_t kNextBlock = 82;
inline constexpr uint16_t kConfigurationWanted = 83;
inline constexpr uint16_t kOptionsWanted = 84;
inline constexpr uint16_t kModuleWanted = 98;
inline constexpr uint16_t kCompleted = 99;
}  // namespace first_code

inline constexpr size_t kFirstBlockSize = 809;
inline constexpr size_t kFirstBlockText = 800;
inline constexpr size_t kFirstBlockPortCrc = 400;
inline constexpr size_t kFirstConfigurationSize = 59;
inline constexpr size_t kFirstOptionsSize = 25;
inline constexpr size_t kFirstBeginSize = 24;

// How the device behaves (`update-first set`) and its faults (`update-first fault`).
struct FirstUpdatePersonality {
  struct Module {
    bool framework = false;  // asked with 80 (the family's framework) instead of 98
    uint16_t family = 256;
    uint16_t product = 1;
  };
  std::vector<Module> modules{{false, 256, 1}};
  bool serialInvalid = false;  // its configuration request carries serial number 0
  // Its boot loader's download announcement carries the network block (byte 186 set).
  bool networkBlock = true;
  // The firmware its modules carry: after its completion report the device restarts into
  // it (silent for the model's reboot time, then announcing it). None: it stays as it was.
  std::optional<std::array<uint8_t, 3>> firmwareAfter;
  // Faults, each once per update (0: off).
  uint32_t silentAfter = 0;   // after block N the device falls silent until `silent=off`
  uint32_t restartAt = 0;     // after block N it forgets the module and waits for the begin download
  uint32_t skipAt = 0;        // after block N it asks for block N + 2
  uint32_t repeatAt = 0;      // after block N it asks for block N again (81)
  uint32_t statusAt = 0;      // on block N it reports `statusCode` (9-14)
  uint16_t statusCode = 0;
  bool loseCompletion = false;  // its completion report (99) is lost on the way
  // A block request that got no block within this time is sent again as a repeat request
  // (81) for the block it waits for.
  int repeatMs = 1000;
  // Loss: after the boot loader is entered, every programming packet that reaches the
  // device and every one it sends (status reports excepted) takes a draw.
  DropSchedule drops;
};

class FirstUpdateDevice {
 public:
  struct Outcome {
    bool consumed = false;  // a message of the update: the model does not see it
    std::vector<Reply> replies;
  };
  // A request for this first-platform device (standard or programming kind), before the
  // model answers it; `onPort`: it came over a pseudo-terminal.
  using Time = std::chrono::steady_clock::time_point;
  Outcome OnRequest(const Request& req, DeviceModel& model, bool onPort, Time now);
  // When the device next asks again by itself (while it waits for a block), if ever.
  std::optional<Time> NextDue() const;
  // The repeat request that is due by `now`, if any.
  std::vector<Reply> Tick(const Identity& id, Time now);
  // `update-first set|fault|status|module|reset ...` (the mac= argument already taken).
  std::string Control(const ControlLine& c);

  bool Silent() const { return silent_; }

 private:
  enum class State { Idle, BootLoader, WantConfig, WantOptions, WantModule, Downloading, Completed, Failed };
  static const char* StateName(State s);

  Reply Packet(uint16_t code, const Identity& id, const Bytes& body = {}) const;
  Reply Status(uint16_t code, const Identity& id);
  Reply BlockRequest(uint16_t code, uint32_t block, const Identity& id) const;
  Reply ModuleRequest(const Identity& id) const;
  std::vector<Reply> TakeBlock(const Request& req, const Identity& id, bool onPort, Time now);
  // Replies after the loss draws; the time of the last block request is noted.
  std::vector<Reply> Outgoing(std::vector<Reply> replies, Time now);
  std::vector<Reply> EndModule(const Request& req, const Identity& id);
  void Complete(DeviceModel& model, Outcome& o);
  // The MAC address and serial number a configuration gives (zero: none given).
  static Mac GivenMac(const Bytes& configuration);
  static uint32_t GivenSerial(const Bytes& configuration);
  void TakeIdentity(const Bytes& configuration, DeviceModel& model);

  FirstUpdatePersonality p_;
  State state_ = State::Idle;
  bool silent_ = false;
  size_t module_ = 0;          // index of the module being asked for or downloaded
  uint32_t expected_ = 0;      // the block asked for last
  uint32_t lastTaken_ = 0;     // the last block taken into the module
  std::map<uint32_t, std::string> blocks_;
  uint32_t announcedSize_ = 0, announcedCrc_ = 0;
  bool restarted_ = false, skipped_ = false, repeated_ = false, silenced_ = false, statusSent_ = false;
  bool completionLost_ = false;
  // What the device took: the configuration, and every module's records as rebuilt.
  Bytes configuration_;
  bool serialTaken_ = false;  // it holds a serial number a configuration gave it
  struct Taken {
    uint16_t family, product;
    bool framework;
    uint32_t size, crc;
    std::string records;  // the records, joined, as the blocks carried them
    size_t blocks = 0;
    size_t longestBlock = 0;
    uint64_t ms = 0;    // the device's clock from the first begin download to the end of module
    uint64_t lost = 0;  // datagrams lost both ways in that time
  };
  std::vector<Taken> taken_;
  uint64_t blocksTaken_ = 0, repeatsTaken_ = 0, beginDownloads_ = 0, aborts_ = 0;
  uint64_t repeatsAsked_ = 0, lost_ = 0;
  std::optional<Time> waitingSince_;  // a block request went out and no block came yet
  std::optional<Time> firstBegin_;    // the module's first begin download
  uint64_t lostAtBegin_ = 0;
  std::string failure_;
};

}  // namespace devsim
