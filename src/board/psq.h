// Material values and piece-square tables. The board keeps their sums as it moves (material per
// side, the packed piece-square score), so they live with it; the evaluation reads them here.
#pragma once

#include "board/scorepair.h"

// Material values by phase and piece code; compile-time constants so that rules written in
// material terms read their values from here.
inline constexpr score_t PieceScores[2][16] = {
    {0, 81, 351, 369, 508, 1197, 0, 0, 0, 81, 351, 369, 508, 1197, 0, 0},
    {0, 177, 567, 612, 967, 1736, 0, 0, 0, 177, 567, 612, 967, 1736, 0, 0},
};

extern const scorepair_t PawnBonus[64];
extern const scorepair_t PieceBonus[8][8][4];
extern scorepair_t PsqScore[16][64];

void psq_score_init();
