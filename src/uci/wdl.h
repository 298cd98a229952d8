// Win/draw/loss chances from a search score, for UCI_ShowWDL. The model's constants were fitted
// on Quarn's own self-play games by tools/wdl_fit.py (see the README).
#pragma once

#include "board/board.h"

struct wdl_t {
    int win, draw, loss; // per mille for the side to move; they add to 1000
};

// The constants of one model: a(x) = a[0] + a[1] x + a[2] x^2 + a[3] x^3 is the squeezed score
// at which a win is as likely as not, b(x) how fast the chance grows about it, and c the scale
// of the squeeze c asinh(score / c); x is the material as a share of the start position's.
struct wdl_model_t {
    double a[4];
    double b[3];
    double c;
};

// One model per evaluation: the same score means other chances from the network than from the
// designed evaluation.
extern const wdl_model_t WDL_DESIGNED, WDL_NETWORK;

// The material of both sides in pawns (P=1, N=B=3, R=5, Q=9): 78 in the start position.
int wdl_material(const board_t *board);

// The chances under `model` for the side to move given its score in centipawns (mate and tablebase
// win scores, beyond +/-TB_WIN_FOUND, give a sure win or loss) and the material on the board.
wdl_t wdl_from_score(const wdl_model_t &model, int score, int material);
// The chances of the side to move at `root` given its search score: a dead position (neither side
// has the material ever to mate) is a sure draw; otherwise wdl_from_score.
wdl_t wdl_of_root(const wdl_model_t &model, int score, const board_t *root);
// Neither side can ever mate: no pawn, rook or queen, and at most one minor piece or only
// bishops on squares of one colour.
bool wdl_dead_position(const board_t *board);
// The exact chances of a tablebase result shown as the root's score: a win, a loss, or a draw
// (a cursed win or blessed loss under the fifty-move rule is a draw too).
wdl_t wdl_of_verdict(int score);
