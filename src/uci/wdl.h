// Win/draw/loss chances from a search score, for UCI_ShowWDL. The model's constants were fitted
// on Quarn's own self-play games by tools/wdl_fit.py (see the README).
#pragma once

#include "board/board.h"

struct wdl_t {
    int win, draw, loss; // per mille for the side to move; they add to 1000
};

// The material of both sides in pawns (P=1, N=B=3, R=5, Q=9): 78 in the start position.
int wdl_material(const board_t *board);

// The chances for the side to move given its score in centipawns (mate and tablebase win
// scores, beyond +/-TB_WIN_FOUND, give a sure win or loss) and the material on the board.
wdl_t wdl_from_score(int score, int material);
// The exact chances of a tablebase result shown as the root's score: a win, a loss, or a draw
// (a cursed win or blessed loss under the fifty-move rule is a draw too).
wdl_t wdl_of_verdict(int score);
