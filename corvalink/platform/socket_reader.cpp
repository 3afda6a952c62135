#include "corvalink/platform/socket_reader.h"

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "corvalink/platform/udp_socket.h"

namespace corva {

// ---------------------------------------------------------------------------------
// HeldDatagrams: datagrams laid end to end in the ring, each after its header; one that
// would not fit before the ring's end leaves a mark there and starts at its beginning. The
// memory is mapped once and filled only as far as a burst needs.

namespace {

struct HeldHeader {
    uint32_t length;  // as held: at most SocketReader::kLongestDatagram; kWrapMark: go to the start
    uint32_t truncated;  // longer than that when it arrived
    DatagramSource source;
};

constexpr uint32_t kWrapMark = 0xFFFFFFFFu;
constexpr size_t kAlign = 8;

constexpr size_t Stride(size_t length)
{
    return (sizeof(HeldHeader) + length + kAlign - 1) / kAlign * kAlign;
}

// What a batch may need: every datagram at its longest, and a mark at the ring's end.
constexpr size_t kBatchRoom = SocketReader::kBatch * Stride(SocketReader::kLongestDatagram) +
                              Stride(SocketReader::kLongestDatagram);

// The header of the datagram at `head` (past a wrap mark, which moves `head`) and its
// place in the ring; false when none is held before `tail`.
bool NextHeld(const uint8_t* ring, size_t capacity, uint64_t& head, uint64_t tail, HeldHeader& header, size_t& at)
{
    while (head != tail) {
        at = static_cast<size_t>(head % capacity);
        std::memcpy(&header.length, ring + at, sizeof header.length);
        if (header.length != kWrapMark) {
            std::memcpy(&header, ring + at, sizeof header);
            return true;
        }
        head += capacity - at;
    }
    return false;
}

void Signal(int fd)
{
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Clear(int fd)
{
    uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

HeldDatagrams::HeldDatagrams(size_t limit, int wakeReader) : limit_(limit), wakeReader_(wakeReader)
{
    capacity_ = (limit + kBatchRoom + kAlign - 1) / kAlign * kAlign;
    void* ring = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (ring == MAP_FAILED)
        throw std::bad_alloc();
    ring_ = static_cast<uint8_t*>(ring);
    readable_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (readable_ < 0)
        descriptorError_ = errno;
}

HeldDatagrams::~HeldDatagrams()
{
    if (readable_ >= 0)
        ::close(readable_);
    ::munmap(ring_, capacity_);
}

bool HeldDatagrams::Full() const
{
    return capacity_ - (tail_.load(std::memory_order_relaxed) - head_.load()) < kBatchRoom;
}

bool HeldDatagrams::FullWakingLater()
{
    if (!Full())
        return false;
    // Said before looking again, so that a take in between either sees it or left room
    // that the second look sees.
    readerWaiting_.store(true);
    if (Full())
        return true;
    readerWaiting_.store(false);
    return false;
}

bool HeldDatagrams::Warm(size_t& pages)
{
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t next = static_cast<size_t>(tail_.load(std::memory_order_relaxed) % capacity_);
    const size_t want = std::min(capacity_, std::max(kWarmAtStart, next + kWarmAhead));
    // Past `warmed_` nothing was ever written, so no datagram waits there to be taken.
    for (; warmed_ < want && pages > 0; --pages) {
        ring_[warmed_] = 0;
        warmed_ = std::min(want, (warmed_ / page + 1) * page);
    }
    return warmed_ < want;
}

void HeldDatagrams::Put(const DatagramBatch& batch)
{
    if (batch.Count() == 0)
        return;
    const uint64_t before = tail_.load(std::memory_order_relaxed);
    uint64_t tail = before;
    uint64_t added = 0;
    if (head_.load() == before && before % capacity_ >= kRestartPast) {
        // All taken: start again at the ring's warmed start.
        const size_t at = static_cast<size_t>(before % capacity_);
        std::memcpy(ring_ + at, &kWrapMark, sizeof kWrapMark);
        warmed_ = std::max(warmed_, at + sizeof kWrapMark);
        tail += capacity_ - at;
    }
    for (size_t i = 0; i < batch.Count(); ++i) {
        const size_t length = std::min(batch.Length(i), SocketReader::kLongestDatagram);
        const size_t need = Stride(length);
        size_t at = static_cast<size_t>(tail % capacity_);
        if (capacity_ - at < need) {
            std::memcpy(ring_ + at, &kWrapMark, sizeof kWrapMark);
            warmed_ = std::max(warmed_, at + sizeof kWrapMark);
            tail += capacity_ - at;
            at = 0;
        }
        const HeldHeader header{static_cast<uint32_t>(length),
                                batch.Truncated(i) || batch.Length(i) > SocketReader::kLongestDatagram,
                                batch.Source(i)};
        std::memcpy(ring_ + at, &header, sizeof header);
        std::memcpy(ring_ + at + sizeof header, batch.Data(i), length);
        tail += need;
        added += need;
        warmed_ = std::max(warmed_, at + need);
    }
    heldBytes_.fetch_add(added);
    tail_.store(tail);
    // Readable already unless everything before was taken (a take that emptied it looks at
    // the tail again after clearing, so one of the two signals).
    if (head_.load() == before)
        Signal(readable_);
}

void HeldDatagrams::AfterTake(uint64_t head, uint64_t bytes)
{
    heldBytes_.fetch_sub(bytes);
    head_.store(head);
    if (head == tail_.load()) {
        // All taken: not readable, unless more came since (it signalled before this
        // clearing, or it sees the head moved and signals after).
        Clear(readable_);
        if (tail_.load() != head)
            Signal(readable_);
    }
    if (readerWaiting_.load() && !Full() && readerWaiting_.exchange(false))
        Signal(wakeReader_);
}

size_t HeldDatagrams::Take(DatagramBatch& batch)
{
    batch.taken_.clear();
    const size_t room = batch.Room();
    const size_t capacity = batch.SlotCapacity();
    uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load();
    HeldHeader header;
    size_t at = 0;
    uint64_t bytes = 0;
    while (batch.taken_.size() < room && NextHeld(ring_, capacity_, head, tail, header, at)) {
        uint8_t* slot = batch.Slot(batch.taken_.size());
        const size_t copied = std::min<size_t>(header.length, capacity);
        std::memcpy(slot, ring_ + at + sizeof header, copied);
        batch.taken_.push_back(DatagramBatch::Taken{slot, copied, header.source,
                                                    header.truncated != 0 || header.length > capacity});
        head += Stride(header.length);
        bytes += Stride(header.length);
    }
    AfterTake(head, bytes);
    return batch.taken_.size();
}

int HeldDatagrams::TakeOne(uint8_t* buffer, size_t capacity, DatagramSource& source, bool& truncated)
{
    uint64_t head = head_.load(std::memory_order_relaxed);
    HeldHeader header;
    size_t at = 0;
    if (!NextHeld(ring_, capacity_, head, tail_.load(), header, at)) {
        AfterTake(head, 0);
        return -1;
    }
    const size_t copied = std::min<size_t>(header.length, capacity);
    std::memcpy(buffer, ring_ + at + sizeof header, copied);
    source = header.source;
    truncated = header.truncated != 0 || header.length > capacity;
    AfterTake(head + Stride(header.length), Stride(header.length));
    return static_cast<int>(copied);
}

// ---------------------------------------------------------------------------------
// SocketReader

SocketReader::SocketReader() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketReader& SocketReader::Shared()
{
    static SocketReader* reader = new SocketReader;
    return *reader;
}

size_t SocketReader::HeldSockets() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return held_.size();
}

std::shared_ptr<HeldDatagrams> SocketReader::Hold(UdpSocket& socket, size_t bytes, const Event& stop, int& error)
{
    std::lock_guard<std::mutex> lock(lock_);
    // Without its wake-up the thread would never gather a socket held after it started,
    // nor come back to a full queue; without the queue's descriptor nobody would poll the
    // socket. The socket then keeps the system's buffer alone, read as any other.
    if (wakeFd_ < 0)
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = errno;
        return nullptr;
    }
    std::shared_ptr<HeldDatagrams> queue;
    try {
        queue = std::make_shared<HeldDatagrams>(bytes, wakeFd_);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
        return nullptr;
    }
    if (queue->Descriptor() < 0) {
        error = queue->DescriptorError();
        return nullptr;
    }
    held_.push_back(Entry{&socket, socket.Fd(), queue});
    if (!stop_.SameAs(stop)) {
        stop_ = stop;
        stopFd_ = stop_.Descriptor();
    }
    if (!running_.load(std::memory_order_relaxed) && !stop_.IsSet())
        StartLocked();
    Signal(wakeFd_);  // gather the sockets anew
    return queue;
}

void SocketReader::Release(const UdpSocket& socket)
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::erase_if(held_, [&](const Entry& e) { return e.socket == &socket; });
        if (held_.empty()) {
            // Nothing left to read: the thread ends at its next look.
            ++generation_;
            running_.store(false, std::memory_order_release);
            ending = std::move(thread_);
        }
        Signal(wakeFd_);
    }
    if (ending.joinable())
        ending.join();
}

void SocketReader::Resume()
{
    if (running_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(lock_);
    if (!running_.load(std::memory_order_relaxed) && !held_.empty() && !stop_.IsSet())
        StartLocked();
}

void SocketReader::StartLocked()
{
    // A thread still joinable here ended on its stop event: it takes no lock on its way out.
    if (thread_.joinable())
        thread_.join();
    const uint64_t generation = ++generation_;
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this, generation] { Run(generation); });
}

namespace {

// The reader runs a few microseconds each time a datagram wakes it. On a busy machine a
// thread woken has to wait for a processor, and the kernel's small buffer lasts a
// millisecond or two of a burst: a short time slice (0.1 ms, the least the scheduler
// takes; no privilege needed) lets the scheduler run it as soon as it wakes. Where the
// kernel does not know the request the thread runs as any other.
void AskForShortSlices()
{
    // The system call's record in its first version (the C library has no wrapper; the
    // kernel's header clashes with the C library's).
    struct {
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime;
        uint64_t deadline;
        uint64_t period;
    } attr{};
    static_assert(sizeof attr == 48, "the first version of the record");
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.runtime = 100000;  // ns
    ::syscall(SYS_sched_setattr, 0, &attr, 0);
}

// Sleeps up to `microseconds`, or until `wakeFd` or `stopFd` is readable (neither is read).
void PauseFor(long microseconds, int wakeFd, int stopFd)
{
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const timespec pause{0, microseconds * 1000};
    while (::ppoll(fds, stopFd >= 0 ? 2 : 1, &pause, nullptr) < 0 && errno == EINTR) {
    }
}

}  // namespace

void SocketReader::Run(uint64_t generation)
{
    pthread_setname_np(pthread_self(), "socket reader");
    AskForShortSlices();
    DatagramBatch batch(kBatch, kLongestDatagram);
    std::vector<Entry> gathered;
    std::vector<pollfd> fds;
    // Whether a queue may want memory warmed ahead of its datagrams: done a few pages at a
    // time while nothing waits, looking at the sockets in between (at a gigabit a stock
    // buffer fills in about a millisecond).
    constexpr size_t kWarmPagesAtOnce = 8;
    bool warming = true;
    std::vector<Entry> readable;
    for (;;) {
        gathered.clear();
        fds.clear();
        int stopFd = -1;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (generation != generation_)
                return;
            for (const Entry& e : held_)
                if (!e.queue->FullWakingLater()) {
                    gathered.push_back(e);
                    fds.push_back(pollfd{e.fd, POLLIN, 0});
                }
            stopFd = stopFd_;
        }
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});
        fds.push_back(pollfd{stopFd, POLLIN, 0});
        const int ready = PollReady(fds, warming ? 0 : -1);
        if (ready == 0) {
            size_t pages = kWarmPagesAtOnce;
            warming = false;
            for (const Entry& e : gathered)
                warming = e.queue->Warm(pages) || warming;
            continue;
        }
        if (ready < 0)
            continue;
        // A wake is used up by the gathering it asks for.
        if (fds[fds.size() - 2].revents != 0)
            Clear(wakeFd_);
        if (fds.back().revents != 0) {
            std::lock_guard<std::mutex> lock(lock_);
            if (generation == generation_)
                running_.store(false, std::memory_order_release);
            return;
        }
        readable.clear();
        for (size_t i = 0; i < gathered.size(); ++i)
            if (fds[i].revents != 0)
                readable.push_back(gathered[i]);
        if (readable.empty())
            continue;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (generation != generation_)
                return;
            ReadReady(readable, batch);
        }
        warming = true;
        // Datagrams came: more are likely on their way. Waking for each few of them costs
        // more than reading them (on a virtual machine a wake-up costs tens to hundreds of
        // microseconds of processor time, and a thread that spends it is made to wait for
        // its processor longer, while the kernel's buffer fills), so the next read waits a
        // moment and takes what gathered meanwhile; a gathering or stop is seen at once.
        PauseFor(kGatherMicroseconds, wakeFd_, stopFd);
    }
}

void SocketReader::ReadReady(const std::vector<Entry>& ready, DatagramBatch& batch)
{
    // A round reads each socket at most this many batches, so that one socket fed without
    // pause does not keep the others waiting.
    constexpr int kBatchesARound = 16;
    for (const Entry& r : ready) {
        // Only a socket still held, and still the one gathered: a released one may be
        // closed already, and its descriptor's number taken by another.
        const bool held = std::any_of(held_.begin(), held_.end(), [&](const Entry& e) {
            return e.socket == r.socket && e.fd == r.fd && e.queue == r.queue;
        });
        if (!held)
            continue;
        for (int i = 0; i < kBatchesARound && !r.queue->FullWakingLater(); ++i) {
            int error = 0;
            if (r.socket->ReadBatch(batch, error) < 0)
                break;  // nothing waits (or an error, which its next read reports again)
            r.queue->Put(batch);
        }
    }
}

}  // namespace corva
