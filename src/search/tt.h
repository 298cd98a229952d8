// The transposition table shared by all search threads: 64-byte clusters of four entries.
#pragma once

#include <atomic>
#include <cstddef>

#include "board/types.h"

enum : uint8_t { BOUND_NONE = 0, UPPER_BOUND = 1, LOWER_BOUND = 2, EXACT_BOUND = 3 };

// Every field is a relaxed atomic: threads read and write entries without locks, and a torn
// entry is tolerated (moves read from it are always checked before use).
struct tt_entry_t {
    std::atomic<uint64_t> key;
    std::atomic<int16_t> score;
    std::atomic<int16_t> eval;
    std::atomic<uint8_t> depth;
    std::atomic<uint8_t> genbound;
    std::atomic<uint16_t> move;

    uint64_t get_key() const { return key.load(std::memory_order_relaxed); }
    score_t get_score() const { return score.load(std::memory_order_relaxed); }
    score_t get_eval() const { return eval.load(std::memory_order_relaxed); }
    int get_depth() const { return depth.load(std::memory_order_relaxed); }
    uint8_t get_genbound() const { return genbound.load(std::memory_order_relaxed); }
    int get_bound() const { return get_genbound() & 3; }
    move_t get_move() const { return move.load(std::memory_order_relaxed); }
};

constexpr int CLUSTER_SIZE = 4;

struct alignas(64) tt_cluster_t {
    tt_entry_t entries[CLUSTER_SIZE];
};

static_assert(sizeof(tt_entry_t) == 16, "hash entries are 16 bytes");
static_assert(sizeof(tt_cluster_t) == 64, "clusters are 64 bytes");

struct transposition_t {
    uint64_t cluster_count;
    tt_cluster_t *table;
    uint8_t generation;
};

extern transposition_t TT;

inline tt_cluster_t *tt_cluster(hashkey_t key) {
    return TT.table + (uint64_t)(((unsigned __int128)key * TT.cluster_count) >> 64);
}
inline void tt_prefetch(hashkey_t key) { __builtin_prefetch(tt_cluster(key)); }

tt_entry_t *tt_probe(hashkey_t key, bool *found);
void tt_store(tt_entry_t *entry, hashkey_t key, score_t score, score_t eval, int bound, int depth,
              move_t move, int ply);
void tt_store_eval(tt_entry_t *entry, hashkey_t key, score_t eval);
score_t score_to_tt(score_t score, int ply);
score_t score_from_tt(score_t score, int ply);
// Allocates a zeroed table of `mb` MiB; fatal ("Failed to allocate hashtable") on failure.
void tt_resize(uint64_t mb);
// Replaces the table by one of `mb` MiB with its pages already cleared, so the first search runs
// at full speed. A size beyond `limit` bytes or that cannot be had is refused: the table in use
// stays and `why` says what went wrong.
bool tt_try_resize(uint64_t mb, uint64_t limit, const char **why);
void tt_clear();
void tt_new_search();
// Per mille of the first 4000 entries that hold a position stored or found in this search.
int tt_hashfull();
