// The commands that wait: those that need the idle engine and arrive while it searches (or
// while others wait) are kept in arrival order and run one by one, each once the engine is
// idle, on a thread of the queue's own, so that the command loop never blocks on a search and
// keeps reading "stop" and "quit".
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class engine_t;
class uci_session_t;

// When a command runs: at once, even during a search; once the engine is idle; always on the
// queue's thread, since it takes long and "stop" and "quit" must still be read meanwhile; or at
// once and also after the "go" commands that wait, so that it reaches the searches the client
// meant.
enum : int { AT_ONCE, WHEN_IDLE, QUEUED, FOLLOWS_GO };

// What a command starts or ends, as far as the queue must know: the "stop" that follows each
// waiting "go".
enum : int { STARTS_NOTHING, STARTS_SEARCH, STOPS_SEARCH };

struct command_t {
    const char *word;
    void (*handler)(uci_session_t &, const char *);
    int when;
    // Handlers that read or write the position and the options run one at a time, whichever
    // thread runs them; the others touch only flags and output. "bench" takes the lock itself,
    // for each of its searches.
    bool exclusive;
    int search;
    // A measurement ("bench", "go perft"): it finishes and reports before any later line is
    // taken, as the command-line form and other engines have it; only "stop" cuts a perft short.
    bool measures = false;
};

class command_queue_t {
  public:
    // Runs a command's handler with the text after its word (null when there is none).
    using runner_t = std::function<void(const command_t *, const char *rest)>;
    // Commands wait for `engine` to be idle; none runs once `quit` is set.
    command_queue_t(engine_t *engine, const std::atomic<bool> *quit, runner_t run)
        : engine_(engine), quit_order_(quit), run_(std::move(run)) {}
    ~command_queue_t() { stop(); }
    command_queue_t(const command_queue_t &) = delete;
    command_queue_t &operator=(const command_queue_t &) = delete;

    // Starts the queue's thread, which then sleeps until a command waits. Done once, before the
    // first command: a command that must wait for a search could otherwise only run on the
    // command loop's thread, blocking it until a "stop" that it could no longer read. False
    // when the thread cannot start.
    bool start();
    // True when the command (with the text after its word, if any) was put on the queue, to
    // run later; a FOLLOWS_GO command runs now too. While a measurement runs or waits, every
    // command waits behind it, those that run at once included; a "stop" then ends only a perft.
    bool put_if_busy(const command_t *c, const std::string &rest, bool has_rest);
    // Nothing waits and nothing of the queue runs.
    bool idle();
    // Sleeps until the queue is idle, running `each` first and after every command it ran (to
    // release a search that would otherwise hold the queue for ever).
    void wait_idle(const std::function<void()> &each);
    // Runs `run` only while no search runs and none can start; false, and nothing run,
    // otherwise. On the queue's own thread (a command that waited behind a measurement) only a
    // running search refuses it.
    bool with_engine_idle(const std::function<void()> &run);
    // Whether a "stop" came for the perft this thread runs (it may have come before its search
    // started, and stopping an idle engine does nothing).
    bool perft_stop_came();
    // "quit": nothing that waits runs any more.
    void drop_waiting();
    // Ends the queue's thread; what still waits is dropped.
    void stop();

  private:
    struct waiting_t {
        const command_t *command;
        std::string rest;
        bool has_rest;
        bool stopped = false; // a perft that a "stop" came for while it waited
    };
    engine_t *engine_;
    const std::atomic<bool> *quit_order_;
    runner_t run_;
    std::mutex lock_;
    std::condition_variable cond_;
    std::deque<waiting_t> waiting_;
    bool busy_ = false;                    // the queue's thread is running a command
    const command_t *running_ = nullptr;   // that command
    const command_t *measuring_ = nullptr; // the measurement whose handler runs now
    bool perft_stop_ = false;              // a "stop" came for the running perft
    bool quit_ = false;
    std::thread thread_;

    void main();
    bool go_waits() const;
    bool measurement_pending() const;
};
