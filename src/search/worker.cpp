#include "search/worker.h"

#include <cstdlib>
#include <type_traits>

#include "io/output.h"
#include "search/search.h"
#include "search/zeroing.h"

// Never destroyed: a process that ends without the teardown (a fuzzer) must not wait at exit for
// the engine thread that still sleeps on them.
std::mutex &EngineMutex = *new std::mutex;
std::condition_variable &EngineCond = *new std::condition_variable;
std::atomic<int8_t> EngineMode{ENGINE_THINKING};
std::atomic<int> EngineSend{SEND_NOTHING};
std::atomic<bool> EnginePonderhit{false};
std::atomic<bool> EngineAnswered{false};

worker_pool_t WPool;

namespace {

constexpr auto RELAXED = std::memory_order_relaxed;

// The next search, handed over under the lock: the position with its own copy of the state
// records, and the request.
board_t PendingBoard;
boardstack_t *PendingStack = nullptr;
search_request_t PendingRequest;

platform_thread_t EngineHandle;
bool EngineRunning = false;

void engine_thread(void *) {
    std::unique_lock<std::mutex> lock(EngineMutex);
    EngineMode.store(ENGINE_WAITING, RELAXED);
    EngineCond.notify_all();

    while (EngineSend.load(RELAXED) != SEND_QUIT) {
        EngineCond.wait(lock);
        // "go" marks the engine thinking; a "stop" or "quit" that overwrote SEND_THINK before this
        // thread woke must still get its search (it ends at once) so that the waiters are released.
        if (EngineMode.load(RELAXED) != ENGINE_THINKING) continue;
        if (EngineSend.load(RELAXED) == SEND_THINK) EngineSend.store(SEND_NOTHING, RELAXED);
        worker_t *w = &WPool.workers[0];
        w->board = PendingBoard;
        w->root_stack = PendingStack;
        PendingStack = nullptr;
        SearchRequest = PendingRequest;

        lock.unlock();
        engine_go(w);
        lock.lock();

        EngineAnswered.store(false, RELAXED);
        EngineMode.store(ENGINE_WAITING, RELAXED);
        EngineCond.notify_all();
    }
}

// Workers live in a calloc'd block, placed on a cache-line boundary, and are released by free.
// Helper threads run on stacks that live as long as the pool: a fresh thread stack for every
// search is mapped, faulted in and handed back each time, which costs a short search with many
// threads more than it can spare.
static_assert(std::is_aggregate_v<worker_t> && std::is_trivially_destructible_v<worker_t>);

} // namespace

bool engine_thread_start(reporter_t *reporter) {
    SearchReporter = reporter;
    if (!platform_thread_start(&EngineHandle, engine_thread, nullptr, WORKER_STACK_SIZE))
        return false;
    EngineRunning = true;
    wait_engine_idle();
    return true;
}

// Joined at teardown so that the pool is never released under a running thread.
void engine_thread_join() {
    if (EngineRunning) platform_thread_join(&EngineHandle);
    EngineRunning = false;
}

void engine_start_search(const board_t *board, const search_request_t &request) {
    boardstack_t *stack = dup_boardstack(board->stack);
    std::lock_guard<std::mutex> hold(EngineMutex);
    PendingBoard = *board;
    PendingBoard.stack = stack;
    PendingStack = stack;
    PendingRequest = request;
    EngineSend.store(SEND_THINK, RELAXED);
    EnginePonderhit.store(false, RELAXED);
    EngineMode.store(ENGINE_THINKING, RELAXED);
    EngineCond.notify_all();
}

void wait_engine_idle() {
    std::unique_lock<std::mutex> lock(EngineMutex);
    EngineCond.wait(lock, [] { return EngineMode.load(RELAXED) == ENGINE_WAITING; });
}

void engine_send(int order) {
    {
        std::lock_guard<std::mutex> hold(EngineMutex);
        EngineSend.store(order, RELAXED);
    }
    EngineCond.notify_all();
}

bool engine_is_searching() {
    std::lock_guard<std::mutex> hold(EngineMutex);
    return EngineMode.load(RELAXED) != ENGINE_WAITING;
}

namespace {

struct pool_parts_t {
    worker_t *workers;
    void *block;
    int size;
    platform_stack_t stacks[MAX_WORKERS];
};

void release_parts(pool_parts_t *p) {
    for (int i = 0; i < p->size; ++i) {
        std::free(p->workers[i].pawn_table);
        platform_stack_unmap(&p->stacks[i]);
    }
    std::free(p->block);
    p->workers = nullptr;
    p->block = nullptr;
    p->size = 0;
}

// Fresh pages from calloc are already zero, so the megabytes of history and pawn tables cost
// nothing until a search touches them. False, with nothing kept, when memory runs out.
bool build_parts(int count, pool_parts_t *p, const char **what) {
    *p = pool_parts_t{};
    p->workers = static_cast<worker_t *>(
        calloc_aligned(size_t(count) * sizeof(worker_t), alignof(worker_t), &p->block));
    if (!p->workers) {
        *what = "Unable to allocate worker pool";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        worker_t *w = &p->workers[i];
        w->idx = i;
        w->pawn_table = static_cast<pawn_table_t *>(std::calloc(1, sizeof(pawn_table_t)));
        p->size = i + 1;
        if (!w->pawn_table) {
            *what = "Unable to allocate pawn table";
            release_parts(p);
            return false;
        }
        if (i > 0) p->stacks[i] = platform_stack_map(WORKER_STACK_SIZE);
    }
    return true;
}

pool_parts_t Pool;

void install(const pool_parts_t &parts) {
    Pool = parts;
    WPool.workers = Pool.workers;
    WPool.size = Pool.size;
}

} // namespace

bool start_worker_thread(worker_t *w, void (*run)(void *), void *arg) {
    return platform_thread_start(&w->thread, run, arg, WORKER_STACK_SIZE, &Pool.stacks[w->idx]);
}

void wpool_release() {
    release_parts(&Pool);
    WPool.workers = nullptr;
    WPool.size = 0;
}

void wpool_init(int count) {
    wpool_release();
    pool_parts_t parts;
    const char *what;
    if (!build_parts(count, &parts, &what)) {
        error_with_errno(what);
        exit(1);
    }
    install(parts);
}

uint64_t wpool_bytes(int count) {
    return uint64_t(count) * (sizeof(worker_t) + sizeof(pawn_table_t) + WORKER_STACK_SIZE);
}

bool wpool_try_resize(int count, uint64_t limit) {
    if (limit && wpool_bytes(count) > limit) return false;
    pool_parts_t parts;
    const char *what;
    if (!build_parts(count, &parts, &what)) return false;
    wpool_release();
    install(parts);
    return true;
}

void wpool_clear_pawn_tables() {
    zero_block_t blocks[MAX_WORKERS];
    for (int i = 0; i < WPool.size; ++i)
        blocks[i] = {static_cast<void *>(WPool.workers[i].pawn_table), sizeof(pawn_table_t)};
    zero_blocks(blocks, WPool.size);
}

uint64_t wpool_total_nodes() {
    uint64_t total = 0;
    for (int i = 0; i < WPool.size; ++i) total += WPool.workers[i].nodes_searched.load(RELAXED);
    return total;
}

uint64_t wpool_total_tbhits() {
    uint64_t total = 0;
    for (int i = 0; i < WPool.size; ++i) total += WPool.workers[i].tb_hits.load(RELAXED);
    return total;
}
