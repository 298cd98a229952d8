// Bitboards and the precomputed attack tables, built once by bitboard_init().
#pragma once

#include "board/types.h"

struct magic_t {
    bitboard_t mask;
    uint64_t magic;
    bitboard_t *attacks;
    unsigned shift;
};

constexpr bitboard_t FILE_A_BITS = 0x0101010101010101ull;
constexpr bitboard_t RANK_1_BITS = 0xFFull;
constexpr bitboard_t DARK_SQUARES = 0xAA55AA55AA55AA55ull;

extern bitboard_t SquareBits[64];
extern int32_t SquareDistance[64][64];
extern bitboard_t PawnMoves[2][64];
extern bitboard_t PseudoMoves[8][64];
extern bitboard_t LineBits[64][64];
extern magic_t BishopMagics[64];
extern magic_t RookMagics[64];
extern bitboard_t HiddenBishopTable[5248];
extern bitboard_t HiddenRookTable[102400];

void bitboard_init();
// The two halves of bitboard_init: square, pawn, knight and king tables, then the sliders.
void bitboard_init_steps();
// The slider search spreads over this many threads (at least one).
void bitboard_init_sliders(int threads);
// Steps a caller's xorshift generator and returns its new state (the keys' generator).
uint64_t xorshift_next(uint64_t *state);
bitboard_t sliding_attack(const int16_t *directions, square_t square, bitboard_t occupancy);
void magic_init(bitboard_t *storage, magic_t *records, const int16_t *directions);
extern const int16_t BishopDirections[4];
extern const int16_t RookDirections[4];

inline bitboard_t file_bits(int file) { return FILE_A_BITS << file; }
inline bitboard_t rank_bits(int rank) { return RANK_1_BITS << (8 * rank); }
inline bitboard_t square_bb(square_t s) { return 1ull << s; }

// Bit counting and scanning without the POPCNT, BMI and LZCNT instructions, for the portable
// build: without them the compiler's builtins would call out to library helpers. The scans, like
// the builtins, need a non-empty bitboard.
constexpr int popcount_portable(uint64_t b) {
    b -= (b >> 1) & 0x5555555555555555ull;
    b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((b * 0x0101010101010101ull) >> 56);
}

// A De Bruijn multiplier maps each mask of the bits 0..i, i = 0..63, to its own top six bits.
constexpr uint64_t DE_BRUIJN_64 = 0x03F79D71B4CB0A89ull;
struct de_bruijn_table_t {
    int8_t index[64];
    constexpr de_bruijn_table_t() : index() {
        for (int i = 0; i < 64; ++i) index[(((2ull << i) - 1) * DE_BRUIJN_64) >> 58] = int8_t(i);
    }
};
constexpr de_bruijn_table_t DeBruijnTable;

constexpr int ctz_portable(uint64_t b) {
    // b ^ (b - 1) keeps the bits up to the lowest set one.
    return DeBruijnTable.index[((b ^ (b - 1)) * DE_BRUIJN_64) >> 58];
}
constexpr int clz_portable(uint64_t b) {
    // Smearing the highest set bit downwards keeps the bits up to it.
    b |= b >> 1;
    b |= b >> 2;
    b |= b >> 4;
    b |= b >> 8;
    b |= b >> 16;
    b |= b >> 32;
    return 63 - DeBruijnTable.index[(b * DE_BRUIJN_64) >> 58];
}
constexpr bool de_bruijn_table_complete() {
    for (int i = 0; i < 64; ++i)
        if (ctz_portable(1ull << i) != i || clz_portable(1ull << i) != 63 - i) return false;
    return true;
}
static_assert(de_bruijn_table_complete(), "two bit masks share a De Bruijn slot");

inline int popcount(bitboard_t b) {
#ifdef __POPCNT__
    return __builtin_popcountll(b);
#else
    return popcount_portable(b);
#endif
}
inline square_t bb_first_sq(bitboard_t b) {
#ifdef __BMI__
    return square_t(__builtin_ctzll(b));
#else
    return square_t(ctz_portable(b));
#endif
}
inline square_t bb_last_sq(bitboard_t b) {
#ifdef __LZCNT__
    return square_t(63 ^ __builtin_clzll(b));
#else
    return square_t(63 ^ clz_portable(b));
#endif
}
inline square_t bb_pop_first_sq(bitboard_t *b) {
    square_t s = bb_first_sq(*b);
    *b &= *b - 1;
    return s;
}
inline bool more_than_one(bitboard_t b) { return (b & (b - 1)) != 0; }

inline bitboard_t shift_up(bitboard_t b) { return b << 8; }
inline bitboard_t shift_down(bitboard_t b) { return b >> 8; }
inline bitboard_t shift_left(bitboard_t b) { return (b >> 1) & ~file_bits(7); }
inline bitboard_t shift_right(bitboard_t b) { return (b << 1) & ~FILE_A_BITS; }
// Forward for the colour: up for white, down for black.
inline bitboard_t shift_forward(bitboard_t b, color_t c) { return c == WHITE ? b << 8 : b >> 8; }

// Squares attacked by a set of pawns of the colour.
inline bitboard_t pawn_attacks_bb(bitboard_t pawns, color_t c) {
    bitboard_t f = shift_forward(pawns, c);
    return shift_left(f) | shift_right(f);
}
inline bitboard_t pawn_double_attacks_bb(bitboard_t pawns, color_t c) {
    bitboard_t f = shift_forward(pawns, c);
    return shift_left(f) & shift_right(f);
}

inline bitboard_t magic_lookup(const magic_t &r, bitboard_t occupancy) {
    return r.attacks[((occupancy & r.mask) * r.magic) >> r.shift];
}
inline bitboard_t bishop_moves(square_t s, bitboard_t occupancy) {
    return magic_lookup(BishopMagics[s], occupancy);
}
inline bitboard_t rook_moves(square_t s, bitboard_t occupancy) {
    return magic_lookup(RookMagics[s], occupancy);
}
inline bitboard_t queen_moves(square_t s, bitboard_t occupancy) {
    return bishop_moves(s, occupancy) | rook_moves(s, occupancy);
}
inline bitboard_t piece_moves(piecetype_t t, square_t s, bitboard_t occupancy) {
    switch (t) {
    case BISHOP: return bishop_moves(s, occupancy);
    case ROOK: return rook_moves(s, occupancy);
    case QUEEN: return queen_moves(s, occupancy);
    default: return PseudoMoves[t][s];
    }
}

inline bitboard_t between_squares(square_t a, square_t b) {
    square_t lo = a < b ? a : b, hi = a < b ? b : a;
    // Bits lo+1 .. hi-1; empty when adjacent or equal.
    bitboard_t range = (hi - lo > 1) ? (((1ull << hi) - 1) & ~((2ull << lo) - 1)) : 0;
    return LineBits[a][b] & range;
}
