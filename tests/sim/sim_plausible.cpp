#include "sim_plausible.h"

#include <algorithm>
#include <cstring>

namespace devsim {

namespace {

// A daylight-saving transition on a day of week of a week of its month (5: the last).
struct Transition {
  uint8_t month, week, dayOfWeek, hour;
};

// A time zone as the devices keep it: local = UTC + offset; the transitions at local
// standard time, or at UTC when `utc` is set; one hour of daylight saving time.
struct Zone {
  int32_t offset;
  uint8_t utc;
  Transition start, end;
};

constexpr Zone kZones[] = {
    {-5 * 3600, 0, {3, 2, 0, 2}, {11, 1, 0, 2}},  // US Eastern
    {1 * 3600, 1, {3, 5, 0, 1}, {10, 5, 0, 1}},   // Central Europe
    {-8 * 3600, 0, {3, 2, 0, 2}, {11, 1, 0, 2}},  // US Pacific
    {0, 1, {3, 5, 0, 1}, {10, 5, 0, 1}},          // United Kingdom
    {10 * 3600, 0, {10, 1, 0, 2}, {4, 1, 0, 3}},  // Sydney
};
constexpr int32_t kDaylightBias = 3600;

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

// The 8-byte transition of the rule: absolute flag (16 bits), month, day of week, week,
// hour, minute, second.
void PutTransition(Bytes& b, size_t at, const Transition& t) {
  PutLe16At(b, at, 0);
  b[at + 2] = t.month;
  b[at + 3] = t.dayOfWeek;
  b[at + 4] = t.week;
  b[at + 5] = t.hour;
  b[at + 6] = 0;
  b[at + 7] = 0;
}

// The 41-byte local-time rule of a master clock (CFG_0 bytes 8-48).
void PutRule(Bytes& cfg0, size_t at, const Zone& z) {
  cfg0[at] = z.utc;
  PutLe32(cfg0, at + 1, static_cast<uint32_t>(z.offset));
  PutTransition(cfg0, at + 11, z.end);
  PutLe32(cfg0, at + 22, 0);
  PutTransition(cfg0, at + 26, z.start);
  PutLe32(cfg0, at + 37, static_cast<uint32_t>(kDaylightBias));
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
  const int firstDow = static_cast<int>((first + 4) % 7);  // 1970-01-01 was a Thursday
  int day = 1 + (t.dayOfWeek - firstDow + 7) % 7 + 7 * (t.week - 1);
  while (day > DaysInMonth(year, t.month)) day -= 7;
  return (first + day - 1) * 86400 + t.hour * 3600;
}

// Local time at `now` (seconds since 1970, UTC) under `z`.
int64_t LocalSeconds(const Zone& z, int64_t now) {
  const int64_t standard = now + z.offset;
  const int64_t scale = z.utc ? now : standard;
  std::time_t t = static_cast<std::time_t>(standard);
  std::tm parts{};
  gmtime_r(&t, &parts);
  const int year = parts.tm_year + 1900;
  const int64_t start = TransitionSeconds(year, z.start);
  const int64_t end = TransitionSeconds(year, z.end);
  const bool daylight = start < end ? (scale >= start && scale < end) : (scale >= start || scale < end);
  return standard + (daylight ? kDaylightBias : 0);
}

// The master clock's 11-byte time field: year (16 bits), month, an ignored byte, day,
// hour, minute, second, three ignored bytes.
void PutStatusTime(Bytes& b, size_t at, int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm p{};
  gmtime_r(&t, &p);
  PutLe16At(b, at, static_cast<uint16_t>(p.tm_year + 1900));
  b[at + 2] = static_cast<uint8_t>(p.tm_mon + 1);
  b[at + 3] = 0;
  b[at + 4] = static_cast<uint8_t>(p.tm_mday);
  b[at + 5] = static_cast<uint8_t>(p.tm_hour);
  b[at + 6] = static_cast<uint8_t>(p.tm_min);
  b[at + 7] = static_cast<uint8_t>(p.tm_sec);
}

void MasterClock(const Identity& id, std::map<std::string, Bytes>& r) {
  const Zone& z = ZoneOf(id);
  Bytes& cfg0 = r.at("CFG_0");
  PutRule(cfg0, 8, z);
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
  // byte): a relay controller has none, a code-signal generator its time-code generator,
  // every other clock a GNSS receiver in slot 1 and a time-code generator in slot 2.
  Bytes& cfg1 = r.at("CFG_1");
  if (id.family == 2067 || id.family == 2070) {
    PutLe16At(cfg1, 4, 0x0101);
  } else if (id.family != 2069) {
    PutLe16At(cfg1, 4, 0x0301);
    PutLe16At(cfg1, 16, 0x0101);
  }
  Bytes& status = r.at("STATUS");
  if (status.size() == 870) status[11 + 45] = 1;  // reference status: locked
}

void Newer(std::map<std::string, Bytes>& r) {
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
}

void NtpClock(const Identity& id, std::map<std::string, Bytes>& r) {
  const Zone& z = ZoneOf(id);
  Bytes& s0 = r.at("SEQ_0");
  // The sequences travel big-endian; the offsets and biases are kept negated.
  PutBe32(s0, 0, static_cast<uint32_t>(-z.offset));
  // The rule's transitions (rule bytes 11-21 and 26-36) and biases.
  Bytes rule(41, 0);
  PutRule(rule, 0, z);
  std::copy_n(rule.begin() + 11, 11, s0.begin() + 4);
  PutBe32(s0, 15, 0);
  std::copy_n(rule.begin() + 26, 11, s0.begin() + 19);
  PutBe32(s0, 30, static_cast<uint32_t>(-kDaylightBias));
  // The 16-bit absolute flags of the transitions travel big-endian too (zero either way).
  s0[34] = 8;  // brightness 1-14
  s0[35] = 1;  // time
  PutText(s0, 36, 64, "ntp1.example.net");
  PutText(s0, 102, 64, "ntp2.example.net");
  PutBe32(s0, 170, 0x01);  // query mode
  Bytes& s1 = r.at("SEQ_1");
  PutBe16(s1, 1, 23);      // telnet port
  PutBe32(s1, 15, 600);    // listening time-out
  Bytes& s3 = r.at("SEQ_3");
  s3[2] = 1;               // daylight saving time on
  s3[3] = 24;              // dash hours
  s3[4] = 1;               // the configured servers
  s3[8] = 5;               // alternate interval
}

void NtpServer(std::map<std::string, Bytes>& r) {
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

void MakePlausible(const Identity& id, DeviceClass cls, std::map<std::string, Bytes>& records) {
  switch (cls) {
    case DeviceClass::Newer:
      MasterClock(id, records);
      Newer(records);
      break;
    case DeviceClass::MasterClock: MasterClock(id, records); break;
    case DeviceClass::NtpClock: NtpClock(id, records); break;
    case DeviceClass::NtpServer: NtpServer(records); break;
    case DeviceClass::Other: break;
  }
}

void StampStatus(const Identity& id, DeviceClass cls, Bytes& status, std::time_t now) {
  const Zone& z = ZoneOf(id);
  const int64_t utc = now;
  const int64_t local = LocalSeconds(z, utc);
  switch (cls) {
    case DeviceClass::Newer:
    case DeviceClass::MasterClock:
      if (status.size() < 11 + 22) return;
      PutStatusTime(status, 11, local);
      PutStatusTime(status, 22, utc);
      break;
    case DeviceClass::NtpClock: {
      if (status.size() < 32) return;
      PutBe32(status, 0, static_cast<uint32_t>(local - kEpoch1980));
      PutBe32(status, 28, static_cast<uint32_t>(utc - kEpoch1980));
      std::time_t t = static_cast<std::time_t>(local);
      std::tm p{};
      gmtime_r(&t, &p);
      const int digits[] = {p.tm_hour / 10, p.tm_hour % 10, p.tm_min / 10, p.tm_min % 10, p.tm_sec / 10, p.tm_sec % 10};
      for (size_t i = 0; i < 6; ++i) status[5 + i] = static_cast<uint8_t>(digits[i]);
      status[11] = 1;  // synchronised
      break;
    }
    case DeviceClass::NtpServer:
      if (status.size() < 8) return;
      PutBe32(status, 4, static_cast<uint32_t>(local - kEpoch1980));
      break;
    case DeviceClass::Other: break;
  }
}

}  // namespace devsim
