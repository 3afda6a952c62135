#include "sim_plausible.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

namespace {

// A daylight-saving transition on a day of week of a week of its month (5: the last), or
// with `absolute` on a day of its month (`week` is then that day).
struct Transition {
  uint8_t month, week, dayOfWeek, hour, minute = 0, second = 0;
  bool absolute = false;
};

// A local-time rule as the devices keep it: local = UTC + offset (+ the daylight bias
// between the start and the end transitions, + the standard bias outside them); the
// transitions at local standard time, or at UTC when `utc` is set. A transition month of
// 0: no daylight saving time.
struct Rule {
  int32_t offset;
  uint8_t utc;
  Transition start, end;
  int32_t daylightBias = 3600;
  int32_t standardBias = 0;
};

// Where a device of a zone stands, as its GNSS receiver reports it: degrees and minutes as
// text, the hemisphere letters, the altitude in metres as text.
struct Place {
  const char *latitude, *latitudeMinutes;
  char north;
  const char *longitude, *longitudeMinutes;
  char east;
  const char* altitude;
};

struct Zone {
  Rule rule;
  uint8_t dateFormat;  // 1 MM/DD/YY, 2 DD/MM/YY
  Place place;
};

const Zone kZones[] = {
    {{-5 * 3600, 0, {3, 2, 0, 2}, {11, 1, 0, 2}}, 1, {"40", "42.7680", 'N', "074", "00.3600", 'W', "10.2"}},   // New York
    {{1 * 3600, 1, {3, 5, 0, 1}, {10, 5, 0, 1}}, 2, {"50", "06.6600", 'N', "008", "40.9300", 'E', "112.4"}},   // Frankfurt
    {{-8 * 3600, 0, {3, 2, 0, 2}, {11, 1, 0, 2}}, 1, {"34", "03.1300", 'N', "118", "14.6200", 'W', "89.0"}},   // Los Angeles
    {{0, 1, {3, 5, 0, 1}, {10, 5, 0, 1}}, 2, {"51", "30.4400", 'N', "000", "07.6500", 'W', "11.3"}},           // London
    {{10 * 3600, 0, {10, 1, 0, 2}, {4, 1, 0, 3}}, 2, {"33", "52.0600", 'S', "151", "12.5600", 'E', "58.0"}},   // Sydney
};

const Zone& ZoneOf(const Identity& id) { return kZones[(id.ip & 0xFF) % std::size(kZones)]; }

// Seconds from 1970-01-01 to 1980-01-01, the devices' epoch.
constexpr int64_t kEpoch1980 = 315532800;

void PutText(Bytes& b, size_t at, size_t field, const std::string& text) {
  std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + field), 0);
  std::memcpy(b.data() + at, text.data(), std::min(text.size(), field - 1));
}

void PutLe16At(Bytes& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

uint32_t Le32At(const Bytes& b, size_t at) {
  return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 3)} << 24;
}

void PutBe64(Bytes& b, size_t at, uint64_t v) {
  PutBe32(b, at, static_cast<uint32_t>(v >> 32));
  PutBe32(b, at + 4, static_cast<uint32_t>(v));
}

// Floating-point values travel in the devices' own (little-endian) order.
void PutFloat(Bytes& b, size_t at, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  PutLe32(b, at, bits);
}

void PutDouble(Bytes& b, size_t at, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  PutLe32(b, at, static_cast<uint32_t>(bits));
  PutLe32(b, at + 4, static_cast<uint32_t>(bits >> 32));
}

// The 8-byte transition of the rule: absolute flag (16 bits), month, day of week, week,
// hour, minute, second.
void PutTransition(Bytes& b, size_t at, const Transition& t) {
  PutLe16At(b, at, t.absolute ? 1 : 0);
  b[at + 2] = t.month;
  b[at + 3] = t.dayOfWeek;
  b[at + 4] = t.week;
  b[at + 5] = t.hour;
  b[at + 6] = t.minute;
  b[at + 7] = t.second;
}

// The same transition read back (the absolute flag only tested for zero, so either order).
Transition TransitionAt(const Bytes& b, size_t at) {
  Transition t{b.at(at + 2), b.at(at + 4), b.at(at + 3), b.at(at + 5), b.at(at + 6), b.at(at + 7)};
  t.absolute = b.at(at) != 0 || b.at(at + 1) != 0;
  return t;
}

// The 41-byte local-time rule of a master clock (CFG_0 bytes 8-48), least significant
// byte first.
void PutRule(Bytes& cfg0, size_t at, const Rule& r) {
  cfg0[at] = r.utc;
  PutLe32(cfg0, at + 1, static_cast<uint32_t>(r.offset));
  PutTransition(cfg0, at + 11, r.end);
  PutLe32(cfg0, at + 22, static_cast<uint32_t>(r.standardBias));
  PutTransition(cfg0, at + 26, r.start);
  PutLe32(cfg0, at + 37, static_cast<uint32_t>(r.daylightBias));
}

Rule RuleAt(const Bytes& cfg0, size_t at) {
  Rule r{static_cast<int32_t>(Le32At(cfg0, at + 1)), cfg0.at(at), TransitionAt(cfg0, at + 26), TransitionAt(cfg0, at + 11)};
  r.standardBias = static_cast<int32_t>(Le32At(cfg0, at + 22));
  r.daylightBias = static_cast<int32_t>(Le32At(cfg0, at + 37));
  return r;
}

// An NTP clock's rule: sequence 0 carries the offset and both biases negated and
// big-endian, the transitions at 4 and 19; sequence 3 byte 2 the UTC reference flag.
Rule NtpClockRule(const Bytes& s0, const Bytes& s3) {
  Rule r{-static_cast<int32_t>(GetBe32(s0, 0)), s3.at(2), TransitionAt(s0, 19), TransitionAt(s0, 4)};
  r.standardBias = -static_cast<int32_t>(GetBe32(s0, 15));
  r.daylightBias = -static_cast<int32_t>(GetBe32(s0, 30));
  return r;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The moment of a transition in `year`, in seconds of the transition's own time scale.
int64_t TransitionSeconds(int year, const Transition& t) {
  const int64_t first = DaysFromCivil(year, t.month, 1);
  const int last = DaysInMonth(year, t.month);
  int day = 0;
  if (t.absolute) {
    day = std::clamp<int>(t.week, 1, last);
  } else {
    const int firstDow = static_cast<int>((first + 4) % 7);  // 1970-01-01 was a Thursday
    day = 1 + (t.dayOfWeek - firstDow + 7) % 7 + 7 * (std::max<int>(t.week, 1) - 1);
    while (day > last) day -= 7;
  }
  return (first + day - 1) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

bool UsableTransition(const Transition& t) { return t.month >= 1 && t.month <= 12; }

// Local time at `now` (seconds since 1970, UTC) under `r`.
int64_t LocalSeconds(const Rule& r, int64_t now) {
  const int64_t standard = now + r.offset;
  if (!UsableTransition(r.start) || !UsableTransition(r.end)) return standard;
  const int64_t scale = r.utc ? now : standard;
  std::time_t t = static_cast<std::time_t>(standard);
  std::tm parts{};
  gmtime_r(&t, &parts);
  const int year = parts.tm_year + 1900;
  const int64_t start = TransitionSeconds(year, r.start);
  const int64_t end = TransitionSeconds(year, r.end);
  const bool daylight = start < end ? (scale >= start && scale < end) : (scale >= start || scale < end);
  return standard + (daylight ? r.daylightBias : r.standardBias);
}

// The master clock's 11-byte time field: year (16 bits, in the record's order), month, an
// ignored byte, day, hour, minute, second, three ignored bytes.
void PutStatusTime(Bytes& b, size_t at, int64_t seconds, bool bigEndian) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm p{};
  gmtime_r(&t, &p);
  if (bigEndian)
    PutBe16(b, at, static_cast<uint16_t>(p.tm_year + 1900));
  else
    PutLe16At(b, at, static_cast<uint16_t>(p.tm_year + 1900));
  b[at + 2] = static_cast<uint8_t>(p.tm_mon + 1);
  b[at + 3] = 0;
  b[at + 4] = static_cast<uint8_t>(p.tm_mday);
  b[at + 5] = static_cast<uint8_t>(p.tm_hour);
  b[at + 6] = static_cast<uint8_t>(p.tm_min);
  b[at + 7] = static_cast<uint8_t>(p.tm_sec);
}

// The last loss of the reference and its return, 95 s later: three days ago at 09:13:07
// UTC, so the times stay put all day.
int64_t LockLost(int64_t now) { return (now / 86400 - 3) * 86400 + 9 * 3600 + 13 * 60 + 7; }
constexpr int64_t kLockRegainedAfter = 95;

// The status of a master clock of either platform: local and UTC times, then the last loss
// and return of the reference lock (UTC), each an 11-byte time field from `at`.
void PutStatusTimes(Bytes& b, size_t at, int64_t local, int64_t utc, bool bigEndian) {
  PutStatusTime(b, at, local, bigEndian);
  PutStatusTime(b, at + 11, utc, bigEndian);
  PutStatusTime(b, at + 22, LockLost(utc), bigEndian);
  PutStatusTime(b, at + 33, LockLost(utc) + kLockRegainedAfter, bigEndian);
}

// The display part of CFG_0 as a display in service holds it: a brightness chosen (with
// automatic brightness available where the byte has a level and flags, the whole byte on
// an analog clock), the time shown in 24-hour form in local time, the zone's date format,
// leading zeros, no raw SMPTE, dashes ten minutes after a reference failure, and on
// colour models the amber preset.
void PutDisplay(const Identity& id, const Zone& z, Bytes& cfg0) {
  const uint32_t f = id.family;
  const bool analog = f == 2054 || f == 2055 || f == 2066;
  const bool fourLevels = f == 512 || f == 1024;
  cfg0[66] = 1;               // no raw SMPTE
  cfg0[69] = analog ? 10 : static_cast<uint8_t>(0x80 | (fourLevels ? 3 : 10));
  cfg0[70] = analog ? 2 : 0;  // a smooth second hand
  cfg0[71] = 1;               // time
  cfg0[72] = 2;               // 24-hour
  cfg0[73] = z.dateFormat;
  cfg0[75] = 2;               // local time
  PutLe32(cfg0, 78, 600);
  cfg0[82] = 1;
  cfg0[84] = 5;               // the alternation period, should it be switched on
  const bool colour = f == 2050 || (f == 2049 && id.device == 0x8000002);
  if (colour) {
    cfg0[93] = 9;  // amber: 400, 99, 0
    PutLe16At(cfg0, 94, 400);
    PutLe16At(cfg0, 96, 99);
    PutLe16At(cfg0, 98, 0);
  }
}

// The module slots of CFG_1: six 12-byte entries from byte 4, each starting with its
// 16-bit code (the type in its high byte, the variant in its low byte).
constexpr size_t kSlotsAt = 4, kSlotSize = 12, kSlots = 6;
constexpr uint16_t kGnssModule = 0x0301, kTcgModule = 0x0101, kOcxoModule = 1026, kPpoModule = 0x0501;

// The clocks that read a time code as their reference: their reader is built in.
bool ReadsTimeCode(uint32_t family) {
  for (uint32_t f : {2050u, 2054u, 2058u, 2059u, 2066u})
    if (family == f) return true;
  return false;
}

// The families that keep the time for others: the master references and time servers and
// the controllers of a clock system.
bool IsReference(uint32_t family) {
  for (uint32_t f : {512u, 1024u, 2053u, 2056u, 2063u, 2065u, 2068u, 2072u})
    if (family == f) return true;
  return false;
}

bool IsCodeGenerator(uint32_t family) { return family == 2067 || family == 2070; }

// What the u-blox receiver tracks (its settings' byte 16 and its status's byte 326 alike):
// GPS, GLONASS and Galileo, the three constellations its status lists, with QZSS (SBAS is
// not for timing).
constexpr uint8_t kTrackedConstellations = 0x27;

// A constellation block of the GNSS receiver's status (82 bytes): its id, the satellites
// in view and each one's signal-to-noise ratio.
struct Constellation {
  uint8_t id;
  std::vector<std::pair<uint8_t, float>> satellites;
};

// A u-blox receiver's status record (record byte k at `base` + k; numbers big-endian on
// the newer platform, least significant byte first on the first): where the device
// stands, three constellations in view, no jamming nor spoofing, the survey-in done.
void PutGnssReceiver(const Identity& id, Bytes& gnss, size_t base, bool bigEndian) {
  auto at = [base](size_t recordByte) { return recordByte + base; };
  auto put16 = [&](size_t k, uint16_t v) { bigEndian ? PutBe16(gnss, at(k), v) : PutLe16At(gnss, at(k), v); };
  auto put32 = [&](size_t k, uint32_t v) { bigEndian ? PutBe32(gnss, at(k), v) : PutLe32(gnss, at(k), v); };
  gnss[at(1)] = 2;  // receiver version 2.20
  gnss[at(2)] = 20;
  const Place& place = ZoneOf(id).place;
  std::memcpy(gnss.data() + at(14), place.latitude, 2);
  std::memcpy(gnss.data() + at(16), place.latitudeMinutes, 7);
  gnss[at(25)] = static_cast<uint8_t>(place.north);
  std::memcpy(gnss.data() + at(26), place.longitude, 3);
  std::memcpy(gnss.data() + at(29), place.longitudeMinutes, 7);
  gnss[at(38)] = static_cast<uint8_t>(place.east);
  PutText(gnss, at(48), 9, place.altitude);
  const Constellation constellations[] = {
      {1, {{2, 42.0f}, {5, 38.5f}, {7, 45.0f}, {9, 36.0f}, {13, 41.5f}, {15, 29.0f}, {18, 44.0f}, {20, 33.5f}, {30, 39.0f}}},
      {2, {{65, 35.0f}, {66, 40.5f}, {72, 31.0f}, {75, 43.0f}, {81, 37.5f}, {82, 28.0f}}},
      {3, {{4, 40.0f}, {9, 36.5f}, {11, 44.5f}, {19, 38.0f}, {24, 30.5f}, {36, 42.0f}, {31, 35.0f}}},
  };
  for (size_t k = 0; k < std::size(constellations); ++k) {
    const size_t block = at(57 + 82 * k);
    const Constellation& c = constellations[k];
    gnss[block] = c.id;
    gnss[block + 1] = static_cast<uint8_t>(c.satellites.size());
    for (size_t s = 0; s < c.satellites.size(); ++s) {
      gnss[block + 2 + s] = c.satellites[s].first;
      PutFloat(gnss, block + 18 + 4 * s, c.satellites[s].second);
    }
  }
  gnss[at(303)] = 1;   // interference detection on
  gnss[at(304)] = 3;   // broadband threshold, dB
  gnss[at(306)] = 15;  // continuous-wave threshold, dB
  gnss[at(307)] = 11;  // jamming indicator
  gnss[at(308)] = 1;   // jamming: OK
  gnss[at(309)] = 1;   // no spoofing
  put16(310, 92);      // noise
  put32(312, 26450);   // time to first fix, ms
  put32(316, 21);      // PPS accuracy, ns
  gnss[at(320)] = 2;   // RAIM active
  gnss[at(321)] = 1;   // survey-in enabled ...
  gnss[at(322)] = 1;   // ... and completed
  gnss[at(326)] = kTrackedConstellations;
  PutText(gnss, at(327), 9, "ZED-F9T");
}

// A first-platform clock that announces PTP (announcement flags bit 2) runs as the
// grandmaster of its domain. Its settings (MISC_CFG): PTP enabled with the default
// end-to-end profile and its defaults (domain 0, priorities 128, two step, announce every
// 2 s, sync every second, IPv4/multicast), the PTP timescale, the master's UTC offset of
// 37 s valid. Its PTP status (request 73) names it as its own parent and grandmaster,
// clock class 6 (locked to GNSS), accuracy within 100 ns, its port master.
constexpr uint8_t kAnnouncesPtp = 0x04;

void FirstPlatformPtp(const Identity& id, Bytes& m, Bytes& s) {
  m[20] = 1;             // two step
  m[25] = m[26] = 128;   // priorities
  m[76] = 1;             // PTP timescale
  m[98] = 1;             // log announce interval
  m[99] = 3;             // announce receipt time-out
  m[101] = 1;            // end to end
  const uint8_t profile[] = {0x00, 0x1B, 0x19, 0x00, 0x01, 0x00};
  std::copy(std::begin(profile), std::end(profile), m.begin() + 104);
  const uint8_t marker[] = {0xE1, 0xCD, 0x56, 0x3E};
  std::copy(std::begin(marker), std::end(marker), m.begin() + 110);
  PutLe16At(m, 114, 37);  // the master's UTC offset
  m[116] = 1;             // valid
  m[117] = 1;             // enabled
  m[118] = 2;             // its switch free
  m[119] = 1;             // IPv4/multicast
  m[145] = 2;             // no origin timestamp in Sync

  const uint8_t identity[8] = {id.mac[0], id.mac[1], id.mac[2], 0xFF, 0xFE, id.mac[3], id.mac[4], id.mac[5]};
  for (size_t at : {size_t{5}, size_t{22}, size_t{56}, size_t{71}, size_t{94}})
    std::copy(std::begin(identity), std::end(identity), s.begin() + static_cast<long>(at));
  for (size_t at : {size_t{1}, size_t{17}, size_t{79}}) s[at] = 6;      // clock class
  for (size_t at : {size_t{2}, size_t{18}, size_t{80}}) s[at] = 0x21;   // accuracy: 100 ns
  for (size_t at : {size_t{16}, size_t{21}, size_t{83}, size_t{84}}) s[at] = 128;  // priorities
  PutLe16At(s, 85, 37);  // UTC offset
  s[87] = 1;             // valid
  s[92] = 1;             // PTP timescale
  s[102] = 6;            // port state: master
}

// The SMPTE ST 2059-2 values a PTP grandmaster announces (PTP_2059): video at 30000/1001
// frames a second, drop frame.
void PutSmpte2059(Bytes& p) {
  PutLe32(p, 0, 30000);
  PutLe32(p, 4, 1001);
  p[8] = 0x01;
}

// The first platform's reference priorities as the device reports them: the default order
// (GPS first), the lock of each reference (GPS, External PPS, Time Code, PTP, NTP, NMEA
// 0183, NENA) and the one in use: the receiver on a reference, NTP where the client is on,
// else its own oscillator; the 10 MHz source automatic, the internal one in use.
void PutReferencePriorities(Bytes& p, bool gnss, bool ntpClient) {
  const uint8_t order[] = {8, 14, 6, 13, 4, 10, 11};
  std::copy(std::begin(order), std::end(order), p.begin());
  constexpr size_t kLock = 9, kGps = 0, kNtp = 4;
  constexpr uint8_t kInUse = 2;
  uint8_t current = 1;  // its own oscillator
  if (gnss) {
    p[kLock + kGps] = kInUse;
    current = 8;
  } else if (ntpClient) {
    p[kLock + kNtp] = kInUse;
    current = 4;
  }
  p[18] = 0;  // automatic
  p[20] = 1;  // internal
  p[21] = current;
}

// The u-blox receiver's settings, as its status shows them working: interference detection
// on with the thresholds its status reports, survey-in on, the constellations it tracks.
void PutUblox(Bytes& u) {
  u[12] = 1;
  u[13] = 3;
  u[14] = 15;
  u[15] = 1;
  u[16] = kTrackedConstellations;
}

// SNMP: the agent running, V1/V2 access closed, traps to the site's gateway, who to call and
// where the device stands (fields of at most 12 characters), SHA256/AES256 for SNMPv3.
void PutSnmp(const Identity& id, Bytes& s) {
  static const char* const kCities[] = {"New York", "Frankfurt", "Los Angeles", "London", "Sydney"};
  s[0] = 1;
  PutText(s, 1, 13, "quorvane");
  s[14] = 3;
  PutLe32(s, 15, id.gateway);
  PutText(s, 39, 13, "NOC x4100");
  PutText(s, 52, 13, kCities[(id.ip & 0xFF) % std::size(kCities)]);
  // The device's name as a person shortens it to fit: its words, joined by "-" (the agent's
  // fields take no spaces), as many whole ones as fit ("Studio time server": "Studio-time",
  // never "Studio-time-").
  std::string name;
  std::istringstream words(id.name);
  for (std::string word; words >> word;) {
    const std::string longer = name.empty() ? word : name + "-" + word;
    if (longer.size() > 12) {
      if (name.empty()) name = word.substr(0, 12);
      break;
    }
    name = longer;
  }
  PutText(s, 65, 13, name);
  s[78] = 2;
}

// A printable key of `length` characters, the same for the same device and key number.
std::string KeyText(const Identity& id, size_t number, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(number);
  for (uint8_t b : id.mac) h = (h ^ b) * 16777619u;
  std::string key;
  for (size_t i = 0; i < length; ++i) {
    h = (h ^ static_cast<uint32_t>(i)) * 16777619u;
    key.push_back(kAlphabet[(h >> 8) % (sizeof kAlphabet - 1)]);
  }
  return key;
}

// NTP authentication: fifteen numbered keys of 20 characters, keys 1 and 2 trusted; the
// client's servers ask for key 1 (primary) and 2 (secondary), the server signs its answers
// to clients' requests with key 1.
void PutAuthentication(const Identity& id, std::map<std::string, Bytes>& r) {
  Bytes& keys = r.at("AUTH_KEYS");
  const bool longKeys = (id.family & 0x800) != 0;
  const size_t entry = longKeys ? 36 : 18, length = longKeys ? 20 : 15;
  for (size_t k = 0; k < 15; ++k) {
    const size_t at = 12 + entry * k;
    keys[at] = static_cast<uint8_t>(k + 1);
    keys[at + 1] = k < 2 ? 1 : 0;
    PutText(keys, at + 2, entry - 2, KeyText(id, k + 1, length));
  }
  Bytes& client = r.at("AUTH_CLIENT");
  client[12] = 1;
  client[14] = 1;
  client[15] = 1;
  client[17] = 2;
  Bytes& server = r.at("AUTH_SERVER");
  server[12] = 1;
  server[15] = 1;
  server[17] = 1;
}

// The time codes: a generator as its status reports it (a code-signal generator IRIG-DY-3
// on a sine carrier, every other IRIG-B level shift), at UTC, the year encoded, the daily
// drop-frame jam at 02:00; the reader (should a module be fitted) taking SMPTE without a
// date, at UTC, its gain calibrated automatically, re-calibrating after 60 s.
void PutTimeCodes(const Identity& id, Bytes& gen, Bytes& read) {
  for (size_t g = 0; g < 2; ++g) {
    const size_t at = 64 * g;
    const bool dy3 = IsCodeGenerator(id.family);
    gen[at + 13] = dy3 ? 0x20 : 0x10;
    gen[at + 14] = dy3 ? 6 : 1;
    gen[at + 15] = dy3 ? 1 : 0;
    gen[at + 16] = dy3 ? 2 : 0;
    gen[at + 17] = 1;  // year only
    gen[at + 62] = 2;
  }
  read[12] = ReadsTimeCode(id.family) ? 1 : 0;  // the device says whether its reader is there
  read[14] = 0x01;
  PutLe32(read, 62, 60);
  read[66] = 255 - 128;
  read[67] = 255 - 128;
}

// The pulse output: 100 ms high, 900 ms low from the top of each second, for ever
// (in 0.5 ms units on the current families, 0.05 ms on the older ones).
void PutPulseOutput(const Identity& id, Bytes& p) {
  const uint32_t perMillisecond = (id.family & 0x800) ? 2 : 20;
  p[2] = 2;
  p[15] = 0;
  PutLe32(p, 3, 100 * perMillisecond);
  PutLe32(p, 7, 900 * perMillisecond);
}

void MasterClock(const Identity& id, bool reference, bool schedules, std::map<std::string, Bytes>& r) {
  const Zone& z = ZoneOf(id);
  Bytes& cfg0 = r.at("CFG_0");
  PutRule(cfg0, 8, z.rule);
  PutDisplay(id, z, cfg0);
  // Time served through a reference outage for a day; telnet off, on its usual port.
  cfg0[0] = 1;
  PutLe32(cfg0, 1, 86400);
  PutLe16At(cfg0, 6, 23);
  // NTP server: on, port 123, reference "GPS", strata 1 and 2.
  cfg0[147] = 1;
  PutLe16At(cfg0, 148, 123);
  PutText(cfg0, 150, 5, "GPS");
  cfg0[154] = 1;
  cfg0[155] = 2;
  // NTP client: off, port 123, two named servers, query mode.
  PutLe16At(cfg0, 185, 123);
  cfg0[187] = 1;
  PutText(cfg0, 188, 64, "ntp1.example.net");
  PutText(cfg0, 252, 64, "ntp2.example.net");
  PutLe16At(cfg0, 326, 5);
  PutLe16At(cfg0, 328, 64);
  PutLe16At(cfg0, 330, 16);
  PutLe16At(cfg0, 332, 3);
  // Modules (each slot's 16-bit code: the type in its high byte, the variant in its low
  // byte): a reference a GNSS receiver in slot 1, a time-code generator in slot 2, an
  // OCXO in slot 3 and a programmable pulse output in slot 4; a code-signal generator its time-code generator; every other clock,
  // display or relay controller none: it takes its time from the network, its NTP client on.
  Bytes& cfg1 = r.at("CFG_1");
  if (reference) {
    PutLe16At(cfg1, kSlotsAt, kGnssModule);
    PutLe16At(cfg1, kSlotsAt + kSlotSize, kTcgModule);
    PutLe16At(cfg1, kSlotsAt + 2 * kSlotSize, kOcxoModule);
    PutLe16At(cfg1, kSlotsAt + 3 * kSlotSize, kPpoModule);
    PutGnssReceiver(id, r.at("GNSS_STATUS"), 0, false);
    PutLe32(cfg1, 184, 120);  // the antenna cable's delay, ns
  } else {
    if (IsCodeGenerator(id.family)) PutLe16At(cfg1, kSlotsAt, kTcgModule);
    cfg0[182] = 1;
  }
  // The serial time interfaces' lines (NENA output 78, NENA input 94, NMEA output 110, NMEA
  // input 126, Truetime 153, ASCII 196): 9600 baud, 8 data bits, no parity, 1 stop bit, as
  // set up in service; each interface off until a person switches it on.
  for (const size_t at : {size_t{78}, size_t{94}, size_t{110}, size_t{126}, size_t{153}, size_t{196}}) {
    PutLe32(cfg1, at, 9600);
    cfg1[at + 4] = 8;
    cfg1[at + 5] = 0;
    cfg1[at + 6] = 1;
  }
  if (schedules) cfg1[192] = 1;  // the device keeps event schedules
  if (id.announceFlags & kAnnouncesPtp) {
    FirstPlatformPtp(id, r.at("MISC_CFG"), r.at("PTP_STATUS"));
    PutSmpte2059(r.at("PTP_2059"));
  }
  PutReferencePriorities(r.at("REF_PRIORITY"), reference, cfg0[182] != 0);
  if (reference) PutUblox(r.at("UBLOX"));
  PutSnmp(id, r.at("SNMP"));
  PutAuthentication(id, r);
  PutTimeCodes(id, r.at("TC_GEN"), r.at("TC_READ"));
  PutPulseOutput(id, r.at("PPO_CFG"));
  r.at("IGMP_CFG")[0] = 3;  // IGMPv3, no source filter
  // The relay entry of the older schedule: a bell on weekday mornings, 24-hour form.
  Bytes& relay = r.at("LEGACY_RELAY");
  relay[0] = 1;
  PutText(relay, 1, 32, "Morning bell");
  relay[33] = 7;
  relay[34] = 55;
  PutLe32(relay, 36, 10);
}


// The newer platform's status records, held as they travel (numbers big-endian, floating
// point in the device's order); the clock, the names and the addresses are stamped on
// every reply (StampStatus).
void NewerStatus(const Identity& id, std::map<std::string, Bytes>& r) {
  // The main status: the GNSS receiver is the reference, locked; the 10 MHz is internal.
  Bytes& main = r.at("STATUS_220");
  main[44] = 5;
  main[45] = 1;
  main[67] = 0;
  // The oscillator: an OCXO, stable, a few nanoseconds off.
  Bytes& hso = r.at("STATUS_216");
  PutBe16(hso, 0, 1026);
  PutBe64(hso, 2, 12);
  PutBe64(hso, 10, static_cast<uint64_t>(int64_t{-3}));
  hso[18] = 1;
  PutDouble(hso, 19, 2.4375);
  // NTP: the server on interface 1 at stratum 1 with the requests it served; the client
  // on interface 1 locked to its first server.
  Bytes& ntp = r.at("STATUS_217");
  ntp[0] = 1;
  ntp[1] = 1;
  ntp[2] = 1;
  PutBe32(ntp, 3, 48213);
  PutBe16(ntp, 12, 64);
  ntp[19] = 1;
  ntp[20] = 1;
  ntp[21] = 1;
  PutText(ntp, 22, 64, "ntp1.example.net");
  ntp[86] = 2;
  const double stats[] = {0.000018, 0.000412, 0.000961, 0.000007};  // offset, delay, dispersion, jitter
  for (size_t i = 0; i < 4; ++i) PutDouble(ntp, 87 + 8 * i, stats[i]);
  // PTP: running as an ordinary clock, its servo locked, port 1 master, the other ports
  // (off in its configuration) disabled.
  Bytes& ptp = r.at("STATUS_218");
  ptp[0] = 2;
  PutBe16(ptp, 1, 5);
  ptp[3] = 3;
  PutFloat(ptp, 4, -12.5f);
  const double offsets[] = {3.125, 2.875, 4.0625, 2.53125};  // current, mean, rms, standard deviation
  for (size_t i = 0; i < 4; ++i) PutDouble(ptp, 8 + 8 * i, offsets[i]);
  PutBe32(ptp, 48, 1);
  for (size_t port = 0; port < 8; ++port) ptp[52 + port] = port == 0 ? 6 : 3;
  // The GNSS receiver (status 221): present, a u-blox, and its record from byte 24.
  Bytes& gnss = r.at("STATUS_221");
  gnss[0] = 1;
  gnss[23] = 10;
  PutGnssReceiver(id, gnss, 23, true);
}

// The newer platform's network block: its name, interface 1 as the device stands on the
// network (the address it announces), interface 2 on DHCP, interface 3 (the SFP port,
// which this device has not) empty. Numbers least significant byte first.
void NewerNetwork(const Identity& id, Bytes& net) {
  PutText(net, 4, 32, id.name);
  constexpr size_t kInterface1 = 38, kInterface2 = 146;
  PutLe32(net, kInterface1, id.dhcp ? 1u : 0u);
  const uint32_t addresses[] = {id.ip, id.mask, id.gateway, id.dns1, id.dns2};
  for (size_t i = 0; i < std::size(addresses); ++i) PutLe32(net, kInterface1 + 4 + 4 * i, addresses[i]);
  PutLe32(net, kInterface2, 1);
}

void Newer(const Identity& id, std::map<std::string, Bytes>& r) {
  Bytes& client = r.at("TRHMNTPCLIENT_CFG");
  client[4] = 1;     // enabled
  client[5] = 1;     // interface 1
  client[11] = 1;    // the server list
  const char* const names[] = {"ntp1.example.net", "ntp2.example.net", "time.example.org", ""};
  for (size_t s = 0; s < 4; ++s) {
    const size_t at = 13 + 70 * s;
    PutText(client, at, 64, names[s]);
    client[at + 64] = 1;  // interface 1
    client[at + 65] = 6;  // poll interval 2^6 s
  }
  PutLe32(client, 298, 60);  // broadcast time-out
  for (size_t server = 0; server < 2; ++server) {  // the first two servers with keys 1 and 2
    client[13 + 70 * server + 66] = 1;
    PutLe16At(client, 13 + 70 * server + 67, static_cast<uint16_t>(server + 1));
  }
  // PTP: on, the IEEE 1588 default profile with its default priorities, domain 0, two-step,
  // 37 s from TAI to UTC; every port over IPv4 with end-to-end delay and the profile's
  // default intervals (announce 2^1 s, sync and delay requests 2^0 s, three announces), port
  // 1 on.
  Bytes& ptp = r.at("TRHMPTP_CFG");
  ptp[4] = 1;
  ptp[5] = 128;
  ptp[6] = 128;
  ptp[7] = 0;
  ptp[8] = 0;
  ptp[9] = 2;
  PutText(ptp, 10, 129, "Studio grandmaster");
  PutLe16At(ptp, 139, 37);
  ptp[141] = 1;
  ptp[143] = 255;
  for (size_t port = 0; port < 8; ++port) {
    const size_t at = 285 + 79 * port;
    ptp[at] = port == 0 ? 1 : 0;
    ptp[at + 1] = 3;
    ptp[at + 2] = 1;
    ptp[at + 3] = 3;
    ptp[at + 6] = 1;
    ptp[at + 8] = 1;
  }
  Bytes& server = r.at("TRHMNTPSERVER_CFG");
  server[4] = 1;  // enabled
  server[5] = 1;  // interface 1
  PutText(server, 6, 5, "GPS");
  PutLe16At(server, 28, 1);  // key 1 for broadcasts, should they be switched on
  // The eight unicast tables unused: no name, every address an empty IPv4 one.
  for (size_t t = 0; t < 8; ++t) {
    Bytes& table = r.at("TRHMPTPUNI_" + std::to_string(t + 1));
    table[4] = static_cast<uint8_t>(t);
    for (size_t entry = 0; entry < 9; ++entry) PutLe32(table, 31 + 20 * entry, 1);
  }
  NewerNetwork(id, r.at("TRHMNET_CFG"));
  // Reference priorities: GNSS first, then PTP and NTP, each allowed; the sync input last,
  // not allowed (nothing is wired to it).
  Bytes& priorities = r.at("TRHMREFPRI_CFG");
  const std::pair<uint8_t, uint8_t> references[] = {{5, 1}, {7, 1}, {3, 1}, {8, 0}};
  for (size_t k = 0; k < std::size(references); ++k) {
    priorities[4 + 12 * k] = references[k].first;
    priorities[4 + 12 * k + 1] = references[k].second;
  }
  // Syslog to the site's collector on interface 1, port 514.
  Bytes& syslog = r.at("TRHMUSER2_CFG");
  PutText(syslog, 4, 254, "syslog.example.net");
  PutLe32(syslog, 258, 0);
  PutLe16At(syslog, 262, 514);
  syslog[264] = 1;
  // NTP keys, on either side: fifteen numbered SHA1 keys of 20 bytes, 1 and 2 trusted.
  for (const char* side : {"TRHMNTPAUTH_CLIENT", "TRHMNTPAUTH_SERVER"}) {
    Bytes& keys = r.at(side);
    for (size_t k = 0; k < 15; ++k) {
      const size_t at = 4 + 37 * k;
      keys[at] = k < 2 ? 1 : 0;
      keys[at + 1] = 1;
      PutLe16At(keys, at + 2, static_cast<uint16_t>(k + 1));
      const std::string key = KeyText(id, k + 1, 20);
      keys[at + 4] = static_cast<uint8_t>(key.size());
      std::copy(key.begin(), key.end(), keys.begin() + static_cast<long>(at + 5));
    }
  }
  // The four signal ports generate nothing: the device has no time-code, video or
  // frequency option (each port "None", at UTC).
  Bytes& qgate = r.at("TRHMQGATE_CFG");
  for (size_t port = 0; port < 4; ++port) qgate[4 + 61 * port + 1] = 1;
  NewerStatus(id, r);
}

void NtpClock(const Identity& id, std::map<std::string, Bytes>& r) {
  const Rule& z = ZoneOf(id).rule;
  Bytes& s0 = r.at("SEQ_0");
  // The sequences travel big-endian; the offsets and biases are kept negated.
  PutBe32(s0, 0, static_cast<uint32_t>(-z.offset));
  // The rule's transitions (rule bytes 11-21 and 26-36) and biases.
  Bytes rule(41, 0);
  PutRule(rule, 0, z);
  std::copy_n(rule.begin() + 11, 11, s0.begin() + 4);
  PutBe32(s0, 15, static_cast<uint32_t>(-z.standardBias));
  std::copy_n(rule.begin() + 26, 11, s0.begin() + 19);
  PutBe32(s0, 30, static_cast<uint32_t>(-z.daylightBias));
  // The 16-bit absolute flags of the transitions travel big-endian too (zero either way).
  s0[34] = 8;  // brightness 1-14
  s0[35] = 1;  // time
  PutText(s0, 36, 64, "ntp1.example.net");
  PutText(s0, 102, 64, "ntp2.example.net");
  PutBe32(s0, 170, 0x01);  // query mode
  Bytes& s1 = r.at("SEQ_1");
  PutBe16(s1, 1, 23);      // telnet port
  PutBe16(s1, 3, 1000);    // request time-out, ms
  PutBe16(s1, 5, 64);      // query interval, s
  PutBe16(s1, 7, 2000);    // re-transmit interval, ms
  PutBe16(s1, 9, 3);       // request attempts
  PutBe16(s1, 11, 5000);   // delay between re-connections, ms
  PutBe16(s1, 13, 3);      // connection attempts before switching servers
  PutBe32(s1, 15, 600);    // listening time-out
  PutBe16(s1, 19, 3600);   // the largest time change taken, s
  // Both serial ports at 9600 baud, 8 data bits, 1 stop bit, no parity; no device on RS232,
  // so its terminal port stays on.
  Bytes& s2 = r.at("SEQ_2");
  for (size_t at : {size_t{0}, size_t{6}}) {
    PutBe16(s2, at, 9600);
    s2[at + 2] = 8;
    s2[at + 3] = 1;
    s2[at + 4] = 0;
  }
  s2[5] = 1;
  Bytes& s3 = r.at("SEQ_3");
  s3[2] = z.utc;           // the daylight-saving transitions at UTC
  s3[3] = 24;              // dash hours
  s3[4] = 1;               // the configured servers
  s3[8] = 5;               // alternate interval
}

// Degrees of a place's text (degrees, decimal minutes, hemisphere letter S or W negative).
float Degrees(const char* degrees, const char* minutes, char hemisphere) {
  const double value = std::atof(degrees) + std::atof(minutes) / 60.0;
  return static_cast<float>(hemisphere == 'S' || hemisphere == 'W' ? -value : value);
}

// The status record of an NTP server in service (numbers big-endian, floating point least
// significant byte first): the GPS model on its receiver, locked, eight satellites in
// view, where it stands, at stratum 1; the time-code model on IRIG-B, the oscillator model
// on its oscillator. The clock, the requests served and the lock times are stamped on
// every reply (StampStatus).
void NtpServerStatus(const Identity& id, Bytes& st) {
  constexpr size_t kReference = 16, kDetail = 25, kVersion = 26, kRevision = 31, kStratum = 144;
  constexpr uint8_t kGps = 5, kTimeCode = 3, kOscillator = 2;
  if (st.size() < kStratum + 1) return;
  st[kStratum] = 1;
  switch (id.device) {
    case 1: {
      st[kReference] = kGps;
      st[kDetail] = kGps;
      // The receiver's firmware and revision: major, minor, day, month, year.
      const uint8_t version[] = {1, 16, 18, 3, 11}, revision[] = {2, 4, 7, 9, 12};
      std::copy(std::begin(version), std::end(version), st.begin() + kVersion);
      std::copy(std::begin(revision), std::end(revision), st.begin() + kRevision);
      const Place& place = ZoneOf(id).place;
      PutFloat(st, 63, Degrees(place.latitude, place.latitudeMinutes, place.north));
      PutFloat(st, 67, Degrees(place.longitude, place.longitudeMinutes, place.east));
      PutFloat(st, 71, static_cast<float>(std::atof(place.altitude)));
      const std::pair<uint8_t, float> satellites[] = {{2, 42.0f}, {5, 38.5f}, {7, 45.0f}, {9, 36.0f},
                                                      {13, 41.5f}, {15, 29.0f}, {18, 44.0f}, {20, 33.5f}};
      for (size_t k = 0; k < std::size(satellites); ++k) {
        st[102 + 5 * k] = satellites[k].first;
        PutFloat(st, 102 + 5 * k + 1, satellites[k].second);
      }
      break;
    }
    case 2:
      st[kReference] = kTimeCode;
      PutLe16At(st, 58, 3);  // IRIG-B
      break;
    default: st[kReference] = kOscillator; break;
  }
}

void NtpServer(const Identity& id, std::map<std::string, Bytes>& r) {
  NtpServerStatus(id, r.at("STATUS"));
  Bytes& s0 = r.at("SEQ_0");
  PutBe16(s0, 0, 123);  // server port
  PutBe16(s0, 3, 64);   // broadcast frequency
  PutBe16(s0, 5, 123);  // broadcast port
  s0[7] = 8;            // brightness
  Bytes& s1 = r.at("SEQ_1");
  PutBe32(s1, 1, 3600);  // validity
  PutBe16(s1, 6, 23);    // telnet port
  std::memcpy(s1.data() + 9, "GPS", 3);
  Bytes& s2 = r.at("SEQ_2");
  s2[1] = 1;
  s2[2] = 1;
}

// The record `name` when the device holds it with at least `size` bytes, else null.
const Bytes* Held(const std::map<std::string, Bytes>& records, const char* name, size_t size) {
  auto it = records.find(name);
  return it != records.end() && it->second.size() >= size ? &it->second : nullptr;
}

// An NTP clock's six display digits (status bytes 5-10, one digit code a byte; code 11 a
// blank), as its configuration (sequence 0) has it show the local time `local`: display
// mode 1 the time, 2 the date, 4 both in turn, `interval` seconds each (sequence 3 byte
// 8). The mode word gives the forms: bit 3 24-hour time, else 12-hour (1 to 12); bit 7
// leading zeros, else a blank for the first digit of an hour below 10; bits 4 and 6 the
// date's order (dd/mm/yy, yy/mm/dd, else mm/dd/yy). The time's colons are lit (bit 7 of
// bytes 6 and 8).
void PutNtpClockDigits(uint32_t modeWord, uint8_t mode, uint8_t interval, Bytes& status, int64_t local) {
  constexpr uint8_t kBlank = 11, kColonLit = 0x80;
  const std::time_t t = static_cast<std::time_t>(local);
  std::tm p{};
  gmtime_r(&t, &p);
  const bool date = mode == 2 || (mode == 4 && interval > 0 && (local / interval) % 2 != 0);
  int pairs[3];
  if (date) {
    const int day = p.tm_mday, month = p.tm_mon + 1, year = p.tm_year % 100;
    if (modeWord & 0x40) pairs[0] = year, pairs[1] = month, pairs[2] = day;
    else if (modeWord & 0x10) pairs[0] = day, pairs[1] = month, pairs[2] = year;
    else pairs[0] = month, pairs[1] = day, pairs[2] = year;
  } else {
    int hour = p.tm_hour;
    if (!(modeWord & 0x08)) hour = hour % 12 == 0 ? 12 : hour % 12;
    pairs[0] = hour, pairs[1] = p.tm_min, pairs[2] = p.tm_sec;
  }
  for (size_t i = 0; i < 3; ++i) {
    status[5 + 2 * i] = static_cast<uint8_t>(pairs[i] / 10);
    status[6 + 2 * i] = static_cast<uint8_t>(pairs[i] % 10);
  }
  if (!date && !(modeWord & 0x80) && pairs[0] < 10) status[5] = kBlank;
  if (!date) status[6] |= kColonLit, status[8] |= kColonLit;
}

// The newer platform's network status (215): the interfaces' MAC addresses, the name and
// interface 1's settings as the device holds them now (a network write changes them).
void StampNetwork(const Identity& id, Bytes& b) {
  for (size_t k = 0; k < 3; ++k) {
    Mac mac = id.mac;
    mac[5] = static_cast<uint8_t>(mac[5] + k);  // one address per interface
    std::copy(mac.begin(), mac.end(), b.begin() + static_cast<long>(6 * k));
  }
  PutText(b, 48, 33, id.name);  // 32 characters, no terminator of their own
  const uint32_t fields[] = {id.dhcp ? 1u : 0u, id.ip, id.mask, id.gateway, id.dns1};
  for (size_t i = 0; i < std::size(fields); ++i) PutBe32(b, 82 + 4 * i, fields[i]);
}

// The two display texts of a master clock's main status, as the front panel shows the
// local time: text 1 (from `text1`) the hours, minutes and seconds, one digit a byte; text
// 2 (from `text2`) the date in the device's order (`monthFirst`: MM DD YY, else DD MM YY)
// or, on the displays that show a day count before the time (families 2048 and 2069), the
// day of the year and a blank. Bit 7 lights the separator after the hours and after the
// minutes: on the references and generators, whose separators are the points of the
// digits before them, on the second digit of each pair, on the others on the first.
void PutDisplayTexts(uint32_t family, bool monthFirst, Bytes& b, size_t text1, size_t text2, int64_t local) {
  std::time_t t = static_cast<std::time_t>(local);
  std::tm p{};
  gmtime_r(&t, &p);
  bool pointAfter = false;
  for (uint32_t f : {2052u, 2056u, 2059u, 2060u, 2061u, 2063u, 2065u, 2067u, 2070u, 2072u})
    pointAfter = pointAfter || family == f;
  const uint8_t lit = 0x80;
  auto pairs = [&](size_t at, const int (&values)[3]) {
    for (size_t i = 0; i < 3; ++i) {
      b[at + 2 * i] = static_cast<uint8_t>(values[i] / 10 | (i < 2 && !pointAfter ? lit : 0));
      b[at + 2 * i + 1] = static_cast<uint8_t>(values[i] % 10 | (i < 2 && pointAfter ? lit : 0));
    }
  };
  pairs(text1, {p.tm_hour, p.tm_min, p.tm_sec});
  if (family == 2048 || family == 2069) {
    const int day = p.tm_yday + 1;
    b[text2] = static_cast<uint8_t>(day / 100);
    b[text2 + 1] = static_cast<uint8_t>(day / 10 % 10);
    b[text2 + 2] = static_cast<uint8_t>(day % 10);
    b[text2 + 3] = ' ';
  } else {
    const int month = p.tm_mon + 1, day = p.tm_mday;
    pairs(text2, {monthFirst ? month : day, monthFirst ? day : month, p.tm_year % 100});
  }
}

// The first platform's main status block and the module blocks after it, in a status
// reply of the current layout, as the device's records make them at this moment: the
// reference its modules and configuration give (a GNSS receiver; else the code signal it
// follows; else NTP when its client is on; else its own oscillator, not locked), the
// display texts, the NTP client and server, the receiver, the time-code generators and
// the oscillator its module slots list. Numbers least significant byte first.
void StampFirstPlatform(const Identity& id, const std::map<std::string, Bytes>& records, Bytes& b, int64_t local,
                        int64_t utc) {
  constexpr size_t kMain = 11, kNtp = 108, kGps = 165, kTcg = 419, kTcgSize = 32, kHso = 595;
  const auto held = [&](const char* name, size_t size) { return Held(records, name, size); };
  const Bytes* cfg0 = held("CFG_0", 438);
  const Bytes* cfg1 = held("CFG_1", kSlotsAt + kSlots * kSlotSize);
  if (!cfg0 || !cfg1) return;
  bool gnss = false, tcg = false, ocxo = false;
  for (size_t k = 0; k < kSlots; ++k) {
    const uint16_t code = static_cast<uint16_t>(cfg1->at(kSlotsAt + kSlotSize * k) | cfg1->at(kSlotsAt + kSlotSize * k + 1) << 8);
    gnss = gnss || code >> 8 == kGnssModule >> 8;
    tcg = tcg || code >> 8 == kTcgModule >> 8;
    ocxo = ocxo || code == kOcxoModule;
  }
  // A code signal followed over the network: a source id (420-421) and a code kind (424).
  const bool following = (cfg0->at(420) != 0 || cfg0->at(421) != 0) && cfg0->at(424) != 0;
  const bool client = cfg0->at(182) != 0, server = cfg0->at(147) != 0;
  constexpr uint8_t kByReceiver = 8, kByDy5Lan = 103, kByNtp = 4, kByItself = 1;
  const uint8_t reference = gnss ? kByReceiver : following ? kByDy5Lan : client ? kByNtp : kByItself;
  b[kMain + 44] = reference;
  b[kMain + 45] = reference == kByItself ? 0 : 1;  // locked to anything but itself
  b[kMain + 80] = gnss ? 2 : 1;                     // pulse input: the receiver's PPS, or none
  PutDisplayTexts(id.family, cfg0->at(73) != 2, b, kMain + 46, kMain + 81, local);
  PutLe32(b, kMain + 92, static_cast<uint32_t>((local % 86400 + 86400) % 86400 * 96));  // the analog hands
  // NTP: the client locked to its primary server, polled every 64 s; the server serving.
  b[kNtp] = client ? 1 : 0;
  if (client) {
    b[kNtp + 1] = 0;
    b[kNtp + 2] = 1;
    PutLe32(b, kNtp + 3, static_cast<uint32_t>(utc - utc % 64 - kEpoch1980));
    PutLe32(b, kNtp + 7, 3);
    PutLe32(b, kNtp + 11, 1);
  }
  b[kNtp + 35] = server ? 1 : 0;
  if (server) {
    PutLe32(b, kNtp + 36, static_cast<uint32_t>(48213 + (utc - LockLost(utc)) / 4));
    b[kNtp + 40] = reference == kByReceiver ? 1 : 2;
  }
  // The GNSS receiver, a u-blox: its lock lost and regained with the device's.
  b[kGps] = gnss ? 1 : 0;
  if (gnss) {
    b[kGps + 23] = 10;
    PutStatusTime(b, kGps + 1, LockLost(utc), false);
    PutStatusTime(b, kGps + 12, LockLost(utc) + kLockRegainedAfter, false);
  }
  // The time-code generators (two on a family-2068 controller): a code-signal generator
  // IRIG-DY-3 on a sine carrier, every other IRIG-B level-shift, at UTC; the raw code the
  // current UTC in BCD (seconds, minutes, hours, day of the year, its hundreds, year).
  std::time_t t = static_cast<std::time_t>(utc);
  std::tm p{};
  gmtime_r(&t, &p);
  auto bcd = [](int v) { return static_cast<uint8_t>(v / 10 % 10 << 4 | v % 10); };
  const uint8_t raw[] = {bcd(p.tm_sec), bcd(p.tm_min), bcd(p.tm_hour), bcd((p.tm_yday + 1) % 100),
                         static_cast<uint8_t>((p.tm_yday + 1) / 100), bcd(p.tm_year % 100), 0, 0};
  for (size_t g = 0; g < (id.family == 2068 ? 2u : 1u); ++g) {
    const size_t at = kTcg + kTcgSize * g;
    b[at] = tcg ? 1 : 0;
    if (!tcg) continue;
    b[at + 2] = 0;
    b[at + 3] = IsCodeGenerator(id.family) ? 32 : 16;
    b[at + 4] = IsCodeGenerator(id.family) ? 6 : 1;
    std::copy(std::begin(raw), std::end(raw), b.begin() + static_cast<long>(at + 8));
  }
  // The OCXO: calibrated, its control voltage 2.4375 V (in µV on current families).
  b[kHso] = ocxo ? 1 : 0;
  if (ocxo) {
    b[kHso + 1] = 3;
    PutLe32(b, kHso + 2, (id.family & 0x800) ? 2437500u : 2437500000u);
    b[kHso + 13] = 0;
  }
}

}  // namespace

void MakePlausibleRelay(Bytes& r) {
  constexpr uint8_t kOff = 1, kOn = 2;
  switch (r.at(1)) {
    case 1:  // a code-signal count: 9-byte slots from byte 2 (action, active, '+' or '-',
             // day (16 bits), hour, minute, second, tenths)
      for (size_t slot = 0; slot < 2; ++slot) {
        const size_t at = 2 + 9 * slot;
        r[at] = slot == 0 ? kOn : kOff;
        r[at + 1] = 1;
        r[at + 2] = '+';
        PutLe16At(r, at + 3, 0);
        r[at + 5] = 7;
        r[at + 6] = 30;
        r[at + 7] = slot == 0 ? 0 : 5;
      }
      break;
    case 2:  // held in one state
      r[2] = kOn;
      break;
    case 3:  // UTC: 13-byte slots (action, active, year (16 bits), month, day, hour, minute,
             // second, microseconds (32 bits))
      for (size_t slot = 0; slot < 2; ++slot) {
        const size_t at = 2 + 13 * slot;
        r[at] = slot == 0 ? kOn : kOff;
        r[at + 1] = 1;
        PutLe16At(r, at + 2, 2027);
        r[at + 4] = 1;
        r[at + 5] = 4;
        r[at + 6] = 8;
        r[at + 7] = 0;
        r[at + 8] = slot == 0 ? 0 : 5;
      }
      break;
    default: break;
  }
}

void MakePlausibleRelayStatus(Bytes& status, int relays) {
  constexpr size_t kRocker = 1, kState = 21, kCondition = 41, kHeld = 20;
  constexpr uint8_t kCenter = 3, kDeEnergized = 1, kEnergized = 2, kValid = 1;
  for (size_t i = 0; i < std::min<size_t>(static_cast<size_t>(std::max(relays, 0)), kHeld); ++i) {
    status.at(kRocker + i) = kCenter;
    status.at(kState + i) = i % 2 == 0 ? kDeEnergized : kEnergized;
    status.at(kCondition + i) = kValid;
  }
  status.at(65) = 1;  // key switch: Auto
  status.at(66) = 2;  // IRIG-B: not locked
  status.at(67) = 1;  // code signal: locked
}

void MakePlausibleRelayConfig(Bytes& config) {
  config.at(2) = 'A';  // abort character
  config.at(3) = 'R';  // reset character
}

Bytes MakePlausibleEvent(int type, size_t index) {
  struct Plan {
    uint8_t hour, minute;
    const char* note;
    uint8_t value;       // brightness: the level (or, negative, the relative change); colour: the preset
    bool relative;
  };
  static const Plan kBrightness[] = {{7, 0, "Morning", 12, false}, {19, 0, "Evening", 6, false},
                                     {23, 0, "Night: 3 steps dimmer", static_cast<uint8_t>(-3), true}};
  static const Plan kColour[] = {{7, 0, "Day: white", 8, false}, {18, 30, "Evening: amber", 9, false},
                                 {22, 0, "Night: red", 0, false}};
  static const Plan kRelay[] = {{8, 0, "Morning bell", 0, false}, {12, 30, "Lunch bell", 0, false},
                                {17, 0, "Closing bell", 0, false}};
  // The presets' red, green and blue on the 0-400 scale, by code.
  static const std::map<uint8_t, std::array<uint16_t, 3>> kPresets = {
      {0, {400, 0, 0}}, {8, {400, 400, 100}}, {9, {400, 99, 0}}};
  const Plan* plans = type == 1 ? kBrightness : type == 2 ? kColour : kRelay;
  const Plan& plan = plans[index % 3];
  Bytes e(kEventRecordSize, 0);
  PutLe32(e, 0, type == 3 ? 0x13 : 0x03);  // enabled, at a time of day (a relay: for a duration)
  PutLe16At(e, 4, static_cast<uint16_t>(index));
  e[6] = static_cast<uint8_t>(type);
  e[7] = 4;  // once a day
  e[8] = 1;  // every day
  e[9] = static_cast<uint8_t>((plan.hour + index / 3) % 24);
  e[10] = plan.minute;
  if (type == 3) e[24] = 5;  // five seconds
  std::memcpy(e.data() + 53, plan.note, std::min<size_t>(std::strlen(plan.note), 24));
  if (type == 1) {
    PutLe16At(e, 110, 2);
    e[112] = plan.relative ? 1 : 0;
    e[113] = plan.value;
  } else if (type == 2) {
    PutLe16At(e, 110, 27);
    e[112] = plan.value;
    const auto& rgb = kPresets.at(plan.value);
    for (size_t c = 0; c < 3; ++c) PutLe16At(e, 113 + 2 * c, rgb[c]);
  }
  return e;
}

void MakePlausible(const Identity& id, DeviceClass cls, bool schedules, std::map<std::string, Bytes>& records) {
  switch (cls) {
    case DeviceClass::Newer:
      MasterClock(id, true, schedules, records);
      Newer(id, records);
      break;
    case DeviceClass::MasterClock: MasterClock(id, IsReference(id.family), schedules, records); break;
    case DeviceClass::NtpClock: NtpClock(id, records); break;
    case DeviceClass::NtpServer: NtpServer(id, records); break;
    case DeviceClass::Other: break;
  }
}

int64_t HeldLocalTime(DeviceClass cls, const std::map<std::string, Bytes>& records, std::time_t now) {
  const auto held = [&](const char* name, size_t size) { return Held(records, name, size); };
  switch (cls) {
    case DeviceClass::Newer:
    case DeviceClass::MasterClock:
      if (const Bytes* cfg0 = held("CFG_0", 8 + 41)) return LocalSeconds(RuleAt(*cfg0, 8), now);
      break;
    case DeviceClass::NtpClock: {
      const Bytes* s0 = held("SEQ_0", 34);
      const Bytes* s3 = held("SEQ_3", 3);
      if (s0 && s3) return LocalSeconds(NtpClockRule(*s0, *s3), now);
      break;
    }
    case DeviceClass::NtpServer:  // no zone: the server keeps UTC
    case DeviceClass::Other: break;
  }
  return now;
}

void StampStatus(const Identity& id, DeviceClass cls, const std::map<std::string, Bytes>& records,
                 const std::string& name, Bytes& status, std::time_t now) {
  if (name != "STATUS" && name != "STATUS_215" && name != "STATUS_220" && name != "STATUS_221") return;
  const int64_t utc = now;
  const int64_t local = HeldLocalTime(cls, records, now);
  if (name == "STATUS") {
    switch (cls) {
      case DeviceClass::Newer:
      case DeviceClass::MasterClock:
        if (status.size() < 11 + 44) return;
        PutStatusTimes(status, 11, local, utc, false);
        if (cls == DeviceClass::MasterClock && status.size() == 870) StampFirstPlatform(id, records, status, local, utc);
        break;
      case DeviceClass::NtpClock: {
        if (status.size() < 32) return;
        PutBe32(status, 0, static_cast<uint32_t>(local - kEpoch1980));
        PutBe32(status, 28, static_cast<uint32_t>(utc - kEpoch1980));
        const Bytes* s0 = Held(records, "SEQ_0", 174);
        const Bytes* s3 = Held(records, "SEQ_3", 9);
        PutNtpClockDigits(s0 ? GetBe32(*s0, 170) : 0, s0 ? (*s0)[35] : 1, s3 ? (*s3)[8] : 0, status, local);
        status[11] = 1;  // synchronised
        break;
      }
      case DeviceClass::NtpServer:
        if (status.size() < 25) return;
        PutBe32(status, 4, static_cast<uint32_t>(local - kEpoch1980));
        // A server long in service: some requests a second since 1980, counted on.
        PutBe32(status, 8, static_cast<uint32_t>((utc - kEpoch1980) / 16));
        if (status[16] != 0) {
          PutBe32(status, 17, static_cast<uint32_t>(LockLost(utc) - kEpoch1980));
          PutBe32(status, 21, static_cast<uint32_t>(LockLost(utc) + kLockRegainedAfter - kEpoch1980));
        }
        break;
      case DeviceClass::Other: break;
    }
  } else if (cls == DeviceClass::Newer) {
    if (name == "STATUS_215" && status.size() >= 82 + 108) {
      StampNetwork(id, status);
    } else if (name == "STATUS_220" && status.size() >= 68) {
      PutStatusTimes(status, 0, local, utc, true);
      PutDisplayTexts(2072, true, status, 46, 56, local);
    } else if (name == "STATUS_221" && status.size() >= 24 && status[0] != 0) {
      PutStatusTime(status, 1, LockLost(utc), true);
      PutStatusTime(status, 12, LockLost(utc) + kLockRegainedAfter, true);
    }
  }
}

}  // namespace devsim
