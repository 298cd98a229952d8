// The 16-bit move code: destination (0-5), origin (6-11), promotion type - 2 (12-13), kind (14-15).
#pragma once

#include "board/types.h"

// Both have equal origin and destination (65 is square 1 to square 1), so no real move shares
// their code.
enum : move_t { NO_MOVE = 0, NULL_MOVE = 65 };
// Kinds are already in bits 14-15, so move_type masks without shifting.
enum : int { NORMAL_MOVE = 0, PROMOTION = 0x4000, EN_PASSANT = 0x8000, CASTLING = 0xC000 };

inline square_t from_sq(move_t m) { return square_t((m >> 6) & 63); }
inline square_t to_sq(move_t m) { return square_t(m & 63); }
inline int move_type(move_t m) { return m & 0xC000; }
// Meaningful for promotions only; other kinds read as KNIGHT.
inline piecetype_t promotion_type(move_t m) { return ((m >> 12) & 3) + KNIGHT; }
inline move_t create_move(square_t from, square_t to) { return (from << 6) | to; }
// Promoting to a queen from e7 to e8 gives 0x4000 + 0x3000 + 52 * 64 + 60 = 0x7D3C.
inline move_t create_promotion(square_t from, square_t to, piecetype_t t) {
    return PROMOTION | ((t - KNIGHT) << 12) | (from << 6) | to;
}
inline move_t create_en_passant(square_t from, square_t to) {
    return EN_PASSANT | (from << 6) | to;
}
inline move_t create_castling(square_t king, square_t rook) {
    return CASTLING | (king << 6) | rook;
}
