// The staged move picker: hash move, good captures, killers, counter move, quiets, bad captures.
#pragma once

#include "movegen/movegen.h"
#include "search/worker.h"

enum : int32_t {
    STAGE_TT,
    STAGE_GEN_CAPTURES,
    STAGE_GOOD_CAPTURES,
    STAGE_KILLER1,
    STAGE_KILLER2,
    STAGE_COUNTER,
    STAGE_GEN_QUIETS,
    STAGE_QUIETS,
    STAGE_BAD_CAPTURES,
    STAGE_EVASION_TT,
    STAGE_GEN_EVASIONS,
    STAGE_EVASIONS
};

struct movepick_t {
    movelist_t list;
    extmove_t *cur;
    extmove_t *bad_end;
    bool in_qsearch;
    int32_t stage;
    move_t tt_move;
    move_t killers[2];
    move_t counter;
    const board_t *board;
    const worker_t *worker;
    const piece_history_t *cont_hist[3];
};

// Sets up the picker for a node. `prev1`/`prev2`/`prev4` are the continuation-history slices of
// the moves one, two and four plies back (null after a null move, before the root, or where the
// set does not read it), `prev_move` the last move.
void movepick_init(movepick_t *mp, bool in_qsearch, const board_t *board, const worker_t *worker,
                   move_t tt_move, const move_t killers[2], move_t prev_move,
                   const piece_history_t *prev1, const piece_history_t *prev2,
                   const piece_history_t *prev4 = nullptr);
move_t movepick_next_move(movepick_t *mp, bool skip_quiets);
