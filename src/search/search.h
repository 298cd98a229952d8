// The search driver, the principal search and the quiescence search.
#pragma once

#include "search/worker.h"

struct searchstack_t {
    int32_t ply;
    score_t static_eval;
    move_t killers[2];
    move_t excluded_move;
    move_t current_move;
    move_t *pv;
    piece_history_t *cont_hist;
};

constexpr int SEARCH_STACK_SIZE = 256;
constexpr int ROOT_ENTRY = 2; // two zeroed entries before the root

extern int32_t Reductions[64][64];
void reductions_init();

// Runs one whole search on the worker's board, up to and including "bestmove" for worker 0.
void *engine_go(board_t *board);
score_t search(board_t *board, int depth, score_t alpha, score_t beta, searchstack_t *ss,
               bool pv_node);
score_t qsearch(board_t *board, score_t alpha, score_t beta, searchstack_t *ss, bool pv_node);
void sort_root_moves(rootmove_t *first, rootmove_t *last);
void print_pv(const board_t *board, const rootmove_t *root_move, int multipv, int iteration,
              uint64_t elapsed, int bound);

inline bool search_stopped() {
    int order = EngineSend.load(std::memory_order_relaxed);
    return order == SEND_STOP || order == SEND_QUIT;
}
