// Where the system grants a socket less receive buffer than the program asked for (Linux
// caps an ordinary user at net.core.rmem_max, by default a twentieth of what a large
// site's answers to one Discover need), the library holds the rest itself: one thread, the
// socket reader, does nothing but move the datagrams waiting on such sockets, a batch per
// system call, into a queue of the asked size per socket. A held socket's reads
// (UdpSocket::ReceiveBatch, ReceiveFrom) take from its queue, and its readiness descriptor
// polls readable while the queue holds a datagram: to its reader it is a socket with the
// buffer it asked for, kept emptied by a thread that never processes anything.
//
// The queue itself never drops: once full, the reader leaves the socket alone until its
// queue has been read from, and the kernel's own buffer holds what comes meanwhile (its
// drops are counted as ever, SO_RXQ_OVFL riding on the next datagram the reader takes).
//
// Locks: the reader's own, then a queue's. It never takes a lock of the library's: a
// socket is held and released by whoever opens and closes it, under whatever lock that
// caller holds, and a release waits at most for a read of the sockets under way (and for
// the thread's end when it released the last one).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "corvalink/platform/event.h"

namespace corva {

class DatagramBatch;
class UdpSocket;
struct DatagramSource;

// One held socket's datagrams, in arrival order: filled by the reader thread, taken by
// the socket's own reader. A ring of its own memory with one writer and one reader, handed
// over without a lock: the reader thread must never wait for a thread that the system has
// taken off its processor in the middle of a hand-over (the kernel's buffer would overflow
// meanwhile).
class HeldDatagrams {
public:
    // Holds at least `limit` bytes of datagrams (with their bookkeeping); `wakeReader` is
    // written when a queue the reader left alone for want of room has room again.
    HeldDatagrams(size_t limit, int wakeReader);
    ~HeldDatagrams();
    HeldDatagrams(const HeldDatagrams&) = delete;
    HeldDatagrams& operator=(const HeldDatagrams&) = delete;

    // Polls readable while a datagram is held; -1 when the system refused it
    // (DescriptorError says why).
    int Descriptor() const { return readable_; }
    int DescriptorError() const { return descriptorError_; }
    // The reader's part: no room for another batch? When there is none, the queue wakes the
    // reader once its reader has made room.
    bool FullWakingLater();
    // The reader's part: every datagram the batch took, in order (there is room: FullWakingLater
    // said so, and only taking makes room).
    void Put(const DatagramBatch& batch);
    // Moves the oldest datagrams into `batch`, up to its room, as UdpSocket::ReceiveBatch
    // would have read them (one longer than the batch's capacity comes cut short, marked
    // truncated). Returns how many; 0 when none is held.
    size_t Take(DatagramBatch& batch);
    // The oldest datagram into `buffer`: its length, or -1 when none is held (`truncated`
    // when it was longer than `capacity`, its bytes then unusable).
    int TakeOne(uint8_t* buffer, size_t capacity, DatagramSource& source, bool& truncated);

    // The datagrams held, with their bookkeeping: what waits to be read, not the ring's
    // span from the oldest to the newest (that includes the end of the ring left unused
    // when the queue started again at its start or wrapped).
    size_t HeldBytes() const { return static_cast<size_t>(heldBytes_.load()); }
    size_t Limit() const { return limit_; }

    // The reader's part, when nothing waits to be read: writes into up to `pages` pages of
    // the ring that no datagram has used yet (counting them off), up to kWarmAtStart from
    // its start and kWarmAhead past where the next datagram goes. Returns whether more
    // remain. A page's first write costs tens of microseconds on a virtual machine (the
    // guest's fault, then the host's), even after the system was asked to map it: a
    // burst's datagrams marching into fresh memory cost the reader most of its time, and
    // the kernel's buffer overflowed meanwhile.
    bool Warm(size_t& pages);
    // How far from its start the ring has been written (datagrams or warming).
    size_t Warmed() const { return warmed_; }
    static constexpr size_t kWarmAhead = 128u << 10;
    // An emptied queue starts again at the ring's start once its next datagram would go
    // this far into the ring, so that the memory warmed once serves burst after burst.
    // Until its reader has passed the mark this leaves, the queue's room is what lies
    // before it: a burst of three thousand answers, while a reader that had emptied the
    // queue was woken by the first of them.
    static constexpr size_t kRestartPast = 1u << 20;
    static constexpr size_t kWarmAtStart = kRestartPast;

private:
    bool Full() const;
    // After a take that reached `head` and took `bytes` of held datagrams: the descriptor
    // clear once all is taken, the reader woken when it waits for room.
    void AfterTake(uint64_t head, uint64_t bytes);

    const size_t limit_;
    size_t capacity_ = 0;
    uint8_t* ring_ = nullptr;
    // Bytes written and bytes taken since the start; the ring's positions are them modulo
    // its capacity.
    std::atomic<uint64_t> tail_{0};
    std::atomic<uint64_t> head_{0};
    // The strides of the datagrams between them: raised before the tail moves past them,
    // lowered once they are taken, so it never counts one that is not held.
    std::atomic<uint64_t> heldBytes_{0};
    std::atomic<bool> readerWaiting_{false};
    size_t warmed_ = 0;  // the reader's: the ring's bytes from its start ever written
    int readable_ = -1;
    int descriptorError_ = 0;
    const int wakeReader_;
};

class SocketReader {
public:
    // Datagrams longer than this are held cut short (and read as too long).
    static constexpr size_t kLongestDatagram = 2048;
    // Datagrams one system call takes off a socket.
    static constexpr size_t kBatch = 64;
    // After reading, the moment the reader lets datagrams gather before it looks again: a
    // stock buffer (about 460 answers) lasts over a millisecond even at a gigabit of them.
    static constexpr long kGatherMicroseconds = 300;

    // The reader every socket shares (never destroyed: sockets closed at the process's exit
    // still release themselves).
    static SocketReader& Shared();

    // Starts holding `socket`'s datagrams in a queue of at least `bytes`, and the thread if
    // it is not running. The thread ends when `stop` is set (Resume starts it again once it
    // is clear) and when the last socket is released. The socket must be fully set up: the
    // thread reads it from now on. Null, the socket left alone, when the reader or the
    // queue cannot have what it needs (a descriptor to be woken by, one that tells the
    // queue's reader a datagram waits, the ring's memory); `error` then says why.
    std::shared_ptr<HeldDatagrams> Hold(UdpSocket& socket, size_t bytes, const Event& stop, int& error);
    // Stops holding `socket` (its queue is left to whoever still shares it): once this
    // returns the thread no longer reads it, and it may be closed.
    void Release(const UdpSocket& socket);
    // Starts the thread again after its stop event ended it, when sockets are still held
    // and the event is clear. Costs an atomic load while the thread runs.
    void Resume();

    bool Running() const { return running_.load(std::memory_order_acquire); }
    size_t HeldSockets() const;

private:
    SocketReader();
    struct Entry {
        UdpSocket* socket;
        int fd;
        std::shared_ptr<HeldDatagrams> queue;
    };
    void StartLocked();  // with lock_
    void Run(uint64_t generation);
    // Reads the sockets `ready` (entries of one gathering) that are still held. With lock_.
    void ReadReady(const std::vector<Entry>& ready, DatagramBatch& batch);

    mutable std::mutex lock_;
    std::vector<Entry> held_;
    std::thread thread_;
    uint64_t generation_ = 0;  // a thread of an older generation ends at its next look
    std::atomic<bool> running_{false};
    Event stop_;
    int stopFd_ = -1;  // stop_'s descriptor, taken once (asking the event takes its lock)
    int wakeFd_ = -1;  // readable: gather the sockets anew (asked for again while the system refuses it)
};

}  // namespace corva
