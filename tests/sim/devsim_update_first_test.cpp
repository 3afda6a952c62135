// A simulated first-platform device being updated, driven through the download protocol
// with request bytes built here from the message tables; block CRCs are zlib's.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim_device.h"
#include "sim_update_first.h"
#include "sim_wire.h"

namespace devsim {
namespace {

// Byte-level requests are built by small helpers, decoded by DecodePortFrame and handed to a
// simulated device, whose replies are then checked at fixed offsets. An update runs in a set
// order: entry to the boot loader, a pending query, configuration, options, begin download,
// numbered blocks, end of module, and another pending query that brings the outcome. Device joins
// the model, which holds identity and password, with the update logic, and ToFirstBlock walks the
// order up to the first block request. The tests vary firmware, password, port or network, and
// injected faults, each case starting from a new Device because progress and identity persist
// between requests.
const Mac kMac{0x02, 0x51, 0x56, 0x00, 0x10, 0x30};
const char kPassword[] = "Osprey-17";

// Writes the low n bytes of v, most significant first: PutBe(action, 0, 5, 4) stores 00 00 00 05.
// The buffer must already be long enough, since at() throws instead of growing it.
void PutBe(Bytes& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}
// The same with the least significant byte first: PutLe(begin, 12, 256, 2) stores 00 01.
void PutLe(Bytes& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}
// Walks from the last byte down, so the byte at `at` ends up lowest; this undoes PutLe.
uint32_t Le(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}
uint32_t Be(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}

// A standard request as the program sends it on a port: header (magic pair, command at 10,
// MAC at 20), the password field, then `after` (from byte 12 of the payload).
Request Standard(uint16_t command, const std::string& password, const Bytes& after = {}) {
  // The header is 44 bytes, so the password begins at frame byte 44 and `after` at 56.
  Bytes b(44, 0);
  PutBe(b, 0, 0x673FB123, 4);
  PutBe(b, 4, 0xA121E7D5, 4);
  PutBe(b, 10, command, 2);
  std::copy(kMac.begin(), kMac.end(), b.begin() + 20);
  // The password field is 12 bytes padded with zeros. std::copy does not check the room, so a
  // password passed here may have at most 12 characters.
  Bytes payload(12, 0);
  std::copy(password.begin(), password.end(), payload.begin());
  payload.insert(payload.end(), after.begin(), after.end());
  // The payload is at least 16 bytes; a 4-byte action fills it exactly (12 + 4), and without one
  // the last 4 bytes are zero.
  if (payload.size() < 16) payload.resize(16, 0);
  b.insert(b.end(), payload.begin(), payload.end());
  return DecodePortFrame(b);
}

// A programming packet: magic pair, command at 8 (both most significant byte first), MAC
// at 22, then the payload.
Request Programming(uint16_t command, const Bytes& payload = {}) {
  // The header is 52 bytes, so payload byte n lands at frame byte 52 + n.
  Bytes b(52, 0);
  PutBe(b, 0, 0x32A481C9, 4);
  PutBe(b, 4, 0x09A51FE2, 4);
  PutBe(b, 8, command, 2);
  std::copy(kMac.begin(), kMac.end(), b.begin() + 22);
  b.insert(b.end(), payload.begin(), payload.end());
  return DecodePortFrame(b);
}

// Block `number` carrying `text`, its CRC over `covered` text bytes.
Request Block(uint32_t number, const std::string& text, size_t covered, uint8_t flag = 1, bool badCrc = false) {
  // Layout: number at 0-3, text at 4-803, flag at 804, CRC at 805-808. Text may have at most 800
  // characters, or it would run into the flag. The number is least significant byte first whatever
  // the firmware, unlike the numbers in the device's own requests.
  Bytes p(kFirstBlockSize, 0);
  PutLe(p, 0, number, 4);
  std::copy(text.begin(), text.end(), p.begin() + 4);
  p[804] = flag;
  // The inner call yields zlib's starting value. With `covered` at 800 the zero padding behind a
  // short text is part of the CRC.
  uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), p.data() + 4, static_cast<uInt>(covered)));
  // Flipping one bit guarantees a value different from the right one.
  if (badCrc) crc ^= 1;
  PutLe(p, 805, crc, 4);
  return Programming(first_code::kBlock, p);
}

// Replies carry their code at byte 8 least significant byte first, while Programming() writes the
// command there most significant byte first.
uint16_t CodeOf(const Reply& r) { return static_cast<uint16_t>(Le(r.bytes, 8, 2)); }

// One simulated unit with the state its update needs. Set onPort before the first Send, as it goes
// along with each request.
struct Device {
  explicit Device(const char* firmware) : model(Id(firmware)) { model.SetPassword(kPassword); }
  // Static, because it runs in the constructor's initializer before `model` exists. The version is
  // dereferenced unchecked, so `firmware` must be one that ParseVersion accepts.
  static Identity Id(const char* firmware) {
    Identity id;
    id.family = 64;
    id.device = 1;
    id.mac = kMac;
    id.deviceFlags = 1;  // asks for its password
    id.firmware = *ParseVersion(firmware);
    id.serial = 2412345;
    return id;
  }
  std::vector<Reply> Send(const Request& r) {
    return update.OnRequest(r, model, onPort, std::chrono::steady_clock::now()).replies;
  }
  // A line that does not parse gives back the parser's error, so a mistyped command shows up in
  // the comparison with "ok".
  std::string Control(const std::string& line) {
    std::string error;
    auto c = ParseControlLine(line, &error);
    return c ? update.Control(*c) : error;
  }
  // Into the boot loader and on to the first block request; its reply.
  Reply ToFirstBlock(uint16_t family = 256, uint16_t product = 1) {
    // Arrays compare element by element, so 5.14.37 and 3.0.9 both count as old. Those enter with
    // command 8 and action 5, the others with command 9.
    const bool old = model.id.firmware < std::array<uint8_t, 3>{5, 14, 38};
    Bytes action(4, 0);
    PutBe(action, 0, 5, 4);
    // EXPECT and not ASSERT throughout: googletest's fatal assertions return without a value,
    // which a function returning a Reply cannot do.
    EXPECT_EQ(Send(old ? Standard(8, kPassword, action) : Standard(9, kPassword)).size(), 1u);
    EXPECT_EQ(Send(Programming(first_code::kPending)).size(), 1u);
    // An all-zero configuration gives neither address nor serial number, so the unit keeps its
    // identity.
    EXPECT_EQ(Send(Programming(first_code::kConfiguration, Bytes(kFirstConfigurationSize, 0))).size(), 1u);
    EXPECT_EQ(Send(Programming(first_code::kOptions, Bytes(kFirstOptionsSize, 0))).size(), 1u);
    Bytes begin(kFirstBeginSize, 0);
    PutLe(begin, 12, family, 2);
    PutLe(begin, 14, product, 2);
    const std::vector<Reply> r = Send(Programming(first_code::kBeginDownload, begin));
    EXPECT_EQ(r.size(), 1u);
    // Avoids reading r[0] when nothing came; the EXPECT above has recorded the failure by then.
    return r.empty() ? Reply{} : r[0];
  }
  DeviceModel model;
  FirstUpdateDevice update;
  bool onPort = false;
};

// An Intel HEX data record: 10 is the count of 16 bytes, at address 0000, type 00. Its bytes 00 to
// 0F add up to 78 hex, with the count 88, and the checksum that brings this to 100 is 78.
const std::string kRecords1 = ":10000000000102030405060708090A0B0C0D0E0F78";
// The Intel HEX end-of-file record; type 01 with checksum FF again adds up to 100 hex.
const std::string kEnd = ":00000001FF";

TEST(SimFirstUpdate, PasswordTestAndBootLoaderFollowPasswordAndFirmware) {
  struct Case {
    const char* name;
    const char* firmware;
    uint16_t command;
    bool withAction5;
    const char* password;
    bool enters;
  };
  // The versions sit on either side of the 5.14.38 boundary, so an off-by-one in the version
  // comparison fails a row.
  const Case cases[] = {
      {"programming command from 5.14.38", "5.14.38", 9, false, kPassword, true},
      {"action 5 below 5.14.38", "5.14.37", 8, true, kPassword, true},
      {"no programming command below 5.14.38", "5.14.37", 9, false, kPassword, false},
      {"wrong password", "5.14.38", 9, false, "Osprey-18", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device d(c.firmware);
    Bytes action(4, 0);
    PutBe(action, 0, 5, 4);
    const std::vector<Reply> r = d.Send(Standard(c.command, c.password, c.withAction5 ? action : Bytes{}));
    // The size is tested first, so r[0] is not touched when the device stayed silent.
    const bool announced = r.size() == 1 && !r[0].standard && CodeOf(r[0]) == first_code::kAnnounce;
    EXPECT_EQ(announced, c.enters);
  }
  for (const char* password : {kPassword, "Osprey-18"}) {
    Device d("5.14.38");
    const std::vector<Reply> r = d.Send(Standard(first_code::kPasswordTest, password));
    ASSERT_EQ(r.size(), 1u);
    // This compares pointers, not text; it works because the loop's first element is kPassword
    // itself. The result is the two bytes after the 44-byte header: 0 for the right password, 1
    // for a wrong one.
    EXPECT_EQ(Be(r[0].bytes, 44, 2), password == kPassword ? 0u : 1u);
  }
}

TEST(SimFirstUpdate, BlockNumbersFollowTheFirmwareAndTheModuleIsKeptRecordForRecord) {
  for (const char* firmware : {"5.14.38", "3.0.9"}) {
    SCOPED_TRACE(firmware);
    Device d(firmware);
    const Reply first = d.ToFirstBlock();
    ASSERT_EQ(CodeOf(first), first_code::kNextBlock);
    // Firmware 3.0.9 sends its block numbers least significant byte first, 5.14.38 most
    // significant first. Read the wrong way round, block 1 would come out as 01000000 hex.
    const bool bigEndian = std::string(firmware) != "3.0.9";
    EXPECT_EQ(bigEndian ? Be(first.bytes, 52, 4) : Le(first.bytes, 52, 4), 1u);
    const std::vector<Reply> second = d.Send(Block(1, kRecords1, 800));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(bigEndian ? Be(second[0].bytes, 52, 4) : Le(second[0].bytes, 52, 4), 2u);
    EXPECT_TRUE(d.Send(Block(2, kEnd, 800)).size() == 1u);
    // The end of a module gets no answer of its own; the outcome comes with the next pending
    // query.
    EXPECT_TRUE(d.Send(Programming(first_code::kEndOfModule, Bytes(9, 0))).empty());
    const std::vector<Reply> done = d.Send(Programming(first_code::kPending));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(CodeOf(done[0]), first_code::kCompleted);
    // The two blocks' texts are expected joined with nothing between them, and without the zero
    // padding.
    const std::string module = d.Control("update-first module index=0");
    EXPECT_NE(module.find(" records=" + kRecords1 + kEnd), std::string::npos) << module;
  }
}

// The end of an update: the completion report (or its loss), and with firmware-after the
// restart into the new firmware; the boot loader's announcement with or without its
// network block.
TEST(SimFirstUpdate, CompletionReportItsLossAndTheRestartIntoTheNewFirmware) {
  // `set` and `fault` are appended to a command as they stand, so a non-empty one begins with a
  // space. An empty one leaves the bare command, which must also answer ok.
  struct Case {
    const char* name;
    const char* set;
    const char* fault;
    bool reported;
    std::array<uint8_t, 3> firmwareAfter;
    bool restarts;
  };
  const Case cases[] = {
      {"reported, stays as it was", "", "", true, {5, 14, 38}, false},
      {"lost, stays as it was", "", " lose-completion=1", false, {5, 14, 38}, false},
      {"reported, restarts", " firmware-after=5.20.1", "", true, {5, 20, 1}, true},
      {"lost, restarts", " firmware-after=5.20.1", " lose-completion=1", false, {5, 20, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device d("5.14.38");
    ASSERT_EQ(d.Control(std::string("update-first set") + c.set), "ok");
    ASSERT_EQ(d.Control(std::string("update-first fault") + c.fault), "ok");
    ASSERT_EQ(CodeOf(d.ToFirstBlock()), first_code::kNextBlock);
    // Both records fit in one block (43 + 11 characters). The single reply is not examined, and
    // the module is ended here.
    ASSERT_EQ(d.Send(Block(1, kRecords1 + kEnd, 800)).size(), 1u);
    EXPECT_TRUE(d.Send(Programming(first_code::kEndOfModule, Bytes(9, 0))).empty());
    // The restart waits for the pending query, even though the module has already ended.
    EXPECT_FALSE(d.model.rebootRequested);
    const std::vector<Reply> done = d.Send(Programming(first_code::kPending));
    ASSERT_EQ(done.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(CodeOf(done[0]), first_code::kCompleted);
    }
    // A lost report changes only what the program hears: the restart and the new firmware follow
    // firmware-after alone.
    EXPECT_EQ(d.model.rebootRequested, c.restarts);
    EXPECT_EQ(d.model.id.firmware, c.firmwareAfter);
    // Nothing more to a download pending once the report went (or was lost).
    EXPECT_TRUE(d.Send(Programming(first_code::kPending)).empty());
    // rfind with position 0 matches only at the start of the string.
    EXPECT_EQ(d.Control("update-first status").rfind("ok state=completed ", 0), 0u);
  }
  for (const char* block : {"1", "0"}) {
    SCOPED_TRACE(block);
    Device d("5.14.38");
    d.model.id.ip = 0xC0000242;
    d.model.id.mask = 0xFFFFFF00;
    ASSERT_EQ(d.Control(std::string("update-first set network-block=") + block), "ok");
    const std::vector<Reply> r = d.Send(Standard(9, kPassword));
    ASSERT_EQ(r.size(), 1u);
    // The announcement has the same size with or without the network block.
    ASSERT_EQ(r[0].bytes.size(), kBootLoaderAnnouncementSize);
    EXPECT_EQ(r[0].bytes[186], block[0] == '1' ? 1 : 0);
    EXPECT_EQ(Le(r[0].bytes, 28, 4), 0xC0000242u);
    EXPECT_EQ(Le(r[0].bytes, 32, 4), 0xFFFFFF00u);
    // Address and mask at 28 and 32 are there in both cases; the copy at 283 is filled only when
    // byte 186 is 1, and is zero otherwise.
    EXPECT_EQ(Le(r[0].bytes, 283, 4), block[0] == '1' ? 0xC0000242u : 0u);
  }
  Device d("5.14.38");
  EXPECT_EQ(d.Control("update-first set firmware-after=5.20"), "error firmware-after is MAJOR.MINOR.PATCH or none");
  EXPECT_EQ(d.Control("update-first set network-block=2"), "error network-block is 0 or 1");
  EXPECT_EQ(d.Control("update-first fault lose-completion=yes"), "error lose-completion is 0 or 1");
}

TEST(SimFirstUpdate, EveryFaultyBlockOrModuleIsReported) {
  struct Case {
    const char* name;
    bool onPort;
    std::vector<Request> then;
    int status;  // 0: nothing answered to the last one
  };
  // With the colon in front this makes 421 characters, more than the 400 its CRC covers.
  const std::string long400(420, '0');
  // Status 9 stands for a block refused on arrival, 10 for a module whose records fail once it is
  // ended. The 800-byte CRC that passes on the network is refused on a port, where it runs over
  // 400 bytes.
  const Case cases[] = {
      {"CRC wrong", false, {Block(1, kRecords1, 800, 1, true)}, 9},
      {"flag missing", false, {Block(1, kRecords1, 800, 0)}, 9},
      {"CRC over 800 on a port", true, {Block(1, kRecords1, 800)}, 9},
      {"text of 400 on a port", true, {Block(1, ":" + long400, 400)}, 9},
      {"not the block asked for", false, {Block(2, kRecords1, 800)}, 0},
      {"record checksum wrong", false,
       {Block(1, ":10000000000102030405060708090A0B0C0D0E0F79" + kEnd, 800),
        Programming(first_code::kEndOfModule, Bytes(9, 0))},
       10},
      {"no end-of-file record", false,
       {Block(1, kRecords1, 800), Programming(first_code::kEndOfModule, Bytes(9, 0))}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device d("5.14.38");
    d.onPort = c.onPort;
    d.ToFirstBlock();
    std::vector<Reply> r;
    // Only the replies to the last request are kept, so in the two-request rows the answer to the
    // block itself goes unchecked.
    for (const Request& q : c.then) r = d.Send(q);
    if (c.status == 0) {
      EXPECT_TRUE(r.empty());
      continue;
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(CodeOf(r[0]), first_code::kAcknowledge);
    // The status is two bytes at 52, the place where a block request has its four-byte number.
    EXPECT_EQ(Be(r[0].bytes, 52, 2), static_cast<uint32_t>(c.status));
    EXPECT_NE(d.Control("update-first status").find("state=failed"), std::string::npos);
  }
}

TEST(SimFirstUpdate, FaultSwitchesShapeTheBlockRequests) {
  // A code of 0 means the device sends nothing after block 1. For an acknowledgement `block` holds
  // the status, so status=13@1 expects 13.
  struct Case {
    const char* fault;
    uint16_t code;
    uint32_t block;  // asked for after block 1
  };
  for (const Case& c : {Case{"restart-at=1", 0, 0}, Case{"skip-at=1", first_code::kNextBlock, 3},
                        Case{"repeat-at=1", first_code::kRepeatWanted, 1}, Case{"silent-after=1", 0, 0},
                        Case{"status=13@1", first_code::kAcknowledge, 13}}) {
    SCOPED_TRACE(c.fault);
    Device d("5.14.38");
    EXPECT_EQ(d.Control(std::string("update-first fault ") + c.fault), "ok");
    d.ToFirstBlock();
    const std::vector<Reply> r = d.Send(Block(1, kRecords1, 800));
    if (c.code == 0) {
      EXPECT_TRUE(r.empty());
      EXPECT_FALSE(d.update.NextDue()) << "it does not ask again by itself";
      // Tells apart the two rows without a reply: the silent device stays mute, the restarting one
      // takes a new begin download.
      if (std::string(c.fault).rfind("silent", 0) == 0) {
        EXPECT_TRUE(d.Send(Programming(first_code::kPending)).empty()) << "a silent device answers nothing";
      } else {
        // The begin download again: it starts over at block 1.
        Bytes begin(kFirstBeginSize, 0);
        PutLe(begin, 12, 256, 2);
        PutLe(begin, 14, 1, 2);
        const std::vector<Reply> again = d.Send(Programming(first_code::kBeginDownload, begin));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(Be(again[0].bytes, 52, 4), 1u);
      }
      continue;
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(CodeOf(r[0]), c.code);
    // The width follows the code; reading a status as four bytes would draw in the two bytes
    // behind it.
    EXPECT_EQ(c.code == first_code::kAcknowledge ? Be(r[0].bytes, 52, 2) : Be(r[0].bytes, 52, 4), c.block);
  }
}

TEST(SimFirstUpdate, ABlockThatDoesNotComeIsAskedForAgainAfterTheRepeatPeriod) {
  Device d("5.14.38");
  EXPECT_EQ(d.Control("update-first set repeat=200"), "ok");
  d.ToFirstBlock();
  const auto due = d.update.NextDue();
  ASSERT_TRUE(due);
  // Tick is given the time, so the test steps to one millisecond before the due moment and then
  // onto it without sleeping. The due moment itself already counts.
  EXPECT_TRUE(d.update.Tick(d.model.id, *due - std::chrono::milliseconds(1)).empty());
  const std::vector<Reply> r = d.update.Tick(d.model.id, *due);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), first_code::kRepeatWanted);
  EXPECT_EQ(Be(r[0].bytes, 52, 4), 1u);
  d.Send(Block(1, kRecords1, 800));
  const auto next = d.update.NextDue();
  ASSERT_TRUE(next);
  EXPECT_GT(*next, *due) << "the period starts again with the next request";
}

// The configuration (96) a program sends: guard pair, then the record with `mac` at record
// bytes 8-13 and `serial` at 15-18.
Request Configuration(const Mac& mac, uint32_t serial) {
  // The 8 guard bytes stay zero here and shift the record, putting the address at payload byte 16
  // and the serial number at 23. Serial 26351001 is 01921599 hex and is stored as 99 15 92 01.
  Bytes payload(kFirstConfigurationSize, 0);
  std::copy(mac.begin(), mac.end(), payload.begin() + 8 + 8);
  PutLe(payload, 8 + 15, serial, 4);
  return Programming(first_code::kConfiguration, payload);
}

// The address sits at byte 22, as in the requests. copy_n does not check the length, so call this
// only on a reply known to have arrived.
Mac MacOf(const Reply& r) {
  Mac m{};
  std::copy_n(r.bytes.begin() + 22, m.size(), m.begin());
  return m;
}

// A new unit on a port is known by the MAC address its configuration gives it from then
// on, its options request first; on the network it keeps the identity it had for the
// whole update. A zero address or serial number gives none.
TEST(SimFirstUpdate, OnAPortTheUnitTakesTheIdentityItsConfigurationGivesAtOnce) {
  const Mac given{0x00, 0x1B, 0xC5, 0x00, 0x90, 0x07};
  const Mac none{};
  struct Case {
    const char* name;
    bool onPort;
    Mac mac;
    uint32_t serial;
    Mac after;  // its MAC address afterwards
    uint32_t serialAfter;
  };
  // Address and serial number are taken separately: the row with a zero address keeps kMac and
  // still gets its new serial number.
  const Case cases[] = {
      {"new unit on a port", true, given, 26351001, given, 26351001},
      {"new unit on the network", false, given, 26351001, kMac, 2412345},
      {"reworked unit on a port: a serial number only", true, none, 26351002, kMac, 26351002},
      {"nothing given", true, none, 0, kMac, 2412345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device d("5.14.38");
    d.onPort = c.onPort;
    d.Send(Standard(9, kPassword));
    ASSERT_EQ(d.Send(Programming(first_code::kPending)).size(), 1u);
    const std::vector<Reply> options = d.Send(Configuration(c.mac, c.serial));
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(CodeOf(options[0]), first_code::kOptionsWanted);
    EXPECT_EQ(MacOf(options[0]), c.after) << "the options request already carries its address";
    // Replies carry the serial number at byte 36, least significant byte first.
    EXPECT_EQ(Le(options[0].bytes, 36, 4), c.serialAfter);
    EXPECT_EQ(d.model.id.mac, c.after);
    EXPECT_EQ(Le(*d.model.Record("CFG_1"), 0, 4), c.serialAfter) << "section 1 begins with the serial number";
  }
}

TEST(SimFirstUpdate, AReworkedUnitThatTookASerialNumberReportsIt) {
  Device d("5.14.38");
  d.onPort = true;
  // The second module matters: with more to load, the unit asks for a configuration after the
  // first one instead of reporting completion. serial-invalid makes it report serial number 0
  // until it is given one.
  EXPECT_EQ(d.Control("update-first set modules=256:1,256:2 serial-invalid=1"), "ok");
  d.Send(Standard(9, kPassword));
  std::vector<Reply> r = d.Send(Programming(first_code::kPending));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Le(r[0].bytes, 36, 4), 0u) << "it has no serial number yet";
  // The steps are written out because ToFirstBlock sends a configuration without a serial number.
  // The zero address leaves the unit's own in place.
  d.Send(Configuration(Mac{}, 26351003));
  d.Send(Programming(first_code::kOptions, Bytes(kFirstOptionsSize, 0)));
  Bytes begin(kFirstBeginSize, 0);
  PutLe(begin, 12, 256, 2);
  PutLe(begin, 14, 1, 2);
  d.Send(Programming(first_code::kBeginDownload, begin));
  // On a port the CRC covers 400 bytes, not 800.
  d.Send(Block(1, kRecords1 + kEnd, 400));
  d.Send(Programming(first_code::kEndOfModule, Bytes(9, 0)));
  r = d.Send(Programming(first_code::kPending));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(CodeOf(r[0]), first_code::kConfigurationWanted);
  // The number given during the first module must still be reported when the second one starts.
  EXPECT_EQ(Le(r[0].bytes, 36, 4), 26351003u);
}

}  // namespace
}  // namespace devsim
