/*
 * Checks how FEN text becomes a board and its first state record, and separately which texts count
 * as valid positions. set_board takes whatever it is given and drops what does not fit, such as a
 * castling letter without a rook, whereas fen_is_valid refuses the text and supplies a reason.
 * Expected values are written out, recomputed from the squares or taken from a second position
 * that differs in one respect. The last test feeds set_board malformed text and asks only for a
 * consistent board and untouched memory around it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/psq.h"
#include "support/helpers.h"

namespace {

const char *const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

bitboard_t squares_bb(std::initializer_list<const char *> names) {
    bitboard_t b = 0;
    // The squares are joined with OR, so a repeated name does no harm and an empty list gives 0.
    for (const char *n : names) b |= square_bb(sq(n));
    return b;
}

// The material key as defined: each piece code contributes its keys 0 .. count - 1.
hashkey_t material_key_of(const board_t &b) {
    int count[16] = {};
    // Counts from the squares instead of piece_count, so the expected key does not depend on the
    // counters that set_board keeps.
    for (square_t s = 0; s < 64; ++s) count[b.squares[s]]++;
    hashkey_t key = 0;
    // Codes 7 and 8 lie between the white and black pieces and stand for no piece. The second
    // index is a running number, not a square: two white pawns contribute entries 0 and 1 wherever
    // they stand.
    for (piece_t p = WHITE_PAWN; p <= BLACK_KING; ++p)
        if (p != 7 && p != 8)
            for (int n = 0; n < count[p]; ++n) key ^= ZobristPsq[p][n];
    return key;
}

TEST(SetBoard, StartPosition) {
    test_position_t t(StartFen);
    const board_t &b = t.board;
    const boardstack_t &st = t.root;
    // A fixed number, so a change in the key tables or in what is mixed into the key shows up here
    // even when the other tests still agree among themselves.
    EXPECT_EQ(st.board_key, 0x1c8a1b28e833cd16ull);
    EXPECT_EQ(st.castlings, 15);
    EXPECT_EQ(b.castling_rook_square[WHITE_OO], SQ_H1);
    EXPECT_EQ(b.castling_rook_square[WHITE_OOO], SQ_A1);
    EXPECT_EQ(b.castling_rook_square[BLACK_OO], SQ_H8);
    EXPECT_EQ(b.castling_rook_square[BLACK_OOO], SQ_A8);
    for (square_t s = 0; s < 64; ++s) {
        // A square carries the rights that are lost when a move touches it: the king's square both
        // bits of its side, 1 + 2 = 3 or 4 + 8 = 12, and a rook's square just its own. With 0
        // elsewhere, other moves leave the rights alone.
        const int expected = s == SQ_E1   ? 3
                             : s == SQ_H1 ? 1
                             : s == SQ_A1 ? 2
                             : s == SQ_E8 ? 12
                             : s == SQ_H8 ? 4
                             : s == SQ_A8 ? 8
                                          : 0;
        EXPECT_EQ(b.castling_mask[s], expected) << "square " << s;
    }
    EXPECT_EQ(b.castling_path[WHITE_OO], squares_bb({"f1", "g1"}));
    // b1 belongs to the path although the king never crosses it, because the rook does. The
    // squares of the king and the rook themselves are left out.
    EXPECT_EQ(b.castling_path[WHITE_OOO], squares_bb({"b1", "c1", "d1"}));
    EXPECT_EQ(b.castling_path[BLACK_OO], squares_bb({"f8", "g8"}));
    EXPECT_EQ(b.castling_path[BLACK_OOO], squares_bb({"b8", "c8", "d8"}));
    EXPECT_EQ(st.ep_square, SQ_NONE);
    // Seven pieces make up the sum; pawns and kings add nothing to it.
    EXPECT_EQ(st.material[WHITE], 2 * 351 + 2 * 369 + 2 * 508 + 1197);
    EXPECT_EQ(st.material[BLACK], 2 * 351 + 2 * 369 + 2 * 508 + 1197);
    EXPECT_EQ(b.ply, 0);
    EXPECT_EQ(st.checkers, 0u);
    EXPECT_EQ(st.material_key, material_key_of(b));
    EXPECT_EQ(b.piece_count[0], 16);
    EXPECT_EQ(b.piece_count[8], 16);
    EXPECT_EQ(st.prev, nullptr);
}

TEST(SetBoard, SideToMoveComplementsTheKey) {
    test_position_t white(StartFen);
    // The capital W is read as Black too: only the exact lower-case letter selects White.
    for (const char *side : {"b", "W"}) {
        std::string fen = StartFen;
        fen.replace(fen.find(" w "), 3, std::string(" ") + side + " ");
        test_position_t black(fen);
        EXPECT_EQ(black.board.side_to_move, BLACK) << side;
        // Only the side differs between the two texts, and it flips every bit of the board key.
        // The pawn and material keys must not depend on it.
        EXPECT_EQ(black.root.board_key, ~white.root.board_key) << side;
        EXPECT_EQ(black.root.pawn_key, white.root.pawn_key) << side;
        EXPECT_EQ(black.root.material_key, white.root.material_key) << side;
        EXPECT_EQ(black.board.ply, 1) << side;
    }
}

TEST(SetBoard, FileLettersEqualKingAndQueenLetters) {
    test_position_t classic(StartFen);
    // H and A name the files of the rooks, upper case for White. They are understood without the
    // Chess960 flag and must produce the same tables as KQkq.
    test_position_t files("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
    EXPECT_EQ(files.root.castlings, classic.root.castlings);
    EXPECT_EQ(files.root.board_key, classic.root.board_key);
    EXPECT_EQ(0, std::memcmp(files.board.castling_mask, classic.board.castling_mask,
                             sizeof classic.board.castling_mask));
    EXPECT_EQ(0, std::memcmp(files.board.castling_rook_square, classic.board.castling_rook_square,
                             sizeof classic.board.castling_rook_square));
    EXPECT_EQ(0, std::memcmp(files.board.castling_path, classic.board.castling_path,
                             sizeof classic.board.castling_path));
}

TEST(SetBoard, Chess960KingNextToItsRook) {
    test_position_t t("1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1", true);
    EXPECT_EQ(t.root.castlings, 15);
    EXPECT_TRUE(t.board.chess960);
    EXPECT_EQ(t.board.castling_rook_square[WHITE_OO], SQ_G1);
    EXPECT_EQ(t.board.castling_rook_square[WHITE_OOO], SQ_B1);
    // King and rook merely swap f1 and g1, and as neither counts as an obstacle, no square has to
    // be empty. On the other side the king goes from f1 to c1 and the rook from b1 to d1, which
    // leaves c1, d1 and e1.
    EXPECT_EQ(t.board.castling_path[WHITE_OO], 0u);
    EXPECT_EQ(t.board.castling_path[WHITE_OOO], squares_bb({"c1", "d1", "e1"}));
    EXPECT_EQ(t.board.castling_path[BLACK_OO], 0u);
    EXPECT_EQ(t.board.castling_mask[SQ_F1], 3);
    EXPECT_EQ(t.board.castling_mask[SQ_G1], 1);
    EXPECT_EQ(t.board.castling_mask[SQ_B1], 2);
}

TEST(SetBoard, CastlingLettersFollowTheRooks) {
    struct case_t {
        const char *fen;
        int castlings;
    };
    // In the second row K and k find only the a-file rooks. The right follows the side on which
    // the rook stands, not the letter, so the result is 2 | 8 = 10.
    const case_t cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", 0},                     // no rook anywhere
        {"r3k3/8/8/8/8/8/8/R3K3 w Kk - 0 1", WHITE_OOO | BLACK_OOO}, // side by rook position
        {"4k3/8/8/8/8/8/8/R3K2R w AH - 0 1", WHITE_OO | WHITE_OOO},
        {"4k3/8/8/8/8/8/8/R3K2R w BG - 0 1", 0}, // no rook on those files
        {"4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", 0}, // king off its back rank
        {"4k3/8/8/8/8/8/R7/4K3 w Q - 0 1", 0},   // the scan stays on the back rank
    };
    for (const case_t &c : cases) {
        test_position_t t(c.fen);
        EXPECT_EQ(t.root.castlings, c.castlings) << c.fen;
        // Together the masks must hold exactly the granted rights. A refused right may leave no
        // bit behind, and a granted one needs a square that can clear it.
        int masks = 0;
        for (square_t s = 0; s < 64; ++s) masks |= t.board.castling_mask[s];
        EXPECT_EQ(masks, c.castlings) << c.fen;
    }
}

TEST(SetBoard, EnPassantField) {
    struct case_t {
        const char *fen;
        square_t ep;
    };
    // The square is kept only if an enemy pawn stands behind it and a pawn of the side to move
    // attacks it. In the first row the pawn on d5 and the one on e5 satisfy both for d6; a square
    // on the wrong rank or a lone file letter is dropped.
    const case_t cases[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", SQ_D6},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - c6 0 1", SQ_NONE}, // no attacker, nothing behind
        {"4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1", SQ_NONE},  // no pawn behind the square
        {"4k3/8/8/3p4/8/8/8/4K3 w - d6 0 1", SQ_NONE},  // no pawn of the mover attacks it
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1", SQ_NONE},
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", SQ_D3},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", SQ_NONE},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d 0 1", SQ_NONE},
    };
    test_position_t none("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
    for (const case_t &c : cases) {
        test_position_t t(c.fen);
        EXPECT_EQ(t.root.ep_square, c.ep) << c.fen;
        // The 24 characters cover the pieces and the side to move, so only rows that match the
        // reference position in both have their keys compared with it.
        if (std::strncmp(c.fen, "4k3/8/8/3pP3/8/8/8/4K3 w", 24) == 0) {
            // A kept d6 adds the entry for file 3, while a dropped square must leave the key as if
            // the field had been a dash.
            EXPECT_EQ(t.root.board_key,
                      none.root.board_key ^ (c.ep == SQ_NONE ? 0 : ZobristEnPassant[sq_file(c.ep)]))
                << c.fen;
        }
    }
}

TEST(SetBoard, Clocks) {
    struct case_t {
        const char *clocks;
        int rule50, ply;
    };
    // The ply is twice the move number less one, plus 1 for Black: move 10 gives 18 or 19. Move
    // numbers below 1 count as 1, and missing or unreadable fields give a rule50 of 0 and the
    // first move.
    const case_t cases[] = {
        {"w - -", 0, 0},      {"b - -", 0, 1},         {"w - - 7 0", 7, 0},
        {"b - - 7 -3", 7, 1}, {"w - - 12 10", 12, 18}, {"b - - 12 10", 12, 19},
        {"w - - x5 y", 0, 0},
    };
    for (const case_t &c : cases) {
        test_position_t t(std::string("4k3/8/8/8/8/8/8/4K3 ") + c.clocks);
        EXPECT_EQ(t.root.rule50, c.rule50) << c.clocks;
        EXPECT_EQ(t.board.ply, c.ply) << c.clocks;
    }
}

TEST(SetBoard, HugeClocksStayPositive) {
    test_position_t t("4k3/8/8/8/8/8/8/4K3 b - - 99999999999999999999999 99999999999999999999");
    // The numbers are too large for an int. They must end up as large values and not wrap round to
    // negative ones, and a game past the fifty-move limit must still look past it.
    EXPECT_GE(t.root.rule50, 100);
    EXPECT_GT(t.board.ply, 0);
    // The ply has to stay odd for Black even when the move number is cut down.
    EXPECT_EQ(t.board.ply % 2, 1);
    test_position_t negative("4k3/8/8/8/8/8/8/4K3 w - - 0 -99999999999999999999");
    EXPECT_EQ(negative.board.ply, 0);
}

TEST(SetBoard, MaterialKeyIgnoresSquares) {
    const char *const fens[] = {
        "8/KQ6/8/8/8/8/kr6/8 w - - 0 1", // the endgame-table style text
        "1Q6/8/3k4/8/5r2/8/8/7K b - - 0 1",
        "r7/8/8/2K5/8/8/5k2/7Q w - - 30 50",
    };
    // The three texts share king and queen against king and rook but differ in squares, side to
    // move and clocks, none of which may enter the key.
    test_position_t first(fens[0]);
    EXPECT_EQ(first.root.material_key, material_key_of(first.board));
    for (const char *fen : fens) {
        test_position_t t(fen);
        EXPECT_EQ(t.root.material_key, first.root.material_key) << fen;
    }
    // The same four kinds of piece with queen and rook exchanged between the colours, so the key
    // must tell the sides apart.
    test_position_t other("8/KR6/8/8/8/8/kq6/8 w - - 0 1");
    EXPECT_NE(other.root.material_key, first.root.material_key);
    // A full rank is written with the digit 0, which set_board skips.
    test_position_t full("8/KQNNBBRR0/8/8/8/8/kp6/8 w - - 0 1");
    // Slot 0 is White's total. The digit must neither add a piece nor push one off the rank.
    EXPECT_EQ(full.board.piece_count[0], 8);
    EXPECT_EQ(full.root.material_key, material_key_of(full.board));
}

TEST(FenValidity, AcceptsAndRefuses) {
    struct case_t {
        const char *fen;
        bool valid;
    };
    // Queens beyond the first must come from promoted pawns: two queens with eight pawns is
    // impossible, two with six is fine, and so are six with none. A check is allowed against the
    // side to move only, so a rook on e1 facing a king on e8 is refused with White to move, while
    // the similar position with Black to move passes. The two clock fields may be missing, but not
    // the four before them.
    const case_t cases[] = {
        {StartFen, true},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", true},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", true},
        {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", true}, // the side to move may be in check
        {"", false},
        {"   ", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", false},
        {"rnbqkbn/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"rnbqkbnr1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", false},
        {"rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", false},
        {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", false},
        {"rnbqkbnr/pppppppp/8/8/8/N7/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1", false},
        {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", false},
        {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", false},
        {"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", false},
        {"4k3/8/8/8/8/8/4R3/4K3 b - - 0 1", true},
        {"QQQQQQQQ/QQQQQQQk/8/8/8/8/8/K7 w - - 0 1", false}, // 15 queens
        {"4k3/8/8/8/8/8/PPPPPPPP/QQK5 w - - 0 1", false},    // 2 queens, 8 pawns
        {"4k3/8/8/8/8/8/PPPPPP2/QQK5 w - - 0 1", true},      // 2 queens, 6 pawns
        {"k7/8/8/8/8/8/8/1QQQQQQK w - - 0 1", true},         // 6 queens, no pawns
    };
    for (const case_t &c : cases) {
        std::string why;
        EXPECT_EQ(fen_is_valid(c.fen, false, &why), c.valid) << '"' << c.fen << "\" " << why;
        // A refusal has to come with a reason, as callers may show it to the user.
        if (!c.valid) { EXPECT_FALSE(why.empty()) << c.fen; }
    }
    // Covers a null text and a null reason pointer at once; the refusal must not write through the
    // latter.
    EXPECT_FALSE(fen_is_valid(nullptr, false, nullptr));
}

// Garbage text must leave a self-consistent board and touch nothing outside its records.
TEST(SetBoard, GarbageStaysInsideTheRecord) {
    const char *const texts[] = {
        "pppppppppppppppppppp/pppppppppppppppppppp/pppppppppppppppppppp w KQkq - 0 1",
        "K7K/////////////",
        "////////////////////////k w KQkq",
        "99999999999999999999999Q/8/8/8/8/8/8/8888888888kkkkk w kq a3",
        "k7/8/8/8/8/8/8/K7 w KQkqABCDEFGHabcdefgh h6 -5 -5",
        "RRRRRRRR/RRRRRRRR/8/8/8/8/KKKKKKKK/kkkkkkkk b KQkqHAha e3 0 1",
        "QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ w - - 0 1",
        "",
        "/",
        "w",
    };
    // The guard bytes lie directly around the two records, so a write slightly past either end
    // lands in them and not in unrelated memory.
    struct guarded_t {
        unsigned char before[256];
        board_t board;
        boardstack_t stack;
        unsigned char after[256];
    };
    for (const char *text : texts) {
        guarded_t *g = new guarded_t;
        // The fill covers the board and the record as well, so set_board cannot get by on memory
        // that happens to be zero.
        std::memset(g, 0xA5, sizeof *g);
        // A copy of exactly the text and its terminator, which lets a memory checker notice a read
        // beyond the end.
        std::vector<char> copy(text, text + std::strlen(text) + 1);
        set_board(&g->board, copy.data(), false, &g->stack);
        for (unsigned char c : g->before) ASSERT_EQ(c, 0xA5) << text;
        for (unsigned char c : g->after) ASSERT_EQ(c, 0xA5) << text;

        const board_t &b = g->board;
        // The same facts are stored several times over, and later code uses whichever form is
        // handy, so they must agree even for nonsense: slot 0 is the union of the colours, the
        // colours do not overlap, and the two totals add up to the occupied squares.
        EXPECT_EQ(b.piecetype_bb[0], b.color_bb[WHITE] | b.color_bb[BLACK]) << text;
        EXPECT_EQ(b.color_bb[WHITE] & b.color_bb[BLACK], 0u) << text;
        EXPECT_EQ(popcount(b.piecetype_bb[0]), b.piece_count[0] + b.piece_count[8]) << text;
        for (square_t s = 0; s < 64; ++s) {
            const piece_t p = b.squares[s];
            // Tested in both directions: an occupied square must have its bit, and an empty one
            // must not.
            EXPECT_EQ(p != NO_PIECE, (b.piecetype_bb[0] & square_bb(s)) != 0) << text;
            if (p != NO_PIECE) {
                EXPECT_TRUE(b.piecetype_bb[piece_type(p)] & square_bb(s)) << text;
                EXPECT_TRUE(b.color_bb[piece_color(p)] & square_bb(s)) << text;
            }
        }
        for (int right : {WHITE_OO, WHITE_OOO, BLACK_OO, BLACK_OOO})
            if (g->stack.castlings & right) {
                // White's rights are the two lowest values, so the comparison separates the
                // colours. A right that survives malformed text must still name a rook square on
                // its own side's back rank.
                const int rank = right <= WHITE_OOO ? 0 : 7;
                EXPECT_EQ(sq_rank(b.castling_rook_square[right]), rank) << text;
            }
        EXPECT_TRUE(g->stack.ep_square == SQ_NONE ||
                    (g->stack.ep_square >= 0 && g->stack.ep_square < 64));
        delete g;
    }
}

} // namespace
