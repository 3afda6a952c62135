// The simulator on the private test network: a newer-platform device taken through an
// update over UDP by datagrams built here. Its answers and the requests it repeats by
// itself go to the port the program sent from; the module is read back byte for byte.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "devsim_udp_fixture.h"
#include "devsim_update_testkit.h"

namespace {

using namespace update_kit;

class UpdateOverUdp : public devsim_e2e::DevsimUdpTest {
 protected:
  void SetUp() override {
    Start(kMacText, "family=2072 device=1 platform=newer bootloader=2.0.1 password=update%20me", 6310);
  }
  void Send(const Bytes& b) { SendDatagram(b); }
  // The next datagram, which must carry `code`; repeats of the request before it that the
  // device sent by itself meanwhile (a slow machine) are passed over, as a program does.
  Frame Expect(uint16_t code) {
    Frame f = Receive();
    while (f.code != 0 && f.code != code && f.code == last_) f = Receive();
    last_ = code;
    EXPECT_EQ(f.code, code);
    return f;
  }
  Frame Receive(int ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    Frame f;
    if (::poll(&p, 1, ms) > 0) {
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) {
        EXPECT_EQ(from.sin_addr.s_addr, to_.sin_addr.s_addr);
        EXPECT_EQ(ntohs(from.sin_port), 6310);
        f = Open(Bytes(buf, buf + n));
      }
    }
    return f;
  }
  uint16_t last_ = 0;
};

TEST_F(UpdateOverUdp, RequestsAndRepeatsReachTheProgramAndTheModuleIsRebuilt) {
  Ok(std::string("update set mac=") + kMacText + " modules=14 block=768 repeat=150");
  Send(LogIn());
  Expect(0x80C9);
  Send(ProgrammingCommand(1));
  Expect(0x8009);
  Expect(0x8053);
  EXPECT_EQ(Receive().code, 0x8053);  // not answered: asked again by itself
  Send(Configuration());
  Expect(0x8054);
  Send(Options());
  Expect(0x8062);
  Bytes image(1000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
  Send(BeginDownload(14, image));
  for (int guard = 0; guard < 100; ++guard) {
    Frame f = Expect(0x8052);
    ASSERT_EQ(f.code, 0x8052);
    const uint32_t b = ReadBe16(f.plain, 5);  // (a repeat on a slow machine asks for one already sent)
    ASSERT_GE(b, 1u);
    const size_t off = (b - 1) * 768;
    if (off >= image.size()) break;
    const size_t n = std::min<size_t>(768, image.size() - off);
    Send(Block(b, Bytes(image.begin() + static_cast<long>(off), image.begin() + static_cast<long>(off + n))));
  }
  Send(Message(90, Bytes(9, 0), true));
  Expect(0x8063);
  Bytes ack(16, 0);
  ack[15] = 0x40;
  Send(Message(9, ack, true));

  const std::string path = std::string(std::getenv("QV_E2E_DIR") ? std::getenv("QV_E2E_DIR") : "/tmp") + "/module-udp";
  Ok(std::string("update module mac=") + kMacText + " n=1 path=" + path);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), image);
  ::unlink(path.c_str());
}

}  // namespace
