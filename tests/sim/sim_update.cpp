/*
 * Plays the device's side of a firmware download as a state machine, with faults a test can switch
 * on. OnRequest consumes the download messages and leaves the rest to the device model; AfterModel
 * opens an update once the model has accepted a log-in. From then on the device leads: Ask sends a
 * request and keeps it in pending_, the program's answer makes Download move the state and ask for
 * the next thing, and Tick repeats a request that stays unanswered until the retries run out. The
 * last entry of modules_ is the module in progress. Control changes settings and faults and
 * reports results.
 */
#include "sim_update.h"

#include <zlib.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <type_traits>

#include "corvalink/device_constants.h"

namespace devsim {

namespace code = update_code;
namespace status = update_status;

namespace {

// Bounds dropLog_ in long runs: the oldest draw numbers fall out first, while dropped_ still
// counts them all.
constexpr size_t kDropLogKept = 64;
constexpr size_t kAckPayloadSize = 2 + kAckBodySize;
// Limits the records in modules_ as well as what the control lines accept for the module list,
// lose-end and n.
constexpr size_t kMaxModules = 64;
// Sent for a bad guard word or a programming command without a log-in. It bypasses Fail, so the
// state stays as it is and reports_ does not show it.
constexpr uint16_t kAckRefused = 1;

uint32_t Guard() { return corva::kDefaultCmdGuardWord; }

// Every encrypted message of the download protocol opens with the guard word, most
// significant byte first.
Bytes WithGuard(size_t size) {
  // The size must be at least 4, because the guard word is written at offset 0. The other bytes
  // stay zero until the caller fills them.
  Bytes p(size, 0);
  PutBe32(p, 0, Guard());
  return p;
}

// Decrypting with a wrong key yields noise rather than an error, so this comparison is what tells
// a good message from a bad one. The size test comes first so that a short message is never read
// past its end.
bool GuardOk(const Bytes& plain) { return plain.size() >= 4 && GetBe32(plain, 0) == Guard(); }

// The largest image a module's address space takes.
uint32_t Capacity(uint16_t product) {
  switch (product) {
    case 12: return 0x00080000;             // 0x00000000-0x0007FFFF
    // Both ends of the range count: 0x1D8000 - 0x28000 is 0x1B0000, and the one added makes
    // 0x1B0001 bytes.
    case 13: return 0x001D8000 - 0x28000 + 1;  // 0x00028000-0x001D8000
    case 14: return 0x00028000;             // 0x00000000-0x00027FFF
    default: return 16u << 20;
  }
}

// The programming flag bits that select a product when the control line names none. An unlisted
// product gets all bits set, so any non-zero flag word selects it.
uint32_t DefaultBits(uint16_t product) {
  switch (product) {
    case 12: return 0x04;
    case 13: return 0x02;
    case 14: return 0x01;
    default: return 0xFFFFFFFFu;
  }
}

// splitmix64: small, fast and the same everywhere, so a seed means the same schedule on
// every build.
uint64_t SplitMix(uint64_t& s) {
  // The state only moves on by a fixed step and the mixing works on a copy, so draw number n
  // depends on nothing but the seed and n.
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string HexWord(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

std::string VersionText(const std::array<uint8_t, 3>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

// "5", "0.5", "12.25" (a "%" after it is allowed: %25 on a control line): a percentage
// with up to four decimals, in parts per million.
std::optional<uint32_t> ParsePercent(std::string s) {
  if (!s.empty() && s.back() == '%') s.pop_back();
  // At most 12 characters keep whole below 10^12, so the multiplication by 10000 further down
  // cannot overflow 64 bits.
  if (s.empty() || s.size() > 12) return std::nullopt;
  uint64_t whole = 0, frac = 0;
  int fracDigits = 0;
  bool dot = false;
  for (char ch : s) {
    if (ch == '.' && !dot) {
      dot = true;
      continue;
    }
    if (ch < '0' || ch > '9') return std::nullopt;
    if (dot) {
      if (++fracDigits > 4) return std::nullopt;
      frac = frac * 10 + static_cast<uint64_t>(ch - '0');
    } else {
      whole = whole * 10 + static_cast<uint64_t>(ch - '0');
    }
  }
  // A trailing dot as in "5." is refused, while ".5" passes with a whole part of 0. The loop then
  // pads the fraction to four digits: "12.25" has frac 25, which becomes 2500, and 12 * 10000 +
  // 2500 gives 122500 ppm.
  if (dot && fracDigits == 0) return std::nullopt;
  while (fracDigits++ < 4) frac *= 10;
  const uint64_t ppm = whole * 10000 + frac;
  if (ppm > 1000000) return std::nullopt;
  return static_cast<uint32_t>(ppm);
}

// The inverse of ParsePercent, with either no decimals or all four: 50000 gives "5" and 122500
// gives "12.2500".
std::string PercentText(uint32_t ppm) {
  char b[32];
  if (ppm % 10000 == 0) std::snprintf(b, sizeof b, "%u", ppm / 10000);
  else std::snprintf(b, sizeof b, "%u.%04u", ppm / 10000, ppm % 10000);
  return b;
}

// Refuses the first key that is not listed, so that a misspelt setting gives an error instead of
// being silently passed over. Callers list "mac" too, since it arrives among the arguments.
bool OnlyKeys(const ControlLine& c, std::initializer_list<const char*> keys, std::string* err) {
  for (const auto& kv : c.args)
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return kv.first == k; })) {
      *err = "error unknown key " + kv.first;
      return false;
    }
  return true;
}

}  // namespace

uint32_t Crc32(const uint8_t* p, size_t n) {
  // The inner call with a null buffer yields zlib's starting value. crc32_z takes a size_t length,
  // so a large image needs no splitting.
  return static_cast<uint32_t>(crc32_z(crc32_z(0L, Z_NULL, 0), p, n));
}

// ---- drop schedule ---------------------------------------------------------------------------

void DropSchedule::Set(uint32_t ppm, uint64_t seed) {
  // The limit equals the range of the draw in Next: 1000000 ppm loses everything, since a draw is
  // at most 999999, and 0 loses nothing.
  ppm_ = std::min<uint32_t>(ppm, 1000000);
  seed_ = seed;
  state_ = seed;
}

bool DropSchedule::Next() {
  const uint64_t r = SplitMix(state_) % 1000000;  // drawn even at 0 %: the schedule stays the same
  return r < ppm_;
}

// ---- the device's side ---------------------------------------------------------------------

const char* UpdateDevice::StateName(State s) {
  switch (s) {
    case State::Idle: return "idle";
    case State::LoggedIn: return "logged-in";
    case State::WantConfig: return "want-config";
    case State::WantOptions: return "want-options";
    case State::WantBegin: return "want-begin";
    case State::Downloading: return "downloading";
    case State::WantEnd: return "want-end";
    case State::Completing: return "completing";
    case State::Restarting: return "restarting";
    case State::Failed: return "failed";
  }
  return "?";
}

// A version set on the control line wins; without one the identity of the device model is used.
std::array<uint8_t, 3> UpdateDevice::BootLoader(const Identity& id) const {
  return personality.bootLoader ? *personality.bootLoader : id.bootLoader;
}

// A silence fault lasts until it is lifted by a control line, whereas a restart ends by itself
// once downUntil_ is reached.
bool UpdateDevice::Down(Time now) const { return mute_ || (state_ == State::Restarting && now < downUntil_); }

// Dropping the pending request keeps Tick from repeating it after the device has come back.
void UpdateDevice::GoDown(Time until) {
  state_ = State::Restarting;
  downUntil_ = until;
  pending_.reset();
}

// Decides the loss of one message in either direction and takes one draw from the schedule for it.
// In Idle and Restarting no draw is taken, so traffic outside an update does not shift the
// schedule. The log holds draw numbers counted from 1, not block numbers.
bool UpdateDevice::DropNow() {
  if (state_ == State::Idle || state_ == State::Restarting) return false;  // only after a log-in
  ++draws_;
  if (!drops.Next()) return false;
  ++dropped_;
  dropLog_.push_back(draws_);
  while (dropLog_.size() > kDropLogKept) dropLog_.pop_front();
  CountLoss();
  return true;
}

void UpdateDevice::CountLoss() {
  // A loss is charged to the last module only while its data is coming in. Losses before its begin
  // message or after its result is set show up in the overall counters alone.
  if (!modules_.empty() && modules_.back().began && modules_.back().result == "loading") ++modules_.back().lost;
}

bool UpdateDevice::LoseEnd() {
  // AskModule adds one record per module, so the size of modules_ is the 1-based number of the
  // current one: with loseEnd 2, the end message of the second module is lost. The fault clears
  // itself, which lets the repeated message through.
  if (faults.loseEnd == 0 || state_ != State::WantEnd || modules_.size() != static_cast<size_t>(faults.loseEnd))
    return false;
  faults.loseEnd = 0;
  ++lostEnds_;
  CountLoss();
  return true;
}

std::vector<Reply> UpdateDevice::Outgoing(std::vector<Reply> replies) {
  std::vector<Reply> out;
  for (Reply& r : replies) {
    // A status report is never lost: the program would only run into its time-out, which
    // the silence fault tests on its own.
    if (GetBe16(r.bytes, 8) != kReplyAck && DropNow()) continue;
    out.push_back(std::move(r));
  }
  return out;
}

Reply UpdateDevice::Encrypted(const DeviceModel& model, uint16_t replyCode, const Bytes& plain) const {
  Iv iv{};
  // Draws again until some byte is non-zero. If the random source fails, the fixed fill ends the
  // loop, so it cannot spin for ever.
  while (std::all_of(iv.begin(), iv.end(), [](uint8_t b) { return b == 0; }))
    if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) iv.fill(0xA5);
  Reply r;
  r.standard = false;
  r.bytes = NewerReplyHeader(replyCode, model.id);
  // The receiver needs this same vector to decrypt, so it travels in the clear in the header, from
  // byte 16 on.
  std::copy(iv.begin(), iv.end(), r.bytes.begin() + 16);
  const Bytes cipher = AesCfb128(model.DeviceKeyBytes(), iv, plain, true);
  r.bytes.insert(r.bytes.end(), cipher.begin(), cipher.end());
  return r;
}

// An acknowledgement 0x8007 carrying a status code, plain: the code big-endian, 256 zero
// bytes.
Reply UpdateDevice::Report(const DeviceModel& model, uint16_t statusCode) {
  Reply r;
  r.standard = false;
  r.bytes = NewerReplyHeader(kReplyAck, model.id);
  Bytes p(kAckPayloadSize, 0);
  PutBe16(p, 0, statusCode);
  r.bytes.insert(r.bytes.end(), p.begin(), p.end());
  return r;
}

// Ends the update with a status report. The pending request goes, so Tick has nothing left to
// repeat, and a new programming command is accepted from Failed without another log-in. The caller
// sets the module's result, as this method only records the code.
std::vector<Reply> UpdateDevice::Fail(const DeviceModel& model, uint16_t statusCode) {
  reports_.push_back(statusCode);
  state_ = State::Failed;
  pending_.reset();
  return {Report(model, statusCode)};
}

// Turns the device mute when the configured stage is reached, with the block number compared only
// for the "block" stage. silentAt stays set, so a reset lifts the muteness but the fault strikes
// again at the next such stage; silent=off clears both.
bool UpdateDevice::Silences(const std::string& stage, int block) {
  if (faults.silentAt != stage) return false;
  if (stage == "block" && faults.silentBlock != block) return false;
  mute_ = true;
  pending_.reset();
  return true;
}

// Sends a request and remembers it for Tick. trigger is the command that led to it, by which
// AnswerAgain recognises a repeated message from the program. A silenced stage leaves nothing
// pending, so nothing is repeated either.
std::vector<Reply> UpdateDevice::Ask(const DeviceModel& model, uint16_t askCode, Bytes plain, uint16_t trigger,
                                     Time now) {
  const char* stage = askCode == code::kConfigurationWanted ? "config"
                      : askCode == code::kOptionsWanted     ? "options"
                      : askCode == code::kModuleWanted      ? "module"
                      : askCode == code::kNextBlock         ? "block"
                      : askCode == code::kCompleted         ? "completed"
                                                            : "";
  if (Silences(stage, askCode == code::kNextBlock ? expected_ : 0)) return {};
  // Encrypting comes before the move, which empties plain. The request becomes pending before
  // Outgoing may lose it, so a lost first sending is still repeated.
  Reply r = Encrypted(model, askCode, plain);
  pending_ = Pending{askCode, std::move(plain), trigger, now, 0};
  return Outgoing({std::move(r)});
}

// 0x8052: repeat count at 4, the block number big-endian at 5-6.
std::vector<Reply> UpdateDevice::AskBlock(const DeviceModel& model, int block, Time now) {
  // Must be set before Ask, which hands expected_ to the silence check, and it is also the only
  // block number Download will accept next.
  expected_ = block;
  blockRepeat_ = 0;
  Bytes p = WithGuard(7);
  p[4] = 0;
  PutBe16(p, 5, static_cast<uint16_t>(block));
  return Ask(model, code::kNextBlock, std::move(p), code::kBlock, now);
}

// 0x8062: module family id at 4, product id at 6 (both big-endian), boot-loader version at
// 8-10, block size big-endian at 11-12.
std::vector<Reply> UpdateDevice::AskModule(const DeviceModel& model, uint16_t trigger, Time now) {
  // asked_ holds indices into personality.modules, and current_ is the position within asked_.
  const auto& m = personality.modules.at(asked_.at(current_));
  Module rec;
  rec.family = personality.family;
  rec.product = m.product;
  // The record is added before the program has begun, so modules_.back() is already the right one
  // when the begin message arrives and its product can be compared with the one asked for.
  if (modules_.size() < kMaxModules) modules_.push_back(std::move(rec));
  Bytes p = WithGuard(13);
  PutBe16(p, 4, personality.family);
  PutBe16(p, 6, m.product);
  const auto bv = BootLoader(model.id);
  std::copy(bv.begin(), bv.end(), p.begin() + 8);
  PutBe16(p, 11, personality.blockSize);
  state_ = State::WantBegin;
  return Ask(model, code::kModuleWanted, std::move(p), trigger, now);
}

// The module is over: it must be exactly as long as announced and have the announced CRC.
std::vector<Reply> UpdateDevice::EndModule(const DeviceModel& model, Time now) {
  Module& m = modules_.back();
  if (m.began) m.ms = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - *m.began).count());
  // The length is compared first, so a short image fails without its CRC being worked out. The
  // badCrcImage fault forces the same failure once and then clears itself.
  const bool crcOk = m.bytes.size() == m.size && Crc32(m.bytes.data(), m.bytes.size()) == m.crc;
  if (!crcOk || faults.badCrcImage) {
    faults.badCrcImage = false;
    m.result = "crc-image";
    return Fail(model, status::kCrcImage);
  }
  m.result = "ok";
  // With two modules asked for, current_ goes from 0 to 1 and the second is requested; after that
  // it reaches 2, and the completed message goes out instead. Both carry the end of module as
  // trigger, so a repeated end message gets the same request again.
  ++current_;
  if (current_ < asked_.size()) return AskModule(model, code::kEndOfModule, now);
  state_ = State::Completing;
  return Ask(model, code::kCompleted, WithGuard(4), code::kEndOfModule, now);
}

// Covers a request that was lost on its way: the program, hearing nothing, sends its last message
// again and gets the pending request once more instead of having the step done twice. The repeat
// count starts over because the program is evidently still there. True means the message is dealt
// with, even if the drop schedule swallowed the reply.
bool UpdateDevice::AnswerAgain(const DeviceModel& model, uint16_t trigger, Time now, std::vector<Reply>& replies) {
  if (!pending_ || pending_->trigger != trigger || (state_ != State::WantBegin && state_ != State::Completing))
    return false;
  pending_->lastSent = now;
  pending_->repeats = 0;
  replies = Outgoing({Encrypted(model, pending_->code, pending_->plain)});
  return true;
}

UpdateDevice::Outcome UpdateDevice::OnRequest(const Request& req, const DeviceModel& model, Time now) {
  Outcome out;
  // Without this, a request arriving before the next Tick would find a device that still counts as
  // restarting although its time is up.
  if (state_ == State::Restarting && now >= downUntil_) state_ = State::Idle;
  if (Down(now)) {
    out.consumed = true;  // hears it, answers nothing
    return out;
  }
  // An outcome that is not consumed leaves the message to the device model. The size test also
  // guards the payload copy below, which starts after the header.
  if (req.kind != Kind::Newer || (req.command & kReplyBit) || req.bytes.size() < kHeaderSize) return out;
  const uint16_t c = req.command;
  const Bytes payload(req.bytes.begin() + kHeaderSize, req.bytes.end());
  if (c == code::kLogIn) {
    if (req.encrypted && Silences("handshake")) out.consumed = true;
    return out;  // the model answers it; AfterModel sees whether it was accepted
  }
  bool download = false;
  // The download commands split by encryption: these five count only when encrypted, while end of
  // module, abort and the completion acknowledgement come in plain. Programming exists in both
  // forms with different meanings.
  if (req.encrypted) {
    download = c == code::kProgramming || c == code::kBeginDownload || c == code::kBlock ||
               c == code::kConfiguration || c == code::kOptions;
    if (download && !model.HasPassword()) return out;  // no key: the model refuses it
  } else if (c == code::kProgramming) {
    // The completion acknowledgement: 15 zero bytes, then 0x40.
    download = payload.size() == kProgrammingSize && payload[15] == kCompletionAckByte &&
               std::all_of(payload.begin(), payload.begin() + 15, [](uint8_t b) { return b == 0; });
  } else {
    download = c == code::kEndOfModule || c == code::kAbort;
  }
  if (!download) return out;
  out.consumed = true;
  // Tested before the drop schedule, so an end message lost by this fault takes no draw and the
  // later losses fall where they would have fallen anyway.
  if (c == code::kEndOfModule && !req.encrypted && LoseEnd()) return out;  // lost on the way
  if (DropNow()) return out;  // lost on the way
  out.replies = Download(req, payload, model, now).replies;
  // The silence may have begun inside Download, after an earlier reply was already queued. With
  // silent=config, for instance, the programming answer is ready before Ask turns the device mute,
  // and it must not go out.
  if (mute_) out.replies.clear();
  return out;
}

UpdateDevice::Outcome UpdateDevice::Download(const Request& req, const Bytes& payload, const DeviceModel& model,
                                              Time now) {
  Outcome out;
  out.consumed = true;
  const uint16_t c = req.command;
  // Captures by reference and returns out as it stands, so replies queued before the call are
  // still sent.
  auto ignore = [&]() -> Outcome {
    ++ignored_;
    return out;
  };

  if (!req.encrypted) {
    if (c == code::kProgramming) {
      // Completion acknowledged: the device restarts into its new firmware.
      if (state_ != State::Completing) return ignore();
      GoDown(now + std::chrono::milliseconds(personality.restartMs));
      return out;
    }
    if (c == code::kAbort) {
      if (state_ == State::Idle) return ignore();
      if (!modules_.empty() && (modules_.back().result == "asked" || modules_.back().result == "loading"))
        modules_.back().result = "aborted";
      pending_.reset();
      state_ = State::LoggedIn;  // still logged in: a new programming command starts over
      return out;
    }
    // End of module: nine zero bytes.
    if (payload.size() < kEndOfModuleSize) return ignore();
    // Applies once the module has already been closed: the state is then WantBegin or Completing,
    // and checking the image a second time would be wrong.
    if (AnswerAgain(model, code::kEndOfModule, now, out.replies)) return out;
    if (state_ == State::WantEnd) {
      out.replies = EndModule(model, now);
      return out;
    }
    if (state_ == State::Downloading) {
      // Ended before every byte came: the image does not check out.
      modules_.back().result = "crc-image";
      out.replies = Fail(model, status::kCrcImage);
      return out;
    }
    return ignore();
  }

  // The payload is decrypted with the vector that came in the request's own header, so each
  // message can be read without the ones before it.
  Iv iv = req.iv;
  const Bytes plain = AesCfb128(model.DeviceKeyBytes(), iv, payload, false);
  if (!GuardOk(plain)) {
    out.replies.push_back(Report(model, kAckRefused));  // a wrong key, or not meant for us
    return out;
  }

  switch (c) {
    case code::kProgramming: {
      if (plain.size() < kProgrammingSize) return ignore();
      if (state_ == State::Idle) {
        out.replies.push_back(Report(model, kAckRefused));  // no log-in first
        return out;
      }
      Bytes answer = WithGuard(kProgrammingSize);
      PutBe32(answer, 12, personality.programmingAnswer);
      // The answer goes out in whatever state the update is. During a download, for instance, the
      // program gets it while the message counts as ignored and the download carries on
      // undisturbed.
      out.replies = Outgoing({Encrypted(model, code::kProgrammingAnswer, answer)});
      if (state_ == State::WantConfig && pending_) {
        // Sent again: the configuration request goes again too.
        pending_->lastSent = now;
        pending_->repeats = 0;
        for (Reply& r : Outgoing({Encrypted(model, pending_->code, pending_->plain)})) out.replies.push_back(std::move(r));
        return out;
      }
      // Only a fresh log-in or a failed update may start over here; from any other state the
      // program has to abort first, which leads back to LoggedIn.
      if (state_ != State::LoggedIn && state_ != State::Failed) return ignore();
      // A new update: what the last one left is forgotten.
      programmingFlags_ = GetBe32(plain, 12);
      modules_.clear();
      reports_.clear();
      asked_.clear();
      current_ = 0;
      configuration_.clear();
      options_.clear();
      state_ = State::WantConfig;
      Bytes p = WithGuard(7);
      const auto bv = BootLoader(model.id);
      std::copy(bv.begin(), bv.end(), p.begin() + 4);
      for (Reply& r : Ask(model, code::kConfigurationWanted, std::move(p), code::kProgramming, now))
        out.replies.push_back(std::move(r));
      return out;
    }

    case code::kConfiguration: {
      if (plain.size() < kConfigurationSize) return ignore();
      // WantOptions is allowed as well: if the options request was lost, the program sends its
      // configuration again, which replaces the stored one and brings the request again.
      if (state_ != State::WantConfig && state_ != State::WantOptions) return ignore();
      if (plain[17] > 8) {  // room for eight MAC addresses
        out.replies = Fail(model, status::kInvalidConfiguration);
        return out;
      }
      configuration_.assign(plain.begin(), plain.begin() + kConfigurationSize);
      state_ = State::WantOptions;
      out.replies = Ask(model, code::kOptionsWanted, WithGuard(4), code::kConfiguration, now);
      return out;
    }

    case code::kOptions: {
      if (plain.size() < kOptionsSize) return ignore();
      // Must come before the state test, because by the time the options are repeated the state is
      // already WantBegin or Completing and the message would be ignored.
      if (AnswerAgain(model, code::kOptions, now, out.replies)) return out;
      if (state_ != State::WantOptions) return ignore();
      // The option field (13-29) is kept as it came: it stays scrambled.
      options_.assign(plain.begin() + 13, plain.begin() + kOptionsSize);
      asked_.clear();
      // Any shared bit selects a module, in the order of the personality. Flags 0x05 with the
      // default bits pick products 12 (0x04) and 14 (0x01) but not 13 (0x02).
      for (size_t i = 0; i < personality.modules.size(); ++i)
        if (programmingFlags_ & personality.modules[i].flagBits) asked_.push_back(i);
      current_ = 0;
      if (asked_.empty()) {
        state_ = State::Completing;  // nothing to load: provisioning only
        out.replies = Ask(model, code::kCompleted, WithGuard(4), code::kOptions, now);
        return out;
      }
      out.replies = AskModule(model, code::kOptions, now);
      return out;
    }

    case code::kBeginDownload: {
      if (plain.size() < kBeginDownloadSize) return ignore();
      // A begin message in the middle of a download, or after the last block, starts the same
      // module over from block 1.
      if (state_ != State::WantBegin && state_ != State::Downloading && state_ != State::WantEnd) return ignore();
      if (modules_.empty()) return ignore();
      Module& m = modules_.back();
      const uint16_t family = GetBe16(plain, 12), product = GetBe16(plain, 14);
      const uint32_t size = GetBe32(plain, 16), crc = GetBe32(plain, 20);
      // Kept from the first begin message, so the reported time includes every fresh start of the
      // module.
      if (!m.began) m.began = now;
      m.family = family;
      m.size = size;
      m.crc = crc;
      m.bytes.clear();
      m.blocks = 0;
      // The product must be the one AskModule asked for. The size is bounded here before reserve
      // uses it, so an absurd announcement cannot claim memory.
      if (family != personality.family || product != m.product || size == 0 || size > Capacity(m.product)) {
        m.result = "invalid";
        out.replies = Fail(model, status::kInvalidBinary);
        return out;
      }
      m.result = "loading";
      m.bytes.reserve(size);
      state_ = State::Downloading;  // (again from block 1 when it was under way)
      out.replies = AskBlock(model, 1, now);
      return out;
    }

    case code::kBlock: {
      if (plain.size() < kBlockSize) return ignore();
      const int block = GetBe16(plain, 4);
      if (state_ != State::Downloading || block != expected_) return ignore();  // one it has, or did not ask for
      Module& m = modules_.back();
      const size_t length = GetBe16(plain, 7);
      const uint32_t crc = GetBe32(plain, kBlockCrcAt);
      // Blocks count from 1. With 512-byte blocks and an image of 1200 bytes, block 3 starts at
      // 1024 and must carry min(512, 1200 - 1024) = 176 bytes; a full or shorter length there is
      // refused.
      const uint64_t offset = static_cast<uint64_t>(block - 1) * personality.blockSize;
      const uint64_t want = std::min<uint64_t>(personality.blockSize, m.size - m.bytes.size());
      const bool lengthOk = length == want && length <= kBlockDataMax && offset == m.bytes.size();
      // The CRC is worked out only after the length has passed, since the length comes from the
      // message and decides how many bytes are read.
      const bool crcOk = lengthOk && Crc32(plain.data() + kBlockDataAt, length) == crc;
      if (!crcOk || faults.badCrcBlock == block) {
        if (faults.badCrcBlock == block) faults.badCrcBlock = 0;
        m.result = "crc-block";
        out.replies = Fail(model, status::kCrcBlock);
        return out;
      }
      m.bytes.insert(m.bytes.end(), plain.begin() + kBlockDataAt, plain.begin() + kBlockDataAt + length);
      ++m.blocks;
      // The block has been stored but is not acknowledged: the device simply vanishes for rebootMs
      // and comes back in Idle, so the program has to log in again. This fault is tested before
      // restartAt and leaves that one armed if both name the same block.
      if (faults.rebootAt == block) {
        faults.rebootAt = 0;
        m.result = "lost";
        GoDown(now + std::chrono::milliseconds(faults.rebootMs));
        return out;
      }
      if (faults.restartAt == block) {
        faults.restartAt = 0;
        ++restarts_;
        // Everything received so far is thrown away and block 1 is asked for again, while the
        // announced size and CRC stay valid, so no new begin message is needed.
        m.bytes.clear();
        m.blocks = 0;
        out.replies = AskBlock(model, 1, now);
        return out;
      }
      // In the example of 1200 bytes this happens with block 3, and the request for block 4 tells
      // the program that all data has arrived. In WantEnd a further block is ignored; the end of
      // module is what moves things on.
      if (m.bytes.size() >= m.size) state_ = State::WantEnd;  // asks for the block after the last
      out.replies = AskBlock(model, block + 1, now);
      return out;
    }
  }
  return ignore();
}

// Runs on the model's own replies, because only they show whether the log-in was accepted.
// modules_ and reports_ are left alone, so the last update can still be read until the next
// programming command.
void UpdateDevice::AfterModel(const Request& req, const std::vector<Reply>& replies, Time) {
  if (req.kind != Kind::Newer || req.command != code::kLogIn || !req.encrypted) return;
  const bool accepted = std::any_of(replies.begin(), replies.end(), [](const Reply& r) {
    const uint16_t c = GetBe16(r.bytes, 8);
    return !r.standard && (c == code::kLogInAnswer || c == code::kPasswordChangeAnswer);
  });
  if (!accepted) return;
  // A log-in opens an update; the drop schedule starts again from its first draw.
  state_ = State::LoggedIn;
  pending_.reset();
  drops.Restart();
  draws_ = 0;
  dropped_ = 0;
  dropLog_.clear();
}

std::vector<Reply> UpdateDevice::Tick(const DeviceModel& model, Time now) {
  if (state_ == State::Restarting && now >= downUntil_) {
    state_ = State::Idle;
    return {};
  }
  if (mute_ || !pending_) return {};
  if (now - pending_->lastSent < std::chrono::milliseconds(personality.repeatMs)) return {};
  // With retries 3 and a repeat time of 1000 ms, a request sent at 0 is repeated at 1000, 2000 and
  // 3000, and the device gives up at 4000.
  if (pending_->repeats >= personality.retries) {
    // Nobody answers: the device gives the update up (and after completion restarts
    // anyway).
    const bool completing = state_ == State::Completing;
    if (!modules_.empty() && modules_.back().result == "loading") modules_.back().result = "lost";
    pending_.reset();
    if (completing) GoDown(now + std::chrono::milliseconds(personality.restartMs));
    else state_ = State::Idle;
    return {};
  }
  ++pending_->repeats;
  ++repeats_;
  // Set even if the drop schedule then loses the repeat, so a lost one uses up a retry like any
  // other.
  pending_->lastSent = now;
  if (pending_->code == code::kNextBlock) pending_->plain[4] = ++blockRepeat_;  // the same block, counted
  return Outgoing({Encrypted(model, pending_->code, pending_->plain)});
}

// The earliest time at which Tick has something to do, or nothing when the device is mute or waits
// for no answer. It has to use the same times as Tick, or a caller sleeping until then would wake
// too early or too late.
std::optional<UpdateDevice::Time> UpdateDevice::NextDue() const {
  if (state_ == State::Restarting) return downUntil_;
  if (mute_ || !pending_) return std::nullopt;
  return pending_->lastSent + std::chrono::milliseconds(personality.repeatMs);
}

// ---- control ---------------------------------------------------------------------------------

std::string UpdateDevice::Control(const ControlLine& c) {
  const std::string usage = "error update set|fault|status|module|reset mac=M ...";
  if (c.words.size() != 1) return usage;
  const std::string& sub = c.words[0];
  std::string err;
  if (sub == "set") return CmdSet(c);
  if (sub == "fault") return CmdFault(c);
  if (sub == "module") return CmdModule(c);
  if (sub == "status") {
    if (!OnlyKeys(c, {"mac"}, &err)) return err;
    return CmdStatus();
  }
  if (sub == "reset") {
    if (!OnlyKeys(c, {"mac"}, &err)) return err;
    // Settings and faults survive a reset, and so do the last programming flags and block number
    // that status shows.
    state_ = State::Idle;
    mute_ = false;
    pending_.reset();
    modules_.clear();
    reports_.clear();
    asked_.clear();
    configuration_.clear();
    options_.clear();
    draws_ = dropped_ = lostEnds_ = repeats_ = ignored_ = restarts_ = 0;
    dropLog_.clear();
    drops.Restart();
    return "ok reset";
  }
  return usage;
}

std::string UpdateDevice::CmdSet(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "modules", "family", "block", "bootloader", "answer", "repeat", "retries", "restart-ms"},
                &err))
    return err;
  // All changes go into a copy that replaces the personality only after the last check, so a line
  // with one bad value changes nothing.
  UpdatePersonality p = personality;
  // An absent key counts as success and leaves its field as it was, which lets a line name only
  // what it wants to change.
  auto number = [&](const char* key, uint64_t min, uint64_t max, auto& out) -> bool {
    auto it = c.args.find(key);
    if (it == c.args.end()) return true;
    auto v = ParseNumber(it->second, max);
    if (!v || *v < min) return false;
    out = static_cast<std::remove_reference_t<decltype(out)>>(*v);
    return true;
  };
  if (auto it = c.args.find("modules"); it != c.args.end()) {
    p.modules.clear();
    if (it->second != "none") {
      std::string rest = it->second;
      // Takes one item per round up to the next comma. "12:4,14" gives product 12 with bits 4,
      // then product 14 with its default bits 1.
      while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        const size_t colon = item.find(':');
        auto product = ParseNumber(item.substr(0, colon), 0xFFFF);
        if (!product) return "error modules is a list of PRODUCT[:FLAGBITS] or none";
        uint32_t bits = DefaultBits(static_cast<uint16_t>(*product));
        if (colon != std::string::npos) {
          auto b = ParseNumber(item.substr(colon + 1), 0xFFFFFFFFu);
          // Bits of 0 are refused because such a module could never be selected by the programming
          // flags.
          if (!b || *b == 0) return "error modules is a list of PRODUCT[:FLAGBITS] or none";
          bits = static_cast<uint32_t>(*b);
        }
        p.modules.push_back({static_cast<uint16_t>(*product), bits});
      }
      if (p.modules.empty() || p.modules.size() > kMaxModules) return "error modules lists 1 to 64 modules";
    }
  }
  if (!number("family", 0, 0xFFFF, p.family)) return "error family is 0..65535";
  if (!number("block", 0, 0xFFFF, p.blockSize)) return "error block is 0..65535";
  if (!number("answer", 0, 0xFFFFFFFFu, p.programmingAnswer)) return "error answer is a 32-bit number";
  if (!number("repeat", 10, 600000, p.repeatMs)) return "error repeat is 10..600000 (ms)";
  // The repeat count of a block request is one byte: it must not wrap.
  if (!number("retries", 0, 255, p.retries)) return "error retries is 0..255";
  if (!number("restart-ms", 0, 600000, p.restartMs)) return "error restart-ms is 0..600000";
  if (auto it = c.args.find("bootloader"); it != c.args.end()) {
    auto v = ParseVersion(it->second);
    if (!v) return "error bootloader is a.b.c";
    p.bootLoader = *v;
  }
  personality = p;
  std::string mods;
  for (const auto& m : p.modules) mods += (mods.empty() ? "" : ",") + std::to_string(m.product) + ":" + std::to_string(m.flagBits);
  return "ok modules=" + (mods.empty() ? std::string("none") : mods) + " family=" + std::to_string(p.family) +
         " block=" + std::to_string(p.blockSize) +
         " bootloader=" + (p.bootLoader ? VersionText(*p.bootLoader) : std::string("device")) +
         " answer=" + HexWord(p.programmingAnswer) + " repeat=" + std::to_string(p.repeatMs) +
         " retries=" + std::to_string(p.retries) + " restart-ms=" + std::to_string(p.restartMs);
}

std::string UpdateDevice::CmdFault(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "drop", "seed", "restart-at", "reboot-at", "reboot-ms", "badcrc", "silent", "lose-end"}, &err))
    return err;
  UpdateFaults f = faults;
  uint32_t ppm = drops.Ppm();
  uint64_t seed = drops.Seed();
  if (auto it = c.args.find("drop"); it != c.args.end()) {
    auto v = ParsePercent(it->second);
    if (!v) return "error drop is a percentage 0..100 (up to 4 decimals)";
    ppm = *v;
  }
  if (auto it = c.args.find("seed"); it != c.args.end()) {
    auto v = ParseNumber(it->second, UINT64_MAX);
    if (!v) return "error seed is a number";
    seed = *v;
  }
  // Blocks and modules count from 1, so 0 never matches and stands for "off".
  auto block = [&](const char* key, int& out) -> bool {
    auto it = c.args.find(key);
    if (it == c.args.end()) return true;
    if (it->second == "off") {
      out = 0;
      return true;
    }
    auto v = ParseNumber(it->second, 0xFFFF);
    if (!v) return false;
    out = static_cast<int>(*v);
    return true;
  };
  if (!block("restart-at", f.restartAt) || !block("reboot-at", f.rebootAt))
    return "error restart-at and reboot-at are a block number (or off)";
  if (!block("lose-end", f.loseEnd) || f.loseEnd > static_cast<int>(kMaxModules))
    return "error lose-end is a module number 1..64 (or off)";
  if (auto it = c.args.find("reboot-ms"); it != c.args.end()) {
    auto v = ParseNumber(it->second, 600000);
    if (!v) return "error reboot-ms is 0..600000";
    f.rebootMs = static_cast<int>(*v);
  }
  if (auto it = c.args.find("badcrc"); it != c.args.end()) {
    if (it->second == "off") {
      f.badCrcBlock = 0;
      f.badCrcImage = false;
    } else if (it->second == "image") {
      f.badCrcImage = true;
    } else {
      auto v = ParseNumber(it->second, 0xFFFF);
      if (!v || *v == 0) return "error badcrc is a block number, image or off";
      f.badCrcBlock = static_cast<int>(*v);
    }
  }
  bool unmute = false;
  if (auto it = c.args.find("silent"); it != c.args.end()) {
    const std::string& s = it->second;
    // Cleared first, so a block number from an earlier silent=block:N does not linger under
    // another stage.
    f.silentBlock = 0;
    if (s == "off") {
      f.silentAt.clear();
      unmute = true;
    } else if (s == "handshake" || s == "config" || s == "options" || s == "module" || s == "completed") {
      f.silentAt = s;
    } else if (s.rfind("block:", 0) == 0) {
      auto v = ParseNumber(s.substr(6), 0xFFFF);
      if (!v || *v == 0) return "error silent=block:N needs a block number";
      f.silentAt = "block";
      f.silentBlock = static_cast<int>(*v);
    } else {
      return "error silent is handshake, config, options, module, block:N, completed or off";
    }
  }
  faults = f;
  // Only silent=off gives a mute device its voice back; naming another stage changes the fault but
  // leaves the device mute.
  if (unmute) mute_ = false;
  // Set rewinds the schedule to the seed, so it is called only when one of its two values was
  // given. Other faults can be changed during a download without disturbing the sequence of
  // losses.
  if (c.args.count("drop") || c.args.count("seed")) drops.Set(ppm, seed);
  const std::string silent = f.silentAt.empty()     ? "off"
                             : f.silentAt == "block" ? "block:" + std::to_string(f.silentBlock)
                                                     : f.silentAt;
  return "ok drop=" + PercentText(drops.Ppm()) + " seed=" + std::to_string(drops.Seed()) +
         " restart-at=" + std::to_string(f.restartAt) + " reboot-at=" + std::to_string(f.rebootAt) +
         " reboot-ms=" + std::to_string(f.rebootMs) + " lose-end=" + std::to_string(f.loseEnd) + " badcrc=" +
         (f.badCrcBlock ? std::to_string(f.badCrcBlock) : f.badCrcImage ? "image" : "off") + " silent=" + silent +
         " muted=" + (mute_ ? "1" : "0");
}

std::string UpdateDevice::CmdStatus() const {
  // An empty list is written as "-", so each key on the status line has a value.
  auto list = [](const auto& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s.empty() ? std::string("-") : s;
  };
  std::vector<uint16_t> asked;
  for (size_t i : asked_) asked.push_back(personality.modules.at(i).product);
  std::string out = "ok state=" + std::string(StateName(state_)) + " muted=" + (mute_ ? "1" : "0") +
                    " flags=" + HexWord(programmingFlags_) + " asked=" + list(asked) +
                    " block=" + std::to_string(expected_) + " draws=" + std::to_string(draws_) +
                    " dropped=" + std::to_string(dropped_) + " drops=" + list(dropLog_) +
                    " lost-ends=" + std::to_string(lostEnds_) +
                    " repeats=" + std::to_string(repeats_) + " ignored=" + std::to_string(ignored_) +
                    " restarts=" + std::to_string(restarts_) + " reports=" + list(reports_) +
                    " config=" + (configuration_.empty() ? "-" : Hex(configuration_)) +
                    " options=" + (options_.empty() ? "-" : Hex(options_)) +
                    " modules=" + std::to_string(modules_.size());
  for (size_t i = 0; i < modules_.size(); ++i) {
    const Module& m = modules_[i];
    // The fields of one module are joined by commas and the modules parted by spaces. The crc here
    // is the announced one, whereas CmdModule works it out from the bytes received, so the two can
    // be compared.
    out += " module=" + std::to_string(i + 1) + ",family=" + std::to_string(m.family) +
           ",product=" + std::to_string(m.product) + ",size=" + std::to_string(m.size) + ",crc=" + HexWord(m.crc) +
           ",have=" + std::to_string(m.bytes.size()) + ",blocks=" + std::to_string(m.blocks) + ",result=" + m.result +
           ",ms=" + std::to_string(m.ms) + ",lost=" + std::to_string(m.lost);
  }
  return out;
}

std::string UpdateDevice::CmdModule(const ControlLine& c) const {
  std::string err;
  if (!OnlyKeys(c, {"mac", "n", "path"}, &err)) return err;
  auto it = c.args.find("n");
  auto n = it == c.args.end() ? std::nullopt : ParseNumber(it->second, kMaxModules);
  if (!n || *n == 0) return "error update module needs n=1..";
  if (*n > modules_.size()) return "error the device holds " + std::to_string(modules_.size()) + " modules";
  // n counts from 1 like the numbers in the status line, and it was checked against the size just
  // above.
  const Module& m = modules_[*n - 1];
  const std::string head = "ok " + std::to_string(m.bytes.size()) + " product=" + std::to_string(m.product) +
                           " result=" + m.result + " crc=" + HexWord(Crc32(m.bytes.data(), m.bytes.size()));
  auto path = c.args.find("path");
  if (path == c.args.end()) return head + " hex=" + Hex(m.bytes);
  std::ofstream f(path->second, std::ios::binary | std::ios::trunc);
  if (!f) return "error cannot write " + path->second;
  f.write(reinterpret_cast<const char*>(m.bytes.data()), static_cast<std::streamsize>(m.bytes.size()));
  // Closing writes out what is still buffered, so the stream has to be tested again afterwards: a
  // full disk may show up only here.
  f.close();
  if (!f) return "error cannot write " + path->second;
  return head;
}

}  // namespace devsim
