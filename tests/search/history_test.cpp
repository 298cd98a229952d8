// The move-ordering tables: the bonus a cut-off earns, the gravity that bounds an entry, and the
// clearing of the continuation history through its marks.
#include "search/history.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/helpers.h"

TEST(History, BonusByDepth) {
    struct {
        int depth, bonus;
    } const Cases[] = {{1, 32}, {2, 128}, {12, 4608}, {13, 40}, {60, 40}};
    for (const auto &c : Cases) EXPECT_EQ(history_bonus(DESIGNED_PARAMS, c.depth), c.bonus);
}

// Repeated rewards converge below the gravity instead of growing without end, and a penalty
// moves an entry down by the same rule.
TEST(History, GravityBoundsEntries) {
    int32_t entry = 0;
    for (int i = 0; i < 1000; ++i) history_update(&entry, HISTORY_GRAVITY);
    EXPECT_EQ(entry, HISTORY_GRAVITY);
    for (int i = 0; i < 1000; ++i) history_update(&entry, -4608);
    EXPECT_GE(entry, -HISTORY_GRAVITY);
    EXPECT_LT(entry, -HISTORY_GRAVITY / 2);
    int32_t fresh = 0;
    history_update(&fresh, 4608);
    EXPECT_EQ(fresh, 4608); // an empty entry takes the whole bonus
}

TEST(History, ContinuationClearsTheSlicesItMarked) {
    test_position_t t("k7/8/8/8/8/8/8/1N5K w - - 0 1");
    const auto h = std::make_unique<continuation_history_t>();
    const move_t m = create_move(SQ_B1, SQ_C3);
    piece_history_t *slice = h->slice(&t.board, m);
    EXPECT_EQ(slice, &h->table[WHITE_KNIGHT][SQ_C3]);
    continuation_history_t::update(slice, &t.board, create_move(SQ_H1, SQ_G1), 300);
    EXPECT_EQ(continuation_history_t::score(slice, &t.board, create_move(SQ_H1, SQ_G1)), 150);
    h->clear();
    EXPECT_EQ((*slice)[WHITE_KING][SQ_G1], 0);
    for (uint64_t bits : h->touched) EXPECT_EQ(bits, 0u);
}
