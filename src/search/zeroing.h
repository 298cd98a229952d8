// Zeroing of big tables (hash table, pawn tables), spread over a few threads.
#pragma once

#include <cstddef>

struct zero_block_t {
    void *begin;
    size_t size;
};

// Zeroes every block; large totals are split between up to eight threads.
void zero_blocks(const zero_block_t *blocks, int count);
