// Memory for objects that a burst of traffic makes by the thousand (device objects, the
// reply thread's datagram blocks). Its pages are mapped when a slab is taken from the
// system, all in one call, instead of one page fault at a time when each object is first
// written: on a virtual machine a fault costs about as much as making a whole device
// object from memory already mapped, and a large site's first Discover makes thousands.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corva {

class PrefaultedPool {
public:
    // Blocks are rounded up to kGrain; larger than kLargest come from the ordinary heap.
    static constexpr size_t kGrain = 64;
    static constexpr size_t kLargest = 256u << 10;
    static constexpr size_t kSlabBytes = 1u << 20;

    PrefaultedPool() = default;
    // Gives its slabs back to the system (the shared pool is never destroyed).
    ~PrefaultedPool();
    PrefaultedPool(const PrefaultedPool&) = delete;
    PrefaultedPool& operator=(const PrefaultedPool&) = delete;

    // The pool every caller shares.
    static PrefaultedPool& Shared();

    // A block of at least `bytes`, aligned for any object (std::bad_alloc when the system
    // has no memory). Thread-safe.
    void* Allocate(size_t bytes);
    // Gives back a block of Allocate(`bytes`); it is kept for the next block of its size
    // (slabs are never returned to the system).
    void Free(void* block, size_t bytes) noexcept;

    // Bytes taken from the system so far.
    size_t MappedBytes() const;

private:
    static size_t Rounded(size_t bytes) { return (bytes + kGrain - 1) / kGrain * kGrain; }

    mutable std::mutex lock_;
    std::unordered_map<size_t, std::vector<void*>> free_;
    std::vector<void*> slabs_;
    unsigned char* slab_ = nullptr;
    size_t slabLeft_ = 0;
    size_t mapped_ = 0;
};

}  // namespace corva
