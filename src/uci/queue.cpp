#include "uci/queue.h"

#include "engine/engine.h"

void command_queue_t::main() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        cond_.wait(lock, [this] { return quit_ || !waiting_.empty(); });
        if (quit_) return;
        const waiting_t next = waiting_.front();
        waiting_.pop_front();
        busy_ = true;
        running_ = next.command;
        perft_stop_ = next.stopped;
        lock.unlock();
        // Commands that run at once elsewhere do so here too, once their turn has come.
        if (next.command->when == WHEN_IDLE || next.command->when == QUEUED) engine_->wait();
        if (next.command->measures) {
            lock.lock();
            measuring_ = next.command;
            lock.unlock();
        }
        if (!*quit_order_) run_(next.command, next.has_rest ? next.rest.c_str() : nullptr);
        lock.lock();
        busy_ = false;
        running_ = nullptr;
        measuring_ = nullptr;
        cond_.notify_all();
    }
}

// A "go" taken from the queue may not have started its search yet.
bool command_queue_t::go_waits() const {
    if (running_ && running_->search == STARTS_SEARCH) return true;
    for (const waiting_t &w : waiting_)
        if (w.command->search == STARTS_SEARCH) return true;
    return false;
}

// Everything after a measurement waits for its report.
bool command_queue_t::measurement_pending() const {
    if (running_ && running_->measures) return true;
    for (const waiting_t &w : waiting_)
        if (w.command->measures) return true;
    return false;
}

bool command_queue_t::start() {
    std::lock_guard<std::mutex> hold(lock_);
    if (thread_.joinable()) return true;
    try {
        thread_ = std::thread([this] { main(); });
    } catch (const std::system_error &) { return false; }
    return true;
}

bool command_queue_t::put_if_busy(const command_t *c, const std::string &rest, bool has_rest) {
    std::lock_guard<std::mutex> hold(lock_);
    // A search that has answered only joins its helpers: that short wait is taken here, which
    // keeps the order of everything a client sends after a "bestmove".
    const bool searching = engine_->searching() && !engine_->answered();
    // Only after stop() is there no thread; nothing waits for a search then.
    if (!thread_.joinable()) return false;
    // A bench's searches are its own: a "stop" meant for them has nothing to end.
    const bool benching = measuring_ && measuring_->search != STARTS_SEARCH;
    if (c->search != STOPS_SEARCH && c->when != FOLLOWS_GO && measurement_pending()) {
        waiting_.push_back({c, rest, has_rest});
        cond_.notify_all();
        return true;
    }
    if (c->when == AT_ONCE) return false;
    if (c->when == WHEN_IDLE && waiting_.empty() && !busy_ && !searching) return false;
    if (c->when == FOLLOWS_GO && !go_waits()) return benching; // a bench's stop is dropped
    if (c->search == STOPS_SEARCH) {
        // Every search the client started before its "stop" must end, so a stop follows each
        // "go" that waits (and the one taken from the queue but not started yet).
        std::deque<waiting_t> stopped;
        if (running_ && running_->search == STARTS_SEARCH) stopped.push_back({c, rest, has_rest});
        if (running_ && running_->search == STARTS_SEARCH && running_->measures) perft_stop_ = true;
        for (const waiting_t &w : waiting_) {
            stopped.push_back(w);
            // A perft holds the queue until it ends, so the stop travels with it.
            if (w.command->search == STARTS_SEARCH && w.command->measures)
                stopped.back().stopped = true;
            else if (w.command->search == STARTS_SEARCH)
                stopped.push_back({c, rest, has_rest});
        }
        waiting_.swap(stopped);
    } else
        waiting_.push_back({c, rest, has_rest}); // "ponderhit" is for the last "go ponder"
    cond_.notify_all();
    return c->when != FOLLOWS_GO || benching;
}

bool command_queue_t::idle() {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_.empty() && !busy_;
}

void command_queue_t::wait_idle(const std::function<void()> &each) {
    std::unique_lock<std::mutex> lock(lock_);
    while (!waiting_.empty() || busy_) {
        lock.unlock();
        each();
        lock.lock();
        // Woken when a command has run, or when the queue ends.
        const size_t left = waiting_.size();
        const bool running = busy_;
        cond_.wait(lock, [&] {
            return quit_ || (waiting_.empty() && !busy_) || waiting_.size() != left ||
                   busy_ != running;
        });
        if (quit_) return;
    }
}

bool command_queue_t::with_engine_idle(const std::function<void()> &run) {
    std::lock_guard<std::mutex> hold(lock_);
    // A waiting command could start a search at any moment; not while this thread runs it.
    const bool own = std::this_thread::get_id() == thread_.get_id();
    if (!own && (!waiting_.empty() || busy_)) return false;
    if (engine_->searching()) {
        // After its answer a search only joins its helpers: that short wait is taken.
        if (!engine_->answered()) return false;
        engine_->wait();
    }
    run();
    return true;
}

bool command_queue_t::perft_stop_came() {
    std::lock_guard<std::mutex> hold(lock_);
    return perft_stop_;
}

void command_queue_t::drop_waiting() {
    std::lock_guard<std::mutex> hold(lock_);
    waiting_.clear();
}

void command_queue_t::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
        waiting_.clear();
    }
    cond_.notify_all();
    if (thread_.joinable()) thread_.join();
    quit_ = false;
}
