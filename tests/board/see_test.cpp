/*
 * Checks the static exchange test, which says whether the captures a move starts on its target
 * square leave the mover with at least a given gain. Each row of one table gives a position, a
 * move, a threshold and the answer, and a single loop runs them all. Many rows come in pairs one
 * point apart, which pins the exact exchange value: true at the value, false just above it.
 */
#include <gtest/gtest.h>

#include "support/helpers.h"

namespace {

// Reads four characters, such as e4d5, as origin and target square; castling, en passant and
// promotions go through their own constructors.
move_t N(const char *t) { return create_move(sq(t), sq(t + 2)); }

struct case_t {
    const char *fen;
    move_t move;
    score_t threshold;
    bool expected;
    const char *why;
};

// Worked rows: a knight taking the guarded pawn gains 81 and loses 351, so -270 passes and -269
// fails. With a queen behind the rook the exchange is 81 - 508 + 508 = 81, while the lone rook
// ends at 81 - 508 = -427. The pinned knight cannot recapture on d4 while the queen stays on e3,
// but can once the queen itself captures there.
const case_t Cases[] = {
    {"3k4/4P3/8/8/8/8/8/4K3 w - - 0 1", create_promotion(SQ_E7, SQ_E8, QUEEN), 0, true,
     "promotion"},
    {"3k4/4P3/8/8/8/8/8/4K3 w - - 0 1", create_promotion(SQ_E7, SQ_E8, QUEEN), 1, false,
     "promotion"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", create_en_passant(SQ_E5, SQ_D6), 0, true, "en passant"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", create_en_passant(SQ_E5, SQ_D6), 1, false, "en passant"},
    {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", create_castling(SQ_E1, SQ_H1), -100, true, "castling"},
    {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", create_castling(SQ_E1, SQ_H1), 1, false, "castling"},

    {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", N("e4d5"), 351, true, "pawn takes a free knight"},
    {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", N("e4d5"), 352, false, "pawn takes a free knight"},
    {"4k3/2p5/3p4/8/4N3/8/8/4K3 w - - 0 1", N("e4d6"), 0, false, "knight takes a guarded pawn"},
    {"4k3/2p5/3p4/8/4N3/8/8/4K3 w - - 0 1", N("e4d6"), -269, false, "knight takes a guarded pawn"},
    {"4k3/2p5/3p4/8/4N3/8/8/4K3 w - - 0 1", N("e4d6"), -270, true, "knight takes a guarded pawn"},
    {"4k3/2p5/3p4/8/4N3/8/8/4K3 w - - 0 1", N("e4d6"), -1000, true, "knight takes a guarded pawn"},
    {"4k3/8/2p5/3p4/4P3/8/8/4K3 w - - 0 1", N("e4d5"), 0, true, "even pawn trade"},
    {"4k3/8/2p5/3p4/4P3/8/8/4K3 w - - 0 1", N("e4d5"), 1, false, "even pawn trade"},

    {"3rk3/8/8/3p4/8/8/3R4/3QK3 w - - 0 1", N("d2d5"), 0, true, "queen behind the rook"},
    {"3rk3/8/8/3p4/8/8/3R4/3QK3 w - - 0 1", N("d2d5"), 81, true, "queen behind the rook"},
    {"3rk3/8/8/3p4/8/8/3R4/3QK3 w - - 0 1", N("d2d5"), 82, false, "queen behind the rook"},
    {"3rk3/8/8/3p4/8/8/3R4/4K3 w - - 0 1", N("d2d5"), 0, false, "rook alone"},

    {"4k3/8/4n3/8/3p4/4Q3/8/3RK3 w - - 0 1", N("d1d4"), 81, true, "pinned defender stays"},
    {"4k3/8/4n3/8/3p4/4Q3/8/3RK3 w - - 0 1", N("d1d4"), 82, false, "pinned defender stays"},
    {"4k3/8/4n3/8/3p4/4Q3/8/3RK3 w - - 0 1", N("e3d4"), 0, false, "the pinner left the line"},

    {"8/8/4k3/3p4/8/1B6/8/3RK3 w - - 0 1", N("d1d5"), 81, true, "king may not recapture"},
    {"8/8/4k3/3p4/8/8/8/3RK3 w - - 0 1", N("d1d5"), 0, false, "king recaptures"},
    {"8/8/4k3/3p4/8/8/8/3RK3 w - - 0 1", N("d1d5"), -427, true, "king recaptures"},

    {"4k3/8/8/2p5/8/1N6/8/4K3 w - - 0 1", N("b3d4"), -350, false, "knight onto a pawn's square"},
    {"4k3/8/8/2p5/8/1N6/8/4K3 w - - 0 1", N("b3d4"), -351, true, "knight onto a pawn's square"},
    {"4k3/8/2p5/8/3PP3/8/8/4K3 w - - 0 1", N("d4d5"), 0, true, "guarded pawn push"},
    {"4k3/8/2p5/8/3P4/8/8/4K3 w - - 0 1", N("d4d5"), 0, false, "unguarded pawn push"},
};

TEST(See, Thresholds) {
    for (const case_t &c : Cases) {
        test_position_t t(c.fen);
        EXPECT_EQ(see_greater_than(&t.board, c.move, c.threshold), c.expected)
            << c.why << " at " << c.threshold << " in " << c.fen;
    }
}

} // namespace
