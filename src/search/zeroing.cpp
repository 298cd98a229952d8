/*
 * Zeroes a list of blocks as if they were one run of bytes, cut into near-equal shares that helper
 * threads and the caller clear side by side. Shares ignore block borders, so one huge block is
 * still split. The aligned allocation is independent of this and gets its zeros from calloc.
 */
#include "search/zeroing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int MAX_ZERO_THREADS = 8;
// Below this share a helper thread costs more to start than it saves.
constexpr size_t BYTES_PER_THREAD = 2u << 20;

struct zero_share_t {
    const zero_block_t *blocks;
    int count;
    size_t first, last; // byte range of the blocks laid end to end
};

void *zero_share(void *arg) {
    const zero_share_t *share = static_cast<const zero_share_t *>(arg);
    size_t offset = 0;
    for (int i = 0; i < share->count; ++i) {
        const zero_block_t &b = share->blocks[i];
        // Clips the share to this block: with blocks of 100 and 50 bytes, share 75 to 150 clears
        // the first block's last 25 bytes, then all of the second.
        const size_t from = std::max(share->first, offset);
        const size_t to = std::min(share->last, offset + b.size);
        if (from < to) std::memset(static_cast<char *>(b.begin) + (from - offset), 0, to - from);
        offset += b.size;
    }
    return nullptr;
}

} // namespace

void zero_blocks(const zero_block_t *blocks, int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += blocks[i].size;
    // The count includes the caller: 5 MiB gives 2 if the processors allow, and under 2 MiB gives
    // 1, so no helper starts.
    const int threads = int(std::clamp<size_t>(
        total / BYTES_PER_THREAD, 1, size_t(std::min(MAX_ZERO_THREADS, platform_cpu_count()))));

    zero_share_t shares[MAX_ZERO_THREADS];
    std::thread handles[MAX_ZERO_THREADS];
    bool started[MAX_ZERO_THREADS] = {};
    for (int t = 0; t < threads; ++t)
        shares[t] = {blocks, count, total * size_t(t) / size_t(threads),
                     total * size_t(t + 1) / size_t(threads)};
    // A helper that cannot start leaves its share to this thread.
    for (int t = 1; t < threads; ++t) {
        started[t] = thread_try_start(&handles[t], zero_share, &shares[t]);
        if (!started[t]) zero_share(&shares[t]);
    }
    zero_share(&shares[0]);
    // Helpers read `shares` on this stack frame, so they must be joined before returning.
    for (int t = 1; t < threads; ++t)
        if (started[t]) handles[t].join();
}

void *calloc_aligned(size_t bytes, size_t alignment, void **block) {
    *block = std::calloc(bytes + alignment, 1);
    if (!*block) return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(*block);
    // Rounds up, e.g. 0x1010 to 0x1040 for alignment 64; the shift stays below `alignment`, which
    // the extra bytes requested cover.
    return reinterpret_cast<void *>((address + alignment - 1) & ~uintptr_t(alignment - 1));
}
