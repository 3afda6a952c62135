// devsim: plays any number of network time devices on the addresses of its network
// namespace, for the end-to-end tests and the demo. See README.md beside this file.
//
// One socket per port serves every device: requests arrive with IP_PKTINFO (the arrival
// interface and the destination address decide which devices hear them) and each device
// replies from its own address through IP_PKTINFO in sendmsg.
//
// Devices may also sit on pseudo-terminals, as USB devices do on a virtual serial port:
// requests and replies travel there as text frames.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "devsim_client.h"
#include "sim_device.h"
#include "sim_far.h"
#include "sim_update.h"
#include "sim_update_first.h"
#include "sim_wire.h"

namespace devsim {
namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool g_verbose = false;

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "devsim[%d]: %s\n", static_cast<int>(getpid()), buf);
}

constexpr size_t kReceivedKept = 32;
constexpr size_t kMaxControlLine = 64 * 1024;
constexpr size_t kMaxPassword = 64;
// Replies waiting for a program that does not read its port are dropped beyond this.
constexpr size_t kMaxPtyBacklog = 1024 * 1024;

Mac DefaultMac(uint32_t ip) {
  return Mac{0x02, 0x51, static_cast<uint8_t>(ip >> 24), static_cast<uint8_t>(ip >> 16),
             static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip)};
}

uint64_t MacKey(const Mac& m) {
  uint64_t k = 0;
  for (uint8_t b : m) k = (k << 8) | b;
  return k;
}

// ---- Addresses on interfaces (rtnetlink) -------------------------------------------------

class Netlink {
 public:
  ~Netlink() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open() {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    return bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  }
  // 0, or a negative errno.
  int Address(bool add, int ifindex, uint32_t ip, int prefix) {
    struct {
      nlmsghdr nh;
      ifaddrmsg ifa;
      char attrs[64];
    } req{};
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    req.nh.nlmsg_type = add ? RTM_NEWADDR : RTM_DELADDR;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? (NLM_F_CREATE | NLM_F_EXCL) : 0);
    req.nh.nlmsg_seq = ++seq_;
    req.ifa.ifa_family = AF_INET;
    req.ifa.ifa_prefixlen = static_cast<unsigned char>(prefix);
    req.ifa.ifa_index = static_cast<unsigned>(ifindex);
    const uint32_t mask = prefix == 0 ? 0u : (0xFFFFFFFFu << (32 - prefix));
    auto put = [&](unsigned short type, uint32_t hostOrder) {
      auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.nh.nlmsg_len));
      rta->rta_type = type;
      rta->rta_len = RTA_LENGTH(4);
      const uint32_t net = htonl(hostOrder);
      std::memcpy(RTA_DATA(rta), &net, 4);
      req.nh.nlmsg_len = NLMSG_ALIGN(req.nh.nlmsg_len) + RTA_ALIGN(rta->rta_len);
    };
    put(IFA_LOCAL, ip);
    put(IFA_ADDRESS, ip);
    if (add && prefix < 31) put(IFA_BROADCAST, ip | ~mask);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd_, &req, req.nh.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
      return -errno;
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -errno;
      }
      const size_t size = static_cast<size_t>(n);
      for (size_t off = 0; off + sizeof(nlmsghdr) <= size;) {
        nlmsghdr nh;
        std::memcpy(&nh, buf + off, sizeof nh);
        if (nh.nlmsg_len < sizeof(nlmsghdr) || off + nh.nlmsg_len > size) break;
        if (nh.nlmsg_seq == seq_ && nh.nlmsg_type == NLMSG_ERROR &&
            nh.nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
          nlmsgerr err;
          std::memcpy(&err, buf + off + NLMSG_HDRLEN, sizeof err);
          return err.error;  // 0 is the acknowledgement
        }
        off += NLMSG_ALIGN(nh.nlmsg_len);
      }
    }
  }

 private:
  int fd_ = -1;
  uint32_t seq_ = 0;
};

// ---- Devices -----------------------------------------------------------------------------

struct Device {
  Device(const Identity& identity, int relays, int events) : model(identity, relays, events), id(model.id) {}
  DeviceModel model;  // its records, and what it answers
  Identity& id;       // the model's: a network settings write changes it
  bool silenced = false;
  std::set<uint16_t> silencedCodes;  // requests it hears (and keeps) but does not answer
  // Of a silenced code, how many more of its requests are still answered before the silence
  // begins (`after=`): a device that goes quiet at a chosen point of a conversation.
  std::map<uint16_t, uint32_t> answeredBeforeSilence;
  // True when a request of `command` goes unanswered; one still answered under `after=`
  // is counted once it brought an answer.
  bool SilentTo(uint16_t command) const {
    if (silenced || rebooting) return true;
    if (!silencedCodes.count(command)) return false;
    const auto left = answeredBeforeSilence.find(command);
    return left == answeredBeforeSilence.end() || left->second == 0;
  }
  void Answered(uint16_t command, bool replied) {
    const auto left = answeredBeforeSilence.find(command);
    if (replied && left != answeredBeforeSilence.end() && left->second > 0) --left->second;
  }
  std::string pty;  // the pseudo-terminal it sits on; empty for a device on the network
  int ifindex = 0;
  std::string ifname;
  int prefix = 24;
  bool ownsAddress = false;
  uint64_t requests = 0;
  uint64_t replies = 0;
  bool answeredSinceMark = false;  // a reply went out since the last `mark`
  std::deque<std::string> received;
  uint32_t lastProgram = 0;  // the address of the last program that sent it a datagram (host order)
  // Where the last request came from (socket and sender), for a notice sent at once.
  int lastFd = -1;
  sockaddr_in lastFrom{};
  // Newer platform: its side of a firmware update, and where the requests it sends of
  // itself go (the last program that sent it a newer-platform datagram, from port 6310).
  UpdateDevice update;
  // First platform: its side of a firmware update (sim_update_first.h); it answers the
  // program that sent the request, as every reply does.
  FirstUpdateDevice firstUpdate;
  int updateFd = -1;
  sockaddr_in updateTo{};
  // A reboot (device action 0 or 2): silent until `rebootUntil`, then the device announces
  // itself to the program that sent the action (its socket and address), or on its pty.
  bool rebooting = false;
  int reboots = 0;  // reboots begun since the device was added
  Clock::time_point rebootUntil{};
  int announceFd = -1;
  sockaddr_in announceTo{};
};

struct Interface {
  std::string name;
  int index = 0;
};

// A pseudo-terminal pair: the program opens the slave like a USB port; devsim reads and
// writes frames on the master. devsim holds a slave descriptor of its own as well, so the
// line stays up (no hang-up on the master) before the program opens it and between its
// opens, and the raw mode set here stays in force.
struct PtyPort {
  std::string id;
  std::string link;   // symlink to the slave that devsim published (may be empty)
  std::string slave;  // the slave's path, /dev/pts/N
  int master = -1;
  int slaveFd = -1;
  FrameReader reader;
  struct Out {
    std::string frame;
    uint64_t mac;
  };
  std::deque<Out> out;  // frames not yet written; the first may be partly written
  size_t outOffset = 0;
  size_t outBytes = 0;
  uint64_t framesIn = 0, framesOut = 0;
  uint64_t badFrames = 0;    // broken frames from the program, dropped
  uint64_t lostReplies = 0;  // replies dropped (backlog full, write error)
  bool IsOpen() const { return master >= 0; }
};

enum class Port { Standard, StandardGroup, Newer, NewerGroup };

struct PortSocket {
  Port port;
  uint16_t number;
  int fd = -1;
  bool newer = false;
};

struct Pending {
  Clock::time_point due;
  uint64_t seq;
  int fd;
  uint32_t from;  // the device's address, host order
  sockaddr_in to;
  Bytes data;
  uint64_t mac;
  bool operator>(const Pending& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Replies sent at a wire rate, as a burst arrives from a real network: `threads` sending
// threads, each sending its share of the replies due at its share of the rate (the bytes of
// each datagram with its UDP, IP and Ethernet framing, preamble and gap). A thread late for
// a send sends at once, but never more than a millisecond's worth ahead of the rate.
class WireSender {
 public:
  struct Sent {
    uint64_t mac;
    int64_t atUs;
    bool ok;
  };

  WireSender(int mbps, int threads, std::function<bool(const Pending&)> send)
      : send_(std::move(send)), lanes_(static_cast<size_t>(std::max(threads, 1))) {
    const double laneBitsPerSecond = static_cast<double>(mbps) * 1e6 / static_cast<double>(lanes_.size());
    nsPerByte_ = 8e9 / laneBitsPerSecond;
    for (Lane& lane : lanes_) lane.thread = std::thread([this, &lane] { Run(lane); });
  }
  ~WireSender() {
    for (Lane& lane : lanes_) {
      {
        std::lock_guard<std::mutex> lock(lane.lock);
        lane.stop = true;
      }
      lane.wake.notify_all();
    }
    for (Lane& lane : lanes_) lane.thread.join();
  }

  void Push(Pending p) {
    Lane& lane = lanes_[next_++ % lanes_.size()];
    {
      std::lock_guard<std::mutex> lock(lane.lock);
      lane.queue.push_back(std::move(p));
    }
    lane.wake.notify_one();
  }
  size_t Queued() {
    size_t n = 0;
    for (Lane& lane : lanes_) {
      std::lock_guard<std::mutex> lock(lane.lock);
      n += lane.queue.size();
    }
    return n;
  }
  std::vector<Sent> TakeSent() {
    std::lock_guard<std::mutex> lock(sentLock_);
    return std::exchange(sent_, {});
  }

 private:
  // Ethernet framing of a UDP datagram: UDP 8, IP 20, MAC header 14, FCS 4, preamble 8,
  // gap 12.
  static constexpr size_t kFramingBytes = 66;
  struct Lane {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Pending> queue;
    bool stop = false;
    std::thread thread;
  };

  void Run(Lane& lane) {
    auto next = Clock::now();
    for (;;) {
      Pending p;
      {
        std::unique_lock<std::mutex> lock(lane.lock);
        lane.wake.wait(lock, [&] { return lane.stop || !lane.queue.empty(); });
        if (lane.stop) return;
        p = std::move(lane.queue.front());
        lane.queue.pop_front();
      }
      const auto now = Clock::now();
      if (next > now + std::chrono::microseconds(50)) std::this_thread::sleep_until(next);
      next = std::max(next, Clock::now() - std::chrono::milliseconds(1)) +
             std::chrono::nanoseconds(static_cast<int64_t>(nsPerByte_ * static_cast<double>(p.data.size() + kFramingBytes)));
      const bool ok = send_(p);
      std::lock_guard<std::mutex> lock(sentLock_);
      sent_.push_back(Sent{p.mac, SteadyUs(), ok});
    }
  }

  std::function<bool(const Pending&)> send_;
  double nsPerByte_ = 0;
  std::vector<Lane> lanes_;
  size_t next_ = 0;
  std::mutex sentLock_;
  std::vector<Sent> sent_;
};

struct ControlClient {
  int fd = -1;
  std::string in;
  std::string out;
};

struct Options {
  std::string control;
  std::vector<std::string> interfaces;
  int delayMs = 20;
  int wireMbps = 0;  // 0: each reply as soon as it is due
  int sendThreads = 4;
  bool seedGiven = false;
  uint64_t seed = 0;
  // --far SEED: every device answers as a far one (sim_far.h).
  std::optional<uint64_t> farSeed;
  Burst burst = Burst::Ready;
  bool dieWithParent = false;
  std::string commandsFile;
  std::vector<std::string> ptyLinks;
  bool noNetwork = false;
  bool subnetBound = false;
  // Scenario.
  int devices = 0;
  std::string family = "2048";
  std::string deviceId = "1";
  std::string subnetBase;
  std::string prefix = "24";
  std::string platform = "standard";
  std::string fw = "4.3.1";
  std::string namePrefix = "devsim";
};

class Simulator {
 public:
  explicit Simulator(Options o) : opt_(std::move(o)) {
    rng_.seed(opt_.seedGiven ? opt_.seed : std::random_device{}());
    delayMs_ = opt_.delayMs;
    if (opt_.farSeed) far_.emplace(*opt_.farSeed);
    if (opt_.wireMbps > 0)
      wire_ = std::make_unique<WireSender>(opt_.wireMbps, opt_.sendThreads,
                                           [this](const Pending& p) { return SendFrom(p.fd, p.from, p.to, p.data); });
  }

  ~Simulator() {
    wire_.reset();  // its threads send on the sockets below
    for (auto& [id, p] : ptys_) ClosePty(*p);
    for (auto& s : sockets_)
      if (s.fd >= 0) close(s.fd);
    for (auto& c : clients_) close(c.fd);
    if (listenFd_ >= 0) close(listenFd_);
  }

  bool Start();
  int Run();
  // Counts the replies the wire-rate senders have sent since the last look.
  void CountWireSends();
  void Shutdown();

 private:
  bool SetUpInterfaces();
  bool ServesNetwork() const { return !opt_.noNetwork; }
  bool OpenPort(PortSocket& ps, const char* group);
  bool OpenControl();
  bool RunScenario();
  bool RunCommandsFile();

  std::string Execute(const std::string& line);
  std::string CmdAdd(const ControlLine& c);
  std::string CmdRemove(const ControlLine& c);
  std::string CmdSilence(const ControlLine& c);
  std::string CmdList();
  std::string CmdReceived(const ControlLine& c);
  std::string CmdPty(const ControlLine& c);
  std::string CmdSection(const ControlLine& c);
  std::string CmdSetSection(const ControlLine& c);
  std::string CmdSections(const ControlLine& c);
  std::string CmdEvents(const ControlLine& c);
  std::string CmdAddEvent(const ControlLine& c);
  std::string CmdForeignMaster(const ControlLine& c);
  std::string CmdFault(const ControlLine& c);
  std::string CmdNotice(const ControlLine& c);
  std::string CmdUnderneath(const ControlLine& c);
  std::string CmdBootLoader(const ControlLine& c);
  std::string CmdUpdate(const ControlLine& c);
  std::string CmdUpdateFirst(const ControlLine& c);
  Device* FindByMacArg(const ControlLine& c, std::string* err);

  std::string OpenPty(const std::string& id, const std::string& link);
  void ClosePty(PtyPort& p);
  void ReadPty(PtyPort& p);
  void WritePty(PtyPort& p);
  bool QueuePtyFrame(PtyPort& p, const Bytes& bytes, uint64_t key);
  void OnFrame(PtyPort& p, const Bytes& raw);
  void Keep(Device& d, const std::string& entry, const Request& req);
  std::vector<Reply> Answer(Device& d, const Request& req);
  std::vector<Reply> AnswerRequest(Device& d, const Request& req);
  void SendUpdate(Device& d, std::vector<Reply> replies);
  void TickUpdates();
  void StartReboot(Device& d, int fd, const sockaddr_in& to);
  void TickReboots();

  void ReadSocket(PortSocket& ps);
  void OnDatagram(PortSocket& ps, const Bytes& raw, const sockaddr_in& from, uint32_t dst,
                  int ifindex);
  // What an answer says of the request it answers (a far device treats them apart).
  enum class Outcome { Other, Taken, Refused };
  void Schedule(PortSocket& ps, Device& d, const sockaddr_in& to, bool spread, std::vector<Reply> replies,
                Outcome outcome = Outcome::Other);
  bool Dropped(Device& d);
  void Readdress(Device& d, uint32_t oldIp, uint32_t oldMask);
  void Rekey(const Mac& old);
  bool CanReach(const Device& d, uint32_t to) const;
  void SendDue();
  bool SendFrom(int fd, uint32_t src, const sockaddr_in& to, const Bytes& data, int ifindex = 0);
  void AcceptClients();
  bool ServeClient(ControlClient& c);  // false: close it
  int PollTimeoutMs() const;

  Options opt_;
  std::vector<Interface> ifs_;
  std::vector<PortSocket> sockets_;
  Netlink nl_;
  bool netlinkOk_ = false;
  int listenFd_ = -1;
  std::vector<ControlClient> clients_;
  std::map<uint64_t, std::unique_ptr<Device>> byMac_;
  const Clock::time_point started_ = Clock::now();
  std::unordered_map<uint32_t, Device*> byIp_;
  std::map<std::string, std::unique_ptr<PtyPort>> ptys_;
  std::set<uint64_t> updating_;  // devices whose update has something due
  int nextPty_ = 0;
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> pending_;
  uint64_t seq_ = 0;
  // The `hold` fault, by device: its replies wait, in the order made, until it hears a
  // request of one of these codes; they go out then, before the answer to that request.
  struct Hold {
    std::set<uint16_t> until;
    bool nextRequest = false;  // a far device's held refusal: any request lets it go
    bool refusalsOnly = false;  // `hold-kind=refusals`: every other answer goes out as made
    uint64_t skip = 0;          // `hold-skip=N`: requests of the codes heard before one lets them go
    std::vector<Pending> replies;
  };
  std::map<uint64_t, Hold> holds_;
  void ReleaseHeld(uint64_t key);
  std::mt19937_64 rng_;
  std::optional<FarMode> far_;
  int delayMs_ = 20;
  bool quit_ = false;
  uint64_t requests_ = 0;
  uint64_t replies_ = 0;
  // When the last reply went out: microseconds of this machine's steady clock (shared
  // by every process), so that a program can set its own times against it; 0 before.
  int64_t lastReplyUs_ = 0;
  // Since the last `mark`: how many devices have answered, and when the last of their
  // first replies went out (0 before any).
  uint64_t answeredSinceMark_ = 0;
  int64_t firstReplyLastUs_ = 0;
  std::unique_ptr<WireSender> wire_;
  void CountReply(uint64_t mac, int64_t atUs) {
    ++replies_;
    lastReplyUs_ = std::max(lastReplyUs_, atUs);
    auto d = byMac_.find(mac);
    if (d == byMac_.end()) return;
    ++d->second->replies;
    if (!d->second->answeredSinceMark) {
      d->second->answeredSinceMark = true;
      ++answeredSinceMark_;
      firstReplyLastUs_ = std::max(firstReplyLastUs_, atUs);
    }
  }
};

bool Simulator::SetUpInterfaces() {
  if (opt_.interfaces.empty()) {
    // Every interface that is up, except loopback.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
      if (std::find(opt_.interfaces.begin(), opt_.interfaces.end(), a->ifa_name) == opt_.interfaces.end())
        opt_.interfaces.push_back(a->ifa_name);
    }
    freeifaddrs(list);
  }
  for (const auto& name : opt_.interfaces) {
    const unsigned idx = if_nametoindex(name.c_str());
    if (idx == 0) {
      Log("no interface %s", name.c_str());
      return false;
    }
    ifs_.push_back({name, static_cast<int>(idx)});
    // Keep the other device addresses when the first one of a subnet is removed.
    const std::string knob = "/proc/sys/net/ipv4/conf/" + name + "/promote_secondaries";
    std::ofstream(knob) << "1\n";
  }
  if (ifs_.empty()) {
    Log("no interface to serve");
    return false;
  }
  return true;
}

bool Simulator::OpenPort(PortSocket& ps, const char* group) {
  ps.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (ps.fd < 0) return false;
  const int one = 1, zero = 0;
  setsockopt(ps.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(ps.fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  setsockopt(ps.fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  setsockopt(ps.fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
  const int buf = 4 * 1024 * 1024;
  if (setsockopt(ps.fd, SOL_SOCKET, SO_RCVBUFFORCE, &buf, sizeof buf) != 0)
    setsockopt(ps.fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  if (setsockopt(ps.fd, SOL_SOCKET, SO_SNDBUFFORCE, &buf, sizeof buf) != 0)
    setsockopt(ps.fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(ps.number);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(ps.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    Log("bind port %u: %s", ps.number, std::strerror(errno));
    return false;
  }
  if (group) {
    for (const auto& i : ifs_) {
      ip_mreqn m{};
      inet_pton(AF_INET, group, &m.imr_multiaddr);
      m.imr_ifindex = i.index;
      if (setsockopt(ps.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
        Log("join %s on %s: %s", group, i.name.c_str(), std::strerror(errno));
        return false;
      }
    }
  }
  return true;
}

bool Simulator::OpenControl() {
  sockaddr_un a{};
  if (opt_.control.size() >= sizeof a.sun_path) {
    Log("control path too long: %s", opt_.control.c_str());
    return false;
  }
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return false;
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, opt_.control.c_str(), sizeof a.sun_path - 1);
  unlink(opt_.control.c_str());
  // Bind under a temporary name and rename it into place, so that whoever sees the path
  // can connect at once.
  const std::string tmp = opt_.control + ".tmp";
  sockaddr_un t = a;
  if (tmp.size() >= sizeof t.sun_path) return false;
  std::strncpy(t.sun_path, tmp.c_str(), sizeof t.sun_path - 1);
  unlink(tmp.c_str());
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&t), sizeof t) != 0 || listen(listenFd_, 16) != 0) {
    Log("control socket %s: %s", opt_.control.c_str(), std::strerror(errno));
    return false;
  }
  if (rename(tmp.c_str(), opt_.control.c_str()) != 0) {
    Log("control socket %s: %s", opt_.control.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool Simulator::Start() {
  if (ServesNetwork()) {
    if (!SetUpInterfaces()) return false;
    netlinkOk_ = nl_.Open();
    sockets_ = {{Port::Standard, kStandardPort, -1, false},
                {Port::StandardGroup, kStandardGroupPort, -1, false},
                {Port::Newer, kNewerPort, -1, true},
                {Port::NewerGroup, kNewerGroupPort, -1, true}};
    if (!OpenPort(sockets_[0], nullptr) || !OpenPort(sockets_[1], kStandardGroup) ||
        !OpenPort(sockets_[2], nullptr) || !OpenPort(sockets_[3], kNewerGroup))
      return false;
  }
  for (const auto& link : opt_.ptyLinks) {
    const std::string r = OpenPty("", link);
    if (!Client::IsOk(r)) {
      Log("--pty %s: %s", link.c_str(), r.c_str());
      return false;
    }
  }
  if (!RunScenario() || !RunCommandsFile()) return false;
  if (!OpenControl()) return false;
  std::string names;
  for (const auto& i : ifs_) names += (names.empty() ? "" : ",") + i.name;
  for (const auto& [id, p] : ptys_) names += (names.empty() ? "" : ",") + id + "=" + p->slave;
  Log("ready: %zu devices on %s, control %s", byMac_.size(), names.empty() ? "nothing" : names.c_str(),
      opt_.control.c_str());
  if (far_) Log("far device mode, seed %llu", static_cast<unsigned long long>(far_->Seed()));
  return true;
}

bool Simulator::RunScenario() {
  if (opt_.devices <= 0) return true;
  auto base = ParseIpv4(opt_.subnetBase);
  auto mask = ParseMask(opt_.prefix);
  if (!base || !mask) {
    Log("--devices needs --subnet-base IP and a valid --prefix");
    return false;
  }
  const uint32_t net = *base & *mask, bcast = net | ~*mask;
  uint32_t ip = *base;
  for (int i = 0; i < opt_.devices; ++i, ++ip) {
    if (ip == net) ++ip;
    if ((ip & *mask) != net || ip == bcast) {
      Log("subnet %s/%s has no room for %d devices", Ipv4Text(net).c_str(), opt_.prefix.c_str(),
          opt_.devices);
      return false;
    }
    std::string line = "add ip=" + Ipv4Text(ip) + " mask=" + opt_.prefix + " family=" + opt_.family +
                       " device=" + opt_.deviceId + " platform=" + opt_.platform + " fw=" + opt_.fw +
                       " name=" + PercentEncode(opt_.namePrefix + " " + Ipv4Text(ip));
    // Without a network the devices sit on the first pseudo-terminal.
    if (!ServesNetwork() && !ptys_.empty()) line += " pty=" + ptys_.begin()->first;
    const std::string r = Execute(line);
    if (!Client::IsOk(r)) {
      Log("scenario device %d: %s", i, r.c_str());
      return false;
    }
  }
  return true;
}

bool Simulator::RunCommandsFile() {
  if (opt_.commandsFile.empty()) return true;
  std::ifstream in(opt_.commandsFile);
  if (!in) {
    Log("cannot read %s", opt_.commandsFile.c_str());
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string r = Execute(line);
    if (!Client::IsOk(r)) {
      Log("%s:%d: %s", opt_.commandsFile.c_str(), n, r.c_str());
      return false;
    }
  }
  return true;
}

// ---- Control commands ----------------------------------------------------------------------

std::string Simulator::Execute(const std::string& line) {
  std::string err;
  auto c = ParseControlLine(line, &err);
  if (!c) return "error " + err;
  const std::string& cmd = c->command;
  if (cmd == "add") return CmdAdd(*c);
  if (cmd == "remove") return CmdRemove(*c);
  if (cmd == "silence") return CmdSilence(*c);
  if (cmd == "list") return CmdList();
  if (cmd == "count") return "ok " + std::to_string(byMac_.size());
  if (cmd == "received") return CmdReceived(*c);
  if (cmd == "pty") return CmdPty(*c);
  if (cmd == "section") return CmdSection(*c);
  if (cmd == "set-section") return CmdSetSection(*c);
  if (cmd == "sections") return CmdSections(*c);
  if (cmd == "events") return CmdEvents(*c);
  if (cmd == "add-event") return CmdAddEvent(*c);
  if (cmd == "foreign-master") return CmdForeignMaster(*c);
  if (cmd == "fault") return CmdFault(*c);
  if (cmd == "notice") return CmdNotice(*c);
  if (cmd == "underneath") return CmdUnderneath(*c);
  if (cmd == "bootloader") return CmdBootLoader(*c);
  if (cmd == "update") return CmdUpdate(*c);
  if (cmd == "update-first") return CmdUpdateFirst(*c);
  if (cmd == "ping") return "ok pong";
  if (cmd == "stats") {
    CountWireSends();
    return "ok devices=" + std::to_string(byMac_.size()) + " requests=" + std::to_string(requests_) +
           " replies=" + std::to_string(replies_) +
           " pending=" + std::to_string(pending_.size() + (wire_ ? wire_->Queued() : 0)) +
           " last-reply-us=" + std::to_string(lastReplyUs_) + " answered=" + std::to_string(answeredSinceMark_) +
           " first-reply-last-us=" + std::to_string(firstReplyLastUs_);
  }
  if (cmd == "mark") {
    CountWireSends();
    for (auto& [key, d] : byMac_) d->answeredSinceMark = false;
    answeredSinceMark_ = 0;
    firstReplyLastUs_ = 0;
    return "ok mark";
  }
  if (cmd == "delay") {
    auto it = c->args.find("ms");
    auto v = it == c->args.end() ? std::nullopt : ParseNumber(it->second, 60000);
    if (!v) return "error delay needs ms=0..60000";
    delayMs_ = static_cast<int>(*v);
    return "ok delay " + std::to_string(delayMs_);
  }
  if (cmd == "quit") {
    quit_ = true;
    return "ok bye";
  }
  return "error unknown command " + cmd;
}

std::string Simulator::CmdAdd(const ControlLine& c) {
  static const char* known[] = {"mac", "ip", "mask", "family", "device", "name", "platform", "fw",
                                "gw", "dns1", "dns2", "dhcp", "flags", "aflags", "serial",
                                "bootloader", "options", "burst", "if", "pty", "password",
                                "relays", "events", "mustchange", "records"};
  for (const auto& kv : c.args) {
    const std::string& key = kv.first;
    if (std::find_if(std::begin(known), std::end(known), [&](const char* s) { return key == s; }) ==
        std::end(known))
      return "error unknown key " + key;
  }
  auto arg = [&](const char* k) -> const std::string* {
    auto it = c.args.find(k);
    return it == c.args.end() ? nullptr : &it->second;
  };
  Identity id;
  Burst burst = opt_.burst;

  // A device on a pseudo-terminal needs no address (its announcement says 0.0.0.0 then),
  // but it needs a MAC.
  PtyPort* pty = nullptr;
  if (const auto* s = arg("pty")) {
    auto it = ptys_.find(*s);
    if (it == ptys_.end()) return "error no such pty " + *s;
    pty = it->second.get();
    if (arg("if")) return "error a device is on a pty or on an interface, not both";
  } else if (!ServesNetwork()) {
    return "error no network served: add needs pty=";
  }
  const std::string* ip = arg("ip");
  if (ip && !ParseIpv4(*ip)) return "error bad ip";
  if (!ip && !pty) return "error add needs ip=a.b.c.d";
  if (!ip && !arg("mac")) return "error a device without ip= needs mac=";
  id.ip = ip ? *ParseIpv4(*ip) : 0;
  id.mask = 0xFFFFFF00u;
  if (const auto* m = arg("mask")) {
    auto v = ParseMask(*m);
    if (!v || *v == 0) return "error bad mask";
    id.mask = *v;
  }
  const int prefix = PrefixLength(id.mask);
  const uint32_t net = id.ip & id.mask;
  if (ip && prefix < 31 && (id.ip == net || id.ip == (net | ~id.mask)))
    return "error ip is the network or broadcast address";
  id.mac = DefaultMac(id.ip);
  if (const auto* m = arg("mac")) {
    auto v = ParseMac(*m);
    if (!v || MacIsZero(*v)) return "error bad mac";
    id.mac = *v;
  }
  const std::string* password = arg("password");
  if (password && password->size() > kMaxPassword) return "error password is at most 64 bytes";
  auto number = [&](const char* k, uint64_t max, uint64_t& out) -> bool {
    const auto* s = arg(k);
    if (!s) return true;
    auto v = ParseNumber(*s, max);
    if (!v) return false;
    out = *v;
    return true;
  };
  uint64_t family = 0, device = 0, flags = 0, aflags = 0, serial = 0, dhcp = 0, relays = 0, events = 0,
           mustChange = 0;
  if (!arg("family") || !number("family", 0xFFFFFFFEu, family) || family == 0)
    return "error add needs family=1..0xfffffffe";
  if (!arg("device") || !number("device", 0xFFFFFFFEu, device) || device == 0)
    return "error add needs device=1..0xfffffffe";
  if (!number("flags", 0xFFFFFFFFu, flags)) return "error bad flags";
  if (!number("aflags", 255, aflags)) return "error bad aflags";
  if (!number("serial", 0xFFFFFFFFu, serial)) return "error bad serial";
  if (!number("dhcp", 1, dhcp)) return "error bad dhcp";
  if (!number("relays", 255, relays)) return "error relays is 0..255";
  if (!number("events", kEventCapacity, events)) return "error events is 0..300";
  if (!number("mustchange", 1, mustChange)) return "error mustchange is 0 or 1";
  // A first-platform device given a password asks for it (device flags bit 0) unless
  // flags= says otherwise.
  if (password && !arg("flags") && !(arg("platform") && *arg("platform") == "newer")) flags |= 1;
  id.family = static_cast<uint32_t>(family);
  id.device = static_cast<uint32_t>(device);
  id.deviceFlags = static_cast<uint32_t>(flags);
  id.announceFlags = static_cast<uint8_t>(aflags);
  id.serial = static_cast<uint32_t>(serial);
  id.dhcp = static_cast<uint8_t>(dhcp);
  for (const char* k : {"gw", "dns1", "dns2"}) {
    const auto* s = arg(k);
    if (!s) continue;
    auto v = ParseIpv4(*s);
    if (!v) return std::string("error bad ") + k;
    (std::strcmp(k, "gw") == 0 ? id.gateway : std::strcmp(k, "dns1") == 0 ? id.dns1 : id.dns2) = *v;
  }
  if (const auto* s = arg("platform")) {
    if (*s == "newer") id.newer = true;
    else if (*s != "standard") return "error platform is standard or newer";
  }
  id.firmware = id.newer ? std::array<uint8_t, 3>{1, 0, 0} : std::array<uint8_t, 3>{4, 3, 1};
  if (const auto* s = arg("fw")) {
    auto v = ParseVersion(*s);
    if (!v) return "error fw is a.b.c";
    id.firmware = *v;
  }
  if (const auto* s = arg("bootloader")) {
    auto v = ParseVersion(*s);
    if (!v) return "error bootloader is a.b.c";
    id.bootLoader = *v;
  }
  if (const auto* s = arg("options")) {
    if (s->size() > 24 || s->size() % 2) return "error options is up to 12 bytes in hex";
    for (size_t i = 0; i < s->size(); i += 2) {
      auto v = ParseNumber("0x" + s->substr(i, 2), 255);
      if (!v) return "error options is up to 12 bytes in hex";
      id.options[i / 2] = static_cast<uint8_t>(*v);
    }
  }
  // burst=MODE[,-NAME]...: the records named after a minus are left out of it.
  std::vector<std::string> burstOmits;
  std::optional<Burst> burstAgain;
  if (const auto* s = arg("burst")) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t comma; (comma = s->find(',', from)) != std::string::npos; from = comma + 1)
      parts.push_back(s->substr(from, comma - from));
    parts.push_back(s->substr(from));
    if (parts[0] == "on") burst = Burst::Ready;
    else if (parts[0] == "off") burst = Burst::Off;
    else if (parts[0] == "full") burst = Burst::Full;
    else return "error burst is on, full or off";
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "again=full") {
        burstAgain = Burst::Full;
        continue;
      }
      if (parts[i].size() < 2 || parts[i][0] != '-') return "error burst leaves out records as ,-NAME";
      burstOmits.push_back(parts[i].substr(1));
    }
  }
  id.name = arg("name") ? *arg("name")
                        : (std::string(id.newer ? "newer " : "device ") + (ip ? *ip : MacText(id.mac)));
  if (id.name.size() > 32) return "error name is at most 32 bytes";
  if (byMac_.count(MacKey(id.mac))) return "error duplicate mac " + MacText(id.mac);
  // A relay controller (family 2069) has four relays unless told otherwise.
  if (!arg("relays") && id.family == 2069 && !id.newer) relays = 4;

  auto dev = std::make_unique<Device>(id, static_cast<int>(relays), static_cast<int>(events));
  dev->prefix = prefix;
  dev->model.burst = burst;
  dev->model.burstAgain = burstAgain;
  for (const std::string& name : burstOmits) {
    if (!dev->model.Record(name)) return "error the device holds no record " + name;
    dev->model.burstOmits.insert(name);
  }
  dev->model.mustChangePassword = mustChange != 0;
  if (const auto* s = arg("records")) {
    if (*s == "plausible") dev->model.SetPlausible();
    else if (*s != "random") return "error records is random or plausible";
  }
  if (password) dev->model.SetPassword(*password);

  if (pty) {
    dev->pty = pty->id;
    const std::string reply = "ok " + MacText(id.mac) + " " + Ipv4Text(id.ip);
    if (g_verbose)
      Log("add %s on %s family=%u device=%u %s", MacText(id.mac).c_str(), pty->id.c_str(), id.family,
          id.device, id.newer ? "newer" : "standard");
    byMac_[MacKey(id.mac)] = std::move(dev);
    return reply;
  }

  const Interface* itf = &ifs_.front();
  if (const auto* s = arg("if")) {
    auto it = std::find_if(ifs_.begin(), ifs_.end(), [&](const Interface& i) { return i.name == *s; });
    if (it == ifs_.end()) return "error no served interface " + *s;
    itf = &*it;
  }
  dev->ifindex = itf->index;
  dev->ifname = itf->name;

  if (byIp_.count(id.ip)) return "error duplicate ip " + Ipv4Text(id.ip);

  if (!netlinkOk_) return "error no netlink socket to add the address";
  const int r = nl_.Address(true, dev->ifindex, id.ip, dev->prefix);
  if (r == -EEXIST) {
    dev->ownsAddress = false;  // pre-assigned by whoever set up the network
  } else if (r != 0) {
    return std::string("error cannot add address: ") + std::strerror(-r);
  } else {
    dev->ownsAddress = true;
  }
  const std::string reply = "ok " + MacText(id.mac) + " " + Ipv4Text(id.ip);
  if (g_verbose)
    Log("add %s %s family=%u device=%u %s", MacText(id.mac).c_str(), Ipv4Text(id.ip).c_str(), id.family,
        id.device, id.newer ? "newer" : "standard");
  byIp_[id.ip] = dev.get();
  byMac_[MacKey(id.mac)] = std::move(dev);
  return reply;
}

Device* Simulator::FindByMacArg(const ControlLine& c, std::string* err) {
  auto it = c.args.find("mac");
  if (it == c.args.end()) {
    *err = "error needs mac=";
    return nullptr;
  }
  auto m = ParseMac(it->second);
  if (!m) {
    *err = "error bad mac";
    return nullptr;
  }
  auto d = byMac_.find(MacKey(*m));
  if (d == byMac_.end()) {
    *err = "error no such device " + MacText(*m);
    return nullptr;
  }
  return d->second.get();
}

std::string Simulator::CmdRemove(const ControlLine& c) {
  std::string err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  if (d->ownsAddress && netlinkOk_) {
    const int r = nl_.Address(false, d->ifindex, d->id.ip, d->prefix);
    if (r != 0 && r != -EADDRNOTAVAIL) Log("remove address %s: %s", Ipv4Text(d->id.ip).c_str(), std::strerror(-r));
  }
  // Frames it still had to write stay: they may already be partly on the line.
  const uint64_t key = MacKey(d->id.mac);
  // Drop what it had still to send.
  std::vector<Pending> keep;
  while (!pending_.empty()) {
    if (pending_.top().mac != key) keep.push_back(pending_.top());
    pending_.pop();
  }
  for (auto& p : keep) pending_.push(std::move(p));
  holds_.erase(key);
  if (d->pty.empty()) byIp_.erase(d->id.ip);
  updating_.erase(key);
  byMac_.erase(key);
  return "ok removed";
}

std::string Simulator::CmdSilence(const ControlLine& c) {
  std::string err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  if (c.words.size() != 1 || (c.words[0] != "on" && c.words[0] != "off"))
    return "error silence mac=.. [code=N [after=K]] on|off";
  const bool on = c.words[0] == "on";
  auto code = c.args.find("code");
  if (code == c.args.end()) {
    d->silenced = on;
    return std::string("ok silence ") + (on ? "on" : "off");
  }
  char* end = nullptr;
  const unsigned long n = std::strtoul(code->second.c_str(), &end, 10);
  if (code->second.empty() || *end != '\0' || n > 0x7FFF) return "error bad code";
  const uint16_t silent = static_cast<uint16_t>(n);
  unsigned long answered = 0;
  if (auto after = c.args.find("after"); after != c.args.end()) {
    if (!on) return "error after= goes with on";
    char* afterEnd = nullptr;
    answered = std::strtoul(after->second.c_str(), &afterEnd, 10);
    if (after->second.empty() || *afterEnd != '\0' || answered > 1000000) return "error bad after";
  }
  d->answeredBeforeSilence.erase(silent);
  if (on) {
    d->silencedCodes.insert(silent);
    if (answered > 0) d->answeredBeforeSilence[silent] = static_cast<uint32_t>(answered);
  } else {
    d->silencedCodes.erase(silent);
  }
  return "ok silence code=" + std::to_string(n) + (answered > 0 ? " after=" + std::to_string(answered) : "") +
         (on ? " on" : " off");
}

std::string Simulator::CmdList() {
  std::string out = "ok " + std::to_string(byMac_.size());
  for (const auto& [k, d] : byMac_) {
    const Identity& id = d->id;
    char fw[16];
    std::snprintf(fw, sizeof fw, "%u.%u.%u", id.firmware[0], id.firmware[1], id.firmware[2]);
    out += " mac=" + MacText(id.mac) + ",ip=" + Ipv4Text(id.ip) + "/" + std::to_string(d->prefix) +
           ",family=" + std::to_string(id.family) + ",device=" + std::to_string(id.device) +
           ",platform=" + (id.newer ? "newer" : "standard") + ",fw=" + fw +
           (d->pty.empty() ? ",if=" + d->ifname : ",pty=" + d->pty) +
           ",silenced=" + (d->silenced ? "1" : "0") + ",requests=" + std::to_string(d->requests) +
           ",replies=" + std::to_string(d->replies) + ",name=" + PercentEncode(id.name);
  }
  return out;
}

std::string Simulator::CmdReceived(const ControlLine& c) {
  std::string err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  std::string out = "ok " + std::to_string(d->received.size());
  for (const auto& r : d->received) out += " " + r;
  if (std::find(c.words.begin(), c.words.end(), "clear") != c.words.end()) d->received.clear();
  return out;
}

// ---- Records and faults ------------------------------------------------------------------

static std::optional<Bytes> ParseHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  Bytes out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto v = ParseNumber("0x" + hex.substr(i, 2), 255);
    if (!v) return std::nullopt;
    out.push_back(static_cast<uint8_t>(*v));
  }
  return out;
}

static bool OnlyKeys(const ControlLine& c, std::initializer_list<const char*> keys, std::string* err) {
  for (const auto& kv : c.args)
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return kv.first == k; })) {
      *err = "error unknown key " + kv.first;
      return false;
    }
  return true;
}

std::string Simulator::CmdSection(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "name"}, &err)) return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  auto it = c.args.find("name");
  if (it == c.args.end()) return "error section needs name=";
  const Bytes* rec = d->model.Record(it->second);
  if (!rec) return "error no record " + it->second;
  return "ok " + Hex(*rec);
}

std::string Simulator::CmdSetSection(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "name", "hex", "at"}, &err)) return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  auto name = c.args.find("name");
  auto hex = c.args.find("hex");
  if (name == c.args.end() || hex == c.args.end()) return "error set-section needs name= and hex=";
  auto bytes = ParseHex(hex->second);
  if (!bytes) return "error hex is two digits per byte";
  uint64_t at = 0;
  if (auto a = c.args.find("at"); a != c.args.end()) {
    auto v = ParseNumber(a->second, 1 << 20);
    if (!v) return "error bad at";
    at = *v;
  }
  const Bytes* rec = d->model.Record(name->second);
  if (!rec) return "error no record " + name->second;
  if (c.args.count("at") == 0 && bytes->size() != rec->size())
    return "error " + name->second + " is " + std::to_string(rec->size()) + " bytes (or give at=)";
  if (!d->model.SetRecord(name->second, static_cast<size_t>(at), *bytes, &err)) return "error " + err;
  return "ok " + std::to_string(bytes->size());
}

std::string Simulator::CmdSections(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac"}, &err)) return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  const auto list = d->model.RecordList();
  std::string out = "ok " + std::to_string(list.size());
  for (const auto& [name, size] : list) out += " " + name + "=" + std::to_string(size);
  return out;
}

static std::optional<int> EventType(const ControlLine& c) {
  auto it = c.args.find("type");
  auto v = it == c.args.end() ? std::nullopt : ParseNumber(it->second, 3);
  if (!v || *v == 0) return std::nullopt;
  return static_cast<int>(*v);
}

std::string Simulator::CmdEvents(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "type"}, &err)) return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  const auto type = EventType(c);
  if (!type) return "error events needs type=1..3";
  const auto& list = d->model.Events(*type);
  std::string out = "ok " + std::to_string(list.size());
  for (const Bytes& e : list) out += " " + Hex(e);
  return out;
}

std::string Simulator::CmdAddEvent(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "type", "hex"}, &err)) return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  const auto type = EventType(c);
  if (!type) return "error add-event needs type=1..3";
  auto hex = c.args.find("hex");
  auto bytes = hex == c.args.end() ? std::optional<Bytes>(Bytes(kEventRecordSize, 0)) : ParseHex(hex->second);
  if (!bytes || bytes->size() != kEventRecordSize) return "error hex is the 447-byte event record";
  if (d->model.Events(*type).size() >= kEventCapacity) return "error the schedule is full";
  d->model.AddEvent(*type, *bytes);
  return "ok " + std::to_string(d->model.Events(*type).size());
}

std::string Simulator::CmdForeignMaster(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "index", "hex"}, &err)) return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  auto index = c.args.find("index");
  auto n = index == c.args.end() ? std::nullopt : ParseNumber(index->second, 255);
  if (!n) return "error foreign-master needs index=0..255";
  auto hex = c.args.find("hex");
  auto bytes = hex == c.args.end() ? std::nullopt : ParseHex(hex->second);
  if (!bytes || bytes->size() != DeviceModel::kForeignMasterSize)
    return "error hex is the 26-byte foreign-master entry";
  d->model.SetForeignMaster(static_cast<uint8_t>(*n), *bytes);
  return "ok " + std::to_string(d->model.ForeignMasterCount());
}

std::string Simulator::CmdFault(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c,
                {"mac", "drop", "delay", "crc", "omit", "refuse", "ignore", "alter", "resets", "reboot-ms", "resend-ms",
                 "hold", "hold-kind", "hold-skip", "lose-ack"},
                &err))
    return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  Faults f = d->model.faults;
  auto onOff = [&](const char* key, bool& out) -> bool {
    auto it = c.args.find(key);
    if (it == c.args.end()) return true;
    if (it->second != "on" && it->second != "off") return false;
    out = it->second == "on";
    return true;
  };
  if (auto it = c.args.find("drop"); it != c.args.end()) {
    auto v = ParseNumber(it->second, 100);
    if (!v) return "error drop is 0..100 (percent)";
    f.dropPercent = static_cast<int>(*v);
  }
  if (auto it = c.args.find("delay"); it != c.args.end()) {
    auto v = ParseNumber(it->second, 60000);
    if (!v) return "error delay is 0..60000 (ms)";
    f.delayMs = static_cast<int>(*v);
  }
  if (auto it = c.args.find("resend-ms"); it != c.args.end()) {
    auto v = ParseNumber(it->second, 60000);
    if (!v) return "error resend-ms is 0..60000";
    f.resendMs = static_cast<int>(*v);
  }
  if (auto it = c.args.find("reboot-ms"); it != c.args.end()) {
    auto v = ParseNumber(it->second, 600000);
    if (!v) return "error reboot-ms is 0..600000";
    f.rebootMs = static_cast<int>(*v);
  }
  // lose-ack=N: the acknowledgement of the Nth write taken from now is lost; off: none.
  if (auto it = c.args.find("lose-ack"); it != c.args.end()) {
    if (it->second == "off") {
      f.loseAck = 0;
    } else {
      auto v = ParseNumber(it->second, 1000000);
      if (!v || *v == 0) return "error lose-ack is off or the count of taken writes (1 = the next)";
      f.loseAck = static_cast<int>(*v);
    }
  }
  auto holds = [&](const std::string& name) {
    for (const auto& held : d->model.RecordList())
      if (held.first == name) return true;
    return false;
  };
  // ignore=on|off, or the names of the records whose writes alone are ignored.
  if (auto it = c.args.find("ignore"); it != c.args.end() && it->second != "on" && it->second != "off") {
    std::set<std::string> names;
    std::stringstream list(it->second);
    for (std::string name; std::getline(list, name, ',');) {
      if (!holds(name)) return "error ignore: the device holds no record " + name;
      names.insert(name);
    }
    if (names.empty()) return "error ignore is on, off or record names";
    f.ignoreWrites = false;
    f.ignoreRecords = std::move(names);
  } else if (it != c.args.end()) {
    f.ignoreWrites = it->second == "on";
    f.ignoreRecords.clear();
  }
  // alter=NAME:BYTE or off.
  if (auto it = c.args.find("alter"); it != c.args.end()) {
    if (it->second == "off") {
      f.alterRecord.clear();
    } else {
      const size_t colon = it->second.rfind(':');
      const std::string name = it->second.substr(0, colon);
      const Bytes* rec = colon == std::string::npos ? nullptr : d->model.Record(name);
      const auto at = rec ? ParseNumber(it->second.substr(colon + 1), rec->size() - 1) : std::nullopt;
      if (!at) return "error alter is NAME:BYTE (a record the device holds, a byte inside it) or off";
      f.alterRecord = name;
      f.alterAt = static_cast<size_t>(*at);
    }
  }
  // crc=on|off, or the relays ("RELAY_<n>") whose schedule replies alone carry a wrong CRC;
  // omit=off or the relays left out of the answer to request 191.
  auto relayList = [&](const std::string& text, std::set<uint8_t>& out) {
    std::set<uint8_t> relays;
    std::stringstream list(text);
    for (std::string name; std::getline(list, name, ',');) {
      if (name.rfind("RELAY_", 0) != 0 || !holds(name)) return false;
      relays.insert(static_cast<uint8_t>(std::stoi(name.substr(6))));
    }
    if (relays.empty()) return false;
    out = std::move(relays);
    return true;
  };
  if (auto it = c.args.find("crc"); it != c.args.end() && it->second != "on" && it->second != "off") {
    if (!relayList(it->second, f.wrongCrcRelays)) return "error crc is on, off or relay names (RELAY_<n>)";
    f.wrongCrc = false;
  } else if (it != c.args.end()) {
    f.wrongCrc = it->second == "on";
    f.wrongCrcRelays.clear();
  }
  if (auto it = c.args.find("omit"); it != c.args.end()) {
    if (it->second == "off") f.omittedRelays.clear();
    else if (!relayList(it->second, f.omittedRelays)) return "error omit is off or relay names (RELAY_<n>)";
  }
  if (!onOff("refuse", f.refuseWrites) || !onOff("resets", f.resetOnWrites))
    return "error refuse and resets are on or off";
  // hold=off, or the request codes whose arrival lets the held replies go.
  const uint64_t key = MacKey(d->id.mac);
  if (auto it = c.args.find("hold"); it != c.args.end()) {
    std::set<uint16_t> codes;
    if (it->second != "off") {
      std::stringstream list(it->second);
      for (std::string code; std::getline(list, code, ',');) {
        auto n = ParseNumber(code, 0x7FFF);
        if (!n) return "error hold is off or request codes (0..32767), comma-separated";
        codes.insert(static_cast<uint16_t>(*n));
      }
      if (codes.empty()) return "error hold is off or request codes (0..32767), comma-separated";
    }
    const auto kind = c.args.find("hold-kind");
    if (kind != c.args.end() && kind->second != "all" && kind->second != "refusals")
      return "error hold-kind is all or refusals";
    std::optional<uint64_t> skip = 0;
    if (auto s = c.args.find("hold-skip"); s != c.args.end()) skip = ParseNumber(s->second, 1000);
    if (!skip) return "error hold-skip is a count of requests (0..1000)";
    if (codes.empty())
      ReleaseHeld(key);
    else {
      Hold& h = holds_[key];
      h.until = std::move(codes);
      h.nextRequest = false;  // the test's codes decide from now on
      h.refusalsOnly = kind != c.args.end() && kind->second == "refusals";
      h.skip = *skip;
    }
  } else if (c.args.count("hold-kind") || c.args.count("hold-skip")) {
    return "error hold-kind and hold-skip go with hold=CODE,...";
  }
  d->model.faults = f;
  std::string hold = "off";
  if (auto it = holds_.find(key); it != holds_.end()) {
    hold.clear();
    for (uint16_t code : it->second.until) hold += (hold.empty() ? "" : ",") + std::to_string(code);
    if (it->second.nextRequest) hold = "next";
    if (it->second.refusalsOnly) hold += " hold-kind=refusals";
    if (it->second.skip > 0) hold += " hold-skip=" + std::to_string(it->second.skip);
    hold += " held=" + std::to_string(it->second.replies.size());
  }
  std::string ignore = f.ignoreWrites ? "on" : "off";
  if (!f.ignoreRecords.empty()) {
    ignore.clear();
    for (const std::string& name : f.ignoreRecords) ignore += (ignore.empty() ? "" : ",") + name;
  }
  const auto names = [](const std::set<uint8_t>& relays) {
    std::string text;
    for (uint8_t r : relays) text += (text.empty() ? "RELAY_" : ",RELAY_") + std::to_string(r);
    return text;
  };
  const std::string crc = !f.wrongCrcRelays.empty() ? names(f.wrongCrcRelays) : f.wrongCrc ? "on" : "off";
  const std::string omit = f.omittedRelays.empty() ? "off" : names(f.omittedRelays);
  const std::string alter = f.alterRecord.empty() ? "off" : f.alterRecord + ":" + std::to_string(f.alterAt);
  return "ok drop=" + std::to_string(f.dropPercent) + " delay=" + std::to_string(f.delayMs) +
         " crc=" + crc + " omit=" + omit + " refuse=" + (f.refuseWrites ? "on" : "off") +
         " ignore=" + ignore + " alter=" + alter + " resets=" + (f.resetOnWrites ? "on" : "off") +
         " reboot-ms=" + std::to_string(f.rebootMs) + " resend-ms=" + std::to_string(f.resendMs) +
         " lose-ack=" + (f.loseAck > 0 ? std::to_string(f.loseAck) : std::string("off")) + " acks-lost=" +
         std::to_string(d->model.acksLost) + " hold=" + hold + " stored=" + std::to_string(d->model.writesStored) +
         " refused=" + std::to_string(d->model.writesRefused) +
         " ignored=" + std::to_string(d->model.writesIgnored) + " rebooting=" + (d->rebooting ? "1" : "0") +
         " reboots=" + std::to_string(d->reboots) +
         " echoes=" + std::to_string(d->model.echoes) + " misused=" + std::to_string(d->model.misuses);
}

// notice mac=M [code=CODE|off [at=N [on=REQ]]] [schedule=free|basic|off]: a notice (a
// reply code without data) sent at once to the program that sent the device its last
// request, or with the answer to the Nth request (of code REQ) from now, or the planned one
// dropped; a relay controller's Free or Basic Schedule.
std::string Simulator::CmdNotice(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "code", "at", "on", "schedule"}, &err)) return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  DeviceModel& m = d->model;
  if (auto it = c.args.find("schedule"); it != c.args.end()) {
    if (m.RelayCount() == 0) return "error only a relay controller has a schedule mode";
    if (it->second == "free") m.scheduleMode = DeviceModel::ScheduleMode::Free;
    else if (it->second == "basic") m.scheduleMode = DeviceModel::ScheduleMode::Basic;
    else if (it->second == "off") m.scheduleMode = DeviceModel::ScheduleMode::Off;
    else return "error schedule is free, basic or off";
  }
  auto code = c.args.find("code");
  auto at = c.args.find("at");
  auto on = c.args.find("on");
  if (at != c.args.end() && code == c.args.end()) return "error at= needs code=";
  if (on != c.args.end() && at == c.args.end()) return "error on= needs at=";
  std::optional<uint64_t> onCode = uint64_t{0};
  if (on != c.args.end()) onCode = ParseNumber(on->second, 0x7FFF);
  if (!onCode) return "error on is a request code";
  if (code != c.args.end() && code->second == "off") {
    if (at != c.args.end()) return "error code=off takes no at=";
    m.noticeAt = 0;  // the planned notice is dropped
  } else if (code != c.args.end()) {
    auto v = ParseNumber(code->second, 0xFFFF);
    if (!v || *v < kReplyBit) return "error code is a reply code, 0x8000..0xFFFF";
    std::optional<uint64_t> n = uint64_t{0};
    if (at != c.args.end()) n = ParseNumber(at->second, 1000000);
    if (!n || (at != c.args.end() && *n == 0)) return "error at is the count of requests from now (1 = the next)";
    m.noticeCode = static_cast<uint16_t>(*v);
    m.noticeAt = static_cast<int>(*n);
    m.noticeOn = static_cast<uint16_t>(*onCode);
    if (*n == 0) {
      if (!d->pty.empty()) return "error a notice at once goes only to a device on the network";
      if (d->lastFd < 0) return "error no program has sent the device anything yet";
      if (d->silenced || d->rebooting) return "error the device is silent";
      Reply r = m.Notice(m.noticeCode, !d->id.newer);
      if (r.standard) Scramble(r.bytes.data(), r.bytes.size());
      pending_.push(Pending{Clock::now(), ++seq_, d->lastFd, d->id.ip, d->lastFrom, std::move(r.bytes), MacKey(d->id.mac)});
      ++m.noticesSent;
    }
  }
  const char* mode = m.scheduleMode == DeviceModel::ScheduleMode::Free    ? "free"
                     : m.scheduleMode == DeviceModel::ScheduleMode::Basic ? "basic"
                                                                          : "off";
  char codeText[8];
  std::snprintf(codeText, sizeof codeText, "0x%04X", m.noticeCode);
  return std::string("ok code=") + (m.noticeAt > 0 ? codeText : "off") + " at=" + std::to_string(m.noticeAt) +
         " on=" + std::to_string(m.noticeOn) + " schedule=" + mode + " sent=" + std::to_string(m.noticesSent);
}

// underneath mac=M [seed=N] [change=P] [forge=P] [announce=P] [prefer=NAME:AT:SIZE,...]
// [only=0|1] [forges=N|any] [now=1] | off: the changed-underneath mode (sim_device.h
// `Underneath`): started with `seed` (its percentages, preferred fields, `only` and `forges`
// as given, else as they were), or ended; with `now=1` one field changes at once, its record
// sent (when the draw says so) to the program that sent the device its last request.
std::string Simulator::CmdUnderneath(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "seed", "change", "forge", "announce", "prefer", "only", "forges", "now"}, &err)) return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  DeviceModel& m = d->model;
  Underneath& u = m.underneath;
  for (const std::string& w : c.words)
    if (w != "off") return "error unknown word " + w;
  if (!c.words.empty()) {
    u.on = false;
  } else {
    for (auto [key, percent] : {std::pair{"change", &u.changePercent}, std::pair{"forge", &u.forgePercent},
                                std::pair{"announce", &u.announcePercent}}) {
      auto it = c.args.find(key);
      if (it == c.args.end()) continue;
      auto v = ParseNumber(it->second, 100);
      if (!v) return std::string("error ") + key + " is a percentage, 0..100";
      *percent = static_cast<int>(*v);
    }
    if (auto it = c.args.find("prefer"); it != c.args.end()) {
      std::vector<RecordField> prefer;
      std::stringstream list(it->second);
      std::string one;
      while (std::getline(list, one, ',')) {
        const size_t a = one.find(':'), b = a == std::string::npos ? a : one.find(':', a + 1);
        if (b == std::string::npos) return "error prefer is NAME:AT:SIZE,...";
        const std::string name = one.substr(0, a);
        auto at = ParseNumber(one.substr(a + 1, b - a - 1), 65535);
        auto size = ParseNumber(one.substr(b + 1), 65535);
        const Bytes* rec = m.Record(name);
        if (!rec) return "error no record " + name;
        if (!at || !size || *size == 0 || *at + *size > rec->size())
          return "error " + one + " is not a stretch of " + name + " (" + std::to_string(rec->size()) + " bytes)";
        prefer.push_back({name, static_cast<size_t>(*at), static_cast<size_t>(*size)});
      }
      u.prefer = std::move(prefer);
    }
    if (auto it = c.args.find("only"); it != c.args.end()) {
      if (it->second != "0" && it->second != "1") return "error only is 0 or 1";
      u.preferOnly = it->second == "1";
    }
    if (auto it = c.args.find("forges"); it != c.args.end()) {
      auto v = it->second == "any" ? std::optional<uint64_t>(0) : ParseNumber(it->second, 1000000);
      if (!v) return "error forges is a count or any";
      u.forgesLeft = it->second == "any" ? -1 : static_cast<int>(*v);
    }
    if (auto it = c.args.find("seed"); it != c.args.end()) {
      auto v = ParseNumber(it->second, UINT64_MAX);
      if (!v) return "error seed is a number";
      m.StartUnderneath(*v);
    }
    if (auto it = c.args.find("now"); it != c.args.end()) {
      if (it->second != "1") return "error now is 1";
      if (!u.on) return "error the mode is off (seed= starts it)";
      if (u.stopped) return "error the mode ended with the write the device took (seed= starts it again)";
      if (!d->pty.empty()) return "error a change sent at once goes only to a device on the network";
      RecordField f;
      bool made = false;
      std::vector<Reply> sent = m.ChangeUnderneath(&f, &made);
      if (!made) return "error no field of the device could change";
      Log("UNDERNEATH %s: %s bytes %zu-%zu changed%s", MacText(d->id.mac).c_str(), f.record.c_str(), f.at,
          f.at + f.size - 1, sent.empty() ? ", not sent" : ", sent");
      // Sent as a notice at once is: to the program that sent the device its last request.
      if (d->lastFd < 0 || d->silenced || d->rebooting) sent.clear();
      for (Reply& r : sent) {
        if (r.standard) Scramble(r.bytes.data(), r.bytes.size());
        pending_.push(Pending{Clock::now(), ++seq_, d->lastFd, d->id.ip, d->lastFrom, std::move(r.bytes), MacKey(d->id.mac)});
      }
      return "ok changed=" + f.record + ":" + std::to_string(f.at) + ":" + std::to_string(f.size) +
             " sent=" + (sent.empty() ? "0" : "1") + " changes=" + std::to_string(u.changes) +
             " forged=" + std::to_string(u.forged);
    }
  }
  return std::string("ok ") + (u.on ? (u.stopped ? "stopped" : "on") : "off") + " change=" +
         std::to_string(u.changePercent) + " forge=" + std::to_string(u.forgePercent) +
         " announce=" + std::to_string(u.announcePercent) + " only=" + (u.preferOnly ? "1" : "0") +
         " forges=" + (u.forgesLeft < 0 ? std::string("any") : std::to_string(u.forgesLeft)) +
         " changes=" + std::to_string(u.changes) + " announced=" + std::to_string(u.announced) +
         " forged=" + std::to_string(u.forged);
}

// A device in its boot loader announces itself to the update program: one download
// announcement, unicast (by default to the last program that sent it anything, port 6263)
// or to the programming group on its interface; on a pseudo-terminal, one frame.
std::string Simulator::CmdBootLoader(const ControlLine& c) {
  std::string err;
  if (!OnlyKeys(c, {"mac", "order", "to", "replyport", "net"}, &err)) return err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  auto arg = [&](const char* k) -> std::string {
    auto it = c.args.find(k);
    return it == c.args.end() ? std::string() : it->second;
  };
  const std::string order = arg("order");
  if (!order.empty() && order != "le" && order != "be") return "error order is le or be";
  const std::string replyPort = arg("replyport"), net = arg("net");
  if (!replyPort.empty() && replyPort != "0" && replyPort != "1") return "error replyport is 0 or 1";
  if (!net.empty() && net != "0" && net != "1") return "error net is 0 or 1";
  const Bytes packet = BootLoaderAnnouncement(d->id, order == "be", replyPort == "1", net != "0");

  if (!d->pty.empty()) {
    if (c.args.count("to")) return "error a device on a pty sends on its pty (no to=)";
    PtyPort& p = *ptys_.at(d->pty);
    if (!p.IsOpen()) return "error pty " + p.id + " is closed";
    if (!QueuePtyFrame(p, packet, MacKey(d->id.mac))) return "error pty " + p.id + " is not being read";
    WritePty(p);
    return "ok sent " + std::to_string(packet.size()) + " pty=" + p.id;
  }

  sockaddr_in to{};
  to.sin_family = AF_INET;
  const std::string target = arg("to");
  int ifindex = 0;
  if (target == "group") {
    to.sin_addr.s_addr = htonl(*ParseIpv4(kProgrammingGroup));
    to.sin_port = htons(kProgrammingGroupPort);
    ifindex = d->ifindex;
  } else if (target.empty()) {
    if (d->lastProgram == 0) return "error no program has sent the device anything yet: give to=";
    to.sin_addr.s_addr = htonl(d->lastProgram);
    to.sin_port = htons(kProgrammingPort);
  } else {
    const size_t colon = target.find(':');
    auto ip = ParseIpv4(target.substr(0, colon));
    auto port = colon == std::string::npos ? std::optional<uint64_t>(kProgrammingPort)
                                           : ParseNumber(target.substr(colon + 1), 65535);
    if (!ip || !port || *port == 0) return "error to is IP[:PORT] or group";
    to.sin_addr.s_addr = htonl(*ip);
    to.sin_port = htons(static_cast<uint16_t>(*port));
  }
  // From the standard unicast port: a reply-port flag then sends the program's answers
  // there, where the device hears them.
  if (sockets_.empty()) return "error no network served";
  const std::string where = Ipv4Text(ntohl(to.sin_addr.s_addr)) + ":" + std::to_string(ntohs(to.sin_port));
  if (!SendFrom(sockets_[0].fd, d->id.ip, to, packet, ifindex)) return "error cannot send to " + where;
  if (g_verbose) Log("device %s: boot-loader announcement to %s", MacText(d->id.mac).c_str(), where.c_str());
  return "ok sent " + std::to_string(packet.size()) + " " + where;
}

// ---- Requests and replies ------------------------------------------------------------------

void Simulator::ReadSocket(PortSocket& ps) {
  static uint8_t buf[65536];
  for (int budget = 0; budget < 4096; ++budget) {
    sockaddr_in from{};
    iovec iov{buf, sizeof buf};
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cbuf;
    msg.msg_controllen = sizeof cbuf;
    const ssize_t n = recvmsg(ps.fd, &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        Log("receive on %u: %s", ps.number, std::strerror(errno));
      return;
    }
    uint32_t dst = 0;
    int ifindex = 0;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
      if (cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_PKTINFO) {
        in_pktinfo pi;
        std::memcpy(&pi, CMSG_DATA(cm), sizeof pi);
        dst = ntohl(pi.ipi_addr.s_addr);
        ifindex = pi.ipi_ifindex;
      }
    }
    if (ifindex == 0) continue;  // cannot tell where it arrived
    OnDatagram(ps, Bytes(buf, buf + n), from, dst, ifindex);
  }
}

void Simulator::OnDatagram(PortSocket& ps, const Bytes& raw, const sockaddr_in& from, uint32_t dst,
                           int ifindex) {
  ++requests_;
  // Who hears it: the device it is addressed to (on any of its ports: a newer-platform
  // device also takes the standard requests that are sent it); on a group or the limited
  // broadcast, every device of the port's platform on the arrival interface; on a subnet
  // broadcast, those of that subnet on it.
  std::vector<Device*> hearers;
  bool spread = false;
  auto platformFits = [&](const Device* d) { return d->pty.empty() && d->id.newer == ps.newer; };
  if (IN_MULTICAST(dst) || dst == INADDR_BROADCAST) {
    spread = true;
    for (auto& [k, d] : byMac_)
      if (d->ifindex == ifindex && platformFits(d.get())) hearers.push_back(d.get());
  } else if (auto it = byIp_.find(dst); it != byIp_.end()) {
    if (it->second->pty.empty()) hearers.push_back(it->second);
  } else {
    spread = true;
    for (auto& [k, d] : byMac_)
      if (d->ifindex == ifindex && d->prefix < 31 && (d->id.ip | ~d->id.mask) == dst && platformFits(d.get()))
        hearers.push_back(d.get());
  }
  const Request req = ps.newer ? DecodeNewerPort(raw) : DecodeStandardPort(raw);
  if (g_verbose)
    Log("port %u from %s:%u to %s if %d: %zu bytes, %s%s cmd %u, %zu hearers", ps.number,
        Ipv4Text(ntohl(from.sin_addr.s_addr)).c_str(), ntohs(from.sin_port), Ipv4Text(dst).c_str(),
        ifindex, raw.size(), req.scrambled ? "scrambled " : "", KindName(req.kind), req.command,
        hearers.size());
  if (hearers.empty()) return;

  std::string kind = KindName(req.kind);
  if (req.kind == Kind::Standard && !req.scrambled) kind = "standard-plain";
  const std::string entry = "port=" + std::to_string(ps.number) + ",from=" +
                            Ipv4Text(ntohl(from.sin_addr.s_addr)) + ":" + std::to_string(ntohs(from.sin_port)) +
                            ",to=" + Ipv4Text(dst) + ",kind=" + kind + ",hex=" + Hex(req.bytes);

  // Standard requests count only scrambled (that is how every sender puts them on UDP),
  // and each platform's requests only on its own ports; replies (bit 15) and every other
  // kind are not for a device (the model answers nothing to them).
  // A first-platform device in its boot loader takes the programming packets on the
  // standard ports too (it sent from there, so the program answers there).
  const bool understood = ps.newer ? req.kind == Kind::Newer
                                   : ((req.kind == Kind::Standard && req.scrambled) || req.kind == Kind::Programming);
  for (Device* d : hearers) {
    const bool forMe = MacIsZero(req.mac) || req.mac == d->id.mac;
    if (req.kind != Kind::Unknown && !forMe) continue;  // addressed to another device
    ++d->requests;
    d->lastProgram = ntohl(from.sin_addr.s_addr);
    d->lastFd = ps.fd;
    d->lastFrom = from;
    Keep(*d, entry, req);
    if (auto h = holds_.find(MacKey(d->id.mac));
        h != holds_.end() && (h->second.nextRequest || h->second.until.count(req.command))) {
      if (h->second.skip > 0 && !h->second.nextRequest)
        --h->second.skip;  // this one is answered as usual; a later one lets them go
      else
        ReleaseHeld(h->first);
    }
    if (!understood || d->SilentTo(req.command)) continue;
    if (!spread && (ps.newer || req.kind == Kind::Programming)) {
      d->updateFd = ps.fd;
      d->updateTo = from;
    }
    if (!spread && req.command == kCmdDiscover && d->model.burstAgain) {
      // Asked for its announcement at its own address: from now on it sends all its records.
      d->model.burst = *d->model.burstAgain;
      d->model.burstOmits.clear();
      d->model.burstAgain.reset();
    }
    const uint32_t before = d->id.ip, beforeMask = d->id.mask;
    const uint64_t takenBefore = d->model.writesStored + d->model.writesIgnored;
    const uint64_t refusedBefore = d->model.writesRefused;
    std::vector<Reply> replies = Answer(*d, req);
    d->Answered(req.command, !replies.empty());
    const Outcome outcome = d->model.writesRefused != refusedBefore ? Outcome::Refused
                            : d->model.writesStored + d->model.writesIgnored != takenBefore ? Outcome::Taken
                                                                                             : Outcome::Other;
    if (d->id.ip != before || d->id.mask != beforeMask) Readdress(*d, before, beforeMask);
    if (!CanReach(*d, ntohl(from.sin_addr.s_addr))) replies.clear();
    Schedule(ps, *d, from, spread, std::move(replies), outcome);
    if (d->model.rebootRequested) StartReboot(*d, ps.fd, from);
  }
}

// With --subnet-bound a device without a gateway reaches only its own subnet, as a real IP
// stack with no route off it: it takes a request from further away but its replies go
// nowhere. (Without the switch the namespace's routes decide.)
bool Simulator::CanReach(const Device& d, uint32_t to) const {
  if (!opt_.subnetBound || d.id.gateway != 0) return true;
  return (to & d.id.mask) == (d.id.ip & d.id.mask);
}

// A network settings write gave the device another address: it moves there (or, when the
// address cannot be taken, keeps its old one).
void Simulator::Readdress(Device& d, uint32_t oldIp, uint32_t oldMask) {
  const uint32_t newIp = d.id.ip;
  const int newPrefix = PrefixLength(d.id.mask);
  const bool taken = newIp != oldIp && byIp_.count(newIp);
  int r = taken ? -EADDRINUSE : 0;
  if (!taken && netlinkOk_) {
    r = nl_.Address(true, d.ifindex, newIp, newPrefix);
    if (r == -EEXIST && newIp == oldIp) r = 0;  // the same address with another mask
  }
  if (!netlinkOk_ || (r != 0 && r != -EEXIST)) {
    Log("device %s cannot move to %s: %s", MacText(d.id.mac).c_str(), Ipv4Text(newIp).c_str(),
        std::strerror(netlinkOk_ ? -r : EPERM));
    d.id.ip = oldIp;
    d.id.mask = oldMask;
    return;
  }
  if (d.ownsAddress && newIp != oldIp) nl_.Address(false, d.ifindex, oldIp, d.prefix);
  d.ownsAddress = r == 0;
  d.prefix = newPrefix;
  byIp_.erase(oldIp);
  byIp_[newIp] = &d;
  if (g_verbose) Log("device %s moved to %s/%d", MacText(d.id.mac).c_str(), Ipv4Text(newIp).c_str(), newPrefix);
}

// Keeps what reached a device for `received`. An encrypted newer-platform request is
// opened with the device's key when it has a password, so that a test can read what a
// program sent.
void Simulator::Keep(Device& d, const std::string& entry, const Request& req) {
  // When it arrived, in ms of devsim's own clock, so a test measures rates from outside.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
  std::string e = entry;
  if (req.kind == Kind::Newer && req.encrypted) {
    e += ",iv=" + Hex(Bytes(req.iv.begin(), req.iv.end()));
    if (d.model.HasPassword()) {
      const Bytes plain = DecryptPayload(req, d.model.DeviceKeyBytes());
      e += ",plain=" + Hex(plain) + ",guard=" + (StartsWithGuardWord(plain) ? "1" : "0");
    }
  }
  e += ",t=" + std::to_string(ms);
  d.received.push_back(std::move(e));
  while (d.received.size() > kReceivedKept) d.received.pop_front();
}

// ---- Firmware updates (newer platform) ------------------------------------------------------

// A newer-platform device answers the download protocol of an update itself, and nothing
// at all while it restarts or has fallen silent; everything else is the model's.
std::vector<Reply> Simulator::Answer(Device& d, const Request& req) {
  const uint64_t misusedBefore = d.model.misuses;
  std::vector<Reply> replies = AnswerRequest(d, req);
  // Said whatever -v says: a test harness fails a run whose log holds this line.
  if (d.model.misuses != misusedBefore)
    Log("MISUSED %s: request %u with %zu bytes, which no device takes (a write without its record)",
        MacText(d.id.mac).c_str(), static_cast<unsigned>(req.command),
        req.bytes.size() > kHeaderSize ? req.bytes.size() - kHeaderSize : size_t{0});
  return replies;
}

std::vector<Reply> Simulator::AnswerRequest(Device& d, const Request& req) {
  if (!d.id.newer) {
    FirstUpdateDevice::Outcome first = d.firstUpdate.OnRequest(req, d.model, !d.pty.empty(), Clock::now());
    if (d.firstUpdate.NextDue()) updating_.insert(MacKey(d.id.mac));
    return first.consumed ? std::move(first.replies) : d.model.Handle(req);
  }
  const auto now = Clock::now();
  UpdateDevice::Outcome o = d.update.OnRequest(req, d.model, now);
  if (!o.consumed) {
    o.replies = d.model.Handle(req);
    d.update.AfterModel(req, o.replies, now);
  }
  if (d.update.NextDue()) updating_.insert(MacKey(d.id.mac));
  return std::move(o.replies);
}

// What a device being updated sends of itself (a request repeated): on its pty, or to the
// program that last spoke to it, from port 6310.
void Simulator::SendUpdate(Device& d, std::vector<Reply> replies) {
  const uint64_t key = MacKey(d.id.mac);
  if (!d.pty.empty()) {
    PtyPort& p = *ptys_.at(d.pty);
    if (!p.IsOpen()) return;
    for (const Reply& r : replies)
      if (!QueuePtyFrame(p, r.bytes, key)) ++p.lostReplies;
    WritePty(p);
    return;
  }
  if (d.updateFd < 0) return;
  for (Reply& r : replies)
    pending_.push(Pending{Clock::now(), ++seq_, d.updateFd, d.id.ip, d.updateTo, std::move(r.bytes), key});
}

void Simulator::TickUpdates() {
  const auto now = Clock::now();
  for (auto it = updating_.begin(); it != updating_.end();) {
    auto d = byMac_.find(*it);
    auto due = d == byMac_.end() ? std::nullopt : d->second->update.NextDue();
    auto firstDue = d == byMac_.end() ? std::nullopt : d->second->firstUpdate.NextDue();
    if (!due && !firstDue) {
      it = updating_.erase(it);
      continue;
    }
    Device& dev = *d->second;
    if (due && *due <= now) {
      std::vector<Reply> replies = dev.update.Tick(dev.model, now);
      if (!dev.silenced) SendUpdate(dev, std::move(replies));
    }
    if (firstDue && *firstDue <= now) {
      std::vector<Reply> replies = dev.firstUpdate.Tick(dev.id, now);
      if (!dev.silenced && !dev.rebooting) SendUpdate(dev, std::move(replies));
    }
    ++it;
  }
}

std::string Simulator::CmdUpdate(const ControlLine& c) {
  std::string err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  if (!d->id.newer) return "error " + MacText(d->id.mac) + " is not a newer-platform device";
  const std::string r = d->update.Control(c);
  if (d->update.NextDue()) updating_.insert(MacKey(d->id.mac));
  return r;
}

std::string Simulator::CmdUpdateFirst(const ControlLine& c) {
  std::string err;
  Device* d = FindByMacArg(c, &err);
  if (!d) return err;
  if (d->id.newer) return "error " + MacText(d->id.mac) + " is not a first-platform device";
  const std::string r = d->firstUpdate.Control(c);
  if (d->firstUpdate.NextDue()) updating_.insert(MacKey(d->id.mac));
  return r;
}

// ---- Pseudo-terminals ------------------------------------------------------------------------

static bool ValidPtyId(const std::string& id) {
  if (id.empty() || id.size() > 32) return false;
  return std::all_of(id.begin(), id.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_';
  });
}

std::string Simulator::OpenPty(const std::string& wantedId, const std::string& wantedLink) {
  std::string id = wantedId;
  PtyPort* p = nullptr;
  if (id.empty()) {
    do id = "pty" + std::to_string(nextPty_++);
    while (ptys_.count(id));
  } else if (!ValidPtyId(id)) {
    return "error id is 1 to 32 letters, digits, - or _";
  } else if (auto it = ptys_.find(id); it != ptys_.end()) {
    if (it->second->IsOpen()) return "error pty " + id + " is open";
    p = it->second.get();  // opened again: its devices are back on the line
  }
  const std::string link = !wantedLink.empty() ? wantedLink : (p ? p->link : std::string());

  int master = -1, slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
    return std::string("error openpty: ") + std::strerror(errno);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Raw, 115200 8N1: no echo, no line editing, no character translated.
  termios t{};
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &t);
  }
  if (!link.empty()) {
    // Published under a temporary name and renamed into place: whoever sees the link
    // finds it complete.
    const std::string tmp = link + ".tmp";
    unlink(tmp.c_str());
    if (symlink(name, tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
      const int e = errno;
      unlink(tmp.c_str());
      close(master);
      close(slave);
      return "error link " + link + ": " + std::strerror(e);
    }
  }
  if (!p) {
    auto np = std::make_unique<PtyPort>();
    np->id = id;
    p = np.get();
    ptys_[id] = std::move(np);
  }
  p->link = link;
  p->slave = name;
  p->master = master;
  p->slaveFd = slave;
  p->reader = FrameReader();
  p->out.clear();
  p->outOffset = p->outBytes = 0;
  Log("pty %s: %s%s%s", id.c_str(), name, link.empty() ? "" : " at ", link.c_str());
  return "ok " + id + " " + name;
}

// The far end goes away: the program's descriptor of the slave sees a hang-up.
void Simulator::ClosePty(PtyPort& p) {
  if (!p.IsOpen()) return;
  close(p.master);
  close(p.slaveFd);
  p.master = p.slaveFd = -1;
  if (!p.link.empty()) {
    // Only our own link: another run may have published one at the same place since.
    char target[256] = {};
    const ssize_t n = readlink(p.link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == p.slave) unlink(p.link.c_str());
  }
  p.out.clear();
  p.outOffset = p.outBytes = 0;
  if (g_verbose) Log("pty %s closed", p.id.c_str());
}

void Simulator::ReadPty(PtyPort& p) {
  char buf[4096];
  for (int budget = 0; budget < 64 && p.IsOpen(); ++budget) {
    const ssize_t n = read(p.master, buf, sizeof buf);
    if (n > 0) {
      for (auto& ev : p.reader.Feed(buf, static_cast<size_t>(n))) {
        if (ev.ok) {
          ++p.framesIn;
          OnFrame(p, ev.bytes);
        } else {
          ++p.badFrames;
          if (g_verbose) Log("pty %s: frame dropped: %s", p.id.c_str(), ev.reason.c_str());
        }
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // nothing more now (EAGAIN); EIO only while no slave is open, never here
  }
}

void Simulator::OnFrame(PtyPort& p, const Bytes& raw) {
  ++requests_;
  const Request req = DecodePortFrame(raw);
  std::string kind = KindName(req.kind);
  if (req.scrambled) kind += "-scrambled";
  const std::string entry = "port=" + p.id + ",kind=" + kind + ",hex=" + Hex(req.bytes);
  if (g_verbose)
    Log("pty %s: frame of %zu bytes, %s cmd %u", p.id.c_str(), raw.size(), kind.c_str(), req.command);
  // Nothing on a port is scrambled: a scrambled standard request is not understood.
  const bool understood =
      !req.scrambled && (req.kind == Kind::Standard || req.kind == Kind::Newer || req.kind == Kind::Programming);
  std::vector<Mac> renamed;  // the old addresses of devices that took another from the request
  for (auto& [k, d] : byMac_) {
    if (d->pty != p.id) continue;
    const bool forMe = MacIsZero(req.mac) || req.mac == d->id.mac;
    if (req.kind != Kind::Unknown && !forMe) continue;
    ++d->requests;
    Keep(*d, entry, req);
    if (!understood || d->SilentTo(req.command)) continue;
    // Replies on a port go at once and plain, one frame each.
    const Mac before = d->id.mac;
    std::vector<Reply> replies = Answer(*d, req);
    d->Answered(req.command, !replies.empty());
    if (d->id.mac != before) renamed.push_back(before);
    if (d->model.rebootRequested) StartReboot(*d, -1, sockaddr_in{});
    for (const Reply& r : replies) {
      if (Dropped(*d)) continue;
      if (!QueuePtyFrame(p, r.bytes, k)) ++p.lostReplies;
    }
  }
  for (const Mac& old : renamed) Rekey(old);
  WritePty(p);
}

// A device on a port took another MAC address (a new unit's identity, from its
// configuration): it is known by that one from now on. Another device that already holds
// the address keeps it, and this one keeps its old one.
void Simulator::Rekey(const Mac& old) {
  const uint64_t oldKey = MacKey(old);
  auto it = byMac_.find(oldKey);
  if (it == byMac_.end()) return;
  Device& d = *it->second;
  const uint64_t newKey = MacKey(d.id.mac);
  if (byMac_.count(newKey)) {
    Log("device %s on pty %s cannot take MAC %s: another device holds it", MacText(old).c_str(), d.pty.c_str(),
        MacText(d.id.mac).c_str());
    d.id.mac = old;
    return;
  }
  Log("device %s on pty %s takes MAC %s", MacText(old).c_str(), d.pty.c_str(), MacText(d.id.mac).c_str());
  byMac_[newKey] = std::move(it->second);
  byMac_.erase(oldKey);
  if (updating_.erase(oldKey)) updating_.insert(newKey);
  if (auto h = holds_.find(oldKey); h != holds_.end()) {
    holds_[newKey] = std::move(h->second);
    holds_.erase(oldKey);
  }
  // A device on a port has nothing waiting for the network; its frames not yet written
  // count as its replies under the new address.
  for (auto& [id, port] : ptys_)
    for (PtyPort::Out& o : port->out)
      if (o.mac == oldKey) o.mac = newKey;
}

// One frame queued on the pty for `key`'s device; false (nothing queued) when the
// program has left the backlog full.
bool Simulator::QueuePtyFrame(PtyPort& p, const Bytes& bytes, uint64_t key) {
  std::string frame = EncodeFrame(bytes);
  if (p.outBytes + frame.size() > kMaxPtyBacklog) return false;
  p.outBytes += frame.size();
  p.out.push_back({std::move(frame), key});
  return true;
}

void Simulator::WritePty(PtyPort& p) {
  while (!p.out.empty() && p.IsOpen()) {
    const PtyPort::Out& o = p.out.front();
    // One frame per write (the rest of a partly written one when the line was full).
    const ssize_t n = write(p.master, o.frame.data() + p.outOffset, o.frame.size() - p.outOffset);
    if (n > 0) {
      p.outOffset += static_cast<size_t>(n);
      if (p.outOffset < o.frame.size()) continue;
      ++p.framesOut;
      CountReply(o.mac, SteadyUs());
      p.outBytes -= o.frame.size();
      p.outOffset = 0;
      p.out.pop_front();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Log("pty %s: write: %s", p.id.c_str(), std::strerror(errno));
      p.lostReplies += p.out.size();
      p.out.clear();
      p.outOffset = p.outBytes = 0;
    }
    return;  // the line is full: POLLOUT tells when to go on
  }
}

std::string Simulator::CmdPty(const ControlLine& c) {
  const char* usage = "error pty open [id=ID] [link=PATH] | pty close [id=ID] | pty list";
  if (c.words.size() != 1) return usage;
  const std::string& sub = c.words[0];
  auto arg = [&](const char* k) {
    auto it = c.args.find(k);
    return it == c.args.end() ? std::string() : it->second;
  };
  for (const auto& kv : c.args)
    if (kv.first != "id" && (kv.first != "link" || sub != "open")) return "error unknown key " + kv.first;
  if (sub == "open") return OpenPty(arg("id"), arg("link"));
  if (sub == "close") {
    PtyPort* p = nullptr;
    if (c.args.count("id")) {
      auto it = ptys_.find(arg("id"));
      if (it == ptys_.end()) return "error no such pty " + arg("id");
      p = it->second.get();
    } else {
      for (auto& [id, q] : ptys_) {
        if (!q->IsOpen()) continue;
        if (p) return "error more than one pty is open: close needs id=";
        p = q.get();
      }
      if (!p) return "error no pty is open";
    }
    ClosePty(*p);
    return "ok closed " + p->id;
  }
  if (sub == "list") {
    std::string out = "ok " + std::to_string(ptys_.size());
    for (const auto& [id, p] : ptys_) {
      size_t devices = 0;
      for (const auto& [k, d] : byMac_) devices += d->pty == id;
      out += " id=" + id + ",slave=" + PercentEncode(p->slave) + ",link=" + PercentEncode(p->link) +
             ",open=" + (p->IsOpen() ? "1" : "0") + ",devices=" + std::to_string(devices) +
             ",in=" + std::to_string(p->framesIn) + ",out=" + std::to_string(p->framesOut) +
             ",bad=" + std::to_string(p->badFrames) + ",skipped=" + std::to_string(p->reader.Skipped()) +
             ",lost=" + std::to_string(p->lostReplies);
    }
    return out;
  }
  return usage;
}

// The device restarts: it answers nothing (and forgets an update under way) until
// `rebootMs` have passed, then announces itself.
void Simulator::StartReboot(Device& d, int fd, const sockaddr_in& to) {
  d.model.rebootRequested = false;
  d.rebooting = true;
  ++d.reboots;
  d.rebootUntil = Clock::now() + std::chrono::milliseconds(d.model.faults.rebootMs);
  d.announceFd = fd;
  d.announceTo = to;
  if (g_verbose) Log("device %s reboots for %d ms", MacText(d.id.mac).c_str(), d.model.faults.rebootMs);
}

// A device back from its reboot sends what it sends after a discovery (its announcement,
// then its burst), unsolicited: to the program that sent the action, or on its pty.
void Simulator::TickReboots() {
  const auto now = Clock::now();
  for (auto& [key, dev] : byMac_) {
    Device& d = *dev;
    if (!d.rebooting || d.rebootUntil > now) continue;
    d.rebooting = false;
    if (d.silenced) continue;
    std::vector<Reply> replies = d.model.DiscoveryReplies();
    if (g_verbose) Log("device %s is back from its reboot", MacText(d.id.mac).c_str());
    if (!d.pty.empty()) {
      PtyPort& p = *ptys_.at(d.pty);
      if (!p.IsOpen()) continue;
      for (const Reply& r : replies)
        if (!QueuePtyFrame(p, r.bytes, key)) ++p.lostReplies;
      WritePty(p);
      continue;
    }
    if (d.announceFd < 0) continue;
    for (Reply& r : replies) {
      if (Dropped(d)) continue;
      if (r.standard) Scramble(r.bytes.data(), r.bytes.size());
      const Clock::time_point at = far_ ? far_->InOrder(key, now) : now;
      pending_.push(Pending{at, ++seq_, d.announceFd, d.id.ip, d.announceTo, std::move(r.bytes), key});
    }
  }
}

void Simulator::Schedule(PortSocket& ps, Device& d, const sockaddr_in& to, bool spread,
                         std::vector<Reply> replies, Outcome outcome) {
  const uint64_t key = MacKey(d.id.mac);
  Clock::time_point due = Clock::now() + std::chrono::milliseconds(d.model.faults.delayMs);
  if (spread && delayMs_ > 0) {
    std::uniform_int_distribution<int> dist(0, delayMs_ * 1000);
    due += std::chrono::microseconds(dist(rng_));
  }
  if (far_) {
    const FarMode::Choice far = far_->Next(key);
    due += far.delay;
    if (outcome == Outcome::Taken && far.loseAcknowledgement) {
      if (g_verbose) Log("far: %s took a write, its acknowledgement is lost", MacText(d.id.mac).c_str());
      // Only the acknowledgement: a notice the device sent before it still arrives.
      replies = NoticesOnly(std::move(replies));
      if (replies.empty()) return;
    }
    // A test's own hold decides when held replies go; a far refusal waits only alone.
    if (outcome == Outcome::Refused && far.holdRefusal && !holds_.count(key)) {
      if (g_verbose) Log("far: %s holds its refusal until its next request", MacText(d.id.mac).c_str());
      holds_[key].nextRequest = true;
    }
  }
  for (Reply& r : replies) {
    if (Dropped(d)) continue;
    if (r.standard) Scramble(r.bytes.data(), r.bytes.size());
    Clock::time_point at = r.resent ? due + std::chrono::milliseconds(d.model.faults.resendMs) : due;
    if (far_) at = far_->InOrder(key, at);
    Pending p{at, ++seq_, ps.fd, d.id.ip, to, std::move(r.bytes), key};
    if (auto h = holds_.find(p.mac); h != holds_.end() && (!h->second.refusalsOnly || outcome == Outcome::Refused))
      h->second.replies.push_back(std::move(p));
    else
      pending_.push(std::move(p));
  }
}

// The held replies go now, in the order they were made; the hold ends.
void Simulator::ReleaseHeld(uint64_t key) {
  auto h = holds_.find(key);
  if (h == holds_.end()) return;
  const auto now = Clock::now();
  for (Pending& p : h->second.replies) {
    p.due = far_ ? far_->InOrder(p.mac, now) : now;
    pending_.push(std::move(p));
  }
  holds_.erase(h);
}

bool Simulator::Dropped(Device& d) {
  const int p = d.model.faults.dropPercent;
  if (p <= 0) return false;
  if (p >= 100) return true;
  std::uniform_int_distribution<int> dist(0, 99);
  return dist(rng_) < p;
}

// `ifindex` (0: as routed) chooses the interface; a group send needs it.
bool Simulator::SendFrom(int fd, uint32_t src, const sockaddr_in& to, const Bytes& data, int ifindex) {
  iovec iov{const_cast<uint8_t*>(data.data()), data.size()};
  alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr_in*>(&to);
  msg.msg_namelen = sizeof to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = cbuf;
  msg.msg_controllen = sizeof cbuf;
  cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  cm->cmsg_level = IPPROTO_IP;
  cm->cmsg_type = IP_PKTINFO;
  cm->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo pi{};
  pi.ipi_spec_dst.s_addr = htonl(src);
  pi.ipi_ifindex = ifindex;
  std::memcpy(CMSG_DATA(cm), &pi, sizeof pi);
  for (;;) {
    if (sendmsg(fd, &msg, 0) >= 0) return true;
    if (errno == EINTR) continue;
    Log("send from %s to %s:%u: %s", Ipv4Text(src).c_str(), Ipv4Text(ntohl(to.sin_addr.s_addr)).c_str(),
        ntohs(to.sin_port), std::strerror(errno));
    return false;
  }
}

void Simulator::SendDue() {
  const auto now = Clock::now();
  while (!pending_.empty() && pending_.top().due <= now) {
    const Pending& p = pending_.top();
    if (wire_)
      wire_->Push(p);
    else if (SendFrom(p.fd, p.from, p.to, p.data))
      CountReply(p.mac, SteadyUs());
    pending_.pop();
  }
  CountWireSends();
}

void Simulator::CountWireSends() {
  if (!wire_) return;
  for (const WireSender::Sent& s : wire_->TakeSent())
    if (s.ok) CountReply(s.mac, s.atUs);
}

int Simulator::PollTimeoutMs() const {
  int ms = 200;  // also bounds how late a stop signal is seen
  auto until = [&](Clock::time_point due) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now());
    ms = std::clamp(static_cast<int>((left.count() + 999) / 1000), 0, ms);
  };
  if (!pending_.empty()) until(pending_.top().due);
  for (const auto& [k, d] : byMac_)
    if (d->rebooting) until(d->rebootUntil);
  for (uint64_t key : updating_)
    if (auto d = byMac_.find(key); d != byMac_.end()) {
      if (auto due = d->second->update.NextDue()) until(*due);
      if (auto due = d->second->firstUpdate.NextDue()) until(*due);
    }
  return ms;
}

// ---- Control connections -------------------------------------------------------------------

void Simulator::AcceptClients() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    clients_.push_back({fd, {}, {}});
  }
}

bool Simulator::ServeClient(ControlClient& c) {
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      c.in.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return c.in.find('\n') != std::string::npos;  // serve what came, then close
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return false;
  }
  size_t nl;
  while (!quit_ && (nl = c.in.find('\n')) != std::string::npos) {
    std::string line = c.in.substr(0, nl);
    c.in.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    c.out += Execute(line) + "\n";
  }
  if (c.in.size() > kMaxControlLine) {
    c.out += "error line too long\n";
    c.in.clear();
  }
  while (!c.out.empty()) {
    const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A slow reader: wait for it briefly rather than keep an output queue per client.
      pollfd p{c.fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

int Simulator::Run() {
  while (!quit_ && !g_stop) {
    std::vector<pollfd> fds;
    for (const auto& s : sockets_) fds.push_back({s.fd, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (const auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
    const size_t ptyBase = fds.size();
    std::vector<PtyPort*> polled;
    for (auto& [id, p] : ptys_) {
      if (!p->IsOpen()) continue;
      polled.push_back(p.get());
      fds.push_back({p->master, static_cast<short>(POLLIN | (p->out.empty() ? 0 : POLLOUT)), 0});
    }
    const int r = poll(fds.data(), fds.size(), PollTimeoutMs());
    if (r < 0 && errno != EINTR) {
      Log("poll: %s", std::strerror(errno));
      return 1;
    }
    if (r > 0) {
      for (size_t i = 0; i < sockets_.size(); ++i)
        if (fds[i].revents & POLLIN) ReadSocket(sockets_[i]);
      // Before the control clients: a command may close a pty polled here.
      for (size_t i = 0; i < polled.size(); ++i) {
        const short ev = fds[ptyBase + i].revents;
        if (ev & POLLIN) ReadPty(*polled[i]);
        if (ev & POLLOUT) WritePty(*polled[i]);
        if ((ev & (POLLERR | POLLNVAL)) || ((ev & POLLHUP) && !(ev & POLLIN))) {
          // Cannot happen while devsim holds a slave descriptor; never spin on it.
          Log("pty %s: the line failed, closing it", polled[i]->id.c_str());
          ClosePty(*polled[i]);
        }
      }
      const size_t base = sockets_.size() + 1;
      std::vector<size_t> closing;
      for (size_t i = 0; i < clients_.size(); ++i) {
        if (fds[base + i].revents && !ServeClient(clients_[i])) closing.push_back(i);
        if (quit_) break;
      }
      for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
        close(clients_[*it].fd);
        clients_.erase(clients_.begin() + static_cast<long>(*it));
      }
      if (fds[sockets_.size()].revents & POLLIN) AcceptClients();
    }
    TickUpdates();
    TickReboots();
    SendDue();
  }
  return 0;
}

void Simulator::Shutdown() {
  if (listenFd_ >= 0) unlink(opt_.control.c_str());
  for (auto& [id, p] : ptys_) ClosePty(*p);
  for (auto& [k, d] : byMac_)
    if (d->ownsAddress && netlinkOk_) nl_.Address(false, d->ifindex, d->id.ip, d->prefix);
  Log("stopped: %llu requests, %llu replies", static_cast<unsigned long long>(requests_),
      static_cast<unsigned long long>(replies_));
}

// ---- Command line --------------------------------------------------------------------------

void Usage() {
  std::fprintf(stderr,
      "usage: devsim --control PATH [--interface IF]... [--delay-ms N] [--seed N] [--far SEED]\n"
      "              [--no-burst|--full-burst]\n"
      "              [--wire-mbps N [--send-threads T]]\n"
      "              [--commands FILE] [--die-with-parent] [-v]\n"
      "              [--pty LINK]... [--no-network] [--subnet-bound]\n"
      "              [--devices N --subnet-base IP [--prefix LEN] [--family F] [--device-id D]\n"
      "               [--platform standard|newer] [--fw a.b.c] [--name-prefix TEXT]]\n"
      "       devsim ctl PATH COMMAND...     send one control line, print the reply\n"
      "       devsim ctl PATH -              send each line of standard input\n"
      "exit status of ctl: 0 all replies ok, 1 an error reply, 2 no connection\n");
}

int CtlMain(int argc, char** argv) {
  if (argc < 4) {
    Usage();
    return 2;
  }
  Client c;
  if (!c.Connect(argv[2], std::chrono::seconds(10))) {
    std::fprintf(stderr, "devsim ctl: cannot connect to %s\n", argv[2]);
    return 2;
  }
  std::vector<std::string> lines;
  if (argc == 4 && std::strcmp(argv[3], "-") == 0) {
    std::string l;
    while (std::getline(std::cin, l))
      if (l.find_first_not_of(" \t\r") != std::string::npos && l[l.find_first_not_of(" \t")] != '#')
        lines.push_back(l);
  } else {
    std::string l;
    for (int i = 3; i < argc; ++i) l += (i > 3 ? " " : "") + std::string(argv[i]);
    lines.push_back(l);
  }
  int rc = 0;
  for (const auto& l : lines) {
    const std::string r = c.Command(l);
    std::printf("%s\n", r.c_str());
    if (!Client::IsOk(r)) rc = 1;
    if (r.rfind("error no reply", 0) == 0 || r.rfind("error connection", 0) == 0) return 2;
  }
  return rc;
}

int Main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) return CtlMain(argc, argv);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    auto integer = [&](int max) {
      auto v = ParseNumber(value(), static_cast<uint64_t>(max));
      if (!v) {
        std::fprintf(stderr, "devsim: bad value for %s\n", a.c_str());
        std::exit(2);
      }
      return static_cast<int>(*v);
    };
    if (a == "--control") o.control = value();
    else if (a == "--interface") o.interfaces.push_back(value());
    else if (a == "--delay-ms") o.delayMs = integer(60000);
    else if (a == "--wire-mbps") o.wireMbps = integer(100000);
    else if (a == "--send-threads") o.sendThreads = std::max(1, integer(64));
    else if (a == "--seed") { o.seed = static_cast<uint64_t>(integer(0x7FFFFFFF)); o.seedGiven = true; }
    else if (a == "--far") o.farSeed = static_cast<uint64_t>(integer(0x7FFFFFFF));
    else if (a == "--no-burst") o.burst = Burst::Off;
    else if (a == "--full-burst") o.burst = Burst::Full;
    else if (a == "--commands") o.commandsFile = value();
    else if (a == "--die-with-parent") o.dieWithParent = true;
    else if (a == "-v") g_verbose = true;
    else if (a == "--devices") o.devices = integer(1 << 20);
    else if (a == "--subnet-base") o.subnetBase = value();
    else if (a == "--prefix") o.prefix = value();
    else if (a == "--family") o.family = value();
    else if (a == "--device-id") o.deviceId = value();
    else if (a == "--platform") o.platform = value();
    else if (a == "--fw") o.fw = value();
    else if (a == "--name-prefix") o.namePrefix = value();
    else if (a == "--pty") o.ptyLinks.push_back(value());
    else if (a == "--no-network") o.noNetwork = true;
    else if (a == "--subnet-bound") o.subnetBound = true;
    else if (a == "-h" || a == "--help") { Usage(); return 0; }
    else {
      std::fprintf(stderr, "devsim: unknown argument %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (o.control.empty()) {
    Usage();
    return 2;
  }
  // A simulator started for its pseudo-terminals stays off the network unless it is
  // given interfaces: it must never answer on the machine's own.
  if (!o.ptyLinks.empty() && o.interfaces.empty()) o.noNetwork = true;
  if (o.noNetwork && !o.interfaces.empty()) {
    std::fprintf(stderr, "devsim: --no-network and --interface exclude each other\n");
    return 2;
  }
  if (o.dieWithParent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) return 1;  // the parent is already gone
  }
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Simulator sim(std::move(o));
  if (!sim.Start()) {
    sim.Shutdown();
    return 1;
  }
  const int rc = sim.Run();
  sim.Shutdown();
  return rc;
}

}  // namespace
}  // namespace devsim

int main(int argc, char** argv) { return devsim::Main(argc, argv); }
