// The private test network and the device simulator, proved with plain sockets from the
// host namespace: which devices hear a request depends on where it was sent, replies come
// back to the request's source, and the router makes subnet C reachable only by unicast
// and directed broadcast. Runs under netns.sh (see README.md).
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/device_constants.h"
#include "devsim_client.h"

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Each pair fills offsets 0 and 4 of a header and tells the format: Decode uses the first two
// pairs to separate standard from newer replies. The third pair is used in one test case, which
// expects the device to record the request but not answer it.
constexpr uint32_t kStd1 = 0x673FB123, kStd2 = 0xA121E7D5;
constexpr uint32_t kNew1 = 0x5A837B91, kNew2 = 0xEE4BAB32;
constexpr uint32_t kDig1 = 0x2381D765, kDig2 = 0x10B32FE1;

// at() throws on a buffer that is too short, so a truncated packet fails the test instead of
// reading past its end. The top byte is widened to uint32_t before the shift because a byte of
// 0x80 or more shifted by 24 does not fit a signed int.
uint32_t Be32(const Bytes& b, size_t o) {
  return (uint32_t{b.at(o)} << 24) | (uint32_t{b.at(o + 1)} << 16) | (uint32_t{b.at(o + 2)} << 8) |
         b.at(o + 3);
}
uint16_t Be16(const Bytes& b, size_t o) { return static_cast<uint16_t>((b.at(o) << 8) | b.at(o + 1)); }
// Writes in place and never grows the vector, so the caller must size the buffer first. The shifts
// run 24, 16, 8, 0, which puts the most significant byte at the lowest offset.
void PutBe32(Bytes& b, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(o + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PutBe16(Bytes& b, size_t o, uint16_t v) {
  b.at(o) = static_cast<uint8_t>(v >> 8);
  b.at(o + 1) = static_cast<uint8_t>(v);
}

// XORs each byte with a table entry and a counter, so the same call both scrambles and
// unscrambles. The table index runs 0 to 16 and the counter 1 to 253, and both restart on every
// call; the buffer must therefore start at the first byte of the datagram, or the two ends would
// use different keystreams.
void Scramble(Bytes& b) {
  const auto& t = corva::kDefaultScramblerTable;
  size_t i = 0;
  unsigned c = 1;
  for (auto& x : b) {
    x = static_cast<uint8_t>(x ^ t[i] ^ c);
    i = i == 16 ? 0 : i + 1;
    c = c == 253 ? 1 : c + 1;
  }
}

uint32_t Ip(const char* text) {
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
  return ntohl(a.s_addr);
}

std::string IpText(uint32_t ip) {
  in_addr a{htonl(ip)};
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, buf, sizeof buf);
}

using Mac = std::array<uint8_t, 6>;
// Test devices get MACs of their own pattern, not the simulator's default.
Mac MacFor(const char* ip) {
  const uint32_t v = Ip(ip);
  return {0x02, 0xE2, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
std::string MacText(const Mac& m) {
  // Six hex pairs and five colons make 17 characters, plus the terminating zero.
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return buf;
}

// The standard discovery request as a program builds it (before scrambling).
Bytes StandardDiscovery(uint32_t ifAddr, uint32_t ifMask, const Mac* mac = nullptr) {
  // A bare 44-byte header without payload. Fields that are not written below stay zero.
  Bytes b(44, 0);
  PutBe32(b, 0, kStd1);
  PutBe32(b, 4, kStd2);
  PutBe16(b, 8, 0x4242);
  // The request code. The announcement that answers it carries 0x8001 at the same offset, that is,
  // the same code with the top bit set.
  PutBe16(b, 10, 1);
  // All ones in the family and device fields address every type of device; replies carry the
  // sender's own values at these offsets, 12 and 16.
  PutBe32(b, 12, 0xFFFFFFFF);
  PutBe32(b, 16, 0xFFFFFFFF);
  // Without a MAC these six bytes stay zero, and a device takes the request as addressed to no one
  // in particular. With one, only the device that owns it should answer.
  if (mac) std::copy(mac->begin(), mac->end(), b.begin() + 20);
  PutBe32(b, 26, ifAddr);
  PutBe32(b, 30, ifMask);
  return b;
}

// The newer header has the same length but another layout: the code sits at offset 8 instead of 10
// and the MAC at 10 instead of 20. It is sent as built, without scrambling.
Bytes NewerDiscovery(const Mac* mac = nullptr) {
  Bytes b(44, 0);
  PutBe32(b, 0, kNew1);
  PutBe32(b, 4, kNew2);
  PutBe16(b, 8, 1);
  if (mac) std::copy(mac->begin(), mac->end(), b.begin() + 10);
  return b;
}

// Address and port are in host byte order, already converted by Collect.
struct Datagram {
  uint32_t from = 0;
  uint16_t port = 0;
  Bytes bytes;
};

// Owns one socket from construction to destruction. Setup problems are recorded as non-fatal
// failures, so the object always exists and a later Send or Collect may fail as well.
class Udp {
 public:
  Udp(const char* bindIp, const char* device = nullptr) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd_, 0);
    const int one = 1;
    // Without this option the kernel refuses to send to a broadcast address.
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (device) {
      EXPECT_EQ(setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, device, std::strlen(device)), 0) << device;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays zero, so the kernel picks a free one. Binding to a specific unicast address
    // fixes the request's source and also means that only datagrams sent to that address are
    // received, so a reply that was broadcast instead would be missed and the test would fail.
    a.sin_addr.s_addr = htonl(Ip(bindIp));
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << bindIp << ": " << std::strerror(errno);
  }
  ~Udp() { close(fd_); }

  // Selects the outgoing interface by its local address. The socket does not join the group; it
  // only sends to it and gets the replies by unicast.
  void SetMulticastInterface(const char* ip) {
    ip_mreqn m{};
    m.imr_address.s_addr = htonl(Ip(ip));
    EXPECT_EQ(setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m), 0);
  }

  void Send(uint32_t ip, uint16_t port, const Bytes& b) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(ip);
    EXPECT_EQ(sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(b.size()))
        << IpText(ip) << ": " << std::strerror(errno);
  }

  // Receives until `done` holds and then `grace` longer (to catch replies that should not
  // come), or until `limit`.
  std::vector<Datagram> Collect(const std::function<bool(const std::vector<Datagram>&)>& done,
                                milliseconds limit = milliseconds(5000),
                                milliseconds grace = milliseconds(150)) {
    std::vector<Datagram> got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool finishing = false;
    for (;;) {
      // Checked before every wait, and only until it first holds; after that the loop just drains
      // the grace period.
      if (!finishing && done(got)) {
        finishing = true;
        // Takes the earlier of the two deadlines, so the grace never extends the limit. With the
        // defaults, success after 40 ms ends the wait at about 190 ms, while success after 4950 ms
        // still ends it at 5000 ms.
        deadline = std::min(deadline, std::chrono::steady_clock::now() + grace);
      }
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      // The cast drops fractions of a millisecond, so less than 1 ms left counts as expired. This
      // also keeps zero and negative timeouts away from poll, where a negative one would wait
      // forever.
      if (left <= 0) return got;
      pollfd p{fd_, POLLIN, 0};
      // A timeout and an interrupted call are handled alike: the loop goes round and works out the
      // remaining time again.
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      got.push_back({ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), Bytes(buf, buf + n)});
    }
  }

 private:
  int fd_ = -1;
};

// For a newer reply, plain holds the bytes exactly as they arrived.
struct Reply {
  uint32_t from = 0;
  uint16_t port = 0;
  bool newer = false;
  bool scrambledOnWire = false;
  uint16_t code = 0;
  Bytes plain;  // header + payload, unscrambled
};

Reply Decode(const Datagram& d) {
  Reply r{d.from, d.port, false, false, 0, d.bytes};
  // Too short for a header: the code stays 0, so the datagram is never counted as an announcement,
  // but it is still handed on for CheckReplies to reject.
  if (d.bytes.size() < 44) return r;
  if (Be32(d.bytes, 0) == kNew1 && Be32(d.bytes, 4) == kNew2) {
    r.newer = true;
    r.code = Be16(d.bytes, 8);
    return r;
  }
  // No known pair in clear text, so the bytes are taken as scrambled. A standard reply sent in the
  // clear skips this and keeps scrambledOnWire false, which CheckReplies reports.
  if (!(Be32(d.bytes, 0) == kStd1 && Be32(d.bytes, 4) == kStd2)) {
    Scramble(r.plain);
    r.scrambledOnWire = true;
  }
  // Checked again after unscrambling: bytes that still show no standard pair keep code 0.
  if (Be32(r.plain, 0) == kStd1 && Be32(r.plain, 4) == kStd2) r.code = Be16(r.plain, 10);
  return r;
}

std::vector<Reply> DecodeAll(const std::vector<Datagram>& ds) {
  std::vector<Reply> out;
  for (const auto& d : ds) out.push_back(Decode(d));
  return out;
}

// Counts datagrams, not devices, so a device that announces itself twice adds two. Collect uses
// this count to decide when enough has arrived.
size_t CountAnnouncements(const std::vector<Datagram>& ds) {
  size_t n = 0;
  for (const auto& d : ds) n += Decode(d).code == 0x8001;
  return n;
}

// A set hides repeated announcements from one device; CheckReplies finds those by comparing the
// full list of codes.
std::set<std::string> Announcers(const std::vector<Reply>& rs) {
  std::set<std::string> s;
  for (const auto& r : rs)
    if (r.code == 0x8001) s.insert(IpText(r.from));
  return s;
}

// One row serves both to create a device in the simulator and to check its replies, so the two
// cannot drift apart.
struct SimDevice {
  const char* sim;  // environment variable of the control socket
  const char* ip;
  uint32_t family;
  uint32_t device;
  bool newer;
  const char* name;
};

// Addresses and names must be unique: the MAC is derived from the address, and CheckReplies groups
// replies by name. The expected sets in the tests below list these addresses by hand and must
// follow any change here.
const SimDevice kDevices[] = {
    {"QV_SIM_A", "192.0.2.10", 2048, 1, false, "A-master"},
    {"QV_SIM_A", "192.0.2.11", 1, 1, false, "A-ntp-clock"},
    {"QV_SIM_A", "192.0.2.12", 2072, 1, true, "A-newer"},
    {"QV_SIM_B", "198.51.100.10", 2065, 1, false, "B-master"},
    {"QV_SIM_B", "198.51.100.11", 4, 1, false, "B-ntp-server"},
    {"QV_SIM_B", "198.51.100.12", 2072, 1, true, "B-newer-1"},
    {"QV_SIM_B", "198.51.100.13", 2072, 1, true, "B-newer-2"},
    {"QV_SIM_C", "203.0.113.10", 2065, 2, false, "C-master"},
    {"QV_SIM_C", "203.0.113.11", 2072, 1, true, "C-newer"},
};

// Returns null for an address outside the table, which CheckReplies treats as a failure.
const SimDevice* DeviceAt(uint32_t ip) {
  for (const auto& d : kDevices)
    if (Ip(d.ip) == ip) return &d;
  return nullptr;
}

// The devices are created once and shared by all tests of the suite, so a test that changes
// simulator state has to put it back before the next one runs.
class E2eNetwork : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Tests cannot be skipped from here, so this just returns without creating devices and SetUp
    // does the skipping on the same condition.
    if (!std::getenv("QV_E2E_DIR") || !std::getenv("QV_SIM_A")) return;
    for (const auto& d : kDevices) {
      devsim::Client& c = Sim(d.sim);
      ASSERT_TRUE(c.Connected()) << d.sim;
      const std::string line = std::string("add mac=") + MacText(MacFor(d.ip)) + " ip=" + d.ip +
                               " family=" + std::to_string(d.family) + " device=" +
                               std::to_string(d.device) + " platform=" + (d.newer ? "newer" : "standard") +
                               " fw=5.22.4 name=" + d.name + " serial=" + std::to_string(700000 + (Ip(d.ip) & 255));
      const std::string r = c.Command(line);
      ASSERT_TRUE(devsim::Client::IsOk(r)) << line << " -> " << r;
    }
  }
  static void TearDownTestSuite() {
    for (const auto& d : kDevices) {
      devsim::Client& c = Sim(d.sim);
      if (c.Connected()) c.Command("remove mac=" + MacText(MacFor(d.ip)));
    }
    // Must come after the loop, because Sim would open a new connection for any client that had
    // already been dropped.
    sims().clear();
  }
  void SetUp() override {
    if (!std::getenv("QV_E2E_DIR") || !std::getenv("QV_SIM_A"))
      GTEST_SKIP() << "run under tests/e2e/netns.sh";
  }

  static std::map<std::string, std::unique_ptr<devsim::Client>>& sims() {
    static std::map<std::string, std::unique_ptr<devsim::Client>> m;
    return m;
  }
  // Connects on first use and keeps the client for the rest of the suite, one per environment
  // variable. A failed connection is kept too and not retried, so callers check Connected() or the
  // command's answer.
  static devsim::Client& Sim(const char* env) {
    auto& slot = sims()[env];
    if (!slot) {
      slot = std::make_unique<devsim::Client>();
      slot->Connect(std::getenv(env));
    }
    return *slot;
  }
};

// Checks every reply against the device that sent it.
void CheckReplies(const std::vector<Reply>& rs, bool newer, uint16_t port) {
  // Reply codes for each device in order of arrival, compared as whole lists at the end.
  std::map<std::string, std::vector<uint16_t>> codes;
  for (const auto& r : rs) {
    const SimDevice* d = DeviceAt(r.from);
    // A fatal assertion leaves only this function; the calling test goes on.
    ASSERT_NE(d, nullptr) << "reply from unknown " << IpText(r.from);
    SCOPED_TRACE(d->name);
    EXPECT_EQ(r.port, port) << "a device replies from the port it was asked on";
    EXPECT_EQ(r.newer, newer);
    codes[d->name].push_back(r.code);
    const Mac mac = MacFor(d->ip);
    // The payload starts right after the 44-byte header, so the offsets below are relative to it.
    const size_t p = 44;
    if (r.newer) {
      EXPECT_EQ(r.code, 0x8001);
      EXPECT_EQ(Bytes(r.plain.begin() + 10, r.plain.begin() + 16), Bytes(mac.begin(), mac.end()));
      // Guards the fixed payload offsets that follow, which are partly read without bounds checks.
      ASSERT_GE(r.plain.size(), p + 252);
      EXPECT_EQ(Be32(r.plain, p + 10), 700000 + (Ip(d->ip) & 255)) << "serial";
      EXPECT_EQ(Be32(r.plain, p + 14), d->family);
      EXPECT_EQ(Be32(r.plain, p + 18), d->device);
    } else {
      EXPECT_TRUE(r.scrambledOnWire) << "standard replies travel scrambled";
      EXPECT_EQ(Be32(r.plain, 12), d->family);
      EXPECT_EQ(Be32(r.plain, 16), d->device);
      EXPECT_EQ(Bytes(r.plain.begin() + 20, r.plain.begin() + 26), Bytes(mac.begin(), mac.end()));
    }
    if (r.code == 0x8001) {
      ASSERT_GE(r.plain.size(), p + 252);
      // These three bytes are the version 5.22.4 that SetUpTestSuite gave each device.
      EXPECT_EQ(r.plain[p + 0], 5);
      EXPECT_EQ(r.plain[p + 1], 22);
      EXPECT_EQ(r.plain[p + 2], 4);
      // The name is read up to its terminating zero.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.plain[p + 135])), d->name);
      EXPECT_EQ(Be32(r.plain, p + 231), Ip(d->ip));
      EXPECT_EQ(Be32(r.plain, p + 235), 0xFFFFFF00u);
    }
  }
  // What follows the announcement, so that the program's object becomes ready.
  for (const auto& [name, list] : codes) {
    const SimDevice* d = nullptr;
    for (const auto& k : kDevices)
      if (name == k.name) d = &k;
    // A newer device is expected to send the announcement and nothing else. Standard devices add
    // two more replies depending on family: B-ntp-server (4) must give 0x8001, 0x8003, 0x8003 and
    // B-master (2065) must give 0x8001, 0x800D, 0x800D. Because whole lists are compared, a
    // missing, repeated or reordered reply fails.
    std::vector<uint16_t> want{0x8001};
    if (!d->newer && (d->family == 1 || d->family == 4)) want = {0x8001, 0x8003, 0x8003};
    if (!d->newer && d->family >= 2048) want = {0x8001, 0x800D, 0x800D};
    EXPECT_EQ(list, want) << name;
  }
}

// One discovery request, described by how it leaves the host, and the exact set of addresses that
// must answer it.
struct Route {
  const char* what;
  const char* bindIp;
  const char* device;       // SO_BINDTODEVICE, or none
  const char* multicastIf;  // IP_MULTICAST_IF, or none
  const char* dst;
  uint16_t port;
  bool newer;
  std::set<std::string> expect;
};

void RunRoute(const Route& c) {
  SCOPED_TRACE(c.what);
  Udp s(c.bindIp, c.device);
  if (c.multicastIf) s.SetMulticastInterface(c.multicastIf);
  if (c.newer) {
    // The newer format goes out unscrambled; the standard one below is scrambled as its last step,
    // after all fields are set.
    s.Send(Ip(c.dst), c.port, NewerDiscovery());
  } else {
    Bytes req = StandardDiscovery(Ip(c.bindIp), 0xFFFFFF00);
    Scramble(req);
    s.Send(Ip(c.dst), c.port, req);
  }
  const size_t want = c.expect.size();
  // Stops waiting once as many announcements are in as devices are expected. The grace period
  // after that has two jobs: it catches devices that should have stayed silent, and it lets the
  // replies that follow the last announcement arrive before CheckReplies looks for them.
  const auto got = DecodeAll(s.Collect([&](const auto& d) { return CountAnnouncements(d) >= want; }));
  EXPECT_EQ(Announcers(got), c.expect);
  CheckReplies(got, c.newer, c.port);
}

TEST_F(E2eNetwork, StandardDiscoveryIsHeardOnlyOnTheSubnetItWasSentTo) {
  const Route cases[] = {
      {"subnet broadcast A", "192.0.2.1", nullptr, nullptr, "192.0.2.255", 6163, false,
       {"192.0.2.10", "192.0.2.11"}},
      {"limited broadcast pinned to ethA", "192.0.2.1", "ethA", nullptr, "255.255.255.255", 6163, false,
       {"192.0.2.10", "192.0.2.11"}},
      {"limited broadcast pinned to ethB", "198.51.100.1", "ethB", nullptr, "255.255.255.255", 6163,
       false, {"198.51.100.10", "198.51.100.11"}},
      {"subnet broadcast B", "198.51.100.1", nullptr, nullptr, "198.51.100.255", 6163, false,
       {"198.51.100.10", "198.51.100.11"}},
      {"multicast on A", "192.0.2.1", nullptr, "192.0.2.1", "224.0.1.255", 6172, false,
       {"192.0.2.10", "192.0.2.11"}},
      {"multicast on B", "198.51.100.1", nullptr, "198.51.100.1", "224.0.1.255", 6172, false,
       {"198.51.100.10", "198.51.100.11"}},
  };
  for (const auto& c : cases) RunRoute(c);
}

TEST_F(E2eNetwork, NewerPlatformDiscoveryIsHeardOnlyByNewerDevicesOfThatSubnet) {
  // The newer format uses its own group and ports: 6312 for multicast and 6310 for broadcast,
  // against 6172 and 6163 for the standard one.
  const Route cases[] = {
      {"multicast on B", "198.51.100.1", nullptr, "198.51.100.1", "224.0.1.239", 6312, true,
       {"198.51.100.12", "198.51.100.13"}},
      {"multicast on A", "192.0.2.1", nullptr, "192.0.2.1", "224.0.1.239", 6312, true, {"192.0.2.12"}},
      {"limited broadcast pinned to ethA", "192.0.2.1", "ethA", nullptr, "255.255.255.255", 6310, true,
       {"192.0.2.12"}},
      {"subnet broadcast B", "198.51.100.1", nullptr, nullptr, "198.51.100.255", 6310, true,
       {"198.51.100.12", "198.51.100.13"}},
  };
  for (const auto& c : cases) RunRoute(c);
}

TEST_F(E2eNetwork, SubnetCIsReachedThroughTheRouterOnlyByUnicastAndDirectedBroadcast) {
  const Route cases[] = {
      {"unicast standard to C", "198.51.100.1", nullptr, nullptr, "203.0.113.10", 6163, false,
       {"203.0.113.10"}},
      {"unicast newer to C", "198.51.100.1", nullptr, nullptr, "203.0.113.11", 6310, true,
       {"203.0.113.11"}},
      {"directed broadcast to C", "198.51.100.1", nullptr, nullptr, "203.0.113.255", 6163, false,
       {"203.0.113.10"}},
      {"directed broadcast to C, newer", "198.51.100.1", nullptr, nullptr, "203.0.113.255", 6310, true,
       {"203.0.113.11"}},
  };
  for (const auto& c : cases) RunRoute(c);
}

// A unicast request to 192.0.2.10 in several forms: only a scrambled standard discovery
// addressed to no device or to this one is answered. Every form reaches the device, and it
// keeps what it received.
TEST_F(E2eNetwork, DeviceAnswersOnlyAProperDiscoveryMeantForIt) {
  const Mac own = MacFor("192.0.2.10");
  const Mac other = MacFor("192.0.2.11");
  // A null kind means the device is expected to keep no record of the request at all.
  struct Case {
    const char* what;
    std::function<Bytes()> build;  // the bytes as put on the wire
    bool answered;
    const char* kind;              // as the simulator records it
  };
  // Takes its argument by value, so it returns a scrambled copy.
  auto scrambled = [](Bytes b) {
    Scramble(b);
    return b;
  };
  const uint32_t ifA = Ip("192.0.2.1");
  const Case cases[] = {
      {"own MAC", [&] { return scrambled(StandardDiscovery(ifA, 0xFFFFFF00, &own)); }, true, "standard"},
      {"no MAC", [&] { return scrambled(StandardDiscovery(ifA, 0xFFFFFF00)); }, true, "standard"},
      {"another device's MAC", [&] { return scrambled(StandardDiscovery(ifA, 0xFFFFFF00, &other)); },
       false, nullptr},
      {"not scrambled", [&] { return StandardDiscovery(ifA, 0xFFFFFF00); }, false, "standard-plain"},
      {"display-digit pair",
       [&] {
         Bytes b = StandardDiscovery(ifA, 0xFFFFFF00);
         // Only the leading pair differs from a valid request, so the case tests the pair and
         // nothing else.
         PutBe32(b, 0, kDig1);
         PutBe32(b, 4, kDig2);
         return b;
       },
       false, "digits"},
      {"reply bit set",
       [&] {
         Bytes b = StandardDiscovery(ifA, 0xFFFFFF00);
         PutBe16(b, 10, 0x8001);
         return scrambled(b);
       },
       false, "standard"},
      {"family not all ones",
       [&] {
         Bytes b = StandardDiscovery(ifA, 0xFFFFFF00);
         PutBe32(b, 12, 0);
         return scrambled(b);
       },
       false, "standard"},
      {"newer pair on the standard port", [&] { return NewerDiscovery(); }, false, "newer"},
  };
  // Each request is followed by a proper one (the sentinel): a unicast request is answered at
  // once and in order, so once the sentinel's answer is in, any answer to the first one
  // would be too.
  Bytes sentinel = StandardDiscovery(ifA, 0xFFFFFF00, &own);
  Scramble(sentinel);
  devsim::Client& sim = Sim("QV_SIM_A");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The record outlasts a single case, so it is cleared first; otherwise the count checked below
    // would include earlier requests.
    ASSERT_TRUE(devsim::Client::IsOk(sim.Command("received mac=" + MacText(own) + " clear")));
    Udp s("192.0.2.1");
    const Bytes wire = c.build();
    s.Send(Ip("192.0.2.10"), 6163, wire);
    s.Send(Ip("192.0.2.10"), 6163, sentinel);
    // The sentinel always earns one answer, so a request that should be ignored gives 1 in total
    // and a valid one gives 2. A wrong answer to the first request would raise 1 to 2 and fail.
    const size_t want = c.answered ? 2 : 1;
    const auto got = s.Collect([&](const auto& d) { return CountAnnouncements(d) >= want; },
                               milliseconds(5000), milliseconds(100));
    EXPECT_EQ(CountAnnouncements(got), want);

    // What the device kept: the request (unless it was for another device), then the sentinel.
    const std::string rec = sim.Command("received mac=" + MacText(own));
    std::vector<std::string> words;
    // Splits the answer at spaces into "ok", the number of records, and then one word per record.
    for (size_t pos = 0; pos < rec.size();) {
      const size_t sp = rec.find(' ', pos);
      words.push_back(rec.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos));
      pos = sp == std::string::npos ? rec.size() : sp + 1;
    }
    // Even when the first request was not kept, the sentinel leaves one record, so three words is
    // the minimum.
    ASSERT_GE(words.size(), 3u) << rec;
    EXPECT_EQ(words[0], "ok");
    EXPECT_EQ(words[1], c.kind ? "2" : "1") << rec;
    if (!c.kind) continue;  // addressed to another device: not kept
    const std::string& first = words[2];
    // Compares just the beginning, because the source port after the colon is chosen by the kernel
    // and differs on each run.
    EXPECT_EQ(first.rfind("port=6163,from=192.0.2.1:", 0), 0u) << first;
    EXPECT_NE(first.find(std::string(",to=192.0.2.10,kind=") + c.kind + ","), std::string::npos) << first;
    // The simulator records standard requests unscrambled and the other kinds as they came, so the
    // expected bytes are unscrambled for "standard" alone.
    Bytes decoded = wire;
    if (std::string(c.kind) == "standard") Scramble(decoded);
    std::string hex;
    for (uint8_t b : decoded) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", b);
      hex += h;
    }
    EXPECT_NE(first.find(",hex=" + hex), std::string::npos) << first;
  }
}

TEST_F(E2eNetwork, SilencedDeviceHearsButDoesNotAnswer) {
  devsim::Client& sim = Sim("QV_SIM_B");
  const std::string mac = MacText(MacFor("198.51.100.10"));
  ASSERT_EQ(sim.Command("silence mac=" + mac + " on"), "ok silence on");
  Route r{"silenced", "198.51.100.1", nullptr, nullptr, "198.51.100.255", 6163, false, {"198.51.100.11"}};
  RunRoute(r);
  // Restores the shared device for later tests, and the second RunRoute proves that it answers
  // again.
  ASSERT_EQ(sim.Command("silence mac=" + mac + " off"), "ok silence off");
  r.expect = {"198.51.100.10", "198.51.100.11"};
  RunRoute(r);
  EXPECT_EQ(sim.Command("silence mac=" + mac + " maybe").rfind("error", 0), 0u);
}

TEST_F(E2eNetwork, RemovedDeviceIsGoneAndItsAddressWithIt) {
  devsim::Client& sim = Sim("QV_SIM_A");
  ASSERT_TRUE(devsim::Client::IsOk(sim.Command("add ip=192.0.2.99 family=2048 device=3")));
  // The default pattern is 02:51 followed by the four address octets, here 02:51:c0:00:02:63. The
  // removal below needs it, because the device was added without a MAC.
  const std::string mac = MacText({0x02, 0x51, 192, 0, 2, 99});  // the simulator's default MAC
  // A different MAC is given on purpose, so that the address is the only thing that clashes.
  EXPECT_EQ(sim.Command("add ip=192.0.2.99 family=2048 device=3 mac=02:00:00:00:00:01"),
            "error duplicate ip 192.0.2.99");
  Route r{"with the extra device", "192.0.2.1", nullptr, nullptr, "192.0.2.255", 6163, false,
          {"192.0.2.10", "192.0.2.11", "192.0.2.99"}};
  {
    // Sent by hand rather than through RunRoute, because CheckReplies looks each sender up in
    // kDevices and would fail on 192.0.2.99.
    SCOPED_TRACE(r.what);
    Udp s(r.bindIp);
    Bytes req = StandardDiscovery(Ip(r.bindIp), 0xFFFFFF00);
    Scramble(req);
    s.Send(Ip(r.dst), r.port, req);
    // Three announcements: the two standard devices of subnet A and the extra one.
    const auto got = DecodeAll(s.Collect([&](const auto& d) { return CountAnnouncements(d) >= 3; }));
    EXPECT_EQ(Announcers(got), r.expect);
  }
  ASSERT_EQ(sim.Command("remove mac=" + mac), "ok removed");
  // Removing it a second time must fail, which shows that the first removal really took the device
  // out.
  EXPECT_EQ(sim.Command("remove mac=" + mac).rfind("error no such device", 0), 0u);
  r.expect = {"192.0.2.10", "192.0.2.11"};
  RunRoute(r);
}

}  // namespace
