// The simulator itself, with a newer-platform device on a pseudo-terminal (a USB device),
// taken through an update with frames written here: its requests come back as frames,
// the ones nobody answers come again by themselves, and the control socket hands back
// each module it rebuilt, byte for byte. No network is touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "devsim_client.h"
#include "devsim_pty.h"
#include "devsim_update_testkit.h"

namespace {

using namespace update_kit;

class UpdateOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devsim_.Start(QV_DEVSIM_PATH, "/tmp/qvupd-XXXXXX")) << devsim_.Error();
    Ok(std::string("add mac=") + kMacText + " family=2072 device=1 platform=newer bootloader=2.0.1 password=update%20me pty=pty0");
    fd_ = ::open(devsim_.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd_, 0);
  }

  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    devsim_.Stop();
  }

  std::string Ok(const std::string& line) {
    const std::string r = devsim_.client.Command(line);
    EXPECT_TRUE(devsim::Client::IsOk(r)) << line << " -> " << r;
    return r;
  }

  void Write(const Bytes& b) {
    static const char* hex = "0123456789ABCDEF";
    std::string f = "[-";
    for (uint8_t x : b) {
      f += hex[x >> 4];
      f += hex[x & 15];
    }
    f += "-]";
    size_t done = 0;
    while (done < f.size()) {
      const ssize_t n = ::write(fd_, f.data() + done, f.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  }

  // The next frame from the device within `ms`, opened; code 0 when none came.
  Frame Read(int ms = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t start = in_.find("[-"), end = in_.find("-]");
      if (start != std::string::npos && end != std::string::npos && end > start) {
        const std::string hex = in_.substr(start + 2, end - start - 2);
        in_.erase(0, end + 2);
        Bytes b;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return Open(b);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {};
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) > 0) {
        char buf[8192];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) in_.append(buf, static_cast<size_t>(n));
      }
    }
  }

  // The next frame, which must carry `code`; repeats of the request before it that the
  // device sent by itself meanwhile (a slow machine) are passed over, as a program does.
  Frame Expect(uint16_t code) {
    Frame f = Read();
    while (f.code != 0 && f.code != code && f.code == last_) f = Read();
    last_ = code;
    EXPECT_EQ(f.code, code);
    return f;
  }
  uint16_t last_ = 0;

  DevsimOnPty devsim_;
  int fd_ = -1;
  std::string in_;
};

TEST_F(UpdateOverPty, AnUpdateOverTheLineLeavesEveryModuleReadableByteForByte) {
  Ok(std::string("update set mac=") + kMacText + " modules=12,14 block=512 repeat=150");
  const Bytes text = [] {
    Bytes b(1300);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
  }();
  const Bytes boot(512, 0xA5);  // exactly one block
  Write(LogIn());
  Expect(0x80C9);
  Write(ProgrammingCommand(7));
  Expect(0x8009);
  Frame f = Expect(0x8053);
  EXPECT_EQ(Bytes(f.plain.begin() + 4, f.plain.end()), (Bytes{2, 0, 1}));
  Write(Configuration());
  Expect(0x8054);
  Write(Options());

  for (const auto& [product, image] : std::vector<std::pair<uint16_t, Bytes>>{{12, text}, {14, boot}}) {
    f = Expect(0x8062);
    ASSERT_EQ(ReadBe16(f.plain, 6), product);
    ASSERT_EQ(ReadBe16(f.plain, 11), 512u);
    Write(BeginDownload(product, image));
    bool skippedOnce = false;
    for (;;) {
      f = Expect(0x8052);
      if (f.code != 0x8052) return;
      const uint32_t b = ReadBe16(f.plain, 5);
      const size_t off = (b - 1) * 512;
      if (off >= image.size()) {
        Write(Message(90, Bytes(9, 0), true));
        break;
      }
      if (b == 2 && !skippedOnce) {
        // Left unanswered: the device asks again by itself, its count raised.
        skippedOnce = true;
        EXPECT_EQ(f.plain[4], 0);
        continue;
      }
      if (b == 2) {
        EXPECT_GE(f.plain[4], 1);
      }
      const size_t n = std::min<size_t>(512, image.size() - off);
      Write(Block(b, Bytes(image.begin() + static_cast<long>(off), image.begin() + static_cast<long>(off + n))));
    }
  }
  Expect(0x8063);
  Expect(0x8063);  // again, while nobody acknowledges it
  Bytes ack(16, 0);
  ack[15] = 0x40;
  Write(Message(9, ack, true));

  const std::string status = Ok(std::string("update status mac=") + kMacText);
  EXPECT_NE(status.find(" modules=2 "), std::string::npos) << status;
  EXPECT_NE(status.find("product=12,size=1300"), std::string::npos) << status;
  const size_t second = status.find(" module=2,");
  ASSERT_NE(second, std::string::npos) << status;
  EXPECT_NE(status.substr(0, second).find(",result=ok,"), std::string::npos) << status;
  EXPECT_NE(status.find(",result=ok,", second), std::string::npos) << status;
  const std::vector<Bytes> images = {text, boot};
  for (size_t n = 1; n <= 2; ++n) {
    const std::string path = devsim_.Folder() + "/module" + std::to_string(n);
    Ok(std::string("update module mac=") + kMacText + " n=" + std::to_string(n) + " path=" + path);
    std::ifstream in(path, std::ios::binary);
    const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, images[n - 1]) << n;
  }
  // Restarting after the acknowledgement: a log-in goes unanswered for a while.
  Write(LogIn());
  for (Frame later = Read(300); later.code != 0; later = Read(300)) EXPECT_EQ(later.code, 0x8063);
}

TEST_F(UpdateOverPty, ARefusedCrcIsReportedAsAStatusCode) {
  Ok(std::string("update set mac=") + kMacText + " modules=13 block=256");
  Ok(std::string("update fault mac=") + kMacText + " badcrc=1");
  Write(LogIn());
  Expect(0x80C9);
  Write(ProgrammingCommand(2));
  Expect(0x8009);
  Expect(0x8053);
  Write(Configuration());
  Expect(0x8054);
  Write(Options());
  Expect(0x8062);
  const Bytes data(256, 0x5C);
  Write(BeginDownload(13, data));
  Expect(0x8052);
  Write(Block(1, data));
  const Frame f = Expect(0x8007);
  ASSERT_GE(f.plain.size(), 2u);
  EXPECT_EQ(ReadBe16(f.plain, 0), 9u);
  EXPECT_NE(Ok(std::string("update status mac=") + kMacText).find("state=failed"), std::string::npos);
}

}  // namespace
