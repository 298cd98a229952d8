#include "search/tt.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "board/move.h"

namespace {

// The table under test: 16 MiB, like the engine's default.
transposition_t &tt() {
    static transposition_t table;
    if (!table.cluster_count()) {
        const char *why;
        table.resize(16, 0, &why);
    }
    return table;
}

// A non-zero key whose cluster is `cluster`; `offset` tells apart keys of the same cluster.
hashkey_t key_for(uint64_t cluster, uint64_t offset = 0) {
    return hashkey_t(((unsigned __int128)cluster << 64) / tt().cluster_count()) + 1 + offset;
}

int index_in_cluster(hashkey_t key, const tt_entry_t *entry) {
    return int(entry - tt().cluster(key)->entries);
}

class TTTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_generation = tt().generation();
        tt().clear();
    }
    void TearDown() override {
        tt().clear();
        tt().set_generation(saved_generation);
    }
    uint8_t saved_generation = 0;
};

TEST_F(TTTest, EmptyProbeReturnsFirstEntryStampedWithGeneration) {
    tt().set_generation(8);
    const hashkey_t key = key_for(5);
    bool found = true;
    tt_entry_t *entry = tt().probe(key, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(index_in_cluster(key, entry), 0);
    EXPECT_EQ(entry->get_key(), 0u);
    EXPECT_EQ(entry->get_genbound() & 252, 8);
}

TEST_F(TTTest, VictimHasSmallestDepthMinusAge) {
    struct slot_t {
        int depth;
        uint8_t generation;
    };
    struct victim_case_t {
        slot_t slots[CLUSTER_SIZE];
        int victim;
    };
    const victim_case_t cases[] = {
        {{{5, 8}, {5, 8}, {5, 8}, {5, 8}}, 0},  // equal worth: the lowest index
        {{{7, 8}, {10, 4}, {9, 8}, {8, 8}}, 1}, // 10 - 4 = 6 loses to 7
        {{{9, 8}, {3, 8}, {7, 4}, {3, 8}}, 1},  // 7 - 4 ties with 3 - 0: the lower index
        {{{4, 0}, {4, 4}, {4, 8}, {4, 8}}, 0},  // the oldest of equal depths
    };
    for (const victim_case_t &c : cases) {
        tt().clear();
        for (int i = 0; i < CLUSTER_SIZE; ++i) {
            tt().set_generation(c.slots[i].generation);
            bool found;
            tt_entry_t *entry = tt().probe(key_for(7, i), &found);
            ASSERT_EQ(index_in_cluster(key_for(7), entry), i);
            tt().store(entry, key_for(7, i), 0, 0, EXACT_BOUND, c.slots[i].depth, NO_MOVE, 0);
        }
        tt().set_generation(8);
        bool found = true;
        tt_entry_t *victim = tt().probe(key_for(7, 99), &found);
        EXPECT_FALSE(found);
        EXPECT_EQ(index_in_cluster(key_for(7), victim), c.victim);
        // The victim is returned untouched.
        EXPECT_EQ(victim->get_key(), key_for(7, c.victim));
        EXPECT_EQ(victim->get_genbound() & 252, c.slots[c.victim].generation);
    }
}

TEST_F(TTTest, StoreRules) {
    const move_t old_move = create_move(SQ_E2, SQ_E4), new_move = create_move(SQ_D2, SQ_D4);
    struct store_case_t {
        const char *what;
        bool same_key;
        int bound, depth;
        move_t move;
        bool overwrites;
        move_t expected_move;
    };
    const store_case_t cases[] = {
        {"shallow lower bound", true, LOWER_BOUND, 3, new_move, false, new_move},
        {"shallow lower bound without move", true, LOWER_BOUND, 3, NO_MOVE, false, old_move},
        {"exact bound", true, EXACT_BOUND, 3, NO_MOVE, true, old_move},
        {"within four plies", true, UPPER_BOUND, 4, new_move, true, new_move},
        {"other position", false, UPPER_BOUND, 0, NO_MOVE, true, NO_MOVE},
    };
    tt().set_generation(12);
    const hashkey_t key = key_for(3), other = key_for(3, 1);
    for (const store_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        tt().clear();
        bool found;
        tt_entry_t *entry = tt().probe(key, &found);
        tt().store(entry, key, 50, 20, LOWER_BOUND, 8, old_move, 0);
        tt().set_generation(16);
        const hashkey_t new_key = c.same_key ? key : other;
        tt().store(entry, new_key, -70, -30, c.bound, c.depth, c.move, 0);

        EXPECT_EQ(entry->get_move(), c.expected_move);
        EXPECT_EQ(entry->get_key(), c.overwrites ? new_key : key);
        EXPECT_EQ(entry->get_score(), c.overwrites ? -70 : 50);
        EXPECT_EQ(entry->get_eval(), c.overwrites ? -30 : 20);
        EXPECT_EQ(entry->get_depth(), c.overwrites ? c.depth : 8);
        EXPECT_EQ(entry->get_genbound(), c.overwrites ? 16 | c.bound : 12 | LOWER_BOUND);
        tt().set_generation(12);
    }
}

TEST_F(TTTest, EvaluationOnlyStore) {
    const move_t move = create_move(SQ_G1, SQ_F3);
    const hashkey_t key = key_for(9);
    bool found;
    tt_entry_t *entry = tt().probe(key, &found);

    // A deep result of the same position survives.
    tt().store(entry, key, 40, 10, LOWER_BOUND, 5, move, 0);
    tt().store_eval(entry, key, 99);
    EXPECT_EQ(entry->get_eval(), 10);
    EXPECT_EQ(entry->get_depth(), 5);

    // A shallow one is replaced but keeps its move; another position loses the move.
    tt().store(entry, key, 40, 10, LOWER_BOUND, 4, move, 0);
    tt().store_eval(entry, key, 99);
    EXPECT_EQ(entry->get_move(), move);
    tt().store_eval(entry, key_for(9, 1), 77);
    EXPECT_EQ(entry->get_move(), NO_MOVE);
    EXPECT_EQ(entry->get_key(), key_for(9, 1));
    EXPECT_EQ(entry->get_score(), NO_SCORE);
    EXPECT_EQ(entry->get_eval(), 77);
    EXPECT_EQ(entry->get_depth(), 0);
    EXPECT_EQ(entry->get_bound(), BOUND_NONE);
}

TEST_F(TTTest, MateScoresAreStoredRelativeToTheNode) {
    const hashkey_t key = key_for(11);
    bool found;
    tt_entry_t *entry = tt().probe(key, &found);
    tt().store(entry, key, MATE_SCORE - 8, 0, EXACT_BOUND, 6, NO_MOVE, 5);
    EXPECT_EQ(entry->get_score(), MATE_SCORE - 3);
    EXPECT_EQ(score_from_tt(entry->get_score(), 7), MATE_SCORE - 10);

    EXPECT_EQ(score_to_tt(8 - MATE_SCORE, 5), 3 - MATE_SCORE);
    EXPECT_EQ(score_from_tt(3 - MATE_SCORE, 7), 10 - MATE_SCORE);
    // Below the tablebase band a score is an evaluation and is stored as it is.
    EXPECT_EQ(score_to_tt(TB_WIN_FOUND - 1, 5), TB_WIN_FOUND - 1);
    EXPECT_EQ(score_from_tt(1 - TB_WIN_FOUND, 5), 1 - TB_WIN_FOUND);
}

TEST_F(TTTest, TablebaseScoresAreStoredRelativeToTheNodeAndStayInTheirBand) {
    const hashkey_t key = key_for(12);
    bool found;
    tt_entry_t *entry = tt().probe(key, &found);
    // A win found 9 plies below a node at ply 5, read back at ply 2 and at ply 40.
    tt().store(entry, key, TB_WIN_SCORE - 14, 0, LOWER_BOUND, 6, NO_MOVE, 5);
    EXPECT_EQ(entry->get_score(), TB_WIN_SCORE - 9);
    EXPECT_EQ(score_from_tt(entry->get_score(), 2), TB_WIN_SCORE - 11);
    const score_t deep = score_from_tt(entry->get_score(), 40);
    EXPECT_EQ(deep, TB_WIN_SCORE - 49);
    EXPECT_GE(deep, TB_WIN_FOUND);
    EXPECT_LT(deep, MATE_FOUND) << "a tablebase win never reads as a mate";

    EXPECT_EQ(score_to_tt(score_t(20 - TB_WIN_SCORE), 5), 15 - TB_WIN_SCORE);
    EXPECT_EQ(score_from_tt(score_t(15 - TB_WIN_SCORE), 30), 45 - TB_WIN_SCORE);
}

// Only entries that hold a position of this search count; an empty table is empty at every
// generation, also at 0, whose age all-zero empty entries share.
TEST_F(TTTest, HashfullCountsCurrentGeneration) {
    for (const int generation : {0, 4, 8, 128, 252}) {
        SCOPED_TRACE(generation);
        tt().set_generation(uint8_t(generation));
        tt().clear();
        EXPECT_EQ(tt().hashfull(), 0);
        // Probes that find nothing age the empty slots they hand out, but fill nothing.
        bool found;
        for (uint64_t c = 0; c < 400; ++c) tt().probe(key_for(c), &found);
        EXPECT_EQ(tt().hashfull(), 0);
        for (uint64_t c = 0; c < 400; ++c) {
            tt_entry_t *entry = tt().probe(key_for(c), &found);
            tt().store(entry, key_for(c), 1, 1, EXACT_BOUND, 1, NO_MOVE, 0);
        }
        // An evaluation-only entry holds a position too.
        tt().store_eval(tt().probe(key_for(400), &found), key_for(400), 5);
        for (uint64_t c = 401; c < 404; ++c)
            tt().store_eval(tt().probe(key_for(c), &found), key_for(c), 5);
        EXPECT_EQ(tt().hashfull(), 101);
        // The next search has used nothing yet; an entry found again counts again.
        tt().new_search();
        EXPECT_EQ(tt().hashfull(), 0);
        for (uint64_t c = 0; c < 40; ++c) {
            tt().probe(key_for(c), &found);
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(tt().hashfull(), 10);
    }
    // The wrap to generation 0 after a cleared table.
    tt().set_generation(252);
    tt().clear();
    tt().new_search();
    EXPECT_EQ(tt().generation(), 0);
    EXPECT_EQ(tt().hashfull(), 0);
}

TEST_F(TTTest, ResizeSetsClusterCount) {
    transposition_t table;
    const char *why;
    ASSERT_TRUE(table.resize(1, 0, &why));
    EXPECT_EQ(table.cluster_count(), 16384u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table.cluster(0)) % 64, 0u);
    EXPECT_EQ(table.hashfull(), 0);
    ASSERT_TRUE(table.resize(16, 0, &why));
    EXPECT_EQ(table.cluster_count(), 16u * 16384);
}

// Several threads hammer the same clusters; run under ThreadSanitizer this must stay silent.
TEST_F(TTTest, ConcurrentProbeAndStore) {
    constexpr int THREADS = 4, ROUNDS = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < ROUNDS; ++i) {
                const hashkey_t key = key_for(uint64_t(i % 2), uint64_t((i + t) % 6));
                bool found;
                tt_entry_t *entry = tt().probe(key, &found);
                const int depth = found ? entry->get_depth() + 1 : 1;
                if (i % 3 == 0)
                    tt().store_eval(entry, key, score_t(t));
                else
                    tt().store(entry, key, score_t(i % 100), score_t(t), LOWER_BOUND, depth % 64,
                               move_t(i & 0xFFF), i % 10);
            }
        });
    for (std::thread &thread : threads) thread.join();

    for (uint64_t c = 0; c < 2; ++c)
        for (const tt_entry_t &entry : tt().cluster(0)[c].entries)
            if (entry.get_key()) { EXPECT_EQ(tt().cluster(entry.get_key()), &tt().cluster(0)[c]); }
}

} // namespace
