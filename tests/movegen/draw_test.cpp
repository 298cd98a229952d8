/*
 * Tests game_is_drawn on repetitions reached by real moves and on move counters set through a FEN.
 * The answer depends on the stack record's repetition field, the search ply passed in, the
 * fifty-move counter and whether the side to move is mated.
 */
#include <gtest/gtest.h>

#include <deque>

#include "movegen/movegen.h"
#include "support/fen_writer.h"
#include "support/helpers.h"

namespace {

TEST(Draw, RepetitionCountsInsideTheLineOrWhenRepeated) {
    test_position_t t("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // The board keeps pointers to these records, and a deque does not move its elements when it
    // grows at the end.
    std::deque<boardstack_t> records;
    auto play = [&](const char *text) {
        const move_t m = find_move(&t.board, text);
        ASSERT_NE(m, NO_MOVE) << text;
        records.emplace_back();
        do_move_gc(&t.board, m, &records.back(), move_gives_check(&t.board, m));
    };
    for (const char *m : {"g1f3", "g8f6", "f3g1", "f6g8"}) play(m);
    ASSERT_EQ(t.board.stack->repetition, 4);
    // The earlier occurrence lies 4 plies back. At ply 4 that is the root itself, which does not
    // count yet; at ply 5 it lies inside the searched line.
    EXPECT_FALSE(game_is_drawn(&t.board, 4));
    EXPECT_TRUE(game_is_drawn(&t.board, 5));
    for (const char *m : {"g1f3", "g8f6", "f3g1", "f6g8"}) play(m);
    // The negative sign marks a position that had already been repeated, which is a draw at
    // whatever ply.
    ASSERT_EQ(t.board.stack->repetition, -4);
    for (int ply : {0, 1, 4, 100}) EXPECT_TRUE(game_is_drawn(&t.board, ply)) << ply;
}

TEST(Draw, FiftyMoveRule) {
    struct case_t {
        const char *fen;
        int repetition;
        bool drawn;
        const char *why;
    };
    const case_t cases[] = {
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 100 80", 0, false, "mate on the hundredth ply"},
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 100 80", -4, true, "mate, but repeated"},
        {"7k/8/8/8/8/8/8/K6Q b - - 100 80", 0, true, "check with a reply"},
        {"7k/8/8/8/8/8/8/K5Q1 w - - 100 80", 0, true, "not in check"},
        {"7k/8/8/8/8/8/8/K5Q1 w - - 150 80", 0, true, "past the limit"},
        {"7k/8/6Q1/8/8/8/8/6K1 b - - 100 80", 0, true, "stalemate"},
        {"7k/8/8/8/8/8/8/K5Q1 w - - 99 80", 0, false, "one ply short"},
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 99 80", 0, false, "one ply short, mated"},
    };
    for (const case_t &c : cases) {
        test_position_t t(c.fen);
        // A FEN carries no history, so the repetition is written in by hand.
        t.board.stack->repetition = c.repetition;
        EXPECT_EQ(game_is_drawn(&t.board, 0), c.drawn) << c.why;
    }
}

} // namespace
