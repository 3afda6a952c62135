// The pool that device objects and the reply thread's datagram blocks come from.
#include "corvalink/platform/prefaulted_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

using corva::PrefaultedPool;

TEST(PrefaultedPool, BlocksAreAlignedDistinctAndWritableWholeAcrossSlabs)
{
    PrefaultedPool pool;
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    // Enough of them to need several slabs, of sizes that do not divide a slab.
    for (size_t size : {size_t{1}, size_t{64}, size_t{65}, size_t{8864}, size_t{65536}, PrefaultedPool::kLargest}) {
        for (int i = 0; i < 40; ++i) {
            auto* block = static_cast<unsigned char*>(pool.Allocate(size));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % PrefaultedPool::kGrain, 0u) << size;
            std::memset(block, static_cast<int>(blocks.size() & 0xFF), size);
            blocks.emplace_back(block, size);
        }
    }
    EXPECT_GT(pool.MappedBytes(), PrefaultedPool::kSlabBytes);
    // No block overlaps another: each still holds its own fill.
    for (size_t n = 0; n < blocks.size(); ++n) {
        const auto [block, size] = blocks[n];
        for (size_t i = 0; i < size; i += 61)
            ASSERT_EQ(block[i], static_cast<unsigned char>(n & 0xFF)) << "block " << n << " byte " << i;
        ASSERT_EQ(block[size - 1], static_cast<unsigned char>(n & 0xFF));
    }
    for (const auto& [block, size] : blocks)
        pool.Free(block, size);
}

TEST(PrefaultedPool, AFreedBlockIsUsedAgainForItsSizeWithoutNewMemory)
{
    PrefaultedPool pool;
    void* a = pool.Allocate(8864);
    void* b = pool.Allocate(100);
    const size_t mapped = pool.MappedBytes();
    pool.Free(a, 8864);
    pool.Free(b, 100);
    EXPECT_EQ(pool.Allocate(8860), a);  // the same rounded size
    EXPECT_EQ(pool.Allocate(128), b);
    EXPECT_NE(pool.Allocate(100), b);   // taken already
    EXPECT_EQ(pool.MappedBytes(), mapped);
}

TEST(PrefaultedPool, LargerThanItsLargestBlockComesFromTheHeap)
{
    PrefaultedPool pool;
    const size_t size = PrefaultedPool::kLargest + 1;
    auto* block = static_cast<unsigned char*>(pool.Allocate(size));
    std::memset(block, 0x5A, size);
    EXPECT_EQ(pool.MappedBytes(), 0u);
    pool.Free(block, size);
}

}  // namespace
