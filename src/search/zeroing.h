// Big zeroed tables (hash table, worker pool, pawn tables): aligned allocation and zeroing spread
// over a few threads.
#pragma once

#include <cstddef>

struct zero_block_t {
    void *begin;
    size_t size;
};

// Zeroes every block; large totals are split between up to eight threads.
void zero_blocks(const zero_block_t *blocks, int count);

// A zeroed block of at least `bytes` whose start is a multiple of `alignment` (a power of two).
// `*block` receives what free() takes; both are null on failure. Large blocks come as untouched
// zero pages, so the cost is paid page by page on first use.
void *calloc_aligned(size_t bytes, size_t alignment, void **block);
