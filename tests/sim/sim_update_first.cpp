/*
 * Plays a device that is updated through its boot loader, answering each packet handed to it and
 * keeping no clock of its own. `OnRequest` lets an entering command start a fresh update, then
 * checks each programming packet against `state_` and leaves blocks, module ends and completion to
 * `TakeBlock`, `EndModule` and `Complete`. Replies to programming packets pass through `Outgoing`,
 * which draws losses and starts the wait that `NextDue` and `Tick` use to ask for a block again.
 * An accepted module gets no reply: the program's next pending message brings either the
 * configuration request for another module or the completion report. `Control` changes the
 * settings and faults in `p_` and reports what was taken.
 */
#include "sim_update_first.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace devsim {

namespace {

constexpr size_t kHeader = kProgrammingHeaderSize;  // 52
// This size and the two below count the whole packet, header included, so the bodies built from
// them are 258, 4 and 11 bytes long.
constexpr size_t kAckSize = 310;
constexpr size_t kBlockRequestSize = 56;
constexpr size_t kModuleRequestSize = 63;
// Versions compare number by number from the left, so 5.14.38 counts as newer than 5.2.0. This one
// decides which command enters the boot loader, the next one the byte order of block requests.
constexpr std::array<uint8_t, 3> kProgrammingCommandFirmware{5, 14, 38};
constexpr std::array<uint8_t, 3> kBigEndianBlocksFirmware{3, 1, 1};

void PutLe16(Bytes& b, size_t off, uint16_t v) {
  b.at(off) = static_cast<uint8_t>(v);
  b.at(off + 1) = static_cast<uint8_t>(v >> 8);
}
uint16_t GetLe16(const Bytes& b, size_t off) { return static_cast<uint16_t>(b.at(off) | (b.at(off + 1) << 8)); }
uint32_t GetLe32(const Bytes& b, size_t off) {
  // Each byte is widened to 32 bits before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return uint32_t{b.at(off)} | (uint32_t{b.at(off + 1)} << 8) | (uint32_t{b.at(off + 2)} << 16) |
         (uint32_t{b.at(off + 3)} << 24);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One record ":LLAAAATTDD..CC": its digits, its length and its checksum; false otherwise.
bool RecordChecks(const std::string& r, uint8_t* type) {
  // The shortest record is a colon and ten digits: length, two address bytes, type and checksum.
  // ":00000001FF" passes: five bytes, length 0 + 5, and 01 + FF wraps to 0 in the 8-bit sum.
  if (r.size() < 11 || r[0] != ':' || (r.size() - 1) % 2 != 0) return false;
  uint8_t sum = 0;
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i < r.size(); i += 2) {
    const int hi = HexDigit(r[i]), lo = HexDigit(r[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    sum = static_cast<uint8_t>(sum + bytes.back());
  }
  // The length byte counts the data only, hence the 5 for the other fields. `type` is written only
  // for a record that passes, so a caller keeps its old value otherwise.
  if (bytes.size() != size_t{bytes[0]} + 5 || sum != 0) return false;
  *type = bytes[3];
  return true;
}

}  // namespace

const char* FirstUpdateDevice::StateName(State s) {
  switch (s) {
    case State::Idle: return "idle";
    case State::BootLoader: return "bootloader";
    case State::WantConfig: return "want-config";
    case State::WantOptions: return "want-options";
    case State::WantModule: return "want-module";
    case State::Downloading: return "downloading";
    case State::Completed: return "completed";
    case State::Failed: return "failed";
  }
  return "?";
}

// A programming packet of the device: the header (every number least significant byte
// first, the reply-port flag set), then `body`.
Reply FirstUpdateDevice::Packet(uint16_t code, const Identity& id, const Bytes& body) const {
  Reply r;
  r.standard = false;  // programming packets are never scrambled
  Bytes& p = r.bytes;
  // The header starts as zeros, so the fields not set below go out as zero.
  p.assign(kHeader, 0);
  PutLe32(p, 0, kProgrammingMagic1);
  PutLe32(p, 4, kProgrammingMagic2);
  PutLe16(p, 8, code);
  PutLe32(p, 10, id.family);
  PutLe32(p, 14, id.device);
  std::memcpy(p.data() + 22, id.mac.data(), id.mac.size());
  PutLe32(p, 28, id.ip);
  PutLe32(p, 32, id.mask);
  // With `serial-invalid` set, the configuration request shows serial number 0 until a
  // configuration has given one; the other packets carry the real number all along.
  PutLe32(p, 36, code == first_code::kConfigurationWanted && p_.serialInvalid && !serialTaken_ ? 0 : id.serial);
  p[40] = 1;
  p.insert(p.end(), body.begin(), body.end());
  return r;
}

// A status report: an acknowledgement carrying `code` (big-endian at 52). The update
// has failed after it.
Reply FirstUpdateDevice::Status(uint16_t code, const Identity& id) {
  // Building the report also changes the state: from here `OnRequest` swallows programming packets
  // unanswered until the boot loader is entered again. `failure_` keeps the reason for `status`,
  // for example "status-9".
  state_ = State::Failed;
  failure_ = "status-" + std::to_string(code);
  Bytes body(kAckSize - kHeader, 0);
  PutBe16(body, 0, code);
  return Packet(first_code::kAcknowledge, id, body);
}

// Block numbers: least significant byte first below firmware 3.1.1, else most
// significant first.
Reply FirstUpdateDevice::BlockRequest(uint16_t code, uint32_t block, const Identity& id) const {
  Bytes body(kBlockRequestSize - kHeader, 0);
  // Block 258 (0x102) goes out as 00 00 01 02 from 3.1.1 on and as 02 01 00 00 below it.
  if (id.firmware >= kBigEndianBlocksFirmware)
    PutBe32(body, 0, block);
  else
    PutLe32(body, 0, block);
  return Packet(code, id, body);
}

Reply FirstUpdateDevice::ModuleRequest(const Identity& id) const {
  // `module_` has to be a valid index here, as `at` throws past the end of the list.
  const FirstUpdatePersonality::Module& m = p_.modules.at(module_);
  // A framework module is asked for by the message code alone, with no body; any other is named by
  // family and product behind four zero bytes.
  if (m.framework) return Packet(first_code::kFrameworkWanted, id);
  Bytes body(kModuleRequestSize - kHeader, 0);
  PutLe16(body, 4, m.family);
  PutLe16(body, 6, m.product);
  return Packet(first_code::kModuleWanted, id, body);
}

// The configuration's record (bytes 8-58): its MAC address at record bytes 8-13, its
// serial number at 15-18, least significant byte first.
constexpr size_t kGivenMacAt = 8 + 8;
// Both offsets count from the start of the configuration body: the MAC address is in bytes 16-21,
// the serial number in bytes 23-26.
constexpr size_t kGivenSerialAt = 8 + 15;

// A configuration of another size gives the zero address, which `TakeIdentity` treats as nothing
// given; `GivenSerial` does the same with 0.
Mac FirstUpdateDevice::GivenMac(const Bytes& configuration) {
  Mac m{};
  if (configuration.size() == kFirstConfigurationSize)
    std::copy_n(configuration.begin() + kGivenMacAt, m.size(), m.begin());
  return m;
}

uint32_t FirstUpdateDevice::GivenSerial(const Bytes& configuration) {
  return configuration.size() == kFirstConfigurationSize ? GetLe32(configuration, kGivenSerialAt) : 0;
}

// On a port the device takes what its configuration gives at once (the program knows it by
// the new MAC address from then on); a zero MAC address or serial number gives nothing.
void FirstUpdateDevice::TakeIdentity(const Bytes& configuration, DeviceModel& model) {
  const Mac mac = GivenMac(configuration);
  if (!MacIsZero(mac)) model.id.mac = mac;
  if (const uint32_t serial = GivenSerial(configuration)) {
    model.id.serial = serial;
    // This ends the zero serial number in `Packet`. Entering the boot loader again does not clear
    // it, so later updates show the serial number too.
    serialTaken_ = true;
    Bytes le(4);
    PutLe32(le, 0, serial);
    std::string ignored;
    model.SetRecord("CFG_1", 0, le, &ignored);  // section 1 begins with the serial number
  }
}

std::optional<FirstUpdateDevice::Time> FirstUpdateDevice::NextDue() const {
  // Only an open block request is ever repeated. `Outgoing` sets `waitingSince_` when it handles
  // one, and `TakeBlock` clears it when the block arrives; with a repeat time of 1000 ms, a
  // request made at 5000 is due at 6000.
  if (state_ != State::Downloading || silent_ || !waitingSince_) return std::nullopt;
  return *waitingSince_ + std::chrono::milliseconds(p_.repeatMs);
}

std::vector<Reply> FirstUpdateDevice::Tick(const Identity& id, Time now) {
  const std::optional<Time> due = NextDue();
  if (!due || *due > now) return {};
  ++repeatsAsked_;
  // Going through `Outgoing` starts the wait anew, so an unanswered block is asked for once per
  // repeat time, not on every tick.
  return Outgoing({BlockRequest(first_code::kRepeatWanted, expected_, id)}, now);
}

std::vector<Reply> FirstUpdateDevice::Outgoing(std::vector<Reply> replies, Time now) {
  std::vector<Reply> out;
  for (Reply& r : replies) {
    // The device's own packets hold their code least significant byte first, as `Packet` wrote it;
    // the program's packets are read the other way round in `OnRequest`.
    const uint16_t code = GetLe16(r.bytes, 8);
    // The wait starts before the loss is drawn. A request lost on the way must still run out of
    // time, or nobody would ask for that block again and the download would stand still.
    if (code == first_code::kNextBlock || code == first_code::kRepeatWanted) waitingSince_ = now;
    // Status reports are not lost and use up no draw, and with a rate of 0 nothing is drawn.
    // Changing which packets draw shifts every later loss for a given seed.
    if (code != first_code::kAcknowledge && p_.drops.Ppm() && p_.drops.Next()) {
      ++lost_;
      continue;
    }
    out.push_back(std::move(r));
  }
  return out;
}

FirstUpdateDevice::Outcome FirstUpdateDevice::OnRequest(const Request& req, DeviceModel& model, bool onPort,
                                                        Time now) {
  Outcome o;
  // This is a reference into the model, not a copy: what `TakeIdentity` changes shows at once in
  // the packets built afterwards.
  const Identity& id = model.id;
  if (req.bytes.size() < kHeaderSize) return o;
  // Standard requests are answered without a loss draw and even while the device is silent or has
  // failed, so an update can always be started over from here.
  if (req.kind == Kind::Standard) {
    const Bytes payload(req.bytes.begin() + kHeaderSize, req.bytes.end());
    auto ack = [&](uint16_t key) {
      Reply r;
      r.bytes = StandardReplyHeader(kReplyAck, id);
      Bytes body(kAckBodySize + 2, 0);
      PutBe16(body, 0, key);
      r.bytes.insert(r.bytes.end(), body.begin(), body.end());
      return r;
    };
    const bool newFirmware = id.firmware >= kProgrammingCommandFirmware;
    // From 5.14.38 on the programming command enters the boot loader; older firmware takes a
    // device action with the number 5 in payload bytes 12-15. The size is tested first because the
    // number is read from those bytes.
    const bool enters = (req.command == first_code::kProgramming && newFirmware) ||
                        (req.command == first_code::kDeviceAction && !newFirmware && payload.size() >= 16 &&
                         GetBe32(payload, 12) == 5);
    // A password test is only answered; it leaves a running update as it is.
    if (req.command == first_code::kPasswordTest) {
      o.consumed = true;
      o.replies.push_back(ack(model.PasswordMatches(req.command, payload) ? kAckAccepted : kAckPasswordRefused));
    } else if (enters) {
      o.consumed = true;
      // A refused password returns before anything is reset, so an update already under way goes
      // on.
      if (!model.PasswordMatches(req.command, payload)) {
        o.replies.push_back(ack(kAckPasswordRefused));
        return o;
      }
      // Into the boot loader: a new update, the modules of the last one forgotten.
      state_ = State::BootLoader;
      module_ = 0;
      taken_.clear();
      configuration_.clear();
      blocks_.clear();
      failure_.clear();
      // Each fault strikes once per update: these flags remember that it did. The fault settings
      // in `p_` stay, so the next update meets the same faults again.
      silent_ = restarted_ = skipped_ = repeated_ = silenced_ = statusSent_ = false;
      completionLost_ = false;
      waitingSince_.reset();
      firstBegin_.reset();
      // Back to the first draw, so that every update with the same traffic loses the same packets.
      p_.drops.Restart();
      Reply a;
      a.standard = false;
      a.bytes = BootLoaderAnnouncement(id, false, true, p_.networkBlock);
      o.replies.push_back(std::move(a));
    }
    return o;
  }
  if (req.kind != Kind::Programming || req.bytes.size() < kHeader) return o;
  o.consumed = true;
  // The packet still counts as consumed, though nothing answers it, and no loss is drawn for it.
  if (silent_ || state_ == State::Idle || state_ == State::Failed) return o;
  // The way in has its own draw, taken before the packet is looked at. A block lost here leaves
  // the wait running, so `Tick` asks for it again.
  if (p_.drops.Ppm() && p_.drops.Next()) {
    ++lost_;
    return o;
  }
  // The program sends its code most significant byte first, unlike the device.
  const uint16_t code = GetBe16(req.bytes, 8);
  const Bytes body(req.bytes.begin() + kHeader, req.bytes.end());
  switch (code) {
    case first_code::kPending:
      if (state_ == State::Completed) break;
      // `module_` counts the modules already accepted, so this is where an update ends; an empty
      // module list completes at the first pending message. Otherwise the device asks for the
      // configuration, even from the middle of a download, and `module_` stays on the same module.
      if (module_ >= p_.modules.size()) {
        state_ = State::Completed;
        Complete(model, o);
      } else {
        state_ = State::WantConfig;
        o.replies.push_back(Packet(first_code::kConfigurationWanted, id));
      }
      break;
    case first_code::kConfiguration:
      // The state after the awaited one is accepted too: if the options request was lost, the
      // program sends the configuration again and gets that request once more. Options and begin
      // download work the same way.
      if (state_ != State::WantConfig && state_ != State::WantOptions) break;
      if (body.size() != kFirstConfigurationSize) {
        o.replies.push_back(Status(11, id));
        break;
      }
      configuration_ = body;
      // This comes before the reply is built, so the options request already carries the new MAC
      // address and serial number.
      if (onPort) TakeIdentity(body, model);
      state_ = State::WantOptions;
      o.replies.push_back(Packet(first_code::kOptionsWanted, id));
      break;
    case first_code::kOptions:
      if (state_ != State::WantOptions && state_ != State::WantModule) break;
      if (body.size() != kFirstOptionsSize) {
        o.replies.push_back(Status(11, id));
        break;
      }
      state_ = State::WantModule;
      o.replies.push_back(ModuleRequest(id));
      break;
    case first_code::kBeginDownload: {
      if (state_ != State::WantModule && state_ != State::Downloading) break;
      if (body.size() != kFirstBeginSize) {
        o.replies.push_back(Status(12, id));
        break;
      }
      const FirstUpdatePersonality::Module& m = p_.modules.at(module_);
      // A framework module has no family and product to compare. For the others, a begin download
      // for the wrong module ends the update with status 12.
      if (!m.framework && (GetLe16(body, 12) != m.family || GetLe16(body, 14) != m.product)) {
        o.replies.push_back(Status(12, id));
        break;
      }
      ++beginDownloads_;
      // A repeated begin download keeps the first start time and loss count, so the figures of a
      // module include its restarts. The difference is needed because `lost_` runs on across
      // modules and updates.
      if (!firstBegin_) {
        firstBegin_ = now;
        lostAtBegin_ = lost_;
      }
      // Size and CRC are kept as announced, for the `module` answer; the CRC-32 of the text
      // received is given there separately.
      announcedSize_ = GetLe32(body, 16);
      announcedCrc_ = GetLe32(body, 20);
      // A begin download during a download starts the module over: what was taken is dropped and
      // block 1 is asked for.
      blocks_.clear();
      lastTaken_ = 0;
      expected_ = 1;
      state_ = State::Downloading;
      o.replies.push_back(BlockRequest(first_code::kNextBlock, 1, id));
      break;
    }
    case first_code::kBlock:
    case first_code::kRepeatBlock:
      if (state_ != State::Downloading) break;
      o.replies = TakeBlock(req, id, onPort, now);
      break;
    case first_code::kEndOfModule:
      if (state_ != State::Downloading) break;
      o.replies = EndModule(req, id);
      // `EndModule` returns no reply on success, so the state tells the outcome: want-config after
      // an accepted module, failed after a status report. Only an accepted one has a last entry in
      // `taken_` to complete with its time and losses.
      if (state_ == State::WantConfig && firstBegin_ && !taken_.empty()) {
        taken_.back().ms = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *firstBegin_).count());
        taken_.back().lost = lost_ - lostAtBegin_;
        firstBegin_.reset();
        waitingSince_.reset();
      }
      break;
    case first_code::kAbort:
      // Idle ignores programming packets, so only a new entering command goes on from here.
      state_ = State::Idle;
      ++aborts_;
      break;
    default:
      break;
  }
  // Every reply to a programming packet leaves through here; one sent past it would escape the
  // losses and, for a block request, start no wait.
  o.replies = Outgoing(std::move(o.replies), now);
  return o;
}

// Every module is in: the completion report (lost with `lose-completion`), then, with
// `firmware-after`, the restart into the new firmware.
void FirstUpdateDevice::Complete(DeviceModel& model, Outcome& o) {
  if (!p_.loseCompletion || completionLost_)
    o.replies.push_back(Packet(first_code::kCompleted, model.id));
  else
    completionLost_ = true;
  // The new version also governs what follows: which command enters the boot loader and how block
  // numbers are written.
  if (!p_.firmwareAfter) return;
  model.id.firmware = *p_.firmwareAfter;
  model.rebootRequested = true;
}

std::vector<Reply> FirstUpdateDevice::TakeBlock(const Request& req, const Identity& id, bool onPort, Time now) {
  const Bytes b(req.bytes.begin() + kHeader, req.bytes.end());
  if (b.size() != kFirstBlockSize) return {Status(9, id)};
  const uint32_t number = GetLe32(b, 0);
  // A late or doubled block is dropped without an answer and before the wait is cleared, so the
  // request still open keeps its repeat time.
  if (number != expected_) return {};  // not the block asked for
  waitingSince_.reset();
  (void)now;
  // The CRC starts behind the four number bytes, and how far it reaches depends on whether the
  // device is on a port.
  const size_t covered = onPort ? kFirstBlockPortCrc : kFirstBlockText;
  const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), b.data() + 4, static_cast<uInt>(covered)));
  const char* text = reinterpret_cast<const char*>(b.data() + 4);
  const size_t length = strnlen(text, kFirstBlockText);
  // Byte 804 must be 1 and the CRC follows it, least significant byte first. The text must not be
  // empty and must end with a zero byte inside the part the CRC covers; anything else ends the
  // update with status 9.
  if (b.at(804) != 1 || GetLe32(b, 805) != crc || length >= covered || length == 0) return {Status(9, id)};
  if (GetBe16(req.bytes, 8) == first_code::kRepeatBlock) ++repeatsTaken_;
  ++blocksTaken_;
  blocks_[number] = std::string(text, length);
  lastTaken_ = number;
  // The block is stored before the faults are tried. They are tried in this order and each one
  // that strikes returns, so of two set for the same block the earlier one wins.
  if (p_.statusAt == number && !statusSent_) {
    statusSent_ = true;
    return {Status(p_.statusCode, id)};
  }
  if (p_.silentAfter == number && !silenced_) {
    // The wait is already cleared and `expected_` still names this block, so after `silent=off`
    // the device asks for nothing by itself but would take this block again.
    silenced_ = silent_ = true;
    return {};
  }
  if (p_.restartAt == number && !restarted_) {
    // It lost its place: what it took is gone, and it starts over at block 1 when the
    // begin download comes again.
    restarted_ = true;
    blocks_.clear();
    // No block counted from 1 fits this number, and with the wait cleared `Tick` stays quiet too.
    // The state remains downloading, so that a new begin download is accepted.
    expected_ = 0;
    return {};
  }
  if (p_.repeatAt == number && !repeated_) {
    repeated_ = true;
    // `expected_` is not moved on, so the second copy is accepted and replaces the first under the
    // same number.
    return {BlockRequest(first_code::kRepeatWanted, number, id)};
  }
  expected_ = number + 1;
  if (p_.skipAt == number && !skipped_) {
    skipped_ = true;
    // With `skip-at` 5 the device asks for block 7 after block 5. Block 6 is then missing, and
    // `EndModule` reports status 10 when it meets 7 where 6 is due.
    expected_ = number + 2;
  }
  // The device does not know which block is the last: after it, it asks for one more, and the end
  // of module comes instead.
  return {BlockRequest(first_code::kNextBlock, expected_, id)};
}

// The module as the blocks carried it: every block from 1 on, every record well formed,
// an end-of-file record last; otherwise status 10.
std::vector<Reply> FirstUpdateDevice::EndModule(const Request& req, const Identity& id) {
  const Bytes body(req.bytes.begin() + kHeader, req.bytes.end());
  if (body.size() != 9) return {Status(10, id)};
  Taken t{};
  const FirstUpdatePersonality::Module& m = p_.modules.at(module_);
  t.family = m.family;
  t.product = m.product;
  t.framework = body[0] != 0;
  t.size = announcedSize_;
  t.crc = announcedCrc_;
  uint32_t next = 1;
  for (const auto& [number, text] : blocks_) {
    // The count relies on `blocks_` giving its numbers in ascending order; a first block other
    // than 1 or any gap fails here.
    if (number != next++) return {Status(10, id)};
    t.records += text;
    t.longestBlock = std::max(t.longestBlock, text.size());
  }
  t.blocks = blocks_.size();
  if (t.blocks == 0 || t.framework != m.framework) return {Status(10, id)};
  uint8_t type = 0xFF;
  for (size_t at = 0; at < t.records.size();) {
    // The blocks were joined first, so a record may run across two of them. Each reaches up to the
    // next colon or the end of the text; a line break between records would count as part of one
    // and fail it.
    const size_t end = std::min(t.records.find(':', at + 1), t.records.size());
    if (!RecordChecks(t.records.substr(at, end - at), &type)) return {Status(10, id)};
    at = end;
  }
  // `type` holds the type of the last record checked, so the text has to finish with an
  // end-of-file record.
  if (type != 1) return {Status(10, id)};
  taken_.push_back(std::move(t));
  blocks_.clear();
  // Nothing of the device's progress changes before all checks have passed. Moving the index here
  // is what makes the next pending message ask for the following module or complete.
  ++module_;
  state_ = State::WantConfig;
  return {};
}

std::string FirstUpdateDevice::Control(const ControlLine& c) {
  const std::string what = c.words.empty() ? std::string() : c.words.front();
  // `v` is left alone when the key is absent; each option below therefore reads it only after
  // `arg` has returned true.
  auto arg = [&](const char* k, std::string* v) {
    auto it = c.args.find(k);
    if (it == c.args.end()) return false;
    *v = it->second;
    return true;
  };
  std::string v;
  if (what == "set") {
    // Options are applied one after another, so an error in a later one leaves the earlier ones in
    // force: `modules=fw repeat=0` changes the list and then returns the error.
    if (arg("modules", &v)) {
      std::vector<FirstUpdatePersonality::Module> modules;
      std::stringstream in(v);
      std::string item;
      // "372:12,fw" gives two modules, the second a framework; an empty value gives an empty list.
      while (std::getline(in, item, ',')) {
        FirstUpdatePersonality::Module m;
        if (item == "fw") {
          m.framework = true;
        } else {
          const size_t colon = item.find(':');
          auto f = colon == std::string::npos ? std::nullopt : ParseNumber(item.substr(0, colon), 0xFFFF);
          auto p = colon == std::string::npos ? std::nullopt : ParseNumber(item.substr(colon + 1), 0xFFFF);
          if (!f || !p) return "error modules is a list of FAMILY:PRODUCT or fw";
          m.family = static_cast<uint16_t>(*f);
          m.product = static_cast<uint16_t>(*p);
        }
        modules.push_back(m);
      }
      p_.modules = modules;
    }
    if (arg("repeat", &v)) {
      auto ms = ParseNumber(v, 600000);
      if (!ms || *ms == 0) return "error repeat is 1 to 600000 ms";
      p_.repeatMs = static_cast<int>(*ms);
    }
    if (arg("serial-invalid", &v)) {
      if (v != "0" && v != "1") return "error serial-invalid is 0 or 1";
      p_.serialInvalid = v == "1";
    }
    if (arg("network-block", &v)) {
      if (v != "0" && v != "1") return "error network-block is 0 or 1";
      p_.networkBlock = v == "1";
    }
    if (arg("firmware-after", &v)) {
      if (v == "none") {
        p_.firmwareAfter.reset();
      } else {
        const auto version = ParseVersion(v);
        if (!version) return "error firmware-after is MAJOR.MINOR.PATCH or none";
        p_.firmwareAfter = *version;
      }
    }
    return "ok";
  }
  if (what == "fault") {
    struct Field {
      const char* key;
      uint32_t* value;
    };
    const Field fields[] = {{"silent-after", &p_.silentAfter}, {"restart-at", &p_.restartAt},
                            {"skip-at", &p_.skipAt}, {"repeat-at", &p_.repeatAt}};
    // Blocks are counted from 1, so 0 switches one of these off. Setting a fault that has already
    // struck does not arm it again within the same update.
    for (const Field& f : fields) {
      if (!arg(f.key, &v)) continue;
      auto n = ParseNumber(v, 0xFFFFFFFFu);
      if (!n) return std::string("error ") + f.key + " is a block number";
      *f.value = static_cast<uint32_t>(*n);
    }
    if (arg("status", &v)) {
      // CODE@BLOCK, or off
      if (v == "off") {
        p_.statusAt = 0;
      } else {
        const size_t at = v.find('@');
        if (at == std::string::npos) return "error status is CODE@BLOCK (code 9-14) or off";
        // "10@3" makes the device take block 3 and then answer it with status 10. `ParseNumber` is
        // given the upper limit, the lower one is tested below.
        const auto code = ParseNumber(v.substr(0, at), 14);
        const auto block = ParseNumber(v.substr(at + 1), 0xFFFFFFFFu);
        if (!code.has_value() || !block.has_value() || code.value() < 9)
          return "error status is CODE@BLOCK (code 9-14) or off";
        p_.statusCode = static_cast<uint16_t>(code.value());
        p_.statusAt = static_cast<uint32_t>(block.value());
      }
    }
    if (arg("drop", &v)) {
      // percent with up to four decimals
      const double percent = std::strtod(v.c_str(), nullptr);
      if (percent < 0 || percent > 100) return "error drop is a percentage";
      std::string seed;
      auto n = arg("seed", &seed) ? ParseNumber(seed, ~uint64_t{0}) : std::optional<uint64_t>(0);
      if (!n) return "error seed is a number";
      // The schedule counts in parts per million: 2.5 percent becomes 25000, and the added half
      // rounds to the nearest whole number. Without `seed` the seed is 0.
      p_.drops.Set(static_cast<uint32_t>(percent * 10000 + 0.5), *n);
    }
    if (arg("silent", &v)) {
      if (v != "off") return "error silent is off";
      silent_ = false;
    }
    if (arg("lose-completion", &v)) {
      if (v != "0" && v != "1") return "error lose-completion is 0 or 1";
      p_.loseCompletion = v == "1";
    }
    return "ok";
  }
  if (what == "status") {
    // `modules` and `configured` speak of the current update, as entering the boot loader empties
    // them; the counters run on until `reset`.
    std::string r = "ok state=" + std::string(StateName(state_)) + " silent=" + (silent_ ? "1" : "0") +
                    " modules=" + std::to_string(taken_.size()) + " blocks=" + std::to_string(blocksTaken_) +
                    " repeats=" + std::to_string(repeatsTaken_) + " begins=" + std::to_string(beginDownloads_) +
                    " aborts=" + std::to_string(aborts_) + " asked-again=" + std::to_string(repeatsAsked_) +
                    " lost=" + std::to_string(lost_) + " configured=" + (configuration_.empty() ? "0" : "1");
    if (!failure_.empty()) r += " failure=" + failure_;
    return r;
  }
  if (what == "config") return "ok hex=" + Hex(configuration_);
  if (what == "module") {
    // With records=0 the records are left out (a large module's would not fit a line).
    auto n = arg("index", &v) ? ParseNumber(v, 1000) : std::nullopt;
    if (!n || *n >= taken_.size()) return "error index is a module taken (0 on)";
    const Taken& t = taken_[*n];
    // This lets a caller compare the received text with its own even when `records=0` leaves it
    // out.
    const uint32_t recordsCrc = static_cast<uint32_t>(crc32(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(t.records.data()), static_cast<uInt>(t.records.size())));
    char head[256];
    std::snprintf(head, sizeof head,
                  "ok family=%u product=%u framework=%d size=%u crc=%08x blocks=%zu longest=%zu ms=%llu lost=%llu "
                  "chars=%zu records-crc=%08x",
                  t.family, t.product, t.framework ? 1 : 0, t.size, t.crc, t.blocks, t.longestBlock,
                  static_cast<unsigned long long>(t.ms), static_cast<unsigned long long>(t.lost), t.records.size(),
                  recordsCrc);
    if (arg("records", &v) && v == "0") return head;
    return std::string(head) + " records=" + t.records;
  }
  // The whole object is replaced, so settings, faults and counters go too, whereas entering the
  // boot loader clears only the state of the update.
  if (what == "reset") {
    *this = FirstUpdateDevice{};
    return "ok";
  }
  return "error update-first set|fault|status|config|module|reset";
}

}  // namespace devsim
