#include "search/zeroing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Blocks of uneven sizes, large enough to be split between threads in the middle of a block,
// with guard bytes around each that must stay untouched.
TEST(ZeroBlocks, ClearsEveryBlockAndNothingElse) {
    const std::vector<std::vector<size_t>> layouts = {
        {},                           // nothing to do
        {0, 1, 0},                    // empty blocks among tiny ones
        {4097},                       // one small block, one thread
        {3 << 20, 7, (5 << 20) + 13}, // split across threads, boundaries inside blocks
        {1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20},
    };
    for (const std::vector<size_t> &sizes : layouts) {
        std::vector<std::vector<unsigned char>> storage;
        std::vector<zero_block_t> blocks;
        for (size_t size : sizes) storage.emplace_back(size + 2, 0xAB);
        for (std::vector<unsigned char> &s : storage)
            blocks.push_back({s.data() + 1, s.size() - 2});
        zero_blocks(blocks.data(), int(blocks.size()));
        for (size_t b = 0; b < storage.size(); ++b) {
            const std::vector<unsigned char> &s = storage[b];
            EXPECT_EQ(s.front(), 0xAB) << "block " << b;
            EXPECT_EQ(s.back(), 0xAB) << "block " << b;
            size_t nonzero = 0;
            for (size_t i = 1; i + 1 < s.size(); ++i) nonzero += s[i] != 0;
            EXPECT_EQ(nonzero, 0u) << "block " << b << " of " << sizes.size();
        }
    }
}

TEST(ZeroBlocks, AlignedAllocationIsZeroAndAligned) {
    for (size_t alignment : {size_t(64), size_t(4096), size_t(2) << 20})
        for (size_t bytes : {size_t(1), size_t(100000), size_t(5) << 20}) {
            void *block = nullptr;
            unsigned char *p =
                static_cast<unsigned char *>(calloc_aligned(bytes, alignment, &block));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
            EXPECT_GE(p, static_cast<unsigned char *>(block));
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[bytes - 1], 0);
            p[bytes - 1] = 1; // the whole requested range is inside the block
            std::free(block);
        }
}

} // namespace
