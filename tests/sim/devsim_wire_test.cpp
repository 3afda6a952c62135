// The simulator's codecs: if these were wrong, every end-to-end test would be checking the
// library against a wrong peer.
#include <gtest/gtest.h>

#include "corvalink/device_constants.h"
#include "sim_wire.h"

namespace devsim {
namespace {

const auto& T = corva::kDefaultScramblerTable;

TEST(DevsimScramble, KeyStreamRunsTableAndCounterIndependently) {
  Bytes b(600, 0);
  Scramble(b.data(), b.size());
  // Position 17 starts the table again while the counter goes on; position 253 starts the
  // counter again (253 values: 1..253) while the table index is 253 % 17 = 15.
  struct Case { size_t pos; uint8_t expect; };
  const Case cases[] = {
      {0, static_cast<uint8_t>(T[0] ^ 1)},     {16, static_cast<uint8_t>(T[16] ^ 17)},
      {17, static_cast<uint8_t>(T[0] ^ 18)},   {252, static_cast<uint8_t>(T[252 % 17] ^ 253)},
      {253, static_cast<uint8_t>(T[253 % 17] ^ 1)}, {254, static_cast<uint8_t>(T[254 % 17] ^ 2)},
      {506, static_cast<uint8_t>(T[506 % 17] ^ 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(b[c.pos], c.expect) << "position " << c.pos;
  Scramble(b.data(), b.size());
  EXPECT_EQ(b, Bytes(600, 0));
}

Bytes DiscoveryRequest(const Mac& mac) {
  Bytes b(kHeaderSize, 0);
  PutBe32(b, 0, kStandardMagic1);
  PutBe32(b, 4, kStandardMagic2);
  PutBe16(b, 8, 0x1234);
  PutBe16(b, 10, 1);
  PutBe32(b, 12, 0xFFFFFFFF);
  PutBe32(b, 16, 0xFFFFFFFF);
  std::copy(mac.begin(), mac.end(), b.begin() + 20);
  return b;
}

TEST(DevsimDecode, StandardPortUnscramblesOnlyWhatDoesNotClassify) {
  const Mac mac{0x02, 0x51, 1, 2, 3, 4};
  Bytes plain = DiscoveryRequest(mac);
  Bytes scrambled = plain;
  Scramble(scrambled.data(), scrambled.size());

  Request r = DecodeStandardPort(scrambled);
  EXPECT_EQ(r.kind, Kind::Standard);
  EXPECT_TRUE(r.scrambled);
  EXPECT_EQ(r.command, 1);
  EXPECT_EQ(r.family, 0xFFFFFFFFu);
  EXPECT_EQ(r.mac, mac);
  EXPECT_EQ(r.bytes, plain);

  r = DecodeStandardPort(plain);
  EXPECT_EQ(r.kind, Kind::Standard);
  EXPECT_FALSE(r.scrambled);

  Bytes digits = plain;
  PutBe32(digits, 0, kDigitsMagic1);
  PutBe32(digits, 4, kDigitsMagic2);
  EXPECT_EQ(DecodeStandardPort(digits).kind, Kind::Digits);

  EXPECT_EQ(DecodeStandardPort(Bytes(50, 0x55)).kind, Kind::Unknown);
  // The newer-platform pair counts only in network order.
  Bytes newer(kHeaderSize, 0);
  newer[0] = 0x91, newer[1] = 0x7B, newer[2] = 0x83, newer[3] = 0x5A;
  newer[4] = 0x32, newer[5] = 0xAB, newer[6] = 0x4B, newer[7] = 0xEE;
  EXPECT_EQ(DecodeNewerPort(newer).kind, Kind::Unknown);
}

Identity SampleIdentity() {
  Identity id;
  id.family = 2048;
  id.device = 0x01020304;
  id.mac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A};
  id.ip = 0xC000020A;
  id.mask = 0xFFFFFF00;
  id.gateway = 0xC0000201;
  id.dns1 = 0x01020304;
  id.dns2 = 0x05060708;
  id.dhcp = 1;
  id.name = "lobby clock";
  id.firmware = {4, 3, 1};
  id.deviceFlags = 0x80000001;
  id.announceFlags = 0x11;
  id.serial = 0xA1B2C3D4;
  id.bootLoader = {2, 5, 7};
  return id;
}

TEST(DevsimAnnouncement, StandardReplyFieldsAtTheirOffsets) {
  const Identity id = SampleIdentity();
  const auto replies = DiscoveryReplies(id, false);
  ASSERT_EQ(replies.size(), 1u);
  const Bytes& r = replies[0];
  ASSERT_EQ(r.size(), kHeaderSize + kAnnouncementSize);
  EXPECT_EQ(GetBe32(r, 0), kStandardMagic1);
  EXPECT_EQ(GetBe16(r, 10), 0x8001);
  EXPECT_EQ(GetBe32(r, 12), 2048u);
  EXPECT_EQ(GetBe32(r, 16), 0x01020304u);
  EXPECT_EQ(Bytes(r.begin() + 20, r.begin() + 26), Bytes(id.mac.begin(), id.mac.end()));
  EXPECT_EQ(GetBe32(r, 26), id.ip);
  EXPECT_EQ(GetBe32(r, 30), id.mask);
  EXPECT_EQ(r[34], 0x11);
  const size_t p = kHeaderSize;
  EXPECT_EQ(r[p + 0], 4);
  EXPECT_EQ(r[p + 2], 1);
  EXPECT_EQ(GetBe32(r, p + 3), 0x80000001u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[p + 135])), "lobby clock");
  EXPECT_EQ(GetBe32(r, p + 231), 0xC000020Au);
  EXPECT_EQ(GetBe32(r, p + 235), 0xFFFFFF00u);
  EXPECT_EQ(GetBe32(r, p + 239), 0xC0000201u);
  EXPECT_EQ(GetBe32(r, p + 243), 0x01020304u);
  EXPECT_EQ(GetBe32(r, p + 247), 0x05060708u);
  EXPECT_EQ(r[p + 251], 1);
}

TEST(DevsimAnnouncement, NameOfThirtyTwoBytesFillsTheFieldWithoutSpilling) {
  Identity id = SampleIdentity();
  id.name = std::string(32, 'N');
  const Bytes p = StandardAnnouncement(id);
  EXPECT_EQ(std::string(p.begin() + 135, p.begin() + 167), id.name);
  EXPECT_EQ(p[167], 0);
}

TEST(DevsimAnnouncement, NewerPlatformRecord) {
  Identity id = SampleIdentity();
  id.newer = true;
  id.family = 2072;
  id.device = 1;
  id.options = {0x09, 0x01, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  const auto replies = DiscoveryReplies(id, true);
  ASSERT_EQ(replies.size(), 1u) << "a newer-platform device is ready with its announcement";
  const Bytes& r = replies[0];
  ASSERT_EQ(r.size(), kHeaderSize + kAnnouncementSize);
  EXPECT_EQ(GetBe32(r, 0), kNewerMagic1);
  EXPECT_EQ(GetBe32(r, 4), kNewerMagic2);
  EXPECT_EQ(GetBe16(r, 8), 0x8001);
  EXPECT_EQ(Bytes(r.begin() + 10, r.begin() + 16), Bytes(id.mac.begin(), id.mac.end()));
  EXPECT_EQ(Bytes(r.begin() + 16, r.begin() + 44), Bytes(28, 0)) << "plain: IV zero";
  const size_t p = kHeaderSize;
  EXPECT_EQ(r[p + 7], 2);
  EXPECT_EQ(r[p + 9], 7);
  EXPECT_EQ(GetBe32(r, p + 10), 0xA1B2C3D4u);
  EXPECT_EQ(GetBe32(r, p + 14), 2072u);
  EXPECT_EQ(GetBe32(r, p + 18), 1u);
  EXPECT_EQ(r[p + 22], 0x09);
  EXPECT_EQ(r[p + 33], 0xDD);
  EXPECT_EQ(GetBe32(r, p + 231), id.ip);
}

TEST(DevsimAnnouncement, ReadinessRecordsFollowTheAnnouncementPerFamily) {
  struct Case { uint32_t family; uint16_t code; size_t first, second; };
  const Case cases[] = {
      {1, 0x8003, 175, 22},      // NTP clock: sequence byte + 174, + 21
      {8, 0x8003, 175, 22},
      {4, 0x8003, 9, 14},        // NTP server: sequence byte + 8, + 13
      {2048, 0x800D, 451, 231},  // master clock: 12 + section byte + 438, + 218
      {2065, 0x800D, 451, 231},
      {128, 0x800D, 451, 231},
  };
  for (const auto& c : cases) {
    Identity id = SampleIdentity();
    id.family = c.family;
    const auto r = DiscoveryReplies(id, true);
    ASSERT_EQ(r.size(), 3u) << c.family;
    EXPECT_EQ(GetBe16(r[0], 10), 0x8001);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(GetBe16(r[k], 10), c.code) << c.family;
      EXPECT_EQ(GetBe32(r[k], 12), c.family);
      EXPECT_EQ(r[k].size(), kHeaderSize + (k == 1 ? c.first : c.second)) << c.family;
      const size_t numberAt = kHeaderSize + (c.code == 0x8003 ? 0 : 12);
      EXPECT_EQ(r[k][numberAt], k - 1) << c.family;
    }
  }
  Identity unknown = SampleIdentity();
  unknown.family = 5000;
  EXPECT_EQ(DiscoveryReplies(unknown, true).size(), 1u);
}

TEST(DevsimText, Parsers) {
  EXPECT_EQ(ParseMac("02:51:c0:00:02:0A"), (Mac{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A}));
  EXPECT_EQ(ParseMac("0251c000020a"), (Mac{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A}));
  for (const char* bad : {"02:51:c0:00:02", "02:51:c0:00:02:0g", "025:1c0:00:02:0a", ""})
    EXPECT_FALSE(ParseMac(bad)) << bad;
  EXPECT_EQ(ParseIpv4("203.0.113.255"), 0xCB0071FFu);
  for (const char* bad : {"1.2.3", "1.2.3.256", "1.2.3.4.5", "1..2.3", " 1.2.3.4"})
    EXPECT_FALSE(ParseIpv4(bad)) << bad;
  EXPECT_EQ(ParseMask("24"), 0xFFFFFF00u);
  EXPECT_EQ(ParseMask("255.255.0.0"), 0xFFFF0000u);
  EXPECT_FALSE(ParseMask("255.0.255.0"));
  EXPECT_FALSE(ParseMask("33"));
  EXPECT_EQ(ParseNumber("0xFFFFFFFF", 0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_FALSE(ParseNumber("4294967296", 0xFFFFFFFF));
  EXPECT_EQ(ParseVersion("5.22.4"), (std::array<uint8_t, 3>{5, 22, 4}));
  EXPECT_FALSE(ParseVersion("5.22"));
}

TEST(DevsimText, ControlLines) {
  std::string err;
  auto c = ParseControlLine("  silence mac=02:51:00:00:00:01 on ", &err);
  ASSERT_TRUE(c) << err;
  EXPECT_EQ(c->command, "silence");
  EXPECT_EQ(c->args.at("mac"), "02:51:00:00:00:01");
  EXPECT_EQ(c->words, std::vector<std::string>{"on"});

  c = ParseControlLine("add name=Front%20Desk%3d1", &err);
  ASSERT_TRUE(c) << err;
  EXPECT_EQ(c->args.at("name"), "Front Desk=1");
  EXPECT_EQ(PercentEncode("Front Desk=1"), "Front%20Desk%3D1");

  EXPECT_FALSE(ParseControlLine("add ip=1.2.3.4 ip=1.2.3.5", &err));
  EXPECT_FALSE(ParseControlLine("add name=%2", &err));
  EXPECT_FALSE(ParseControlLine("   ", &err));
}

}  // namespace
}  // namespace devsim
