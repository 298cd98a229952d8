#include "datagen/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/helpers.h"

namespace {

struct record_case_t {
    const char *fen;
    int16_t score;
    uint8_t result;
    int ply;
    const char *decoded; // record_to_fen: no castling or en passant, move number from the ply
};

// Full and bare boards, both sides to move, pieces on the corner squares and the nibble slots
// at both ends, scores at the ends of the range.
const record_case_t Cases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 35, RESULT_DRAW, 0,
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1"},
    {"r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14", -32768,
     RESULT_BLACK_WINS, 26, "r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w - - 0 14"},
    {"4rrk1/2p1b1p1/p1p3q1/4p3/2P2n1p/1P1NR2P/PB3PP1/3R1QK1 b - - 2 24", 32767, RESULT_WHITE_WINS,
     47, "4rrk1/2p1b1p1/p1p3q1/4p3/2P2n1p/1P1NR2P/PB3PP1/3R1QK1 b - - 2 24"},
    {"8/8/8/8/8/8/8/K6k b - - 99 200", -1, RESULT_DRAW, 399, "8/8/8/8/8/8/8/K6k b - - 99 200"},
    {"k7/8/8/8/8/8/8/7K w - - 0 1", 0, RESULT_DRAW, 70000, "k7/8/8/8/8/8/8/7K w - - 0 32768"},
};

TEST(DatagenRecord, RoundTripKeepsPiecesSideScoreResultAndCounters) {
    for (const record_case_t &c : Cases) {
        test_position_t p(c.fen);
        const training_record_t r = encode_record(&p.board, c.score, c.result, c.ply);
        EXPECT_EQ(r.occupancy, occupancy_bb(&p.board)) << c.fen;
        int8_t squares[64];
        decode_squares(r, squares);
        for (int s = 0; s < 64; ++s) EXPECT_EQ(squares[s], p.board.squares[s]) << c.fen << " " << s;
        EXPECT_EQ(r.score, c.score) << c.fen;
        EXPECT_EQ(r.result, c.result) << c.fen;
        EXPECT_EQ(r.flags & 1, p.board.side_to_move == BLACK ? 1 : 0) << c.fen;
        EXPECT_EQ(r.reserved, 0) << c.fen;
        EXPECT_EQ(record_to_fen(r), c.decoded) << c.fen;
    }
}

// The trainer reads the bytes at fixed offsets, little-endian: the layout must not move.
TEST(DatagenRecord, BytesSitWhereTheTrainerReadsThem) {
    test_position_t p("8/8/8/8/8/8/8/K6k b - - 7 1");
    const training_record_t r = encode_record(&p.board, -2, RESULT_WHITE_WINS, 0x1234);
    uint8_t bytes[32];
    record_bytes(r, bytes);
    EXPECT_EQ(bytes[0], 0x81) << "a1 is bit 0 and h1 bit 7 of the first byte";
    for (int i = 1; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[8], (BLACK_KING << 4) | WHITE_KING) << "a1 low nibble, h1 high nibble";
    for (int i = 9; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[24], 0xFE);
    EXPECT_EQ(bytes[25], 0xFF);
    EXPECT_EQ(bytes[26], RESULT_WHITE_WINS);
    EXPECT_EQ(bytes[27], 1);
    EXPECT_EQ(bytes[28], 0x34);
    EXPECT_EQ(bytes[29], 0x12);
    EXPECT_EQ(bytes[30], 7);
    EXPECT_EQ(bytes[31], 0);
}

} // namespace
