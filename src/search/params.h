// The search's margins, reductions and clock factors as named values, in two sets: the designed
// evaluation's and the network's. The network scores on another scale and with other errors, so
// its set is tuned on its own; a search takes the set of the evaluation it uses when it starts.
#pragma once

#include <cstdint>

// Whole numbers, so that a tuner can set each one as a UCI spin; fractions are in hundredths.
struct search_params_t {
    // Razoring: at depth 1, a static evaluation this far below alpha goes to quiescence.
    int32_t razor_margin;
    // Reverse futility: up to this depth, an evaluation this much per depth above beta returns.
    int32_t rfp_depth;
    int32_t rfp_margin;
    // Null move: from this depth, reduced by base + depth / divisor + the evaluation's lead over
    // beta in steps (at most so many); cut-offs deeper than the verification depth are verified.
    int32_t nmp_depth;
    int32_t nmp_base;
    int32_t nmp_depth_divisor;
    int32_t nmp_eval_step;
    int32_t nmp_eval_max;
    int32_t nmp_verify_depth;
    // Late-move pruning: below this depth, quiets stop after (base or improving) x depth moves.
    int32_t lmp_depth;
    int32_t lmp_base;
    int32_t lmp_improving;
    // Futility: up to this depth, quiets stop when eval + base + margin x depth is below alpha.
    int32_t futility_depth;
    int32_t futility_base;
    int32_t futility_margin;
    // Exchange pruning: up to this depth, quiets losing margin x depth and captures losing
    // margin x depth^2 are skipped.
    int32_t see_depth;
    int32_t see_quiet_margin;
    int32_t see_noisy_margin;
    // Singular extensions: from this depth, below the hash score by margin x depth.
    int32_t singular_depth;
    int32_t singular_margin;
    // Late-move reductions: ln(depth) x ln(moves) x 100 / divisor - base / 100; one less per
    // so much history.
    int32_t lmr_depth;
    int32_t lmr_divisor;
    int32_t lmr_base;
    int32_t lmr_history_divisor;
    // Quiescence futility: a capture that cannot lift the score this much above alpha.
    int32_t qs_futility_margin;
    // Aspiration windows: from this iteration on, this half-width first.
    int32_t aspiration_depth;
    int32_t aspiration_delta;
    // History: bonus scale x depth^2 up to the depth, the flat bonus deeper.
    int32_t history_depth;
    int32_t history_scale;
    int32_t history_deep_bonus;
    // The clock: moves to go when none is given, and the soft limit's scales in hundredths by
    // the kind of best move (search/timeman.cpp) and by its stability (iterations unchanged).
    int32_t tm_moves_to_go;
    int32_t tm_type_scale[8];
    int32_t tm_stability_scale[5];
    // The soft limit's scale by the share of the last iteration's nodes spent on its best move,
    // in hundredths: base - slope x share (a best move that took less of the effort is less
    // certain). Base 100 and slope 0 leave the limit as it is.
    int32_t tm_node_base;
    int32_t tm_node_slope;

    bool operator==(const search_params_t &) const = default;
};

// The designed evaluation's set: the values the search was built with.
inline constexpr search_params_t DESIGNED_PARAMS = {
    .razor_margin = 150,
    .rfp_depth = 8,
    .rfp_margin = 80,
    .nmp_depth = 3,
    .nmp_base = 3,
    .nmp_depth_divisor = 4,
    .nmp_eval_step = 128,
    .nmp_eval_max = 3,
    .nmp_verify_depth = 10,
    .lmp_depth = 6,
    .lmp_base = 5,
    .lmp_improving = 8,
    .futility_depth = 4,
    .futility_base = 240,
    .futility_margin = 80,
    .see_depth = 5,
    .see_quiet_margin = 80,
    .see_noisy_margin = 25,
    .singular_depth = 9,
    .singular_margin = 1,
    .lmr_depth = 3,
    .lmr_divisor = 126,
    .lmr_base = 134,
    .lmr_history_divisor = 4000,
    .qs_futility_margin = 354,
    .aspiration_depth = 10,
    .aspiration_delta = 15,
    .history_depth = 12,
    .history_scale = 32,
    .history_deep_bonus = 40,
    .tm_moves_to_go = 40,
    .tm_type_scale = {20, 45, 50, 85, 95, 100, 120, 140},
    .tm_stability_scale = {250, 120, 90, 80, 75},
    .tm_node_base = 100,
    .tm_node_slope = 0,
};

// The network's set: the designed values until a tuned set wins its check matches against them.
inline constexpr search_params_t NETWORK_PARAMS = DESIGNED_PARAMS;

// A tuning build (QUARN_TUNE) offers the network's set as UCI options; a release build does not.
#ifdef QUARN_TUNE
inline constexpr bool TUNING_BUILD = true;
#else
inline constexpr bool TUNING_BUILD = false;
#endif

// One value of the set as a tuner sees it: its option name, its bounds and where it lives.
struct search_param_t {
    const char *name;
    int32_t min, max;
    int32_t &(*field)(search_params_t &);
};
constexpr int SEARCH_PARAM_COUNT = 46;
extern const search_param_t SearchParams[SEARCH_PARAM_COUNT];

// Late-move reductions by depth and move number, derived from a set.
struct reduction_table_t {
    int32_t r[64][64];
};
void fill_reductions(reduction_table_t *table, const search_params_t &params);
