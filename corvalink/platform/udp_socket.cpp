/*
 * Opens, configures and reads one IPv4 UDP socket, and offers small helpers for polling and
 * address text. Setup runs Open, then options and TieToInterface, then Bind, then HoldDatagrams if
 * a larger queue is wanted. Reads go one of two ways: straight off the descriptor, where Arrived
 * decodes sender and control messages before the adapter filter is applied, or out of the queue in
 * held_ once the socket reader empties the socket. Drop totals seen on either path or asked of the
 * kernel meet in SeeDropTotal, and TakeDropped hands them out. Failures leave their errno in
 * lastError_.
 */
#include "corvalink/platform/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "corvalink/platform/socket_reader.h"

namespace corva {

namespace {

// Process-wide and read anew on each SetReceiveBuffer call, so a change does not resize sockets
// that were already given their buffer.
std::atomic<uint32_t> g_receiveBufferCap{0};

sockaddr_in MakeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// Splits milliseconds into whole seconds and the rest in microseconds: 1500 gives 1 s and 500000
// us. A zero result means no time-out at all to the socket options it is passed to, so such a call
// may block without limit.
timeval ToTimeval(uint32_t ms)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

}  // namespace

UdpSocket::~UdpSocket() { Close(); }

// The member initialisers have already run, so the Close inside the assignment finds no descriptor
// and no hold.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept
{
    *this = std::move(other);
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        lastError_ = other.lastError_;
        filterIfindex_ = other.filterIfindex_;
        packetInfo_ = other.packetInfo_;
        dropCount_ = other.dropCount_;
        localPort_ = other.localPort_;
        dropsSeen_ = other.dropsSeen_.load();
        dropsPending_ = other.dropsPending_.load();
        // The reader holds the other by its address: it is released, this one not held.
        if (other.held_) {
            SocketReader::Shared().Release(other);
            other.held_.reset();
        }
        // The descriptor has already moved here, so this closes nothing; it puts the fields of the
        // emptied socket back to those of an unopened one.
        other.Close();
    }
    return *this;
}

// Must follow the failed system call directly, since another call in between could overwrite
// errno. Returning false lets callers write `return Fail();`.
bool UdpSocket::Fail()
{
    lastError_ = errno;
    return false;
}

// Closing first means a second Open replaces the old socket instead of leaking its descriptor, and
// starts with no filter, port or drop count left over. lastError_ is kept.
bool UdpSocket::Open()
{
    Close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0)
        return Fail();
    return true;
}

void UdpSocket::Close()
{
    // The reader lets go of the socket before its descriptor can be taken by another.
    if (held_) {
        SocketReader::Shared().Release(*this);
        held_.reset();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // These describe the closed socket's options, which a new socket does not inherit: a filter
    // kept without packet information would discard everything that arrives.
    filterIfindex_ = 0;
    packetInfo_ = false;
    dropCount_ = false;
    localPort_ = 0;
    // A new socket's kernel count starts again at 0. With an old total of 500 kept here, a new
    // total of 3 would look like an older count and be ignored. Drops not yet taken are forgotten
    // too.
    dropsSeen_ = 0;
    dropsPending_ = 0;
}

bool UdpSocket::SetInt(int level, int option, int value)
{
    if (::setsockopt(fd_, level, option, &value, sizeof value) != 0)
        return Fail();
    return true;
}

void UdpSocket::CapReceiveBuffers(uint32_t bytes)
{
    g_receiveBufferCap.store(bytes);
}

// With a cap set, the forced option is not tried, so the system's own limit applies as well:
// asking 8388608 under a cap of 212992 requests 212992. The bound 0x3FFFFFFF keeps the kernel's
// doubling, 0x7FFFFFFE, within a signed int.
bool UdpSocket::SetReceiveBuffer(uint32_t bytes)
{
    const uint32_t cap = g_receiveBufferCap.load();
    if (cap != 0)
        return SetInt(SOL_SOCKET, SO_RCVBUF, static_cast<int>(std::min({bytes, cap, 0x3FFFFFFFu})));
    // The kernel doubles the value either way; SO_RCVBUFFORCE is not capped by
    // net.core.rmem_max but needs CAP_NET_ADMIN, which an ordinary user lacks.
    const int value = bytes > 0x3FFFFFFFu ? 0x3FFFFFFF : static_cast<int>(bytes);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &value, sizeof value) == 0)
        return true;
    return SetInt(SOL_SOCKET, SO_RCVBUF, value);
}

// Asking again while already held succeeds without changing anything: the first queue keeps its
// size and its stop event. On failure held_ stays null, so reads carry on straight from the
// descriptor.
bool UdpSocket::HoldDatagrams(size_t bytes, const Event& stop)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    if (held_)
        return true;
    int error = 0;
    held_ = SocketReader::Shared().Hold(*this, bytes, stop, error);
    if (!held_)
        lastError_ = error;
    return held_ != nullptr;
}

// While held, the reader empties the kernel's buffer, so polling the socket's own descriptor could
// miss datagrams that are already queued.
int UdpSocket::ReadableFd() const
{
    return held_ ? held_->Descriptor() : fd_;
}

// Halving undoes the kernel's doubling: 212992 granted reads back as 425984 and is reported as
// 212992.
bool UdpSocket::ReceiveBufferSize(uint32_t& bytes)
{
    int value = 0;
    socklen_t len = sizeof value;
    if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &value, &len) != 0)
        return Fail();
    bytes = value > 0 ? static_cast<uint32_t>(value) / 2 : 0;
    return true;
}

bool UdpSocket::SetSendTimeout(uint32_t ms)
{
    const timeval tv = ToTimeval(ms);
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        return Fail();
    return true;
}

bool UdpSocket::SetReceiveTimeout(uint32_t ms)
{
    const timeval tv = ToTimeval(ms);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return Fail();
    return true;
}

bool UdpSocket::SetBroadcast(bool on) { return SetInt(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }
bool UdpSocket::SetTimeToLive(int ttl) { return SetInt(IPPROTO_IP, IP_TTL, ttl); }
// Has to be set before Bind, because the address conflict is judged at the moment of binding.
bool UdpSocket::SetReuseAddress(bool on) { return SetInt(SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }
bool UdpSocket::SetMulticastTimeToLive(int ttl) { return SetInt(IPPROTO_IP, IP_MULTICAST_TTL, ttl); }
bool UdpSocket::SetMulticastLoop(bool on) { return SetInt(IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0); }
bool UdpSocket::SetMulticastAll(bool on) { return SetInt(IPPROTO_IP, IP_MULTICAST_ALL, on ? 1 : 0); }

bool UdpSocket::SetMulticastInterface(uint32_t address, int ifindex)
{
    ip_mreqn mreq{};
    mreq.imr_address.s_addr = htonl(address);
    mreq.imr_ifindex = ifindex;
    if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof mreq) != 0)
        return Fail();
    return true;
}

bool UdpSocket::JoinGroup(uint32_t group, uint32_t address, int ifindex)
{
    ip_mreqn mreq{};
    mreq.imr_multiaddr.s_addr = htonl(group);
    mreq.imr_address.s_addr = htonl(address);
    mreq.imr_ifindex = ifindex;
    if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0)
        return Fail();
    return true;
}

// The flag follows the kernel's consent: the receive calls supply a control buffer on the strength
// of it, and without that buffer the arrival interface stays 0.
bool UdpSocket::EnablePacketInfo()
{
    if (!SetInt(IPPROTO_IP, IP_PKTINFO, 1))
        return false;
    packetInfo_ = true;
    return true;
}

bool UdpSocket::EnableDropCount()
{
    if (!SetInt(SOL_SOCKET, SO_RXQ_OVFL, 1))
        return false;
    dropCount_ = true;
    return true;
}

// Reads and clears in one atomic step, so drops added by another thread meanwhile land either in
// this result or in the next.
uint32_t UdpSocket::TakeDropped()
{
    return dropsPending_.exchange(0u);
}

void UdpSocket::SeeDropTotal(uint32_t total)
{
    // The signed difference copes with wrapping: seen 0xFFFFFFFE and total 3 differ by 5, so 5 are
    // added; seen 12 and total 10 give -2 and change nothing.
    uint32_t seen = dropsSeen_.load();
    // Only a count ahead of the one seen moves it on: a datagram queued before later drops
    // carries the older count.
    while (static_cast<int32_t>(total - seen) > 0) {
        // The thread that wins the exchange adds the growth. A loser gets the newer value in
        // `seen` and tests again, so no stretch of drops is counted twice.
        if (dropsSeen_.compare_exchange_weak(seen, total)) {
            dropsPending_ += total - seen;
            return;
        }
    }
}

// Feeds the same running total as the control messages do, so a drop learnt here is not counted
// again when a later datagram carries it.
bool UdpSocket::LearnDropped()
{
    if (!dropCount_ || fd_ < 0)
        return false;
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof info;
    if (::getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, info, &len) != 0)
        return Fail();
    // The kernel writes as many entries as it knows and shortens `len` to match. A table ending
    // before the drop entry is an error here, as the zero left in it would pass for a real count.
    if (len < sizeof(uint32_t) * (SK_MEMINFO_DROPS + 1)) {
        lastError_ = EINVAL;
        return false;
    }
    SeeDropTotal(info[SK_MEMINFO_DROPS]);
    return true;
}

bool UdpSocket::TieToInterface(const std::string& ifname, int ifindex)
{
    // IFNAMSIZ includes the terminating zero, so a name may have at most 15 characters; the length
    // passed counts that zero.
    if (!ifname.empty() && ifname.size() < IFNAMSIZ &&
        ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, ifname.c_str(),
                     static_cast<socklen_t>(ifname.size() + 1)) == 0) {
        filterIfindex_ = 0;
        return true;
    }
    // Older kernels refuse SO_BINDTODEVICE without CAP_NET_RAW: filter on arrival.
    if (ifindex <= 0) {
        lastError_ = errno ? errno : ENODEV;
        return false;
    }
    if (!EnablePacketInfo())
        return false;
    // Set once packet information is on, as the filter compares the index it delivers; without it
    // each datagram would show index 0 and be thrown away.
    filterIfindex_ = ifindex;
    return true;
}

bool UdpSocket::Bind(uint32_t address, uint16_t port)
{
    const sockaddr_in sa = MakeAddress(address, port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        return Fail();
    // Kept: the receive pass compares the ports of sockets for every datagram.
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // Asking back matters for port 0, where the system picks the number. If the query fails the
    // requested port is kept, and LocalPort asks again should that be 0.
    localPort_ = ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0 ? ntohs(bound.sin_port) : port;
    return true;
}

uint16_t UdpSocket::LocalPort() const
{
    if (fd_ < 0)
        return 0;
    if (localPort_ != 0)
        return localPort_;
    // Not bound through Bind (a send binds it on its own): ask.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

// Asked of the kernel each time. A socket bound to INADDR_ANY gives 0, the same as a closed socket
// or a failed query.
uint32_t UdpSocket::LocalAddress() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohl(sa.sin_addr.s_addr);
}

int UdpSocket::SendTo(const uint8_t* data, size_t length, uint32_t address, uint16_t port, int pinIfindex)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    if (address == 0) {
        // 0.0.0.0 would reach this very host, never a device.
        lastError_ = EDESTADDRREQ;
        return -1;
    }
    sockaddr_in to = MakeAddress(address, port);
    iovec iov{};
    iov.iov_base = const_cast<uint8_t*>(data);
    iov.iov_len = length;
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    // Other destinations, directed broadcasts included, carry no control message and follow the
    // routing table, even when an index was given.
    if (address == kLimitedBroadcast && pinIfindex > 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = IPPROTO_IP;
        cm->cmsg_type = IP_PKTINFO;
        cm->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        // The address fields stay zero, so just the interface is forced and the source address is
        // left to the kernel.
        in_pktinfo info{};
        info.ipi_ifindex = pinIfindex;
        std::memcpy(CMSG_DATA(cm), &info, sizeof info);
    }
    // MSG_NOSIGNAL asks for an error return in place of a SIGPIPE.
    const ssize_t sent = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (sent < 0) {
        lastError_ = errno;
        return -1;
    }
    return static_cast<int>(sent);
}

int UdpSocket::WaitReadable(int timeoutMs)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    pollfd p{ReadableFd(), POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            lastError_ = errno;
            return -1;
        }
        // poll reports a descriptor that is not open as an event, not as a failure, so it has to
        // be turned into an error here. Other events, POLLERR among them, count as readable: the
        // read that follows then fetches the error.
        if (n > 0 && (p.revents & POLLNVAL)) {
            lastError_ = EBADF;
            return -1;
        }
        return n > 0 ? 1 : 0;
    }
}

namespace {

// Room for a datagram's control messages: its packet information and the drop count.
constexpr size_t kControlBytes = CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(uint32_t)) + 64;

}  // namespace

// Called for each datagram received, before any filtering, because its control messages may carry
// news of drops. Without a control buffer the loop finds nothing and interface and destination
// stay 0.
DatagramSource UdpSocket::Arrived(const sockaddr_in& from, size_t fromLength, msghdr& msg)
{
    DatagramSource source;
    if (fromLength >= sizeof from && from.sin_family == AF_INET) {
        source.address = ntohl(from.sin_addr.s_addr);
        source.port = ntohs(from.sin_port);
    }
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_PKTINFO &&
            cm->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info{};
            // Copied out rather than read through a cast pointer, which avoids relying on the
            // alignment and type of the control bytes.
            std::memcpy(&info, CMSG_DATA(cm), sizeof info);
            source.ifindex = info.ipi_ifindex;
            source.destination = ntohl(info.ipi_addr.s_addr);
        } else if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SO_RXQ_OVFL &&
                   cm->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
            // The kernel's running count of drops on this socket (it wraps).
            uint32_t total = 0;
            std::memcpy(&total, CMSG_DATA(cm), sizeof total);
            SeeDropTotal(total);
        }
    }
    return source;
}

int UdpSocket::ReceiveFrom(uint8_t* buffer, size_t capacity, DatagramSource& source)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    // The queue reports an empty state and a cut datagram in its own way; both are translated to
    // the errno values the direct read gives, so callers need not know which path served them.
    if (held_) {
        bool truncated = false;
        const int n = held_->TakeOne(buffer, capacity, source, truncated);
        if (n < 0 || truncated) {
            lastError_ = n < 0 ? EAGAIN : EMSGSIZE;
            return -1;
        }
        return n;
    }
    for (;;) {
        sockaddr_in from{};
        iovec iov{};
        iov.iov_base = buffer;
        iov.iov_len = capacity;
        alignas(cmsghdr) unsigned char control[kControlBytes];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // The kernel overwrites these lengths on return, which is why the whole header is built
        // afresh on each pass of the loop.
        if (packetInfo_ || dropCount_) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
        }
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            lastError_ = errno;
            return -1;
        }
        source = Arrived(from, msg.msg_namelen, msg);
        // Tested before truncation, so an oversized datagram for another adapter is skipped
        // instead of failing the call.
        if (filterIfindex_ > 0 && source.ifindex != filterIfindex_)
            continue;  // meant for another adapter's socket
        // The datagram has already left the socket and its tail is lost; a retry with a larger
        // buffer would get the next one.
        if (msg.msg_flags & MSG_TRUNC) {
            lastError_ = EMSGSIZE;
            return -1;
        }
        return static_cast<int>(n);
    }
}

// Parallel arrays: entry i of each belongs to the i-th datagram of a system call. The headers
// point into the other arrays, and the taken records into `bytes`, so data handed out lasts until
// the batch is read into again.
struct DatagramBatch::Slots {
    struct Control {
        alignas(cmsghdr) unsigned char bytes[kControlBytes];
    };
    size_t capacity;
    std::vector<uint8_t> bytes;
    std::vector<mmsghdr> headers;
    std::vector<iovec> iov;
    std::vector<sockaddr_in> from;
    std::vector<Control> control;
};

DatagramBatch::DatagramBatch(size_t count, size_t capacity) : slots_(std::make_unique<Slots>())
{
    // At least one slot, so that a read can always take something. With 32 slots of 1500 bytes the
    // block is 48000 bytes, and slot 2 starts at byte 3000.
    count = count == 0 ? 1 : count;
    slots_->capacity = capacity;
    slots_->bytes.resize(count * capacity);
    slots_->headers.resize(count);
    slots_->iov.resize(count);
    slots_->from.resize(count);
    slots_->control.resize(count);
    taken_.reserve(count);
}

// Defined here because destroying the unique_ptr needs the complete Slots type, which the header
// merely declares.
DatagramBatch::~DatagramBatch() = default;

size_t DatagramBatch::Room() const
{
    return slots_->headers.size();
}

size_t DatagramBatch::SlotCapacity() const
{
    return slots_->capacity;
}

uint8_t* DatagramBatch::Slot(size_t i) const
{
    return slots_->bytes.data() + i * slots_->capacity;
}

// Clearing first makes Count 0 after any failure. Only this wrapper copies the error into
// lastError_, which ReadBatch leaves alone.
int UdpSocket::ReceiveBatch(DatagramBatch& batch)
{
    batch.taken_.clear();
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    if (held_) {
        if (held_->Take(batch) == 0) {
            lastError_ = EAGAIN;
            return -1;
        }
        return static_cast<int>(batch.Count());
    }
    int error = 0;
    const int n = ReadBatch(batch, error);
    if (n < 0)
        lastError_ = error;
    return n;
}

int UdpSocket::ReadBatch(DatagramBatch& batch, int& error)
{
    batch.taken_.clear();
    DatagramBatch::Slots& batchSlots = *batch.slots_;
    const size_t count = batchSlots.headers.size();
    const bool control = packetInfo_ || dropCount_;
    for (;;) {
        for (size_t i = 0; i < count; ++i) {
            batchSlots.iov[i] = iovec{batchSlots.bytes.data() + i * batchSlots.capacity, batchSlots.capacity};
            msghdr& msg = batchSlots.headers[i].msg_hdr;
            // Rebuilt before each system call: the last one replaced the name and control lengths
            // with what it received, and reusing those would cut short the next addresses and
            // control messages.
            msg = msghdr{};
            msg.msg_name = &batchSlots.from[i];
            msg.msg_namelen = sizeof(sockaddr_in);
            msg.msg_iov = &batchSlots.iov[i];
            msg.msg_iovlen = 1;
            if (control) {
                msg.msg_control = batchSlots.control[i].bytes;
                msg.msg_controllen = sizeof batchSlots.control[i].bytes;
            }
            batchSlots.headers[i].msg_len = 0;
        }
        // MSG_DONTWAIT makes it return with what is queued at that moment, even if that fills just
        // part of the slots.
        const int n = ::recvmmsg(fd_, batchSlots.headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return -1;
        }
        for (int i = 0; i < n; ++i) {
            msghdr& msg = batchSlots.headers[i].msg_hdr;
            const DatagramSource source = Arrived(batchSlots.from[i], msg.msg_namelen, msg);
            if (filterIfindex_ > 0 && source.ifindex != filterIfindex_)
                continue;  // meant for another adapter's socket
            // Positions here can differ from slot numbers: if the second of three datagrams is
            // filtered out, entries 0 and 1 point at slots 0 and 2. No bytes are moved.
            batch.taken_.push_back(DatagramBatch::Taken{static_cast<uint8_t*>(batchSlots.iov[i].iov_base),
                                                        batchSlots.headers[i].msg_len, source,
                                                        (msg.msg_flags & MSG_TRUNC) != 0});
        }
        if (!batch.taken_.empty())
            return static_cast<int>(batch.taken_.size());
        // Every one was for another adapter: read on until something is ours or nothing waits.
    }
}

bool UdpSocket::Backlog(ReceiveBacklog& backlog)
{
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof info;
    if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, info, &len) != 0)
        return Fail();
    if (len < sizeof(uint32_t) * (SK_MEMINFO_RCVBUF + 1)) {
        lastError_ = EINVAL;
        return false;
    }
    backlog.used = info[SK_MEMINFO_RMEM_ALLOC];
    backlog.capacity = info[SK_MEMINFO_RCVBUF];
    // Unlike LearnDropped, a table too short for the drop entry still succeeds, with 0 reported,
    // since fill and capacity are known.
    backlog.dropped = len >= sizeof(uint32_t) * (SK_MEMINFO_DROPS + 1) ? info[SK_MEMINFO_DROPS] : 0;
    if (held_) {
        backlog.used += static_cast<uint32_t>(held_->HeldBytes());
        backlog.capacity += static_cast<uint32_t>(held_->Limit());
    }
    return true;
}

// Tells how many are readable, not which; PollReady leaves that in revents. If no valid descriptor
// remains, poll just sleeps until the time-out and gives 0.
int WaitAnyReadable(const std::vector<int>& fds, int timeoutMs)
{
    std::vector<pollfd> pfds;
    pfds.reserve(fds.size());
    for (int fd : fds)
        if (fd >= 0)
            pfds.push_back(pollfd{fd, POLLIN, 0});
    return PollReady(pfds, timeoutMs);
}

int PollReady(std::vector<pollfd>& fds, int timeoutMs)
{
    for (;;) {
        const int n = ::poll(fds.data(), fds.size(), timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : n;
    }
}

std::string AddressToText(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

// inet_pton takes the full four-part decimal form and no shorthand such as 10.1. On failure
// `address` is left as it was.
bool TextToAddress(const std::string& text, uint32_t& address)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    address = ntohl(a.s_addr);
    return true;
}

}  // namespace corva
