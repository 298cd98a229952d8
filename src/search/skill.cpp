#include "search/skill.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "search/report.h"
#include "search/worker.h"

namespace {

// UCI_Elo to level, fitted from matches against stockfish at UCI_Elo with UCI_LimitStrength
// (tools/strength.py, 10+0.1): linear between the points, flat beyond the ends. Two points at
// one UCI_Elo switch the evaluation: the designed one's full strength (about 2420) is about the
// network's level 19.3, so from there up the network's levels play.
struct elo_point_t {
    double elo, level;
    bool network;
};
constexpr elo_point_t EloLevels[] = {
    {1350, 2.9, false},  {1450, 4.35, false}, {1765, 9.5, false},
    {2098, 18.0, false}, {2200, 19.5, false}, {2400, 19.95, false},
    {2400, 19.26, true}, {2494, 19.6, true},  {2575, 20.0, true},
};
constexpr size_t ELO_POINTS = sizeof EloLevels / sizeof EloLevels[0];

// Each stretch between two points interpolates one evaluation's levels, and they rise. A
// designed point stays below full strength, which plays with the network by default.
constexpr bool elo_points_sound() {
    for (size_t i = 0; i < ELO_POINTS; ++i) {
        const elo_point_t &b = EloLevels[i];
        if (!b.network && b.level >= SKILL_MAX_LEVEL) return false;
        if (i == 0) continue;
        const elo_point_t &a = EloLevels[i - 1];
        if (b.elo < a.elo || (b.elo > a.elo && a.network != b.network)) return false;
        if (a.network == b.network && b.level < a.level) return false;
    }
    return true;
}
static_assert(elo_points_sound(), "UCI_Elo points must rise, one evaluation per stretch");

// Node budget: NODES_AT_ZERO at level 0, doubling every 20 / NODE_DOUBLINGS levels.
constexpr double NODES_AT_ZERO = 1000;
constexpr double NODE_DOUBLINGS = 9;
// The network's levels search one line, weakened by the node budget alone: a second line costs
// its slower search far more than the designed evaluation's (two lines under a budget held its
// levels 19 to 19.99 at about 2370-2400, 200 below full strength), and one line loses strength
// smoothly as the budget shrinks (about 155 Elo a doubling between 200 and 460 thousand
// nodes). NETWORK_NODES_AT_19 at level 19, doubling NETWORK_DOUBLINGS times per level.
constexpr double NETWORK_NODES_AT_19 = 200000;
constexpr double NETWORK_DOUBLINGS = 2;
// Largest random bonus at level 0; it shrinks linearly to nothing at level 20.
constexpr double SCATTER_AT_ZERO = 200;

} // namespace

skill_strength_t skill_strength(bool limit_strength, int64_t elo, int64_t level) {
    if (limit_strength)
        return skill_strength_for_elo(
            double(std::clamp<int64_t>(elo, SKILL_MIN_ELO, SKILL_MAX_ELO)));
    const double l = double(std::clamp<int64_t>(level, 0, SKILL_MAX_LEVEL));
    return {l, false};
}

skill_strength_t skill_strength_for_elo(double elo) {
    if (elo <= EloLevels[0].elo) return {EloLevels[0].level, EloLevels[0].network};
    for (size_t i = 1; i < ELO_POINTS; ++i)
        if (elo < EloLevels[i].elo) {
            const elo_point_t &a = EloLevels[i - 1], &b = EloLevels[i];
            return {a.level + (b.level - a.level) * (elo - a.elo) / (b.elo - a.elo), b.network};
        }
    return {EloLevels[ELO_POINTS - 1].level, EloLevels[ELO_POINTS - 1].network};
}

skill_strength_t skill_play(skill_strength_t asked, bool use_nnue) {
    if (asked.network && !use_nnue) return {double(SKILL_MAX_LEVEL), false};
    return {asked.level, use_nnue && (asked.network || !skill_weakens(asked.level))};
}

skill_budget_t skill_budget(double level, bool network) {
    level = std::clamp(level, 0.0, double(SKILL_MAX_LEVEL));
    skill_budget_t b;
    if (network) {
        b.depth = std::numeric_limits<int>::max(); // no cap
        b.nodes = uint64_t(NETWORK_NODES_AT_19 * std::exp2((level - 19) * NETWORK_DOUBLINGS));
        b.lines = 1;
        return b;
    }
    // The depth cap binds at the lowest levels, where the node budget is too coarse to.
    b.depth = 1 + int(level);
    b.nodes = uint64_t(NODES_AT_ZERO * std::exp2(level * NODE_DOUBLINGS / SKILL_MAX_LEVEL));
    // Every extra line costs the levels near full strength more than their choice needs.
    b.lines = level < 16 ? SKILL_LINES : level < 18 ? SKILL_LINES - 1 : SKILL_LINES - 2;
    return b;
}

uint64_t skill_rng_t::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double skill_rng_t::uniform() { return double(next() >> 11) * 0x1.0p-53; }

uint64_t skill_seed(uint64_t draw) {
    const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return t ^ (draw * 0xD1B54A32D192ED03ull);
}

int skill_scatter(double level) {
    level = std::clamp(level, 0.0, double(SKILL_MAX_LEVEL));
    return int(SCATTER_AT_ZERO * (SKILL_MAX_LEVEL - level) / SKILL_MAX_LEVEL);
}

size_t skill_pick(const skill_line_t *lines, size_t count, double level, skill_rng_t &rng) {
    const double scatter = skill_scatter(level);
    size_t chosen = 0;
    double best = -1e18;
    for (size_t i = 0; i < count; ++i) {
        // One draw per line, also at full strength, so that the sequence does not depend on it.
        const double value = lines[i].score + scatter * rng.uniform();
        if (value > best) best = value, chosen = i;
    }
    return chosen;
}

bool skill_weakened(const worker_t *worker) {
    return skill_weakens(worker->shared->request.skill_level);
}

void skill_prepare(worker_t *worker) {
    search_shared_t &shared = *worker->shared;
    shared.skill_lines.count = 0;
    shared.skill_line_count = 0;
    if (!skill_weakened(worker)) return;
    // A weakened search with the network plays one of the network's levels.
    const skill_budget_t budget = skill_budget(shared.request.skill_level, shared.request.use_nnue);
    shared.skill_line_count = budget.lines;
    shared.depth_limit = std::min(shared.depth_limit, budget.depth);
    shared.timeman.node_limit = std::min(shared.timeman.node_limit, budget.nodes);
}

void skill_note(worker_t *worker, int iteration) {
    if (worker->idx != 0 || !skill_weakened(worker)) return;
    // The first `done` root moves have just got exact scores; the lines noted before for other
    // moves fill up the rest, best first, up to the level's count (at most SKILL_LINES).
    const int done = worker->pv_line, lines = worker->shared->skill_line_count;
    skill_lines_t &noted = worker->shared->skill_lines;
    skill_lines_t fresh;
    fresh.count = 0;
    for (int i = 0; i < done && fresh.count < lines; ++i) {
        fresh.lines[fresh.count] = worker->root_moves[i];
        fresh.iteration[fresh.count++] = iteration;
    }
    const int kept = fresh.count;
    for (int i = 0; i < noted.count && fresh.count < lines; ++i) {
        bool seen = false;
        for (int j = 0; j < kept; ++j) seen |= fresh.lines[j].move == noted.lines[i].move;
        if (seen) continue;
        fresh.lines[fresh.count] = noted.lines[i];
        fresh.iteration[fresh.count++] = noted.iteration[i];
    }
    noted = fresh;
}

bool skill_budget_spent(const worker_t *worker) {
    return skill_weakened(worker) &&
           worker->shared->total_nodes() >= worker->shared->timeman.node_limit;
}

const rootmove_t *skill_answer(const worker_t *worker, const rootmove_t *best) {
    const skill_lines_t &noted = worker->shared->skill_lines;
    if (noted.count == 0) return best;
    skill_line_t lines[SKILL_LINES];
    for (int i = 0; i < noted.count; ++i) lines[i] = {noted.lines[i].move, noted.lines[i].score};
    skill_rng_t rng{skill_seed(worker->shared->skill_draws++)};
    const size_t k =
        skill_pick(lines, size_t(noted.count), worker->shared->request.skill_level, rng);
    report_line(worker, &noted.lines[k], 1, noted.iteration[k], search_elapsed_ms(worker),
                EXACT_BOUND);
    return &noted.lines[k];
}
