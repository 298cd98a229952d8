#include "uci/wdl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Fitted by tools/wdl_fit.py on Quarn's self-play at 10+0.1, one set of games per evaluation,
// and checked on games a fit never saw (see the README). In these games even a big edge is
// thrown away now and then, more often than a logistic in the plain score allows, hence the
// squeeze.
const wdl_model_t WDL_DESIGNED = {
    {387.859, -1178.116, 1615.460, -744.365},
    {61.312, -52.345, 64.308},
    159.774,
};
const wdl_model_t WDL_NETWORK = {
    {471.572, -1257.472, 1644.823, -754.824},
    {40.496, 53.543, -13.337},
    202.474,
};

namespace {

constexpr int MATERIAL_MIN = 3, MATERIAL_MAX = 78;

double poly(const double *c, int n, double x) {
    double v = 0.0;
    for (int i = n - 1; i >= 0; --i) v = v * x + c[i];
    return v;
}

int per_mille(double chance) { return int(std::lround(1000.0 * chance)); }

} // namespace

int wdl_material(const board_t *board) {
    return popcount(board->piecetype_bb[PAWN]) + 3 * popcount(board->piecetype_bb[KNIGHT]) +
           3 * popcount(board->piecetype_bb[BISHOP]) + 5 * popcount(board->piecetype_bb[ROOK]) +
           9 * popcount(board->piecetype_bb[QUEEN]);
}

wdl_t wdl_from_score(const wdl_model_t &model, int score, int material) {
    // Mates, and wins the tablebases proved in the search, are sure.
    if (score >= TB_WIN_FOUND) return {1000, 0, 0};
    if (score <= -TB_WIN_FOUND) return {0, 0, 1000};
    const double x = double(std::clamp(material, MATERIAL_MIN, MATERIAL_MAX)) / MATERIAL_MAX;
    // a stays positive, so that win and loss never overlap, and b keeps the curves finite.
    const double a = std::max(poly(model.a, 4, x), 1.0);
    const double b = std::max(poly(model.b, 3, x), 1.0);
    const double s = model.c * std::asinh(std::clamp(score, -4000, 4000) / model.c);
    const int win = per_mille(1.0 / (1.0 + std::exp(-(s - a) / b)));
    const int loss = std::min(per_mille(1.0 / (1.0 + std::exp((s + a) / b))), 1000 - win);
    return {win, 1000 - win - loss, loss};
}

bool wdl_dead_position(const board_t *board) {
    const bitboard_t *t = board->piecetype_bb;
    if (t[PAWN] | t[ROOK] | t[QUEEN]) return false;
    const bitboard_t minors = t[KNIGHT] | t[BISHOP];
    if (popcount(minors) <= 1) return true;
    constexpr bitboard_t LIGHT = 0x55AA55AA55AA55AAULL;
    return !t[KNIGHT] && (!(t[BISHOP] & LIGHT) || !(t[BISHOP] & ~LIGHT));
}

wdl_t wdl_of_root(const wdl_model_t &model, int score, const board_t *root) {
    if (std::abs(score) < TB_WIN_FOUND && wdl_dead_position(root)) return {0, 1000, 0};
    return wdl_from_score(model, score, wdl_material(root));
}

wdl_t wdl_of_verdict(int score) {
    if (score >= TB_WIN_FOUND) return {1000, 0, 0};
    if (score <= -TB_WIN_FOUND) return {0, 0, 1000};
    return {0, 1000, 0};
}
