/*
 * Turns bytes into messages and back for the simulator, and text into values for its control
 * lines. Incoming buffers are classified by their first eight bytes, unscrambled if that is what
 * it takes, and their header fields copied into a Request; replies start from a zero-filled buffer
 * into which an Identity is written at fixed offsets. On a port, FrameReader first cuts the
 * character stream into byte frames, which can then be decoded like datagrams. FrameReader alone
 * keeps state between calls; the rest works only on its arguments. Parsers refuse bad input with
 * an empty optional, while the cipher helpers answer a failure with zeros.
 */
#include "sim_wire.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "corvalink/device_constants.h"

namespace devsim {

// The caller must have checked the size: the assert is a debugging aid and is gone when NDEBUG is
// defined. The same holds for the other accessors below.
uint16_t GetBe16(const Bytes& b, size_t off) {
  assert(off + 2 <= b.size());
  return static_cast<uint16_t>((b[off] << 8) | b[off + 1]);
}

uint32_t GetBe32(const Bytes& b, size_t off) {
  assert(off + 4 <= b.size());
  // Each byte is widened to uint32_t before the shift; as a promoted int, a first byte of 0x80 or
  // more shifted by 24 would reach the sign bit.
  return (uint32_t{b[off]} << 24) | (uint32_t{b[off + 1]} << 16) | (uint32_t{b[off + 2]} << 8) |
         uint32_t{b[off + 3]};
}

static uint32_t GetLe32(const Bytes& b, size_t off) {
  assert(off + 4 <= b.size());
  return uint32_t{b[off]} | (uint32_t{b[off + 1]} << 8) | (uint32_t{b[off + 2]} << 16) |
         (uint32_t{b[off + 3]} << 24);
}

void PutBe16(Bytes& b, size_t off, uint16_t v) {
  assert(off + 2 <= b.size());
  b[off] = static_cast<uint8_t>(v >> 8);
  b[off + 1] = static_cast<uint8_t>(v);
}

void PutBe32(Bytes& b, size_t off, uint32_t v) {
  assert(off + 4 <= b.size());
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void PutLe32(Bytes& b, size_t off, uint32_t v) {
  assert(off + 4 <= b.size());
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The mask depends only on a byte's position: table entry and counter both restart with each call.
// A datagram must therefore go through in one call from its first byte; two calls on its halves
// would mask the second half differently. The counter runs 1 to 253 and returns to 1, apart from
// the table index, which wraps at the table's own length.
void Scramble(uint8_t* p, size_t n) {
  const auto& table = corva::kDefaultScramblerTable;
  size_t index = 0;
  unsigned counter = 1;
  for (size_t i = 0; i < n; ++i) {
    p[i] = static_cast<uint8_t>(p[i] ^ table[index] ^ counter);
    index = (index == table.size() - 1) ? 0 : index + 1;
    counter = (counter == 253) ? 1 : counter + 1;
  }
}

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Standard: return "standard";
    case Kind::Newer: return "newer";
    case Kind::Digits: return "digits";
    case Kind::Programming: return "programming";
    case Kind::Unknown: break;
  }
  return "unknown";
}

static bool PairIs(const Bytes& b, uint32_t w1, uint32_t w2, bool networkOrder) {
  // Keeps short input away from the accessors' asserts; anything under eight bytes ends up as
  // Unknown.
  if (b.size() < 8) return false;
  if (networkOrder) return GetBe32(b, 0) == w1 && GetBe32(b, 4) == w2;
  return GetLe32(b, 0) == w1 && GetLe32(b, 4) == w2;
}

// The four pairs differ from each other in both byte orders, so a buffer matches one kind at most
// and the order of the tests does not affect the result.
Kind Classify(const Bytes& b) {
  if (PairIs(b, kNewerMagic1, kNewerMagic2, true)) return Kind::Newer;
  if (PairIs(b, kStandardMagic1, kStandardMagic2, true)) return Kind::Standard;
  if (PairIs(b, kDigitsMagic1, kDigitsMagic2, true) || PairIs(b, kDigitsMagic1, kDigitsMagic2, false))
    return Kind::Digits;
  if (PairIs(b, kProgrammingMagic1, kProgrammingMagic2, true) ||
      PairIs(b, kProgrammingMagic1, kProgrammingMagic2, false))
    return Kind::Programming;
  return Kind::Unknown;
}

static void FillStandardFields(Request& r) {
  // A standard packet shorter than its header keeps its kind, but command, family, device and MAC
  // stay zero.
  if (r.kind != Kind::Standard || r.bytes.size() < kHeaderSize) return;
  r.command = GetBe16(r.bytes, 10);
  r.family = GetBe32(r.bytes, 12);
  r.device = GetBe32(r.bytes, 16);
  std::memcpy(r.mac.data(), r.bytes.data() + 20, 6);
}

// Plain input is tried first, because scrambling a plain packet would destroy its magic pair. Only
// a second failure gives Unknown, and then the bytes are put back as they arrived. A
// newer-platform packet is classified here, but its fields are left unfilled; DecodePortFrame adds
// them.
Request DecodeStandardPort(const Bytes& raw) {
  Request r;
  r.bytes = raw;
  r.kind = Classify(raw);
  if (r.kind == Kind::Unknown) {
    Scramble(r.bytes.data(), r.bytes.size());
    r.kind = Classify(r.bytes);
    if (r.kind == Kind::Unknown) {
      r.bytes = raw;  // keep what arrived
      return r;
    }
    r.scrambled = true;
  }
  FillStandardFields(r);
  return r;
}

static void FillNewerFields(Request& r) {
  if (r.kind != Kind::Newer || r.bytes.size() < kHeaderSize) return;
  // The command sits at byte 8 here, where the standard header has its sender tag, and the MAC
  // follows at 10 instead of 20.
  r.command = GetBe16(r.bytes, 8);
  std::memcpy(r.mac.data(), r.bytes.data() + 10, 6);
  std::memcpy(r.iv.data(), r.bytes.data() + 16, r.iv.size());
  // An all-zero IV is the mark of a plain packet, which is why NewerReplyHeader leaves those bytes
  // untouched.
  r.encrypted = std::any_of(r.iv.begin(), r.iv.end(), [](uint8_t b) { return b != 0; });
}

Request DecodeNewerPort(const Bytes& raw) {
  Request r;
  r.bytes = raw;
  r.kind = Classify(raw);
  FillNewerFields(r);
  if (r.kind == Kind::Standard) FillStandardFields(r);
  return r;
}

// Both fillers check the kind themselves, so at most one of them writes to the request.
Request DecodePortFrame(const Bytes& raw) {
  Request r = DecodeStandardPort(raw);
  FillNewerFields(r);
  return r;
}

bool MacIsZero(const Mac& m) {
  for (uint8_t b : m)
    if (b != 0) return false;
  return true;
}

Bytes StandardReplyHeader(uint16_t command, const Identity& id) {
  Bytes h(kHeaderSize, 0);
  PutBe32(h, 0, kStandardMagic1);
  PutBe32(h, 4, kStandardMagic2);
  PutBe16(h, 8, 0);  // sender tag: nobody compares it
  PutBe16(h, 10, command);
  PutBe32(h, 12, id.family);
  PutBe32(h, 16, id.device);
  std::memcpy(h.data() + 20, id.mac.data(), 6);
  PutBe32(h, 26, id.ip);
  PutBe32(h, 30, id.mask);
  h[34] = id.announceFlags;
  return h;
}

Bytes NewerReplyHeader(uint16_t command, const Identity& id) {
  // Bytes 16-31 stay zero from this fill, so FillNewerFields reads such a header as not encrypted.
  Bytes h(kHeaderSize, 0);
  PutBe32(h, 0, kNewerMagic1);
  PutBe32(h, 4, kNewerMagic2);
  PutBe16(h, 8, command);
  std::memcpy(h.data() + 10, id.mac.data(), 6);
  return h;
}

// The fields both announcements share: firmware, flags, name and the IPv4 block.
static Bytes CommonAnnouncement(const Identity& id) {
  // The zero fill matters: bytes 7-134 stay zero in the standard announcement, while the newer one
  // overwrites 7-33 afterwards.
  Bytes p(kAnnouncementSize, 0);
  p[0] = id.firmware[0];
  p[1] = id.firmware[1];
  p[2] = id.firmware[2];
  PutBe32(p, 3, id.deviceFlags);
  // A longer name is cut at 32 bytes, ending at byte 166; the 64 bytes from 167 to 230 stay zero
  // up to the address at 231.
  const size_t n = std::min<size_t>(id.name.size(), 32);
  std::memcpy(p.data() + 135, id.name.data(), n);
  PutBe32(p, 231, id.ip);
  PutBe32(p, 235, id.mask);
  PutBe32(p, 239, id.gateway);
  PutBe32(p, 243, id.dns1);
  PutBe32(p, 247, id.dns2);
  p[251] = id.dhcp;
  return p;
}

Bytes StandardAnnouncement(const Identity& id) { return CommonAnnouncement(id); }

Bytes NetworkRecordOf(const Identity& id) {
  const Bytes p = CommonAnnouncement(id);
  // The record runs to the very end of the announcement: 135 + 117 = 252. The address at
  // announcement byte 231 is thus at byte 96 of the record.
  return Bytes(p.begin() + kAnnouncedNetworkRecord, p.begin() + kAnnouncedNetworkRecord + kNetworkRecordSize);
}

Bytes NewerAnnouncement(const Identity& id) {
  Bytes p = CommonAnnouncement(id);
  p[7] = id.bootLoader[0];
  p[8] = id.bootLoader[1];
  p[9] = id.bootLoader[2];
  PutBe32(p, 10, id.serial);
  PutBe32(p, 14, id.family);
  PutBe32(p, 18, id.device);
  std::memcpy(p.data() + 22, id.options.data(), id.options.size());
  return p;
}

static void PutLe16(Bytes& b, size_t off, uint16_t v) {
  assert(off + 2 <= b.size());
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}

// Only the magic pair follows networkOrderMagic; Classify accepts it either way. The size is the
// same with or without the network block, so byte 186 is what tells the two forms apart.
Bytes BootLoaderAnnouncement(const Identity& id, bool networkOrderMagic, bool replyToSource, bool networkBlock) {
  Bytes p(kBootLoaderAnnouncementSize, 0);
  if (networkOrderMagic) {
    PutBe32(p, 0, kProgrammingMagic1);
    PutBe32(p, 4, kProgrammingMagic2);
  } else {
    PutLe32(p, 0, kProgrammingMagic1);
    PutLe32(p, 4, kProgrammingMagic2);
  }
  PutLe16(p, 8, kBootLoaderAnnounce);
  PutLe32(p, 10, id.family);
  PutLe32(p, 14, id.device);
  std::memcpy(p.data() + 22, id.mac.data(), id.mac.size());
  PutLe32(p, 28, id.ip);
  PutLe32(p, 32, id.mask);
  PutLe32(p, 36, id.serial);
  p[40] = replyToSource ? 1 : 0;
  p[42] = id.announceFlags & 0x01;
  std::memcpy(p.data() + 52, id.bootLoader.data(), 3);
  std::memcpy(p.data() + 55, id.firmware.data(), 3);
  // The one number after the magic pair that is written most significant byte first.
  PutBe32(p, 58, id.deviceFlags);
  if (networkBlock) {
    p[186] = 1;
    std::memcpy(p.data() + 187, id.name.data(), std::min<size_t>(id.name.size(), 32));
    PutLe32(p, 283, id.ip);
    PutLe32(p, 287, id.mask);
    PutLe32(p, 291, id.gateway);
    PutLe32(p, 295, id.dns1);
    PutLe32(p, 299, id.dns2);
    p[303] = id.dhcp;
  }
  return p;
}

// Family 2064 lies between the two ranges and is deliberately left out of both.
bool IsMasterClockFamily(uint32_t f) {
  return f == 64 || f == 128 || f == 256 || f == 512 || f == 1024 || (f >= 2048 && f <= 2063) ||
         (f >= 2065 && f <= 2071);
}

// ---- Text frames ----------------------------------------------------------------------------

static int HexDigit(char c);

// Bytes 1F A0 become "[-1FA0-]": two digits per byte and four marker characters, which is exactly
// what is reserved.
std::string EncodeFrame(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "[-";
  s.reserve(2 * b.size() + 4);
  for (uint8_t c : b) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
  }
  s += "-]";
  return s;
}

// Each pass of the loop either consumes characters from the front of the buffer or leaves the loop
// to wait for more, so one call can return several events, or none. An unfinished frame stays in
// the buffer for the next call.
std::vector<FrameReader::Event> FrameReader::Feed(const char* chars, size_t n) {
  std::vector<Event> out;
  buffer_.append(chars, n);
  auto drop = [&](const char* reason) { out.push_back(Event{false, {}, reason}); };
  for (;;) {
    const size_t start = buffer_.find("[-");
    if (start == std::string::npos) {
      // A last '[' may be the first half of the next start marker.
      const size_t keep = (!buffer_.empty() && buffer_.back() == '[') ? 1 : 0;
      skipped_ += buffer_.size() - keep;
      buffer_.erase(0, buffer_.size() - keep);
      break;
    }
    skipped_ += start;
    buffer_.erase(0, start);
    // Searching from 2 keeps the start marker's own dash from counting: in "[-]" the characters at
    // 1 and 2 would otherwise pass for an end marker.
    const size_t end = buffer_.find("-]", 2);
    const size_t second = buffer_.find("[-", 2);
    // For "[-12[-34-]" the second start is at 4 and the end at 8: the first piece is dropped and
    // reported, and the next pass reads "[-34-]" as the byte 0x34. The dropped characters do not
    // count as skipped.
    if (second != std::string::npos && (end == std::string::npos || second < end)) {
      drop("start marker without end marker");
      buffer_.erase(0, second);
      continue;
    }
    if (end == std::string::npos) {
      // Without this limit, a start marker followed by endless characters and no end marker would
      // make the buffer grow for ever.
      if (buffer_.size() - 2 > 2 * maxBytes_) {
        // Its tail (up to the end marker) is skipped as characters outside a frame.
        drop("frame too long");
        buffer_.clear();
      }
      break;
    }
    const std::string digits = buffer_.substr(2, end - 2);
    // The frame leaves the buffer before it is checked, so every refusal below can simply continue
    // with what follows it.
    buffer_.erase(0, end + 2);
    if (digits.empty()) {
      drop("empty frame");
      continue;
    }
    if (digits.size() % 2) {
      drop("odd number of digits");
      continue;
    }
    if (digits.size() > 2 * maxBytes_) {
      drop("frame too long");
      continue;
    }
    Bytes bytes(digits.size() / 2);
    bool hex = true;
    // Stops at the first bad pair; the value stored for that pair is meaningless, but the whole
    // vector is then discarded.
    for (size_t i = 0; i < bytes.size() && hex; ++i) {
      const int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
      hex = hi >= 0 && lo >= 0;
      bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (!hex) {
      drop("not a hexadecimal digit");
      continue;
    }
    out.push_back(Event{true, std::move(bytes), {}});
  }
  return out;
}

// ---- Payload cipher ----------------------------------------------------------------------------

Key HmacSha256(const Bytes& key, const Bytes& message) {
  Key out{};
  unsigned len = 0;
  // data() of an empty vector may be null, so empty input points at this byte instead, with the
  // length still 0.
  static const uint8_t kEmpty = 0;
  if (!HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
            message.empty() ? &kEmpty : message.data(), message.size(), out.data(), &len) ||
      len != out.size())
    out.fill(0);
  return out;
}

Key DeviceKey(const Mac& mac, const std::string& password) {
  return HmacSha256(Bytes(mac.begin(), mac.end()), Bytes(password.begin(), password.end()));
}

// CFB works as a stream, so input of any length needs no padding, and the final step adds no
// bytes. On failure the caller gets zeros of the input's length, not an error. The unique_ptr
// frees the context on every way out.
Bytes AesCfb128(const Key& key, const Iv& iv, const Bytes& in, bool encrypt) {
  Bytes out(in.size(), 0);
  if (in.empty()) return out;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb128(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1 ||
      static_cast<size_t>(n + tail) != in.size()) {
    std::fill(out.begin(), out.end(), 0);  // never half a result
  }
  return out;
}

// Does not look at the encrypted flag; that is for the caller to check. CFB has no integrity
// check, so a wrong key yields garbage without any error, which a test such as StartsWithGuardWord
// can bring to light.
Bytes DecryptPayload(const Request& r, const Key& key) {
  if (r.bytes.size() <= kHeaderSize) return {};
  return AesCfb128(key, r.iv, Bytes(r.bytes.begin() + kHeaderSize, r.bytes.end()), false);
}

bool StartsWithGuardWord(const Bytes& payload) {
  return payload.size() >= 4 && GetLe32(payload, 0) == corva::kDefaultCmdGuardWord;
}

// ---- Text helpers ------------------------------------------------------------------------------

std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (uint8_t c : b) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
  }
  return s;
}

std::string MacText(const Mac& m) {
  // Seventeen characters and the terminating zero.
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  return buf;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes twelve bare digits, or the 17-character form with separators at indexes 2, 5, 8, 11 and
// 14. Colons and dashes may be mixed, and digits may be either case.
std::optional<Mac> ParseMac(const std::string& s) {
  std::string digits;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':' || c == '-') {
      if (i % 3 != 2 || s.size() != 17) return std::nullopt;
      continue;
    }
    if (HexDigit(c) < 0) return std::nullopt;
    digits.push_back(c);
  }
  if (digits.size() != 12) return std::nullopt;
  Mac m{};
  for (size_t i = 0; i < 6; ++i)
    m[i] = static_cast<uint8_t>(HexDigit(digits[2 * i]) * 16 + HexDigit(digits[2 * i + 1]));
  return m;
}

std::optional<uint32_t> ParseIpv4(const std::string& s) {
  uint32_t v = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    unsigned octet = 0;
    size_t len = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      octet = octet * 10 + static_cast<unsigned>(s[i] - '0');
      // Checked after every digit, so the octet cannot overflow however long the run of digits is.
      if (++len > 3 || octet > 255) return std::nullopt;
      ++i;
    }
    v = (v << 8) | octet;
    ++parts;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  return v;
}

std::string Ipv4Text(uint32_t ip) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255,
                ip & 255);
  return buf;
}

std::optional<std::array<uint8_t, 3>> ParseVersion(const std::string& s) {
  std::array<uint8_t, 3> v{};
  size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    unsigned n = 0;
    size_t len = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      n = n * 10 + static_cast<unsigned>(s[i] - '0');
      if (++len > 3 || n > 255) return std::nullopt;
      ++i;
    }
    // Catches a missing part, as in "5..38"; without it the part would silently count as 0.
    if (len == 0) return std::nullopt;
    v[part] = static_cast<uint8_t>(n);
    if (part < 2) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> ParseNumber(const std::string& s, uint64_t max) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  size_t i = 0;
  unsigned base = 10;
  // A bare "0x" is too short for this branch, is read as decimal and is refused at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    i = 2;
  }
  for (; i < s.size(); ++i) {
    const int d = (base == 16) ? HexDigit(s[i]) : (std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : -1);
    // The digit is compared with max first, because max - d on the next line would wrap round if d
    // were larger.
    if (d < 0 || static_cast<uint64_t>(d) > max) return std::nullopt;
    // Tests before multiplying, so v never overflows or passes max. With max 32, "32" passes,
    // since 3 is not above (32 - 2) / 10 = 3, while "33" fails, since 3 is above (32 - 3) / 10 =
    // 2.
    if (v > (max - static_cast<uint64_t>(d)) / base) return std::nullopt;
    v = v * base + static_cast<uint64_t>(d);
  }
  return v;
}

std::optional<uint32_t> ParseMask(const std::string& s) {
  if (s.find('.') == std::string::npos) {
    auto n = ParseNumber(s, 32);
    if (!n) return std::nullopt;
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. "24" shifts by
    // 8 and gives 0xFFFFFF00.
    return *n == 0 ? 0u : static_cast<uint32_t>(0xFFFFFFFFu << (32 - *n));
  }
  auto m = ParseIpv4(s);
  if (!m || PrefixLength(*m) < 0) return std::nullopt;
  return m;
}

// Counts the leading one bits, then rebuilds the mask from that count; any further one bit makes
// the two differ. 0xFF00FF00 counts 8, rebuilds as 0xFF000000 and so gives -1.
int PrefixLength(uint32_t mask) {
  int n = 0;
  while (n < 32 && (mask & (0x80000000u >> n))) ++n;
  const uint32_t rebuilt = n == 0 ? 0u : (0xFFFFFFFFu << (32 - n));
  return rebuilt == mask ? n : -1;
}

// The first token is the command even if it holds an equals sign. On failure the reason goes to
// error, which may be null.
std::optional<ControlLine> ParseControlLine(const std::string& line, std::string* error) {
  ControlLine c;
  size_t i = 0;
  auto next = [&](std::string& tok) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) return false;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    tok = line.substr(start, i - start);
    return true;
  };
  std::string tok;
  if (!next(c.command)) {
    if (error) *error = "empty line";
    return std::nullopt;
  }
  while (next(tok)) {
    // Only the first equals sign splits the token, so a value may contain more of them. Whitespace
    // always ends a token, so a space in a value has to come as %20: "name=Hall%20A" gives "Hall
    // A".
    const size_t eq = tok.find('=');
    if (eq == std::string::npos) {
      c.words.push_back(tok);
      continue;
    }
    const std::string key = tok.substr(0, eq);
    std::string value;
    for (size_t k = eq + 1; k < tok.size(); ++k) {
      if (tok[k] == '%') {
        // An escape cut off by the end of the token gives -1 and the line is refused, without
        // reading past the end.
        const int hi = k + 2 < tok.size() ? HexDigit(tok[k + 1]) : -1;
        const int lo = k + 2 < tok.size() ? HexDigit(tok[k + 2]) : -1;
        if (hi < 0 || lo < 0) {
          if (error) *error = "bad escape in " + key;
          return std::nullopt;
        }
        value.push_back(static_cast<char>(hi * 16 + lo));
        // Steps over the two digits; the loop's own increment steps over the percent sign.
        k += 2;
      } else {
        value.push_back(tok[k]);
      }
    }
    // A repeated key is refused, so neither value silently wins.
    if (key.empty() || c.args.count(key)) {
      if (error) *error = "repeated or empty key " + key;
      return std::nullopt;
    }
    c.args[key] = value;
  }
  return c;
}

// Percent signs, equals signs and spaces are escaped too, so ParseControlLine restores an encoded
// value exactly. Iterating as unsigned char keeps isalnum's argument in its valid range and holds
// the escape to two digits for bytes from 0x80 up.
std::string PercentEncode(const std::string& s) {
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == ':' || ch == '/') {
      out.push_back(static_cast<char>(ch));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}

}  // namespace devsim
