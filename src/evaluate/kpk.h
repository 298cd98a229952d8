// Win/draw bitbase for king and pawn against king.
#pragma once

#include "board/board.h"
#include "evaluate/pawns.h"

constexpr int KPK_POSITIONS = 196608;

// Bit set: the side with the pawn wins. Index layout: see kpk_index.
extern uint8_t KPK_Bitbase[KPK_POSITIONS / 8];

// Normalised position (pawn on files a-d moving up, rank index 1..6) to its bit index.
inline int kpk_index(square_t strong_king, square_t weak_king, int weak_to_move, square_t pawn) {
    return strong_king | (weak_king << 6) | (weak_to_move << 12) | (sq_file(pawn) << 13) |
           ((6 - sq_rank(pawn)) << 15);
}
inline bool kpk_is_won(int index) { return (KPK_Bitbase[index >> 3] >> (index & 7)) & 1; }

// Solves the bitbase; false when its scratch memory cannot be had.
bool kpk_init();
score_t eval_kpk(const board_t *board, color_t strong_side, pawn_table_t *pawns);
