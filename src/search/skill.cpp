#include "search/skill.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// UCI_Elo to level, fitted from matches against stockfish at UCI_Elo with UCI_LimitStrength
// (tools/strength.py, 10+0.1): linear between the points, flat beyond the ends.
struct elo_point_t {
    double elo, level;
};
constexpr elo_point_t EloLevels[] = {
    {1350, 2.9}, {1450, 4.35}, {1765, 9.5}, {2098, 18.0}, {2200, 19.5}, {2430, 20.0},
};

// Node budget: NODES_AT_ZERO at level 0, doubling every 20 / NODE_DOUBLINGS levels.
constexpr double NODES_AT_ZERO = 1000;
constexpr double NODE_DOUBLINGS = 9;
// Largest random bonus at level 0; it shrinks linearly to nothing at level 20.
constexpr double SCATTER_AT_ZERO = 200;

} // namespace

double skill_level(bool limit_strength, int64_t elo, int64_t level) {
    if (limit_strength)
        return skill_level_for_elo(double(std::clamp<int64_t>(elo, SKILL_MIN_ELO, SKILL_MAX_ELO)));
    return double(std::clamp<int64_t>(level, 0, SKILL_MAX_LEVEL));
}

double skill_level_for_elo(double elo) {
    constexpr size_t n = sizeof EloLevels / sizeof EloLevels[0];
    if (elo <= EloLevels[0].elo) return EloLevels[0].level;
    for (size_t i = 1; i < n; ++i)
        if (elo < EloLevels[i].elo) {
            const elo_point_t &a = EloLevels[i - 1], &b = EloLevels[i];
            return a.level + (b.level - a.level) * (elo - a.elo) / (b.elo - a.elo);
        }
    return EloLevels[n - 1].level;
}

skill_budget_t skill_budget(double level) {
    level = std::clamp(level, 0.0, double(SKILL_MAX_LEVEL));
    skill_budget_t b;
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
