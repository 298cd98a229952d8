// Basic types shared by every subsystem: squares, colours, pieces, moves and scores.
#pragma once

#include <cstdint>

typedef uint64_t bitboard_t;
typedef uint64_t hashkey_t;
typedef int16_t square_t;
typedef int color_t;
typedef int piece_t;
typedef int piecetype_t;
typedef int move_t; // 16-bit move code held in an int
typedef int16_t score_t;
typedef int32_t scorepair_t;

enum : color_t { WHITE = 0, BLACK = 1 };

enum : piecetype_t { ALL_PIECES = 0, PAWN = 1, KNIGHT, BISHOP, ROOK, QUEEN, KING };

enum : piece_t {
    NO_PIECE = 0,
    WHITE_PAWN = 1,
    WHITE_KNIGHT,
    WHITE_BISHOP,
    WHITE_ROOK,
    WHITE_QUEEN,
    WHITE_KING,
    BLACK_PAWN = 9,
    BLACK_KNIGHT,
    BLACK_BISHOP,
    BLACK_ROOK,
    BLACK_QUEEN,
    BLACK_KING
};

enum : square_t {
    SQ_A1,
    SQ_B1,
    SQ_C1,
    SQ_D1,
    SQ_E1,
    SQ_F1,
    SQ_G1,
    SQ_H1,
    SQ_A2,
    SQ_B2,
    SQ_C2,
    SQ_D2,
    SQ_E2,
    SQ_F2,
    SQ_G2,
    SQ_H2,
    SQ_A3,
    SQ_B3,
    SQ_C3,
    SQ_D3,
    SQ_E3,
    SQ_F3,
    SQ_G3,
    SQ_H3,
    SQ_A4,
    SQ_B4,
    SQ_C4,
    SQ_D4,
    SQ_E4,
    SQ_F4,
    SQ_G4,
    SQ_H4,
    SQ_A5,
    SQ_B5,
    SQ_C5,
    SQ_D5,
    SQ_E5,
    SQ_F5,
    SQ_G5,
    SQ_H5,
    SQ_A6,
    SQ_B6,
    SQ_C6,
    SQ_D6,
    SQ_E6,
    SQ_F6,
    SQ_G6,
    SQ_H6,
    SQ_A7,
    SQ_B7,
    SQ_C7,
    SQ_D7,
    SQ_E7,
    SQ_F7,
    SQ_G7,
    SQ_H7,
    SQ_A8,
    SQ_B8,
    SQ_C8,
    SQ_D8,
    SQ_E8,
    SQ_F8,
    SQ_G8,
    SQ_H8,
    SQ_NONE
};

// Castling rights.
enum { WHITE_OO = 1, WHITE_OOO = 2, BLACK_OO = 4, BLACK_OOO = 8 };

// Scores.
// Score bands, from the side to move's view. Draws score 0. The specialised endgame evaluators
// give known wins from KNOWN_WIN up, well below the mate band: a mate in p plies from the root
// scores MATE_SCORE - p, a side mated at ply p scores p - MATE_SCORE, and every score of
// magnitude MATE_FOUND or more is a mate. INF_SCORE bounds every score (and -INF_SCORE marks
// the absence of one); NO_SCORE marks no value at all.
constexpr score_t DRAW_SCORE = 0;
constexpr score_t KNOWN_WIN = 10000;
// A won ending the tablebases know, found p plies from the root, scores TB_WIN_SCORE - p (a loss
// the same below zero); every score of magnitude TB_WIN_FOUND or more, below the mate band, is
// a tablebase result. The band lies above every evaluation (a lone king against all the pieces
// of the other side stays under 23400), so a tablebase win is never shown as a mate not found.
constexpr score_t TB_WIN_SCORE = 25000;
constexpr score_t TB_WIN_FOUND = TB_WIN_SCORE - 1000;
constexpr score_t MATE_FOUND = 31000;
constexpr score_t MATE_SCORE = 32000;
constexpr score_t INF_SCORE = 32001;
constexpr score_t NO_SCORE = 32002;
static_assert(KNOWN_WIN < TB_WIN_FOUND && TB_WIN_SCORE < MATE_FOUND, "the bands keep apart");

inline piecetype_t piece_type(piece_t p) { return p & 7; }
inline color_t piece_color(piece_t p) { return p >> 3; }
inline piece_t create_piece(color_t c, piecetype_t t) { return t + 8 * c; }

inline int sq_file(square_t s) { return s & 7; }
inline int sq_rank(square_t s) { return s >> 3; }
inline square_t create_sq(int file, int rank) { return square_t(file + 8 * rank); }
// Rank index counted from the colour's own first rank.
inline int relative_rank(int rank, color_t c) { return c == WHITE ? rank : 7 - rank; }
inline int relative_sq_rank(square_t s, color_t c) { return relative_rank(sq_rank(s), c); }
// One rank forward for the colour.
inline int pawn_direction(color_t c) { return c == WHITE ? 8 : -8; }
