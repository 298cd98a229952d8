#include "search/worker.h"

#include <cstdlib>
#include <new>

#include "search/zeroing.h"

namespace {

constexpr auto RELAXED = std::memory_order_relaxed;

// What a worker's thread needs to find its pool.
struct thread_start_t {
    worker_pool_t *pool;
    worker_t *worker;
};

} // namespace

// Workers live in calloc'd blocks: fresh pages are already zero, so the megabytes of history
// cost nothing until a search touches them; only the members that need it are constructed.
void worker_pool_t::worker_delete_t::operator()(worker_t *w) const {
    void *block = reinterpret_cast<void **>(w)[-1];
    w->~worker_t();
    std::free(block);
}

worker_pool_t::worker_pool_t(transposition_t *tt, reporter_t *reporter, search_fn_t search)
    : search_(search) {
    shared_.tt = tt;
    shared_.reporter = reporter;
}

worker_pool_t::~worker_pool_t() {
    stop();
    wait_idle();
    end_threads();
}

uint64_t worker_pool_t::bytes_for(int count) {
    return uint64_t(count) * (sizeof(worker_t) + sizeof(pawn_table_t) +
                              MAX_MOVES * sizeof(rootmove_t) + WORKER_STACK_SIZE);
}

// Fresh workers with their tables; false, with nothing kept, when memory runs out.
bool worker_pool_t::build(int count, std::vector<worker_ptr> *workers,
                          std::vector<platform_stack_t> *stacks) {
    try {
        for (int i = 0; i < count; ++i) {
            // The word before the record keeps the block for the deleter.
            const size_t align = alignof(worker_t);
            void *block = std::calloc(1, sizeof(worker_t) + sizeof(void *) + align);
            if (!block) return false;
            const uintptr_t first = reinterpret_cast<uintptr_t>(block) + sizeof(void *);
            void *place = reinterpret_cast<void *>((first + align - 1) & ~uintptr_t(align - 1));
            // Default initialisation: the zeroed arrays stay as calloc left them.
            worker_t *w = new (place) worker_t;
            reinterpret_cast<void **>(w)[-1] = block;
            workers->emplace_back(w);
            w->idx = i;
            w->pawn_table.reset(static_cast<pawn_table_t *>(std::calloc(1, sizeof(pawn_table_t))));
            if (!w->pawn_table) throw std::bad_alloc();
            w->root_moves.reserve(MAX_MOVES);
            w->shared = &shared_;
            w->tt = shared_.tt;
            w->pool = this;
            w->search_id = search_id_; // only read by its thread, which starts after this
            stacks->push_back(platform_stack_map(WORKER_STACK_SIZE));
        }
    } catch (const std::bad_alloc &) {
        for (platform_stack_t &s : *stacks) platform_stack_unmap(&s);
        stacks->clear();
        workers->clear();
        return false;
    }
    return true;
}

void worker_pool_t::end_threads() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        exit_ = true;
    }
    wake_.notify_all();
    for (platform_thread_t &t : threads_) platform_thread_join(&t);
    threads_.clear();
    for (platform_stack_t &s : stacks_) platform_stack_unmap(&s);
    stacks_.clear();
    workers_.clear();
    shared_.workers.clear();
    exit_ = false;
}

bool worker_pool_t::resize(int count, uint64_t limit) {
    if (limit && bytes_for(count) > limit) return false;
    std::vector<worker_ptr> workers;
    std::vector<platform_stack_t> stacks;
    if (!build(count, &workers, &stacks)) return false;
    end_threads();
    workers_ = std::move(workers);
    stacks_ = std::move(stacks);
    // Each worker gets its thread; one that cannot start leaves the workers after it out, so
    // that the pool is always workers 0 to size() - 1.
    for (size_t i = 0; i < workers_.size(); ++i) {
        platform_thread_t thread{};
        if (int(i) >= thread_limit_ ||
            !platform_thread_start(&thread, thread_main, workers_[i].get(), WORKER_STACK_SIZE,
                                   &stacks_[i])) {
            for (size_t j = i; j < stacks_.size(); ++j) platform_stack_unmap(&stacks_[j]);
            stacks_.resize(i);
            workers_.resize(i);
            break;
        }
        threads_.push_back(thread);
    }
    for (const worker_ptr &w : workers_) shared_.workers.push_back(w.get());
    return true;
}

void worker_pool_t::thread_main(void *arg) {
    worker_t *w = static_cast<worker_t *>(arg);
    w->pool->run(w);
}

void worker_pool_t::run(worker_t *w) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (w->idx == 0) {
            wake_.wait(lock, [this] { return exit_ || job_; });
            if (!job_) return;
            job_ = false;
            lock.unlock();
            search_(w);
            lock.lock();
            searching_ = false;
            shared_.answered.store(false, RELAXED);
            done_.notify_all();
        } else {
            wake_.wait(lock, [this, w] { return exit_ || search_id_ != w->search_id; });
            if (exit_) return;
            w->search_id = search_id_;
            lock.unlock();
            search_(w);
            lock.lock();
            if (--running_helpers_ == 0) done_.notify_all();
        }
    }
}

void worker_pool_t::start_search(const board_t *board, const search_request_t &request) {
    // The tables are claimed here, before the search counts as started, so that no load can
    // come between; worker 0 lets go at its end.
    syzygy_claim_t tables = request.tables ? request.tables->claim() : syzygy_claim_t();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Worker 0's thread sleeps until told below, so its records may be written here.
        worker_t *main = workers_[0].get();
        main->board = *board;
        main->board.stack = copy_boardstack(board->stack, &main->root_stack);
        shared_.request = request;
        shared_.tablebases.claim = std::move(tables);
        shared_.stop.store(false, RELAXED);
        shared_.ponderhit.store(false, RELAXED);
        shared_.answered.store(false, RELAXED);
        stop_ordered_ = false;
        stop_armed_ = false;
        searching_ = true;
        job_ = true;
    }
    wake_.notify_all();
}

void worker_pool_t::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !searching_; });
}

bool worker_pool_t::is_searching() {
    std::lock_guard<std::mutex> hold(mutex_);
    return searching_;
}

void worker_pool_t::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!searching_) return;
        stop_ordered_ = true;
        if (stop_armed_) shared_.stop.store(true, RELAXED);
    }
    done_.notify_all();
}

void worker_pool_t::first_iteration_done() {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_armed_ = true;
    if (stop_ordered_) shared_.stop.store(true, RELAXED);
}

void worker_pool_t::ponderhit() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        shared_.ponderhit.store(true, RELAXED);
    }
    done_.notify_all();
}

void worker_pool_t::wake_helpers() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        running_helpers_ = int(workers_.size()) - 1;
        ++search_id_;
    }
    wake_.notify_all();
}

void worker_pool_t::stop_helpers() { shared_.stop.store(true, RELAXED); }

void worker_pool_t::join_helpers() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_helpers_ == 0; });
}

void worker_pool_t::hold(bool ponder) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this, ponder] {
        return stop_ordered_ || (ponder && shared_.ponderhit.load(RELAXED));
    });
}

void worker_pool_t::forget_histories() {
    for (const worker_ptr &w : workers_) w->histories_stale = true;
}

void worker_pool_t::clear_pawn_tables() {
    zero_block_t blocks[MAX_WORKERS];
    int count = 0;
    for (const worker_ptr &w : workers_)
        blocks[count++] = {static_cast<void *>(w->pawn_table.get()), sizeof(pawn_table_t)};
    zero_blocks(blocks, count);
}
