// The simulator on the private test network: its changed-underneath mode driven by the
// control command `underneath`. A change made at once (`now=1`) is one field of one record,
// sent to the program that last asked the device something when the mode's draw says so
// and otherwise never; either way the next read of the records (the announcement request)
// carries the changed record; `off` ends the mode. The requests are built here, scrambled
// as on the wire, from a socket of the host's adapter A.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devsim_udp_fixture.h"
#include "sim_wire.h"

namespace {

using devsim::Bytes;

constexpr char kMacText[] = "02:51:56:00:44:04";
const devsim::Mac kMac = {0x02, 0x51, 0x56, 0x00, 0x44, 0x04};
constexpr uint16_t kStatusRead = 5;
constexpr uint16_t kSequenceReply = 0x8003;
constexpr uint16_t kStatusReply = 0x8005;
// The records an NTP server sends with its announcement (the full burst): its sequences.
const std::vector<std::string> kSequences = {"SEQ_0", "SEQ_1", "SEQ_2"};

// One datagram from the device, unscrambled: its reply code and payload.
struct Datagram {
  uint16_t code = 0;
  Bytes payload;
};

// The change `underneath ... now=1` reports: "changed=NAME:AT:SIZE sent=0|1".
struct Changed {
  std::string record;
  size_t at = 0;
  size_t size = 0;
  bool sent = false;
};

std::optional<std::string> Word(const std::string& reply, const std::string& key) {
  std::istringstream words(reply);
  std::string w;
  while (words >> w)
    if (w.rfind(key + "=", 0) == 0) return w.substr(key.size() + 1);
  return std::nullopt;
}

class UnderneathOverUdp : public devsim_e2e::DevsimUdpTest {
 protected:
  void SetUp() override {
    Start(kMacText, "family=4 device=1 burst=full records=plausible", 6163);
    if (HasFatalFailure()) return;
    // The device learns where the program is: the last request it heard came from here.
    const std::vector<Datagram> first = Read();
    ASSERT_EQ(SequencesOf(first).size(), kSequences.size()) << "the announcement carried no sequences";
  }

  // A standard request to the device, scrambled as on the wire.
  void Send(uint16_t code, const Bytes& payload = {}) {
    Bytes b(devsim::kHeaderSize, 0);
    devsim::PutBe32(b, 0, devsim::kStandardMagic1);
    devsim::PutBe32(b, 4, devsim::kStandardMagic2);
    devsim::PutBe16(b, 10, code);
    devsim::PutBe32(b, 12, 0xFFFFFFFFu);
    devsim::PutBe32(b, 16, 0xFFFFFFFFu);
    std::copy(kMac.begin(), kMac.end(), b.begin() + 20);
    b.insert(b.end(), payload.begin(), payload.end());
    devsim::Scramble(b.data(), b.size());
    SendDatagram(b);
  }

  // The next datagram from the device (none within `ms`: code 0).
  Datagram Receive(int ms = 10000) {
    pollfd p{fd_, POLLIN, 0};
    Datagram d;
    if (::poll(&p, 1, ms) <= 0) return d;
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < static_cast<ssize_t>(devsim::kHeaderSize)) return d;
    EXPECT_EQ(from.sin_addr.s_addr, to_.sin_addr.s_addr) << "a datagram from another address";
    Bytes b(buf, buf + n);
    devsim::Scramble(b.data(), b.size());
    d.code = devsim::GetBe16(b, 10);
    d.payload.assign(b.begin() + static_cast<long>(devsim::kHeaderSize), b.end());
    return d;
  }

  // Everything the device sends up to its answer to a status read sent behind `code` (a
  // device answers a program's unicast requests in order): what `code` brought, and
  // anything the device sent by itself before.
  std::vector<Datagram> ReadThenFence(std::optional<uint16_t> code) {
    if (code) Send(*code);
    Send(kStatusRead);
    std::vector<Datagram> got;
    for (;;) {
      Datagram d = Receive();
      if (d.code == 0) {
        ADD_FAILURE() << "the device's answer to the status read never came";
        return got;
      }
      if (d.code == kStatusReply) return got;
      got.push_back(std::move(d));
    }
  }
  // The records of an announcement request (the device's records, as a program reads them).
  std::vector<Datagram> Read() { return ReadThenFence(devsim::kCmdDiscover); }

  // The sequences among `datagrams`, by name, each as it came first; a sequence that came
  // again is counted in `again`, or without it a failure.
  static std::map<std::string, Bytes> SequencesOf(const std::vector<Datagram>& datagrams, int* again = nullptr) {
    std::map<std::string, Bytes> out;
    for (const Datagram& d : datagrams) {
      if (d.code != kSequenceReply || d.payload.empty()) continue;
      const std::string name = "SEQ_" + std::to_string(d.payload[0]);
      if (out.count(name)) {
        EXPECT_TRUE(again) << name << " came twice";
        if (again) ++*again;
        continue;
      }
      out[name] = Bytes(d.payload.begin() + 1, d.payload.end());
    }
    return out;
  }

  // Each sequence as the device holds it (`section`).
  std::map<std::string, Bytes> Held() {
    std::map<std::string, Bytes> out;
    for (const std::string& name : kSequences) {
      const std::string r = Ok(std::string("section mac=") + kMacText + " name=" + name);
      Bytes b;
      for (size_t i = 3; i + 1 < r.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(r.substr(i, 2), nullptr, 16)));
      out[name] = b;
    }
    return out;
  }

  // One change at once: what the reply names.
  Changed ChangeNow() {
    const std::string r = Ok(std::string("underneath mac=") + kMacText + " now=1");
    Changed c;
    const std::optional<std::string> field = Word(r, "changed");
    const std::optional<std::string> sent = Word(r, "sent");
    EXPECT_TRUE(field && sent) << r;
    if (!field || !sent) return c;
    const size_t a = field->find(':'), b = field->find(':', a + 1);
    c.record = field->substr(0, a);
    c.at = std::stoul(field->substr(a + 1, b - a - 1));
    c.size = std::stoul(field->substr(b + 1));
    c.sent = *sent == "1";
    return c;
  }

  // One whole field changed: only `c`'s record, only inside its stretch, and something
  // there differs.
  static void ExpectOneFieldChanged(const std::map<std::string, Bytes>& before, const std::map<std::string, Bytes>& after,
                                    const Changed& c) {
    ASSERT_TRUE(before.count(c.record)) << c.record << " is none of the device's sequences";
    for (const std::string& name : kSequences) {
      if (name != c.record) {
        EXPECT_EQ(after.at(name), before.at(name)) << name << " changed too";
        continue;
      }
      const Bytes& was = before.at(name);
      const Bytes& now = after.at(name);
      ASSERT_EQ(now.size(), was.size());
      ASSERT_LE(c.at + c.size, was.size());
      bool differs = false;
      for (size_t i = 0; i < was.size(); ++i) {
        const bool inside = i >= c.at && i < c.at + c.size;
        if (!inside) {
          EXPECT_EQ(now[i], was[i]) << name << " byte " << i << " outside the field changed";
        }
        differs = differs || (inside && now[i] != was[i]);
      }
      EXPECT_TRUE(differs) << name << " bytes " << c.at << "+" << c.size << " hold what they held";
    }
  }

};

// Announced: the changed record reaches the program at once, as the device holds it; the
// next read carries it too. Never sent: nothing reaches the program before the answer to
// its next request, and the next read carries the changed record.
struct ChangeCase {
  const char* name;
  int announce;  // percent
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
std::string CaseName(const ::testing::TestParamInfo<ChangeCase>& c) { return c.param.name; }

class UnderneathNow : public UnderneathOverUdp, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(UnderneathNow, OneWholeFieldChangesAndTheNextReadReturnsIt) {
  const ChangeCase& c = GetParam();
  // Reads change nothing by themselves here and bring no second copies: only `now=1` does.
  const std::string on = Ok(std::string("underneath mac=") + kMacText + " seed=9041 change=0 forge=0 announce=" +
                            std::to_string(c.announce));
  EXPECT_EQ(on.rfind("ok on ", 0), 0u) << on;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("change " + std::to_string(round + 1));
    const std::map<std::string, Bytes> before = Held();
    const Changed changed = ChangeNow();
    EXPECT_EQ(changed.sent, c.announce == 100) << "sent as the mode's draw says";
    const std::map<std::string, Bytes> after = Held();
    ExpectOneFieldChanged(before, after, changed);
    // What came by itself before the answer to the next request: the changed record
    // alone, announced, or nothing.
    const std::map<std::string, Bytes> unasked = SequencesOf(ReadThenFence(std::nullopt));
    if (changed.sent) {
      ASSERT_EQ(unasked.size(), 1u) << "the change was not sent, or more with it";
      ASSERT_TRUE(unasked.count(changed.record)) << "another record was sent";
      EXPECT_EQ(unasked.at(changed.record), after.at(changed.record));
    } else {
      EXPECT_TRUE(unasked.empty()) << "a change never to be sent was sent";
    }
    const std::map<std::string, Bytes> read = SequencesOf(Read());
    EXPECT_EQ(read, after) << "the next read does not return what the device holds";
  }
}

INSTANTIATE_TEST_SUITE_P(Sent, UnderneathNow,
                         ::testing::Values(ChangeCase{"Announced", 100}, ChangeCase{"NeverSent", 0}),
                         CaseName);

// `off` ends the mode: no change at once any more, and a read that would change a field
// and bring a second, different copy of a record every time brings the records as held,
// each once.
TEST_F(UnderneathOverUdp, OffEndsTheMode) {
  Ok(std::string("underneath mac=") + kMacText + " seed=77 change=100 forge=100 announce=100");
  // On, a read changes a field and brings a second, different copy of a record.
  const std::map<std::string, Bytes> opened = Held();
  int copies = 0;
  const std::map<std::string, Bytes> read = SequencesOf(Read(), &copies);
  EXPECT_EQ(read, Held()) << "the read carries what the device holds";
  EXPECT_NE(read, opened) << "the read changed nothing";
  EXPECT_EQ(copies, 1) << "a second copy";

  const std::string off = Ok(std::string("underneath mac=") + kMacText + " off");
  EXPECT_EQ(off.rfind("ok off ", 0), 0u) << off;
  const std::string now = sim_.Command(std::string("underneath mac=") + kMacText + " now=1");
  EXPECT_EQ(now, "error the mode is off (seed= starts it)");
  const std::map<std::string, Bytes> held = Held();
  const std::vector<Datagram> again = Read();
  EXPECT_EQ(SequencesOf(again), held) << "a read after off changed the device or brought another copy";
  EXPECT_EQ(Held(), held);
}

// The first write the device takes ends the changes: a change asked for at once after it
// is refused, and the device holds what it was written.
TEST_F(UnderneathOverUdp, AWriteEndsTheChanges) {
  Ok(std::string("underneath mac=") + kMacText + " seed=78 change=0 forge=0 announce=0");
  ChangeNow();
  const std::map<std::string, Bytes> held = Held();
  // Request 3: the password field (none asked), the sequence's number, the sequence as held.
  Bytes write(397, 0);
  write[12] = 2;
  std::copy(held.at("SEQ_2").begin(), held.at("SEQ_2").end(), write.begin() + 13);
  Send(3, write);
  const std::map<std::string, Bytes> answer = SequencesOf(ReadThenFence(std::nullopt));
  ASSERT_EQ(answer.size(), 1u) << "the write's answer: the sequence written";
  EXPECT_EQ(answer.begin()->second, held.at("SEQ_2"));
  EXPECT_EQ(Ok(std::string("underneath mac=") + kMacText).rfind("ok stopped ", 0), 0u);
  EXPECT_EQ(sim_.Command(std::string("underneath mac=") + kMacText + " now=1"),
            "error the mode ended with the write the device took (seed= starts it again)");
  EXPECT_EQ(Held(), held);
}

}  // namespace
