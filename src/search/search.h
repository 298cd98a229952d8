// The search driver, the principal search and the quiescence search.
#pragma once

#include <atomic>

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

// The running search's request: set by the engine thread before the search starts, read by every
// worker, never written during the search.
extern search_request_t SearchRequest;
// Where the search reports, set when the engine thread starts.
extern reporter_t *SearchReporter;

// Tablebase use of the running search, set by worker 0 before the helpers start from the
// request's settings and the tables loaded.
struct search_tablebases_t {
    int probe_limit;    // probe nodes with at most this many pieces; 0: no probes
    int probe_depth;    // from this depth on
    bool rule50;        // cursed wins and blessed losses are draws
    bool root_ranked;   // the root moves were ranked and cut to those keeping the best result
    score_t root_score; // that result, shown while the search has no mate score
};

extern search_tablebases_t SearchTablebases;

extern int32_t Reductions[64][64];
void reductions_init();

// Runs one whole search on the worker's board, up to and including the best-move report for
// worker 0.
void engine_go(worker_t *worker);
// Both search the worker's own board.
score_t search(worker_t *worker, int depth, score_t alpha, score_t beta, searchstack_t *ss,
               bool pv_node);
score_t qsearch(worker_t *worker, score_t alpha, score_t beta, searchstack_t *ss, bool pv_node);
void sort_root_moves(rootmove_t *first, rootmove_t *last);

// Raised by worker 0 while its first iteration runs: a stop, a quit or a limit then waits for
// that iteration's end, so that every answer is a searched move (depth 1 takes microseconds).
extern std::atomic<bool> FirstIteration;

inline bool search_stopped() {
    const int order = EngineSend.load(std::memory_order_relaxed);
    // The hold is read only once a stop is due: the nodes of a running search pay nothing.
    return (order == SEND_STOP || order == SEND_QUIT) &&
           !FirstIteration.load(std::memory_order_relaxed);
}
