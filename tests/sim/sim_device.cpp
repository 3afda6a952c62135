#include "sim_device.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

#include <openssl/rand.h>

#include "corvalink/device_constants.h"
#include "sim_plausible.h"

namespace devsim {

// ---- classes and record catalogue -------------------------------------------------------

DeviceClass ClassOf(const Identity& id) {
  if (id.newer) return DeviceClass::Newer;
  if (id.family == 1 || id.family == 8) return DeviceClass::NtpClock;
  if (id.family == 4) return DeviceClass::NtpServer;
  if (IsMasterClockFamily(id.family)) return DeviceClass::MasterClock;
  return DeviceClass::Other;
}

namespace {

constexpr unsigned Bit(DeviceClass c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned kClock = Bit(DeviceClass::NtpClock);
constexpr unsigned kServer = Bit(DeviceClass::NtpServer);
constexpr unsigned kMaster = Bit(DeviceClass::MasterClock);
constexpr unsigned kNewer = Bit(DeviceClass::Newer);
constexpr unsigned kMasterAndNewer = kMaster | kNewer;

constexpr size_t kPasswordField = 12;
constexpr size_t kGuardSize = 4;

uint16_t GetLe16(const Bytes& b, size_t off) {
  return static_cast<uint16_t>(b.at(off) | (b.at(off + 1) << 8));
}

uint32_t GetLe32(const Bytes& b, size_t off) {
  return uint32_t{b.at(off)} | (uint32_t{b.at(off + 1)} << 8) | (uint32_t{b.at(off + 2)} << 16) |
         (uint32_t{b.at(off + 3)} << 24);
}

void PutLe16(Bytes& b, size_t off, uint16_t v) {
  b.at(off) = static_cast<uint8_t>(v);
  b.at(off + 1) = static_cast<uint8_t>(v >> 8);
}

bool FirmwareAtLeast(const Identity& id, unsigned a, unsigned b, unsigned c) {
  if (id.firmware[0] != a) return id.firmware[0] > a;
  if (id.firmware[1] != b) return id.firmware[1] > b;
  return id.firmware[2] >= c;
}

// A byte stream that differs per device and per record: FNV-1a over the MAC and the name
// seeds a xorshift generator.
Bytes Pattern(const Mac& mac, const std::string& name, size_t n) {
  uint32_t h = 2166136261u;
  auto mix = [&](uint8_t b) { h = (h ^ b) * 16777619u; };
  for (uint8_t b : mac) mix(b);
  for (char c : name) mix(static_cast<uint8_t>(c));
  if (h == 0) h = 1;
  Bytes out(n);
  for (auto& b : out) {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    b = static_cast<uint8_t>(h >> 24);
  }
  return out;
}

void PutGuard(Bytes& b, size_t at) { PutLe32(b, at, corva::kDefaultCmdGuardWord); }

// The numbers a device keeps within the ranges its own configuration takes, whatever the
// random stream put there: a device never holds a poll interval of 200 or a stratum of 0.
// Each value stays derived from the stream, so devices still differ; bytes no range
// governs keep the stream's values.
// The keys and switches of NTP authentication as the device keeps what it was sent: every
// entry numbered in turn, trusted or not, its key printable and of a length the device takes,
// the rest of its field zero; a side that asks for a key names an entry that stands, and on
// the first platform a trusted one (the odd entries are trusted there).
void KeepAuthentication(const std::string& name, Bytes& b, bool longKeys) {
  constexpr size_t kEntries = 15;
  if (name == "AUTH_KEYS") {
    const size_t entry = longKeys ? 36 : 18;  // number, trusted, text (and a spare byte)
    const size_t longest = longKeys ? 32 : 15;
    for (size_t k = 0; k < kEntries; ++k) {
      const size_t at = 12 + entry * k;
      const size_t length = 1 + b[at + 2] % longest;
      b[at] = static_cast<uint8_t>(k + 1);
      b[at + 1] = k % 2 == 0 ? 1 : 0;
      for (size_t i = 0; i < entry - 2; ++i)
        b[at + 2 + i] = i < length ? static_cast<uint8_t>(33 + b[at + 2 + i] % 94) : 0;
    }
  } else if (name == "AUTH_CLIENT" || name == "AUTH_SERVER") {
    // {MD5 switch, key number}; the client's hidden "ignore" byte follows its switch.
    const bool client = name == "AUTH_CLIENT";
    const std::vector<std::pair<size_t, size_t>> sides =
        client ? std::vector<std::pair<size_t, size_t>>{{12, 14}, {15, 17}, {18, 20}}
               : std::vector<std::pair<size_t, size_t>>{{14, 15}, {16, 17}};
    if (!client) b[12] %= 2, b[13] %= 2;
    for (auto [md5, number] : sides) {
      b[md5] %= 2;
      if (client) b[md5 + 1] = b[md5];
      b[number] = static_cast<uint8_t>(b[number] % 16);
      if (b[md5] && b[number] % 2 == 0) b[number] = static_cast<uint8_t>(b[number] ? b[number] - 1 : 1);
    }
  } else if (name == "TRHMNTPAUTH_CLIENT" || name == "TRHMNTPAUTH_SERVER") {
    for (size_t k = 0; k < kEntries; ++k) {
      const size_t at = 4 + 37 * k;  // trusted, hash, number, length, 32 key bytes
      b[at] %= 2;
      b[at + 1] %= 3;
      PutLe16(b, at + 2, static_cast<uint16_t>(k + 1));
      b[at + 4] %= 33;
      std::fill(b.begin() + static_cast<long>(at + 5 + b[at + 4]), b.begin() + static_cast<long>(at + 37), 0);
    }
  } else if (name == "TRHMNTPCLIENT_CFG") {
    // Each server's "key required" box and key number, then the broadcast box.
    for (size_t server = 0; server < 4; ++server) {
      const size_t at = 13 + 70 * server;
      b[at + 66] %= 2;
      PutLe16(b, at + 67, static_cast<uint16_t>(GetLe16(b, at + 67) % (kEntries + 1)));
    }
    b[302] %= 2;
  } else if (name == "TRHMNTPSERVER_CFG") {
    b[18] %= 2;  // client requests need a key
    b[27] %= 2;  // broadcast needs a key
    PutLe16(b, 28, static_cast<uint16_t>(GetLe16(b, 28) % (kEntries + 1)));
  }
}

void KeepDeviceRanges(const std::string& name, Bytes& b) {
  auto fits = [&](size_t at, size_t width) { return at + width <= b.size(); };
  // A signed 32-bit number within -(limit - 1) to limit - 1.
  auto within = [&](size_t at, uint32_t limit) {
    if (!fits(at, 4)) return;
    const auto v = static_cast<int64_t>(static_cast<int32_t>(GetLe32(b, at))) % static_cast<int64_t>(limit);
    PutLe32(b, at, static_cast<uint32_t>(static_cast<int32_t>(v)));
  };
  // An unsigned byte within first to last.
  auto byteIn = [&](size_t at, int first, int last) {
    if (fits(at, 1)) b[at] = static_cast<uint8_t>(first + b[at] % (last - first + 1));
  };
  if (name == "CFG_0") {
    within(166, 1000000);  // the NTP server's microsecond offset
    within(336, 1000000);  // the NTP client's microsecond offset
    // The client's server names end within their 64-byte fields (62 characters at most).
    for (size_t at : {size_t{188 + 62}, size_t{252 + 62}})
      if (fits(at, 1)) b[at] = 0;
    // The client's broadcast time-out is at most 65535 seconds.
    if (fits(317, 4)) b[319] = b[320] = 0;
    // Its port, query time-out, query and retry intervals and query attempts (16-bit).
    for (auto [at, first, last] : {std::tuple{185, 1, 65535}, std::tuple{326, 1, 65535}, std::tuple{328, 2, 65535},
                                   std::tuple{330, 2, 65535}, std::tuple{332, 1, 10}})
      if (fits(static_cast<size_t>(at), 2)) {
        const int v = b[at] | (b[at + 1] << 8);
        PutLe16(b, static_cast<size_t>(at), static_cast<uint16_t>(first + v % (last - first + 1)));
      }
  } else if (name == "MISC_CFG" && fits(147, 0)) {
    // The first platform's PTP settings as a device keeps them: the default profile
    // (end-to-end or peer-to-peer) with its delay mechanism, one or two step, domain 0-127,
    // intervals and the announce receipt time-out within that profile's ranges, the marker
    // of a record that holds PTP settings, an enable state and mode, the network transport
    // (IPv4/multicast or layer 2) and the origin timestamp choice.
    const bool peer = b[101] % 2 != 0;
    const uint8_t profile[] = {0x00, 0x1B, 0x19, 0x00, static_cast<uint8_t>(peer ? 2 : 1), 0x00};
    std::copy(std::begin(profile), std::end(profile), b.begin() + 104);
    b[101] = peer ? 2 : 1;
    b[20] %= 2;
    b[27] %= 128;
    byteIn(98, 0, 4);                                        // log announce interval
    byteIn(100, 0, 2);                                       // log sync interval + 1
    b[100] = static_cast<uint8_t>(static_cast<int8_t>(b[100]) - 1);
    b[89] = static_cast<uint8_t>(static_cast<int8_t>(b[100]) + b[89] % 6);  // log min delay request
    byteIn(102, 0, 5);                                       // log min pdelay request
    byteIn(99, 2, 10);                                       // announce receipt time-out
    const uint8_t marker[] = {0xE1, 0xCD, 0x56, 0x3E};
    std::copy(std::begin(marker), std::end(marker), b.begin() + 110);
    byteIn(117, 0, 2);
    byteIn(118, 0, 2);
    b[119] = b[119] % 2 ? 3 : 1;
    b[28] %= 2;   // client only
    b[116] %= 2;  // the master's UTC offset is valid
    b[145] = 2;   // origin timestamp not chosen (firmware before 5.19.1 has no such choice)
  } else if (name == "REF_PRIORITY" && fits(0, 7)) {
    // The seven references in an order the stream shuffles: GPS, external PPS, time code,
    // PTP, NTP, NMEA 0183, NENA (each once, as the device takes no other list).
    uint8_t order[] = {8, 14, 6, 13, 4, 10, 11};
    for (size_t i = 6; i > 0; --i) std::swap(order[i], order[b[i] % (i + 1)]);
    std::copy(std::begin(order), std::end(order), b.begin());
  } else if (name == "CFG_1") {
    within(184, 1000000001);  // the GNSS receiver's nanosecond offset
  } else if (name == "UBLOX") {
    byteIn(13, 0, 15);  // broadband jamming threshold, dB
    byteIn(14, 0, 31);  // continuous-wave jamming threshold, dB
  } else if (name == "TRHMQGATE_CFG") {
    for (size_t port = 0; port < 4; ++port) byteIn(4 + 61 * port + 1, 1, 2);  // signal: none or IRIG
  } else if (name == "TRHMNTPCLIENT_CFG") {
    for (size_t server = 0; server < 4; ++server) {
      byteIn(13 + 70 * server + 65, 3, 15);              // poll interval
      if (fits(13 + 70 * server + 63, 1)) b[13 + 70 * server + 63] = 0;  // the name ends by 63 characters
    }
  } else if (name == "TRHMNTPSERVER_CFG") {
    byteIn(16, 1, 16);  // locked stratum
    byteIn(17, 1, 16);  // unlocked stratum
    byteIn(24, 1, 255);  // broadcast TTL
  } else if (name == "TC_READ") {
    if (fits(62, 4)) PutLe32(b, 62, 1 + GetLe32(b, 62) % 86400);  // recalibration, seconds
    within(68, 1000000000);                                        // nanosecond offset
  } else if (name == "TC_GEN") {
    for (size_t g = 0; g * 64 + 63 < b.size(); ++g) {
      byteIn(62 + 64 * g, 0, 23);  // jam hour
      byteIn(63 + 64 * g, 0, 59);  // jam minute
    }
  } else if (name == "PPO_CFG") {
    byteIn(2, 0, 2);  // the output mode every firmware knows
    if (fits(11, 4)) PutLe32(b, 11, GetLe32(b, 11) % 4000001);  // cycles (0 forever)
    byteIn(15, 0, 1);   // state
    byteIn(16, 0, 2);   // edge
    byteIn(17, 0, 250);  // debounce, milliseconds
  } else if (name.rfind("TRHMPTPUNI_", 0) == 0 && b.size() > 29) {
    // A unicast table's name ends by 23 characters; a named table carries its number.
    b[29] = 0;
    b[5] = b[6] != 0 ? static_cast<uint8_t>(name.back() - '0') : 0;
  } else if (name == "TRHMPTP_CFG") {
    byteIn(8, 0, 1);  // PTP version
    byteIn(9, 1, 2);  // one step or two step
    // Client only, the maximum steps removed, and the DSCP values (event, general): 0-63,
    // or 46 under the profile that fixes them.
    byteIn(142, 0, 1);
    byteIn(143, 2, 255);
    // The user description (bytes 10-138): printable text, zero after its end.
    if (fits(139, 0)) {
      const size_t length = b[10] % 41;
      for (size_t i = 0; i < 129; ++i) b[10 + i] = i < length ? static_cast<uint8_t>(32 + b[10 + i] % 95) : 0;
    }
    for (size_t at : {size_t{144}, size_t{145}})
      if (fits(at, 1)) b[at] = b[141] == 5 ? 46 : b[at] % 64;
    if (fits(201, 2)) PutLe16(b, 201, static_cast<uint16_t>((b[201] | (b[202] << 8)) % 51));  // sample count
    if (fits(203, 4)) PutLe32(b, 203, GetLe32(b, 203) % 200000001);  // offset threshold, ns
    // Each of the eight ports: its delay mechanism and transport (IPv4/multicast or layer 2).
    for (size_t port = 0; port < 8; ++port) {
      const size_t at = 285 + 79 * port;
      byteIn(at + 2, 1, 3);
      if (fits(at + 8, 1)) b[at + 8] = b[at + 8] % 2 ? 3 : 1;
    }
  }
}

}  // namespace

// A record: what the device holds (`size` bytes) and the reply that carries it.
struct DeviceModel::RecordLayout {
  const char* name;
  unsigned classes;
  size_t size;
  uint16_t reply;           // 0: never sent in a reply of its own
  size_t payload;           // reply payload length (0: the record is the payload)
  size_t at;                // where the record starts in the payload
  int tag;                  // a number written at `tagAt` (section, sequence), or -1
  size_t tagAt;
  bool encryptedOnNewer;    // the newer platform sends it encrypted
  size_t newerPayload;      // and then this long (0: as `payload`)
  uint16_t alsoReadBy;      // a request code that reads it besides its own
};

namespace {

using RecordLayout = DeviceModel::RecordLayout;

// Sizes and payload positions of every record a device keeps.
const RecordLayout kRecordLayouts[] = {
    // Master clocks (and the newer platform, whose object is one).
    {"CFG_0", kMasterAndNewer, 438, 0x800D, 451, 13, 0, 12, true, 451, 0},
    {"CFG_1", kMasterAndNewer, 218, 0x800D, 231, 13, 1, 12, true, 451, 0},
    {"CFG_2", kMasterAndNewer, 389, 0x800D, 402, 13, 2, 12, true, 451, 0},
    {"CFG_3", kMasterAndNewer, 192, 0x800D, 205, 13, 3, 12, true, 451, 0},
    {"TC_GEN", kMasterAndNewer, 140, 0x800B, 0, 0, -1, 0, false, 0, 0},
    {"TC_READ", kMasterAndNewer, 134, 0x800C, 0, 0, -1, 0, true, 0, 0},
    {"PPO_CFG", kMasterAndNewer, 52, 0x800F, 64, 12, -1, 0, false, 0, 0},
    {"REC_8010", kMasterAndNewer, 12, 0x8010, 17, 5, -1, 0, false, 0, 0},
    {"12ALPHA", kMasterAndNewer, 379, 0x8011, 0, 0, -1, 0, false, 0, 0},
    {"SNMP", kMasterAndNewer, 79, 0x8012, 91, 12, -1, 0, true, 91, 0},
    {"MISC_CFG", kMasterAndNewer, 174, 0x8015, 0, 0, -1, 0, false, 0, 0},
    {"REC_8016", kMasterAndNewer, 26, 0x8016, 0, 0, -1, 0, false, 0, 0},
    // Payload 12-55 carries entry bytes 0-43; byte 44 is the text's terminator.
    {"LEGACY_RELAY", kMasterAndNewer, 45, 0x8018, 56, 12, -1, 0, false, 0, 0},
    {"REC_802C", kMasterAndNewer, 55, 0x802C, 0, 0, -1, 0, false, 0, 0},
    {"GNSS_STATUS", kMasterAndNewer, 455, 0x802F, 0, 0, -1, 0, false, 0, 0},
    {"UBLOX", kMasterAndNewer, 145, 0x8030, 0, 0, -1, 0, true, 0, 0},
    // The long form; the short form travels as 0x8032 (see RecordReply).
    {"AUTH_KEYS", kMasterAndNewer, 584, 0x8037, 0, 0, -1, 0, false, 0, 0},
    {"AUTH_SERVER", kMasterAndNewer, 26, 0x8033, 0, 0, -1, 0, false, 0, 0},
    {"AUTH_CLIENT", kMasterAndNewer, 32, 0x8034, 0, 0, -1, 0, false, 0, 0},
    {"REC_8035", kMasterAndNewer, 470, 0x8035, 0, 0, -1, 0, false, 0, 0},
    {"TEXT_TABLE", kMasterAndNewer, 514, 0x8038, 0, 0, -1, 0, false, 0, 0},
    {"IGMP_CFG", kMasterAndNewer, 65, 0x803A, 77, 12, -1, 0, true, 77, 0},
    {"REC_803C", kMasterAndNewer, 451, 0x803C, 0, 0, -1, 0, false, 0, 0},
    {"REC_803E", kMasterAndNewer, 14, 0x803E, 0, 0, -1, 0, false, 0, 0},
    {"REC_8041", kMasterAndNewer, 45, 0x8041, 0, 0, -1, 0, false, 0, 0},
    {"REC_8043", kMasterAndNewer, 49, 0x8043, 0, 0, -1, 0, false, 0, 0},  // 39 below 5.15.0
    {"REC_8044", kMasterAndNewer, 8, 0x8044, 0, 0, -1, 0, false, 0, 0},
    {"REC_8047", kMasterAndNewer, 83, 0x8047, 0, 0, -1, 0, false, 0, 0},
    {"PTP_STATUS", kMasterAndNewer, 118, 0x8049, 0, 0, -1, 0, false, 0, 0},
    {"ECHO", kMasterAndNewer, 268, 0x804C, 0, 0, -1, 0, false, 0, 0},
    {"PTP_2059", kMasterAndNewer, 23, 0x8064, 0, 0, -1, 0, false, 0, 101},
    {"EVENT_HEADER", kMasterAndNewer, 14, 0x806E, 0, 0, -1, 0, false, 0, 0},
    {"REF_PRIORITY", kMasterAndNewer, 23, 0x807B, 0, 0, -1, 0, false, 0, 124},
    {"REC_80A7", kMasterAndNewer, 3, 0x80A7, 0, 0, -1, 0, false, 0, 0},
    {"QV_OJN-UPH_MASTER", kMasterAndNewer, 100, 0x80B4, 0, 0, -1, 0, false, 0, 0},
    {"QV_UPH", kMasterAndNewer, 70, 0x80B5, 0, 0, -1, 0, false, 0, 0},
    {"REC_80BA", kMasterAndNewer, 426, 0x80BA, 0, 0, -1, 0, false, 0, 0},
    {"REC_80BB", kMasterAndNewer, 28, 0x80BB, 0, 0, -1, 0, false, 0, 0},
    {"REC_80BC", kMasterAndNewer, 7, 0x80BC, 0, 0, -1, 0, false, 0, 0},
    {"RELAY_FEATURES", kMasterAndNewer, 5, 0x80BE, 6, 1, -1, 0, false, 0, 0},
    {"RELAY_STATUS", kMasterAndNewer, 68, 0x80C1, 0, 0, -1, 0, false, 0, 0},
    {"RELAY_CONFIG", kMasterAndNewer, 4, 0x80C3, 0, 0, -1, 0, false, 0, 0},
    // The whole status payload: byte 0 is 1 ("valid"), the record is bytes 11-869 (the
    // early layout of families 64 and 128 below 1.5.0: 647 bytes).
    {"STATUS", kMasterAndNewer, 870, 0x8005, 0, 0, -1, 0, false, 0, 0},
    {"PTP_OPTION", kMaster, 1, 0, 0, 0, -1, 0, false, 0, 0},
    {"NET_CFG", kMaster | kClock | kServer, 117, 0, 0, 0, -1, 0, false, 0, 0},

    // The newer platform's own blocks (encrypted, the guard word in bytes 0-3) and its
    // plain status records.
    {"TRHMNET_CFG", kNewer, 902, 0x80CC, 0, 0, -1, 0, true, 0, 0},
    {"TRHMUSER2_CFG", kNewer, 265, 0x80CE, 0, 0, -1, 0, true, 0, 0},
    {"TRHMQGATE_CFG", kNewer, 248, 0x80CF, 0, 0, -1, 0, true, 0, 0},
    {"TRHMNTPCLIENT_CFG", kNewer, 315, 0x80D0, 0, 0, -1, 0, true, 0, 0},
    {"TRHMNTPSERVER_CFG", kNewer, 83, 0x80D1, 0, 0, -1, 0, true, 0, 0},
    {"TRHMNTPAUTH_CLIENT", kNewer, 586, 0x80D2, 0, 0, -1, 0, true, 0, 0},
    {"TRHMNTPAUTH_SERVER", kNewer, 586, 0x80D3, 0, 0, -1, 0, true, 0, 0},
    {"TRHMPTP_CFG", kNewer, 917, 0x80D4, 0, 0, -1, 0, true, 0, 0},
    {"TRHMREFPRI_CFG", kNewer, 148, 0x80D5, 0, 0, -1, 0, true, 0, 0},
    {"TRHMPTPUNI_1", kNewer, 211, 0x80D6, 0, 0, -1, 0, true, 0, 0},
    {"TRHMPTPUNI_2", kNewer, 211, 0x80D6, 0, 0, -1, 0, true, 0, 0},
    {"TRHMPTPUNI_3", kNewer, 211, 0x80D6, 0, 0, -1, 0, true, 0, 0},
    {"TRHMPTPUNI_4", kNewer, 211, 0x80D6, 0, 0, -1, 0, true, 0, 0},
    {"TRHMPTPUNI_5", kNewer, 211, 0x80D6, 0, 0, -1, 0, true, 0, 0},
    {"TRHMPTPUNI_6", kNewer, 211, 0x80D6, 0, 0, -1, 0, true, 0, 0},
    {"TRHMPTPUNI_7", kNewer, 211, 0x80D6, 0, 0, -1, 0, true, 0, 0},
    {"TRHMPTPUNI_8", kNewer, 211, 0x80D6, 0, 0, -1, 0, true, 0, 0},
    {"PRODUCTION_TEST", kNewer, 114, 0x80E0, 0, 0, -1, 0, true, 0, 0},
    {"STATUS_215", kNewer, 946, 0x80D7, 0, 0, -1, 0, false, 0, 0},
    {"STATUS_216", kNewer, 27, 0x80D8, 0, 0, -1, 0, false, 0, 0},
    {"STATUS_217", kNewer, 129, 0x80D9, 0, 0, -1, 0, false, 0, 0},
    {"STATUS_218", kNewer, 124, 0x80DA, 0, 0, -1, 0, false, 0, 0},
    {"STATUS_219", kNewer, 28, 0x80DB, 0, 0, -1, 0, false, 0, 0},
    {"STATUS_220", kNewer, 68, 0x80DC, 0, 0, -1, 0, false, 0, 0},
    {"STATUS_221", kNewer, 359, 0x80DD, 0, 0, -1, 0, false, 0, 0},
    {"STATUS_222", kNewer, 39, 0x80DE, 0, 0, -1, 0, false, 0, 0},
    {"STATUS_223", kNewer, 118, 0x80DF, 0, 0, -1, 0, false, 0, 0},

    // NTP clocks and servers: numbered sequences, byte 0 of reply 0x8003 the number.
    {"SEQ_0", kClock, 174, 0x8003, 175, 1, 0, 0, false, 0, 0},
    {"SEQ_1", kClock, 21, 0x8003, 22, 1, 1, 0, false, 0, 0},
    {"SEQ_2", kClock, 11, 0x8003, 12, 1, 2, 0, false, 0, 0},
    {"SEQ_3", kClock, 32, 0x8003, 33, 1, 3, 0, false, 0, 0},
    {"STATUS", kClock, 49, 0x8005, 0, 0, -1, 0, false, 0, 0},
    {"SEQ_0", kServer, 8, 0x8003, 9, 1, 0, 0, false, 0, 0},
    {"SEQ_1", kServer, 13, 0x8003, 14, 1, 1, 0, false, 0, 0},
    {"SEQ_2", kServer, 32, 0x8003, 33, 1, 2, 0, false, 0, 0},
    {"STATUS", kServer, 183, 0x8005, 0, 0, -1, 0, false, 0, 0},
};

// What a master clock sends after its announcement, in the order its object arms them.
const char* const kMasterFullBurst[] = {
    "CFG_0", "CFG_1", "CFG_2", "CFG_3", "AUTH_KEYS", "AUTH_SERVER", "AUTH_CLIENT", "TC_READ",
    "TC_GEN", "REC_8010", "SNMP", "MISC_CFG", "12ALPHA", "PPO_CFG", "UBLOX", "QV_OJN-UPH_MASTER",
    "QV_UPH", "REF_PRIORITY", "REC_80BB", "PTP_2059", "IGMP_CFG"};
// And what the newer platform adds.
const char* const kNewerFullBurst[] = {
    "TRHMQGATE_CFG", "TRHMNET_CFG", "STATUS_215", "TRHMNTPCLIENT_CFG", "TRHMNTPSERVER_CFG",
    "TRHMNTPAUTH_CLIENT", "TRHMNTPAUTH_SERVER", "TRHMPTP_CFG", "TRHMUSER2_CFG", "TRHMREFPRI_CFG",
    "STATUS_217", "STATUS_218", "TRHMPTPUNI_1", "TRHMPTPUNI_2", "TRHMPTPUNI_3", "TRHMPTPUNI_4",
    "TRHMPTPUNI_5", "TRHMPTPUNI_6", "TRHMPTPUNI_7", "TRHMPTPUNI_8"};

// The full burst of a master clock, or of a newer-platform device (the master clock's
// records, then the platform's own).
std::vector<const char*> FullBurst(bool newer) {
  std::vector<const char*> names(std::begin(kMasterFullBurst), std::end(kMasterFullBurst));
  if (newer) names.insert(names.end(), std::begin(kNewerFullBurst), std::end(kNewerFullBurst));
  return names;
}

// Records whose first twelve bytes are a password field that writes fill in.
bool HasPasswordField(const std::string& name) {
  return name == "TC_GEN" || name == "TC_READ" || name == "AUTH_SERVER" || name == "AUTH_CLIENT" ||
         name == "UBLOX" || name == "AUTH_KEYS";
}

bool IsNewerBlock(const RecordLayout& s) { return s.classes == kNewer && s.encryptedOnNewer; }

}  // namespace

// ---- writes -------------------------------------------------------------------------------

struct Segment {
  size_t dest, src, n;
};

// A write on the first platform (standard kind): the payload's length, where its password
// field is (-1: none), the record it fills and which of its bytes.
struct DeviceModel::Write {
  uint16_t code;
  size_t length;
  int passwordAt;
  const char* record;  // null: nothing stored
  std::vector<Segment> segments;
  bool ackOnly;        // answered with an acknowledgement instead of the record
};

namespace {

using Write = DeviceModel::Write;

const std::vector<Write>& StandardWrites() {
  static const std::vector<Write> writes = {
      {6, 21, 0, nullptr, {}, true},            // set time
      {10, 17, 0, nullptr, {}, true},           // clock face (17 or 20 bytes)
      {11, 140, 0, "TC_GEN", {{12, 12, 128}}, false},
      {12, 134, 0, "TC_READ", {{12, 12, 122}}, false},
      {15, 52, 0, "PPO_CFG", {{0, 12, 40}}, false},
      {17, 391, 379, "12ALPHA", {{0, 0, 379}}, false},
      {18, 91, 0, "SNMP", {{0, 12, 79}}, false},
      // Request 21 carries selected MISC_CFG bytes; byte 76 is handled apart.
      {21, 98, 0, "MISC_CFG",
       {{20, 12, 1}, {25, 13, 4}, {69, 17, 3}, {72, 20, 2}, {98, 22, 5}, {104, 27, 6}, {110, 34, 4},
        {114, 38, 3}, {117, 41, 1}, {119, 42, 1}, {145, 44, 1}, {146, 69, 1}},
       false},
      {23, 57, 0, "LEGACY_RELAY", {{0, 12, 45}}, false},
      {45, 13, 0, "PTP_OPTION", {{0, 12, 1}}, true},  // answered with 0x8016 (ApplyWrite)
      {48, 145, 0, "UBLOX", {{12, 12, 133}}, false},
      {50, 314, 0, "AUTH_KEYS", {{12, 12, 270}}, false},
      {51, 26, 0, "AUTH_SERVER", {{12, 12, 14}}, false},
      {52, 32, 0, "AUTH_CLIENT", {{12, 12, 20}}, false},
      {55, 584, 0, "AUTH_KEYS", {{12, 12, 540}}, false},
      {57, 514, -1, "TEXT_TABLE", {{0, 0, 514}}, false},
      {58, 77, 0, "IGMP_CFG", {{1, 13, 64}}, false},
      {74, 35, 0, "PTP_2059", {{0, 12, 9}}, false},
      {116, 16, 0, nullptr, {}, true},          // end any on-going event
      {120, 16, 0, nullptr, {}, true},          // device tests
      {121, 16, 0, nullptr, {}, true},
      {122, 16, 0, nullptr, {}, true},
      {123, 35, 0, "REF_PRIORITY", {{0, 12, 7}, {18, 30, 1}}, false},
      {180, 113, 0, "QV_OJN-UPH_MASTER", {{0, 13, 100}}, false},
      {181, 83, 0, "QV_UPH", {{0, 13, 70}}, false},
      {194, 16, 0, "RELAY_CONFIG", {{0, 12, 4}}, true},
  };
  return writes;
}

// The encrypted writes of the newer platform's master-clock records (the guard word in
// place of the password; request 57 carries it at bytes 2-5 of the text table, whose
// bytes there the device keeps).
const std::vector<Write>& NewerRecordWrites() {
  static const std::vector<Write> writes = {
      {12, 134, -1, "TC_READ", {{0, 0, 134}}, false},
      {18, 91, -1, "SNMP", {{0, 12, 79}}, false},
      {48, 145, -1, "UBLOX", {{0, 0, 145}}, false},
      {57, 514, -1, "TEXT_TABLE", {{0, 0, 2}, {6, 6, 508}}, false},
      {58, 77, -1, "IGMP_CFG", {{1, 13, 64}}, false},
  };
  return writes;
}

const Write* FindWrite(const std::vector<Write>& list, uint16_t code) {
  for (const auto& w : list)
    if (w.code == code) return &w;
  return nullptr;
}

}  // namespace

// ---- the model ----------------------------------------------------------------------------

uint16_t Crc16CcittFalse(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

DeviceModel::DeviceModel(const Identity& identity, int relays, int eventsPerType)
    : id(identity), relayCount_(std::clamp(relays, 0, 255)), eventsPerType_(std::clamp(eventsPerType, 0, static_cast<int>(kEventCapacity))) {
  Reset();
}

void DeviceModel::SetPassword(const std::string& password) {
  hasPassword_ = true;
  password_ = password;
  key_ = DeviceKey(id.mac, password);
}

bool DeviceModel::Holds(const RecordLayout& s) const { return (s.classes & Bit(Class())) != 0; }

const DeviceModel::RecordLayout* DeviceModel::FindLayout(const std::string& name) const {
  for (const auto& s : kRecordLayouts)
    if (name == s.name && Holds(s)) return &s;
  return nullptr;
}

// The long form of the NTP keys: a current family id (bit 0x800) on the newer platform or
// from firmware 4.3.1.
bool DeviceModel::LongAuthKeys() const {
  return (id.family & 0x800) && (id.newer || FirmwareAtLeast(id, 4, 3, 1));
}

size_t DeviceModel::SizeOf(const RecordLayout& s) const {
  const std::string name = s.name;
  if (name == "REC_8043") return (id.newer || FirmwareAtLeast(id, 5, 15, 0)) ? 49 : 39;
  if (name == "STATUS" && Class() == DeviceClass::MasterClock && (id.family == 64 || id.family == 128) &&
      !FirmwareAtLeast(id, 1, 5, 0))
    return 647;  // the early layout
  return s.size;
}

Bytes DeviceModel::Initial(const RecordLayout& s) const {
  const std::string name = s.name;
  Bytes b = plausible_ ? Bytes(SizeOf(s), 0) : Pattern(id.mac, name, SizeOf(s));
  if (HasPasswordField(name)) std::fill(b.begin(), b.begin() + kPasswordField, 0);
  if (id.newer && (name == "TC_READ" || name == "UBLOX")) PutGuard(b, 0);
  if (IsNewerBlock(s) || name == "PRODUCTION_TEST") {
    std::fill(b.begin(), b.begin() + kPasswordField, 0);
    PutGuard(b, 0);
    if (name.rfind("TRHMPTPUNI_", 0) == 0) b[4] = static_cast<uint8_t>(name.back() - '1');
  }
  if (name == "CFG_1") PutLe32(b, 0, id.serial);
  if (name == "STATUS" && b.size() >= 647) {
    std::fill(b.begin(), b.begin() + (b.size() == 647 ? 17 : 11), 0);
    b[0] = 1;                         // valid
    if (b.size() == 870) b[188] = 10;  // the GNSS receiver is a u-blox
  }
  if (name == "STATUS_221") b[23] = 10;
  if (name == "EVENT_HEADER") b[0] = 1;  // the whole schedule starts enabled
  if (name == "AUTH_KEYS" && !LongAuthKeys()) std::fill(b.begin() + 314, b.end(), 0);
  if (name == "LEGACY_RELAY") b[32] = b[44] = 0;  // the name's terminator, the "AM"/"PM" one
  if (name == "SEQ_0" && Class() == DeviceClass::NtpClock) b[14] = b[29] = 0;  // not kept
  if (name == "SEQ_1" && Class() == DeviceClass::NtpServer) b[8] = 0;          // not kept
  if (name == "RELAY_FEATURES") {
    PutLe16(b, 1, static_cast<uint16_t>(relayCount_));
    PutLe16(b, 3, 5);  // events per relay
  }
  if (name == "PTP_OPTION") b[0] = 0;
  if (name == "NET_CFG") b = NetworkRecordOf(id);
  if (!plausible_) {
    KeepDeviceRanges(name, b);
    KeepAuthentication(name, b, LongAuthKeys());
  }
  return b;
}

// One schedule event in its 447-byte form: status, id, type, occurrence, date rule, the
// three time specifications and the duration, a note, the action code and its data.
static Bytes MakeEvent(const Mac& mac, int type, size_t index) {
  Bytes e = Pattern(mac, "EVENT_" + std::to_string(type) + "_" + std::to_string(index), kEventRecordSize);
  PutLe32(e, 0, static_cast<uint32_t>(1 + index));
  PutLe16(e, 4, static_cast<uint16_t>(index));
  e[6] = static_cast<uint8_t>(type);
  e[7] = static_cast<uint8_t>(1 + index % 4);
  e[8] = static_cast<uint8_t>(index % 3);
  std::fill(e.begin() + 53, e.end(), 0);
  const std::string note = "event " + std::to_string(type) + "." + std::to_string(index);
  std::memcpy(e.data() + 53, note.data(), note.size());
  static const uint16_t kAction[] = {0, 2, 27, 0};
  PutLe16(e, 110, kAction[type]);
  const Bytes data = Pattern(mac, "ACTION_" + std::to_string(type) + "_" + std::to_string(index), 27);
  if (type == 1) {
    // A relative change of -15..15 or a fixed level of 1..15, as a device keeps them.
    const bool relative = index % 2 != 0;
    e[112] = relative ? 1 : 0;
    e[113] = relative ? static_cast<uint8_t>(static_cast<int>(data[0] % 31) - 15) : static_cast<uint8_t>(1 + data[0] % 15);
  } else if (type == 2) {
    std::copy(data.begin(), data.end(), e.begin() + 112);
  }
  return e;
}

void DeviceModel::KeepWithinDeviceRanges(const std::string& name) {
  auto it = records_.find(name);
  if (it == records_.end()) return;
  KeepDeviceRanges(name, it->second);
  KeepAuthentication(name, it->second, LongAuthKeys());
}

void DeviceModel::Reset() {
  records_.clear();
  for (const auto& s : kRecordLayouts)
    if (Holds(s)) records_[s.name] = Initial(s);
  relays_.clear();
  staged_.clear();
  for (auto& list : events_) list.clear();
  if (Class() == DeviceClass::MasterClock || Class() == DeviceClass::Newer) {
    for (int r = 0; r < relayCount_; ++r) {
      Bytes rec = plausible_ ? Bytes(kRelayRecordSize, 0) : Pattern(id.mac, "RELAY_" + std::to_string(r), kRelayRecordSize);
      rec[0] = static_cast<uint8_t>(r);
      rec[1] = static_cast<uint8_t>(1 + r % 3);  // list of 9-byte entries, single, list of 13
      if (plausible_) MakePlausibleRelay(rec);
      relays_[static_cast<uint8_t>(r)] = rec;
    }
    for (int type = 1; type <= 3; ++type)
      for (int i = 0; i < eventsPerType_; ++i)
        events_[type].push_back(plausible_ ? MakePlausibleEvent(type, static_cast<size_t>(i)) : MakeEvent(id.mac, type, static_cast<size_t>(i)));
    UpdateEventHeader();
  }
  if (plausible_) MakePlausible(id, Class(), eventsPerType_ > 0, records_);
  if (plausible_ && relayCount_ > 0 && records_.count("RELAY_STATUS"))
    MakePlausibleRelayStatus(records_.at("RELAY_STATUS"), relayCount_);
  if (plausible_ && relayCount_ > 0 && records_.count("RELAY_CONFIG"))
    MakePlausibleRelayConfig(records_.at("RELAY_CONFIG"));
}

void DeviceModel::SetPlausible() {
  plausible_ = true;
  Reset();
}

void DeviceModel::UpdateEventHeader() {
  auto it = records_.find("EVENT_HEADER");
  if (it == records_.end()) return;
  Bytes& h = it->second;
  // The whole schedule's state (byte 0 bit 0) is the operator's (request 115), not the events'.
  const uint8_t enabled = h[0] & 1;
  std::fill(h.begin(), h.end(), 0);
  h[0] = enabled;
  PutLe16(h, 4, kMaxEventsPerType);
  size_t total = 0;
  for (int type = 1; type <= 3; ++type) {
    PutLe16(h, 6 + 2 * static_cast<size_t>(type), static_cast<uint16_t>(events_[type].size()));
    total += events_[type].size();
  }
  PutLe16(h, 6, static_cast<uint16_t>(total));
}

void DeviceModel::AddEvent(int type, const Bytes& record) {
  if (type < 1 || type > 3) return;
  Bytes e = record;
  e.resize(kEventRecordSize, 0);
  PutLe16(e, 4, static_cast<uint16_t>(events_[type].size()));
  e[6] = static_cast<uint8_t>(type);
  events_[type].push_back(std::move(e));
  UpdateEventHeader();
}

std::vector<std::pair<std::string, size_t>> DeviceModel::RecordList() const {
  std::vector<std::pair<std::string, size_t>> out;
  for (const auto& s : kRecordLayouts)
    if (Holds(s)) out.emplace_back(s.name, records_.at(s.name).size());
  for (const auto& [r, rec] : relays_) out.emplace_back("RELAY_" + std::to_string(r), rec.size());
  return out;
}

const Bytes* DeviceModel::Record(const std::string& name) const {
  if (name.rfind("RELAY_", 0) == 0 && name.size() > 6 &&
      std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    auto n = ParseNumber(name.substr(6), 255);
    auto it = n ? relays_.find(static_cast<uint8_t>(*n)) : relays_.end();
    return it == relays_.end() ? nullptr : &it->second;
  }
  auto it = records_.find(name);
  return it == records_.end() ? nullptr : &it->second;
}

bool DeviceModel::SetRecord(const std::string& name, size_t at, const Bytes& bytes, std::string* error) {
  Bytes* rec = const_cast<Bytes*>(Record(name));
  if (!rec) {
    if (error) *error = "no record " + name;
    return false;
  }
  if (at > rec->size() || bytes.size() > rec->size() - at) {
    if (error) *error = name + " holds " + std::to_string(rec->size()) + " bytes";
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), rec->begin() + static_cast<long>(at));
  // The network record is the device's network settings: what it announces and where
  // it is reached.
  if (name == "NET_CFG") TakeNetworkRecord();
  return true;
}

// The network record the device holds becomes its settings: its name (up to the first
// zero), gateway, name servers, DHCP flag, and its address and netmask where they make a
// network it can be reached on (otherwise it keeps the ones it has).
static void TakeAddresses(Identity& id, uint32_t ip, uint32_t mask, uint32_t gateway, uint32_t dns1, uint32_t dns2) {
  if (ip != 0 && mask != 0 && PrefixLength(mask) > 0 && PrefixLength(mask) < 31) {
    id.ip = ip;
    id.mask = mask;
  }
  id.gateway = gateway;
  id.dns1 = dns1;
  id.dns2 = dns2;
}

void DeviceModel::TakeNetworkRecord() {
  const Bytes& rec = records_.at("NET_CFG");
  id.name.assign(reinterpret_cast<const char*>(rec.data()), strnlen(reinterpret_cast<const char*>(rec.data()), 32));
  TakeAddresses(id, GetBe32(rec, 96), GetBe32(rec, 100), GetBe32(rec, 104), GetBe32(rec, 108), GetBe32(rec, 112));
  id.dhcp = rec[116];
}

// ---- replies ------------------------------------------------------------------------------

// A first-platform device announces the network record it holds: the name field and the
// 64 bytes after it exactly as held (the settings after them are its identity's, which
// follow the record).
Bytes DeviceModel::Announcement() const {
  if (id.newer) return NewerAnnouncement(id);
  Bytes p = StandardAnnouncement(id);
  if (const Bytes* net = Record("NET_CFG"))
    std::copy(net->begin(), net->begin() + 96, p.begin() + static_cast<long>(kAnnouncedNetworkRecord));
  return p;
}

Reply DeviceModel::Make(uint16_t code, const Bytes& payload, bool standard) const {
  Reply r;
  r.standard = standard;
  r.bytes = standard ? StandardReplyHeader(code, id) : NewerReplyHeader(code, id);
  r.bytes.insert(r.bytes.end(), payload.begin(), payload.end());
  return r;
}

// A newer-platform reply whose payload is encrypted with the device key under a fresh IV.
Reply DeviceModel::MakeEncrypted(uint16_t code, const Bytes& plain) const {
  Iv iv{};
  while (std::all_of(iv.begin(), iv.end(), [](uint8_t b) { return b == 0; }))
    if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) iv.fill(0x5A);
  Reply r;
  r.standard = false;
  r.bytes = NewerReplyHeader(code, id);
  std::copy(iv.begin(), iv.end(), r.bytes.begin() + 16);
  const Bytes cipher = AesCfb128(key_, iv, plain, true);
  r.bytes.insert(r.bytes.end(), cipher.begin(), cipher.end());
  return r;
}

Reply DeviceModel::Ack(uint16_t code, bool standard) const {
  Bytes p(2 + kAckBodySize, 0);
  PutBe16(p, 0, code);
  return Make(kReplyAck, p, standard);
}

std::vector<Reply> DeviceModel::RecordReply(const RecordLayout& s, bool standard) const {
  if (s.reply == 0) return {};
  const Bytes& rec = records_.at(s.name);
  const bool encrypt = id.newer && s.encryptedOnNewer;
  if (encrypt && !hasPassword_) return {};  // no key: the device cannot say it
  uint16_t code = s.reply;
  size_t length = s.payload ? s.payload : rec.size();
  if (encrypt && s.newerPayload) length = s.newerPayload;
  if (std::string(s.name) == "AUTH_KEYS" && !LongAuthKeys()) {
    code = 0x8032;
    length = 314;
  }
  Bytes p(length, 0);
  const size_t n = std::min(rec.size(), length - s.at);
  std::copy(rec.begin(), rec.begin() + static_cast<long>(n), p.begin() + static_cast<long>(s.at));
  if (plausible_ && s.at == 0) StampStatus(id, Class(), records_, s.name, p, std::time(nullptr));
  if (s.tag >= 0) p[s.tagAt] = static_cast<uint8_t>(s.tag);
  if (encrypt) {
    if (s.at >= kGuardSize) PutGuard(p, 0);  // the records inside a payload: guard word first
    return {MakeEncrypted(code, p)};
  }
  return {Make(code, p, standard)};
}

std::vector<std::string> DeviceModel::BurstNames() const {
  std::vector<std::string> out;
  auto add = [&](const std::string& name) {
    if (!burstOmits.count(name)) out.push_back(name);
  };
  const DeviceClass c = Class();
  if (burst == Burst::Off || c == DeviceClass::Other) return out;
  if (c == DeviceClass::NtpClock || c == DeviceClass::NtpServer) {
    const int last = burst == Burst::Ready ? 1 : (c == DeviceClass::NtpClock ? 3 : 2);
    for (int seq = 0; seq <= last; ++seq) add("SEQ_" + std::to_string(seq));
  } else if (c == DeviceClass::MasterClock) {
    if (burst == Burst::Ready) {
      add("CFG_0");
      add("CFG_1");
    } else {
      for (const char* name : FullBurst(false)) add(name);
    }
  } else if (c == DeviceClass::Newer && burst == Burst::Full) {
    // Ready with the announcement alone; the full burst sends what its object re-arms
    // (the encrypted records only when the device has a key to encrypt them with).
    for (const char* name : FullBurst(true)) add(name);
  }
  return out;
}

std::vector<Reply> DeviceModel::DiscoveryReplies() const {
  std::vector<Reply> out;
  out.push_back(Make(kReplyBit | kCmdDiscover, Announcement(), !id.newer));
  for (const std::string& name : BurstNames())
    if (const RecordLayout* s = FindLayout(name)) {
      auto r = RecordReply(*s, !id.newer);
      out.insert(out.end(), r.begin(), r.end());
    }
  return out;
}

std::vector<Reply> DeviceModel::RelayReplies(bool standard) const {
  std::vector<Reply> out;
  for (const auto& [r, rec] : relays_) {
    if (faults.omittedRelays.count(r)) continue;
    Bytes p(kRelayPayloadSize, 0);
    std::copy(rec.begin(), rec.end(), p.begin() + 15);
    uint16_t crc = Crc16CcittFalse(rec.data(), rec.size());
    if (faults.wrongCrc || faults.wrongCrcRelays.count(r)) crc ^= 1;
    PutLe16(p, 13, crc);
    out.push_back(Make(0x80BF, p, standard));
  }
  return out;
}

// Request 111: byte 0 the type, bytes 3-4 the index of the last event wanted.
std::vector<Reply> DeviceModel::EventReplies(const Bytes& payload, bool standard) const {
  if (payload.size() < 5) return {};
  const int type = payload[0];
  if (type < 1 || type > 3) return {};
  const size_t last = GetLe16(payload, 3);
  std::vector<Reply> out;
  const auto& list = events_[static_cast<size_t>(type)];
  for (size_t i = 0; i < list.size() && i <= last; ++i) out.push_back(Make(0x806F, list[i], standard));
  return out;
}

// A read: every record the code names (its reply code, or the code that also reads it).
std::vector<Reply> DeviceModel::Read(uint16_t command, bool standard, bool* handled) const {
  std::vector<Reply> out;
  *handled = false;
  if (command == 191) {
    *handled = true;
    return RelayReplies(standard);
  }
  for (const auto& s : kRecordLayouts) {
    if (!Holds(s) || s.reply == 0) continue;
    const bool named = (s.reply & 0x7FFF) == command || s.alsoReadBy == command;
    if (!named) continue;
    *handled = true;
    auto r = RecordReply(s, standard);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// The first platform's password field: the password's first 11 characters, zero-padded
// (request 61: its first four characters in four bytes).
bool DeviceModel::PasswordMatches(uint16_t command, const Bytes& payload) const {
  if (id.newer || !(id.deviceFlags & 1)) return true;
  int at = 0;
  size_t length = kPasswordField;
  if (command == 61) length = 4;
  if (command == 17) at = 379;
  if (command == 192) at = 1;
  if (command == 57) return true;
  Bytes expected(length, 0);
  const size_t n = std::min(password_.size(), std::min(length, kPasswordField - 1));
  std::memcpy(expected.data(), password_.data(), n);
  if (payload.size() < static_cast<size_t>(at) + length) return false;
  return std::equal(expected.begin(), expected.end(), payload.begin() + at);
}

std::vector<Reply> DeviceModel::Handle(const Request& req) {
  const uint64_t takenBefore = writesStored + writesIgnored;
  // Changed underneath: a write ends the changes; an announcement request (a log-in on the
  // newer platform) may find a field changed since (its answer carries it) and be followed
  // by a second, different copy.
  // (A newer-platform device sends its records at a log-in, request 200.)
  const bool underneathRead =
      underneath.on && !underneath.stopped && (req.kind == Kind::Newer) == id.newer &&
      (req.command == kCmdDiscover || (id.newer && req.encrypted && req.command == 200));
  if (EndsUnderneath(req)) underneath.stopped = true;
  if (underneathRead && Drawn(underneath.changePercent)) {
    RecordField field;
    Bytes changed;
    if (DrawChange(&field, &changed)) {
      records_[field.record] = changed;
      ++underneath.changes;
    }
  }
  std::vector<Reply> replies = Answer(req);
  if (underneathRead && !replies.empty() && underneath.forgesLeft != 0 && Drawn(underneath.forgePercent)) {
    std::vector<Reply> forged = ForgedCopy(req.kind != Kind::Newer);
    if (!forged.empty() && underneath.forgesLeft > 0) --underneath.forgesLeft;
    replies.insert(replies.end(), forged.begin(), forged.end());
  }
  // The lose-ack fault: the write is taken (or, ignored, pretended to be), only what the
  // device answers to it never goes out.
  if (faults.loseAck > 0 && writesStored + writesIgnored != takenBefore && --faults.loseAck == 0) {
    ++acksLost;
    replies.clear();
  }
  return WithNotice(req, std::move(replies));
}

// A notice due at this request goes out before the request's own answer.
std::vector<Reply> DeviceModel::WithNotice(const Request& req, std::vector<Reply> replies) {
  if (noticeAt <= 0 || (noticeOn != 0 && req.command != noticeOn) || --noticeAt > 0) return replies;
  ++noticesSent;
  replies.insert(replies.begin(), Notice(noticeCode, req.kind != Kind::Newer));
  return replies;
}

std::vector<Reply> DeviceModel::Answer(const Request& req) {
  if (req.bytes.size() < kHeaderSize || (req.command & kReplyBit)) return {};
  const Bytes payload(req.bytes.begin() + kHeaderSize, req.bytes.end());
  if (req.kind == Kind::Standard) {
    if (req.command == kCmdDiscover) {
      if (id.newer || req.family != 0xFFFFFFFFu || req.device != 0xFFFFFFFFu) return {};
      return DiscoveryReplies();
    }
    return HandleStandard(req, payload);
  }
  if (req.kind == Kind::Newer && id.newer) {
    if (req.encrypted) {
      if (!hasPassword_) return {Ack(kAckPasswordRefused, false)};
      return HandleEncrypted(req, DecryptPayload(req, key_));
    }
    if (req.command == kCmdDiscover) return DiscoveryReplies();
    return HandleNewer(req, payload);
  }
  return {};
}

bool DeviceModel::IgnoresWrite(const std::string& record) const {
  return faults.ignoreWrites || faults.ignoreRecords.count(record) != 0;
}

void DeviceModel::AfterStore(const std::string& record, const Bytes& before) {
  auto it = records_.find(record);
  const Bytes* now = it == records_.end() ? nullptr : &it->second;
  auto changed = [&](size_t at) { return now && at < now->size() && (at >= before.size() || before[at] != (*now)[at]); };
  if (faults.resetOnWrites) {
    const std::array<uint8_t, 3> five{5, 0, 0};
    const bool reset = record == "NET_CFG" || record == "MISC_CFG" || record == "TRHMNET_CFG" ||
                       (record == "SNMP" && (id.newer || id.firmware >= five)) ||
                       (record == "CFG_0" && changed(5)) || (record == "CFG_1" && changed(193)) ||
                       (record == "TC_GEN" && changed(64));
    if (reset) rebootRequested = true;
  }
  if (now && record == faults.alterRecord && faults.alterAt < now->size()) it->second[faults.alterAt] ^= 0xFF;
}

Bytes DeviceModel::ForeignMasterEntry(uint8_t index) const {
  if (auto it = foreignMasters_.find(index); it != foreignMasters_.end()) return it->second;
  Bytes failure(kForeignMasterSize, 0);
  failure[0] = 2;
  return failure;
}

Reply DeviceModel::ForeignMasterReply(uint8_t index, bool standard) {
  const Bytes entry = ForeignMasterEntry(index);
  records_.at("REC_8016") = entry;
  return Make(0x8016, entry, standard);
}

// The echo: the payload back as the device's echo record (the alter fault changes its
// byte there, as on every record).
std::vector<Reply> DeviceModel::Echo(const Bytes& payload, bool standard) {
  const RecordLayout* layout = FindLayout("ECHO");
  if (!layout) return {};
  Bytes& rec = records_["ECHO"];
  const Bytes before = rec;
  rec.assign(payload.begin(), payload.end());
  AfterStore("ECHO", before);
  ++echoes;
  return RecordReply(*layout, standard);
}

std::vector<Reply> DeviceModel::ApplyWrite(const Write& w, const Bytes& payload, bool standard) {
  // Request 45 chooses the foreign-master entry the device reports: it answers with it.
  const bool foreignMaster = w.code == 45;
  if (faults.ignoreWrites || (w.record && faults.ignoreRecords.count(w.record))) {
    ++writesIgnored;
    if (foreignMaster) return {ForeignMasterReply(payload[12], standard)};
    if (w.ackOnly || !w.record) return {Ack(kAckAccepted, standard)};
    return RecordReply(*FindLayout(w.record), standard);
  }
  Bytes before;
  if (w.record) {
    Bytes* rec = &records_.at(w.record);
    before = *rec;
    for (const auto& seg : w.segments)
      std::copy(payload.begin() + static_cast<long>(seg.src), payload.begin() + static_cast<long>(seg.src + seg.n),
                rec->begin() + static_cast<long>(seg.dest));
    if (w.code == 21) {
      // Byte 43 says whether the PTP timescale (byte 76) is zero.
      if (payload[43]) (*rec)[76] = 0;
      else if ((*rec)[76] == 0) (*rec)[76] = 1;
    }
    AfterStore(w.record, before);
  }
  ++writesStored;
  if (foreignMaster) return {ForeignMasterReply(payload[12], standard)};
  if (w.ackOnly || !w.record) return {Ack(kAckAccepted, standard)};
  return RecordReply(*FindLayout(w.record), standard);
}

std::vector<Reply> DeviceModel::HandleStandard(const Request& req, const Bytes& payload) {
  const uint16_t code = req.command;
  const DeviceClass c = Class();
  if (c == DeviceClass::Other) return {};
  const bool master = c == DeviceClass::MasterClock || c == DeviceClass::Newer;
  auto refuse = [&]() {
    ++writesRefused;
    return std::vector<Reply>{Ack(kAckPasswordRefused, true)};
  };
  auto writable = [&](size_t length) {
    return payload.size() >= length;
  };
  auto ignored = [&](std::vector<Reply> replies) {
    ++writesIgnored;
    return replies;
  };

  if (code == 111) return master ? EventReplies(payload, true) : std::vector<Reply>{};
  if (code == kCmdEcho && payload.size() == kEchoSize) return master ? Echo(payload, true) : std::vector<Reply>{};
  if (code == 20) return {};  // display digits travel with their own pair, never here

  const Write* w = FindWrite(StandardWrites(), code);
  if (w && writable(w->length) && (!w->record || FindLayout(w->record))) {
    if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
    return ApplyWrite(*w, payload, true);
  }
  switch (code) {
    case 2:  // network settings: password, the 117-byte network record
      if (!writable(129)) break;
      if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
      if (IgnoresWrite("NET_CFG")) {
        ++writesIgnored;
        return {Make(kReplyBit | kCmdDiscover, Announcement(), true)};
      }
      {
        Bytes& rec = records_["NET_CFG"];
        const Bytes before = rec;
        rec.assign(payload.begin() + 12, payload.begin() + 129);
        TakeNetworkRecord();
        AfterStore("NET_CFG", before);
        ++writesStored;
        // The device announces itself with its new settings.
        return {Make(kReplyBit | kCmdDiscover, Announcement(), true)};
      }
    case 3:  // NTP clocks and servers: password, sequence number, the sequence
      if (!writable(13) || (c != DeviceClass::NtpClock && c != DeviceClass::NtpServer)) break;
      {
        const RecordLayout* s = FindLayout("SEQ_" + std::to_string(payload[12]));
        if (!s) return {};
        if (payload.size() < 13 + s->size) break;
        if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
        if (IgnoresWrite(s->name)) return ignored(RecordReply(*s, true));
        Bytes& rec = records_.at(s->name);
        const Bytes before = rec;
        std::copy(payload.begin() + 13, payload.begin() + 13 + static_cast<long>(s->size), rec.begin());
        AfterStore(s->name, before);
        ++writesStored;
        return RecordReply(*s, true);
      }
    case 13:  // master clocks: password, section number, the section
      if (!master || !writable(13)) break;
      {
        if (payload[12] > 3) return {};
        const RecordLayout* s = FindLayout("CFG_" + std::to_string(payload[12]));
        if (payload.size() < 13 + s->size) break;
        if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
        if (IgnoresWrite(s->name)) return ignored(RecordReply(*s, true));
        Bytes& rec = records_.at(s->name);
        const Bytes before = rec;
        std::copy(payload.begin() + 13, payload.begin() + 13 + static_cast<long>(s->size), rec.begin());
        if (s->tag == 1) id.serial = GetLe32(rec, 0);  // section 1 begins with the serial number
        AfterStore(s->name, before);
        ++writesStored;
        return RecordReply(*s, true);
      }
    case 8:  // device action: password, the action code (big-endian at 12)
      if (!writable(16)) break;
      if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
      return DeviceAction(GetBe32(payload, 12), true);
    case 4:  // a new password: the old password field, then the new one (first platform)
      if (id.newer || !writable(2 * kPasswordField)) break;
      if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
      if (faults.ignoreWrites) return ignored({Ack(kAckAccepted, true)});
      {
        const char* text = reinterpret_cast<const char*>(payload.data() + kPasswordField);
        const std::string fresh(text, strnlen(text, kPasswordField - 1));
        SetPassword(fresh);
        // A device asks for a password only while it has one.
        if (fresh.empty()) id.deviceFlags &= ~1u;
        else id.deviceFlags |= 1u;
        ++writesStored;
        return {Ack(kAckAccepted, true)};
      }
    case 72:  // PTP to its defaults: password, a 32-bit zero; then the device restarts
      if (!writable(16)) break;
      if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
      return DeviceAction(0, true);
    case 61:  // drop frame now: the first four characters of the password
      if (!writable(4)) break;
      if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
      return {Make(0x803D, {}, true)};
    case 112:  // one schedule event: password, its 447-byte record
      if (!master || !writable(12 + kEventRecordSize)) break;
      if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
      if (faults.ignoreWrites) return ignored({});
      staged_.emplace_back(payload.begin() + 12, payload.begin() + 12 + static_cast<long>(kEventRecordSize));
      return {};
    case 113:  // close the blocks of a type: the staged events become its schedule
    case 114:  // commit a type: likewise, or an empty schedule when none were staged
      if (!master || !writable(16)) break;
      if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
      if (faults.ignoreWrites) return ignored({Ack(kAckAccepted, true)});
      {
        const int type = payload[12];
        if (type < 1 || type > 3) return {};
        std::vector<Bytes> mine;
        auto keep = std::remove_if(staged_.begin(), staged_.end(), [&](const Bytes& e) {
          if (e[6] != type) return false;
          mine.push_back(e);
          return true;
        });
        staged_.erase(keep, staged_.end());
        if (!mine.empty() || code == 114) {
          events_[static_cast<size_t>(type)].clear();
          for (const Bytes& e : mine) AddEvent(type, e);
          UpdateEventHeader();
        }
        ++writesStored;
        return {Ack(kAckAccepted, true)};
      }
    case 115:  // the whole schedule on or off: password, the state at 12
      if (!master || !writable(16)) break;
      if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
      if (IgnoresWrite("EVENT_HEADER")) return ignored({Ack(kAckAccepted, true)});
      {
        Bytes& h = records_.at("EVENT_HEADER");
        h[0] = static_cast<uint8_t>(payload[12] ? (h[0] | 1) : (h[0] & ~1));
        ++writesStored;
        return {Ack(kAckAccepted, true)};
      }
    case 192:  // one relay schedule: 0, password, CRC of the record, the record
      if (!master || !writable(kRelayPayloadSize)) break;
      if (faults.refuseWrites || !PasswordMatches(code, payload)) return refuse();
      {
        const Bytes rec(payload.begin() + 15, payload.begin() + 82);
        if (Crc16CcittFalse(rec.data(), rec.size()) != GetLe16(payload, 13)) return {};  // not taken
        if (!relays_.count(rec[0])) return {};  // no relay of this controller: not taken
        if (scheduleMode != ScheduleMode::Off) {
          // Refused by the controller's own schedule mode: nothing stored, only the notice.
          ++noticesSent;
          return {Notice(scheduleMode == ScheduleMode::Free ? kNoticeFreeSchedule : kNoticeBasicSchedule, true)};
        }
        if (IgnoresWrite("RELAY_" + std::to_string(rec[0]))) return ignored({Ack(kAckAccepted, true)});
        relays_[rec[0]] = rec;
        ++writesStored;
        return {Ack(kAckAccepted, true)};
      }
    default:
      break;
  }
  // A read: only a request that reads, with no payload or a short one (a password).
  if (IsStandardRead(code) && (payload.size() <= 16 || code == 191)) {
    bool handled = false;
    return Read(code, true, &handled);
  }
  if (IsWriteCode(code)) return Misused(true);
  return {};
}

// The requests that only read, on the standard kind: status, the GNSS and PTP status,
// the legacy relay entry, the schedule status, the PTP profile values, the reference
// priorities, the relay controller's features, schedules, status and configuration (the
// schedule events, 111, and the echo are answered apart).
bool DeviceModel::IsStandardRead(uint16_t code) {
  switch (code) {
    case 5: case 24: case 47: case 73: case 101: case 110: case 124: case 190: case 191: case 193: case 195:
      return true;
    default:
      return false;
  }
}

// The codes that write or order something, on either kind.
bool DeviceModel::StoredAsWritten(const std::string& record, size_t at) {
  bool listed = false;
  for (const auto* table : {&StandardWrites(), &NewerRecordWrites()})
    for (const Write& w : *table) {
      if (!w.record || record != w.record) continue;
      listed = true;
      for (const Segment& g : w.segments)
        if (at >= g.dest && at < g.dest + g.n) return true;
    }
  // The sections, sequences, network record and blocks are written whole.
  return !listed;
}

bool DeviceModel::IsWriteCode(uint16_t code) {
  if (FindWrite(StandardWrites(), code) || FindWrite(NewerRecordWrites(), code)) return true;
  switch (code) {
    case 2: case 3: case 4: case 8: case 13: case 61: case 72: case 112: case 113: case 114: case 115: case 192:
    case 202:
      return true;
    default:
      return code >= 204 && code <= 214;
  }
}

// A write without the record it carries (or with too little of it), or request 21 (which
// makes a device restart) without its bytes: a device does not take it as a read. It is
// refused and counted, so that a test sees a program that sends one.
std::vector<Reply> DeviceModel::Misused(bool standard) {
  ++misuses;
  return {Ack(kAckPasswordRefused, standard)};
}

// A plain newer-platform request: the reads (status 5 and 215-223, and any record by its
// code). Configuration goes encrypted only: a plain write is refused.
std::vector<Reply> DeviceModel::HandleNewer(const Request& req, const Bytes& payload) {
  const uint16_t code = req.command;
  if (code == kCmdEcho && payload.size() == kEchoSize) return Echo(payload, false);
  if (!payload.empty() && payload.size() > 16) return {Ack(kAckPasswordRefused, false)};
  // The newer platform's plain reads: its status requests (and the production test).
  if (code == 5 || (code >= 215 && code <= 224)) {
    bool handled = false;
    return Read(code, false, &handled);
  }
  if (IsWriteCode(code)) return Misused(false);
  return {};
}

std::vector<Reply> DeviceModel::HandleEncrypted(const Request& req, const Bytes& plain) {
  const uint16_t code = req.command;
  if (code == 200) {
    // The log-in: the fixed challenge, whole with its terminating zero.
    const auto& challenge = corva::kDefaultChallengeText;
    if (plain.size() < challenge.size() || std::memcmp(plain.data(), challenge.data(), challenge.size()) != 0)
      return {};  // a wrong key: silence, as the devices do
    if (mustChangePassword) {
      const auto& text = corva::kDefaultPasswordChangeAnswerText;
      return {MakeEncrypted(0x80CB, Bytes(text.begin(), text.end()))};
    }
    const auto& text = corva::kDefaultAuthAnswerText;
    std::vector<Reply> out{MakeEncrypted(0x80C9, Bytes(text.begin(), text.end()))};
    // A log-in makes a device send its configuration again (the encrypted records of the
    // full burst: the master-clock sections and records as well as the platform's own
    // blocks), which is how a program reads them once it holds the key, and re-reads
    // them after a write.
    if (burst == Burst::Full)
      for (const char* name : FullBurst(true))
        if (const RecordLayout* s = FindLayout(name); s && s->encryptedOnNewer && !burstOmits.count(name)) {
          for (Reply& r : RecordReply(*s, false)) {
            r.resent = true;
            out.push_back(std::move(r));
          }
        }
    return out;
  }
  if (code == 61) {
    const auto& text = corva::kDefaultDropFrameText;
    if (plain.size() < text.size() || std::memcmp(plain.data(), text.data(), text.size()) != 0)
      return {Ack(kAckPasswordRefused, false)};
    return {Make(0x803D, {}, false)};
  }
  // Everything else opens with the guard word (the text table: at bytes 2-5).
  const size_t guardAt = code == 57 ? 2 : 0;
  if (plain.size() < guardAt + kGuardSize || GetLe32(plain, guardAt) != corva::kDefaultCmdGuardWord) {
    ++writesRefused;
    return {Ack(kAckPasswordRefused, false)};
  }
  if (code == 202) {
    // A new password: at most 32 characters, zero-padded to 33 bytes from byte 4.
    if (plain.size() < 37) return {};
    if (faults.ignoreWrites) {
      ++writesIgnored;
      return {};
    }
    const char* text = reinterpret_cast<const char*>(plain.data() + 4);
    SetPassword(std::string(text, strnlen(text, 33)));
    mustChangePassword = false;
    return {};
  }
  if (code == 224) {
    const RecordLayout* s = FindLayout("PRODUCTION_TEST");
    return RecordReply(*s, false);
  }
  if (faults.refuseWrites) {
    ++writesRefused;
    return {Ack(kAckPasswordRefused, false)};
  }
  if (code == 6 || code == 8) {
    if (plain.size() < 16) return {};
    if (code == 8) return DeviceAction(GetBe32(plain, 12), false);
    ++writesStored;
    return {Ack(kAckAccepted, false)};
  }
  if (code == 13) {
    if (plain.size() < 451 || plain[12] > 3) return {};
    const RecordLayout* s = FindLayout("CFG_" + std::to_string(plain[12]));
    if (IgnoresWrite(s->name)) {
      ++writesIgnored;
      return RecordReply(*s, false);
    }
    Bytes& rec = records_.at(s->name);
    const Bytes before = rec;
    std::copy(plain.begin() + 13, plain.begin() + 13 + static_cast<long>(s->size), rec.begin());
    AfterStore(s->name, before);
    ++writesStored;
    return RecordReply(*s, false);
  }
  if (const Write* w = FindWrite(NewerRecordWrites(), code)) {
    if (plain.size() < w->length) return {};
    return ApplyWrite(*w, plain, false);
  }
  if (code >= 204 && code <= 214) {
    // A block: the whole payload as it will be sent back (guard word included).
    const RecordLayout* s = nullptr;
    for (const auto& layout : kRecordLayouts)
      if (Holds(layout) && IsNewerBlock(layout) && (layout.reply & 0x7FFF) == code) {
        s = &layout;
        break;
      }
    if (!s || plain.size() < s->size) return {};
    if (code == 214) {
      if (plain[4] > 7) return {};
      s = FindLayout("TRHMPTPUNI_" + std::to_string(plain[4] + 1));
    }
    if (IgnoresWrite(s->name)) {
      ++writesIgnored;
      return RecordReply(*s, false);
    }
    const Bytes before = records_.at(s->name);
    records_.at(s->name).assign(plain.begin(), plain.begin() + static_cast<long>(s->size));
    if (code == 204) TakeNetworkBlock(records_.at(s->name));
    AfterStore(s->name, before);
    ++writesStored;
    return RecordReply(*s, false);
  }
  return {};
}

// Device action 0 restarts the device, 2 restores its factory configuration and restarts
// it; any other code is only acknowledged. Under the ignore fault nothing happens.
std::vector<Reply> DeviceModel::DeviceAction(uint32_t action, bool standard) {
  if (faults.ignoreWrites) {
    ++writesIgnored;
    return {Ack(kAckAccepted, standard)};
  }
  if (action == 2) Reset();
  if (action == 0 || action == 2) rebootRequested = true;
  ++writesStored;
  return {Ack(kAckAccepted, standard)};
}

// A network block written to a newer-platform device: its name (bytes 4-35) and the
// settings of interface 1 (flags at 38, bit 0 DHCP; address, netmask, gateway, primary and
// secondary DNS from 42, each least significant byte first) become the device's, so that
// it announces them and moves to the new address (a DHCP interface keeps its address).
void DeviceModel::TakeNetworkBlock(const Bytes& block) {
  if (block.size() < 62) return;
  const char* name = reinterpret_cast<const char*>(block.data() + 4);
  id.name.assign(name, strnlen(name, 32));
  const bool dhcp = (GetLe32(block, 38) & 1) != 0;
  id.dhcp = dhcp ? 1 : 0;
  if (dhcp) return;
  TakeAddresses(id, GetLe32(block, 42), GetLe32(block, 46), GetLe32(block, 50), GetLe32(block, 54),
                GetLe32(block, 58));
}

}  // namespace devsim

// ---- changed underneath ---------------------------------------------------------------

namespace devsim {

void DeviceModel::StartUnderneath(uint64_t seed) {
  underneath.on = true;
  underneath.state = seed;
  underneath.stopped = false;
  underneath.changes = underneath.announced = underneath.forged = 0;
}

uint64_t DeviceModel::Draw() {
  uint64_t z = (underneath.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool DeviceModel::ChangeableRecord(const std::string& name) const {
  static const std::set<std::string> settings = {
      "CFG_0", "CFG_1", "CFG_2", "CFG_3", "TC_GEN", "TC_READ", "PPO_CFG", "12ALPHA", "SNMP", "MISC_CFG",
      "LEGACY_RELAY", "UBLOX", "AUTH_KEYS", "AUTH_SERVER", "AUTH_CLIENT", "IGMP_CFG", "PTP_2059",
      "REF_PRIORITY", "QV_OJN-UPH_MASTER", "QV_UPH", "SEQ_0", "SEQ_1", "SEQ_2", "SEQ_3"};
  // The newer platform's blocks, but its network block: its name and addresses are where
  // it is reached, as the first platform's network record is.
  const bool block = name.rfind("TRHM", 0) == 0 && name != "TRHMNET_CFG";
  return (settings.count(name) || block) && records_.count(name) != 0;
}

bool DeviceModel::FixedByte(const std::string& name, size_t at) const {
  if ((HasPasswordField(name) || name.rfind("TRHM", 0) == 0) && at < kPasswordField) return true;
  if (name.rfind("TRHMPTPUNI_", 0) == 0 && at == 4) return true;  // the table's number
  if (name == "CFG_1" && at < 76) return true;                     // serial number, module slots
  if (name == "LEGACY_RELAY" && (at == 32 || at == 44)) return true;
  // A byte no reply carries is one the device never shows.
  if (const RecordLayout* s = FindLayout(name); s && s->payload > 0 && at + s->at >= s->payload) return true;
  const DeviceClass c = Class();
  if (c == DeviceClass::NtpClock && name == "SEQ_0" && (at == 14 || at == 29)) return true;
  if (c == DeviceClass::NtpServer && name == "SEQ_1" && at == 8) return true;
  return false;
}

bool DeviceModel::DrawChange(RecordField* field, Bytes* changed) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : records_)
    if (ChangeableRecord(name) && bytes.size() > kPasswordField) names.push_back(name);
  std::vector<RecordField> preferred;
  for (const RecordField& f : underneath.prefer) {
    const Bytes* rec = Record(f.record);
    if (ChangeableRecord(f.record) && rec && f.size > 0 && f.at + f.size <= rec->size()) preferred.push_back(f);
  }
  if (names.empty() && preferred.empty()) return false;
  if (underneath.preferOnly && preferred.empty()) return false;
  for (int attempt = 0; attempt < 16; ++attempt) {
    RecordField f;
    if (!preferred.empty() && (names.empty() || underneath.preferOnly || Draw() % 2 == 0)) {
      f = preferred[Draw() % preferred.size()];
      // A long field that holds no text (a rule, a table) changes in a number of it.
      const Bytes& held = records_.at(f.record);
      const bool text = std::all_of(held.begin() + static_cast<long>(f.at), held.begin() + static_cast<long>(f.at + f.size),
                                    [](uint8_t b) { return b == 0 || (b >= 0x20 && b < 0x7F); });
      if (f.size > 4 && !text) {
        static const size_t widths[] = {1, 2, 4};
        const size_t width = widths[Draw() % 3];
        f.at += Draw() % (f.size - width + 1);
        f.size = width;
      }
    } else {
      f.record = names[Draw() % names.size()];
      static const size_t widths[] = {1, 1, 2, 4};
      f.size = widths[Draw() % 4];
      const size_t size = records_.at(f.record).size();
      if (f.size > size) continue;
      f.at = Draw() % (size - f.size + 1);
    }
    const Bytes& rec = records_.at(f.record);
    // The reference priorities are one list, each reference once: it changes whole.
    if (f.record == "REF_PRIORITY" && f.at < 7) {
      f.size = std::max(f.at + f.size, size_t{7});
      f.at = 0;
    }
    bool fixed = false;
    for (size_t i = f.at; i < f.at + f.size; ++i) fixed = fixed || FixedByte(f.record, i);
    if (fixed) continue;
    Bytes scratch = rec;
    if (f.size > 4) {
      // A text: printable characters, zeros after its end.
      const size_t length = Draw() % f.size;
      for (size_t i = 0; i < f.size; ++i)
        scratch[f.at + i] = i < length ? static_cast<uint8_t>(0x20 + Draw() % 0x5F) : 0;
    } else {
      for (size_t i = 0; i < f.size; ++i) scratch[f.at + i] = static_cast<uint8_t>(Draw());
    }
    // Within what the device keeps: the ranges of its first content, applied to a copy,
    // of which only the field is taken (the rest of the record stays as it is).
    KeepDeviceRanges(f.record, scratch);
    KeepAuthentication(f.record, scratch, LongAuthKeys());
    Bytes out = rec;
    std::copy(scratch.begin() + static_cast<long>(f.at), scratch.begin() + static_cast<long>(f.at + f.size),
              out.begin() + static_cast<long>(f.at));
    if (out == rec) continue;
    *field = f;
    *changed = std::move(out);
    return true;
  }
  return false;
}

std::vector<Reply> DeviceModel::ChangeUnderneath(RecordField* changed, bool* made) {
  RecordField field;
  Bytes bytes;
  if (made) *made = false;
  // Off, or ended by a write: what the device holds from then on is what it was written.
  if (!underneath.on || underneath.stopped) return {};
  if (!DrawChange(&field, &bytes)) return {};
  records_[field.record] = std::move(bytes);
  ++underneath.changes;
  if (changed) *changed = field;
  if (made) *made = true;
  if (!Drawn(underneath.announcePercent)) return {};
  const RecordLayout* s = FindLayout(field.record);
  if (!s) return {};
  ++underneath.announced;
  return RecordReply(*s, !id.newer);
}

std::vector<Reply> DeviceModel::ForgedCopy(bool standard) {
  std::vector<std::string> names;
  for (const std::string& name : BurstNames())
    if (ChangeableRecord(name) && records_.at(name).size() > kPasswordField) names.push_back(name);
  if (names.empty()) return {};
  const std::vector<RecordField> preferred = underneath.prefer;
  // A field of a record the answer carried (the preferred ones only where they are such).
  underneath.prefer.clear();
  for (const RecordField& f : preferred)
    if (std::find(names.begin(), names.end(), f.record) != names.end()) underneath.prefer.push_back(f);
  RecordField field;
  Bytes other;
  const bool drawn = DrawChange(&field, &other);
  underneath.prefer = preferred;
  if (!drawn) return {};
  const RecordLayout* s = FindLayout(field.record);
  if (!s) return {};
  // The copy says what the device does not hold: made from the changed bytes, then the
  // record is as it was.
  Bytes& held = records_.at(field.record);
  std::swap(held, other);
  std::vector<Reply> copy = RecordReply(*s, standard);
  std::swap(held, other);
  ++underneath.forged;
  return copy;
}

}  // namespace devsim
