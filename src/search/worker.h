// The engine thread's handshake with the command loop, and the pool of search workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "board/board.h"
#include "evaluate/pawns.h"
#include "nnue/accumulator.h"
#include "platform/platform.h"
#include "search/reporter.h"
#include "search/request.h"

enum : int8_t { ENGINE_THINKING = 0, ENGINE_WAITING = 1 };
enum : int { SEND_NOTHING = 0, SEND_THINK = 1, SEND_STOP = 2, SEND_QUIT = 3 };

extern std::mutex &EngineMutex;
extern std::condition_variable &EngineCond;
extern std::atomic<int8_t> EngineMode;
extern std::atomic<int> EngineSend;
extern std::atomic<bool> EnginePonderhit;
// Set once the running search has sent its answer; cleared when the engine thread is idle again.
extern std::atomic<bool> EngineAnswered;

constexpr size_t WORKER_STACK_SIZE = 4194304;
constexpr int MAX_WORKERS = 256; // the Threads option's upper bound
constexpr int MAX_PLIES = 240;
constexpr int PV_LENGTH = 512;

struct rootmove_t {
    move_t move;
    int32_t seldepth;
    score_t prev_score;
    score_t score;
    move_t pv[PV_LENGTH];
};

typedef int32_t piece_history_t[16][64];

// Workers start on cache-line boundaries: the node counter a thread bumps at every move must not
// share a line with the next worker's board, or the two threads slow each other down.
struct alignas(64) worker_t {
    int32_t idx;
    board_t board;
    boardstack_t *root_stack;
    int32_t history[2][4096];
    piece_history_t cont_history[16][64];
    move_t counter_moves[16][64];
    pawn_table_t *pawn_table;
    int32_t seldepth;
    int32_t verif_plies;
    // Written by its own thread only, read by worker 0 for the totals.
    std::atomic<uint64_t> nodes_searched;
    std::atomic<uint64_t> tb_hits; // tablebase probes that answered
    rootmove_t *root_moves;
    uint64_t root_count;
    int32_t pv_line;
    platform_thread_t thread;
    // One bit per cont_history slice (piece code, destination) a move has selected since the
    // last clearing: only those can be non-zero, so only those need zeroing.
    uint64_t cont_touched[16];
    // The learned evaluation's accumulators along the line searched, one per ply.
    nnue::accumulator_stack_t nnue;
};
static_assert(MAX_PLIES + 2 <= nnue::STACK_SIZE, "a move at every ply has its accumulator");

struct worker_pool_t {
    int32_t size;
    int32_t checks;
    worker_t *workers;
};

extern worker_pool_t WPool;

// A move or a null move made by the search counts one node of its worker.
inline void count_node(worker_t *w) {
    w->nodes_searched.store(w->nodes_searched.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
}

// A tablebase probe that answered, counted like a node.
inline void count_tbhit(worker_t *w) {
    w->tb_hits.store(w->tb_hits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Starts the engine thread, which reports through `reporter`, and waits until it is idle;
// false on failure.
bool engine_thread_start(reporter_t *reporter);
// Waits for the engine thread to end (after SEND_QUIT).
void engine_thread_join();
// Hands a search of `board` (with its chain of state records, copied here) to the idle engine
// thread and returns at once; every later wait_engine_idle waits for that search.
void engine_start_search(const board_t *board, const search_request_t &request);
void wait_engine_idle();
// Orders a stop or the end (SEND_STOP / SEND_QUIT) under the lock, then signals.
void engine_send(int order);
// Whether a search runs, read under the lock.
bool engine_is_searching();

// A pool of `count` workers; at start-up a failure is fatal.
void wpool_init(int count);
// The same for a pool that exists: false, with the pool in use kept, when the memory cannot be
// had (or would exceed `limit` bytes).
bool wpool_try_resize(int count, uint64_t limit);
// Bytes a pool of `count` workers takes: records, pawn tables and helper stacks.
uint64_t wpool_bytes(int count);
void wpool_release();
uint64_t wpool_total_nodes();
uint64_t wpool_total_tbhits();
// Starts the thread of a helper worker on the stack its pool keeps for it; false on failure.
bool start_worker_thread(worker_t *w, void (*run)(void *), void *arg);
void wpool_clear_pawn_tables();
