// One IPv4 UDP socket and the Linux facts the library's socket set depends on.
//
// - A socket bound to an adapter's own address receives no broadcast or multicast, so
//   group sockets are bound to INADDR_ANY:port and tied to their adapter instead
//   (SO_BINDTODEVICE; where that is refused, arrivals on other adapters are filtered
//   out by the IP_PKTINFO interface index).
// - The kernel doubles the receive-buffer size it is given (the other half covers its
//   own bookkeeping) and caps what an ordinary user may ask. ReceiveBufferSize reports
//   the usable half, so it compares with what was asked.
// - FIONREAD on a UDP socket gives only the next datagram: the backlog is measured with
//   SO_MEMINFO.
// - A send to 0.0.0.0 reaches this host: it is refused here.
// - A send to 255.255.255.255 may leave by whatever interface the routing table picks:
//   such a send is pinned to the socket's adapter with IP_PKTINFO.
// - Sockets bound to INADDR_ANY:port with SO_REUSEADDR on one adapter (the group sockets
//   of an adapter with two addresses) each get a copy of every multicast and broadcast,
//   but a unicast datagram reaches only the one bound last: IP_PKTINFO's destination
//   address tells the receiver which of the adapter's addresses it was sent to.
// - Datagrams the kernel drops for a full receive buffer are counted per socket
//   (SO_RXQ_OVFL): the count rides on the next datagram that is queued.
// - The kernel caps the receive buffer of an ordinary user at net.core.rmem_max: a socket
//   may hand the rest of what it asked for to the socket reader (socket_reader.h), which
//   keeps it emptied into a queue of that size; its reads then take from the queue.
//
// Addresses are numbers as written in dotted form (192.0.2.1 is 0xC000 0201), ports are
// plain numbers; the conversion to network order happens in here.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct msghdr;
struct sockaddr_in;

namespace corva {

class Event;
class HeldDatagrams;

constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

// Where a received datagram came from.
struct DatagramSource {
    uint32_t address = 0;   // dotted-form number
    uint16_t port = 0;
    int ifindex = 0;        // arrival interface, when packet information is on; else 0
    uint32_t destination = 0;  // the address it was sent to (dotted form), when packet
                               // information is on; else 0
};

// The fill of a socket's receive buffer, in the kernel's own accounting (datagrams
// with their overhead against the doubled buffer size).
struct ReceiveBacklog {
    uint32_t used = 0;
    uint32_t capacity = 0;
    // The datagrams the kernel dropped at this socket since it was opened (a full buffer
    // among them), counted as they are dropped, whether anything reads the socket or not.
    uint32_t dropped = 0;
};

// Room for the datagrams one call of UdpSocket::ReceiveBatch takes off a socket, and
// what it took: each with its bytes, source, length and whether it was cut short. A burst
// read this way costs one system call per batch instead of one per datagram.
class DatagramBatch {
public:
    // Up to `count` datagrams of up to `capacity` bytes each.
    DatagramBatch(size_t count, size_t capacity);
    ~DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    // How many datagrams the last ReceiveBatch took (0 after a failed one).
    size_t Count() const { return taken_.size(); }
    uint8_t* Data(size_t i) const { return taken_[i].data; }
    size_t Length(size_t i) const { return taken_[i].length; }
    const DatagramSource& Source(size_t i) const { return taken_[i].source; }
    // Longer than the capacity: its bytes are cut short and must not be used.
    bool Truncated(size_t i) const { return taken_[i].truncated; }

private:
    friend class UdpSocket;
    friend class HeldDatagrams;
    struct Taken {
        uint8_t* data;
        size_t length;
        DatagramSource source;
        bool truncated;
    };
    struct Slots;  // the system call's own records
    // Room for how many datagrams, of how many bytes each, and the i-th one's bytes.
    size_t Room() const;
    size_t SlotCapacity() const;
    uint8_t* Slot(size_t i) const;
    std::unique_ptr<Slots> slots_;
    std::vector<Taken> taken_;
};

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;

    // Creates the socket (close-on-exec). False when it could not be created.
    bool Open();
    // Closes it; a held socket is released first.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // The descriptor that polls readable while a datagram waits to be read: the socket's
    // own, or its queue's while it is held.
    int ReadableFd() const;

    // The most any socket of the process asks for as its receive buffer from now on, and
    // never forced (0: no cap): what an ordinary user is granted on a system as installed,
    // played by tests and benches on a machine where more is granted.
    static void CapReceiveBuffers(uint32_t bytes);

    // From now on the socket reader keeps this socket emptied into a queue of at least
    // `bytes`, until Close (or until `stop` is set, SocketReader::Resume). Call it once the
    // socket is fully set up. A moved socket is no longer held. False when the socket
    // reader cannot hold it (LastError says why): it then keeps the buffer the system
    // granted, polled through its own descriptor as before.
    bool HoldDatagrams(size_t bytes, const Event& stop);
    bool Held() const { return held_ != nullptr; }
    // errno of the last call that failed (0 before any failure).
    int LastError() const { return lastError_; }

    // Asks for a receive buffer of `bytes`: SO_RCVBUFFORCE where the process may,
    // else SO_RCVBUF (which the kernel caps at net.core.rmem_max); see CapReceiveBuffers.
    bool SetReceiveBuffer(uint32_t bytes);
    // The usable receive-buffer size that was granted (half of what SO_RCVBUF reads).
    bool ReceiveBufferSize(uint32_t& bytes);
    bool SetSendTimeout(uint32_t ms);
    bool SetReceiveTimeout(uint32_t ms);
    bool SetBroadcast(bool on);
    bool SetTimeToLive(int ttl);
    bool SetReuseAddress(bool on);
    bool SetMulticastTimeToLive(int ttl);
    bool SetMulticastLoop(bool on);
    // Outgoing interface of multicast sends: by index, with `address` as their source.
    bool SetMulticastInterface(uint32_t address, int ifindex);
    // Delivers to this socket only the groups it joined itself (Linux delivers every
    // group any socket on the host joined to a socket bound to INADDR_ANY otherwise).
    bool SetMulticastAll(bool on);
    bool JoinGroup(uint32_t group, uint32_t address, int ifindex);
    // Ties the socket to one adapter: SO_BINDTODEVICE, and where the kernel refuses it,
    // packet information with a filter on the arrival interface. Call before Bind.
    bool TieToInterface(const std::string& ifname, int ifindex);
    // Reports the arrival interface and destination address of every datagram (IP_PKTINFO).
    bool EnablePacketInfo();
    // Counts the datagrams the kernel drops for a full receive buffer (SO_RXQ_OVFL); see
    // TakeDropped.
    bool EnableDropCount();
    bool Bind(uint32_t address, uint16_t port);
    // The bound port (after Bind with port 0: the one the system chose); 0 when not bound.
    uint16_t LocalPort() const;
    uint32_t LocalAddress() const;

    // Sends one datagram. A send to 255.255.255.255 leaves by `pinIfindex` when given.
    // Returns the byte count or -1 (LastError says why; EDESTADDRREQ for 0.0.0.0).
    int SendTo(const uint8_t* data, size_t length, uint32_t address, uint16_t port, int pinIfindex = 0);

    // Waits up to `timeoutMs` (0: no wait) for a datagram: 1 readable, 0 not, -1 error.
    int WaitReadable(int timeoutMs);
    // Takes one waiting datagram without blocking. Returns its length (0 for an empty
    // one), -1 on an error (EAGAIN: nothing waits; EMSGSIZE: the datagram was larger
    // than `capacity` and has been discarded). Datagrams from other adapters than the
    // tied one are discarded silently.
    int ReceiveFrom(uint8_t* buffer, size_t capacity, DatagramSource& source);
    // Takes the datagrams waiting, up to the batch's room, without blocking: the same as
    // ReceiveFrom for each, in arrival order, except that a datagram longer than the
    // capacity is kept as truncated instead of failing the call. Returns how many (at
    // least one), or -1 (EAGAIN: nothing waits).
    int ReceiveBatch(DatagramBatch& batch);

    // How full the receive buffer is (SO_MEMINFO); a held socket's queue counts with it,
    // its bytes held against its size.
    bool Backlog(ReceiveBacklog& backlog);

    // The datagrams the kernel dropped for a full receive buffer that ReceiveFrom learnt
    // of since the last call (drop counting on; a drop becomes known with the next
    // datagram received after it).
    uint32_t TakeDropped();
    // Learns the drops no later datagram has told of yet from the kernel's own count
    // (SO_MEMINFO), for TakeDropped; any thread may call it. False when the count cannot
    // be read or drop counting is off.
    bool LearnDropped();

private:
    friend class SocketReader;
    // The reading of ReceiveBatch itself, straight off the socket; a failure's errno goes
    // to `error` only (the socket reader reads while other threads send).
    int ReadBatch(DatagramBatch& batch, int& error);
    bool SetInt(int level, int option, int value);
    // The kernel's running drop count `total` (it wraps) has been seen: what it grew by
    // since it was last seen is pending, counted once whoever sees it first.
    void SeeDropTotal(uint32_t total);
    bool Fail();
    // The source of a datagram just received, from its sender's address and its control
    // messages (which also carry the drop count).
    DatagramSource Arrived(const sockaddr_in& from, size_t fromLength, msghdr& msg);

    int fd_ = -1;
    int lastError_ = 0;
    int filterIfindex_ = 0;   // arrival filter when SO_BINDTODEVICE was refused
    bool packetInfo_ = false;
    bool dropCount_ = false;
    uint16_t localPort_ = 0;  // after a successful Bind
    // The kernel's running count of drops as last learnt, by a reader from a datagram or by
    // anyone from the socket's own figures; what it grew by is added to dropsPending_ once.
    std::atomic<uint32_t> dropsSeen_{0};
    std::atomic<uint32_t> dropsPending_{0};  // not yet taken
    std::shared_ptr<HeldDatagrams> held_;
};

// Waits up to `timeoutMs` until any of `fds` is readable (negative entries are
// skipped). Returns the number of readable descriptors, 0 on time-out, -1 on error.
int WaitAnyReadable(const std::vector<int>& fds, int timeoutMs);

// Which of `fds` have a datagram waiting or an error to report, waiting up to
// `timeoutMs` for one (0: not at all; negative: no limit): sets each entry's revents.
// Returns how many have, 0 on time-out, or -1 on error.
int PollReady(std::vector<pollfd>& fds, int timeoutMs = 0);

// Address helpers.
std::string AddressToText(uint32_t address);
bool TextToAddress(const std::string& text, uint32_t& address);

}  // namespace corva
