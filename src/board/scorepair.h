// Packed middlegame/endgame score pairs: mg * 65536 + eg in one 32-bit integer.
#pragma once

#include "board/types.h"

enum { MIDGAME = 0, ENDGAME = 1 };

constexpr scorepair_t create_scorepair(int mg, int eg) {
    return scorepair_t(uint32_t(mg) * 65536u + uint32_t(int32_t(eg)));
}
constexpr score_t endgame_score(scorepair_t p) { return score_t(uint16_t(uint32_t(p))); }
// The +32768 undoes the borrow a negative endgame half takes from the upper half.
constexpr score_t midgame_score(scorepair_t p) {
    return score_t(uint16_t((uint32_t(p) + 32768u) >> 16));
}
