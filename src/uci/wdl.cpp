#include "uci/wdl.h"

#include <algorithm>
#include <cmath>

namespace {

// Fitted by tools/wdl_fit.py on 2885 self-play games at 20000 nodes a move and checked on 2885
// others. a(x) is the score at which a win is as likely as not, b(x) how fast the chance grows
// about it; x is the material as a share of the start position's. The score is first squeezed
// by C asinh(s / C): in fast games even a big edge is thrown away now and then, more often than
// a logistic in the plain score would allow.
constexpr double A[] = {379.415, -1068.063, 1413.510, -651.717};
constexpr double B[] = {80.219, 76.474, -25.715};
constexpr double C = 344.777;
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

wdl_t wdl_from_score(int score, int material) {
    // Mates, and wins the tablebases proved in the search, are sure.
    if (score >= TB_WIN_FOUND) return {1000, 0, 0};
    if (score <= -TB_WIN_FOUND) return {0, 0, 1000};
    const double x = double(std::clamp(material, MATERIAL_MIN, MATERIAL_MAX)) / MATERIAL_MAX;
    // a stays positive, so that win and loss never overlap, and b keeps the curves finite.
    const double a = std::max(poly(A, 4, x), 1.0);
    const double b = std::max(poly(B, 3, x), 1.0);
    const double s = C * std::asinh(std::clamp(score, -4000, 4000) / C);
    const int win = per_mille(1.0 / (1.0 + std::exp(-(s - a) / b)));
    const int loss = std::min(per_mille(1.0 / (1.0 + std::exp((s + a) / b))), 1000 - win);
    return {win, 1000 - win - loss, loss};
}

wdl_t wdl_of_verdict(int score) {
    if (score >= TB_WIN_FOUND) return {1000, 0, 0};
    if (score <= -TB_WIN_FOUND) return {0, 0, 1000};
    return {0, 1000, 0};
}
