// The simulator itself, with a newer-platform device on a pseudo-terminal (a USB device),
// taken through an update with frames written here: its requests come back as frames,
// the ones nobody answers come again by themselves, and the control socket hands back
// each module it rebuilt, byte for byte. No network is touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include "devsim_update_testkit.h"

extern char** environ;

namespace {

using namespace update_kit;

class UpdateOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qvupd-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    control_ = dir_ + "/ctl";
    link_ = dir_ + "/port";
    std::vector<std::string> args = {QV_DEVSIM_PATH, "--control", control_, "--pty", link_, "--no-network",
                                     "--die-with-parent"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&pid_, QV_DEVSIM_PATH, nullptr, nullptr, argv.data(), environ), 0);
    ASSERT_TRUE(sim_.Connect(control_.c_str(), std::chrono::seconds(10))) << "devsim did not start";
    Ok(std::string("add mac=") + kMacText + " family=2072 device=1 platform=newer bootloader=2.0.1 password=update%20me pty=pty0");
    fd_ = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd_, 0);
  }

  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      if (sim_.Connected()) sim_.Command("quit", std::chrono::seconds(5));
      int status = 0;
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    for (const auto& f : files_) ::unlink(f.c_str());
    ::unlink(link_.c_str());
    ::unlink(control_.c_str());
    ::rmdir(dir_.c_str());
  }

  std::string Ok(const std::string& line) {
    const std::string r = sim_.Command(line);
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

  std::string dir_, control_, link_;
  std::vector<std::string> files_;
  pid_t pid_ = -1;
  devsim::Client sim_;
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
  const auto& challenge = corva::kDefaultChallengeText;
  Write(Message(200, Bytes(challenge.begin(), challenge.end())));
  Expect(0x80C9);
  Bytes pc = Guarded(16);
  Be32(pc, 12, 7);
  Write(Message(9, pc));
  Expect(0x8009);
  Frame f = Expect(0x8053);
  EXPECT_EQ(Bytes(f.plain.begin() + 4, f.plain.end()), (Bytes{2, 0, 1}));
  Write(Message(96, Guarded(130)));
  Expect(0x8054);
  Write(Message(97, Guarded(30)));

  for (const auto& [product, image] : std::vector<std::pair<uint16_t, Bytes>>{{12, text}, {14, boot}}) {
    f = Expect(0x8062);
    ASSERT_EQ(ReadBe16(f.plain, 6), product);
    ASSERT_EQ(ReadBe16(f.plain, 11), 512u);
    Bytes begin = Guarded(24);
    Be16(begin, 12, 372);
    Be16(begin, 14, product);
    Be32(begin, 16, static_cast<uint32_t>(image.size()));
    Be32(begin, 20, ZCrc(image));
    Write(Message(91, begin));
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
      const Bytes data(image.begin() + static_cast<long>(off), image.begin() + static_cast<long>(off + n));
      Bytes blk = Guarded(781);
      Be16(blk, 4, b);
      Be16(blk, 7, static_cast<uint32_t>(n));
      std::copy(data.begin(), data.end(), blk.begin() + 9);
      Be32(blk, 777, ZCrc(data));
      Write(Message(93, blk));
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
  EXPECT_NE(status.find("result=ok module=2"), std::string::npos) << status;
  const std::vector<Bytes> images = {text, boot};
  for (size_t n = 1; n <= 2; ++n) {
    const std::string path = dir_ + "/module" + std::to_string(n);
    files_.push_back(path);
    Ok(std::string("update module mac=") + kMacText + " n=" + std::to_string(n) + " path=" + path);
    std::ifstream in(path, std::ios::binary);
    const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, images[n - 1]) << n;
  }
  // Restarting after the acknowledgement: a log-in goes unanswered for a while.
  Write(Message(200, Bytes(challenge.begin(), challenge.end())));
  for (Frame later = Read(300); later.code != 0; later = Read(300)) EXPECT_EQ(later.code, 0x8063);
}

TEST_F(UpdateOverPty, ARefusedCrcIsReportedAsAStatusCode) {
  Ok(std::string("update set mac=") + kMacText + " modules=13 block=256");
  Ok(std::string("update fault mac=") + kMacText + " badcrc=1");
  const auto& challenge = corva::kDefaultChallengeText;
  Write(Message(200, Bytes(challenge.begin(), challenge.end())));
  Expect(0x80C9);
  Bytes pc = Guarded(16);
  Be32(pc, 12, 2);
  Write(Message(9, pc));
  Expect(0x8009);
  Expect(0x8053);
  Write(Message(96, Guarded(130)));
  Expect(0x8054);
  Write(Message(97, Guarded(30)));
  Expect(0x8062);
  const Bytes data(256, 0x5C);
  Bytes begin = Guarded(24);
  Be16(begin, 12, 372);
  Be16(begin, 14, 13);
  Be32(begin, 16, 256);
  Be32(begin, 20, ZCrc(data));
  Write(Message(91, begin));
  Expect(0x8052);
  Bytes blk = Guarded(781);
  Be16(blk, 4, 1);
  Be16(blk, 7, 256);
  std::copy(data.begin(), data.end(), blk.begin() + 9);
  Be32(blk, 777, ZCrc(data));
  Write(Message(93, blk));
  const Frame f = Expect(0x8007);
  ASSERT_GE(f.plain.size(), 2u);
  EXPECT_EQ(ReadBe16(f.plain, 0), 9u);
  EXPECT_NE(Ok(std::string("update status mac=") + kMacText).find("state=failed"), std::string::npos);
}

}  // namespace
