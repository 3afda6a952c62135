#include "corvalink/platform/socket_reader.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "corvalink/platform/prefaulted_pool.h"
#include "corvalink/platform/udp_socket.h"

namespace corva {

// ---------------------------------------------------------------------------------
// HeldDatagrams: datagrams laid end to end, each after its header, in blocks taken from
// memory mapped in advance (a burst must not wait for page faults while it is held).

namespace {

struct HeldHeader {
    DatagramSource source;
    uint32_t length;  // as held: at most SocketReader::kLongestDatagram
    bool truncated;   // longer than that when it arrived
};

constexpr size_t kBlockBytes = 64u << 10;

constexpr size_t Stride(size_t length)
{
    return (sizeof(HeldHeader) + length + alignof(HeldHeader) - 1) / alignof(HeldHeader) * alignof(HeldHeader);
}

static_assert(Stride(SocketReader::kLongestDatagram) <= kBlockBytes, "the longest datagram fits a block");

}  // namespace

struct HeldDatagrams::Block {
    Block() : bytes(static_cast<uint8_t*>(PrefaultedPool::Shared().Allocate(kBlockBytes))) {}
    ~Block() { PrefaultedPool::Shared().Free(bytes, kBlockBytes); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* bytes;
    size_t read = 0;
    size_t write = 0;
};

HeldDatagrams::HeldDatagrams(size_t limit, Event wakeReader) : limit_(limit), wakeReader_(std::move(wakeReader)) {}

HeldDatagrams::~HeldDatagrams() = default;

int HeldDatagrams::Descriptor()
{
    return readable_.Descriptor();
}

bool HeldDatagrams::Full() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return held_ >= limit_;
}

size_t HeldDatagrams::HeldBytes() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return held_;
}

void HeldDatagrams::Put(const DatagramBatch& batch)
{
    if (batch.Count() == 0)
        return;
    std::lock_guard<std::mutex> lock(lock_);
    const bool wasEmpty = held_ == 0;
    for (size_t i = 0; i < batch.Count(); ++i) {
        const size_t length = std::min(batch.Length(i), SocketReader::kLongestDatagram);
        const size_t need = Stride(length);
        if (blocks_.empty() || kBlockBytes - blocks_.back()->write < need)
            blocks_.push_back(std::make_unique<Block>());
        Block& b = *blocks_.back();
        const HeldHeader header{batch.Source(i), static_cast<uint32_t>(length),
                                batch.Truncated(i) || batch.Length(i) > SocketReader::kLongestDatagram};
        std::memcpy(b.bytes + b.write, &header, sizeof header);
        std::memcpy(b.bytes + b.write + sizeof header, batch.Data(i), length);
        b.write += need;
        held_ += need;
    }
    if (wasEmpty)
        readable_.Set();
}

void HeldDatagrams::PopEmptyBlocks()
{
    while (!blocks_.empty() && blocks_.front()->read == blocks_.front()->write &&
           (blocks_.size() > 1 || held_ == 0))
        blocks_.pop_front();
}

void HeldDatagrams::AfterTake(bool wasFull)
{
    PopEmptyBlocks();
    if (held_ == 0)
        readable_.ResetEvent();
    if (wasFull && held_ < limit_)
        wakeReader_.Set();
}

size_t HeldDatagrams::Take(DatagramBatch& batch)
{
    batch.taken_.clear();
    std::lock_guard<std::mutex> lock(lock_);
    const bool wasFull = held_ >= limit_;
    const size_t room = batch.Room();
    const size_t capacity = batch.SlotCapacity();
    while (held_ > 0 && batch.taken_.size() < room) {
        PopEmptyBlocks();
        Block& b = *blocks_.front();
        HeldHeader header;
        std::memcpy(&header, b.bytes + b.read, sizeof header);
        uint8_t* slot = batch.Slot(batch.taken_.size());
        const size_t copied = std::min<size_t>(header.length, capacity);
        std::memcpy(slot, b.bytes + b.read + sizeof header, copied);
        batch.taken_.push_back(DatagramBatch::Taken{slot, copied, header.source,
                                                    header.truncated || header.length > capacity});
        const size_t stride = Stride(header.length);
        b.read += stride;
        held_ -= stride;
    }
    AfterTake(wasFull);
    return batch.taken_.size();
}

int HeldDatagrams::TakeOne(uint8_t* buffer, size_t capacity, DatagramSource& source, bool& truncated)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (held_ == 0)
        return -1;
    const bool wasFull = held_ >= limit_;
    PopEmptyBlocks();
    Block& b = *blocks_.front();
    HeldHeader header;
    std::memcpy(&header, b.bytes + b.read, sizeof header);
    const size_t copied = std::min<size_t>(header.length, capacity);
    std::memcpy(buffer, b.bytes + b.read + sizeof header, copied);
    source = header.source;
    truncated = header.truncated || header.length > capacity;
    const size_t stride = Stride(header.length);
    b.read += stride;
    held_ -= stride;
    AfterTake(wasFull);
    return static_cast<int>(copied);
}

// ---------------------------------------------------------------------------------
// SocketReader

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

std::shared_ptr<HeldDatagrams> SocketReader::Hold(UdpSocket& socket, size_t bytes, const Event& stop)
{
    auto queue = std::make_shared<HeldDatagrams>(bytes, wake_);
    std::lock_guard<std::mutex> lock(lock_);
    held_.push_back(Entry{&socket, socket.Fd(), queue});
    stop_ = stop;
    if (!running_.load(std::memory_order_relaxed) && !stop_.IsSet())
        StartLocked();
    wake_.Set();  // gather the sockets anew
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
        wake_.Set();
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

void SocketReader::Run(uint64_t generation)
{
    pthread_setname_np(pthread_self(), "socket reader");
    DatagramBatch batch(kBatch, kLongestDatagram);
    std::vector<Entry> gathered;
    std::vector<pollfd> fds;
    for (;;) {
        gathered.clear();
        fds.clear();
        int stopFd = -1;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (generation != generation_)
                return;
            // A set wake is used up by the gathering it asks for.
            wake_.ResetEvent();
            for (const Entry& e : held_)
                if (!e.queue->Full()) {
                    gathered.push_back(e);
                    fds.push_back(pollfd{e.fd, POLLIN, 0});
                }
            stopFd = stop_.Descriptor();
        }
        fds.push_back(pollfd{wake_.Descriptor(), POLLIN, 0});
        fds.push_back(pollfd{stopFd, POLLIN, 0});
        if (PollReady(fds, -1) < 0)
            continue;
        if (fds.back().revents != 0) {
            std::lock_guard<std::mutex> lock(lock_);
            if (generation == generation_)
                running_.store(false, std::memory_order_release);
            return;
        }
        std::vector<Entry> ready;
        for (size_t i = 0; i < gathered.size(); ++i)
            if (fds[i].revents != 0)
                ready.push_back(gathered[i]);
        if (ready.empty())
            continue;
        std::lock_guard<std::mutex> lock(lock_);
        if (generation != generation_)
            return;
        ReadReady(ready, batch);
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
        for (int i = 0; i < kBatchesARound && !r.queue->Full(); ++i) {
            int error = 0;
            if (r.socket->ReadBatch(batch, error) < 0)
                break;  // nothing waits (or an error, which its next read reports again)
            r.queue->Put(batch);
        }
    }
}

}  // namespace corva
