#include "uci/wdl.h"

#include <algorithm>
#include <cmath>

namespace {

// The score at which win and draw are even is a(x); b(x) sets how fast the chance grows about
// it. x is the material as a share of the start position's, kept above an endgame floor where
// the games give too few positions to fit.
constexpr double A[] = {442.529, -701.049, 160.591, 240.719};
constexpr double B[] = {108.961, -57.184, 113.904};
constexpr int MATERIAL_MIN = 17, MATERIAL_MAX = 78;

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

wdl_t wdl_from_score(int score, int material) {
    if (score >= MATE_FOUND) return {1000, 0, 0};
    if (score <= -MATE_FOUND) return {0, 0, 1000};
    const double x = double(std::clamp(material, MATERIAL_MIN, MATERIAL_MAX)) / MATERIAL_MAX;
    // a stays positive, so that win and loss never overlap, and b keeps the curves finite.
    const double a = std::max(poly(A, 4, x), 1.0);
    const double b = std::max(poly(B, 3, x), 1.0);
    const double s = std::clamp(score, -4000, 4000);
    const int win = per_mille(1.0 / (1.0 + std::exp(-(s - a) / b)));
    const int loss = std::min(per_mille(1.0 / (1.0 + std::exp((s + a) / b))), 1000 - win);
    return {win, 1000 - win - loss, loss};
}
