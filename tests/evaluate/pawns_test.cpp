/*
 * Checks pawn_probe and evaluate_doubled_isolated against fixed scores, hand-listed squares and a
 * forced table collision. A test_position_t turns a FEN into a board whose current stack record
 * holds the pawn key, and the probe returns a pointer into the table from test_pawns(). Tests read
 * the result through that pointer, so its contents last only until another structure with the same
 * slot is probed.
 */
#include <gtest/gtest.h>

#include "evaluate/pawns.h"
#include "search/worker.h"
#include "support/helpers.h"

namespace {

struct pawn_case_t {
    const char *fen;
    int mg, eg;
};

TEST(PawnsTest, StructureValues) {
    const pawn_case_t cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0},
        // Passed on its fourth rank and isolated.
        {"4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", -17, 34},
        // One doubled and one isolated file; an own pawn ahead does not stop a passer.
        {"4k3/8/8/8/8/4P3/4P3/4K3 w - - 0 1", -65, -27},
        // d3 backward with an open file ahead; e5 backward too, both isolated.
        {"4k3/8/8/4p3/8/3P4/8/4K3 w - - 0 1", -16, -18},
        // e4 passed because f4 covers e5 against d6; f4 passed; d6 backward and isolated.
        {"4k3/8/3p4/8/4PP2/8/8/4K3 w - - 0 1", 17, 156},
    };
    for (const pawn_case_t &c : cases) {
        SCOPED_TRACE(c.fen);
        test_position_t pos(c.fen);
        const pawn_entry_t *entry = pawn_probe(&pos.board, test_pawns());
        EXPECT_EQ(entry->key, pos.board.stack->pawn_key);
        EXPECT_EQ(midgame_score(entry->value), c.mg);
        EXPECT_EQ(endgame_score(entry->value), c.eg);
        // A second probe is a hit on the same entry.
        EXPECT_EQ(pawn_probe(&pos.board, test_pawns()), entry);
    }
}

TEST(PawnsTest, AttackSets) {
    test_position_t pos("4k3/8/3p4/8/4PP2/8/8/4K3 w - - 0 1");
    const pawn_entry_t *entry = pawn_probe(&pos.board, test_pawns());
    auto bb = [](std::initializer_list<const char *> names) {
        bitboard_t b = 0;
        for (const char *n : names) b |= square_bb(sq(n));
        return b;
    };
    // The pawn on e4 hits d5 and f5, the one on f4 hits e5 and g5. No square is hit twice, so
    // pawn_attacks2 must be empty.
    EXPECT_EQ(entry->pawn_attacks[WHITE], bb({"d5", "e5", "f5", "g5"}));
    EXPECT_EQ(entry->pawn_attacks2[WHITE], bb({}));
    EXPECT_EQ(entry->pawn_attacks[BLACK], bb({"c5", "e5"}));
    // A span also holds what the pawn could attack after advancing: from d6 it covers c5 and e5,
    // from d5 it would cover c4 and e4, and so on down to rank 1.
    EXPECT_EQ(entry->attack_span[BLACK],
              bb({"c5", "c4", "c3", "c2", "c1", "e5", "e4", "e3", "e2", "e1"}));
    // rank_bits counts from zero, so 4 is the fifth rank and 3 the fourth. The span begins ahead
    // of the pawns and must not touch their own rank.
    EXPECT_EQ(entry->attack_span[WHITE] & rank_bits(4), bb({"d5", "e5", "f5", "g5"}));
    EXPECT_EQ(entry->attack_span[WHITE] & rank_bits(3), 0u);
}

TEST(PawnsTest, NoPawnsHitsClearedEntry) {
    test_position_t pos("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    EXPECT_EQ(pos.board.stack->pawn_key, 0u);
    const pawn_entry_t *entry = pawn_probe(&pos.board, test_pawns());
    // A zero key masks to slot 0. A zero-filled entry there already carries the matching key, so
    // its zero score and empty sets must be the right answer for a board without pawns.
    EXPECT_EQ(entry, &test_pawns()->entries[0]);
    EXPECT_EQ(entry->value, 0);
    EXPECT_EQ(entry->attack_span[WHITE] | entry->pawn_attacks[BLACK] | entry->pawn_attacks2[WHITE],
              0u);
}

TEST(PawnsTest, DoubledIsolated) {
    const bitboard_t a = file_bits(0), b = file_bits(1), h = file_bits(7);
    EXPECT_EQ(evaluate_doubled_isolated(0), 0);
    EXPECT_EQ(evaluate_doubled_isolated(a & rank_bits(1)), create_scorepair(-10, -22));
    // Penalties count per file, not per pawn: taking off one isolated file (-10, -22) leaves (-21,
    // -41) for doubling, although two extra pawns stand there.
    EXPECT_EQ(evaluate_doubled_isolated(a & (rank_bits(1) | rank_bits(2) | rank_bits(3))),
              create_scorepair(-31, -63));
    EXPECT_EQ(evaluate_doubled_isolated((a | b) & rank_bits(1)), 0);
    // The a- and h-files are not neighbours, so a shift that wrapped round the board edge would
    // fail here. Both pawns are isolated: twice (-10, -22).
    EXPECT_EQ(evaluate_doubled_isolated((a | h) & rank_bits(1)), create_scorepair(-20, -44));
}

// One white and one black pawn, kings in the corners.
std::string two_pawn_fen(square_t white, square_t black) {
    char squares[64];
    for (char &c : squares) c = '.';
    squares[SQ_A1] = 'K', squares[SQ_H8] = 'k', squares[white] = 'P', squares[black] = 'p';
    std::string fen;
    // FEN starts at rank 8, so ranks run downwards. With a white pawn on a2 and a black one on b3
    // the board part is 7k/8/8/8/8/1p6/P7/K7.
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            char c = squares[create_sq(file, rank)];
            if (c == '.')
                ++empty;
            else {
                if (empty) fen += char('0' + empty);
                empty = 0;
                fen += c;
            }
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen + " w - - 0 1";
}

TEST(PawnsTest, SlotCollisionRecomputes) {
    // Find two structures whose pawn keys share the table slot.
    std::vector<int> slotOwner(PAWN_TABLE_SIZE, -1);
    std::string first, second;
    // The range a2 to h7 keeps pawns off the outer ranks and off the kings' corners. The break
    // below leaves only the inner loop; this one ends because first is no longer empty.
    for (square_t w = SQ_A2; w <= SQ_H7 && first.empty(); ++w)
        for (square_t b = SQ_A2; b <= SQ_H7; ++b) {
            if (w == b) continue;
            const size_t slot =
                (ZobristPsq[WHITE_PAWN][w] ^ ZobristPsq[BLACK_PAWN][b]) & (PAWN_TABLE_SIZE - 1);
            if (slotOwner[slot] >= 0) {
                first =
                    two_pawn_fen(square_t(slotOwner[slot] >> 6), square_t(slotOwner[slot] & 63));
                second = two_pawn_fen(w, b);
                break;
            }
            // Packs both squares into one int, with -1 left to mean a free slot. For w = 8 and b =
            // 17 it stores 529, and 529 >> 6 gives 8, 529 & 63 gives 17.
            slotOwner[slot] = w * 64 + b;
        }
    ASSERT_FALSE(first.empty());

    test_position_t a(first), b(second);
    ASSERT_NE(a.board.stack->pawn_key, b.board.stack->pawn_key);
    const pawn_entry_t *entry = pawn_probe(&a.board, test_pawns());
    // A copy is needed because the next probe overwrites the entry in place.
    const pawn_entry_t firstCopy = *entry;
    EXPECT_EQ(pawn_probe(&b.board, test_pawns()), entry);
    EXPECT_EQ(entry->key, b.board.stack->pawn_key);
    EXPECT_EQ(pawn_probe(&a.board, test_pawns()), entry);
    EXPECT_EQ(entry->key, a.board.stack->pawn_key);
    EXPECT_EQ(entry->value, firstCopy.value);
    EXPECT_EQ(entry->attack_span[BLACK], firstCopy.attack_span[BLACK]);
}

} // namespace
