// What a simulated device holds and answers. The end-to-end tests compare the programs'
// device objects with these records byte for byte, so the records must sit at the payload
// positions the programs read them from, and the writes must land where the programs put
// them.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <vector>
#include <string>

#include "corvalink/device_constants.h"
#include "sim_device.h"
#include "sim_far.h"
#include "sim_plausible.h"
#include "sim_wire.h"

namespace devsim {
namespace {

const Mac kMac{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A};

Identity MakeIdentity(uint32_t family, bool newer = false, std::array<uint8_t, 3> fw = {5, 22, 4}) {
  Identity id;
  id.family = family;
  id.device = 1;
  id.mac = kMac;
  id.ip = 0xC000020A;
  id.mask = 0xFFFFFF00;
  id.name = "unit under test";
  id.firmware = fw;
  id.newer = newer;
  id.serial = 0x00A1B2C3;
  return id;
}

uint16_t CodeOf(const Reply& r) { return GetBe16(r.bytes, r.standard ? 10 : 8); }
Bytes PayloadOf(const Reply& r) { return Bytes(r.bytes.begin() + kHeaderSize, r.bytes.end()); }
Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

Bytes Password(const std::string& text) {
  Bytes p(12, 0);
  std::copy(text.begin(), text.end(), p.begin());
  return p;
}

// A standard request as it stands once unscrambled.
Request StandardRequest(uint16_t code, const Bytes& payload, uint32_t ids = 0) {
  Bytes b(kHeaderSize, 0);
  PutBe32(b, 0, kStandardMagic1);
  PutBe32(b, 4, kStandardMagic2);
  PutBe16(b, 10, code);
  PutBe32(b, 12, ids);
  PutBe32(b, 16, ids);
  b.insert(b.end(), payload.begin(), payload.end());
  return DecodePortFrame(b);
}

Request NewerRequest(uint16_t code, const Bytes& payload, const Key* key = nullptr) {
  Bytes b(kHeaderSize, 0);
  PutBe32(b, 0, kNewerMagic1);
  PutBe32(b, 4, kNewerMagic2);
  PutBe16(b, 8, code);
  std::copy(kMac.begin(), kMac.end(), b.begin() + 10);
  if (key) {
    Iv iv{};
    for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(0x30 + i);
    std::copy(iv.begin(), iv.end(), b.begin() + 16);
    const Bytes cipher = AesCfb128(*key, iv, payload, true);
    b.insert(b.end(), cipher.begin(), cipher.end());
  } else {
    b.insert(b.end(), payload.begin(), payload.end());
  }
  return DecodePortFrame(b);
}

// The plaintext of an encrypted newer-platform reply.
Bytes Open(const Reply& r, const Key& key) {
  Iv iv{};
  std::copy(r.bytes.begin() + 16, r.bytes.begin() + 32, iv.begin());
  return AesCfb128(key, iv, PayloadOf(r), false);
}

bool IvIsZero(const Reply& r) {
  return std::all_of(r.bytes.begin() + 16, r.bytes.begin() + 32, [](uint8_t b) { return b == 0; });
}

std::vector<uint16_t> Codes(const std::vector<Reply>& rs) {
  std::vector<uint16_t> out;
  for (const auto& r : rs) out.push_back(CodeOf(r));
  return out;
}

TEST(DevsimDevice, FullBurstSendsWhatTheObjectReArmsInItsOrder) {
  struct Case {
    const char* what;
    Identity id;
    std::vector<uint16_t> codes;
  };
  const std::vector<uint16_t> master = {0x8001, 0x800D, 0x800D, 0x800D, 0x800D, 0x8037, 0x8033, 0x8034,
                                        0x800C, 0x800B, 0x8010, 0x8012, 0x8015, 0x8011, 0x800F, 0x8030,
                                        0x80B4, 0x80B5, 0x807B, 0x80BB, 0x8064, 0x803A};
  std::vector<uint16_t> shortKeys = master;
  shortKeys[5] = 0x8032;
  const Case cases[] = {
      {"NTP clock", MakeIdentity(1), {0x8001, 0x8003, 0x8003, 0x8003, 0x8003}},
      {"NTP clock 8", MakeIdentity(8), {0x8001, 0x8003, 0x8003, 0x8003, 0x8003}},
      {"NTP server", MakeIdentity(4), {0x8001, 0x8003, 0x8003, 0x8003}},
      {"master 2048 at 4.3.1", MakeIdentity(2048, false, {4, 3, 1}), master},
      {"master 2048 at 4.3.0", MakeIdentity(2048, false, {4, 3, 0}), shortKeys},
      {"master 128 (no bit 0x800)", MakeIdentity(128, false, {5, 0, 0}), shortKeys},
      {"unknown family", MakeIdentity(5000), {0x8001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceModel m(c.id);
    m.burst = Burst::Full;
    const auto replies = m.DiscoveryReplies();
    EXPECT_EQ(Codes(replies), c.codes);
    for (const auto& r : replies) EXPECT_TRUE(r.standard);
  }
}

// A burst may leave out named records: the device has not sent them, and every other
// record still goes out in its place in the order.
TEST(DevsimDevice, BurstLeavesOutTheNamedRecords) {
  DeviceModel m(MakeIdentity(2048, false, {4, 3, 1}));
  m.burst = Burst::Full;
  const auto all = m.DiscoveryReplies();
  m.burstOmits = {"CFG_2", "TC_GEN"};
  const auto some = m.DiscoveryReplies();
  ASSERT_EQ(some.size(), all.size() - 2);
  std::vector<int> sections;
  for (const auto& r : some) {
    EXPECT_NE(CodeOf(r), 0x800B) << "TC_GEN left out";
    if (CodeOf(r) == 0x800D) sections.push_back(PayloadOf(r).at(12));
  }
  EXPECT_EQ(sections, (std::vector<int>{0, 1, 3}));
}

TEST(DevsimDevice, NewerPlatformBurstIsEncryptedOnlyWhereThePlatformEncrypts) {
  DeviceModel m(MakeIdentity(2072, true));
  m.burst = Burst::Full;
  // Without a key only the plain records can go out.
  std::set<uint16_t> plain;
  for (const auto& r : m.DiscoveryReplies()) {
    EXPECT_FALSE(r.standard);
    EXPECT_TRUE(IvIsZero(r)) << std::hex << CodeOf(r);
    plain.insert(CodeOf(r));
  }
  EXPECT_EQ(plain.count(0x800D), 0u);
  EXPECT_EQ(plain.count(0x80CC), 0u);
  EXPECT_EQ(plain.count(0x80D7), 1u);

  m.SetPassword("front desk 7");
  const auto replies = m.DiscoveryReplies();
  size_t unicastTables = 0;
  for (const auto& r : replies) {
    const uint16_t code = CodeOf(r);
    const bool encrypted = code == 0x800D || code == 0x800C || code == 0x8012 || code == 0x8030 ||
                           code == 0x803A || (code >= 0x80CC && code <= 0x80D6);
    EXPECT_EQ(!IvIsZero(r), encrypted) << std::hex << code;
    if (!encrypted) continue;
    const Bytes plainPayload = Open(r, m.DeviceKeyBytes());
    EXPECT_TRUE(StartsWithGuardWord(plainPayload)) << std::hex << code;
    if (code == 0x80D6) {
      EXPECT_EQ(plainPayload.size(), 211u);
      EXPECT_EQ(plainPayload[4], unicastTables) << "table k carries k in its byte 4";
      EXPECT_EQ(plainPayload, *m.Record("TRHMPTPUNI_" + std::to_string(++unicastTables)));
    }
    if (code == 0x800D) {
      EXPECT_EQ(plainPayload.size(), 451u) << "every section in 451 bytes";
      const std::string name = "CFG_" + std::to_string(plainPayload[12]);
      const Bytes& rec = *m.Record(name);
      EXPECT_EQ(Slice(plainPayload, 13, rec.size()), rec) << name;
    }
  }
  EXPECT_EQ(unicastTables, 8u);
  EXPECT_EQ(Codes(replies).front(), 0x8001);
  EXPECT_EQ(Codes(replies).back(), 0x80D6);
}

TEST(DevsimDevice, ReadyBurstAndOffAreWhatTheyWere) {
  DeviceModel master(MakeIdentity(2048));
  EXPECT_EQ(Codes(master.DiscoveryReplies()), (std::vector<uint16_t>{0x8001, 0x800D, 0x800D}));
  master.burst = Burst::Off;
  EXPECT_EQ(Codes(master.DiscoveryReplies()), (std::vector<uint16_t>{0x8001}));
  DeviceModel newer(MakeIdentity(2072, true));
  newer.SetPassword("x");
  EXPECT_EQ(Codes(newer.DiscoveryReplies()), (std::vector<uint16_t>{0x8001}));
}

// Each record read by its request code comes back at the payload position the program
// reads it from, byte for byte.
TEST(DevsimDevice, RecordsSitAtTheirPayloadPositions) {
  // Each record where a program gets it: by the request that reads it, or (`request` 0) in
  // the full burst that follows the announcement.
  struct Case {
    const char* record;
    uint16_t request;
    uint16_t reply;
    size_t payload, at, n;
  };
  const Case cases[] = {
      {"CFG_2", 0, 0x800D, 402, 13, 389},  {"TC_GEN", 0, 0x800B, 140, 0, 140},
      {"TC_READ", 0, 0x800C, 134, 0, 134}, {"PPO_CFG", 0, 0x800F, 64, 12, 52},
      {"REC_8010", 0, 0x8010, 17, 5, 12},  {"SNMP", 0, 0x8012, 91, 12, 79},
      {"MISC_CFG", 0, 0x8015, 174, 0, 174}, {"LEGACY_RELAY", 24, 0x8018, 56, 12, 44},
      {"IGMP_CFG", 0, 0x803A, 77, 12, 65}, {"REF_PRIORITY", 124, 0x807B, 23, 0, 23},
      {"QV_UPH", 0, 0x80B5, 70, 0, 70},   {"RELAY_FEATURES", 190, 0x80BE, 6, 1, 5},
      {"STATUS", 5, 0x8005, 870, 0, 870},   {"GNSS_STATUS", 47, 0x802F, 455, 0, 455},
      {"PTP_STATUS", 73, 0x8049, 118, 0, 118}, {"AUTH_KEYS", 0, 0x8037, 584, 0, 584},
  };
  DeviceModel m(MakeIdentity(2069));
  m.burst = Burst::Full;
  const std::vector<Reply> burst = m.DiscoveryReplies();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    std::vector<Reply> replies;
    if (c.request) {
      replies = m.Handle(StandardRequest(c.request, {}));
    } else {
      for (const Reply& r : burst)
        if (CodeOf(r) == c.reply && (c.reply != 0x800D || PayloadOf(r).at(12) == 2)) replies.push_back(r);
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(CodeOf(replies[0]), c.reply);
    const Bytes p = PayloadOf(replies[0]);
    ASSERT_EQ(p.size(), c.payload);
    const Bytes& rec = *m.Record(c.record);
    EXPECT_EQ(Slice(p, c.at, c.n), Slice(rec, 0, c.n));
  }
  EXPECT_EQ(m.misuses, 0u);
}

// A write without its record, or request 21 (which restarts a device) without its bytes, is
// no read: refused with key 1, nothing stored, no restart, and counted; the requests that
// read are still answered.
TEST(DevsimDevice, AWriteWithoutItsRecordIsRefusedAndCounted) {
  DeviceModel m(MakeIdentity(2063));
  const auto before = m.RecordList();
  std::map<std::string, Bytes> held;
  for (const auto& [name, size] : before) held[name] = *m.Record(name);
  uint64_t misused = 0;
  for (uint16_t code : {3, 11, 12, 13, 15, 17, 18, 21, 48, 50, 51, 52, 55, 58, 74, 123, 180, 181, 192}) {
    SCOPED_TRACE(code);
    const auto replies = m.Handle(StandardRequest(code, {}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(CodeOf(replies[0]), kReplyAck);
    EXPECT_EQ(GetBe16(PayloadOf(replies[0]), 0), kAckPasswordRefused);
    EXPECT_EQ(m.misuses, ++misused);
  }
  EXPECT_FALSE(m.rebootRequested) << "no restart";
  for (const auto& [name, size] : before) EXPECT_EQ(*m.Record(name), held[name]) << name;
  // A password is not a record either.
  m.Handle(StandardRequest(11, Password("")));
  EXPECT_EQ(m.misuses, ++misused);
  // The reads stay reads.
  for (uint16_t code : {5, 24, 47, 73, 101, 110, 124, 190, 193, 195}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(m.Handle(StandardRequest(code, Password(""))).empty());
  }
  EXPECT_EQ(m.misuses, misused);
  // A plain write code on the newer platform is no read either.
  DeviceModel newer(MakeIdentity(2063, true));
  const auto replies = newer.Handle(NewerRequest(13, {}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(CodeOf(replies[0]), kReplyAck);
  EXPECT_EQ(newer.misuses, 1u);
  EXPECT_FALSE(newer.Handle(NewerRequest(217, {})).empty());
  EXPECT_EQ(newer.misuses, 1u);
}

TEST(DevsimDevice, ContentIsPerDeviceRecognisableAndCarriesTheFieldsProgramsTest) {
  DeviceModel a(MakeIdentity(2048));
  Identity other = MakeIdentity(2048);
  other.mac[5] = 0x0B;
  DeviceModel b(other);
  const Bytes& cfg0 = *a.Record("CFG_0");
  EXPECT_NE(cfg0, *b.Record("CFG_0"));
  EXPECT_EQ(cfg0, *DeviceModel(MakeIdentity(2048)).Record("CFG_0")) << "deterministic";
  EXPECT_GT(std::count_if(cfg0.begin(), cfg0.end(), [](uint8_t x) { return x != 0; }), 400);
  EXPECT_NE(*a.Record("CFG_0"), Slice(*a.Record("CFG_2"), 0, 438)) << "records differ from each other";

  const Bytes& cfg1 = *a.Record("CFG_1");
  EXPECT_EQ(Slice(cfg1, 0, 4), (Bytes{0xC3, 0xB2, 0xA1, 0x00})) << "serial number, least significant byte first";
  const Bytes& status = *a.Record("STATUS");
  EXPECT_EQ(status[0], 1);
  EXPECT_EQ(status[188], 10) << "GNSS receiver type u-blox";
  EXPECT_EQ(Slice(*a.Record("TC_GEN"), 0, 12), Bytes(12, 0)) << "password field";

  // The early status layout of a family-128 device below 1.5.0, and its short keys.
  DeviceModel early(MakeIdentity(128, false, {1, 4, 0}));
  EXPECT_EQ(early.Record("STATUS")->size(), 647u);
  EXPECT_EQ(early.Record("REC_8043")->size(), 39u);
  EXPECT_EQ(Slice(*early.Record("AUTH_KEYS"), 314, 270), Bytes(270, 0));

  DeviceModel newer(MakeIdentity(2072, true));
  EXPECT_EQ(newer.Record("STATUS_221")->at(23), 10);
  EXPECT_TRUE(StartsWithGuardWord(*newer.Record("TRHMNET_CFG")));
  EXPECT_EQ(newer.Record("PTP_OPTION"), nullptr);
  EXPECT_EQ(DeviceModel(MakeIdentity(1)).Record("CFG_0"), nullptr);
}

// A plausible master reference's serial time interfaces hold line settings a person set up
// (9600 baud, 8 data bits, no parity, 1 stop bit; a window shows them ticked), every
// interface off; its SNMP name is its own name shortened to the whole words that fit the
// agent's 12 characters, joined by "-", never ending in one (a first word longer than
// that is cut to it).
TEST(DevsimDevice, PlausibleSerialLinesAndSnmpNameAreWhatAPersonSets) {
  const struct {
    const char* name;
    const char* snmp;
  } names[] = {{"Studio time server", "Studio-time"}, {"Remote PTP server", "Remote-PTP"},
               {"Newsroomclock-extended", "Newsroomcloc"}, {"Hall", "Hall"}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    Identity id = MakeIdentity(2065);
    id.name = n.name;
    DeviceModel reference(id);
    reference.SetPlausible();
    const Bytes& cfg1 = *reference.Record("CFG_1");
    for (const size_t at : {size_t{78}, size_t{94}, size_t{110}, size_t{126}, size_t{153}, size_t{196}}) {
      EXPECT_EQ(Slice(cfg1, at, 7), (Bytes{0x80, 0x25, 0, 0, 8, 0, 1})) << "line at " << at;
    }
    EXPECT_EQ(cfg1[125], 0) << "NMEA input off";
    EXPECT_EQ(cfg1[152], 0) << "Truetime off";
    const Bytes& snmp = *reference.Record("SNMP");
    const std::string held(reinterpret_cast<const char*>(snmp.data() + 65), 13);
    EXPECT_EQ(held.substr(0, held.find('\0')), n.snmp);
  }
}

// A device added with records=plausible: its text fields are readable, its zone and rule
// are a real zone's, its module slots name modules, and every status read carries the
// current time; a factory reset brings the same records back.
TEST(DevsimDevice, PlausibleRecordsHoldWhatADeviceInServiceHolds) {
  auto text = [](const Bytes& b, size_t at, size_t n) {
    std::string t(reinterpret_cast<const char*>(b.data() + at), n);
    return t.substr(0, t.find('\0'));
  };
  auto le32 = [](const Bytes& b, size_t at) { return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };

  DeviceModel clock(MakeIdentity(2048));
  clock.SetPlausible();
  const Bytes cfg0 = *clock.Record("CFG_0");
  // Address ...0A: 10 % 5 = 0, US Eastern: UTC-5, second Sunday of March to first of November.
  EXPECT_EQ(le32(cfg0, 9), -5 * 3600);
  EXPECT_EQ(Slice(cfg0, 19, 8), (Bytes{0, 0, 11, 0, 1, 2, 0, 0})) << "end: November, Sunday, week 1, 02:00";
  EXPECT_EQ(Slice(cfg0, 34, 8), (Bytes{0, 0, 3, 0, 2, 2, 0, 0})) << "start: March, Sunday, week 2, 02:00";
  EXPECT_EQ(le32(cfg0, 45), 3600);
  EXPECT_EQ(text(cfg0, 188, 64), "ntp1.example.net");
  EXPECT_EQ(text(cfg0, 252, 64), "ntp2.example.net");
  const Bytes& cfg1 = *clock.Record("CFG_1");
  EXPECT_EQ(Slice(cfg1, 0, 4), (Bytes{0xC3, 0xB2, 0xA1, 0x00})) << "the serial number stays";

  const std::time_t before = std::time(nullptr);
  auto status = clock.Handle(StandardRequest(5, {}));
  ASSERT_EQ(status.size(), 1u);
  const Bytes p = PayloadOf(status[0]);
  std::tm utc{};
  gmtime_r(&before, &utc);
  EXPECT_EQ(p[22] | p[23] << 8, utc.tm_year + 1900) << "UTC year";
  EXPECT_EQ(p[24], utc.tm_mon + 1);
  EXPECT_EQ(p[26], utc.tm_mday);
  const int utcHour = p[27], localHour = p[16];
  EXPECT_TRUE((utcHour - localHour + 24) % 24 == 5 || (utcHour - localHour + 24) % 24 == 4)
      << "local is UTC-5, or UTC-4 in daylight time: " << localHour << " against " << utcHour;

  ASSERT_TRUE(clock.SetRecord("CFG_0", 188, Bytes(4, 'x'), nullptr));
  clock.Handle(StandardRequest(8, [] { Bytes b(16, 0); b[15] = 2; return b; }()));  // factory defaults
  EXPECT_EQ(*clock.Record("CFG_0"), cfg0) << "a factory reset brings the same records back";

  DeviceModel ntp(MakeIdentity(1));
  ntp.SetPlausible();
  const Bytes& s0 = *ntp.Record("SEQ_0");
  EXPECT_EQ(GetBe32(s0, 0), 5u * 3600) << "kept negated, big-endian";
  EXPECT_EQ(s0[34], 8) << "brightness";
  EXPECT_EQ(text(s0, 36, 64), "ntp1.example.net");

  DeviceModel newer(MakeIdentity(2072, true));
  newer.SetPlausible();
  EXPECT_TRUE(StartsWithGuardWord(*newer.Record("TRHMNTPCLIENT_CFG")));
  EXPECT_EQ(text(*newer.Record("TRHMNTPCLIENT_CFG"), 13, 64), "ntp1.example.net");
  EXPECT_EQ(text(*newer.Record("TRHMNTPCLIENT_CFG"), 83, 64), "ntp2.example.net");

  DeviceModel relays(MakeIdentity(2069), 3);
  relays.SetPlausible();
  EXPECT_EQ(Slice(*relays.Record("RELAY_0"), 0, 20),
            (Bytes{0, 1, 2, 1, '+', 0, 0, 7, 30, 0, 0, 1, 1, '+', 0, 0, 7, 30, 5, 0}))
      << "a count schedule: on at 07:30:00.0, off at 07:30:05.0";
  EXPECT_EQ(Slice(*relays.Record("RELAY_1"), 0, 4), (Bytes{1, 2, 2, 0})) << "held on";
  EXPECT_EQ(Slice(*relays.Record("RELAY_2"), 0, 11), (Bytes{2, 3, 2, 1, 0xEB, 0x07, 1, 4, 8, 0, 0}))
      << "UTC: on at 2027-01-04 08:00:00";
  EXPECT_EQ(relays.Record("CFG_1")->at(5), 0) << "a relay controller holds no modules";

  DeviceModel random(MakeIdentity(2048));
  EXPECT_NE(*random.Record("CFG_0"), cfg0) << "random records stay the default";
}

// The settings a plausible device's windows show agree with what it announces and reports:
// a reference's priorities put GPS first and name only references the list knows, the
// receiver tracks every constellation its status lists satellites of (and its thresholds
// are those its status reports); the newer platform's network block holds the device's
// own name and the address it announces, so a write of that block (a rename) keeps it
// where it is; its reference priorities put GNSS first.
TEST(DevsimDevice, PlausibleSettingsAgreeWithTheAnnouncementAndTheStatus) {
  DeviceModel reference(MakeIdentity(2065));
  reference.SetPlausible();
  const Bytes& priorities = *reference.Record("REF_PRIORITY");
  EXPECT_EQ(priorities[0], 8) << "GPS first";
  std::set<uint8_t> codes(priorities.begin(), priorities.begin() + 7);
  EXPECT_EQ(codes, (std::set<uint8_t>{4, 6, 8, 10, 11, 13, 14})) << "each reference of the list once";
  EXPECT_EQ(priorities[9], 2) << "GPS locked and in use";
  EXPECT_EQ(priorities[21], 8) << "the current reference: GPS";
  const Bytes& ublox = *reference.Record("UBLOX");
  const Bytes& gnss = *reference.Record("GNSS_STATUS");
  size_t satellites = 0;
  for (size_t k = 0; k < 3; ++k) {
    const uint8_t constellation = gnss[57 + 82 * k];
    satellites += gnss[57 + 82 * k + 1];
    ASSERT_TRUE(constellation >= 1 && constellation <= 4);
    EXPECT_TRUE(ublox[16] & (1 << (constellation - 1))) << "constellation " << int(constellation) << " not ticked";
  }
  EXPECT_EQ(satellites, 22u);
  EXPECT_EQ(ublox[16], gnss[326]) << "the settings track what the status says is tracked";
  EXPECT_EQ(ublox[12], gnss[303]);
  EXPECT_EQ(ublox[13], gnss[304]);
  EXPECT_EQ(ublox[14], gnss[306]);

  Identity id = MakeIdentity(2072, true);
  id.gateway = 0xC0000201;
  id.dns1 = 0xC0000202;
  DeviceModel newer(id);
  newer.SetPlausible();
  const Bytes& net = *newer.Record("TRHMNET_CFG");
  auto GetLe32 = [](const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
  };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(net.data() + 4)), id.name);
  EXPECT_EQ(GetLe32(net, 38) & 1, 0u) << "interface 1 static, as announced";
  EXPECT_EQ(GetLe32(net, 42), id.ip);
  EXPECT_EQ(GetLe32(net, 46), id.mask);
  EXPECT_EQ(GetLe32(net, 50), id.gateway);
  EXPECT_EQ(GetLe32(net, 54), id.dns1);
  EXPECT_EQ(newer.Record("TRHMREFPRI_CFG")->at(4), 5) << "GNSS first";
  EXPECT_EQ(newer.Record("TRHMREFPRI_CFG")->at(5) & 1, 1) << "and allowed";
}

// Seconds since 1970 of a master clock's 11-byte time field (the year in either order).
int64_t StatusSeconds(const Bytes& b, size_t at, bool bigEndian) {
  std::tm t{};
  t.tm_year = (bigEndian ? GetBe16(b, at) : (b[at] | b[at + 1] << 8)) - 1900;
  t.tm_mon = b[at + 2] - 1;
  t.tm_mday = b[at + 4];
  t.tm_hour = b[at + 5];
  t.tm_min = b[at + 6];
  t.tm_sec = b[at + 7];
  return static_cast<int64_t>(timegm(&t));
}

// A plausible first-platform master clock's status shows what its modules and
// configuration make of it, on every read: the reference it is locked to (a reference's
// GNSS receiver, a display's code signal followed over the network or its NTP client,
// else its own oscillator, not locked), the local time on its display texts in the form
// its family's front panel takes, the NTP client and server as configured, and the pages
// its module slots call for (receiver, time-code generator, oscillator); a display holds
// no receiver nor generator. A reference answers request 47 with its receiver's status.
TEST(DevsimDevice, PlausibleFirstPlatformStatusShowsItsReferenceAndModules) {
  auto le16 = [](const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; };
  auto le32 = [](const Bytes& b, size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  constexpr size_t kMain = 11, kNtp = 108, kGps = 165, kTcg = 419, kHso = 595;
  const Bytes follow = {0x01, 0x01, 0x01, 0xEF, 0x88, 0x13, 0x0E, 0x02, 0x1E, 0x00, 0xFF};  // CFG_0 414-424
  struct Case {
    const char* what;
    uint32_t family;
    std::vector<std::pair<size_t, Bytes>> written;  // CFG_0 bytes a program or the demo set
    std::array<int, 4> slots;                       // module codes of slots 1-4
    uint8_t reference, locked;
    bool pointOnSecondDigit;                        // the separators' bits on t1, t3 (else t0, t2)
    bool dayCount;                                  // text 2: the day of the year, not the date
    uint8_t tcgType, tcgCode;                       // 0: no generator
  };
  const Case cases[] = {
      {"reference", 2065, {}, {0x0301, 0x0101, 1026, 0x0501}, 8, 1, true, false, 16, 1},
      {"network display", 2048, {}, {0, 0, 0, 0}, 4, 1, false, true, 0, 0},
      {"display following a code signal", 2048, {{414, follow}}, {0, 0, 0, 0}, 103, 1, false, true, 0, 0},
      {"colour clock", 2050, {}, {0, 0, 0, 0}, 4, 1, false, false, 0, 0},
      {"colour clock with its NTP client switched off", 2050, {{182, {0}}}, {0, 0, 0, 0}, 1, 0, false, false, 0, 0},
      {"relay controller", 2069, {}, {0, 0, 0, 0}, 4, 1, false, true, 0, 0},
      {"code-signal generator", 2067, {}, {0x0101, 0, 0, 0}, 4, 1, true, false, 32, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceModel m(MakeIdentity(c.family));
    m.SetPlausible();
    for (const auto& [at, bytes] : c.written) ASSERT_TRUE(m.SetRecord("CFG_0", at, bytes, nullptr));
    const Bytes& cfg0 = *m.Record("CFG_0");
    const Bytes& cfg1 = *m.Record("CFG_1");
    for (size_t slot = 0; slot < 6; ++slot)
      EXPECT_EQ(le16(cfg1, 4 + 12 * slot), slot < 4 ? c.slots[slot] : 0) << "module slot " << slot + 1;
    const Bytes p = PayloadOf(m.Handle(StandardRequest(5, {})).at(0));
    EXPECT_EQ(p[kMain + 44], c.reference) << "current reference";
    EXPECT_EQ(p[kMain + 45], c.locked) << "reference status";
    EXPECT_EQ(p[kMain + 80], c.slots[0] == 0x0301 ? 2 : 1) << "pulse input: the receiver's PPS, or none";

    // The display: the local time of the status (main block byte 0) and its date.
    const std::time_t local = static_cast<std::time_t>(StatusSeconds(p, kMain, false));
    std::tm shown{};
    gmtime_r(&local, &shown);
    const uint8_t* t = p.data() + kMain + 46;
    const uint8_t* w = p.data() + kMain + 81;
    EXPECT_EQ((t[0] & 0x7F) * 10 + (t[1] & 0x7F), shown.tm_hour);
    EXPECT_EQ((t[2] & 0x7F) * 10 + (t[3] & 0x7F), shown.tm_min);
    const size_t lit = c.pointOnSecondDigit ? 1 : 0;
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(t[i] & 0x80, (i == lit || i == lit + 2) ? 0x80 : 0) << "text 1 byte " << i;
    if (c.dayCount) {
      EXPECT_EQ(w[0] * 100 + w[1] * 10 + w[2], shown.tm_yday + 1) << "the day of the year";
    } else {
      const int first = (w[0] & 0x7F) * 10 + (w[1] & 0x7F), second = (w[2] & 0x7F) * 10 + (w[3] & 0x7F);
      const bool monthFirst = cfg0[73] != 2;
      EXPECT_EQ(monthFirst ? first : second, shown.tm_mon + 1) << "the month";
      EXPECT_EQ(monthFirst ? second : first, shown.tm_mday) << "the day";
      EXPECT_EQ((w[4] & 0x7F) * 10 + (w[5] & 0x7F), shown.tm_year % 100) << "the year";
    }

    // NTP: the client and server as CFG_0 holds them (182, 147).
    EXPECT_EQ(p[kNtp], cfg0[182]) << "the client";
    if (cfg0[182]) {
      EXPECT_EQ(p[kNtp + 2] & 1, 1) << "locked to its server";
      EXPECT_NEAR(static_cast<double>(le32(p, kNtp + 3)) + 315532800, static_cast<double>(std::time(nullptr)), 70)
          << "the last time stamp within a poll";
    }
    EXPECT_EQ(p[kNtp + 35], cfg0[147]) << "the server";
    if (cfg0[147]) {
      EXPECT_GT(le32(p, kNtp + 36), 0u) << "requests served";
      EXPECT_EQ(p[kNtp + 40], c.reference == 8 ? 1 : 2) << "stratum";
    }
    // The receiver, the generators and the oscillator, as the slots list them.
    const bool receiver = c.slots[0] == 0x0301;
    EXPECT_EQ(p[kGps], receiver ? 1 : 0) << "a GNSS receiver";
    EXPECT_EQ(p[kTcg], c.tcgType ? 1 : 0) << "a time-code generator";
    EXPECT_EQ(p[kTcg + 3], c.tcgType);
    EXPECT_EQ(p[kTcg + 4], c.tcgCode);
    if (c.tcgType) {
      std::tm utc{};
      const std::time_t u = static_cast<std::time_t>(StatusSeconds(p, kMain + 11, false));
      gmtime_r(&u, &utc);
      EXPECT_EQ(p[kTcg + 8], (utc.tm_sec / 10) << 4 | utc.tm_sec % 10) << "the raw code's seconds, in BCD";
    }
    EXPECT_EQ(p[kHso], c.slots[2] == 1026 ? 1 : 0) << "an oscillator";
    if (receiver) {
      EXPECT_EQ(p[kGps + 23], 10) << "a u-blox";
      EXPECT_GT(StatusSeconds(p, kGps + 12, false), StatusSeconds(p, kGps + 1, false)) << "lock regained after lost";
      EXPECT_GT(le32(p, kHso + 2), 0u) << "the oscillator's voltage";
      const Bytes g = PayloadOf(m.Handle(StandardRequest(47, {})).at(0));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.data() + 327)), "ZED-F9T");
      EXPECT_EQ(g[57], 1) << "GPS in view";
      EXPECT_GT(g[58], 0);
      EXPECT_EQ(le32(g, 312), 26450u) << "time to first fix, least significant byte first";
    }
  }
}

// A plausible device's status keeps the time zone of its address until a program writes
// another one; from then on the status's local time follows the written zone: a master
// clock's CFG_0 rule (either platform, the newer one's write encrypted), an NTP clock's
// sequence 0. The written zone is UTC+5:30 without daylight saving time.
TEST(DevsimDevice, PlausibleStatusLocalTimeFollowsTheZoneWrittenToTheDevice) {
  constexpr int32_t kWritten = 5 * 3600 + 30 * 60;
  const std::string password = "front desk 7";
  const Key key = DeviceKey(kMac, password);
  struct Case {
    const char* what;
    Identity id;
    std::function<Request(DeviceModel&)> write;  // the write of the new zone
    Request status;
    std::function<int64_t(const Bytes&)> offset;  // local - UTC in a status reply's payload
  };
  // CFG_0 with the new rule (bytes 8-48), in a section write's payload from byte 13.
  auto cfg0Section = [&](DeviceModel& m, bool newer) {
    Bytes section(451, 0);
    if (newer) PutLe32(section, 0, corva::kDefaultCmdGuardWord);
    section[12] = 0;
    const Bytes& cfg0 = *m.Record("CFG_0");
    std::copy(cfg0.begin(), cfg0.end(), section.begin() + 13);
    PutLe32(section, 13 + 9, static_cast<uint32_t>(kWritten));
    section[13 + 8 + 13] = 0;  // end month: no daylight saving time
    section[13 + 8 + 28] = 0;  // start month
    return section;
  };
  auto masterOffset = [](bool bigEndian, size_t at) {
    return [=](const Bytes& p) { return StatusSeconds(p, at, bigEndian) - StatusSeconds(p, at + 11, bigEndian); };
  };
  const Case cases[] = {
      {"first-platform master clock", MakeIdentity(2065),
       [&](DeviceModel& m) { return StandardRequest(13, cfg0Section(m, false)); }, StandardRequest(5, {}),
       masterOffset(false, 11)},
      {"newer platform", MakeIdentity(2072, true),
       [&](DeviceModel& m) { return NewerRequest(13, cfg0Section(m, true), &key); }, NewerRequest(220, {}),
       masterOffset(true, 0)},
      {"NTP clock", MakeIdentity(1),
       [&](DeviceModel& m) {
         Bytes payload(397, 0);
         payload[12] = 0;
         const Bytes& s0 = *m.Record("SEQ_0");
         std::copy(s0.begin(), s0.end(), payload.begin() + 13);
         PutBe32(payload, 13, static_cast<uint32_t>(-kWritten));  // kept negated
         payload[13 + 6] = 0;   // end month
         payload[13 + 21] = 0;  // start month
         return StandardRequest(3, payload);
       },
       StandardRequest(5, {}),
       [](const Bytes& p) { return static_cast<int64_t>(GetBe32(p, 0)) - static_cast<int64_t>(GetBe32(p, 28)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceModel m(c.id);
    m.SetPlausible();
    if (c.id.newer) m.SetPassword(password);
    // Address ...0A: US Eastern, UTC-5 or, in daylight time, UTC-4.
    const int64_t before = c.offset(PayloadOf(m.Handle(c.status).at(0)));
    EXPECT_TRUE(before == -5 * 3600 || before == -4 * 3600) << before;
    ASSERT_FALSE(m.Handle(c.write(m)).empty()) << "the write is answered";
    const int64_t after = c.offset(PayloadOf(m.Handle(c.status).at(0)));
    EXPECT_NEAR(after, kWritten, 1);
  }
  // An NTP server keeps no zone: its clock is UTC.
  DeviceModel server(MakeIdentity(4));
  server.SetPlausible();
  const std::time_t now = std::time(nullptr);
  const Bytes p = PayloadOf(server.Handle(StandardRequest(5, {})).at(0));
  EXPECT_NEAR(static_cast<int64_t>(GetBe32(p, 4)) + 315532800, static_cast<int64_t>(now), 2);
}

// A plausible first-platform reference that announces PTP (announcement flags bit 2)
// answers request 73 as the grandmaster of its domain: its own identity (from its MAC) as
// clock, parent and grandmaster, clock class 6, its port master, the PTP timescale with
// 37 s UTC offset; its settings are PTP enabled on the default end-to-end profile. One
// that announces no PTP keeps both records empty.
TEST(DevsimDevice, PlausiblePtpReferenceReportsItselfGrandmaster) {
  for (const uint8_t flags : {uint8_t{0x05}, uint8_t{0x01}}) {
    SCOPED_TRACE(int{flags});
    Identity id = MakeIdentity(2065);
    id.announceFlags = flags;
    DeviceModel m(id);
    m.SetPlausible();
    const auto replies = m.Handle(StandardRequest(73, {}));
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(CodeOf(replies[0]), 0x8049);
    const Bytes p = PayloadOf(replies[0]);
    ASSERT_GE(p.size(), 118u);
    const Bytes& misc = *m.Record("MISC_CFG");
    if (!(flags & 0x04)) {
      EXPECT_EQ(p, Bytes(p.size(), 0));
      EXPECT_EQ(misc, Bytes(misc.size(), 0));
      continue;
    }
    EXPECT_EQ(Slice(misc, 104, 6), (Bytes{0x00, 0x1B, 0x19, 0x00, 0x01, 0x00})) << "default end-to-end profile";
    EXPECT_EQ(misc[101], 1) << "end to end";
    EXPECT_EQ(misc[117], 1) << "PTP enabled";
    const Bytes identity{kMac[0], kMac[1], kMac[2], 0xFF, 0xFE, kMac[3], kMac[4], kMac[5]};
    for (size_t at : {5u, 22u, 56u, 71u, 94u}) EXPECT_EQ(Slice(p, at, 8), identity) << at;
    EXPECT_EQ(p[17], 6) << "clock class";
    EXPECT_EQ(p[79], 6) << "grandmaster clock class";
    EXPECT_EQ(p[102], 6) << "port state master";
    EXPECT_EQ(p[85] | p[86] << 8, 37) << "UTC offset";
    EXPECT_EQ(p[92], 1) << "PTP timescale";
  }
}

// An NTP clock's display digits in its status follow the forms its configuration chose:
// 12-hour time runs 12, 1 ... 11, without leading zeros the first digit of an hour below
// 10 is blank; 24-hour time; the date in the order chosen. A zone of UTC, so the times
// below are the clock's local time.
TEST(DevsimDevice, NtpClockStatusDigitsFollowTheTimeAndDateFormsConfigured) {
  constexpr uint8_t B = 11;  // a blank digit
  auto at = [](int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 16, t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
    return timegm(&t);
  };
  const struct {
    const char* what;
    uint32_t modeWord;
    uint8_t displayMode;
    std::time_t now;
    Bytes digits;
    bool colons;
  } cases[] = {
      {"12-hour, no leading zeros, morning", 0x01, 1, at(8, 17, 2), {B, 8, 1, 7, 0, 2}, true},
      {"12-hour, no leading zeros, evening", 0x01, 1, at(20, 17, 2), {B, 8, 1, 7, 0, 2}, true},
      {"12-hour, leading zeros", 0x81, 1, at(8, 17, 2), {0, 8, 1, 7, 0, 2}, true},
      {"12-hour after midnight", 0x01, 1, at(0, 5, 9), {1, 2, 0, 5, 0, 9}, true},
      {"12-hour, an hour of two digits", 0x01, 1, at(23, 59, 58), {1, 1, 5, 9, 5, 8}, true},
      {"24-hour, no leading zeros", 0x09, 1, at(8, 17, 2), {B, 8, 1, 7, 0, 2}, true},
      {"24-hour, evening", 0x09, 1, at(20, 17, 2), {2, 0, 1, 7, 0, 2}, true},
      {"24-hour, leading zeros, after midnight", 0x89, 1, at(0, 5, 9), {0, 0, 0, 5, 0, 9}, true},
      {"date mm/dd/yy", 0x01, 2, at(8, 17, 2), {1, 2, 1, 6, 2, 6}, false},
      {"date dd/mm/yy", 0x11, 2, at(8, 17, 2), {1, 6, 1, 2, 2, 6}, false},
      {"date yy/mm/dd", 0x41, 2, at(8, 17, 2), {2, 6, 1, 2, 1, 6}, false},
  };
  Identity id = MakeIdentity(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, Bytes> records{{"SEQ_0", Bytes(174, 0)}, {"SEQ_3", Bytes(32, 0)}};
    PutBe32(records["SEQ_0"], 170, c.modeWord);
    records["SEQ_0"][35] = c.displayMode;
    Bytes status(37, 0);
    StampStatus(id, DeviceClass::NtpClock, records, "STATUS", status, c.now);
    Bytes digits;
    for (size_t i = 5; i <= 10; ++i) digits.push_back(status[i] & 0x3F);
    EXPECT_EQ(digits, c.digits);
    EXPECT_EQ((status[6] & 0x80) != 0, c.colons) << "first colon";
    EXPECT_EQ((status[8] & 0x80) != 0, c.colons) << "second colon";
  }
}

// A plausible newer-platform device answers its status requests as a device in service:
// the current time and a locked GNSS reference, its own name, MAC and address, a stable
// oscillator, NTP served and locked, PTP running with port 1 master, a u-blox receiver.
TEST(DevsimDevice, PlausibleNewerPlatformStatusLooksLikeADeviceInService) {
  DeviceModel m(MakeIdentity(2072, true));
  m.SetPlausible();
  auto status = [&](uint16_t code) { return PayloadOf(m.Handle(NewerRequest(code, {})).at(0)); };
  const std::time_t now = std::time(nullptr);
  const Bytes main = status(220);
  EXPECT_NEAR(StatusSeconds(main, 11, true), static_cast<int64_t>(now), 2) << "UTC, year big-endian";
  EXPECT_GT(StatusSeconds(main, 33, true), StatusSeconds(main, 22, true)) << "lock regained after it was lost";
  EXPECT_LT(StatusSeconds(main, 33, true), static_cast<int64_t>(now));
  EXPECT_EQ(main[44], 5) << "the GNSS receiver is the reference";
  EXPECT_EQ(main[45], 1) << "locked";
  std::time_t local = static_cast<std::time_t>(StatusSeconds(main, 0, true));
  std::tm shown{};
  gmtime_r(&local, &shown);
  EXPECT_EQ(main[46] * 10 + (main[47] & 0x7F), shown.tm_hour) << "the display shows the local time";
  EXPECT_EQ(main[47] & 0x80, 0x80) << "its colon lit";

  const Bytes net = status(215);
  EXPECT_EQ(Slice(net, 0, 6), Bytes(kMac.begin(), kMac.end()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(net.data() + 48)), "unit under test");
  EXPECT_EQ(GetBe32(net, 82 + 4), 0xC000020Au) << "interface 1's address";
  EXPECT_EQ(GetBe32(net, 82 + 8), 0xFFFFFF00u);

  const Bytes hso = status(216);
  EXPECT_EQ(GetBe16(hso, 0), 1026) << "an OCXO";
  EXPECT_EQ(hso[18], 1) << "stable";
  const Bytes ntp = status(217);
  EXPECT_EQ(ntp[0], 1) << "server on";
  EXPECT_EQ(ntp[21], 1) << "client locked";
  const Bytes ptp = status(218);
  EXPECT_EQ(ptp[0], 2) << "running";
  EXPECT_EQ(ptp[3], 3) << "servo locked";
  EXPECT_EQ(Slice(ptp, 52, 3), (Bytes{6, 3, 3})) << "port 1 master, the others disabled";
  const Bytes gnss = status(221);
  EXPECT_EQ(gnss[0], 1) << "a receiver";
  EXPECT_EQ(gnss[23], 10) << "a u-blox";
  EXPECT_GT(StatusSeconds(gnss, 12, true), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gnss.data() + 327 + 23)), "ZED-F9T");
  EXPECT_EQ(gnss[57 + 23], 1) << "GPS in view";
  EXPECT_GT(gnss[57 + 23 + 1], 0);
}

// A plausible clock with events holds a schedule a person set (every day at a time of day,
// a level, a preset colour, a relay for five seconds) and says it keeps schedules (CFG_1
// byte 192); its display has a brightness, a time format and options chosen.
TEST(DevsimDevice, PlausibleClockKeepsSchedulesAndAChosenDisplay) {
  DeviceModel clock(MakeIdentity(2050), 0, 3);
  clock.SetPlausible();
  EXPECT_EQ(clock.Record("CFG_1")->at(192), 1);
  ASSERT_EQ(clock.Events(1).size(), 3u);
  const Bytes& morning = clock.Events(1)[0];
  EXPECT_EQ(Slice(morning, 0, 4), (Bytes{3, 0, 0, 0})) << "enabled, at a time of day";
  EXPECT_EQ(Slice(morning, 6, 6), (Bytes{1, 4, 1, 7, 0, 0})) << "brightness, daily, every day, 07:00:00";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(morning.data() + 53)), "Morning");
  EXPECT_EQ(Slice(morning, 110, 4), (Bytes{2, 0, 0, 12})) << "a fixed level of 12";
  EXPECT_EQ(Slice(clock.Events(1)[2], 112, 2), (Bytes{1, 0xFD})) << "three steps dimmer";
  EXPECT_EQ(Slice(clock.Events(2)[1], 110, 9), (Bytes{27, 0, 9, 0x90, 0x01, 99, 0, 0, 0})) << "amber";
  EXPECT_EQ(clock.Events(3)[0][0], 0x13) << "a relay event with its duration";
  EXPECT_EQ(clock.Events(3)[0][24], 5) << "of five seconds";
  const Bytes& cfg0 = *clock.Record("CFG_0");
  EXPECT_EQ(cfg0[66], 1) << "no raw SMPTE";
  EXPECT_EQ(cfg0[69], 0x8A) << "level 10, automatic brightness available";
  EXPECT_EQ(Slice(cfg0, 71, 5), (Bytes{1, 2, 1, 0, 2})) << "time, 24-hour, MM/DD/YY, local";
  EXPECT_EQ(cfg0[93], 9) << "a colour model shows amber";

  DeviceModel display(MakeIdentity(2048));
  display.SetPlausible();
  EXPECT_EQ(display.Record("CFG_1")->at(192), 0) << "no events, no schedules";
  EXPECT_EQ(display.Record("CFG_0")->at(93), 0) << "a single-colour display keeps no colour";
  DeviceModel analog(MakeIdentity(2054));
  analog.SetPlausible();
  EXPECT_EQ(analog.Record("CFG_0")->at(69), 10) << "an analog clock's whole byte is its level";
}

// A write lands in the record at the positions its request carries it, and the device
// answers with the record (or an acknowledgement).
TEST(DevsimDevice, StandardWritesStoreWhereTheRequestCarriesTheRecord) {
  struct Case {
    const char* record;
    uint16_t code;
    size_t length;
    std::vector<std::array<size_t, 3>> segments;  // record position, payload position, bytes
    uint16_t reply;
  };
  const Case cases[] = {
      {"TC_GEN", 11, 140, {{12, 12, 128}}, 0x800B},
      {"PPO_CFG", 15, 52, {{0, 12, 40}}, 0x800F},
      {"12ALPHA", 17, 391, {{0, 0, 379}}, 0x8011},
      {"SNMP", 18, 91, {{0, 12, 79}}, 0x8012},
      {"LEGACY_RELAY", 23, 57, {{0, 12, 45}}, 0x8018},
      {"UBLOX", 48, 145, {{12, 12, 133}}, 0x8030},
      {"AUTH_KEYS", 55, 584, {{12, 12, 540}}, 0x8037},
      {"AUTH_SERVER", 51, 26, {{12, 12, 14}}, 0x8033},
      {"TEXT_TABLE", 57, 514, {{0, 0, 514}}, 0x8038},
      {"IGMP_CFG", 58, 77, {{1, 13, 64}}, 0x803A},
      {"PTP_2059", 74, 35, {{0, 12, 9}}, 0x8064},
      {"REF_PRIORITY", 123, 35, {{0, 12, 7}, {18, 30, 1}}, 0x807B},
      {"QV_OJN-UPH_MASTER", 180, 113, {{0, 13, 100}}, 0x80B4},
      {"QV_UPH", 181, 83, {{0, 13, 70}}, 0x80B5},
      {"RELAY_CONFIG", 194, 16, {{0, 12, 4}}, 0x8007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    DeviceModel m(MakeIdentity(2048));
    const Bytes before = *m.Record(c.record);
    Bytes payload(c.length);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0x80 + i * 7);
    if (c.code != 57) std::fill(payload.begin() + (c.code == 17 ? 379 : 0), payload.begin() + (c.code == 17 ? 391 : 12), 0);
    const auto replies = m.Handle(StandardRequest(c.code, payload));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(CodeOf(replies[0]), c.reply);
    Bytes expected = before;
    for (const auto& s : c.segments)
      std::copy(payload.begin() + s[1], payload.begin() + s[1] + s[2], expected.begin() + s[0]);
    EXPECT_EQ(*m.Record(c.record), expected);
  }
}

TEST(DevsimDevice, MiscWriteCarriesSelectedBytesAndTheTimescaleAsItsInverse) {
  DeviceModel m(MakeIdentity(2048));
  ASSERT_TRUE(m.SetRecord("MISC_CFG", 76, {0}, nullptr));
  Bytes payload(98, 0);
  payload[12] = 0xA0;  // byte 20
  payload[41] = 0x01;  // byte 117
  payload[43] = 0;     // timescale not zero
  payload[69] = 0xB6;  // byte 146
  m.Handle(StandardRequest(21, payload));
  const Bytes& misc = *m.Record("MISC_CFG");
  EXPECT_EQ(misc[20], 0xA0);
  EXPECT_EQ(misc[117], 1);
  EXPECT_EQ(misc[146], 0xB6);
  EXPECT_NE(misc[76], 0);
  payload[43] = 1;
  m.Handle(StandardRequest(21, payload));
  EXPECT_EQ(m.Record("MISC_CFG")->at(76), 0);
}

TEST(DevsimDevice, ForeignMasterRequestIsAnsweredWithTheTableEntryOfItsIndex) {
  DeviceModel m(MakeIdentity(2063));
  Bytes second(DeviceModel::kForeignMasterSize);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(0x40 + i);
  second[0] = 1;
  m.SetForeignMaster(2, second);
  struct Case {
    uint8_t index;
    Bytes entry;
  };
  Bytes missing(DeviceModel::kForeignMasterSize, 0);
  missing[0] = 2;  // no entry: a failure
  for (const Case& c : {Case{2, second}, Case{5, missing}}) {
    SCOPED_TRACE(int(c.index));
    Bytes payload(13, 0);
    payload[12] = c.index;
    const auto replies = m.Handle(StandardRequest(45, payload));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(CodeOf(replies[0]), 0x8016);
    EXPECT_EQ(PayloadOf(replies[0]), c.entry);
    EXPECT_EQ(*m.Record("REC_8016"), c.entry);
    EXPECT_EQ(m.Record("PTP_OPTION")->at(0), c.index);
  }
}

TEST(DevsimDevice, SectionWriteIsAnsweredWithTheSectionAndSetsTheSerial) {
  DeviceModel m(MakeIdentity(2048));
  Bytes payload(231, 0);
  payload[12] = 1;
  for (size_t i = 13; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  const auto replies = m.Handle(StandardRequest(13, payload));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(CodeOf(replies[0]), 0x800D);
  EXPECT_EQ(PayloadOf(replies[0]).at(12), 1);
  EXPECT_EQ(*m.Record("CFG_1"), Slice(payload, 13, 218));
  EXPECT_EQ(m.id.serial, 0x100F0E0Du);
  // Section 4 does not exist: nothing changes, nothing is said.
  payload.resize(451, 0);
  payload[12] = 4;
  EXPECT_TRUE(m.Handle(StandardRequest(13, payload)).empty());
  EXPECT_EQ(*m.Record("CFG_1"), Slice(payload, 13, 218));
}

TEST(DevsimDevice, WrongPasswordAndRefusedWritesStoreNothingAndSayKeyOne) {
  Identity id = MakeIdentity(2048);
  id.deviceFlags = 1;
  DeviceModel m(id);
  m.SetPassword("longer than eleven");
  auto write = [&](const std::string& pw) {
    Bytes payload(140, 0x44);
    const Bytes field = Password(pw);
    std::copy(field.begin(), field.end(), payload.begin());
    return m.Handle(StandardRequest(11, payload));
  };
  const Bytes before = *m.Record("TC_GEN");
  auto r = write("wrong");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), kReplyAck);
  EXPECT_EQ(GetBe16(PayloadOf(r[0]), 0), kAckPasswordRefused);
  EXPECT_EQ(PayloadOf(r[0]).size(), 258u);
  EXPECT_EQ(*m.Record("TC_GEN"), before);
  // The field holds the first 11 characters.
  r = write("longer than");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x800B);
  EXPECT_NE(*m.Record("TC_GEN"), before);

  m.faults.refuseWrites = true;
  const Bytes after = *m.Record("TC_GEN");
  r = write("longer than");
  EXPECT_EQ(GetBe16(PayloadOf(r.at(0)), 0), kAckPasswordRefused);
  EXPECT_EQ(*m.Record("TC_GEN"), after);
  EXPECT_EQ(m.writesRefused, 2u);

  // Without flags bit 0 nobody asks.
  DeviceModel open(MakeIdentity(2048));
  open.SetPassword("secret");
  EXPECT_EQ(CodeOf(open.Handle(StandardRequest(11, Bytes(140, 0))).at(0)), 0x800B);
}

// The lose-ack fault counts only the writes the device takes: reads and refusals are
// answered as ever, the chosen write is stored (an order carried out) with nothing sent
// back, and the writes after it are answered again.
TEST(DevsimDevice, LoseAckSilencesOnlyTheChosenTakenWrite) {
  Identity id = MakeIdentity(2048);
  id.deviceFlags = 1;
  DeviceModel m(id);
  m.SetPassword("gate");
  auto write = [&](const std::string& pw, uint8_t fill) {
    Bytes payload(140, fill);
    const Bytes field = Password(pw);
    std::copy(field.begin(), field.end(), payload.begin());
    return m.Handle(StandardRequest(11, payload));
  };
  m.faults.loseAck = 2;
  EXPECT_EQ(CodeOf(m.Handle(StandardRequest(5, {})).at(0)), 0x8005) << "a read does not count";
  auto r = write("wrong", 0x43);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(GetBe16(PayloadOf(r[0]), 0), kAckPasswordRefused) << "a refusal does not count";
  r = write("gate", 0x44);
  ASSERT_EQ(r.size(), 1u) << "the first taken write is answered";
  EXPECT_EQ(CodeOf(r[0]), 0x800B);
  EXPECT_TRUE(write("gate", 0x45).empty()) << "the second taken write is not";
  EXPECT_EQ(m.Record("TC_GEN")->at(20), 0x45) << "but it is stored";
  EXPECT_EQ(m.acksLost, 1u);
  EXPECT_EQ(m.faults.loseAck, 0) << "the fault ends with it";
  r = write("gate", 0x46);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x800B);

  // An order taken without its acknowledgement is still carried out.
  m.faults.loseAck = 1;
  Bytes reboot = Password("gate");
  reboot.resize(16, 0);
  EXPECT_TRUE(m.Handle(StandardRequest(8, reboot)).empty());
  EXPECT_TRUE(m.rebootRequested);
  EXPECT_EQ(m.acksLost, 2u);
}

TEST(DevsimDevice, NtpSequencesAreReadAndWrittenByNumber) {
  DeviceModel clock(MakeIdentity(8));
  Bytes payload(397, 0);
  payload[12] = 3;
  for (size_t i = 0; i < 32; ++i) payload[13 + i] = static_cast<uint8_t>(0xC0 + i);
  auto r = clock.Handle(StandardRequest(3, payload));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x8003);
  EXPECT_EQ(PayloadOf(r[0]).size(), 33u);
  EXPECT_EQ(PayloadOf(r[0])[0], 3);
  EXPECT_EQ(*clock.Record("SEQ_3"), Slice(payload, 13, 32));
  // A server has no sequence 3.
  DeviceModel server(MakeIdentity(4));
  EXPECT_TRUE(server.Handle(StandardRequest(3, payload)).empty());
  // Status in each family's layout.
  EXPECT_EQ(PayloadOf(clock.Handle(StandardRequest(5, {})).at(0)).size(), 49u);
  EXPECT_EQ(PayloadOf(server.Handle(StandardRequest(5, {})).at(0)).size(), 183u);
  // Padding the objects do not keep is zero.
  EXPECT_EQ(clock.Record("SEQ_0")->at(14), 0);
  EXPECT_EQ(server.Record("SEQ_1")->at(8), 0);
}

TEST(DevsimDevice, NetworkWriteChangesTheAnnouncement) {
  DeviceModel m(MakeIdentity(2048));
  Bytes payload(129, 0);
  const std::string name = "renamed";
  std::copy(name.begin(), name.end(), payload.begin() + 12);
  PutBe32(payload, 12 + 96, 0xC000020B);
  PutBe32(payload, 12 + 100, 0xFFFF0000);
  PutBe32(payload, 12 + 104, 0xC0000201);
  payload[12 + 116] = 1;
  const auto r = m.Handle(StandardRequest(2, payload));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x8001);
  const Bytes p = PayloadOf(r[0]);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[135])), name);
  EXPECT_EQ(GetBe32(p, 231), 0xC000020Bu);
  EXPECT_EQ(GetBe32(p, 235), 0xFFFF0000u);
  EXPECT_EQ(p[251], 1);
  EXPECT_EQ(*m.Record("NET_CFG"), Slice(payload, 12, 117));
}

TEST(DevsimDevice, RelaySchedulesCarryTheirCrcAndTheFaultFlipsIt) {
  DeviceModel m(MakeIdentity(2069), 3);
  auto r = m.Handle(StandardRequest(191, Bytes(82, 0)));
  ASSERT_EQ(r.size(), 3u);
  for (size_t i = 0; i < r.size(); ++i) {
    const Bytes p = PayloadOf(r[i]);
    ASSERT_EQ(p.size(), 82u);
    EXPECT_EQ(p[15], i) << "relay number";
    const uint16_t crc = Crc16CcittFalse(p.data() + 15, 67);
    EXPECT_EQ(p[13] | (p[14] << 8), crc) << "least significant byte first";
    EXPECT_EQ(Slice(p, 15, 67), *m.Record("RELAY_" + std::to_string(i)));
  }
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16CcittFalse(check, sizeof check), 0x29B1);

  m.faults.wrongCrc = true;
  const Bytes p = PayloadOf(m.Handle(StandardRequest(191, Bytes(82, 0))).at(0));
  EXPECT_NE(p[13] | (p[14] << 8), Crc16CcittFalse(p.data() + 15, 67));

  // A save with a wrong CRC is not taken; with the right one it is.
  Bytes save(82, 0);
  save[15] = 1;
  save[16] = 2;
  const uint16_t good = Crc16CcittFalse(save.data() + 15, 67);
  save[13] = static_cast<uint8_t>(good ^ 1);
  save[14] = static_cast<uint8_t>(good >> 8);
  EXPECT_TRUE(m.Handle(StandardRequest(192, save)).empty());
  EXPECT_NE(*m.Record("RELAY_1"), Slice(save, 15, 67));
  save[13] = static_cast<uint8_t>(good);
  EXPECT_EQ(CodeOf(m.Handle(StandardRequest(192, save)).at(0)), kReplyAck);
  EXPECT_EQ(*m.Record("RELAY_1"), Slice(save, 15, 67));
}

// The per-relay faults name one relay each: its reply to 191 carries a wrong CRC or is left
// out, its 192 (with a right CRC) is answered as taken and not stored; the other relays
// are served as before.
TEST(DevsimDevice, PerRelayFaultsTouchOnlyTheNamedRelay) {
  DeviceModel m(MakeIdentity(2069), 4);
  const auto relaysRead = [&] {
    std::map<int, bool> crcGood;  // relay -> CRC holds
    for (const Reply& r : m.Handle(StandardRequest(191, Bytes(82, 0)))) {
      const Bytes p = PayloadOf(r);
      crcGood[p[15]] = (p[13] | (p[14] << 8)) == Crc16CcittFalse(p.data() + 15, 67);
    }
    return crcGood;
  };
  m.faults.wrongCrcRelays = {2};
  EXPECT_EQ(relaysRead(), (std::map<int, bool>{{0, true}, {1, true}, {2, false}, {3, true}}));
  m.faults.wrongCrcRelays.clear();
  m.faults.omittedRelays = {1};
  EXPECT_EQ(relaysRead(), (std::map<int, bool>{{0, true}, {2, true}, {3, true}}));

  m.faults.ignoreRecords = {"RELAY_3"};
  for (uint8_t relay : {uint8_t{0}, uint8_t{3}}) {
    Bytes save(82, 0);
    save[15] = relay;
    save[16] = 2;
    save[17] = 1;
    const uint16_t crc = Crc16CcittFalse(save.data() + 15, 67);
    save[13] = static_cast<uint8_t>(crc);
    save[14] = static_cast<uint8_t>(crc >> 8);
    const auto replies = m.Handle(StandardRequest(192, save));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(CodeOf(replies[0]), kReplyAck) << "answered as taken";
    EXPECT_EQ(*m.Record("RELAY_" + std::to_string(relay)) == Slice(save, 15, 67), relay == 0) << int(relay);
  }
  EXPECT_EQ(m.writesIgnored, 1u);
}

// A relay controller with its Free or Basic Schedule on takes no schedule change: it
// answers request 192 with the notice of that mode alone (no acknowledgement) and keeps
// the relay as it was; with the mode off the same save is taken. A wrong password is
// still refused first.
TEST(DevsimDevice, RelayControllerInAScheduleModeAnswersAChangeWithItsNotice) {
  struct Case {
    DeviceModel::ScheduleMode mode;
    std::vector<uint16_t> codes;  // what the save is answered with
    bool stored;
  };
  const Case cases[] = {{DeviceModel::ScheduleMode::Free, {kNoticeFreeSchedule}, false},
                        {DeviceModel::ScheduleMode::Basic, {kNoticeBasicSchedule}, false},
                        {DeviceModel::ScheduleMode::Off, {kReplyAck}, true}};
  for (const Case& c : cases) {
    Identity id = MakeIdentity(2069);
    id.deviceFlags = 1;  // asks for its password
    DeviceModel m(id, 2);
    m.SetPassword("gate");
    m.scheduleMode = c.mode;
    Bytes save(82, 0);
    const Bytes field = Password("gate");
    std::copy(field.begin(), field.end(), save.begin() + 1);
    save[15] = 1;
    save[16] = 2;
    save[17] = 1;
    const uint16_t crc = Crc16CcittFalse(save.data() + 15, 67);
    save[13] = static_cast<uint8_t>(crc);
    save[14] = static_cast<uint8_t>(crc >> 8);
    const Bytes before = *m.Record("RELAY_1");
    std::vector<uint16_t> codes;
    for (const Reply& r : m.Handle(StandardRequest(192, save))) {
      codes.push_back(CodeOf(r));
      if (CodeOf(r) != kReplyAck) {
        EXPECT_TRUE(PayloadOf(r).empty()) << "a notice carries no data";
      }
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(*m.Record("RELAY_1"), c.stored ? Slice(save, 15, 67) : before);
    EXPECT_EQ(m.noticesSent, c.stored ? 0u : 1u);

    Bytes wrong = save;
    const Bytes bad = Password("nope");
    std::copy(bad.begin(), bad.end(), wrong.begin() + 1);
    const auto refused = m.Handle(StandardRequest(192, wrong));
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_EQ(CodeOf(refused[0]), kReplyAck);
    EXPECT_EQ(GetBe16(PayloadOf(refused[0]), 0), kAckPasswordRefused);
  }
}

// A notice planned at the Nth request goes out before that request's answer, once: reads,
// writes and requests that get no answer all count.
TEST(DevsimDevice, PlannedNoticeComesWithTheAnswerToTheNthRequest) {
  DeviceModel m(MakeIdentity(2048));
  m.noticeCode = 0x803D;
  m.noticeAt = 3;
  const auto codes = [&](const Request& req) {
    std::vector<uint16_t> out;
    for (const Reply& r : m.Handle(req)) out.push_back(CodeOf(r));
    return out;
  };
  EXPECT_EQ(codes(StandardRequest(5, {})), std::vector<uint16_t>{0x8005});
  EXPECT_EQ(codes(StandardRequest(5, {})), std::vector<uint16_t>{0x8005});
  EXPECT_EQ(codes(StandardRequest(5, {})), (std::vector<uint16_t>{0x803D, 0x8005}));
  EXPECT_EQ(codes(StandardRequest(5, {})), std::vector<uint16_t>{0x8005}) << "once";
  EXPECT_EQ(m.noticeAt, 0);
  EXPECT_EQ(m.noticesSent, 1u);

  // Counting only requests of one code: another request passes it by.
  m.noticeCode = 0x8028;
  m.noticeAt = 1;
  m.noticeOn = 5;
  const std::vector<uint16_t> other = codes(StandardRequest(110, {}));
  EXPECT_EQ(std::count(other.begin(), other.end(), 0x8028), 0);
  EXPECT_EQ(codes(StandardRequest(5, {})), (std::vector<uint16_t>{0x8028, 0x8005}));
  EXPECT_EQ(m.noticesSent, 2u);
}

// An answer lost on the way (a far device's lost acknowledgement) takes only itself: the
// notice that went before it still arrives, and an answer without one leaves nothing.
TEST(DevsimDevice, LostAnswerKeepsTheNoticeSentBeforeIt) {
  DeviceModel m(MakeIdentity(2048));
  m.noticeCode = 0x8029;
  m.noticeAt = 1;
  const auto codes = [](const std::vector<Reply>& replies) {
    std::vector<uint16_t> out;
    for (const Reply& r : replies) out.push_back(CodeOf(r));
    return out;
  };
  const std::vector<Reply> answered = m.Handle(StandardRequest(5, {}));
  ASSERT_EQ(codes(answered), (std::vector<uint16_t>{0x8029, 0x8005}));
  EXPECT_EQ(codes(NoticesOnly(answered)), std::vector<uint16_t>{0x8029});
  EXPECT_EQ(codes(NoticesOnly(m.Handle(StandardRequest(5, {})))), std::vector<uint16_t>{});
}

TEST(DevsimDevice, EventsAreReadOnePerReplyAndReplacedByAnUpload) {
  DeviceModel m(MakeIdentity(2048), 0, 3);
  const Bytes header = PayloadOf(m.Handle(StandardRequest(110, {})).at(0));
  ASSERT_EQ(header.size(), 14u);
  EXPECT_EQ(header[0] & 1, 1);
  EXPECT_EQ(header[6], 9);   // total
  EXPECT_EQ(header[10], 3);  // colour events
  // Type 2 up to index 1: two replies, in order.
  auto r = m.Handle(StandardRequest(111, {2, 0, 0, 1, 0}));
  ASSERT_EQ(r.size(), 2u);
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(CodeOf(r[i]), 0x806F);
    EXPECT_EQ(PayloadOf(r[i]), m.Events(2)[i]);
    EXPECT_EQ(PayloadOf(r[i])[6], 2);
    EXPECT_EQ(PayloadOf(r[i])[110], 27) << "colour action code";
  }
  // Upload one relay event, then close the blocks of type 3.
  Bytes event(459, 0);
  event[12 + 6] = 3;
  event[12 + 53] = 'x';
  EXPECT_TRUE(m.Handle(StandardRequest(112, event)).empty());
  EXPECT_EQ(m.Events(3).size(), 3u) << "staged until closed";
  EXPECT_EQ(CodeOf(m.Handle(StandardRequest(113, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0})).at(0)),
            kReplyAck);
  ASSERT_EQ(m.Events(3).size(), 1u);
  EXPECT_EQ(m.Events(3)[0][53], 'x');
  // Committing brightness with nothing staged empties it.
  m.Handle(StandardRequest(114, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(m.Events(1).empty());
  EXPECT_EQ(m.Record("EVENT_HEADER")->at(6), 4);
}

TEST(DevsimDevice, ThreeHundredEventsOfATypeAreReadUpToTheWholeSixteenBitIndex) {
  DeviceModel m(MakeIdentity(2048), 0, 300);
  auto GetLe16 = [](const Bytes& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; };
  const Bytes header = PayloadOf(m.Handle(StandardRequest(110, {})).at(0));
  EXPECT_EQ(GetLe16(header, 4), kMaxEventsPerType) << "the maximum the device allows stays";
  EXPECT_EQ(GetLe16(header, 6), 900);
  EXPECT_EQ(GetLe16(header, 10), 300);
  // The last index 299 (0x012B) asks for all of them, in order; 43 for the first 44 only.
  auto all = m.Handle(StandardRequest(111, {2, 0, 0, 0x2B, 0x01}));
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(GetLe16(PayloadOf(all[299]), 4), 299);
  EXPECT_EQ(m.Handle(StandardRequest(111, {2, 0, 0, 43, 0})).size(), 44u);
  // Brightness events hold what a device keeps: a level of 1..15 or a change of -15..15.
  for (const Bytes& e : m.Events(1)) {
    const int level = e[112] ? static_cast<int8_t>(e[113]) : e[113];
    EXPECT_TRUE(e[112] ? level >= -15 && level <= 15 : level >= 1 && level <= 15) << level;
  }
}

TEST(DevsimDevice, ScheduleStateIsSwitchedByRequest115AndSurvivesAnUpload) {
  DeviceModel m(MakeIdentity(2048), 0, 2);
  m.SetPassword("pw");
  m.id.deviceFlags |= 1;
  auto state = [&](uint8_t on, const std::string& password) {
    Bytes p = Password(password);
    p.resize(16, 0);
    p[12] = on;
    return m.Handle(StandardRequest(115, p));
  };
  auto header = [&] { return PayloadOf(m.Handle(StandardRequest(110, {})).at(0)); };
  const Bytes before = header();
  ASSERT_EQ(before[0] & 1, 1);
  // A wrong password changes nothing.
  EXPECT_EQ(GetBe16(PayloadOf(state(0, "no").at(0)), 0), kAckPasswordRefused);
  EXPECT_EQ(header()[0] & 1, 1);
  auto r = state(0, "pw");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), kReplyAck);
  EXPECT_EQ(GetBe16(PayloadOf(r[0]), 0), kAckAccepted);
  Bytes off = before;
  off[0] &= 0xFE;
  EXPECT_EQ(header(), off) << "only bit 0 changes";
  // A committed upload recounts the events but keeps the state.
  Bytes commit = Password("pw");
  commit.resize(16, 0);
  commit[12] = 1;
  m.Handle(StandardRequest(114, commit));
  EXPECT_EQ(header()[0] & 1, 0);
  EXPECT_EQ(header()[8], 0) << "brightness events emptied";
  state(1, "pw");
  EXPECT_EQ(header()[0] & 1, 1);
  // Under the ignore fault the write is answered and nothing changes.
  m.faults.ignoreWrites = true;
  EXPECT_EQ(GetBe16(PayloadOf(state(0, "pw").at(0)), 0), kAckAccepted);
  EXPECT_EQ(header()[0] & 1, 1);
  // Ending an on-going event is acknowledged.
  Bytes end = Password("pw");
  end.resize(16, 0);
  m.faults.ignoreWrites = false;
  EXPECT_EQ(Codes(m.Handle(StandardRequest(116, end))), std::vector<uint16_t>{kReplyAck});
}

TEST(DevsimDevice, NewerPlatformBlocksAreWrittenEncryptedAndEchoedUnderAFreshVector) {
  DeviceModel m(MakeIdentity(2072, true));
  m.SetPassword("front desk 7");
  const Key key = DeviceKey(kMac, "front desk 7");
  Bytes block(248, 0x61);
  PutLe32(block, 0, corva::kDefaultCmdGuardWord);
  auto r = m.Handle(NewerRequest(207, block, &key));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x80CF);
  EXPECT_EQ(*m.Record("TRHMQGATE_CFG"), block);
  EXPECT_EQ(Open(r[0], key), block);
  const auto again = m.Handle(NewerRequest(207, block, &key));
  EXPECT_NE(Slice(again.at(0).bytes, 16, 16), Slice(r[0].bytes, 16, 16)) << "a fresh IV per reply";

  // A unicast table goes where its byte 4 says.
  Bytes table(211, 0x22);
  PutLe32(table, 0, corva::kDefaultCmdGuardWord);
  table[4] = 5;
  r = m.Handle(NewerRequest(214, table, &key));
  EXPECT_EQ(*m.Record("TRHMPTPUNI_6"), table);

  // Section 2, encrypted in 451 bytes.
  Bytes section(451, 0x33);
  PutLe32(section, 0, corva::kDefaultCmdGuardWord);
  section[12] = 2;
  r = m.Handle(NewerRequest(13, section, &key));
  EXPECT_EQ(*m.Record("CFG_2"), Slice(section, 13, 389));
  EXPECT_EQ(Open(r.at(0), key).size(), 451u);

  // The wrong key: the guard word does not open, nothing is stored, key 1 comes back.
  const Key wrong = DeviceKey(kMac, "front desk 8");
  Bytes other(248, 0x62);
  PutLe32(other, 0, corva::kDefaultCmdGuardWord);
  r = m.Handle(NewerRequest(207, other, &wrong));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), kReplyAck);
  EXPECT_EQ(GetBe16(PayloadOf(r[0]), 0), kAckPasswordRefused);
  EXPECT_EQ(*m.Record("TRHMQGATE_CFG"), block);
  // A plain write is refused as well.
  EXPECT_EQ(GetBe16(PayloadOf(m.Handle(NewerRequest(207, other)).at(0)), 0), kAckPasswordRefused);
}

TEST(DevsimDevice, NewerPlatformLogInAndStatus) {
  DeviceModel m(MakeIdentity(2072, true));
  m.SetPassword("front desk 7");
  const Key key = DeviceKey(kMac, "front desk 7");
  const auto& challenge = corva::kDefaultChallengeText;
  const Bytes hello(challenge.begin(), challenge.end());
  auto r = m.Handle(NewerRequest(200, hello, &key));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x80C9);
  const auto& granted = corva::kDefaultAuthAnswerText;
  EXPECT_EQ(Open(r[0], key), Bytes(granted.begin(), granted.end()));
  const Key wrong = DeviceKey(kMac, "guess");
  EXPECT_TRUE(m.Handle(NewerRequest(200, hello, &wrong)).empty()) << "silent on a wrong password";

  m.mustChangePassword = true;
  r = m.Handle(NewerRequest(200, hello, &key));
  EXPECT_EQ(CodeOf(r.at(0)), 0x80CB);
  // The change: guard word, then the new password; the next log-in needs the new key.
  Bytes change(37, 0);
  PutLe32(change, 0, corva::kDefaultCmdGuardWord);
  const std::string fresh = "a much better one";
  std::copy(fresh.begin(), fresh.end(), change.begin() + 4);
  EXPECT_TRUE(m.Handle(NewerRequest(202, change, &key)).empty());
  EXPECT_TRUE(m.Handle(NewerRequest(200, hello, &key)).empty());
  const Key freshKey = DeviceKey(kMac, fresh);
  EXPECT_EQ(CodeOf(m.Handle(NewerRequest(200, hello, &freshKey)).at(0)), 0x80C9);

  // Plain status requests 215-223 and 5.
  struct Case { uint16_t request; uint16_t reply; size_t size; };
  for (const Case c : {Case{215, 0x80D7, 946}, Case{216, 0x80D8, 27}, Case{217, 0x80D9, 129},
                       Case{218, 0x80DA, 124}, Case{219, 0x80DB, 28}, Case{220, 0x80DC, 68},
                       Case{221, 0x80DD, 359}, Case{222, 0x80DE, 39}, Case{223, 0x80DF, 118},
                       Case{5, 0x8005, 870}}) {
    r = m.Handle(NewerRequest(c.request, {}));
    ASSERT_EQ(r.size(), 1u) << c.request;
    EXPECT_EQ(CodeOf(r[0]), c.reply);
    EXPECT_TRUE(IvIsZero(r[0]));
    EXPECT_EQ(PayloadOf(r[0]).size(), c.size);
  }
}

TEST(DevsimDevice, DiscoveryIsAnsweredOnlyByItsOwnPlatform) {
  DeviceModel standard(MakeIdentity(2048));
  DeviceModel newer(MakeIdentity(2072, true));
  const Request s = StandardRequest(1, {}, 0xFFFFFFFF);
  const Request n = NewerRequest(1, {});
  EXPECT_FALSE(standard.Handle(s).empty());
  EXPECT_TRUE(standard.Handle(n).empty());
  EXPECT_FALSE(newer.Handle(n).empty());
  EXPECT_TRUE(newer.Handle(s).empty());
  // Replies (bit 15) are never answered.
  EXPECT_TRUE(standard.Handle(StandardRequest(0x8005, {})).empty());
}


// Request 4: the old password field, then the new one. The device judges the old one.
TEST(DevsimDevice, PasswordChangeTakesTheNewPasswordOnlyWithTheRightOldOne) {
  Identity id = MakeIdentity(2048);
  id.deviceFlags = 1;
  DeviceModel m(id);
  m.SetPassword("oldpw1");
  auto change = [&](const std::string& oldPw, const std::string& newPw) {
    Bytes payload = Password(oldPw);
    const Bytes fresh = Password(newPw);
    payload.insert(payload.end(), fresh.begin(), fresh.end());
    return m.Handle(StandardRequest(4, payload));
  };
  auto ackOf = [](const std::vector<Reply>& r) {
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(CodeOf(r.at(0)), kReplyAck);
    return GetBe16(PayloadOf(r.at(0)), 0);
  };
  auto writeWith = [&](const std::string& pw) {  // a section write under a password
    Bytes payload(231, 0);
    const Bytes field = Password(pw);
    std::copy(field.begin(), field.end(), payload.begin());
    payload[12] = 1;
    return CodeOf(m.Handle(StandardRequest(13, payload)).at(0));
  };
  EXPECT_EQ(ackOf(change("wrong1", "newpw1")), kAckPasswordRefused);
  EXPECT_EQ(m.writesRefused, 1u);
  EXPECT_EQ(writeWith("oldpw1"), 0x800D) << "the old password still holds";
  EXPECT_EQ(ackOf(change("oldpw1", "newpw1")), kAckAccepted);
  EXPECT_EQ(writeWith("oldpw1"), kReplyAck) << "refused now";
  EXPECT_EQ(writeWith("newpw1"), 0x800D);
  // An empty new password: the device no longer asks for one.
  EXPECT_EQ(ackOf(change("newpw1", "")), kAckAccepted);
  EXPECT_EQ(m.id.deviceFlags & 1u, 0u);
  EXPECT_EQ(writeWith("anything"), 0x800D);
  // A device without a password takes the first one from an empty old field.
  DeviceModel open(MakeIdentity(2048));
  Bytes payload = Password("");
  const Bytes fresh = Password("fresh1");
  payload.insert(payload.end(), fresh.begin(), fresh.end());
  EXPECT_EQ(GetBe16(PayloadOf(open.Handle(StandardRequest(4, payload)).at(0)), 0), kAckAccepted);
  EXPECT_EQ(open.id.deviceFlags & 1u, 1u);
}

// The ignore fault: every write is answered as taken, and nothing changes.
TEST(DevsimDevice, IgnoredWritesAreAnsweredButChangeNothing) {
  Identity id = MakeIdentity(2048);
  id.deviceFlags = 1;
  DeviceModel m(id);
  m.SetPassword("pw");
  m.faults.ignoreWrites = true;
  const Bytes tcGen = *m.Record("TC_GEN");
  Bytes payload(140, 0x44);
  const Bytes field = Password("pw");
  std::copy(field.begin(), field.end(), payload.begin());
  auto r = m.Handle(StandardRequest(11, payload));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x800B);
  EXPECT_EQ(PayloadOf(r[0]), tcGen) << "the reply carries what the device still holds";
  EXPECT_EQ(*m.Record("TC_GEN"), tcGen);

  Bytes net(129, 0);
  std::copy(field.begin(), field.end(), net.begin());
  PutBe32(net, 12 + 96, 0xC000020B);
  PutBe32(net, 12 + 100, 0xFFFFFF00);
  r = m.Handle(StandardRequest(2, net));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x8001);
  EXPECT_EQ(GetBe32(PayloadOf(r[0]), 231), 0xC000020Au) << "announces its old address";
  EXPECT_EQ(m.id.ip, 0xC000020Au);

  Bytes pw = Password("pw");
  const Bytes fresh = Password("other");
  pw.insert(pw.end(), fresh.begin(), fresh.end());
  EXPECT_EQ(GetBe16(PayloadOf(m.Handle(StandardRequest(4, pw)).at(0)), 0), kAckAccepted);
  Bytes action = Password("pw");
  action.resize(16, 0);
  PutBe32(action, 12, 2);
  EXPECT_EQ(GetBe16(PayloadOf(m.Handle(StandardRequest(8, action)).at(0)), 0), kAckAccepted);
  EXPECT_FALSE(m.rebootRequested);
  EXPECT_EQ(m.writesIgnored, 4u);
  EXPECT_EQ(m.writesStored, 0u);
  m.faults.ignoreWrites = false;
  EXPECT_EQ(CodeOf(m.Handle(StandardRequest(11, payload)).at(0)), 0x800B) << "the old password still holds";
  EXPECT_EQ(m.writesStored, 1u);
}

// Only the named records' writes are ignored; every other write is taken.
TEST(DevsimDevice, IgnoringNamedRecordsLeavesTheOtherWritesAlone) {
  DeviceModel m(MakeIdentity(2048));
  m.faults.ignoreRecords = {"CFG_1"};
  const Bytes cfg1 = *m.Record("CFG_1");
  Bytes section(13 + 218, 0x31);
  section[12] = 1;
  auto r = m.Handle(StandardRequest(13, section));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Slice(PayloadOf(r[0]), 13, 218), cfg1) << "answered with what it still holds";
  EXPECT_EQ(*m.Record("CFG_1"), cfg1);
  Bytes cfg0(13 + 438, 0x30);
  cfg0[12] = 0;
  m.Handle(StandardRequest(13, cfg0));
  EXPECT_EQ(*m.Record("CFG_0"), Slice(cfg0, 13, 438));
  Bytes tcGen(140, 0x44);
  m.Handle(StandardRequest(11, tcGen));
  EXPECT_EQ(Slice(*m.Record("TC_GEN"), 12, 128), Slice(tcGen, 12, 128));
  EXPECT_EQ(m.writesIgnored, 1u);
  EXPECT_EQ(m.writesStored, 2u);
}

// The alter fault stores a write with one byte changed, and the reply shows it.
TEST(DevsimDevice, AlterStoresTheWriteWithOneByteChanged) {
  DeviceModel m(MakeIdentity(2072, true));
  m.SetPassword("front desk 7");
  const Key key = DeviceKey(kMac, "front desk 7");
  m.faults.alterRecord = "TRHMNTPCLIENT_CFG";
  m.faults.alterAt = 100;
  Bytes block(315, 0x52);
  PutLe32(block, 0, corva::kDefaultCmdGuardWord);
  const auto r = m.Handle(NewerRequest(208, block, &key));
  Bytes altered = block;
  altered[100] ^= 0xFF;
  EXPECT_EQ(*m.Record("TRHMNTPCLIENT_CFG"), altered);
  EXPECT_EQ(Open(r.at(0), key), altered);
  Bytes server(83, 0x53);
  PutLe32(server, 0, corva::kDefaultCmdGuardWord);
  m.Handle(NewerRequest(209, server, &key));
  EXPECT_EQ(*m.Record("TRHMNTPSERVER_CFG"), server) << "another record is stored as written";
}

// With the reset switch a write that makes a real device reset asks for a reboot; the
// same records written without the bytes that matter do not.
TEST(DevsimDevice, ResetCausingWritesRebootTheDevice) {
  struct Case {
    const char* what;
    std::array<uint8_t, 3> firmware;
    uint16_t code;
    std::function<Bytes(const DeviceModel&)> payload;
    bool reboots;
  };
  const auto section = [](const DeviceModel& m, int n, size_t flip) {
    const Bytes& held = *m.Record("CFG_" + std::to_string(n));
    Bytes p(13, 0);
    p[12] = static_cast<uint8_t>(n);
    p.insert(p.end(), held.begin(), held.end());
    p[13 + flip] ^= 1;
    return p;
  };
  const auto tcGen = [](const DeviceModel& m, size_t flip) {
    Bytes p = *m.Record("TC_GEN");
    p[flip] ^= 1;
    return p;
  };
  const Case cases[] = {
      {"telnet allowed", {4, 3, 1}, 13, [&](const DeviceModel& m) { return section(m, 0, 5); }, true},
      {"CFG_0 elsewhere", {4, 3, 1}, 13, [&](const DeviceModel& m) { return section(m, 0, 6); }, false},
      {"DY-5 direction", {4, 3, 1}, 13, [&](const DeviceModel& m) { return section(m, 1, 193); }, true},
      {"CFG_1 elsewhere", {4, 3, 1}, 13, [&](const DeviceModel& m) { return section(m, 1, 150); }, false},
      {"DY-5 baud", {4, 3, 1}, 11, [&](const DeviceModel& m) { return tcGen(m, 64); }, true},
      {"TC_GEN elsewhere", {4, 3, 1}, 11, [&](const DeviceModel& m) { return tcGen(m, 20); }, false},
      {"SNMP below 5.0.0", {4, 9, 9}, 18, [](const DeviceModel&) { return Bytes(91, 0x18); }, false},
      {"SNMP from 5.0.0", {5, 0, 0}, 18, [](const DeviceModel&) { return Bytes(91, 0x18); }, true},
      {"PTP record", {4, 3, 1}, 21, [](const DeviceModel&) { return Bytes(98, 0x21); }, true},
      {"network settings", {4, 3, 1}, 2, [](const DeviceModel&) { return Bytes(129, 0); }, true},
      {"PPO", {4, 3, 1}, 15, [](const DeviceModel&) { return Bytes(52, 0x15); }, false},
  };
  for (const Case& c : cases) {
    DeviceModel m(MakeIdentity(2048, false, c.firmware));
    m.Handle(StandardRequest(c.code, c.payload(m)));
    EXPECT_FALSE(m.rebootRequested) << c.what << ": only with the switch on";
    m.faults.resetOnWrites = true;
    m.Handle(StandardRequest(c.code, c.payload(m)));
    EXPECT_EQ(m.rebootRequested, c.reboots) << c.what;
  }
  // The newer platform: its network block and SNMP whatever the firmware.
  DeviceModel n(MakeIdentity(2072, true, {1, 0, 0}));
  n.SetPassword("front desk 7");
  n.faults.resetOnWrites = true;
  const Key key = DeviceKey(kMac, "front desk 7");
  Bytes snmp(91, 0x18);
  PutLe32(snmp, 0, corva::kDefaultCmdGuardWord);
  n.Handle(NewerRequest(18, snmp, &key));
  EXPECT_TRUE(n.rebootRequested);
  n.rebootRequested = false;
  Bytes net = *n.Record("TRHMNET_CFG");
  net[300] ^= 1;
  n.Handle(NewerRequest(204, net, &key));
  EXPECT_TRUE(n.rebootRequested);
}

// Device action 0 reboots, 2 restores the factory configuration and reboots; the simulator
// takes the request flag.
TEST(DevsimDevice, DeviceActionsRequestAReboot) {
  DeviceModel m(MakeIdentity(2048));
  Bytes action(16, 0);
  PutBe32(action, 12, 7);
  EXPECT_EQ(CodeOf(m.Handle(StandardRequest(8, action)).at(0)), kReplyAck);
  EXPECT_FALSE(m.rebootRequested) << "another action only acknowledged";
  PutBe32(action, 12, 0);
  m.Handle(StandardRequest(8, action));
  EXPECT_TRUE(m.rebootRequested);
  m.rebootRequested = false;
  Bytes changed(140, 0x55);
  m.Handle(StandardRequest(11, changed));
  const Bytes first = *DeviceModel(MakeIdentity(2048)).Record("TC_GEN");
  EXPECT_NE(*m.Record("TC_GEN"), first);
  PutBe32(action, 12, 2);
  m.Handle(StandardRequest(8, action));
  EXPECT_TRUE(m.rebootRequested);
  EXPECT_EQ(*m.Record("TC_GEN"), first) << "factory configuration";

  // The newer platform, encrypted.
  DeviceModel n(MakeIdentity(2072, true));
  n.SetPassword("front desk 7");
  const Key key = DeviceKey(kMac, "front desk 7");
  Bytes secure(16, 0);
  PutLe32(secure, 0, corva::kDefaultCmdGuardWord);
  auto r = n.Handle(NewerRequest(8, secure, &key));
  EXPECT_EQ(GetBe16(PayloadOf(r.at(0)), 0), kAckAccepted);
  EXPECT_TRUE(n.rebootRequested);
}

// A network block written to a newer-platform device gives it interface 1's settings.
TEST(DevsimDevice, NetworkBlockWriteMovesANewerPlatformDevice) {
  DeviceModel m(MakeIdentity(2072, true));
  m.SetPassword("front desk 7");
  const Key key = DeviceKey(kMac, "front desk 7");
  Bytes block = *m.Record("TRHMNET_CFG");
  ASSERT_EQ(block.size(), 902u);
  for (size_t i = 4; i < 36; ++i) block[i] = 0;
  const std::string name = "moved ref";
  std::copy(name.begin(), name.end(), block.begin() + 4);
  PutLe32(block, 38, 0xFFFFFFFEu);  // DHCP bit clear, the other flags set
  PutLe32(block, 42, 0xC000022Du);  // 192.0.2.45
  PutLe32(block, 46, 0xFFFF0000u);
  PutLe32(block, 50, 0xC0000201u);
  auto r = m.Handle(NewerRequest(204, block, &key));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x80CC);
  EXPECT_EQ(Open(r[0], key), block);
  EXPECT_EQ(m.id.ip, 0xC000022Du);
  EXPECT_EQ(m.id.mask, 0xFFFF0000u);
  EXPECT_EQ(m.id.gateway, 0xC0000201u);
  EXPECT_EQ(m.id.name, name);
  const Bytes announcement = PayloadOf(m.DiscoveryReplies().at(0));
  EXPECT_EQ(GetBe32(announcement, 231), 0xC000022Du);
  // With DHCP on, the device keeps its address.
  PutLe32(block, 38, 1);
  PutLe32(block, 42, 0xC0000299u);
  m.Handle(NewerRequest(204, block, &key));
  EXPECT_EQ(m.id.ip, 0xC000022Du);
  EXPECT_EQ(m.id.dhcp, 1);
}

// With the full burst, a log-in is followed by the device's encrypted configuration.
TEST(DevsimDevice, LogInWithTheFullBurstResendsTheConfiguration) {
  DeviceModel m(MakeIdentity(2072, true));
  m.SetPassword("front desk 7");
  const Key key = DeviceKey(kMac, "front desk 7");
  const auto& challenge = corva::kDefaultChallengeText;
  const Bytes hello(challenge.begin(), challenge.end());
  EXPECT_EQ(m.Handle(NewerRequest(200, hello, &key)).size(), 1u) << "burst on: the answer alone";
  m.burst = Burst::Full;
  const auto r = m.Handle(NewerRequest(200, hello, &key));
  ASSERT_GT(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), 0x80C9);
  std::set<uint16_t> codes;
  for (size_t i = 1; i < r.size(); ++i) {
    codes.insert(CodeOf(r[i]));
    EXPECT_FALSE(IvIsZero(r[i])) << "encrypted records only";
  }
  EXPECT_TRUE(codes.count(0x80CC)) << "the network block";
  EXPECT_FALSE(codes.count(0x80D7)) << "no plain status";
  EXPECT_FALSE(codes.count(0x800B)) << "TC_GEN travels plain: not part of it";

  // The master-clock records the platform sends encrypted come too: before the log-in
  // the program had no key to read them, so this is where it first gets its sections.
  std::vector<uint8_t> sections;
  Bytes reader;
  for (size_t i = 1; i < r.size(); ++i) {
    const Bytes plain = Open(r[i], key);
    if (CodeOf(r[i]) == 0x800D) sections.push_back(plain.at(12));
    if (CodeOf(r[i]) == 0x800C) reader = plain;
  }
  EXPECT_EQ(sections, (std::vector<uint8_t>{0, 1, 2, 3}));
  // The records, not the answer, are what the resend-ms fault holds back.
  EXPECT_FALSE(r[0].resent);
  for (size_t i = 1; i < r.size(); ++i) EXPECT_TRUE(r[i].resent) << i;
  EXPECT_EQ(reader, *m.Record("TC_READ"));
  for (uint16_t code : {0x8012, 0x8030, 0x803A}) EXPECT_TRUE(codes.count(code)) << std::hex << code;

  // A record left out of the burst stays out of the log-in's too.
  m.burstOmits = {"CFG_2", "TRHMNET_CFG"};
  size_t sectionsNow = 0;
  for (const Reply& reply : m.Handle(NewerRequest(200, hello, &key))) {
    EXPECT_NE(CodeOf(reply), 0x80CC);
    if (CodeOf(reply) == 0x800D) {
      ++sectionsNow;
      EXPECT_NE(Open(reply, key).at(12), 2);
    }
  }
  EXPECT_EQ(sectionsNow, 3u);
}

// The far mode's choices: replayable from the seed, per device whatever the others draw,
// within 0-3 s, every kind of choice made, and a device's answers never out of order.
TEST(FarMode, ChoicesReplayFromTheSeedPerDeviceAndKeepTheOrder)
{
    auto draws = [](FarMode& far, uint64_t mac, int n) {
        std::vector<std::array<int, 3>> out;
        for (int i = 0; i < n; ++i) {
            const FarMode::Choice c = far.Next(mac);
            out.push_back({static_cast<int>(c.delay.count()), c.loseAcknowledgement, c.holdRefusal});
        }
        return out;
    };
    FarMode a(4242), b(4242), other(4243);
    const uint64_t mac1 = 0x0251C000020AULL, mac2 = 0x0251C000020BULL;
    const auto first = draws(a, mac1, 200);
    draws(b, mac2, 37);  // another device's answers change nothing for this one
    EXPECT_EQ(draws(b, mac1, 200), first);
    EXPECT_NE(draws(other, mac1, 200), first) << "another seed, other choices";
    EXPECT_NE(draws(a, mac2, 200), first) << "devices of one seed draw apart";
    int lost = 0, held = 0, late = 0;
    for (const auto& c : first) {
        EXPECT_GE(c[0], 0);
        EXPECT_LE(c[0], FarMode::kMaxDelayMs);
        late += c[0] > 1000;
        lost += c[1];
        held += c[2];
    }
    EXPECT_GT(late, 0);
    EXPECT_GT(lost, 0);
    EXPECT_GT(held, 0);
    EXPECT_LT(lost, 200);
    EXPECT_LT(held, 200);

    const auto t0 = FarMode::Clock::now();
    EXPECT_EQ(a.InOrder(mac1, t0 + std::chrono::seconds(3)), t0 + std::chrono::seconds(3));
    EXPECT_EQ(a.InOrder(mac1, t0 + std::chrono::seconds(1)), t0 + std::chrono::seconds(3)) << "not before the earlier answer";
    EXPECT_EQ(a.InOrder(mac2, t0 + std::chrono::seconds(1)), t0 + std::chrono::seconds(1)) << "each device its own order";
}

// What every record holds, by name.
std::map<std::string, Bytes> HeldBy(const DeviceModel& m) {
  std::map<std::string, Bytes> out;
  for (const auto& [name, size] : m.RecordList()) out[name] = *m.Record(name);
  return out;
}

// Changed underneath: each change is one field of one settings record, nothing else; the
// bytes a device keeps fixed never change; the numbers stay within what the device keeps
// (the reference list a list of each reference once, the PTP record's marker, the NTP
// client's query attempts 1-10); an announced change sends the record as it now holds it.
TEST(DevsimDevice, ChangedUnderneathChangesOneWholeFieldToAValueTheDeviceKeeps) {
  for (auto [family, newer] : {std::pair{2063u, false}, std::pair{4u, false}, std::pair{1u, false},
                               std::pair{2072u, true}}) {
    SCOPED_TRACE(family);
    DeviceModel m(MakeIdentity(family, newer));
    m.SetPassword("pw");
    m.underneath.prefer = {{"REF_PRIORITY", 2, 1}, {"CFG_0", 332, 2}, {"MISC_CFG", 110, 4}, {"CFG_0", 188, 64}};
    m.StartUnderneath(7);
    size_t announced = 0, made = 0;
    for (int i = 0; i < 300; ++i) {
      const auto before = HeldBy(m);
      RecordField f;
      bool changed = false;
      const std::vector<Reply> sent = m.ChangeUnderneath(&f, &changed);
      const auto after = HeldBy(m);
      if (!changed) {
        EXPECT_EQ(after, before);
        continue;
      }
      ++made;
      for (const auto& [name, bytes] : after)
        for (size_t at = 0; at < bytes.size(); ++at)
          if (bytes[at] != before.at(name)[at]) {
            EXPECT_EQ(name, f.record);
            EXPECT_TRUE(at >= f.at && at < f.at + f.size) << name << " byte " << at;
          }
      EXPECT_NE(after.at(f.record), before.at(f.record));
      if (f.record.rfind("TRHM", 0) == 0 || f.record == "TC_GEN" || f.record == "AUTH_KEYS") {
        EXPECT_EQ(Slice(after.at(f.record), 0, 12), Slice(before.at(f.record), 0, 12));
      }
      if (f.record == "CFG_1") {
        EXPECT_GE(f.at, 76u);
      }
      if (const Bytes* ref = m.Record("REF_PRIORITY")) {
        const std::set<uint8_t> refs(ref->begin(), ref->begin() + 7);
        EXPECT_EQ(refs, (std::set<uint8_t>{4, 6, 8, 10, 11, 13, 14}));
      }
      if (const Bytes* misc = m.Record("MISC_CFG")) {
        EXPECT_EQ(Slice(*misc, 110, 4), (Bytes{0xE1, 0xCD, 0x56, 0x3E}));
      }
      if (const Bytes* cfg0 = m.Record("CFG_0")) {
        const unsigned attempts = (*cfg0)[332] | (*cfg0)[333] << 8;
        EXPECT_GE(attempts, 1u);
        EXPECT_LE(attempts, 10u);
      }
      if (!sent.empty()) {
        ++announced;
        ASSERT_EQ(sent.size(), 1u);
        if (!newer) {
          const Bytes payload = PayloadOf(sent[0]);
          const Bytes& rec = after.at(f.record);
          EXPECT_NE(std::search(payload.begin(), payload.end(), rec.begin() + 12, rec.end() - 1), payload.end())
              << "the announcement does not carry " << f.record << " as held";
        }
      }
    }
    EXPECT_GT(made, 250u);
    EXPECT_GT(announced, made / 4);
    EXPECT_LT(announced, made * 3 / 4);
    EXPECT_EQ(m.underneath.changes, made);
  }
}

// On an announcement request the answer may carry a field changed first, and a second,
// different copy of one of its records (the device keeps the first); a write ends it all.
TEST(DevsimDevice, ChangedUnderneathSendsASecondCopyAndStopsAtTheFirstWrite) {
  DeviceModel m(MakeIdentity(2063));
  m.burst = Burst::Full;
  m.underneath.changePercent = 0;
  m.underneath.forgePercent = 100;
  m.StartUnderneath(11);
  const auto held = HeldBy(m);
  const Request discover = StandardRequest(kCmdDiscover, {}, 0xFFFFFFFFu);
  const std::vector<Reply> plain = m.DiscoveryReplies();
  const std::vector<Reply> answer = m.Handle(discover);
  ASSERT_EQ(answer.size(), plain.size() + 1);
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(answer[i].bytes, plain[i].bytes);
  const Reply& copy = answer.back();
  const auto same = std::find_if(plain.begin(), plain.end(), [&copy](const Reply& r) {
    return CodeOf(r) == CodeOf(copy) && r.bytes.size() == copy.bytes.size() &&
           (CodeOf(r) != 0x800D || r.bytes[kHeaderSize + 12] == copy.bytes[kHeaderSize + 12]);
  });
  ASSERT_NE(same, plain.end()) << "the second copy is of no record the answer carried";
  EXPECT_NE(same->bytes, copy.bytes) << "the second copy is the same";
  EXPECT_EQ(HeldBy(m), held) << "the device took the second copy as its own";
  EXPECT_EQ(m.underneath.forged, 1u);

  m.underneath.changePercent = 100;
  m.Handle(discover);
  EXPECT_EQ(m.underneath.changes, 1u);
  Bytes payload(140, 0x11);
  std::fill(payload.begin(), payload.begin() + 12, 0);
  m.Handle(StandardRequest(11, payload));  // a TC_GEN write
  const auto written = HeldBy(m);
  const std::vector<Reply> after = m.Handle(discover);
  EXPECT_EQ(after.size(), plain.size()) << "a second copy after the write";
  EXPECT_EQ(HeldBy(m), written) << "a change after the write";
  EXPECT_TRUE(m.underneath.stopped);
  // Nor does a change asked for at once come after the write, or once the mode is off.
  bool made = true;
  EXPECT_TRUE(m.ChangeUnderneath(nullptr, &made).empty());
  EXPECT_FALSE(made) << "a change at once after the write";
  EXPECT_EQ(HeldBy(m), written);
  m.StartUnderneath(12);
  m.underneath.on = false;
  EXPECT_TRUE(m.ChangeUnderneath(nullptr, &made).empty());
  EXPECT_FALSE(made) << "a change at once with the mode off";
  EXPECT_EQ(HeldBy(m), written);
}

// A test that needs one field and one read alone: with `preferOnly` every forged copy is of
// the named field (here byte 200 of CFG_0), and `forgesLeft` lets that many go out, then none.
TEST(DevsimDevice, ChangedUnderneathForgesOnlyTheNamedFieldAsOftenAsAllowed) {
  DeviceModel m(MakeIdentity(2063));
  m.burst = Burst::Full;
  m.underneath.changePercent = 0;
  m.underneath.forgePercent = 100;
  m.underneath.prefer = {{"CFG_0", 200, 1}};
  m.underneath.preferOnly = true;
  m.underneath.forgesLeft = 2;
  m.StartUnderneath(5);
  const auto held = HeldBy(m);
  const Request discover = StandardRequest(kCmdDiscover, {}, 0xFFFFFFFFu);
  const std::vector<Reply> plain = m.DiscoveryReplies();
  const auto section0 = std::find_if(plain.begin(), plain.end(), [](const Reply& r) {
    return CodeOf(r) == 0x800D && r.bytes[kHeaderSize + 12] == 0;
  });
  ASSERT_NE(section0, plain.end());
  for (int read = 0; read < 4; ++read) {
    const std::vector<Reply> answer = m.Handle(discover);
    if (read >= 2) {
      EXPECT_EQ(answer.size(), plain.size()) << "read " << read << ": no copies left";
      continue;
    }
    ASSERT_EQ(answer.size(), plain.size() + 1) << "read " << read;
    const Reply& copy = answer.back();
    ASSERT_EQ(copy.bytes.size(), section0->bytes.size()) << "read " << read << ": a copy of section 0";
    for (size_t i = 0; i < copy.bytes.size(); ++i) {
      if (i != kHeaderSize + 13 + 200) {
        EXPECT_EQ(copy.bytes[i], section0->bytes[i]) << "read " << read << ", byte " << i;
      }
    }
    EXPECT_NE(copy.bytes[kHeaderSize + 13 + 200], section0->bytes[kHeaderSize + 13 + 200]) << "read " << read;
  }
  EXPECT_EQ(m.underneath.forged, 2u);
  EXPECT_EQ(m.underneath.forgesLeft, 0);
  EXPECT_EQ(HeldBy(m), held) << "the device took a copy as its own";
}

}  // namespace
}  // namespace devsim
