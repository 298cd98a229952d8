/*
 * Checks the piece-square table and the packed integer that holds a middlegame and an endgame
 * score. Known entries are read first, then the colour symmetry of the whole table, then packing
 * arithmetic, and last the sum a board builds from its pieces. Values are signed from White's
 * side, so Black's pieces count with the opposite sign.
 */
#include <gtest/gtest.h>

#include "board/psq.h"
#include "support/helpers.h"

namespace {

struct psq_case_t {
    piece_t piece;
    square_t square;
    int mg, eg;
};

TEST(PsqTest, TableEntries) {
    const psq_case_t cases[] = {
        {WHITE_PAWN, SQ_A2, 71, 198},    {BLACK_PAWN, SQ_A7, -71, -198},
        {WHITE_KNIGHT, SQ_B1, 334, 535}, {WHITE_KNIGHT, SQ_G1, 334, 535},
        {WHITE_KING, SQ_E1, 156, 65},    {BLACK_KING, SQ_E8, -156, -65},
    };
    for (const psq_case_t &c : cases) {
        SCOPED_TRACE(testing::Message() << "piece " << c.piece << " square " << c.square);
        EXPECT_EQ(midgame_score(PsqScore[c.piece][c.square]), c.mg);
        EXPECT_EQ(endgame_score(PsqScore[c.piece][c.square]), c.eg);
    }
}

TEST(PsqTest, BlackMirrorsWhiteAndEmptyRowsStayZero) {
    for (square_t s = 0; s < 64; ++s) {
        // Black's code is the type plus 8, and XOR with 56 flips the rank: a2 (8) becomes a7 (48).
        for (piecetype_t t = PAWN; t <= KING; ++t)
            EXPECT_EQ(PsqScore[t + 8][s ^ 56], -PsqScore[t][s]);
        for (piece_t p : {0, 7, 8, 15}) EXPECT_EQ(PsqScore[p][s], 0);
    }
}

TEST(PsqTest, PackingAndUnpacking) {
    EXPECT_EQ(create_scorepair(-10, 21), -655339);
    // A negative endgame half borrows from the middlegame half; unpacking must undo it.
    const scorepair_t p = create_scorepair(-10, 21) + create_scorepair(0, -50);
    EXPECT_EQ(midgame_score(p), -10);
    EXPECT_EQ(endgame_score(p), -29);
    // The packed value is -10 * 65536 - 29, so the plain shift rounds down to -11, one below the
    // middlegame half.
    EXPECT_EQ(p >> 16, -11);
    EXPECT_EQ(midgame_score(-create_scorepair(300, -7) * 3), -900);
    EXPECT_EQ(endgame_score(-create_scorepair(300, -7) * 3), 21);
}

TEST(PsqTest, BoardSum) {
    test_position_t start("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(start.board.psq_scorepair, create_scorepair(0, 0));
    test_position_t e4("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(midgame_score(e4.board.psq_scorepair), 23);
    EXPECT_EQ(endgame_score(e4.board.psq_scorepair), -40);
}

} // namespace
