// The simulator's own codecs: headers, scrambler, announcements, the text frames of a
// port, and the payload cipher of the newer platform (what a device holds and answers is
// in sim_device.h). Written from the byte tables, independently of the library, so that a
// byte-order mistake cannot hide in both. Only the scrambler table and the guard word are
// shared (corvalink/device_constants.h); the cipher is OpenSSL's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

inline constexpr uint32_t kStandardMagic1 = 0x673FB123;
inline constexpr uint32_t kStandardMagic2 = 0xA121E7D5;
inline constexpr uint32_t kNewerMagic1 = 0x5A837B91;
inline constexpr uint32_t kNewerMagic2 = 0xEE4BAB32;
inline constexpr uint32_t kDigitsMagic1 = 0x2381D765;
inline constexpr uint32_t kDigitsMagic2 = 0x10B32FE1;
inline constexpr uint32_t kProgrammingMagic1 = 0x32A481C9;
inline constexpr uint32_t kProgrammingMagic2 = 0x09A51FE2;

inline constexpr size_t kHeaderSize = 44;
inline constexpr size_t kAnnouncementSize = 252;
// The network record (request 2's layout) inside the announcement.
inline constexpr size_t kAnnouncedNetworkRecord = 135;
inline constexpr size_t kNetworkRecordSize = 117;
inline constexpr uint16_t kCmdDiscover = 1;
inline constexpr uint16_t kReplyBit = 0x8000;
inline constexpr uint16_t kCmdEcho = 76;
inline constexpr size_t kEchoSize = 268;

// Ports and groups a device listens on.
inline constexpr uint16_t kStandardPort = 6163;
inline constexpr uint16_t kStandardGroupPort = 6172;
inline constexpr char kStandardGroup[] = "224.0.1.255";
inline constexpr uint16_t kNewerPort = 6310;
inline constexpr uint16_t kNewerGroupPort = 6312;
inline constexpr char kNewerGroup[] = "224.0.1.239";
// Where a device in its boot loader sends its download-protocol packets: the program's
// unicast port, or this group and port.
inline constexpr uint16_t kProgrammingPort = 6263;
inline constexpr uint16_t kProgrammingGroupPort = 6266;
inline constexpr char kProgrammingGroup[] = "224.0.1.252";

// Byte accessors; every one is bounds-checked by the caller's sizing (they assert).
uint16_t GetBe16(const Bytes& b, size_t off);
uint32_t GetBe32(const Bytes& b, size_t off);
void PutBe16(Bytes& b, size_t off, uint16_t v);
void PutBe32(Bytes& b, size_t off, uint32_t v);
void PutLe32(Bytes& b, size_t off, uint32_t v);

// In place; running it twice restores the bytes.
void Scramble(uint8_t* p, size_t n);

enum class Kind { Unknown, Standard, Newer, Digits, Programming };
const char* KindName(Kind k);

// The kind of a buffer as it stands (no unscrambling). Standard and newer-platform pairs
// count only in network order (every sender writes them so); the display-digit and
// programming pairs in either order.
Kind Classify(const Bytes& b);

// A device's identity and what its announcement says.
struct Identity {
  uint32_t family = 0;
  uint32_t device = 0;
  Mac mac{};
  uint32_t ip = 0;    // host order
  uint32_t mask = 0;  // host order
  uint32_t gateway = 0;
  uint32_t dns1 = 0;
  uint32_t dns2 = 0;
  uint8_t dhcp = 0;
  std::string name;   // at most 32 bytes are sent
  std::array<uint8_t, 3> firmware{1, 0, 0};
  uint32_t deviceFlags = 0;  // announcement bytes 3-6; bit 0: configuration needs a password
  uint8_t announceFlags = 0; // standard reply header byte 34 (processor and option bits)
  bool newer = false;        // newer platform
  std::array<uint8_t, 3> bootLoader{1, 0, 0};  // newer platform; boot-loader announcement
  uint32_t serial = 0;
  std::array<uint8_t, 12> options{};           // newer platform: 8 option bytes + 4 extension
};

using Iv = std::array<uint8_t, 16>;
using Key = std::array<uint8_t, 32>;

// What a device makes of a datagram (or a port frame) that reached it.
struct Request {
  Kind kind = Kind::Unknown;
  bool scrambled = false;  // the datagram had to be unscrambled to classify
  uint16_t command = 0;
  uint32_t family = 0;     // standard only
  uint32_t device = 0;     // standard only
  Mac mac{};
  Iv iv{};                 // newer platform: header bytes 16-31
  bool encrypted = false;  // newer platform: the IV is not all zero
  Bytes bytes;             // as decoded (unscrambled when it was scrambled)
};

// A datagram on the standard ports: classified as received; unknown ones are unscrambled
// and classified again.
Request DecodeStandardPort(const Bytes& raw);
// A datagram on the newer-platform ports: processed as received.
Request DecodeNewerPort(const Bytes& raw);
// A frame from a USB port. Nothing on a port is scrambled, so it is classified as it
// stands; a frame that classifies only once unscrambled is decoded like a datagram but
// marked `scrambled` (a device on a port would not understand it).
Request DecodePortFrame(const Bytes& raw);

bool MacIsZero(const Mac& m);

// The standard header of a reply (not scrambled; the caller scrambles the whole datagram).
Bytes StandardReplyHeader(uint16_t command, const Identity& id);
// The newer-platform header of a plain reply (IV all zero).
Bytes NewerReplyHeader(uint16_t command, const Identity& id);

// Payload of reply 0x8001.
Bytes StandardAnnouncement(const Identity& id);
// The 117-byte network record of request 2 that holds the identity's settings (name,
// 64 zero bytes, the five addresses most significant byte first, the DHCP flag); a
// first-platform device announces it from byte 135.
Bytes NetworkRecordOf(const Identity& id);
Bytes NewerAnnouncement(const Identity& id);

bool IsMasterClockFamily(uint32_t family);

// ---- Download protocol (a device in its boot loader) ------------------------------------
// Header (52 bytes): the programming pair at 0 and 4, in network order or least significant
// byte first (`networkOrderMagic`); every other number least significant byte first:
// code at 8, family 10, device 14, MAC 22 (as it stands), address 28, netmask 32, serial 36,
// byte 40 the reply-port flag (answers to the source port), byte 42 bit 0 the announcement
// flags' bit 0.
inline constexpr size_t kProgrammingHeaderSize = 52;
inline constexpr uint16_t kBootLoaderAnnounce = 1;
// The announcement with its network block: up to and with the DHCP byte (303).
inline constexpr size_t kBootLoaderAnnouncementSize = 304;

// The download announcement (code 1): body at 52 boot-loader version (3 bytes), 55
// application firmware (3), 58 device flags (big-endian), 186 network-block flag; with it
// (`networkBlock`) 187 name (32 bytes, zero padded), the 64 bytes after it zero, 283
// address, 287 netmask, 291 gateway, 295 primary and 299 secondary DNS (least significant
// byte first), 303 DHCP flag; without it those bytes are zero.
Bytes BootLoaderAnnouncement(const Identity& id, bool networkOrderMagic, bool replyToSource, bool networkBlock);

// ---- Text frames on a USB port ----------------------------------------------------------
// "[-", two hexadecimal digits per byte, "-]"; nothing else, no line end.

// Upper-case digits, as a device writes them.
std::string EncodeFrame(const Bytes& b);

// Takes frames out of the characters read from a port. Tolerant, as a device must be:
// characters outside a frame are skipped (counted), frames may arrive in pieces, digits
// may be either case. A frame that is broken (a second start marker before the end
// marker, a character that is no hexadecimal digit, an odd number of digits, no digits
// at all) or longer than `maxBytes` is dropped and reported; the reader then looks for
// the next start marker.
class FrameReader {
 public:
  struct Event {
    bool ok = false;     // a frame: `bytes` holds it; else `reason` says why it was dropped
    Bytes bytes;
    std::string reason;
  };
  explicit FrameReader(size_t maxBytes = 4096) : maxBytes_(maxBytes) {}
  std::vector<Event> Feed(const char* chars, size_t n);
  size_t Skipped() const { return skipped_; }  // characters outside any frame
  size_t Buffered() const { return buffer_.size(); }

 private:
  size_t maxBytes_;
  std::string buffer_;  // from a start marker (or a lone '[') on
  size_t skipped_ = 0;
};

// ---- Newer-platform payload cipher --------------------------------------------------------

Key HmacSha256(const Bytes& key, const Bytes& message);
// The device key: HMAC-SHA-256 with the 6 MAC bytes as the key and the password's
// characters as the message.
Key DeviceKey(const Mac& mac, const std::string& password);
// AES-256 in CFB mode with 128-bit feedback, no padding: the output is as long as the
// input.
Bytes AesCfb128(const Key& key, const Iv& iv, const Bytes& in, bool encrypt);
// The payload of an encrypted newer-platform request (everything behind the header),
// decrypted with `key` and the request's IV.
Bytes DecryptPayload(const Request& r, const Key& key);
// True when `payload` begins with the guard word, least significant byte first.
bool StartsWithGuardWord(const Bytes& payload);

// Text helpers for the control protocol.
std::string Hex(const Bytes& b);
std::string MacText(const Mac& m);
std::optional<Mac> ParseMac(const std::string& s);
std::optional<uint32_t> ParseIpv4(const std::string& s);  // host order
std::string Ipv4Text(uint32_t ip);                          // host order
std::optional<std::array<uint8_t, 3>> ParseVersion(const std::string& s);
std::optional<uint64_t> ParseNumber(const std::string& s, uint64_t max);  // decimal or 0x
// A mask given as dotted quad or as prefix length ("24").
std::optional<uint32_t> ParseMask(const std::string& s);
int PrefixLength(uint32_t mask);  // -1 when not contiguous

// One control line: the command word and its arguments. `key=value` pairs go to `args`
// (values %XX-decoded); bare words (on, off, clear) to `words`.
struct ControlLine {
  std::string command;
  std::map<std::string, std::string> args;
  std::vector<std::string> words;
};
std::optional<ControlLine> ParseControlLine(const std::string& line, std::string* error);
std::string PercentEncode(const std::string& s);

}  // namespace devsim
