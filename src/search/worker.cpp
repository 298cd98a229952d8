#include "search/worker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Workers live in a calloc'd block, placed on a cache-line boundary, and are released by free.
static_assert(std::is_aggregate_v<worker_t> && std::is_trivially_destructible_v<worker_t>);
static void *PoolBlock = nullptr;

void wpool_release() {
    for (int i = 0; i < WPool.size; ++i) std::free(WPool.workers[i].pawn_table);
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
    PoolBlock = std::calloc(size_t(count) * sizeof(worker_t) + alignof(worker_t), 1);
    if (!PoolBlock) {
        perror("Unable to allocate worker pool");
        exit(1);
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(PoolBlock);
    address = (address + alignof(worker_t) - 1) & ~uintptr_t(alignof(worker_t) - 1);
    WPool.workers = reinterpret_cast<worker_t *>(address);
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
