// The transposition table shared by all search threads: 64-byte clusters of four entries.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>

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

score_t score_to_tt(score_t score, int ply);
score_t score_from_tt(score_t score, int ply);

class transposition_t {
  public:
    // Empty until the first resize.
    transposition_t() = default;
    transposition_t(const transposition_t &) = delete;
    transposition_t &operator=(const transposition_t &) = delete;

    // Replaces the table by one of `mb` MiB with its pages already cleared, so the first search
    // runs at full speed. A size beyond `limit` bytes (0: no limit) or that cannot be had is
    // refused: the table in use stays and `why` says what went wrong.
    bool resize(uint64_t mb, uint64_t limit, const char **why);
    void clear();
    void new_search() { generation_ = uint8_t(generation_ + 4); }
    // Per mille of the first 4000 entries that hold a position stored or found in this search.
    int hashfull() const;

    uint64_t cluster_count() const { return cluster_count_; }
    uint64_t size_mib() const { return cluster_count_ * sizeof(tt_cluster_t) / 1048576; }
    uint8_t generation() const { return generation_; }
    void set_generation(uint8_t generation) { generation_ = generation; }

    tt_cluster_t *cluster(hashkey_t key) const {
        return table_ + uint64_t(((unsigned __int128)key * cluster_count_) >> 64);
    }
    void prefetch(hashkey_t key) const { __builtin_prefetch(cluster(key)); }

    tt_entry_t *probe(hashkey_t key, bool *found) const;
    void store(tt_entry_t *entry, hashkey_t key, score_t score, score_t eval, int bound, int depth,
               move_t move, int ply) const;
    void store_eval(tt_entry_t *entry, hashkey_t key, score_t eval) const;

  private:
    struct free_t {
        void operator()(void *block) const { std::free(block); }
    };
    std::unique_ptr<void, free_t> block_;
    tt_cluster_t *table_ = nullptr;
    uint64_t cluster_count_ = 0;
    uint8_t generation_ = 0;

    int relative_age(uint8_t genbound) const { return (generation_ + 259 - genbound) & 252; }
};
