// Time budgets of a search: a hard limit checked inside the search, a soft limit between
// iterations rescaled by the kind and stability of the best move, the score trend, the best
// move's share of the iteration's nodes and the position's complexity.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "search/params.h"
#include "search/request.h"

enum : int32_t { TIMEMAN_CLOCK = 0, TIMEMAN_MOVETIME = 1, TIMEMAN_NONE = 2 };

// Only worker 0 reads and writes one, so the fields are plain.
struct timeman_t {
    int64_t start;
    int32_t mode;
    bool pondering;
    uint64_t average_time;
    uint64_t maximal_time;
    uint64_t optimal_time;
    score_t prev_score;
    move_t prev_bestmove;
    int32_t stability;
    int32_t bestmove_type;
    // The request's limits as check_time applies them.
    bool infinite;
    bool ponder;
    uint64_t node_limit; // UINT64_MAX when none was given
    // The search's set, for its clock factors; it outlives the search.
    const search_params_t *params;
};

// Milliseconds on a monotonic clock: a step of the wall clock (time synchronisation, a suspended
// machine) must not move a deadline.
int64_t now_ms();

void timeman_init(timeman_t *tm, const board_t *board, const search_limits_t &limits,
                  int64_t move_overhead, const search_params_t *params);
// After an iteration: `best_share` is the part of its nodes the best move took, from 0 to 1;
// `complexity` how far in centipawns its score lies from the root's static evaluation (0 when
// there is none).
void timeman_update(timeman_t *tm, const board_t *board, move_t best_move, score_t score,
                    double best_share, int complexity = 0);
// Whether a hard limit ends the search now: the node limit, or the clock unless the search
// ponders before "ponderhit" or runs until "stop".
bool timeman_limit_reached(const timeman_t &tm, uint64_t nodes, bool ponderhit);
