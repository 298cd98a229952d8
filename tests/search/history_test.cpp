// The move-ordering tables: the bonus a cut-off earns, the gravity that bounds an entry, the
// clearing of the continuation history through its marks, and the correction history's bounds.
#include "search/history.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/helpers.h"

TEST(History, BonusByDepth) {
    struct {
        int depth, bonus, linear;
    } const Cases[] = {
        {1, 32, 100}, {2, 128, 300}, {12, 4608, 2000}, {13, 40, 2000}, {60, 40, 2000}};
    // The linear bonus never falls as the depth grows (slope 200, offset 100, cap 2000).
    search_params_t linear = NETWORK_PARAMS;
    linear.history_linear_slope = 200;
    for (const auto &c : Cases) {
        EXPECT_EQ(history_bonus(DESIGNED_PARAMS, c.depth), c.bonus) << c.depth;
        EXPECT_EQ(history_bonus(linear, c.depth), c.linear) << c.depth;
    }
}

// The correction history's entries stay within their limit however often a search lands far
// from the evaluation, and follow the sign of the difference; positions that share the pawns
// share the pawn entry.
TEST(History, CorrectionStaysBoundedAndFollowsTheSearch) {
    const auto h = std::make_unique<correction_history_t>();
    h->clear();
    test_position_t a("4k3/pp6/8/8/8/8/PP6/4K2R w - - 0 1");
    test_position_t b("4k3/pp6/8/8/8/8/PP6/4K1R1 w - - 0 1"); // the same pawns, a rook moved
    const correction_history_t::slots_t sa = h->slots(&a.board), sb = h->slots(&b.board);
    EXPECT_EQ(sa.pawn, sb.pawn);
    EXPECT_NE(sa.white, sb.white);
    EXPECT_EQ(sa.black, sb.black);
    for (int i = 0; i < 1000; ++i) correction_history_t::update(sa, 2000, 20);
    for (const int16_t *e : {sa.pawn, sa.white, sa.black}) {
        EXPECT_GT(*e, 0);
        EXPECT_LE(*e, CORRECTION_LIMIT);
    }
    EXPECT_GT(correction_history_t::correction(sa, NETWORK_PARAMS), 0);
    EXPECT_EQ(correction_history_t::correction(sa, DESIGNED_PARAMS), 0); // weights 0: off
    for (int i = 0; i < 1000; ++i) correction_history_t::update(sa, -2000, 20);
    for (const int16_t *e : {sa.pawn, sa.white, sa.black}) {
        EXPECT_LT(*e, 0);
        EXPECT_GE(*e, -CORRECTION_LIMIT);
    }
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
