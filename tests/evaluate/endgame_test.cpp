/*
 * Checks the endgame evaluators against scores worked out by hand, and the king and pawn bitbase
 * against a second solver. Positions mostly go through evaluate, whose score is from the side to
 * move, so a win for the side that waits is expected as a negative number. Other tests cover the
 * scores that are divided by a factor, the table that maps a material key to an evaluator and its
 * strong side, and pawns on the back ranks. The solver finds wins by repeated sweeps and reads
 * nothing from the bitbase it is compared with.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "evaluate/endgame.h"
#include "evaluate/evaluate.h"
#include "evaluate/kpk.h"
#include "support/helpers.h"

namespace {

struct eval_case_t {
    const char *fen;
    int expected;
};

score_t eval_fen(const char *fen) {
    test_position_t pos(fen);
    return evaluate(&pos.board, test_pawns());
}

// In the first rook row the kings are two apart and the corner adds no centre term: 508 - 20 + 120
// + 10000 = 10608. Two bishops on one square colour get 790 without the 10000, on opposite colours
// 10790. With bishop and knight, 700 is added when the cornered king stands on the bishop's
// colour: a8 and d1 are light, c1 is dark.
TEST(EndgameTest, KnownScores) {
    const eval_case_t cases[] = {
        // Insufficient material: table entries, consulted before the lone-king rule.
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
        {"4k3/8/8/8/8/8/8/3NK3 b - - 0 1", 0},
        {"4k3/8/8/8/8/8/8/2NNK3 w - - 0 1", 0},
        {"2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 0},
        {"3bk3/8/8/8/8/8/8/2B1K3 w - - 0 1", 0},
        // Lone king: material - 10 * distance - 2 * centre + 120, plus 10000 when won.
        {"k7/8/2K5/8/8/8/8/7R w - - 0 1", 508 - 20 + 120 + 10000},
        {"k7/8/2K5/8/8/8/8/7R b - - 0 1", -(508 - 20 + 120 + 10000)},
        {"4k3/8/8/8/8/2K1B3/8/2B5 w - - 0 1", 790},
        {"4k3/8/8/8/8/2KB4/8/2B5 w - - 0 1", 10790},
        {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", 0},
        // King and pawn against king.
        {"3k4/8/3K4/3P4/8/8/8/8 w - - 0 1", 10177 + 3 * 4},
        {"3k4/8/3K4/3P4/8/8/8/8 b - - 0 1", -(10177 + 3 * 4)},
        {"8/8/8/8/3p4/3k4/8/3K4 b - - 0 1", 10177 + 3 * 4},
        {"k7/8/K7/P7/8/8/8/8 w - - 0 1", 0},
        {"k7/8/K7/P7/8/8/8/8 b - - 0 1", 0},
        {"7k/8/7K/7P/8/8/8/8 w - - 0 1", 0},
        {"7k/8/7K/7P/8/8/8/8 b - - 0 1", 0},
        {"8/4P1k1/8/8/8/8/8/K7 w - - 0 1", 10177 + 3 * 6},
        {"8/8/4k3/4P3/8/8/8/K7 b - - 0 1", 0},
        // Rook against pawn: strong king on the path, far weak king, advanced pawn, the race.
        {"7k/8/8/8/4p3/8/4K3/R7 w - - 0 1", 967 - 2},
        {"R7/8/8/8/4p3/8/4K3/7k b - - 0 1", -(967 - 2)},
        {"7k/8/8/p7/8/8/8/1R2K3 w - - 0 1", 967 - 4},
        {"R7/7K/8/8/8/2p5/3k4/8 w - - 0 1", 40 - 4 * 5},
        {"R7/8/8/8/4K3/2p5/3k4/8 w - - 0 1", 100 + 4 * (1 - 2 + 2)},
        // Other material signatures.
        {"4k3/8/8/8/8/2K5/8/R3n3 w - - 0 1", 60 + 10 * 7 - 2 * 9},
        {"4k3/8/8/8/8/2K5/8/R3b3 w - - 0 1", 50 - 2 * 9},
        {"4k2r/8/8/8/8/2K5/8/Q7 w - - 0 1", 889 - 10 * 5 - 2 * 9},
        {"k7/8/8/8/8/2K5/8/2B1N3 w - - 0 1", 10790 + 0 - 10 * 5},
        {"k7/8/8/8/8/2K5/8/3BN3 w - - 0 1", 10790 + 700 - 10 * 5},
        {"7Q/8/8/4K3/8/8/p7/1k6 w - - 0 1", 70 - 10 * 4},
        {"7Q/8/8/4K3/8/8/1p6/k7 w - - 0 1", 1629 - 10 * 4},
        {"7k/8/8/8/3p4/8/8/1NN1K3 w - - 0 1", 227 - 5 * 4},
    };
    for (const eval_case_t &c : cases) EXPECT_EQ(eval_fen(c.fen), c.expected) << c.fen;
}

// The evaluators built on the board's own endgame score divide it by a factor.
struct scaled_case_t {
    const char *fen;
    int divisor;
};

TEST(EndgameTest, ScaledOwnScore) {
    // The divisor can depend on the turn: with the weak king on d6 and the knight on h1, Black to
    // move gives 4 and White to move gives 1, which leaves the score whole.
    const scaled_case_t cases[] = {
        // Rook and pawn against rook.
        {"8/4k3/8/4P3/4K3/8/7R/r7 w - - 0 1", 64},
        {"k7/8/8/4P3/4K3/8/7R/r7 w - - 0 1", 1},
        {"4k3/8/8/4P3/4K3/8/7R/r7 w - - 0 1", 2},
        // Minor and pawn against knight or bishop.
        {"8/8/4k3/8/4P3/8/8/1N2K2n w - - 0 1", 16},
        {"k7/5n2/8/8/4P3/8/8/1N2K3 w - - 0 1", 8},
        {"8/8/3k4/8/4P3/8/8/1N2K2n b - - 0 1", 4},
        {"8/8/3k4/8/4P3/8/8/1N2K2n w - - 0 1", 1},
        {"k7/8/8/8/4P3/8/8/1N2K2n w - - 0 1", 1},
        {"kb6/8/8/8/4P3/8/8/2B1K3 w - - 0 1", 8},
    };
    for (const scaled_case_t &c : cases) {
        test_position_t pos(c.fen);
        const board_t *b = &pos.board;
        int e = endgame_score(b->psq_scorepair + pawn_probe(b, test_pawns())->value);
        // The board's sums are White's, evaluate's result is the mover's. Integer division
        // truncates towards zero, so changing the sign before dividing gives the same size as
        // after.
        if (b->side_to_move == BLACK) e = -e;
        EXPECT_EQ(evaluate(b, test_pawns()), e / c.divisor) << c.fen;
    }
}

TEST(EndgameTest, TableRegistration) {
    int entries = 0;
    for (const endgame_entry_t &e : EndgameTable) entries += e.key != 0;
    EXPECT_EQ(entries, 39);

    // Both colours of a signature reach the same evaluator, each with its own strong side.
    test_position_t white("8/8/8/8/8/2k4p/8/KR6 w - - 0 1"),
        black("kr6/8/2K4P/8/8/8/8/8 w - - 0 1");
    // White is to move in both positions, so the differing strong sides come from the material
    // alone.
    const endgame_entry_t *w = endgame_probe(white.board.stack->material_key);
    const endgame_entry_t *b = endgame_probe(black.board.stack->material_key);
    ASSERT_TRUE(w && b);
    EXPECT_EQ(w->func, eval_krkp);
    EXPECT_EQ(b->func, eval_krkp);
    EXPECT_EQ(w->strong_side, WHITE);
    EXPECT_EQ(b->strong_side, BLACK);
}

// An independent KPK solver on plain coordinates with the real rules, promotion to queen or
// rook included, compared with every entry of the bitbase.
class KpkSolver {
  public:
    // Starts with nothing won and sweeps until a pass adds no win. Entries only go from 0 to 1, so
    // the loop ends, and whatever is still 0 is a draw or an invalid index.
    KpkSolver() : won_(KPK_POSITIONS, 0) {
        for (bool changed = true; changed;) {
            changed = false;
            for (int i = 0; i < KPK_POSITIONS; ++i)
                if (valid(i) && !won_[i] && solve(i)) won_[i] = 1, changed = true;
        }
    }
    bool won(int i) const { return won_[i]; }

    static bool valid(int i) {
        const int sk = i & 63, wk = (i >> 6) & 63, weakToMove = (i >> 12) & 1, p = pawn(i);
        // Kings may not touch or share a square, and neither may stand on the pawn. The weak king
        // may be in check from the pawn only when it is to move.
        if (dist(sk, wk) < 2 || sk == p || wk == p) return false;
        return weakToMove || !pawn_attacks(p, wk);
    }

  private:
    std::vector<uint8_t> won_;

    // The pawn field holds files a to d in two bits, then the rank counted down from the seventh.
    // A pawn on d5, square 35, has file 3 and rank 4, so it is stored as 3 << 13 | 2 << 15 =
    // 90112.
    static int pawn(int i) { return ((i >> 13) & 3) + 8 * (6 - ((i >> 15) & 7)); }
    static int index(int sk, int wk, int weakToMove, int p) {
        return sk | wk << 6 | weakToMove << 12 | (p & 7) << 13 | (6 - (p >> 3)) << 15;
    }
    static int dist(int a, int b) {
        return std::max(std::abs((a & 7) - (b & 7)), std::abs((a >> 3) - (b >> 3)));
    }
    static bool pawn_attacks(int p, int s) {
        return (s >> 3) == (p >> 3) + 1 && std::abs((s & 7) - (p & 7)) == 1;
    }
    // The king's neighbour squares.
    template <typename F> static void each_neighbour(int s, F f) {
        for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr) {
                int file = (s & 7) + df, rank = (s >> 3) + dr;
                if ((df || dr) && file >= 0 && file < 8 && rank >= 0 && rank < 8)
                    f(file + 8 * rank);
            }
    }
    // Does a queen (or rook) on q attack s, with only the strong king as a blocker?
    static bool slider_attacks(int q, int s, int sk, bool diagonals) {
        const int df = (s & 7) - (q & 7), dr = (s >> 3) - (q >> 3);
        if (s == q || !(df == 0 || dr == 0 || (diagonals && std::abs(df) == std::abs(dr))))
            return false;
        const int stepF = (df > 0) - (df < 0), stepR = (dr > 0) - (dr < 0);
        // Only the strong king stops the walk; the weak king does not, so squares behind it on the
        // line stay covered when it steps away.
        for (int f = (q & 7) + stepF, r = (q >> 3) + stepR; f + 8 * r != s; f += stepF, r += stepR)
            if (f + 8 * r == sk) return false;
        return true;
    }
    // The weak side to move after a promotion on q: won unless the piece falls or it is stalemate.
    static bool promotion_wins(int sk, int wk, int q, bool queen) {
        // A new piece next to the weak king and out of its own king's reach is captured at once,
        // which draws.
        if (dist(wk, q) == 1 && dist(sk, q) > 1) return false;
        bool canMove = false;
        each_neighbour(wk, [&](int t) {
            if (dist(t, sk) > 1 && !slider_attacks(q, t, sk, queen)) canMove = true;
        });
        return canMove || slider_attacks(q, wk, sk, queen);
    }
    bool solve(int i) const {
        const int sk = i & 63, wk = (i >> 6) & 63, p = pawn(i);
        bool result;
        if (!((i >> 12) & 1)) {
            result = false;
            each_neighbour(sk, [&](int t) {
                if (t != p && dist(t, wk) > 1 && won_[index(t, wk, 1, p)]) result = true;
            });
            const int push = p + 8;
            if (push != sk && push != wk) {
                // The rook is tried as well, because a queen can give stalemate where a rook does
                // not.
                if (push >= 56)
                    result |=
                        promotion_wins(sk, wk, push, true) || promotion_wins(sk, wk, push, false);
                else
                    result |= bool(won_[index(sk, wk, 1, push)]);
                // The double step is nested here so that the square in front of the pawn must be
                // free too.
                if (p < 16 && p + 16 != sk && p + 16 != wk)
                    result |= bool(won_[index(sk, wk, 1, p + 16)]);
            }
            return result;
        }
        // Weak side: won only if it can move and every move loses; taking the pawn draws.
        bool anyMove = false, allLose = true;
        each_neighbour(wk, [&](int t) {
            if (dist(t, sk) <= 1 || pawn_attacks(p, t)) return;
            anyMove = true;
            // The capture is tested first, so index is not asked for a position with the king on
            // the pawn. A move to an entry not yet marked counts as an escape for now, and a later
            // sweep looks again.
            if (t == p || !won_[index(sk, t, 0, p)]) allLose = false;
        });
        // With no legal move, a pawn check is mate and anything else is stalemate.
        return anyMove ? allLose : pawn_attacks(p, wk);
    }
};

TEST(KpkTest, BitbaseMatchesIndependentSolver) {
    const KpkSolver solver;
    int mismatches = 0, wins = 0;
    for (int i = 0; i < KPK_POSITIONS; ++i) {
        const bool expected = KpkSolver::valid(i) && solver.won(i);
        wins += expected;
        // The count covers every mismatch, while only the first five are printed.
        if (kpk_is_won(i) != expected && ++mismatches <= 5)
            ADD_FAILURE() << "index " << i << ": bitbase " << kpk_is_won(i) << ", solver "
                          << expected;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(wins, 0);
}

// The solver's pawns stand on ranks two to seven, so here eval_kpk is called directly with the
// pawn on d1 and on d8 and must answer 0.
TEST(KpkTest, PawnOnBackRankHasNoBit) {
    test_position_t pos("3k4/8/3K4/8/8/8/8/3P4 w - - 0 1");
    EXPECT_EQ(eval_kpk(&pos.board, WHITE, test_pawns()), 0);
    test_position_t top("3P4/8/3K4/8/8/k7/8/8 b - - 0 1");
    EXPECT_EQ(eval_kpk(&top.board, WHITE, test_pawns()), 0);
}

} // namespace
