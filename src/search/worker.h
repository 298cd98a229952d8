// The search threads' records, what one search shares between them, and the pool that owns
// both together with the threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "board/board.h"
#include "evaluate/pawns.h"
#include "nnue/accumulator.h"
#include "platform/platform.h"
#include "search/history.h"
#include "search/params.h"
#include "search/reporter.h"
#include "search/request.h"
#include "search/skill.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/syzygy.h"

constexpr size_t WORKER_STACK_SIZE = 4194304;
constexpr int MAX_WORKERS = 256; // the Threads option's upper bound
constexpr int MAX_PLIES = 240;
constexpr int PV_LENGTH = 512;

struct rootmove_t {
    move_t move;
    int32_t seldepth;
    score_t prev_score;
    score_t score;
    int32_t bound;  // of `score` in the window it was found in
    uint64_t nodes; // this worker's nodes below it in the current iteration
    move_t pv[PV_LENGTH];
};

// Big tables come from calloc, whose fresh pages cost nothing until they are touched.
struct free_delete_t {
    void operator()(void *block) const { std::free(block); }
};

// Tablebase use of the running search, set by worker 0 before the helpers start from the
// request's settings and the tables loaded.
struct search_tablebases_t {
    // Held from start_search to worker 0's end, so that no load replaces the tables the search
    // probes; empty without tables.
    syzygy_claim_t claim;
    int probe_limit;    // probe nodes with at most this many pieces; 0: no probes
    int probe_depth;    // from this depth on
    bool rule50;        // cursed wins and blessed losses are draws
    bool root_ranked;   // the root moves were ranked and cut to those keeping the best result
    score_t root_score; // that result, shown while the search has no mate score
};

// Strength levels: the best lines of the latest exact results, for the weakened choice at the
// end (a stop in the middle of an iteration leaves the root moves with scores of mixed depths).
struct skill_lines_t {
    rootmove_t lines[SKILL_LINES];
    int iteration[SKILL_LINES];
    int count;
};

struct worker_t;

// What one search shares between its threads. Worker 0 fills it before the helpers start; they
// only read it, except for the orders, which any thread may read at any time.
struct search_shared_t {
    search_request_t request;
    transposition_t *tt = nullptr;
    reporter_t *reporter = nullptr;
    std::vector<worker_t *> workers; // the pool's, worker 0 first

    search_tablebases_t tablebases{};
    int depth_limit = MAX_PLIES; // the deepest iteration
    int skill_line_count = 0;    // root lines a weakened search chooses among (0: full strength)
    // The root moves: the request's, or those of them the tables kept; the helpers copy them.
    root_list_t root_list{};

    // Worker 0's alone.
    timeman_t timeman{};
    skill_lines_t skill_lines{};
    uint64_t skill_draws = 0; // weakened choices made by this pool's searches, for their seeds
    // The line last shown as "multipv 1" (the answer must be that line), the first line of the
    // last finished iteration, and the answer.
    move_t shown_line[PV_LENGTH]{};
    rootmove_t last_finished{};
    const rootmove_t *played = nullptr;
    int32_t checks = 1000;      // nodes until the next look at the clock
    bool first_done = false;    // the first iteration is complete: a limit may end the search
    bool limit_reached = false; // a limit passed before that

    // Orders. `stop` makes every search thread unwind.
    std::atomic<bool> stop{false};
    std::atomic<bool> ponderhit{false};
    std::atomic<bool> answered{false}; // "bestmove" was sent

    uint64_t total_nodes() const;
    uint64_t total_tbhits() const;
};

class worker_pool_t;

// Workers start on cache-line boundaries: the node counter a thread bumps at every move must not
// share a line with the next worker's board, or the two threads slow each other down.
struct alignas(64) worker_t {
    int32_t idx;
    // The set of the evaluation the current search uses, and the reductions derived from it
    // (derived again only when a search takes another set).
    search_params_t params;
    reduction_table_t reductions;
    board_t board;
    // The worker's copy of the state records behind its root; storage reused by every search.
    std::vector<boardstack_t> root_stack;
    // Move-ordering knowledge (search/history.h), cleared for every search, or with
    // history_keep only for a new game (set stale by the pool's forget_histories).
    quiet_history_t quiet_history;
    continuation_history_t cont_history;
    counter_moves_t counter_moves;
    capture_history_t capture_history;
    correction_history_t correction;
    bool histories_stale = true;
    std::unique_ptr<pawn_table_t, free_delete_t> pawn_table;
    int32_t seldepth;
    int32_t verif_plies;
    // Written by its own thread only, read by the others for the totals.
    std::atomic<uint64_t> nodes_searched;
    std::atomic<uint64_t> tb_hits; // tablebase probes that answered
    // The root moves of the current search; room for every legal move is kept from the start.
    std::vector<rootmove_t> root_moves;
    uint64_t root_count;
    int32_t pv_line;
    search_shared_t *shared;
    transposition_t *tt; // the shared table, one step nearer for the search's probes
    worker_pool_t *pool;
    uint64_t search_id; // the pool's search that this helper's thread searched last
    // The learned evaluation's accumulators along the line searched, one per ply (last: the
    // calloc'd pages are touched only when the network is in use).
    nnue::accumulator_stack_t nnue;
};
static_assert(MAX_PLIES + 2 <= nnue::STACK_SIZE, "a move at every ply has its accumulator");

// A move or a null move made by the search counts one node of its worker.
inline void count_node(worker_t *w) {
    w->nodes_searched.store(w->nodes_searched.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
}

// A tablebase probe that answered, counted like a node.
inline void count_tbhit(worker_t *w) {
    w->tb_hits.store(w->tb_hits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

inline bool search_stopped(const worker_t *w) {
    return w->shared->stop.load(std::memory_order_relaxed);
}

// The search threads. Each worker has a thread of its own for the pool's lifetime, sleeping
// between searches; worker 0's thread runs every search from its start to "bestmove" and wakes
// the helpers for it. Commands talk to the pool from any thread.
class worker_pool_t {
  public:
    // What a worker's thread runs for each search: the search driver, which the pool's owner
    // hands in (the pool sits below the search it runs).
    using search_fn_t = void (*)(worker_t *);
    worker_pool_t(transposition_t *tt, reporter_t *reporter, search_fn_t search);
    ~worker_pool_t(); // stops a running search and joins every thread
    worker_pool_t(const worker_pool_t &) = delete;
    worker_pool_t &operator=(const worker_pool_t &) = delete;

    // Replaces the workers by `count` fresh ones (only while idle). False, with the pool in use
    // kept, when their memory cannot be had or would exceed `limit` bytes (0: no limit). A
    // helper whose thread cannot start is left out: size() tells how many there are; with no
    // worker at all (worker 0's thread failed) the pool is empty and cannot search.
    bool resize(int count, uint64_t limit);
    int size() const { return int(workers_.size()); }
    // Bytes a pool of `count` workers takes: records, pawn tables and thread stacks.
    static uint64_t bytes_for(int count);

    // Hands a search of `board` (its chain of state records is copied) to worker 0's thread and
    // returns at once; every later wait_idle waits for that search.
    void start_search(const board_t *board, const search_request_t &request);
    void wait_idle();
    bool is_searching();
    // "bestmove" of the running search is out (it only joins its helpers then).
    bool answered() const { return shared_.answered.load(std::memory_order_relaxed); }
    // Ends the running search as soon as its first iteration is complete, and releases an
    // answer held for "stop".
    void stop();
    void ponderhit();
    bool ponderhit_seen() const { return shared_.ponderhit.load(std::memory_order_relaxed); }

    uint64_t total_nodes() const { return shared_.total_nodes(); }
    uint64_t total_tbhits() const { return shared_.total_tbhits(); }
    void clear_pawn_tables();
    // A new game: what the searches learnt of moves is forgotten before the next one.
    void forget_histories();
    // A worker's record, for tests and for callers outside a search.
    worker_t *worker(int i) { return workers_[size_t(i)].get(); }

    // For worker 0's search driver.
    void wake_helpers();
    // Worker 0's search has ended: every helper unwinds at once.
    void stop_helpers();
    void join_helpers();
    // Waits without using the processor until "stop" (or "ponderhit" when `ponder`).
    void hold(bool ponder);
    // The first iteration is complete: a stop ordered before it takes effect now.
    void first_iteration_done();

    // Test hook: threads beyond the first `count` fail to start, as when the system refuses.
    void fail_threads_beyond(int count) { thread_limit_ = count; }

  private:
    struct worker_delete_t {
        void operator()(worker_t *w) const;
    };
    using worker_ptr = std::unique_ptr<worker_t, worker_delete_t>;

    search_shared_t shared_;
    search_fn_t search_;
    std::vector<worker_ptr> workers_;
    std::vector<platform_stack_t> stacks_;
    std::vector<platform_thread_t> threads_;

    std::mutex mutex_;
    std::condition_variable wake_; // threads sleep here between searches
    std::condition_variable done_; // commands and worker 0 wait here
    bool exit_ = false;            // the threads end
    bool job_ = false;             // worker 0 has a search to run
    bool searching_ = false;       // from start_search until worker 0 is idle again
    bool stop_ordered_ = false;    // "stop" or the end came for this search
    bool stop_armed_ = false;      // the first iteration is complete: a stop takes effect
    uint64_t search_id_ = 0;       // helpers search once per new id
    int running_helpers_ = 0;
    int thread_limit_ = MAX_WORKERS;

    static void thread_main(void *arg);
    void run(worker_t *w);
    void end_threads();
    bool build(int count, std::vector<worker_ptr> *workers, std::vector<platform_stack_t> *stacks);
};
