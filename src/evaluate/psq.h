// Material values and piece-square tables.
#pragma once

#include "evaluate/scorepair.h"

extern const score_t PieceScores[2][16];
extern const scorepair_t PawnBonus[64];
extern const scorepair_t PieceBonus[8][8][4];
extern scorepair_t PsqScore[16][64];

void psq_score_init();
