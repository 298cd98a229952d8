/*
 * Checks the designed evaluation in three ways. The starting position must score just the bonus
 * for having the move, small endings must match sums worked out by hand, and a mirrored position
 * must score the same as the original. For the last, each position is paired with its
 * colour-swapped, upside-down copy, and the two boards then play matching moves in step to depth
 * two. Scores are compared at each node, so a term that treats the colours differently shows up as
 * a mismatch.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "evaluate/evaluate.h"
#include "movegen/movegen.h"
#include "support/helpers.h"

namespace {

TEST(EvaluateTest, StartPositionIsTheTempo) {
    test_position_t white("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    test_position_t black("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(evaluate(&white.board, test_pawns()), 17);
    EXPECT_EQ(evaluate(&black.board, test_pawns()), 17);
}

// Worked by hand: psq (-18, 46), pawn terms cancel, tempo (17, 17), phase 0, scale 104.
TEST(EvaluateTest, SmallEndingsTermByTerm) {
    // The first row's endgame sum is 46 + 17 = 63; with Black to move it is 46 - 17 = 29, negated.
    // In the knight row the halves are -18 + 334 - 31 + 17 = 302 and 46 + 535 + 53 + 17 = 651.
    // Each division truncates on its own, giving 12 + 506 = 518.
    const struct {
        const char *fen;
        int expected;
    } cases[] = {
        {"4k3/7p/8/8/8/8/P7/4K3 w - - 0 1", 63 * 104 / 128},
        {"4k3/7p/8/8/8/8/P7/4K3 b - - 0 1", -(29 * 104 / 128)},
        // Knight b1 (334, 535) with three mobility squares (-31, 53); phase 1.
        {"4k3/7p/8/8/8/8/P7/1N2K3 w - - 0 1", 302 / 24 + (651 * 104 / 128) * 23 / 24},
    };
    for (const auto &c : cases) {
        test_position_t pos(c.fen);
        EXPECT_EQ(evaluate(&pos.board, test_pawns()), c.expected) << c.fen;
    }
}

// Colours exchanged and the board turned upside down.
std::string mirror_fen(const std::string &fen) {
    std::istringstream in(fen);
    std::string placement, side, castling, ep, rest;
    in >> placement >> side >> castling >> ep;
    std::getline(in, rest);

    auto swap_case = [](std::string s) {
        for (char &c : s) c = char(isupper((unsigned char)c) ? tolower(c) : toupper(c));
        return s;
    };
    std::vector<std::string> ranks;
    std::stringstream rs(placement);
    for (std::string r; std::getline(rs, r, '/');) ranks.insert(ranks.begin(), swap_case(r));
    std::string out;
    for (const std::string &r : ranks) out += (out.empty() ? "" : "/") + r;

    // Rank 3 becomes 6 and 6 becomes 3. The rest of the line still begins with its space, so it is
    // appended without one.
    if (ep != "-") ep[1] = char('1' + '8' - ep[1]);
    return out + " " + (side == "w" ? "b" : "w") + " " +
           (castling == "-" ? castling : swap_case(castling)) + " " + ep + rest;
}

// XOR with 56 in both six-bit square fields flips the ranks and leaves the files and higher bits
// alone: e2 (12) becomes e7 (52).
inline move_t mirror_move(move_t m) { return m ^ ((56 << 6) | 56); }

struct symmetry_walk_t {
    int nodes = 0, mismatches = 0;
    std::string first;

    void walk(board_t *a, board_t *b, int depth, const std::string &fen) {
        ++nodes;
        const score_t ea = evaluate(a, test_pawns()), eb = evaluate(b, test_pawns());
        // The count rises only on a difference, and only the first one is described.
        if (ea != eb && mismatches++ == 0) {
            std::ostringstream s;
            s << fen << " (after " << a->ply << " plies): " << ea << " vs mirror " << eb;
            first = s.str();
        }
        if (depth == 0) return;
        movelist_t list;
        list_all(&list, a);
        for (const extmove_t *e = list.moves; e != list.end; ++e) {
            // Each state must stay alive until its move is undone, and both boards must be back at
            // the parent before the next move in the list is tried.
            boardstack_t sa, sb;
            do_move(a, move_t(e->move), &sa);
            do_move(b, mirror_move(move_t(e->move)), &sb);
            walk(a, b, depth - 1, fen);
            undo_move(b, mirror_move(move_t(e->move)));
            undo_move(a, move_t(e->move));
        }
    }
};

// Endgames that the suites do not reach, so their evaluators are mirrored too.
const char *const ExtraPositions[] = {
    "k7/8/2K5/8/8/8/8/7R w - - 0 1",
    "4k3/8/8/8/8/2KB4/8/2B5 w - - 0 1",
    "3k4/8/3K4/3P4/8/8/8/8 w - - 0 1",
    "7k/8/8/8/4p3/8/4K3/R7 w - - 0 1",
    "8/4k3/8/4P3/4K3/8/7R/r7 w - - 0 1",
    "8/8/3k4/8/4P3/8/8/1N2K2n b - - 0 1",
    "kb6/8/8/8/4P3/8/8/2B1K3 w - - 0 1",
    "k7/8/8/8/8/2K5/8/3BN3 w - - 0 1",
    "7Q/8/8/4K3/8/8/p7/1k6 w - - 0 1",
    "7k/8/8/8/3p4/8/8/1NN1K3 w - - 0 1",
    "4k2r/8/8/8/8/2K5/8/Q7 w - - 0 1",
    "4k3/8/8/8/8/2K5/8/R3n3 w - - 0 1",
    "8/5pk1/6p1/3b4/8/2B3P1/5PK1/8 w - - 0 1",
    "6k1/5pp1/8/8/8/8/r4PPK/R7 b - - 0 1",
    "r3k2r/8/3q4/8/8/3Q4/8/R3K2R w KQkq - 0 1",
};

TEST(EvaluateTest, ColourMirrorGivesTheSameScore) {
    struct suite_t {
        const char *file;
        bool chess960;
    };
    std::vector<std::pair<std::string, bool>> fens;
    for (suite_t s : {suite_t{"perft-standard.epd", false}, suite_t{"perft-chess960.epd", true}}) {
        const std::vector<perft_case_t> cases = load_perft_suite(s.file);
        EXPECT_FALSE(cases.empty()) << s.file;
        for (const perft_case_t &c : cases) fens.emplace_back(c.fen, s.chess960);
    }
    for (const char *fen : ExtraPositions) fens.emplace_back(fen, false);

    symmetry_walk_t walk;
    for (const auto &[fen, chess960] : fens) {
        test_position_t a(fen, chess960), b(mirror_fen(fen), chess960);
        walk.walk(&a.board, &b.board, 2, fen);
    }
    EXPECT_EQ(walk.mismatches, 0) << walk.first;
    // Fails if too few positions were walked for the comparison to mean much.
    EXPECT_GT(walk.nodes, 10000);
}

} // namespace
