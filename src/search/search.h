// The search driver, the principal search and the quiescence search.
#pragma once

#include "search/worker.h"

struct searchstack_t {
    int32_t ply;
    score_t static_eval;
    killers_t killers;
    move_t excluded_move;
    move_t current_move;
    move_t *pv;
    piece_history_t *cont_hist;
    int32_t double_extensions; // on the line to this node
};

constexpr int SEARCH_STACK_SIZE = 256;
constexpr int ROOT_ENTRY = 4; // zeroed entries before the root: the histories look four back

// Runs one whole search on the worker's board, up to and including the best-move report for
// worker 0, which also wakes and joins the helpers.
void engine_go(worker_t *worker);
// Both search the worker's own board.
// `cut_node`: a zero-window node whose parent expects it to fail high (its own moves then expect
// their replies to fail low), for the reductions and pruning that weigh that.
score_t search(worker_t *worker, int depth, score_t alpha, score_t beta, searchstack_t *ss,
               bool pv_node, bool cut_node = false);
score_t qsearch(worker_t *worker, score_t alpha, score_t beta, searchstack_t *ss, bool pv_node);
void sort_root_moves(rootmove_t *first, rootmove_t *last);

// Called at every node of worker 0; looks at the clock and the node count once per 1000 calls
// and stops the search when a limit is reached (after the first iteration).
void check_time(worker_t *main);
