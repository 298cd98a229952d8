// The search's margins, reductions and clock factors as named values, in two sets: the designed
// evaluation's and the network's. The network scores on another scale and with other errors, so
// its set is tuned on its own; a search takes the set of the evaluation it uses when it starts.
#pragma once

#include <cstdint>

// Every search value in one list: its field, its default in the designed set and in the
// network's, and its bounds as a tuning option. V(field, designed, network, min, max) is a value
// of its own; A(field, size) is an array of values, whose elements follow it as
// E(field, index, option, designed, network, min, max). A tuner's option is named as the field
// (an element: `option`), in lower case, which no release option has (tools/spsa.py tells them
// apart so). Whole numbers, so that a tuner can set each one as a UCI spin; fractions are in
// hundredths. The network's defaults are the designed values until a tuned set wins its check
// matches against them. Bounds are wide enough for a tuner to move in, narrow enough that no value
// breaks the search: the divisors stay positive, the aspiration window widens (a delta of 4 or
// more grows by a quarter), and a history bonus stays within the gravity of 16384 (scale x
// depth^2 at most 64 x 16^2).
#define SEARCH_PARAMS(V, A, E)                                                                     \
    /* Razoring: at depth 1, a static evaluation this far below alpha goes to quiescence. */       \
    V(razor_margin, 150, 150, 0, 600)                                                              \
    /* Reverse futility: up to this depth, an evaluation this much per depth above beta            \
       returns. */                                                                                 \
    V(rfp_depth, 8, 8, 2, 14)                                                                      \
    V(rfp_margin, 80, 80, 20, 200)                                                                 \
    /* Null move: from this depth, reduced by base + depth / divisor + the evaluation's lead over  \
       beta in steps (at most so many); cut-offs deeper than the verification depth are            \
       verified. */                                                                                \
    V(nmp_depth, 3, 3, 1, 6)                                                                       \
    V(nmp_base, 3, 3, 1, 6)                                                                        \
    V(nmp_depth_divisor, 4, 4, 2, 8)                                                               \
    V(nmp_eval_step, 128, 128, 32, 400)                                                            \
    V(nmp_eval_max, 3, 3, 0, 6)                                                                    \
    V(nmp_verify_depth, 10, 10, 4, 20)                                                             \
    /* Late-move pruning: below this depth, quiets stop after (base or improving) x depth          \
       moves. */                                                                                   \
    V(lmp_depth, 6, 6, 2, 12)                                                                      \
    V(lmp_base, 5, 5, 2, 12)                                                                       \
    V(lmp_improving, 8, 8, 3, 20)                                                                  \
    /* Futility: up to this depth, quiets stop when eval + base + margin x depth is below          \
       alpha. */                                                                                   \
    V(futility_depth, 4, 4, 1, 10)                                                                 \
    V(futility_base, 240, 240, 0, 600)                                                             \
    V(futility_margin, 80, 80, 20, 250)                                                            \
    /* Exchange pruning: up to this depth, quiets losing margin x depth and captures losing        \
       margin x depth^2 are skipped. */                                                            \
    V(see_depth, 5, 5, 1, 10)                                                                      \
    V(see_quiet_margin, 80, 80, 10, 200)                                                           \
    V(see_noisy_margin, 25, 25, 5, 80)                                                             \
    /* Singular extensions: from this depth, below the hash score by margin x depth. */            \
    V(singular_depth, 9, 9, 4, 14)                                                                 \
    V(singular_margin, 1, 1, 1, 6)                                                                 \
    /* Late-move reductions: ln(depth) x ln(moves) x 100 / divisor - base / 100; one less per      \
       so much history. */                                                                         \
    V(lmr_depth, 3, 3, 2, 6)                                                                       \
    V(lmr_divisor, 126, 126, 60, 300)                                                              \
    V(lmr_base, 134, 134, -100, 300)                                                               \
    V(lmr_history_divisor, 4000, 4000, 1000, 16000)                                                \
    /* Quiescence futility: a capture that cannot lift the score this much above alpha. */         \
    V(qs_futility_margin, 354, 354, 50, 800)                                                       \
    /* Aspiration windows: from this iteration on, this half-width first. */                       \
    V(aspiration_depth, 10, 10, 1, 20)                                                             \
    V(aspiration_delta, 15, 15, 5, 60)                                                             \
    /* History: bonus scale x depth^2 up to the depth, the flat bonus deeper. */                   \
    V(history_depth, 12, 12, 4, 16)                                                                \
    V(history_scale, 32, 32, 8, 64)                                                                \
    V(history_deep_bonus, 40, 40, 0, 8000)                                                         \
    /* History without the cliff: slope x depth - offset, within 0 and the cap (slope 0: the       \
       quadratic bonus above). The cap stays well inside the gravity of 16384. */                  \
    V(history_linear_slope, 0, 0, 0, 600)                                                          \
    V(history_linear_offset, 100, 100, -500, 1000)                                                 \
    V(history_linear_cap, 2000, 2000, 200, 8000)                                                   \
    /* Singular extensions' additions: two plies for a move singular by this margin more (0:       \
       off), the multi-cut and the negative extension (0: off). */                                 \
    V(singular_double_margin, 0, 0, 0, 200)                                                        \
    V(singular_multicut, 0, 0, 0, 1)                                                               \
    V(singular_negative, 0, 0, 0, 1)                                                               \
    /* Capture history orders captures among like victims (0: least valuable attacker first). */   \
    V(capture_history, 0, 0, 0, 1)                                                                 \
    /* ProbCut: from this depth, captures searched against beta + margin (margin 0: off). */       \
    V(probcut_depth, 5, 5, 3, 10)                                                                  \
    V(probcut_margin, 0, 0, 0, 500)                                                                \
    /* Aspiration: a window that failed high is searched again up to so many plies shallower       \
       (0: at the same depth). */                                                                  \
    V(aspiration_fail_high_cut, 0, 0, 0, 3)                                                        \
    /* Internal iterative reduction: from this depth, a node without a hash move is searched a     \
       ply shallower (0: off), with iir_pv_cut only on the principal line and at cut nodes. */     \
    V(iir_depth, 0, 0, 0, 12)                                                                      \
    V(iir_pv_cut, 0, 0, 0, 1)                                                                      \
    /* Late-move reductions: so many plies more for a quiet at an expected cut node (0: none). */  \
    V(lmr_cut_node, 0, 0, 0, 3)                                                                    \
    /* History pruning: up to this depth, quiets whose histories sum below -margin x depth are     \
       skipped (margin 0: off). */                                                                 \
    V(history_prune_depth, 3, 3, 1, 8)                                                             \
    V(history_prune_margin, 0, 0, 0, 8000)                                                         \
    /* Reductions read the continuation histories beside the quiet history (0: only the quiet      \
       history). */                                                                                \
    V(lmr_cont_history, 0, 0, 0, 1)                                                                \
    /* The continuation history four plies back (the side's own move before its last) beside       \
       the ones one and two plies back, in ordering, reductions, pruning and the bonus (0:         \
       those two only). */                                                                         \
    V(cont_history_4ply, 0, 0, 0, 1)                                                               \
    /* Quiescence in check: once an evasion has a score, the quiet evasions left are skipped       \
       (0: every evasion is searched). */                                                          \
    V(qs_evasion_prune, 0, 0, 0, 1)                                                                \
    /* Exchange pruning of captures, with capture_history: the margin moves by the capture's       \
       history over this divisor (0: by the exchange alone). */                                    \
    V(see_capture_history_divisor, 0, 0, 0, 1000)                                                  \
    /* Histories kept from one search to the next, forgotten at a new game (0: every search        \
       starts afresh). */                                                                          \
    V(history_keep, 0, 1, 0, 1)                                                                    \
    /* Correction history: the weights, in hundredths, of the pawn and the non-pawn corrections    \
       added to the static evaluation (0: off). */                                                 \
    V(corr_pawn_weight, 0, 100, 0, 300)                                                            \
    V(corr_non_pawn_weight, 0, 100, 0, 300)                                                        \
    /* The clock: moves to go when none is given, and the soft limit's scales in hundredths by     \
       the kind of best move (search/timeman.cpp) and by its stability (iterations unchanged). */  \
    V(tm_moves_to_go, 40, 40, 10, 80)                                                              \
    A(tm_type_scale, 8)                                                                            \
    E(tm_type_scale, 0, tm_type_scale_single_reply, 20, 20, 5, 300)                                \
    E(tm_type_scale, 1, tm_type_scale_promotion, 45, 45, 5, 300)                                   \
    E(tm_type_scale, 2, tm_type_scale_winning_capture, 50, 50, 5, 300)                             \
    E(tm_type_scale, 3, tm_type_scale_safe_check, 85, 85, 5, 300)                                  \
    E(tm_type_scale, 4, tm_type_scale_capture, 95, 95, 5, 300)                                     \
    E(tm_type_scale, 5, tm_type_scale_safe_quiet, 100, 100, 5, 300)                                \
    E(tm_type_scale, 6, tm_type_scale_unsafe_check, 120, 120, 5, 300)                              \
    E(tm_type_scale, 7, tm_type_scale_unsafe_quiet, 140, 140, 5, 300)                              \
    A(tm_stability_scale, 5)                                                                       \
    E(tm_stability_scale, 0, tm_stability_scale_0, 250, 250, 25, 400)                              \
    E(tm_stability_scale, 1, tm_stability_scale_1, 120, 120, 25, 400)                              \
    E(tm_stability_scale, 2, tm_stability_scale_2, 90, 90, 25, 400)                                \
    E(tm_stability_scale, 3, tm_stability_scale_3, 80, 80, 25, 400)                                \
    E(tm_stability_scale, 4, tm_stability_scale_4, 75, 75, 25, 400)                                \
    /* The soft limit's scale by the share of the last iteration's nodes spent on its best move,   \
       in hundredths: base - slope x share (a best move that took less of the effort is less       \
       certain). Base 100 and slope 0 leave the limit as it is. */                                 \
    V(tm_node_base, 100, 100, 50, 400)                                                             \
    V(tm_node_slope, 0, 0, 0, 300)                                                                 \
    /* The soft limit's scale by complexity: up to this many hundredths more time as the best      \
       score lies further from the root's static evaluation, in full at 200 cp (0: none). */       \
    V(tm_complexity, 0, 0, 0, 300)

#define SEARCH_PARAM_FIELD_(field, ...) int32_t field;
#define SEARCH_PARAM_ARRAY_(field, size) int32_t field[size];
#define SEARCH_PARAM_NONE_(...)
struct search_params_t {
    SEARCH_PARAMS(SEARCH_PARAM_FIELD_, SEARCH_PARAM_ARRAY_, SEARCH_PARAM_NONE_)

    bool operator==(const search_params_t &) const = default;
};

#define SEARCH_PARAM_SET_(field, designed, network, ...) p.field = use_network ? network : designed;
#define SEARCH_PARAM_SET_ELEMENT_(field, index, option, designed, network, ...)                    \
    p.field[index] = use_network ? network : designed;
// The designed set, or with `use_network` the network's, from the list.
constexpr search_params_t make_search_params(bool use_network) {
    search_params_t p{};
    SEARCH_PARAMS(SEARCH_PARAM_SET_, SEARCH_PARAM_NONE_, SEARCH_PARAM_SET_ELEMENT_)
    return p;
}

// The designed evaluation's set: the values the search was built with.
inline constexpr search_params_t DESIGNED_PARAMS = make_search_params(false);
// The network's set.
inline constexpr search_params_t NETWORK_PARAMS = make_search_params(true);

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
#define SEARCH_PARAM_ONE_(...) +1
// Every value of the list, each a tuning option (in a tuning build).
constexpr int SEARCH_PARAM_COUNT =
    0 SEARCH_PARAMS(SEARCH_PARAM_ONE_, SEARCH_PARAM_NONE_, SEARCH_PARAM_ONE_);
extern const search_param_t SearchParams[SEARCH_PARAM_COUNT];

// Late-move reductions by depth and move number, derived from a set.
struct reduction_table_t {
    int32_t r[64][64];
};
void fill_reductions(reduction_table_t *table, const search_params_t &params);
