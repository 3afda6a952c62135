// A small client of the device simulator's control socket, for tests.
//
//   devsim::Client sim;
//   ASSERT_TRUE(sim.Connect(getenv("QV_SIM_A")));
//   auto r = sim.Command("add mac=02:51:c0:00:02:0a ip=192.0.2.10 family=2048 device=1");
//   ASSERT_TRUE(devsim::Client::IsOk(r)) << r;
//
// One command per line; every command gets exactly one reply line, "ok ..." or
// "error <reason>". Header-only, POSIX only.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace devsim {

class Client {
 public:
  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { Close(); }

  // Connects, retrying until the simulator has created its socket or the time is up.
  bool Connect(const char* path, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    Close();
    if (path == nullptr || std::strlen(path) >= sizeof(sockaddr_un{}.sun_path)) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd_ < 0) return false;
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
      Close();
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  bool Connected() const { return fd_ >= 0; }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

  // Sends one line and returns the reply line (without its newline), or "error <what>" when
  // the connection failed or no reply came in time.
  std::string Command(const std::string& line,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (fd_ < 0) return "error not connected";
    std::string out = line;
    out.push_back('\n');
    size_t sent = 0;
    while (sent < out.size()) {
      const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return "error send failed";
      sent += static_cast<size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string reply = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return reply;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "error no reply";
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return "error no reply";
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return "error connection closed";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  static bool IsOk(const std::string& reply) { return reply == "ok" || reply.rfind("ok ", 0) == 0; }

 private:
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace devsim
