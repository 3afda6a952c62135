#include "corvalink/platform/prefaulted_pool.h"

#include <sys/mman.h>

#include <new>

namespace corva {

PrefaultedPool& PrefaultedPool::Shared()
{
    // Never destroyed: blocks may be given back by objects that outlive static teardown.
    static PrefaultedPool* pool = new PrefaultedPool;
    return *pool;
}

PrefaultedPool::~PrefaultedPool()
{
    for (void* slab : slabs_)
        ::munmap(slab, kSlabBytes);
}

void* PrefaultedPool::Allocate(size_t bytes)
{
    if (bytes > kLargest)
        return ::operator new(bytes);
    const size_t size = Rounded(bytes == 0 ? 1 : bytes);
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = free_.find(size); it != free_.end() && !it->second.empty()) {
        void* block = it->second.back();
        it->second.pop_back();
        return block;
    }
    if (slabLeft_ < size) {
        // The rest of the old slab (less than one block) is left unused.
        void* slab = ::mmap(nullptr, kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                            -1, 0);
        if (slab == MAP_FAILED)
            throw std::bad_alloc();
        try {
            slabs_.push_back(slab);
        } catch (...) {
            ::munmap(slab, kSlabBytes);
            throw;
        }
        slab_ = static_cast<unsigned char*>(slab);
        slabLeft_ = kSlabBytes;
        mapped_ += kSlabBytes;
    }
    void* block = slab_;
    slab_ += size;
    slabLeft_ -= size;
    return block;
}

void PrefaultedPool::Free(void* block, size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes > kLargest) {
        ::operator delete(block);
        return;
    }
    const size_t size = Rounded(bytes == 0 ? 1 : bytes);
    std::lock_guard<std::mutex> guard(lock_);
    try {
        free_[size].push_back(block);
    } catch (...) {
        // No memory to remember it by: the block is lost to reuse, nothing worse.
    }
}

size_t PrefaultedPool::MappedBytes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return mapped_;
}

}  // namespace corva
