// A simulated newer-platform device being updated, driven through the download protocol
// with request bytes built here from the message tables. The key and the cipher are
// OpenSSL's straight, so the simulator's own codecs are checked, not reused.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corvalink/device_constants.h"
#include "devsim_client.h"
#include "sim_device.h"
#include "sim_update.h"
#include "sim_wire.h"

namespace devsim {
namespace {

using Time = UpdateDevice::Time;
using std::chrono::milliseconds;

// Serves three ends at once: the HMAC key in KeyFor, the address at byte 10 of each request, and
// the identity given to the model. The derived keys agree because they start from these same six
// bytes.
const Mac kMac{0x02, 0x51, 0x56, 0x00, 0x10, 0x20};
const char kPassword[] = "s3cret pass";
constexpr uint32_t kGuard = corva::kDefaultCmdGuardWord;

// Writes most significant byte first with unchecked indexing, so the buffer must already be long
// enough. 372 (0x0174) is stored as 01 74; bits above the low 16 are dropped.
void Be16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Reads go through at(), so a reply that is too short throws and fails the test instead of reading
// past its end.
uint32_t ReadBe16(const Bytes& b, size_t at) { return static_cast<uint32_t>((b.at(at) << 8) | b.at(at + 1)); }
uint32_t ReadBe32(const Bytes& b, size_t at) {
  // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) | (uint32_t{b.at(at + 2)} << 8) | b.at(at + 3);
}
// The inner call with Z_NULL yields zlib's starting value. Using zlib here keeps the expected CRCs
// independent of the simulator's own Crc32.
uint32_t ZCrc(const Bytes& b) { return static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), b.data(), static_cast<uInt>(b.size()))); }

// HMAC-SHA-256: the six MAC bytes as the key, the password as the message.
std::array<uint8_t, 32> KeyFor(const std::string& password) {
  std::array<uint8_t, 32> k{};
  unsigned len = 0;
  // A SHA-256 digest is 32 bytes, which fills k exactly and is the key length AES-256 needs.
  HMAC(EVP_sha256(), kMac.data(), 6, reinterpret_cast<const unsigned char*>(password.data()), password.size(),
       k.data(), &len);
  return k;
}

Bytes Cfb(const std::array<uint8_t, 32>& key, const uint8_t* iv, const Bytes& in, bool enc) {
  // CFB works as a stream: the output is as long as the input and there is no padding, so a buffer
  // of the input's size is enough and the final call adds no bytes.
  Bytes out(in.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  EVP_CipherInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key.data(), iv, enc ? 1 : 0);
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// A newer-platform request: magic pair, command at 8, MAC at 10, IV at 16-31 (zero for a
// plain one), payload from 44.
Request Message(uint16_t code, const Bytes& plain, bool encrypted, const std::string& password = kPassword) {
  // Starting from zeros matters: for a plain request the IV at 16-31 stays zero, and that is what
  // marks the payload as unencrypted.
  Bytes b(44, 0);
  Be32(b, 0, 0x5A837B91);
  Be32(b, 4, 0xEE4BAB32);
  Be16(b, 8, code);
  std::copy(kMac.begin(), kMac.end(), b.begin() + 10);
  if (encrypted) {
    // A fixed IV, 0xC0 to 0xCF, keeps requests identical from run to run and is not zero, so the
    // message reads as encrypted.
    for (size_t i = 0; i < 16; ++i) b[16 + i] = static_cast<uint8_t>(0xC0 + i);
    // The IV is read from inside b, so the ciphertext is finished in its own buffer before b
    // grows; the insert may move b's storage and leave that pointer dangling.
    const Bytes c = Cfb(KeyFor(password), b.data() + 16, plain, true);
    b.insert(b.end(), c.begin(), c.end());
  } else {
    b.insert(b.end(), plain.begin(), plain.end());
  }
  return DecodePortFrame(b);
}

// The size must be at least 4, as the guard word fills the first four bytes.
Bytes Guarded(size_t size) {
  Bytes p(size, 0);
  Be32(p, 0, kGuard);
  return p;
}

// The payload is the known challenge text, so the password decides whether it decrypts to what the
// device expects. Passing another password gives a well-formed message with the wrong key.
Request LogIn(const std::string& password = kPassword) {
  const auto& t = corva::kDefaultChallengeText;
  return Message(200, Bytes(t.begin(), t.end()), true, password);
}
// The flags are bits that pick modules: 4 asks for product 12, 2 for 13 and 1 for 14, so 7 asks
// for the three of them and 6 for 12 and 13.
Request ProgrammingCommand(uint32_t flags) {
  Bytes p = Guarded(16);
  Be32(p, 12, flags);
  return Message(9, p, true);
}
// macCount goes into byte 17 alone; no addresses are filled in to match it, which is enough for
// the test that has a count of 9 refused.
Request Configuration(uint8_t macCount = 0) {
  Bytes p = Guarded(130);
  Be32(p, 4, 2072);  // family, least significant byte first on the wire: whatever, the device keeps it
  p[17] = macCount;
  return Message(96, p, true);
}
Request Options() {
  Bytes p = Guarded(30);
  for (size_t i = 13; i < 30; ++i) p[i] = static_cast<uint8_t>(i);
  return Message(97, p, true);
}
Request BeginDownload(uint32_t family, uint32_t product, uint32_t size, uint32_t crc) {
  Bytes p = Guarded(24);
  Be16(p, 12, family);
  Be16(p, 14, product);
  Be32(p, 16, size);
  Be32(p, 20, crc);
  return Message(91, p, true);
}
// A block: guard, number at 4-5, 0, length at 7-8, data from 9, CRC-32 of the data at 777.
Request Block(uint32_t number, const Bytes& data, int crcDelta = 0) {
  // The message has one size whatever the data: 777 + 4 = 781 bytes. Data starts at 9, so it may
  // be at most 768 bytes before it would run into the CRC; a shorter block leaves zeros between,
  // which the CRC does not cover.
  Bytes p = Guarded(781);
  Be16(p, 4, number);
  Be16(p, 7, static_cast<uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), p.begin() + 9);
  // A delta of 1 makes the CRC wrong while the data stays right. The sum wraps in 32 bits, so the
  // result differs from the true CRC even at the top of the range.
  Be32(p, 777, ZCrc(data) + static_cast<uint32_t>(crcDelta));
  return Message(93, p, true);
}
Request EndOfModule() { return Message(90, Bytes(9, 0), false); }
Request Abort() { return Message(95, {}, false); }
// Shares command 9 with ProgrammingCommand, but goes out plain, without the guard word, and with
// 0x40 in the last byte of the word at 12-15.
Request CompletionAck() {
  Bytes p(16, 0);
  p[15] = 0x40;
  return Message(9, p, false);
}

// What the device sent, opened.
struct Sent {
  uint16_t code;
  Bytes plain;  // decrypted when it came encrypted
  bool encrypted;
};

// A linear congruential generator: the same size and seed give the same bytes, so a failure can be
// repeated. Giving modules different seeds makes swapped or misplaced data show up in a
// comparison.
Bytes Image(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16-23, since the low bits of such a generator repeat after short periods.
    b[i] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() : model_(MakeId()) {
    model_.SetPassword(kPassword);
    // Small blocks let images of a few hundred bytes span several of them. Many tests write 100
    // directly into their offsets, so this value can't change alone.
    dev_.personality.blockSize = 100;
    // The waits in the tests are built on this period: 499 ms brings no repeat, 500 ms brings one.
    dev_.personality.repeatMs = 500;
  }
  static Identity MakeId() {
    Identity id;
    id.family = 2072;
    id.device = 1;
    id.mac = kMac;
    id.newer = true;
    id.bootLoader = {2, 4, 6};
    return id;
  }

  // As the simulator does: the download protocol first, the model for the rest.
  std::vector<Sent> Send(const Request& r) {
    // The clock is passed but not moved, so sending takes no simulated time; the module durations
    // checked later rest on that. If the protocol consumes the request, the model is not asked,
    // and an empty answer stands for silence.
    UpdateDevice::Outcome o = dev_.OnRequest(r, model_, now_);
    if (!o.consumed) {
      o.replies = model_.Handle(r);
      dev_.AfterModel(r, o.replies, now_);
    }
    return Opened(o.replies);
  }
  std::vector<Sent> Opened(const std::vector<Reply>& replies) {
    std::vector<Sent> out;
    const auto key = KeyFor(kPassword);
    for (const Reply& r : replies) {
      EXPECT_FALSE(r.standard);
      // The payload starts after the 44-byte header, so a reply must have at least that many bytes
      // for this range to be valid.
      const Bytes payload(r.bytes.begin() + 44, r.bytes.end());
      const bool enc = std::any_of(r.bytes.begin() + 16, r.bytes.begin() + 32, [](uint8_t b) { return b != 0; });
      out.push_back({static_cast<uint16_t>(ReadBe16(r.bytes, 8)), enc ? Cfb(key, r.bytes.data() + 16, payload, false) : payload, enc});
    }
    return out;
  }
  std::vector<Sent> Wait(int ms) {
    // Simulated time moves here or where a test adds to now_ itself, never with the real clock.
    // There is a single Tick at the end of the span, so tests that count repeats wait one period
    // at a time.
    now_ += milliseconds(ms);
    return Opened(dev_.Tick(model_, now_));
  }
  std::string Control(const std::string& line) {
    std::string err;
    // Two kinds of failure differ: a line that doesn't parse fails the test here, while a refused
    // argument comes back as text starting with "error" for the caller to check.
    auto c = ParseControlLine("update " + line, &err);
    EXPECT_TRUE(c) << err;
    return c ? dev_.Control(*c) : err;
  }

  // Log-in, programming command, configuration and options: returns the module request.
  Sent Negotiate(uint32_t flags) {
    // EXPECT is used because ASSERT needs a function returning void; after a mismatch the steps go
    // on, and the caller sees the result in the Sent returned.
    EXPECT_EQ(Codes(Send(LogIn())), std::vector<uint16_t>{0x80C9});
    EXPECT_EQ(Codes(Send(ProgrammingCommand(flags))), (std::vector<uint16_t>{0x8009, 0x8053}));
    EXPECT_EQ(Codes(Send(Configuration())), std::vector<uint16_t>{0x8054});
    auto r = Send(Options());
    EXPECT_EQ(r.size(), 1u);
    // An empty Sent has code 0, which matches neither a module request nor a completion, so the
    // caller's check on the code fails rather than an index into nothing.
    return r.empty() ? Sent{} : r[0];
  }
  // Serves one module as a program does: begin download, then every block asked for,
  // then the end of module. Returns what followed the end.
  std::vector<Sent> Serve(uint16_t product, const Bytes& image) {
    auto r = Send(BeginDownload(372, product, static_cast<uint32_t>(image.size()), ZCrc(image)));
    const size_t bs = dev_.personality.blockSize;
    // The bound turns a device that keeps asking for blocks without end into a test failure
    // instead of a hang.
    for (int guard = 0; guard < 10000; ++guard) {
      // Anything but a single block request, such as a refusal or silence, goes straight back to
      // the caller to judge.
      if (r.size() != 1 || r[0].code != 0x8052) return r;
      const uint32_t b = ReadBe16(r[0].plain, 5);
      const size_t off = (b - 1) * bs;
      // Blocks count from 1, and the device asks for one past the last. For 250 bytes in blocks of
      // 100, blocks 1 to 3 carry 100, 100 and 50 bytes; the request for block 4 gives offset 300,
      // beyond the image, so the end is sent.
      if (off >= image.size()) return Send(EndOfModule());
      const size_t n = std::min(bs, image.size() - off);
      r = Send(Block(b, Bytes(image.begin() + static_cast<long>(off), image.begin() + static_cast<long>(off + n))));
    }
    ADD_FAILURE() << "no end";
    return {};
  }
  static std::vector<uint16_t> Codes(const std::vector<Sent>& s) {
    std::vector<uint16_t> c;
    for (const auto& x : s) c.push_back(x.code);
    return c;
  }
  // A 0x8007 message carries its status in the first two bytes, with no guard word ahead of it.
  static uint16_t StatusOf(const Sent& s) { return static_cast<uint16_t>(ReadBe16(s.plain, 0)); }

  DeviceModel model_;
  UpdateDevice dev_;
  Time now_ = Time() + std::chrono::hours(1);
};

TEST(UpdateCrc, MatchesTheCheckValue) {
  const std::string s = "123456789";
  // 0xCBF43926 is the published CRC-32 result for these nine digits, which pins down polynomial,
  // bit order and final inversion together.
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0xCBF43926u);
}

TEST_F(UpdateTest, HandshakeOpensTheUpdateAndAWrongPasswordDoesNot) {
  // A wrong key: the log-in goes unanswered, and a programming command is refused.
  EXPECT_TRUE(Send(LogIn("wrong")).empty());
  auto r = Send(ProgrammingCommand(7));
  ASSERT_EQ(Codes(r), std::vector<uint16_t>{0x8007});
  EXPECT_EQ(StatusOf(r[0]), 1u);
  EXPECT_FALSE(r[0].encrypted);
  EXPECT_EQ(dev_.state(), UpdateDevice::State::Idle);

  // The same device takes the right password after the wrong one, so the failed log-in leaves no
  // lasting refusal behind.
  ASSERT_EQ(Codes(Send(LogIn())), std::vector<uint16_t>{0x80C9});
  EXPECT_EQ(dev_.state(), UpdateDevice::State::LoggedIn);
  r = Send(ProgrammingCommand(7));
  ASSERT_EQ(Codes(r), (std::vector<uint16_t>{0x8009, 0x8053}));
  // 0x8009: guard, 8 zero bytes, bit 30 of the word at 12-15; 0x8053: guard, boot-loader version.
  EXPECT_EQ(ReadBe32(r[0].plain, 0), kGuard);
  EXPECT_EQ(ReadBe32(r[0].plain, 12), 0x40000000u);
  ASSERT_EQ(r[1].plain.size(), 7u);
  EXPECT_EQ(ReadBe32(r[1].plain, 0), kGuard);
  EXPECT_EQ(Bytes(r[1].plain.begin() + 4, r[1].plain.end()), (Bytes{2, 4, 6}));
}

TEST_F(UpdateTest, RebuildsEveryModuleAndCompletesThenRestartsOnTheAcknowledgement) {
  const Bytes text = Image(250, 1), primary = Image(300, 2), boot = Image(100, 3);  // 3 blocks, 3 exactly, 1
  Sent m = Negotiate(7);
  const std::vector<std::pair<uint16_t, Bytes>> expected = {{12, text}, {13, primary}, {14, boot}};
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(m.code, 0x8062);
    // Module request: family 372 at 4, product at 6, boot loader 8-10, block size at 11.
    ASSERT_EQ(m.plain.size(), 13u);
    EXPECT_EQ(ReadBe16(m.plain, 4), 372u);
    EXPECT_EQ(ReadBe16(m.plain, 6), expected[i].first);
    EXPECT_EQ(Bytes(m.plain.begin() + 8, m.plain.begin() + 11), (Bytes{2, 4, 6}));
    EXPECT_EQ(ReadBe16(m.plain, 11), 100u);
    auto after = Serve(expected[i].first, expected[i].second);
    ASSERT_EQ(after.size(), 1u);
    // The answer to one module's end is the request for the next: after 12 comes the request for
    // 13, then for 14, and after 14 the completion, which is checked below the loop.
    m = after[0];
  }
  EXPECT_EQ(m.code, 0x8063);
  ASSERT_EQ(dev_.modules().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(dev_.modules()[i].bytes, expected[i].second) << i;
    EXPECT_EQ(dev_.modules()[i].result, "ok");
  }
  // Not acknowledged: the completion goes again; acknowledged: down for the restart, then back.
  EXPECT_EQ(Codes(Wait(600)), std::vector<uint16_t>{0x8063});
  EXPECT_TRUE(Send(CompletionAck()).empty());
  EXPECT_TRUE(dev_.Down(now_));
  EXPECT_TRUE(Send(LogIn()).empty());  // hears nothing while it restarts
  now_ += milliseconds(dev_.personality.restartMs + 1);
  EXPECT_FALSE(dev_.Down(now_));
  // The clock was moved by hand above, without a Tick. This zero wait gives the device its Tick at
  // the new time before its state is read.
  EXPECT_TRUE(Wait(0).empty());
  EXPECT_EQ(dev_.state(), UpdateDevice::State::Idle);
  EXPECT_EQ(dev_.modules()[1].bytes, primary);  // still there to read back
}

TEST_F(UpdateTest, ProgrammingFlagsChooseTheModulesAndNoneMeansProvisioningOnly) {
  struct Case {
    uint32_t flags;
    uint16_t first;  // 0: completion at once
  } cases[] = {{4, 12}, {2, 13}, {1, 14}, {3, 13}, {0, 0}};
  for (const Case& c : cases) {
    UpdateDevice fresh;
    fresh.personality = dev_.personality;
    // Swapping in a new device drops the state, faults and modules of the previous case and keeps
    // the personality. The model is not replaced.
    std::swap(dev_, fresh);
    Sent m = Negotiate(c.flags);
    if (c.first == 0) {
      EXPECT_EQ(m.code, 0x8063) << c.flags;
    } else {
      ASSERT_EQ(m.code, 0x8062) << c.flags;
      EXPECT_EQ(ReadBe16(m.plain, 6), c.first) << c.flags;
    }
  }
}

// Every way a module can be refused, and the status code the device reports for it.
TEST_F(UpdateTest, RefusedModulesReportTheirStatusCode) {
  struct Case {
    const char* name;
    const char* fault;  // update fault arguments, or ""
    int crcDelta;       // added to block 2's CRC
    // Added to the image CRC in the begin download; the block CRCs stay right, so the mismatch
    // lies in the image as a whole.
    uint32_t announcedCrcDelta;
    uint32_t product;
    uint16_t status;
    const char* result;
  } cases[] = {
      {"block crc", "", 1, 0, 12, 9, "crc-block"},
      {"refused block crc", "badcrc=2", 0, 0, 12, 9, "crc-block"},
      {"image crc", "", 0, 1, 12, 10, "crc-image"},
      {"refused image crc", "badcrc=image", 0, 0, 12, 10, "crc-image"},
      {"another module", "", 0, 0, 13, 12, "invalid"},
  };
  const Bytes image = Image(250, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateDevice fresh;
    fresh.personality = dev_.personality;
    std::swap(dev_, fresh);
    if (*c.fault) {
      // The line is handed to dev_ directly, so the mac value need not name a real device here.
      ASSERT_TRUE(Client::IsOk(Control(std::string("fault mac=x ") + c.fault)));
    }
    ASSERT_EQ(Negotiate(4).code, 0x8062);
    auto r = Send(BeginDownload(372, c.product, 250, ZCrc(image) + c.announcedCrcDelta));
    // Stops at the first answer that isn't a block request, because the cases are refused at
    // different points. With 250 bytes, block 3 starts at 200 and has 50 bytes.
    for (uint32_t b = 1; b <= 3 && r.size() == 1 && r[0].code == 0x8052; ++b) {
      const size_t off = (b - 1) * 100, n = std::min<size_t>(100, 250 - off);
      r = Send(Block(b, Bytes(image.begin() + static_cast<long>(off), image.begin() + static_cast<long>(off + n)),
                     b == 2 ? c.crcDelta : 0));
    }
    // Sent just when the device is still asking; otherwise r already holds the refusal, which must
    // not be overwritten.
    if (r.size() == 1 && r[0].code == 0x8052) r = Send(EndOfModule());
    ASSERT_EQ(Codes(r), std::vector<uint16_t>{0x8007});
    EXPECT_FALSE(r[0].encrypted);
    EXPECT_EQ(StatusOf(r[0]), c.status);
    EXPECT_EQ(dev_.state(), UpdateDevice::State::Failed);
    EXPECT_EQ(dev_.modules().back().result, c.result);
  }
}

TEST_F(UpdateTest, AConfigurationWithTooManyMacAddressesIsInvalid) {
  Send(LogIn());
  Send(ProgrammingCommand(7));
  auto r = Send(Configuration(9));
  ASSERT_EQ(Codes(r), std::vector<uint16_t>{0x8007});
  EXPECT_EQ(StatusOf(r[0]), 11u);
}

TEST_F(UpdateTest, AnUnansweredRequestIsRepeatedWithItsCountRaisedUntilTheDeviceGivesUp) {
  dev_.personality.retries = 3;
  Negotiate(4);
  auto r = Send(BeginDownload(372, 12, 250, ZCrc(Image(250, 4))));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].plain[4], 0);  // repeat count
  EXPECT_EQ(ReadBe16(r[0].plain, 5), 1u);
  EXPECT_TRUE(Wait(499).empty());
  for (uint8_t count = 1; count <= 3; ++count) {
    // The 499 ms already waited leave 1 ms to the first repeat. Repeats then fall at 500, 1000 and
    // 1500 ms with counts 1, 2 and 3, and the device gives up at 2000.
    r = Wait(count == 1 ? 1 : 500);
    ASSERT_EQ(Codes(r), std::vector<uint16_t>{0x8052});
    EXPECT_EQ(r[0].plain[4], count);
    EXPECT_EQ(ReadBe16(r[0].plain, 5), 1u);
  }
  EXPECT_TRUE(Wait(500).empty());  // gave up
  EXPECT_EQ(dev_.state(), UpdateDevice::State::Idle);
  // Nothing is scheduled any more, so a caller that sleeps until the next due time has nothing to
  // wake for.
  EXPECT_FALSE(dev_.NextDue());
}

TEST_F(UpdateTest, ARepeatedProgramMessageGetsItsAnswerAgainAndALateBlockIsIgnored) {
  Send(LogIn());
  Send(ProgrammingCommand(4));
  EXPECT_EQ(Codes(Send(ProgrammingCommand(4))), (std::vector<uint16_t>{0x8009, 0x8053}));
  Send(Configuration());
  EXPECT_EQ(Codes(Send(Configuration())), std::vector<uint16_t>{0x8054});
  Send(Options());
  EXPECT_EQ(Codes(Send(Options())), std::vector<uint16_t>{0x8062});
  const Bytes image = Image(150, 5);
  Send(BeginDownload(372, 12, 150, ZCrc(image)));
  auto r = Send(Block(1, Bytes(image.begin(), image.begin() + 100)));
  ASSERT_EQ(ReadBe16(r.at(0).plain, 5), 2u);
  // The device has moved on to block 2, so the second copy of block 1 brings no answer at all; the
  // comparison at the end shows that it wasn't stored twice either.
  EXPECT_TRUE(Send(Block(1, Bytes(image.begin(), image.begin() + 100))).empty());
  r = Send(Block(2, Bytes(image.begin() + 100, image.end())));
  ASSERT_EQ(ReadBe16(r.at(0).plain, 5), 3u);  // the block after the last
  EXPECT_EQ(Codes(Send(EndOfModule())), std::vector<uint16_t>{0x8063});
  EXPECT_EQ(dev_.modules().at(0).bytes, image);
}

TEST_F(UpdateTest, ACompleteModuleEndsOnlyWithTheEndOfModuleMessage) {
  Negotiate(6);  // 12 and 13
  const Bytes image = Image(100, 6);
  Send(BeginDownload(372, 12, 100, ZCrc(image)));
  auto r = Send(Block(1, image));
  ASSERT_EQ(ReadBe16(r.at(0).plain, 5), 2u);
  // Every byte is in, but no end of module comes: the device keeps asking for block 2,
  // counting up, and never takes the module as ended by itself.
  for (uint8_t count = 1; count <= 10; ++count) {
    // Ten repeats stay below the default limit of 30 retries, so the device is still asking when
    // the end finally comes.
    r = Wait(500);
    ASSERT_EQ(Codes(r), std::vector<uint16_t>{0x8052});
    EXPECT_EQ(ReadBe16(r[0].plain, 5), 2u);
    EXPECT_EQ(r[0].plain[4], count);
  }
  EXPECT_EQ(dev_.modules().at(0).result, "loading");
  EXPECT_EQ(dev_.state(), UpdateDevice::State::WantEnd);
  r = Send(EndOfModule());
  ASSERT_EQ(Codes(r), std::vector<uint16_t>{0x8062});
  EXPECT_EQ(ReadBe16(r[0].plain, 6), 13u);
  EXPECT_EQ(dev_.modules().at(0).result, "ok");
  // The end again (the program did not hear the answer): the same answer again.
  r = Send(EndOfModule());
  ASSERT_EQ(Codes(r), std::vector<uint16_t>{0x8062});
  EXPECT_EQ(ReadBe16(r[0].plain, 6), 13u);
  // Module 13 has its entry from the moment it is requested. The repeated end must neither finish
  // it nor add a third entry.
  EXPECT_EQ(dev_.modules().size(), 2u);
}

TEST_F(UpdateTest, LoseEndLosesOnlyTheFirstEndOfModuleOfTheGivenModule) {
  // The number is the module's place in this update, counted from 1, not its product code: 2 means
  // product 13 here.
  ASSERT_TRUE(Client::IsOk(Control("fault mac=x lose-end=2")));
  Negotiate(6);  // 12 and 13
  const Bytes first = Image(100, 21), second = Image(150, 22);
  Send(BeginDownload(372, 12, 100, ZCrc(first)));
  Send(Block(1, first));
  EXPECT_EQ(Codes(Send(EndOfModule())), std::vector<uint16_t>{0x8062});  // module 1: heard
  Send(BeginDownload(372, 13, 150, ZCrc(second)));
  Send(Block(1, Bytes(second.begin(), second.begin() + 100)));
  Send(Block(2, Bytes(second.begin() + 100, second.end())));
  EXPECT_TRUE(Send(EndOfModule()).empty());  // module 2's first end: lost
  auto r = Wait(500);
  ASSERT_EQ(Codes(r), std::vector<uint16_t>{0x8052});
  EXPECT_EQ(ReadBe16(r[0].plain, 5), 3u);
  EXPECT_EQ(r[0].plain[4], 1);
  EXPECT_EQ(Codes(Send(EndOfModule())), std::vector<uint16_t>{0x8063});  // the second: heard
  EXPECT_EQ(dev_.modules().at(1).bytes, second);
  EXPECT_EQ(dev_.modules().at(1).result, "ok");
  EXPECT_EQ(dev_.lostEnds(), 1u);
  EXPECT_EQ(dev_.dropped(), 0u);  // the drop schedule drew nothing
  // The device's clock: module 2 took the one repeat period it waited, and lost one.
  EXPECT_EQ(dev_.modules().at(1).ms, 500u);
  EXPECT_EQ(dev_.modules().at(1).lost, 1u);
  EXPECT_EQ(dev_.modules().at(0).lost, 0u);
  const std::string status = Control("status mac=x");
  // The spaces on both sides make the whole field match, so a value such as 10 would not pass for
  // 1.
  EXPECT_NE(status.find(" lost-ends=1 "), std::string::npos) << status;
  EXPECT_NE(status.find(",result=ok,ms=500,lost=1"), std::string::npos) << status;
  // Spent: the fault is off again.
  EXPECT_NE(Control("fault mac=x").find(" lose-end=0 "), std::string::npos);
}

TEST_F(UpdateTest, RestartAtABlockAsksForBlockOneAgainOnce) {
  ASSERT_TRUE(Client::IsOk(Control("fault mac=x restart-at=2")));
  Negotiate(4);
  const Bytes image = Image(350, 7);
  std::vector<uint32_t> asked;
  auto r = Send(BeginDownload(372, 12, 350, ZCrc(image)));
  while (r.size() == 1 && r[0].code == 0x8052) {
    const uint32_t b = ReadBe16(r[0].plain, 5);
    asked.push_back(b);
    EXPECT_EQ(r[0].plain[4], 0);
    const size_t off = (b - 1) * 100;
    if (off >= image.size()) break;
    const size_t n = std::min<size_t>(100, image.size() - off);
    r = Send(Block(b, Bytes(image.begin() + static_cast<long>(off), image.begin() + static_cast<long>(off + n))));
  }
  // Block 1 leads to a request for 2, and the arrival of block 2 sets off the restart, back to 1.
  // The second pass runs on through 4, the last with 50 bytes, and 5 lies past the end. The repeat
  // count stays 0 because a restart is not a repeat.
  EXPECT_EQ(asked, (std::vector<uint32_t>{1, 2, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Codes(Send(EndOfModule())), std::vector<uint16_t>{0x8063});
  EXPECT_EQ(dev_.modules().at(0).bytes, image);
  EXPECT_NE(Control("status mac=x").find(" restarts=1 "), std::string::npos);
}

TEST_F(UpdateTest, RebootMidDownloadLosesTheUpdate) {
  ASSERT_TRUE(Client::IsOk(Control("fault mac=x reboot-at=2 reboot-ms=3000")));
  Negotiate(4);
  const Bytes image = Image(350, 8);
  Send(BeginDownload(372, 12, 350, ZCrc(image)));
  Send(Block(1, Bytes(image.begin(), image.begin() + 100)));
  EXPECT_TRUE(Send(Block(2, Bytes(image.begin() + 100, image.begin() + 200))).empty());
  EXPECT_TRUE(dev_.Down(now_));
  EXPECT_TRUE(Wait(2000).empty());
  EXPECT_TRUE(Send(Block(3, Bytes(image.begin() + 200, image.begin() + 300))).empty());
  // 2000 + 1001 ms is just past the 3000 ms of the reboot. Block 3, sent in between, reaches a
  // device that is down.
  EXPECT_TRUE(Wait(1001).empty());
  EXPECT_FALSE(dev_.Down(now_));
  EXPECT_EQ(dev_.state(), UpdateDevice::State::Idle);
  EXPECT_EQ(dev_.modules().at(0).result, "lost");
  // Back: a new update needs a new log-in.
  EXPECT_EQ(StatusOf(Send(ProgrammingCommand(4)).at(0)), 1u);
}

TEST_F(UpdateTest, FallsSilentAtTheGivenPoint) {
  struct Case {
    const char* at;
    // The point names the message the device withholds, not the one it receives. With block:2, the
    // command, configuration, options and begin download are answered, which makes 4; block 1 is
    // not, since its answer would be the request for block 2.
    size_t sentBefore;  // messages of Negotiate/Serve that still get an answer
  } cases[] = {{"config", 0}, {"options", 1}, {"module", 2}, {"block:2", 4}, {"completed", 6}};
  const Bytes image = Image(150, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    UpdateDevice fresh;
    fresh.personality = dev_.personality;
    std::swap(dev_, fresh);
    ASSERT_TRUE(Client::IsOk(Control(std::string("fault mac=x silent=") + c.at)));
    // The log-in is left out of the count, so a case with 0 still has an answered log-in before
    // it.
    Send(LogIn());
    std::vector<Request> steps = {ProgrammingCommand(4), Configuration(), Options(),
                                  BeginDownload(372, 12, 150, ZCrc(image)),
                                  Block(1, Bytes(image.begin(), image.begin() + 100)),
                                  Block(2, Bytes(image.begin() + 100, image.end())), EndOfModule()};
    size_t answered = 0;
    for (const Request& s : steps)
      if (!Send(s).empty()) ++answered;
    EXPECT_EQ(answered, c.sentBefore);
    EXPECT_TRUE(dev_.Down(now_));
    EXPECT_TRUE(Wait(5000).empty());
    EXPECT_FALSE(dev_.NextDue());
    ASSERT_TRUE(Client::IsOk(Control("fault mac=x silent=off")));
    EXPECT_FALSE(dev_.Down(now_));
  }
}

TEST_F(UpdateTest, SilentAtTheHandshakeDoesNotAnswerTheLogIn) {
  ASSERT_TRUE(Client::IsOk(Control("fault mac=x silent=handshake")));
  EXPECT_TRUE(Send(LogIn()).empty());
  EXPECT_TRUE(dev_.Down(now_));
}

TEST(DropScheduleTest, TheSameSeedGivesTheSameDraws) {
  auto draws = [](uint32_t ppm, uint64_t seed) {
    DropSchedule s;
    s.Set(ppm, seed);
    std::vector<bool> v;
    for (int i = 0; i < 20000; ++i) v.push_back(s.Next());
    return v;
  };
  // The rate is in parts per million, so 50000 is 5 %. The seed is fixed, so the count checked
  // below is the same in each run and the bounds can't fail by chance.
  const auto a = draws(50000, 7);
  EXPECT_EQ(a, draws(50000, 7));
  EXPECT_NE(a, draws(50000, 8));
  const auto dropped = std::count(a.begin(), a.end(), true);
  EXPECT_GT(dropped, 800);  // 5 % of 20000 is 1000
  EXPECT_LT(dropped, 1200);
  // The ends of the range must be exact: a rate of 0 drops nothing, and one million drops each
  // draw.
  const auto none = draws(0, 7), all = draws(1000000, 7);
  EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), true), 20000);
}

// With datagrams dropped after the log-in, a program that answers what it hears and waits
// for the device's repeats still gets the module through, and the same seed drops the
// same datagrams again.
TEST_F(UpdateTest, DropsFollowTheSeededScheduleOnlyAfterTheLogIn) {
  // A high limit keeps the device from giving up during a run of losses. It is set before the runs
  // because each of them copies the personality into its new device.
  dev_.personality.retries = 255;
  auto run = [&](uint64_t seed) {
    UpdateDevice fresh;
    fresh.personality = dev_.personality;
    std::swap(dev_, fresh);
    EXPECT_TRUE(Client::IsOk(Control("fault mac=x drop=20 seed=" + std::to_string(seed))));
    const Bytes image = Image(2000, 11);
    // The log-in is never dropped.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Codes(Send(LogIn())), std::vector<uint16_t>{0x80C9});
    // A program that sends each message until the answer it waits for comes.
    auto until = [&](const Request& r, uint16_t want) {
      for (int i = 0; i < 200; ++i) {
        for (const Sent& s : Send(r))
          if (s.code == want) return s;
        for (const Sent& s : Wait(500))
          if (s.code == want) return s;
      }
      ADD_FAILURE() << "no " << want;
      return Sent{};
    };
    until(ProgrammingCommand(4), 0x8053);
    until(Configuration(), 0x8054);
    until(Options(), 0x8062);
    Sent req = until(BeginDownload(372, 12, 2000, ZCrc(image)), 0x8052);
    for (int guard = 0; guard < 2000; ++guard) {
      const uint32_t b = ReadBe16(req.plain, 5);
      const size_t off = (b - 1) * 100;
      // 2000 bytes make exactly 20 full blocks, so adding 100 to the offset stays inside the
      // image; the request for block 21 brings the end of module.
      std::vector<Sent> got = off >= image.size()
                                  ? Send(EndOfModule())
                                  : Send(Block(b, Bytes(image.begin() + static_cast<long>(off),
                                                        image.begin() + static_cast<long>(off + 100))));
      if (got.empty()) got = Wait(500);  // lost one way or the other: the device asks again
      // With nothing heard, req is unchanged and the next turn sends the same block or end again.
      if (got.empty()) continue;
      if (got[0].code == 0x8063) break;
      req = got[0];
    }
    EXPECT_EQ(dev_.modules().at(0).bytes, image);
    // Without at least one loss, the run would pass without having tested recovery.
    EXPECT_GT(dev_.dropped(), 0u);
    // The drop log is what the runs are compared by: equal for the same seed, different for
    // another.
    return std::vector<uint64_t>(dev_.dropLog().begin(), dev_.dropLog().end());
  };
  const auto first = run(42);
  EXPECT_EQ(run(42), first);
  EXPECT_NE(run(43), first);
}

TEST_F(UpdateTest, AbortEndsTheModuleAndANewProgrammingCommandStartsOver) {
  Negotiate(4);
  const Bytes image = Image(250, 12);
  Send(BeginDownload(372, 12, 250, ZCrc(image)));
  EXPECT_TRUE(Send(Abort()).empty());
  EXPECT_EQ(dev_.modules().at(0).result, "aborted");
  EXPECT_FALSE(dev_.NextDue());
  // No new log-in is needed after an abort, unlike after a reboot, where the same command is
  // refused with status 1.
  EXPECT_EQ(Codes(Send(ProgrammingCommand(4))), (std::vector<uint16_t>{0x8009, 0x8053}));
  EXPECT_TRUE(dev_.modules().empty());
}

TEST_F(UpdateTest, ControlCommandsCheckTheirArguments) {
  // The reply lists the settings in force, not just those given, so the defaults for family,
  // answer, retries and restart time are checked here too.
  EXPECT_EQ(Control("set mac=x modules=12:4,15:8 block=512 bootloader=3.1.4 repeat=200"),
            "ok modules=12:4,15:8 family=372 block=512 bootloader=3.1.4 answer=0x40000000 repeat=200 "
            "retries=30 restart-ms=2000");
  EXPECT_EQ(dev_.personality.modules.size(), 2u);
  EXPECT_EQ(dev_.personality.blockSize, 512);
  // Among the refusals: 70000 does not fit the two-byte block size of the module request, 1.23456
  // % is not a whole number of parts per million, and 0 names no block, as blocks count from 1.
  for (const char* bad : {"set mac=x modules=12:0", "set mac=x repeat=5", "set mac=x block=70000",
                          "set mac=x colour=red", "fault mac=x drop=101", "fault mac=x drop=1.23456",
                          "fault mac=x silent=later", "fault mac=x badcrc=0", "fault mac=x lose-end=65", "module mac=x n=1",
                          "frobnicate mac=x"})
    EXPECT_EQ(Control(bad).rfind("error", 0), 0u) << bad;
  // %25 is the percent sign in percent-encoding, so the value reads 0.5 %, reported with four
  // decimals.
  EXPECT_EQ(Control("fault mac=x drop=0.5%25 seed=3"),
            "ok drop=0.5000 seed=3 restart-at=0 reboot-at=0 reboot-ms=2000 lose-end=0 badcrc=off silent=off muted=0");
}

}  // namespace
}  // namespace devsim
