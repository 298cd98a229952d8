#include "search/tt.h"

#include <cstdlib>

#include "board/move.h"
#include "io/output.h"
#include "platform/platform.h"
#include "search/zeroing.h"

namespace {

constexpr auto RELAXED = std::memory_order_relaxed;

constexpr size_t HUGE_PAGE = 2u << 20;

} // namespace

// Mate and tablebase scores count from the root; the table keeps them counted from the entry's
// own position, so that they stay right when the position is reached at another ply.
score_t score_to_tt(score_t score, int ply) {
    if (score >= TB_WIN_FOUND) return score_t(score + ply);
    if (score <= -TB_WIN_FOUND) return score_t(score - ply);
    return score;
}

score_t score_from_tt(score_t score, int ply) {
    if (score >= TB_WIN_FOUND) return score_t(score - ply);
    if (score <= -TB_WIN_FOUND) return score_t(score + ply);
    return score;
}

tt_entry_t *transposition_t::probe(hashkey_t key, bool *found) const {
    tt_entry_t *entries = cluster(key)->entries;

    for (int i = 0; i < CLUSTER_SIZE; ++i) {
        uint64_t stored = entries[i].get_key();
        if (stored == 0 || stored == key) {
            // Refresh the age so that entries still in use survive replacement.
            // Writing only when the age changes keeps shared cache lines clean across threads.
            const uint8_t genbound = entries[i].get_genbound();
            if ((genbound & 252) != generation_)
                entries[i].genbound.store(uint8_t(generation_ | (genbound & 3)), RELAXED);
            *found = stored != 0;
            return &entries[i];
        }
    }

    tt_entry_t *victim = &entries[0];
    int victim_worth = victim->get_depth() - relative_age(victim->get_genbound());
    for (int i = 1; i < CLUSTER_SIZE; ++i) {
        int worth = entries[i].get_depth() - relative_age(entries[i].get_genbound());
        if (worth < victim_worth) {
            victim = &entries[i];
            victim_worth = worth;
        }
    }
    *found = false;
    return victim;
}

void transposition_t::store(tt_entry_t *entry, hashkey_t key, score_t score, score_t eval,
                            int bound, int depth, move_t move, int ply) const {
    uint64_t stored = entry->get_key();

    // With several threads the same result is often stored again. A write takes the line from
    // every other core even when it changes nothing, so such writes are left out.
    // A result without a best move keeps the one already known for this position.
    if ((move != NO_MOVE || stored != key) && entry->get_move() != move)
        entry->move.store(uint16_t(move), RELAXED);

    if (bound == EXACT_BOUND || stored != key || depth + 4 >= entry->get_depth()) {
        const score_t ttScore = score_to_tt(score, ply);
        const uint8_t genbound = uint8_t(generation_ | bound);
        if (stored == key && entry->get_score() == ttScore && entry->get_eval() == eval &&
            entry->get_genbound() == genbound && entry->get_depth() == depth)
            return;
        entry->key.store(key, RELAXED);
        entry->score.store(ttScore, RELAXED);
        entry->eval.store(eval, RELAXED);
        entry->genbound.store(genbound, RELAXED);
        entry->depth.store(uint8_t(depth), RELAXED);
    }
}

void transposition_t::store_eval(tt_entry_t *entry, hashkey_t key, score_t eval) const {
    if (entry->get_key() != key)
        entry->move.store(NO_MOVE, RELAXED);
    else if (entry->get_depth() > 4)
        return;

    entry->key.store(key, RELAXED);
    entry->score.store(NO_SCORE, RELAXED);
    entry->eval.store(eval, RELAXED);
    entry->genbound.store(uint8_t(generation_ | BOUND_NONE), RELAXED);
    entry->depth.store(0, RELAXED);
}

bool transposition_t::resize(uint64_t mb, uint64_t limit, const char **why) {
    // Sizes are whole MiB up to 2^25, so the byte count cannot overflow.
    const size_t bytes = size_t(mb) * 1048576;
    if (limit && bytes > limit) {
        *why = "more than the memory this machine allows";
        return false;
    }
    // Every probe lands on a random page; on 2 MiB pages most of them hit the address cache.
    // The block is over-allocated so that the table can start on such a page boundary; calloc
    // hands out lazily zeroed pages for large blocks, which keeps a big resize cheap.
    const size_t alignment = bytes >= HUGE_PAGE ? HUGE_PAGE : alignof(tt_cluster_t);
    void *block = nullptr;
    tt_cluster_t *table = static_cast<tt_cluster_t *>(calloc_aligned(bytes, alignment, &block));
    if (table == nullptr) {
        *why = "the memory cannot be had";
        return false;
    }
    block_.reset(block);
    table_ = table;
    cluster_count_ = bytes / sizeof(tt_cluster_t);
    if (alignment == HUGE_PAGE) platform_advise_huge_pages(table_, bytes);
    clear(); // touches every page now, in parallel, instead of during the first search
    return true;
}

void transposition_t::clear() {
    // Entries hold only integral atomics, so all-zero bytes are empty entries.
    const zero_block_t table = {static_cast<void *>(table_), cluster_count_ * sizeof(tt_cluster_t)};
    zero_blocks(&table, 1);
}

int transposition_t::hashfull() const {
    // An empty entry is all zero, the age of generation 0, which comes round once in 64
    // searches; and a probe that finds nothing ages the empty slot it hands out. So only
    // entries that hold a position count.
    int count = 0;
    for (uint64_t i = 0; i < 1000 && i < cluster_count_; ++i)
        for (const tt_entry_t &entry : table_[i].entries)
            count += entry.get_key() != 0 && (entry.get_genbound() & 252) == generation_;
    return count / 4;
}
