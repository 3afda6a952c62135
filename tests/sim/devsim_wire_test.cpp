// The simulator's codecs: if these were wrong, every end-to-end test would be checking the
// library against a wrong peer.
#include <gtest/gtest.h>

#include "corvalink/device_constants.h"
#include "sim_device.h"
#include "sim_wire.h"

namespace devsim {
namespace {

// The expected key stream is built from the library's own table, so a change of the table's values
// carries into the test and only the way the stream walks it is pinned here.
const auto& T = corva::kDefaultScramblerTable;

TEST(DevsimScramble, KeyStreamRunsTableAndCounterIndependently) {
  // Zero input makes the output the key stream itself. 600 bytes take in two restarts of the
  // counter, at 253 and 506; at 506 the table stands at 506 % 17 = 13, so neither restart of the
  // counter falls on a restart of the table.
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
  // XOR with the same stream undoes itself, which holds only if each call starts again at table
  // index 0 and counter 1 and keeps no state from the call before.
  Scramble(b.data(), b.size());
  EXPECT_EQ(b, Bytes(600, 0));
}

// A standard request that is a header and nothing else: the command (1) stands big-endian at 10,
// the MAC at 20. Family and device are all ones because DeviceModel::Answer gives no reply to a
// discovery request that has anything else in either.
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
  // The request keeps the unscrambled bytes, since the model cuts its payload out of them after
  // the header.
  EXPECT_EQ(r.bytes, plain);

  r = DecodeStandardPort(plain);
  EXPECT_EQ(r.kind, Kind::Standard);
  EXPECT_FALSE(r.scrambled);

  Bytes digits = plain;
  PutBe32(digits, 0, kDigitsMagic1);
  PutBe32(digits, 4, kDigitsMagic2);
  EXPECT_EQ(DecodeStandardPort(digits).kind, Kind::Digits);

  // These bytes match no magic pair as they stand, nor after the unscrambling the decoder then
  // tries.
  EXPECT_EQ(DecodeStandardPort(Bytes(50, 0x55)).kind, Kind::Unknown);
  // The newer-platform pair counts only in network order.
  Bytes newer(kHeaderSize, 0);
  newer[0] = 0x91, newer[1] = 0x7B, newer[2] = 0x83, newer[3] = 0x5A;
  newer[4] = 0x32, newer[5] = 0xAB, newer[6] = 0x4B, newer[7] = 0xEE;
  EXPECT_EQ(DecodeNewerPort(newer).kind, Kind::Unknown);
}

// Most multi-byte values read differently backwards, so a swapped byte order shows. Family 2048 is
// a master clock, and firmware 4.3.1 is the first at which such a family (bit 0x800) uses the long
// form of the NTP keys.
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
  DeviceModel model(id);
  // Without this, a master clock would send CFG_0 and CFG_1 after its announcement and the count
  // below would be 3.
  model.burst = Burst::Off;
  const auto replies = model.DiscoveryReplies();
  ASSERT_EQ(replies.size(), 1u);
  const Bytes& r = replies[0].bytes;
  ASSERT_EQ(r.size(), kHeaderSize + kAnnouncementSize);
  EXPECT_EQ(GetBe32(r, 0), kStandardMagic1);
  // The reply bit 0x8000 over the command 1 that is being answered.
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
  // Building the string from a pointer stops at the first zero, so this also needs the name field
  // to be zero after the text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[p + 135])), "lobby clock");
  // The 117-byte network record lies in the payload from 135, so its address at record offset 96
  // comes to 135 + 96 = 231. Netmask, gateway, the two name servers and the DHCP flag (100, 104,
  // 108, 112, 116) follow at 235 to 251.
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
  // A name of full length leaves no terminator in its field (135 to 166), so it is compared as a
  // range and not as a C string.
  EXPECT_EQ(std::string(p.begin() + 135, p.begin() + 167), id.name);
  EXPECT_EQ(p[167], 0);
}

TEST(DevsimAnnouncement, NewerPlatformRecord) {
  Identity id = SampleIdentity();
  id.newer = true;
  id.family = 2072;
  id.device = 1;
  // Twelve option bytes go to payload 22 to 33; the first and the last are checked below, which
  // pins both ends of the field.
  id.options = {0x09, 0x01, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  // With the default burst a newer-platform device adds no records: BurstNames lists them for this
  // class only under Burst::Full.
  const auto replies = DeviceModel(id).DiscoveryReplies();
  ASSERT_EQ(replies.size(), 1u) << "a newer-platform device is ready with its announcement";
  const Bytes& r = replies[0].bytes;
  ASSERT_EQ(r.size(), kHeaderSize + kAnnouncementSize);
  EXPECT_EQ(GetBe32(r, 0), kNewerMagic1);
  EXPECT_EQ(GetBe32(r, 4), kNewerMagic2);
  // This header differs from the standard one: the command is at 8 instead of 10, the MAC at 10
  // instead of 20, and the IV takes bytes 16 to 31.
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
    const auto replies = DeviceModel(id).DiscoveryReplies();
    // The announcement and two records: SEQ_0 and SEQ_1 for NTP clocks and servers, CFG_0 and
    // CFG_1 for master clocks.
    ASSERT_EQ(replies.size(), 3u) << c.family;
    std::vector<Bytes> r;
    for (const auto& reply : replies) r.push_back(reply.bytes);
    EXPECT_EQ(GetBe16(r[0], 10), 0x8001);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(GetBe16(r[k], 10), c.code) << c.family;
      EXPECT_EQ(GetBe32(r[k], 12), c.family);
      EXPECT_EQ(r[k].size(), kHeaderSize + (k == 1 ? c.first : c.second)) << c.family;
      // Sequences carry their number in payload byte 0. Sections carry theirs at 12, with the
      // section's own bytes from 13, hence 13 + 438 = 451 for the first.
      const size_t numberAt = kHeaderSize + (c.code == 0x8003 ? 0 : 12);
      EXPECT_EQ(r[k][numberAt], k - 1) << c.family;
    }
  }
  Identity unknown = SampleIdentity();
  // A family that belongs to no known class has no readiness records, so the announcement goes out
  // alone.
  unknown.family = 5000;
  EXPECT_EQ(DeviceModel(unknown).DiscoveryReplies().size(), 1u);
}

TEST(DevsimText, Parsers) {
  EXPECT_EQ(ParseMac("02:51:c0:00:02:0A"), (Mac{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A}));
  EXPECT_EQ(ParseMac("0251c000020a"), (Mac{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A}));
  // The third string still has twelve hexadecimal digits; it fails because its colons do not stand
  // between whole bytes.
  for (const char* bad : {"02:51:c0:00:02", "02:51:c0:00:02:0g", "025:1c0:00:02:0a", ""})
    EXPECT_FALSE(ParseMac(bad)) << bad;
  EXPECT_EQ(ParseIpv4("203.0.113.255"), 0xCB0071FFu);
  for (const char* bad : {"1.2.3", "1.2.3.256", "1.2.3.4.5", "1..2.3", " 1.2.3.4"})
    EXPECT_FALSE(ParseIpv4(bad)) << bad;
  EXPECT_EQ(ParseMask("24"), 0xFFFFFF00u);
  EXPECT_EQ(ParseMask("255.255.0.0"), 0xFFFF0000u);
  // A netmask must be one run of ones from the top; here a zero byte interrupts it.
  EXPECT_FALSE(ParseMask("255.0.255.0"));
  EXPECT_FALSE(ParseMask("33"));
  EXPECT_EQ(ParseNumber("0xFFFFFFFF", 0xFFFFFFFF), 0xFFFFFFFFu);
  // The second argument is the largest value taken, and this number is one above it.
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

  // Escapes are decoded after the line is split, so a decoded blank or "=" stays part of the
  // value. Decoding takes either case of hexadecimal digit, while PercentEncode writes upper case.
  c = ParseControlLine("add name=Front%20Desk%3d1", &err);
  ASSERT_TRUE(c) << err;
  EXPECT_EQ(c->args.at("name"), "Front Desk=1");
  EXPECT_EQ(PercentEncode("Front Desk=1"), "Front%20Desk%3D1");

  EXPECT_FALSE(ParseControlLine("add ip=1.2.3.4 ip=1.2.3.5", &err));
  EXPECT_FALSE(ParseControlLine("add name=%2", &err));
  EXPECT_FALSE(ParseControlLine("   ", &err));
}

// ---- Text frames on a port ----

std::string Join(const std::vector<FrameReader::Event>& events) {
  // Frames and drops share one string so that a comparison also checks their order, as in "!frame
  // too long 09".
  std::string s;
  for (const auto& e : events) s += (s.empty() ? "" : " ") + (e.ok ? Hex(e.bytes) : "!" + e.reason);
  return s;
}

TEST(DevsimFrames, EncodeIsUpperCaseBetweenMarkers) {
  EXPECT_EQ(EncodeFrame(Bytes{0x00, 0xAB, 0x5f, 0xff}), "[-00AB5FFF-]");
  // The encoder writes an empty frame, though the reader reports the same text as dropped.
  EXPECT_EQ(EncodeFrame(Bytes{}), "[--]");
}

TEST(DevsimFrames, ReaderTakesFramesOutOfWhateverTheLineCarries) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // fed one after the other
    std::string frames;               // what came out, in order ("!" = dropped and why)
    // Characters outside any frame. In the garbage case these are 4 before the first frame, 7
    // between the two and 1 at the end, 12 in all; the characters of a dropped frame are not
    // counted.
    size_t skipped;
  };
  const Case cases[] = {
      {"one frame", {"[-0102FF-]"}, "0102ff", 0},
      {"lower case", {"[-abcdef-]"}, "abcdef", 0},
      {"split everywhere", {"[", "-0", "1", "02-", "]"}, "0102", 0},
      {"garbage around and between", {"xx\r\n[-01-]garbage[-02-]\n"}, "01 02", 12},
      {"lone dash and bracket outside", {"-]-[[-03-]"}, "03", 4},
      {"second start without end", {"[-0102[-0304-]"}, "!start marker without end marker 0304", 0},
      {"not hex", {"[-01G2-][-05-]"}, "!not a hexadecimal digit 05", 0},
      {"odd digits", {"[-012-]"}, "!odd number of digits", 0},
      {"empty", {"[--]"}, "!empty frame", 0},
      {"two in one read", {"[-0A-][-0B-]"}, "0a 0b", 0},
  };
  for (const auto& c : cases) {
    // A new reader for each case, as an open frame and the skipped count last from one Feed to the
    // next.
    FrameReader r;
    std::vector<FrameReader::Event> all;
    for (const auto& piece : c.pieces) {
      auto ev = r.Feed(piece.data(), piece.size());
      all.insert(all.end(), ev.begin(), ev.end());
    }
    EXPECT_EQ(Join(all), c.frames) << c.name;
    EXPECT_EQ(r.Skipped(), c.skipped) << c.name;
  }
}

TEST(DevsimFrames, OverlongFrameIsDroppedAndTheNextOneRead) {
  // The limit counts decoded bytes, not digits: four bytes still pass, the fifth is too many.
  FrameReader r(4);
  // Still open and already too long: dropped at once, its tail skipped later.
  auto ev = r.Feed("[-0102030405", 12);
  EXPECT_EQ(Join(ev), "!frame too long");
  EXPECT_EQ(r.Buffered(), 0u);
  ev = r.Feed("06-][-01020304-]", 16);
  // The tail "06-]" of the dropped frame gives no second event, and a frame of exactly four bytes
  // is taken.
  EXPECT_EQ(Join(ev), "01020304");
  // Complete in one piece and too long.
  ev = r.Feed("[-0102030405-][-09-]", 20);
  EXPECT_EQ(Join(ev), "!frame too long 09");
}

TEST(DevsimDecode, PortFramesAreTakenAsTheyStand) {
  const Mac mac{0x02, 0x51, 1, 2, 3, 4};
  Bytes plain = DiscoveryRequest(mac);
  Request r = DecodePortFrame(plain);
  EXPECT_EQ(r.kind, Kind::Standard);
  EXPECT_FALSE(r.scrambled);
  EXPECT_EQ(r.family, 0xFFFFFFFFu);

  Bytes scrambled = plain;
  Scramble(scrambled.data(), scrambled.size());
  r = DecodePortFrame(scrambled);
  EXPECT_EQ(r.kind, Kind::Standard);
  EXPECT_TRUE(r.scrambled) << "a scrambled frame is flagged: nothing on a port is scrambled";
  EXPECT_EQ(r.bytes, plain);

  Bytes newer(kHeaderSize + 4, 0);
  PutBe32(newer, 0, kNewerMagic1);
  PutBe32(newer, 4, kNewerMagic2);
  PutBe16(newer, 8, 13);
  std::copy(mac.begin(), mac.end(), newer.begin() + 10);
  r = DecodePortFrame(newer);
  EXPECT_EQ(r.kind, Kind::Newer);
  EXPECT_EQ(r.command, 13);
  EXPECT_EQ(r.mac, mac);
  EXPECT_FALSE(r.encrypted) << "an all-zero IV means a plain payload";
  newer[31] = 1;  // the IV's last byte
  r = DecodeNewerPort(newer);
  // One nonzero IV byte is enough to mark the payload as encrypted. The decoder only flags it;
  // opening it takes DecryptPayload and a key.
  EXPECT_TRUE(r.encrypted);
  EXPECT_EQ(r.iv[15], 1);
  EXPECT_EQ(r.iv[0], 0);
}

// ---- Payload cipher, against published vectors ----

Bytes FromHex(const std::string& h) {
  Bytes b;
  // Takes the digits in pairs; an odd last digit would be left out without notice, so the literals
  // must be of even length.
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

TEST(DevsimCipher, HmacSha256MatchesRfc4231Case2) {
  const std::string data = "what do ya want for nothing?";
  const Key mac = HmacSha256(Bytes{'J', 'e', 'f', 'e'}, Bytes(data.begin(), data.end()));
  EXPECT_EQ(Hex(Bytes(mac.begin(), mac.end())),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(DevsimCipher, DeviceKeyHasTheMacAsHmacKeyAndThePasswordAsMessage) {
  // Computed independently (Python's hmac module); swapping the roles gives another key.
  const Key k = DeviceKey(Mac{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A}, "Front desk 7");
  EXPECT_EQ(Hex(Bytes(k.begin(), k.end())), "5ffa0ee9168b9df9b86b3b9a4daec37b1c2d20b804b2316f867a38e3b389c5f1");
}

TEST(DevsimCipher, AesCfb128MatchesSp800_38aBothWaysWithoutPadding) {
  Key key{};
  Iv iv{};
  const Bytes k = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  std::copy(k.begin(), k.end(), key.begin());
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(i);
  const Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Bytes cipher = FromHex(
      "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
      "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471");
  EXPECT_EQ(AesCfb128(key, iv, plain, true), cipher);
  EXPECT_EQ(AesCfb128(key, iv, cipher, false), plain);
  // A length that is no multiple of the block: a prefix of the same stream.
  const Bytes shortPlain(plain.begin(), plain.begin() + 21);
  // 21 bytes are one block and 5 bytes more. CFB gives as many bytes as it takes, so a short
  // payload needs no padding and its length survives the trip.
  EXPECT_EQ(AesCfb128(key, iv, shortPlain, true), Bytes(cipher.begin(), cipher.begin() + 21));
}

TEST(DevsimCipher, EncryptedRequestOpensWithTheDevicesKeyOnly) {
  const Mac mac{0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A};
  Bytes payload(16, 0);
  PutLe32(payload, 0, corva::kDefaultCmdGuardWord);
  payload[12] = 0xAB;
  Iv iv{};
  // Any IV but all zeros will do; with zeros the decoder would take the payload for plain.
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(0xF0 + i);
  Bytes packet(kHeaderSize, 0);
  PutBe32(packet, 0, kNewerMagic1);
  PutBe32(packet, 4, kNewerMagic2);
  PutBe16(packet, 8, 8);
  std::copy(mac.begin(), mac.end(), packet.begin() + 10);
  // The IV travels in the clear in the header, where the receiver needs it before it can open the
  // payload.
  std::copy(iv.begin(), iv.end(), packet.begin() + 16);
  const Bytes cipher = AesCfb128(DeviceKey(mac, "s3cret"), iv, payload, true);
  packet.insert(packet.end(), cipher.begin(), cipher.end());

  const Request r = DecodePortFrame(packet);
  ASSERT_TRUE(r.encrypted);
  const Bytes opened = DecryptPayload(r, DeviceKey(mac, "s3cret"));
  EXPECT_EQ(opened, payload);
  EXPECT_TRUE(StartsWithGuardWord(opened));
  EXPECT_EQ(opened[0], 0x5A) << "the guard word's least significant byte comes first";
  const Bytes wrong = DecryptPayload(r, DeviceKey(mac, "S3cret"));
  EXPECT_NE(wrong, payload);
  // CFB decryption does not fail under a wrong key, it only yields other bytes. The guard word is
  // what tells the two apart, and HandleEncrypted refuses a write that opens without it.
  EXPECT_FALSE(StartsWithGuardWord(wrong));
}

}  // namespace
}  // namespace devsim
