// Static evaluation of a position, from the side to move's view.
#pragma once

#include "board/board.h"
#include "evaluate/pawns.h"

// Work record of one evaluation; every array is indexed by colour.
struct evaluation_t {
    bitboard_t king_zone[2];
    bitboard_t mobility_area[2];
    bitboard_t attacked[2];
    bitboard_t attacked2[2];
    bitboard_t attacked_by[2][8];
    int32_t king_attackers[2];
    int32_t king_attacks[2];
    scorepair_t king_weight[2];
    int32_t threats[2];
};

extern const scorepair_t MobilityN[9];
extern const scorepair_t MobilityB[14];
extern const scorepair_t MobilityR[15];
extern const scorepair_t MobilityQ[28];

// `pawns` is the calling thread's own pawn cache.
score_t evaluate(const board_t *board, pawn_table_t *pawns);
// Whether `evaluate` answers from a specialised evaluator for the material (the KPK bitbase,
// the known endings, a lone king against enough to mate) instead of the general terms.
bool evaluation_is_specialised(const board_t *board);

scorepair_t evaluate_knights(const board_t *board, evaluation_t *eval, const pawn_entry_t *pe,
                             color_t c);
scorepair_t evaluate_bishops(const board_t *board, evaluation_t *eval, color_t c);
scorepair_t evaluate_rooks(const board_t *board, evaluation_t *eval, color_t c);
scorepair_t evaluate_queens(const board_t *board, evaluation_t *eval, color_t c);
scorepair_t evaluate_safety(const board_t *board, evaluation_t *eval, color_t c);
