// The ground of the tests that drive the simulator process in the private test network:
// its control socket (QV_SIM_A), one device added on subnet A, and a socket of the host's
// adapter A (an ephemeral port) that sends datagrams to the device's address and port.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devsim_client.h"

namespace devsim_e2e {

class DevsimUdpTest : public ::testing::Test {
 protected:
  // Adds the device (`add mac=<mac> ip=<device> <args>`) and opens the socket to its `port`.
  void Start(const std::string& mac, const std::string& args, uint16_t port) {
    const char* ctl = std::getenv("QV_SIM_A");
    const char* host = std::getenv("QV_HOST_A");
    const char* dev = std::getenv("QV_DEV_A");
    ASSERT_TRUE(ctl && host && dev) << "run inside the test network";
    ASSERT_TRUE(sim_.Connect(ctl));
    mac_ = mac;
    device_ = dev;
    Ok("add mac=" + mac_ + " ip=" + device_ + " " + args);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, host, &a.sin_addr);  // an ephemeral port on the host's adapter A
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    ::inet_pton(AF_INET, dev, &to_.sin_addr);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    if (sim_.Connected() && !mac_.empty()) sim_.Command("remove mac=" + mac_);
  }
  std::string Ok(const std::string& line) {
    const std::string r = sim_.Command(line);
    EXPECT_TRUE(devsim::Client::IsOk(r)) << line << " -> " << r;
    return r;
  }
  // One datagram to the device, as it stands.
  void SendDatagram(const std::vector<uint8_t>& b) {
    ASSERT_EQ(::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_),
              static_cast<ssize_t>(b.size()));
  }

  devsim::Client sim_;
  std::string mac_;
  std::string device_;
  int fd_ = -1;
  sockaddr_in to_{};
};

}  // namespace devsim_e2e
