#include "corvalink/reception.h"
#include "corvalink/usbports.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvalink/answercount.h"
#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/dispatcher.h"
#include "corvalink/download.h"
#include "corvalink/location.h"
#include "corvalink/packets.h"
#include "corvalink/platform/prefaulted_pool.h"
#include "corvalink/platform/socket_reader.h"
#include "corvalink/workers.h"

std::atomic<uint32_t> CV_UnicastReceiveCount{0};
std::atomic<uint32_t> CV_MulticastReceiveCount{0};
std::atomic<uint32_t> CV_OwnPacketCount{0};
std::atomic<uint32_t> CV_DroppedPacketCount{0};
std::atomic<uint32_t> CV_LostDatagramCount{0};
std::atomic<uint32_t> CV_FinishedDatagramCount{0};

int CV_LastReadLength = 0;

CV_PacketObserver CV_ReceivedPacketObserver;

void CV_ResetReceiveCounters()
{
    CV_UnicastReceiveCount = 0;
    CV_MulticastReceiveCount = 0;
    CV_OwnPacketCount = 0;
    CV_DroppedPacketCount = 0;
    CV_LostDatagramCount = 0;
    CV_FinishedDatagramCount = 0;
}

namespace {

enum class Counted { Unicast, Multicast };

void Count(CNetInterface* intf, Counted counted)
{
    if (counted == Counted::Unicast) {
        intf->unicastPackets.fetch_add(1, std::memory_order_relaxed);
        CV_UnicastReceiveCount.fetch_add(1, std::memory_order_relaxed);
    } else {
        intf->multicastPackets.fetch_add(1, std::memory_order_relaxed);
        CV_MulticastReceiveCount.fetch_add(1, std::memory_order_relaxed);
    }
}

// The record a datagram read from `socket` of `intf` is handed on with (see
// CV_RecordOfDatagram): null for a copy that another record handles; the record's own
// packets (from the owning record's address) are counted and dropped too.
CNetInterface* OwnerOf(CNetInterface* intf, CV_SocketIndex socket, const corva::DatagramSource& source,
                       bool ownAddressTest)
{
    CNetInterface* owner = CV_RecordOfDatagram(intf, socket, source);
    if (owner && ownAddressTest && source.address == owner->address) {
        CV_OwnPacketCount.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return owner;
}

// Datagrams read in a pass and not processed yet, in the order read. A burst is read
// off the sockets as fast as it comes and processed a slice at a time in between, so
// that the kernel's receive buffer is emptied at the pace of reading, not of
// processing: with the system's stock buffer a large site's answers to one Discover
// would otherwise overflow it while the first answers are handled. Past its limit it
// reads no more until processing has made room (the kernel's buffer holds the rest).
// What a pass leaves unprocessed (its time is bounded) waits for the next pass, which
// hands on only the datagrams of records still listed: a record removed meanwhile may be
// freed, and its datagrams are forgotten without a look at it.
//
// The datagrams are laid end to end in fixed blocks, given back once processed: the
// storage grows a block at a time from memory mapped in advance, never by copying what
// it holds (a burst must not stall its own reading while megabytes are moved and
// faulted in).
class PendingDatagrams {
    struct Header {
        CNetInterface* owner;
        uint64_t ownerSerial;  // CNetInterface::serial
        corva::DatagramSource source;
        int receiveKind;
        size_t length;
    };

    // A datagram's room in a block: its header and bytes, up to the next header's alignment.
    static constexpr size_t Stride(size_t length)
    {
        return (sizeof(Header) + length + alignof(Header) - 1) / alignof(Header) * alignof(Header);
    }

public:
    static constexpr size_t kBlockBytes = 64u << 10;
    static constexpr size_t kBlocksLimit = 256;  // 16 MiB

    static_assert(sizeof(Header) + CV_RECEIVE_BUFFER_SIZE + alignof(Header) <= kBlockBytes,
                  "the longest datagram fits a block");

    bool Full() const { return blocks_.size() >= kBlocksLimit; }
    bool Empty() const
    {
        return blocks_.empty() || (blocks_.size() == 1 && blocks_.front().read == blocks_.front().write);
    }

    void Add(CNetInterface* owner, const corva::DatagramSource& source, int receiveKind, const uint8_t* data,
             size_t length)
    {
        const size_t need = Stride(length);
        if (blocks_.empty() || kBlockBytes - blocks_.back().write < need)
            blocks_.push_back(TakeBlock());
        Block& b = blocks_.back();
        const Header header{owner, owner->serial, source, receiveKind, length};
        std::memcpy(b.bytes.get() + b.write, &header, sizeof header);
        std::memcpy(b.bytes.get() + b.write + sizeof header, data, length);
        b.write += need;
        ++queued_;
    }

    // The records of CV_InterfaceList, as (record, serial) pairs: whose datagrams may be
    // handed on.
    using Listed = std::vector<std::pair<const CNetInterface*, uint64_t>>;

    // Hands the datagrams on in order, each through CV_ReceiveBuffer as if just read,
    // until none is left, `budget` has passed or `yield()` says another thread needs the
    // pass to end (one waits for the interface list, or the program exits): the slice
    // ends at the datagram under way, however long the budget a slow reading gave it.
    // One whose record is not `listed` is dropped.
    template <class Yield>
    void ProcessFor(std::chrono::microseconds budget, const Listed& listed, Yield yield)
    {
        const auto until = std::chrono::steady_clock::now() + budget;
        while (!blocks_.empty()) {
            Block& b = blocks_.front();
            if (b.read == b.write) {
                blocks_.pop_front();
                continue;
            }
            Header header;
            std::memcpy(&header, b.bytes.get() + b.read, sizeof header);
            std::memcpy(CV_ReceiveBuffer, b.bytes.get() + b.read + sizeof header, header.length);
            b.read += Stride(header.length);
            --queued_;
            const std::pair<const CNetInterface*, uint64_t> owner{header.owner, header.ownerSerial};
            if (std::find(listed.begin(), listed.end(), owner) == listed.end()) {
                CV_FinishedDatagramCount.fetch_add(1);
                continue;
            }
            CV_ReceiveLength = header.length;
            CV_ProcessReplies_Header(CV_ReceiveBuffer, header.length, header.owner, header.source,
                                     header.receiveKind);
            // Counted once its answer has reached its waiters.
            CV_FinishedDatagramCount.fetch_add(1);
            if (std::chrono::steady_clock::now() >= until || yield())
                break;
        }
    }

    // Forgets what is left (the pass ends without it).
    void Reset()
    {
        blocks_.clear();
        CV_FinishedDatagramCount.fetch_add(static_cast<uint32_t>(queued_));
        queued_ = 0;
    }

private:
    struct BlockRelease {
        void operator()(uint8_t* bytes) const noexcept { corva::PrefaultedPool::Shared().Free(bytes, kBlockBytes); }
    };
    struct Block {
        std::unique_ptr<uint8_t[], BlockRelease> bytes;
        size_t read = 0;
        size_t write = 0;
    };

    static Block TakeBlock()
    {
        return Block{std::unique_ptr<uint8_t[], BlockRelease>(
            static_cast<uint8_t*>(corva::PrefaultedPool::Shared().Allocate(kBlockBytes)))};
    }

    std::deque<Block> blocks_;
    size_t queued_ = 0;  // datagrams added and not handed on or forgotten yet
};

// Only the reply thread runs a pass.
PendingDatagrams& Pending()
{
    static PendingDatagrams pending;
    return pending;
}

// How long a slice of processing runs before the sockets are read again: the stock
// receive buffer holds about a hundred full-size datagrams, which a busy network fills
// in about a millisecond. A round whose reading took longer (junk on several sockets,
// each datagram logged) processes as long as it read: what was read must not pile up
// faster than it is handed on, or a reply read would wait behind ever more of it.
constexpr std::chrono::microseconds kProcessingSlice{200};

// The longest a pass holds the interface list (give or take one round): a flood that
// keeps datagrams coming on some socket would otherwise keep the pass going, and a sender
// waiting for the list would give up without sending. What is left is read and handed on
// by the next pass, a moment later.
constexpr std::chrono::milliseconds kPassLimit{20};

// How full a socket's receive buffer is, measured before each reading of it in a pass and
// only when something waits on it (a socket with nothing to read costs nothing): `line` (one
// %s, the interface's name) is logged at level 2 when the buffer is over 90 % full. No
// line: not measured.
void CheckBacklog(CNetInterface* intf, CV_SocketIndex socket, const char* line)
{
    if (!line || intf->sockets[socket].WaitReadable(0) != 1)
        return;
    if (intf->BacklogHigh(socket) == 1)
        Debug_Print(2, line, intf->name.c_str());
}

// How the datagrams of one socket are read: which checks they pass before they are
// queued, how they are counted and handed on, and how its read errors are reported.
struct SocketReading {
    enum class Kinds {
        Any,              // handed on as received
        Scrambled,        // everything on it is scrambled: unscrambled, then handed on
        FirstGeneration,  // recognised as received or once unscrambled; else dropped
        Tarnholm,         // recognised as received; else dropped
    };
    enum class ErrorLine { None, Description, Name };  // which name a read error's line carries

    Kinds kinds;
    bool ownAddressTest;
    Counted counted;
    int receiveKind;
    ErrorLine errorLine;
    const char* backlogLine;  // see CheckBacklog
};

const SocketReading* ReadingOf(int socket)
{
    using K = SocketReading::Kinds;
    using E = SocketReading::ErrorLine;
    static const SocketReading v1Unicast{K::FirstGeneration, true, Counted::Unicast, CV_RECEIVED_UNICAST,
                                         E::Description, "warning: socket buffer > 90%% full, intf=%s, v1/IPV4/unibr"};
    static const SocketReading v1Multicast{K::Scrambled, false, Counted::Multicast, CV_RECEIVED_MULTICAST, E::None,
                                           "warning: socket buffer > 90%% full, intf=%s, v1/IPV4/mcast"};
    static const SocketReading v1Unicast2{K::Any, true, Counted::Unicast, CV_RECEIVED_UNICAST, E::None, nullptr};
    static const SocketReading v1Multicast2{K::Any, false, Counted::Multicast, CV_RECEIVED_UNICAST, E::None, nullptr};
    // The newer platform's sockets are measured themselves (their buffers fill
    // independently of the first generation's).
    static const SocketReading trhUnicast{K::Tarnholm, true, Counted::Unicast, CV_RECEIVED_UNICAST, E::Name,
                                          "warning: socket buffer > 90%% full, intf=%s, trh/IPV4/unibr"};
    static const SocketReading trhMulticast{K::Any, false, Counted::Multicast, CV_RECEIVED_MULTICAST, E::None,
                                            "warning: socket buffer > 90%% full, intf=%s, v1/IPV4/mcast"};
    switch (socket) {
    case CV_SOCKET_V1_UNICAST:
        return &v1Unicast;
    case CV_SOCKET_V1_MULTICAST:
        return &v1Multicast;
    case CV_SOCKET_V1_UNICAST2:
        return &v1Unicast2;
    case CV_SOCKET_V1_MULTICAST2:
        return &v1Multicast2;
    case CV_SOCKET_TRH_UNICAST:
        return &trhUnicast;
    case CV_SOCKET_TRH_MULTICAST:
        return &trhMulticast;
    default:
        return nullptr;
    }
}

// A read of the socket failed (or took a datagram too long for the receive buffer, which
// is discarded): the error is recorded, and logged where the socket's reading says so.
void ReadFailed(CNetInterface* intf, const SocketReading& how, int error)
{
    intf->lastSocketError = static_cast<uint32_t>(error);
    CV_LastReadLength = -1;
    if (how.errorLine != SocketReading::ErrorLine::None)
        Debug_Printf("[%s] recvfrom socket error = %x",
                     (how.errorLine == SocketReading::ErrorLine::Name ? intf->name : intf->description).c_str(),
                     intf->lastSocketError);
}

// Whether a datagram is of a kind the socket hands on; one that is not is logged, counted
// and dropped.
bool KnownKind(CNetInterface* intf, const SocketReading& how, uint8_t* data, size_t length)
{
    bool known = true;
    if (how.kinds == SocketReading::Kinds::FirstGeneration) {
        known = intf->AcceptFirstGeneration(data, length) >= 0;
    } else if (how.kinds == SocketReading::Kinds::Tarnholm) {
        known = ClassifyPacket(data, length) != CV_PACKET_UNKNOWN;
        if (!known)
            Debug_Printf("[%s] recvfrom got a non-quorvane packet, size=%u", intf->name.c_str(),
                         static_cast<unsigned>(length));
    }
    if (!known) {
        CV_DroppedPacketCount.fetch_add(1, std::memory_order_relaxed);
        CV_LastReadLength = -2;
    }
    return known;
}

// The datagrams one read takes off a socket: a burst costs a system call per batch.
// Only the reply thread runs a pass.
corva::DatagramBatch& Batch()
{
    static corva::DatagramBatch batch(64, CV_RECEIVE_BUFFER_SIZE);
    return batch;
}

// A socket's turn in a round of the pass: so many batches, then the next socket. A flood
// on one socket (junk that is never kept, so the pending datagrams never fill) would
// otherwise hold the pass there for as long as it lasts: no other socket read, nothing
// read handed on, no loss reported.
constexpr int kBatchesATurn = 8;

// Whether another thread waits for the interface list: the reply thread, which takes it
// with a zero wait pass after pass, lets that thread have it first.
bool ListAwaited()
{
    return CV_InterfaceListMutex.awaited();
}

// Reads what waits on one socket of `intf` into the pass's pending datagrams, until
// nothing waits, the read fails, the pending datagrams are full, the socket's turn is
// over or another thread waits for the interface list. Everything a read took is looked
// at, in order: a datagram that is dropped or could not be read does not cost the ones
// behind it. A batch of junk, each datagram logged, can take long on a busy disk: a sender
// waiting for the list gets it after one batch, not after the turn or the round, or it
// would give up and send nothing.
void ReadSocket(CNetInterface* intf, int socket)
{
    const SocketReading* how = ReadingOf(socket);
    corva::UdpSocket& s = intf->sockets[socket];
    if (!how || !s.IsOpen())
        return;
    CheckBacklog(intf, static_cast<CV_SocketIndex>(socket), how->backlogLine);
    corva::DatagramBatch& batch = Batch();
    PendingDatagrams& pending = Pending();
    for (int turn = 0; turn < kBatchesATurn && !pending.Full() && !ListAwaited(); ++turn) {
        if (s.ReceiveBatch(batch) < 0) {
            if (s.LastError() == EAGAIN || s.LastError() == EWOULDBLOCK)
                CV_LastReadLength = 0;
            else
                ReadFailed(intf, *how, s.LastError());
            return;
        }
        for (size_t i = 0; i < batch.Count(); ++i) {
            if (batch.Truncated(i)) {
                ReadFailed(intf, *how, EMSGSIZE);
                continue;
            }
            uint8_t* data = batch.Data(i);
            const size_t length = batch.Length(i);
            CV_LastReadLength = static_cast<int>(length);
            if (length == 0 || !KnownKind(intf, *how, data, length))
                continue;
            CNetInterface* owner = OwnerOf(intf, static_cast<CV_SocketIndex>(socket), batch.Source(i),
                                           how->ownAddressTest);
            if (!owner)
                continue;
            if (how->kinds == SocketReading::Kinds::Scrambled)
                ScramblePacket(data, length);
            Count(owner, how->counted);
            pending.Add(owner, batch.Source(i), how->receiveKind, data, length);
        }
    }
}

// Whatever the log level: datagrams lost before the program could read them are replies
// and announcements nobody will see, and the first thing to look for when devices are
// missing. While the buffer keeps overflowing, the losses of a record are summed into one
// line a second per socket, so that the log does not grow with every pass.
constexpr uint64_t kDropLogIntervalMs = 1000;

void LogLost(const CNetInterface* intf, int socket, uint32_t lost)
{
    Debug_Printf("warning: %u datagrams lost, socket receive buffer full, intf=%s, %s socket", lost,
                 intf->name.c_str(), CV_SocketName(socket));
}

void LogDrops(CNetInterface* intf)
{
    bool any = false;
    for (int socket = 0; socket < CV_SOCKET_COUNT; ++socket) {
        const uint32_t lost = intf->sockets[socket].TakeDropped();
        CV_LostDatagramCount.fetch_add(lost, std::memory_order_relaxed);
        intf->dropsUnlogged[socket] += lost;
        any = any || intf->dropsUnlogged[socket] != 0;
    }
    if (!any)
        return;
    const uint64_t now = CV_GetMilliseconds();
    if (intf->dropsLoggedMs != 0 && now - intf->dropsLoggedMs < kDropLogIntervalMs)
        return;
    intf->dropsLoggedMs = now;
    for (int socket = 0; socket < CV_SOCKET_COUNT; ++socket) {
        if (intf->dropsUnlogged[socket] == 0)
            continue;
        LogLost(intf, socket, intf->dropsUnlogged[socket]);
        intf->dropsUnlogged[socket] = 0;
    }
}

// Whether the receive pass reads this socket of a network interface (open, and its kind
// enabled): only those are watched, or a datagram on a socket that no pass reads would
// end every wait at once.
bool PassReads(const CNetInterface& intf, int socket)
{
    if (socket < 0 || socket >= CV_SOCKET_COUNT || !intf.sockets[socket].IsOpen())
        return false;
    switch (socket) {
    case CV_SOCKET_V1_UNICAST:
    case CV_SOCKET_V1_UNICAST2:
        return intf.v1UnicastEnabled;
    case CV_SOCKET_V1_MULTICAST:
    case CV_SOCKET_V1_MULTICAST2:
        return intf.v1MulticastEnabled;
    case CV_SOCKET_TRH_UNICAST:
        return intf.trhUnicastEnabled;
    case CV_SOCKET_TRH_MULTICAST:
        return intf.trhMulticastEnabled;
    default:
        return false;
    }
}

bool IsGroupAddress(uint32_t address)
{
    return (address >> 28) == 0xE || address == corva::kLimitedBroadcast;
}

bool InSubnet(const CNetInterface& r, uint32_t address)
{
    return r.netmask != 0 && (address & r.netmask) == (r.address & r.netmask);
}

}  // namespace

CNetInterface* CV_RecordOfDatagram(CNetInterface* intf, CV_SocketIndex socket, const corva::DatagramSource& source)
{
    if (!intf || intf->IsPort() || socket < 0 || socket >= CV_SOCKET_COUNT || source.destination == 0)
        return intf;
    const uint16_t port = intf->sockets[socket].LocalPort();
    // One walk over the records that share this socket's port on the same adapter, in list
    // order (the pass does this for every datagram: no allocation).
    CNetInterface* first = nullptr;
    CNetInterface* addressed = nullptr;
    CNetInterface* senderSubnet = nullptr;
    size_t sharing = 0;
    bool listed = false;
    bool subnetBroadcast = false;
    for (const auto& record : CV_InterfaceList) {
        CNetInterface* r = record.get();
        if (r->IsPort() || !r->enabled || !r->up || r->defunct || r->name != intf->name ||
            !r->sockets[socket].IsOpen() || r->sockets[socket].LocalPort() != port)
            continue;
        ++sharing;
        listed = listed || r == intf;
        if (!first)
            first = r;
        if (!addressed && r->address == source.destination)
            addressed = r;
        if (!senderSubnet && InSubnet(*r, source.address))
            senderSubnet = r;
        // A /31 or /32 has no broadcast address of its own.
        if (r->netmask != 0 && ~r->netmask > 1u && source.destination == (r->address | ~r->netmask))
            subnetBroadcast = true;
    }
    if (!listed || sharing < 2)
        return intf;
    if (!IsGroupAddress(source.destination) && !subnetBroadcast) {
        // Unicast reaches one socket of the port only: hand it to the record it was sent to.
        return addressed ? addressed : intf;
    }
    // Every socket of the port has its own copy: only the owner's is handled.
    CNetInterface* owner = senderSubnet ? senderSubnet : first;
    return owner == intf ? intf : nullptr;
}

void CV_DropUnprocessedDatagrams()
{
    Pending().Reset();
}

uint32_t CV_LearnLostDatagrams()
{
    corva::TimedLock<corva::RecursiveTimedMutex> listLock(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS, nullptr,
                                                          nullptr);
    if (!listLock) {
        Debug_Printf("CV_LearnLostDatagrams - the interface list is busy; losses not asked");
        return 0;
    }
    uint32_t learnt = 0;
    for (const auto& record : CV_InterfaceList) {
        CNetInterface* intf = record.get();
        if (intf->IsPort())
            continue;
        for (int socket = 0; socket < CV_SOCKET_COUNT; ++socket) {
            corva::UdpSocket& s = intf->sockets[socket];
            if (!s.IsOpen() || !s.LearnDropped())
                continue;
            const uint32_t lost = s.TakeDropped();
            if (lost == 0)
                continue;
            CV_LostDatagramCount.fetch_add(lost, std::memory_order_relaxed);
            learnt += lost;
            LogLost(intf, socket, lost);
        }
    }
    return learnt;
}

int CV_PollInterfaces()
{
    // Never wait for the list: another thread walking it (a sender) is done soon, and
    // the next pass comes right after. Nor take it while such a thread waits for it.
    if (ListAwaited())
        return 0;
    corva::TimedLock<corva::RecursiveTimedMutex> listLock(CV_InterfaceListMutex, 0, nullptr, nullptr);
    if (!listLock)
        return 0;
    const auto passEnds = std::chrono::steady_clock::now() + kPassLimit;
    // The socket reader ends when CV_ExitEvent is set; a reply loop running again (the
    // event cleared) starts it again.
    corva::SocketReader::Shared().Resume();
    // The sockets the pass reads, asked all at once in every round which have datagrams
    // waiting (a round of a burst reads only those).
    std::vector<pollfd> fds;
    std::vector<std::pair<CNetInterface*, int>> owners;
    std::vector<CNetInterface*> networks;
    PendingDatagrams::Listed listed;
    for (const auto& record : CV_InterfaceList) {
        CNetInterface* intf = record.get();
        listed.emplace_back(intf, intf->serial);
        if (!intf->enabled || !intf->up || intf->defunct)
            continue;
        if (intf->IsPort()) {
            // A port decodes its frames itself, once a pass.
            CV_PollPortInterface(*intf);
            continue;
        }
        if (!intf->SocketsOpen())
            continue;
        networks.push_back(intf);
        for (int socket = 0; socket < CV_SOCKET_COUNT; ++socket) {
            if (PassReads(*intf, socket)) {
                fds.push_back(pollfd{intf->sockets[socket].ReadableFd(), POLLIN, 0});
                owners.emplace_back(intf, socket);
            }
        }
    }
    // Each round gives every socket with datagrams waiting its turn, reports the losses of
    // the last second and hands on a slice of what was read; a burst takes as many rounds
    // as it lasts, up to the pass's time or until another thread waits for the list. A
    // socket that still has datagrams waiting after its turn is read again in the next
    // round, or in the next pass when nothing read needs handing on.
    PendingDatagrams& pending = Pending();
    for (bool first = true;; first = false) {
        const auto readingStarts = std::chrono::steady_clock::now();
        if (corva::PollReady(fds) > 0) {
            for (size_t i = 0; i < fds.size() && !ListAwaited(); ++i)
                if (fds[i].revents != 0)
                    ReadSocket(owners[i].first, owners[i].second);
        }
        for (CNetInterface* intf : networks)
            LogDrops(intf);
        if (pending.Empty())
            return 0;
        if (!first && CV_ExitEvent.IsSet()) {
            pending.Reset();
            return 0;
        }
        const auto reading = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                   readingStarts);
        pending.ProcessFor(std::max(kProcessingSlice, reading), listed,
                           [] { return ListAwaited() || CV_ExitEvent.IsSet(); });
        if (ListAwaited() || std::chrono::steady_clock::now() >= passEnds)
            return 0;
    }
}

namespace {

constexpr const char* kHeaderCaller = "CV_ProcessReplies_Header";
constexpr uint32_t kReceptionMutexWaitMs = 1000;
constexpr uint16_t kReceivedReplyBit = 0x8000;
constexpr uint16_t kReceivedAnnouncement = 0x8001;

// Header positions of the three kinds that locate a device.
constexpr size_t kTarnholmCommand = 8;
constexpr size_t kTarnholmMac = 10;
constexpr size_t kProgrammingCode = 8;
constexpr size_t kProgrammingFamily = 10;
constexpr size_t kProgrammingDevice = 14;
constexpr size_t kProgrammingMac = 22;
constexpr size_t kProgrammingFlags = 42;
constexpr size_t kStandardCommand = 10;
constexpr size_t kStandardFamily = 12;
constexpr size_t kStandardDevice = 16;
constexpr size_t kStandardMac = 20;
constexpr size_t kStandardFlags = 34;

// AnnounceFlags after a download-protocol packet: bits 2 and 3 stay, bits 1 and 4-7 are
// set, bit 0 comes from the packet.
constexpr uint8_t kProgrammingKeptFlags = 0x0C;
constexpr uint8_t kProgrammingSetFlags = 0xF2;

void LogInvalidIds(uint32_t familyId, uint32_t deviceId, const uint8_t* mac)
{
    Debug_Printf("%s - CV_LocateDevice() given packet from invalid family or device ID:", kHeaderCaller);
    Debug_Printf("  familyID=%08x, deviceID=%08x", familyId, deviceId);
    Debug_Printf("   MAC address: %02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// Which interface a device is reached on: a serial port binds it for good, a USB port is
// not given up for the network, the network takes over only from another network
// interface.
void ApplyInterfaceRule(CNetAppliance& device, CNetInterface* intf)
{
    if (!intf)
        return;
    const CNetInterface* current = device.Interface;
    const bool take = !current || intf->isSerial || (intf->isUSB && !current->isSerial) ||
                      (!intf->IsPort() && !current->IsPort());
    if (take)
        device.Interface = intf;
}

}  // namespace

int CV_ProcessReplies_Header(uint8_t* buffer, size_t length, CNetInterface* intf,
                             const corva::DatagramSource& source, int receiveKind)
{
    // The program's own packets.
    if (intf && !intf->IsPort() && source.address == intf->address) {
        CV_OwnPacketCount.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    if (!buffer)
        length = 0;
    // ClassifyPacket reads nothing past `length` and needs a whole header of the kind, so
    // every header field below is within the received bytes.
    const CV_PacketKind kind = ClassifyPacket(buffer, length);
    if (kind == CV_PACKET_UNKNOWN)
        CV_DroppedPacketCount.fetch_add(1, std::memory_order_relaxed);
    if (CV_ReceivedPacketObserver)
        CV_ReceivedPacketObserver(buffer, length, intf, source, receiveKind, kind);

    const corva::ConstByteSpan packet(buffer, length);
    std::shared_ptr<CNetAppliance> device;
    int result = CV_LOCATE_OK;
    uint16_t code = 0;

    if (kind == CV_PACKET_TARNHOLM) {
        code = corva::be16(packet, kTarnholmCommand);
        if (!(code & kReceivedReplyBit))
            return 0;  // a request
        // Only a device-information reply creates a newer-platform device; its ids come
        // from the payload.
        const bool announcement = code == kReceivedAnnouncement;
        std::optional<corva::ConstByteSpan> payload;
        if (announcement)
            payload = packet.subspan(CV_HEADER_LENGTH);
        device = CV_LocateDevice(0, 0, packet.data() + kTarnholmMac, &result, announcement, true, payload);
        if (!device) {
            if (result == CV_LOCATE_NO_LIST_MUTEX)
                Debug_Printf("%s - CV_LocateDevice(Tarnholm) failure obtaining global device list mutex",
                             kHeaderCaller);
            else if (result != CV_LOCATE_OK && result != CV_LOCATE_LIST_FULL)
                Debug_Printf("%s - CV_LocateDevice(Tarnholm) unexpected error code %d", kHeaderCaller, result);
            return -1;
        }
    } else if (CV_IsProgrammingKind(kind)) {
        code = corva::le16(packet, kProgrammingCode);
        const uint32_t familyId = corva::le32(packet, kProgrammingFamily);
        const uint32_t deviceId = corva::le32(packet, kProgrammingDevice);
        const uint8_t* mac = packet.data() + kProgrammingMac;
        device = CV_LocateDevice(familyId, deviceId, mac, &result, true, false);
        if (!device) {
            if (result == CV_LOCATE_NO_CLASS)
                LogInvalidIds(familyId, deviceId, mac);
            else if (result == CV_LOCATE_NO_LIST_MUTEX)
                Debug_Printf("%s - CV_LocateDevice() failure obtaining global device list mutex", kHeaderCaller);
            else if (result != CV_LOCATE_OK && result != CV_LOCATE_LIST_FULL)
                Debug_Printf("%s - CV_LocateDevice() unexpected error code %d", kHeaderCaller, result);
            return -1;
        }
    } else if (CV_IsStandardKind(kind)) {
        code = corva::be16(packet, kStandardCommand);
        if (!(code & kReceivedReplyBit))
            return 0;  // a request
        const uint32_t familyId = corva::be32(packet, kStandardFamily);
        const uint32_t deviceId = corva::be32(packet, kStandardDevice);
        const uint8_t* mac = packet.data() + kStandardMac;
        device = CV_LocateDevice(familyId, deviceId, mac, &result, true, false);
        if (!device) {
            if (result == CV_LOCATE_NO_CLASS)
                Debug_Printf("%s - CV_LocateDevice() received unhandled family ID %08x", kHeaderCaller, familyId);
            else if (result == CV_LOCATE_NO_LIST_MUTEX)
                Debug_Printf("%s - CV_LocateDevice() failure obtaining global device list mutex", kHeaderCaller);
            else if (result == CV_LOCATE_INVALID_IDS)
                LogInvalidIds(familyId, deviceId, mac);
            return -1;
        }
    } else {
        // No packet of ours, or display digits (never processed on receipt).
        return 0;
    }

    // `device` keeps the object alive through the dispatch, even if another thread takes
    // it out of the list meanwhile.
    corva::TimedLock deviceLock(device->Mutex, kReceptionMutexWaitMs, nullptr, nullptr);
    if (!deviceLock) {
        Debug_Printf("%s - failure to obtain device object mutex", kHeaderCaller);
        return -3;
    }
    const bool firstHeard = device->Interface == nullptr;
    ApplyInterfaceRule(*device, intf);
    // Heard for the first time, the device is answering a discovery sent before: the rest
    // of that answer (the burst's records), and its answers to other discoveries still on
    // their way, are owed to it.
    if (firstHeard && device->Interface)
        CV_NoteDiscoveriesBefore(*device, kind == CV_PACKET_TARNHOLM, device->Interface, source.address);

    // The text of the sender only for a log that takes it (every packet passes here).
    const std::string remote = Debug_WouldPrint(6) ? corva::AddressToText(source.address) : std::string();
    const uint32_t word1 = corva::le32(packet, 0);
    const uint32_t word2 = corva::le32(packet, 4);
    if (kind == CV_PACKET_TARNHOLM) {
        Debug_Print(6, "processing tarnholm packet, remote=%s:%u, pktheader=%08x, %08x, code=%u", remote.c_str(),
                    static_cast<unsigned>(source.port), word1, word2, static_cast<unsigned>(code & ~kReceivedReplyBit));
        device->NewerPlatformFlag = 1;
        device->AnnounceFlagsByte = 0;
        CV_ProcessReply(buffer, length, *device, code, source, receiveKind);
    } else if (CV_IsProgrammingKind(kind)) {
        Debug_Print(6, "processing programming packet, remote=%s:%u, pktheader=%08x, %08x, code=%u", remote.c_str(),
                    static_cast<unsigned>(source.port), word1, word2, static_cast<unsigned>(code));
        device->AnnounceFlagsByte = static_cast<uint8_t>((device->AnnounceFlagsByte & kProgrammingKeptFlags) |
                                                         kProgrammingSetFlags | (packet[kProgrammingFlags] & 0x01));
        CV_ProcessProgrammingPacket(buffer, length, *device, code, source, receiveKind);
    } else {
        Debug_Print(6, "processing standard packet, remote=%s:%u, pktheader=%08x, %08x, code=%u", remote.c_str(),
                    static_cast<unsigned>(source.port), word1, word2, static_cast<unsigned>(code));
        device->AnnounceFlagsByte = packet[kStandardFlags];
        CV_ProcessReply(buffer, length, *device, code, source, receiveKind);
    }
    // After the packet's changes, still under the object's mutex: watchers (the tree)
    // copy the object under it too.
    device->MarkChanged();
    return 0;
}

namespace {

// Set by whoever changes what the reply thread should watch; the wait resets it.
corva::Event& WakeEvent()
{
    static corva::Event wake(corva::Event::Reset::Manual, false);
    return wake;
}

}  // namespace

void CV_WakeReplyThread()
{
    WakeEvent().Set();
}

int CV_WaitForTraffic(int timeoutMs)
{
    corva::Event& wake = WakeEvent();
    // Every wait gathers the descriptors anew, so a wake is used up only once the wait
    // is over (it may have ended the wait): a wake set while the pass before it ran, or
    // while this one gathers, ends this wait at once instead of being lost.
    struct UseUpWake {
        corva::Event& wake;
        ~UseUpWake() { wake.ResetEvent(); }
    } useUpWake{wake};
    corva::SocketReader::Shared().Resume();
    std::vector<int> fds;
    fds.push_back(CV_ExitEvent.Descriptor());
    fds.push_back(wake.Descriptor());
    {
        // The list is busy for a moment (a sender, a change) or about to be: pause briefly,
        // then the next pass tries again; the sockets are not watched meanwhile, or their
        // waiting datagrams would end the pause at once.
        auto pause = [&] { return corva::WaitAnyReadable(fds, timeoutMs >= 0 && timeoutMs < 1 ? timeoutMs : 1); };
        if (ListAwaited())
            return pause();
        corva::TimedLock<corva::RecursiveTimedMutex> listLock(CV_InterfaceListMutex, 0, nullptr, nullptr);
        if (!listLock)
            return pause();
        // Datagrams read by a pass that ran out of time are handed on by the next one at once.
        if (!Pending().Empty())
            return 1;
        for (const auto& record : CV_InterfaceList) {
            const CNetInterface* intf = record.get();
            if (!intf->enabled || !intf->up || intf->defunct)
                continue;
            if (intf->IsPort()) {
                if (intf->port.Handle() >= 0)
                    fds.push_back(intf->port.Handle());
                continue;
            }
            if (!intf->SocketsOpen())
                continue;
            for (int socket = 0; socket < CV_SOCKET_COUNT; ++socket)
                if (PassReads(*intf, socket))
                    fds.push_back(intf->sockets[socket].ReadableFd());
            // Losses not logged yet are logged by a pass at most a second later, traffic
            // or not.
            for (uint32_t unlogged : intf->dropsUnlogged)
                if (unlogged != 0 && (timeoutMs < 0 || timeoutMs > static_cast<int>(kDropLogIntervalMs)))
                    timeoutMs = static_cast<int>(kDropLogIntervalMs);
        }
    }
    return corva::WaitAnyReadable(fds, timeoutMs);
}
