// Strength levels below full strength: which level the options ask for, what a level may
// search, how it picks its move among the best lines it found, and what a weakened search does
// differently (the search driver calls these at its steps).
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/types.h"

constexpr int SKILL_MAX_LEVEL = 20; // full strength
constexpr int SKILL_MIN_ELO = 1350;
constexpr int SKILL_MAX_ELO = 2850;
// A weakened search looks at up to this many root lines at least, to have moves to choose from.
constexpr int SKILL_LINES = 4;

// What the strength options ask for: a level in [0, 20], and whether that level was calibrated
// with the network. The Skill Levels below 20 and the lower UCI_Elo values were measured with the
// designed evaluation; the UCI_Elo values above its full strength, up to the network's, with the
// network. Level 20 is full strength with whichever evaluation Use NNUE picks.
struct skill_strength_t {
    double level;
    bool network;
};
// From UCI_Elo when UCI_LimitStrength is on, else from Skill Level; values out of range are
// clamped.
skill_strength_t skill_strength(bool limit_strength, int64_t elo, int64_t skill_level);
// The strength that plays at about `elo` on the scale of the calibration matches (fitted).
skill_strength_t skill_strength_for_elo(double elo);
// What a search plays: the level, and in `network` whether it evaluates with the network. A
// level calibrated with the network asks for more than the designed evaluation gives: without
// the network that is full strength. The other weakened levels keep the designed evaluation.
skill_strength_t skill_play(skill_strength_t asked, bool use_nnue);

inline bool skill_weakens(double level) { return level < SKILL_MAX_LEVEL; }

// What a weakened search may spend, on top of the limits of "go".
struct skill_budget_t {
    int depth;
    uint64_t nodes;
    int lines; // root lines searched at least: 2 .. SKILL_LINES, 1 with the network
};
// `network`: the level is one of the network's (the search evaluates with it).
skill_budget_t skill_budget(double level, bool network);

// splitmix64: small, seedable and good enough to scatter a choice.
struct skill_rng_t {
    uint64_t state;
    uint64_t next();
    double uniform(); // in [0, 1)
};
// A seed for the `draw`-th weakened choice of a search's owner: it differs from one draw to the
// next and from run to run.
uint64_t skill_seed(uint64_t draw);

struct skill_line_t {
    move_t move;
    score_t score;
};

// The index of the line to play among `count` searched lines (any order): each line scores its
// own value plus a random bonus of up to the level's scatter, and the highest sum wins. A line
// far below the best is never taken; at level 20 the best line always is.
size_t skill_pick(const skill_line_t *lines, size_t count, double level, skill_rng_t &rng);
// The largest bonus at a level, in centipawns.
int skill_scatter(double level);

// The weakened search. Below full strength the search spends the level's budget, searches a few
// more lines than it shows and plays one of them picked with the level's scatter.
struct worker_t;
struct rootmove_t;

// The search of `worker` plays below full strength.
bool skill_weakened(const worker_t *worker);
// Worker 0, before the helpers start: a weaker level spends less, within the limits of "go"
// (the depth limit and the clock's node limit are set already).
void skill_prepare(worker_t *worker);
// Worker 0, after line `worker->pv_line` of iteration `iteration` got its exact score: the lines
// noted so far are renewed from the root moves.
void skill_note(worker_t *worker, int iteration);
// Worker 0, after an iteration: the level's node budget is spent. It also ends searches that no
// limit stops (infinite, pondering), which hold their answer afterwards.
bool skill_budget_spent(const worker_t *worker);
// Worker 0, at the end: the weakened answer among the noted lines (the search's own best if none
// is noted), reported again as the first line, so that the last "info" shows the move played.
const rootmove_t *skill_answer(const worker_t *worker, const rootmove_t *best);
