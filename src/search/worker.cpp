#include "search/worker.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "evaluate/pawns.h"
#include "search/search.h"
#include "search/zeroing.h"

pthread_mutex_t EngineMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t EngineCond = PTHREAD_COND_INITIALIZER;
std::atomic<int8_t> EngineMode{ENGINE_THINKING};
std::atomic<int> EngineSend{SEND_NOTHING};
std::atomic<bool> EnginePonderhit{false};
std::atomic<bool> EngineAnswered{false};
pthread_attr_t WorkerSettings;

worker_pool_t WPool;
board_t Board;

void *engine_thread(void *) {
    pthread_mutex_lock(&EngineMutex);
    EngineMode.store(ENGINE_WAITING, std::memory_order_relaxed);
    pthread_cond_broadcast(&EngineCond);

    while (EngineSend.load(std::memory_order_relaxed) != SEND_QUIT) {
        pthread_cond_wait(&EngineCond, &EngineMutex);
        // "go" marks the engine thinking; a "stop" or "quit" that overwrote SEND_THINK before this
        // thread woke must still get its search (it ends at once) so that the waiters are released.
        if (EngineMode.load(std::memory_order_relaxed) == ENGINE_THINKING) {
            if (EngineSend.load(std::memory_order_relaxed) == SEND_THINK)
                EngineSend.store(SEND_NOTHING, std::memory_order_relaxed);
            worker_t *w = &WPool.workers[0];
            w->board = Board;
            w->board.worker = w;
            w->root_stack = dup_boardstack(Board.stack);
            w->board.stack = w->root_stack;

            pthread_mutex_unlock(&EngineMutex);
            engine_go(&w->board);
            pthread_mutex_lock(&EngineMutex);

            EngineAnswered.store(false, std::memory_order_relaxed);
            EngineMode.store(ENGINE_WAITING, std::memory_order_relaxed);
            pthread_cond_broadcast(&EngineCond);
        }
    }
    pthread_mutex_unlock(&EngineMutex);
    return nullptr;
}

static pthread_t EngineHandle;
static bool EngineRunning = false;

bool engine_thread_start() {
    pthread_attr_init(&WorkerSettings);
    pthread_attr_setstacksize(&WorkerSettings, WORKER_STACK_SIZE);
    if (pthread_create(&EngineHandle, &WorkerSettings, engine_thread, nullptr) != 0) return false;
    EngineRunning = true;
    wait_engine_idle();
    return true;
}

// Joined at teardown so that the pool is never released under a running thread.
void engine_thread_join() {
    if (EngineRunning) pthread_join(EngineHandle, nullptr);
    EngineRunning = false;
}

void wait_engine_idle() {
    pthread_mutex_lock(&EngineMutex);
    while (EngineMode.load(std::memory_order_relaxed) != ENGINE_WAITING)
        pthread_cond_wait(&EngineCond, &EngineMutex);
    pthread_mutex_unlock(&EngineMutex);
}

void engine_send(int order) {
    pthread_mutex_lock(&EngineMutex);
    EngineSend.store(order, std::memory_order_relaxed);
    pthread_mutex_unlock(&EngineMutex);
    pthread_cond_signal(&EngineCond);
}

// Helper threads run on stacks that live as long as the pool. A fresh thread stack for every
// search is mapped, faulted in and handed back each time, which costs a short search with many
// threads more than it can spare. The lowest pages stay inaccessible, so an overflow faults.
struct helper_stack_t {
    void *block;
    size_t size;
};
static helper_stack_t HelperStacks[MAX_WORKERS];
constexpr size_t STACK_GUARD = 65536;

static helper_stack_t map_helper_stack() {
    const size_t size = WORKER_STACK_SIZE + STACK_GUARD;
    void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return {nullptr, 0};
    if (mprotect(block, STACK_GUARD, PROT_NONE) != 0) {
        munmap(block, size);
        return {nullptr, 0};
    }
    return {block, size};
}

bool start_worker_thread(worker_t *w, void *(*run)(void *), void *arg) {
    const helper_stack_t &stack = HelperStacks[w->idx];
    pthread_attr_t settings;
    if (stack.block && pthread_attr_init(&settings) == 0) {
        const bool started =
            pthread_attr_setstack(&settings, static_cast<char *>(stack.block) + STACK_GUARD,
                                  WORKER_STACK_SIZE) == 0 &&
            pthread_create(&w->thread, &settings, run, arg) == 0;
        pthread_attr_destroy(&settings);
        if (started) return true;
    }
    // Without its own stack the thread still runs, on one of the system's.
    return pthread_create(&w->thread, &WorkerSettings, run, arg) == 0;
}

// Workers live in a calloc'd block, placed on a cache-line boundary, and are released by free.
static_assert(std::is_aggregate_v<worker_t> && std::is_trivially_destructible_v<worker_t>);
static void *PoolBlock = nullptr;

void wpool_release() {
    for (int i = 0; i < WPool.size; ++i) {
        std::free(WPool.workers[i].pawn_table);
        if (HelperStacks[i].block) munmap(HelperStacks[i].block, HelperStacks[i].size);
        HelperStacks[i] = {nullptr, 0};
    }
    std::free(PoolBlock);
    PoolBlock = nullptr;
    WPool.workers = nullptr;
    WPool.size = 0;
}

void wpool_init(int count) {
    wpool_release();
    WPool.size = count;
    // Fresh pages from calloc are already zero, so the megabytes of history and pawn tables cost
    // nothing at start-up; each page is touched the first time a search needs it.
    WPool.workers = static_cast<worker_t *>(
        calloc_aligned(size_t(count) * sizeof(worker_t), alignof(worker_t), &PoolBlock));
    if (!WPool.workers) {
        perror("Unable to allocate worker pool");
        exit(1);
    }
    for (int i = 0; i < count; ++i) {
        worker_t *w = &WPool.workers[i];
        w->idx = i;
        w->root_stack = nullptr;
        w->pawn_table =
            static_cast<pawn_entry_t *>(std::calloc(PAWN_TABLE_SIZE, sizeof(pawn_entry_t)));
        if (!w->pawn_table) {
            perror("Unable to allocate pawn table");
            exit(1);
        }
        if (i > 0) HelperStacks[i] = map_helper_stack();
    }
    Board.worker = &WPool.workers[0];
}

void wpool_clear_pawn_tables() {
    zero_block_t blocks[MAX_WORKERS];
    for (int i = 0; i < WPool.size; ++i)
        blocks[i] = {static_cast<void *>(WPool.workers[i].pawn_table),
                     PAWN_TABLE_SIZE * sizeof(pawn_entry_t)};
    zero_blocks(blocks, WPool.size);
}

uint64_t wpool_total_nodes() {
    uint64_t total = 0;
    for (int i = 0; i < WPool.size; ++i)
        total += WPool.workers[i].nodes_searched.load(std::memory_order_relaxed);
    return total;
}
