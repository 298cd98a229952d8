#include "uci/uci.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "board/bitboard.h"
#include "evaluate/endgame.h"
#include "evaluate/kpk.h"
#include "evaluate/psq.h"
#include "io/output.h"
#include "nnue/nnue.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"
#include "uci/options.h"

namespace {

// When a command runs: at once, even during a search; once the engine is idle; always on the
// queue's thread, since it takes long and "stop" and "quit" must still be read meanwhile; or at
// once and also after the "go" commands that wait, so that it reaches the searches the client
// meant.
enum : int { AT_ONCE, WHEN_IDLE, QUEUED, FOLLOWS_GO };

struct command_t {
    const char *word;
    void (*handler)(const char *);
    int when;
    // Handlers that read or write the position and the options run one at a time, whichever
    // thread runs them; the others touch only flags and output. "bench" takes the lock itself,
    // for each of its searches.
    bool exclusive;
};

const command_t commands[] = {
    {"bench", uci_bench, QUEUED, false},
    {"d", uci_d, AT_ONCE, true},
    {"go", uci_go, WHEN_IDLE, true},
    {"isready", uci_isready, AT_ONCE, false},
    {"ponderhit", uci_ponderhit, FOLLOWS_GO, false},
    {"position", uci_position, WHEN_IDLE, true},
    {"quit", uci_quit, AT_ONCE, false},
    {"setoption", uci_setoption, AT_ONCE, true},
    {"stop", uci_stop, FOLLOWS_GO, false},
    {"uci", uci_uci, AT_ONCE, true},
    {"ucinewgame", uci_ucinewgame, WHEN_IDLE, true},
};

std::mutex CommandLock;

void run_handler(const command_t *c, const char *rest) {
    if (!c->exclusive) return c->handler(rest);
    std::lock_guard<std::mutex> hold(CommandLock);
    c->handler(rest);
}

std::atomic<bool> EngineQuit{false};

// Commands that need the idle engine and arrive while it searches (or while others wait) are kept
// here in arrival order and run one by one, each once the engine is idle, on a thread of their
// own: the command loop never blocks on a search and keeps reading "stop" and "quit".
// Never destroyed, like the engine thread's handshake: the queue's thread may still wait on them
// when a process ends without the teardown.
std::mutex &QueueLock = *new std::mutex;
std::condition_variable &QueueCond = *new std::condition_variable;
struct waiting_t {
    std::string line;
    const command_t *command;
};
std::deque<waiting_t> Waiting;
bool QueueBusy = false;             // the queue's thread is running a command
const command_t *Running = nullptr; // that command
bool QueueQuit = false;
// Made on first use and never destroyed: a process that ends without the teardown (a fuzzer)
// must not meet a joinable thread among its static objects.
std::thread *QueueThread = nullptr;
bool QueueStarted = false;

const command_t *find_command(const std::string &line, std::string *rest_text, bool *has_rest) {
    size_t start = 0;
    while (start < line.size() && is_command_blank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !is_command_blank(line[end])) ++end;
    const std::string word = line.substr(start, end - start);
    *has_rest = end + 1 < line.size();
    if (*has_rest) *rest_text = line.substr(end + 1);
    for (const command_t &c : commands)
        if (word == c.word) return &c;
    return nullptr;
}

void queue_main() {
    std::unique_lock<std::mutex> lock(QueueLock);
    for (;;) {
        QueueCond.wait(lock, [] { return QueueQuit || !Waiting.empty(); });
        if (QueueQuit) return;
        const waiting_t next = Waiting.front();
        Waiting.pop_front();
        QueueBusy = true;
        Running = next.command;
        lock.unlock();
        if (next.command->when != FOLLOWS_GO) wait_engine_idle();
        std::string rest;
        bool hasRest;
        find_command(next.line, &rest, &hasRest);
        if (!engine_has_quit()) run_handler(next.command, hasRest ? rest.c_str() : nullptr);
        lock.lock();
        QueueBusy = false;
        Running = nullptr;
        QueueCond.notify_all();
    }
}

// A "go" taken from the queue may not have started its search yet.
bool go_waits() {
    if (Running && Running->handler == uci_go) return true;
    for (const waiting_t &w : Waiting)
        if (w.command->handler == uci_go) return true;
    return false;
}

// True when the line was put on the queue, to run later (a FOLLOWS_GO command runs now too).
bool queue_if_busy(const command_t *c, const std::string &line) {
    std::lock_guard<std::mutex> hold(QueueLock);
    // A search that has answered only joins its helpers: that short wait is taken here, which
    // keeps the order of everything a client sends after a "bestmove".
    const bool searching = engine_is_searching() && !EngineAnswered.load(std::memory_order_relaxed);
    if (c->when == WHEN_IDLE && Waiting.empty() && !QueueBusy && !searching) return false;
    if (c->when == FOLLOWS_GO && !go_waits()) return false;
    if (!QueueStarted) {
        if (!QueueThread) QueueThread = new std::thread();
        if (!thread_try_start(QueueThread, queue_main)) return false; // then it runs here
        QueueStarted = true;
    }
    if (c->handler == uci_stop) {
        // Every search the client started before its "stop" must end, so a stop follows each
        // "go" that waits (and the one taken from the queue but not started yet).
        std::deque<waiting_t> stopped;
        if (Running && Running->handler == uci_go) stopped.push_back({line, c});
        for (const waiting_t &w : Waiting) {
            stopped.push_back(w);
            if (w.command->handler == uci_go) stopped.push_back({line, c});
        }
        Waiting.swap(stopped);
    } else
        Waiting.push_back({line, c}); // "ponderhit" is for the last "go ponder"
    QueueCond.notify_all();
    return c->when != FOLLOWS_GO;
}

void stop_queue() {
    {
        std::lock_guard<std::mutex> hold(QueueLock);
        QueueQuit = true;
        Waiting.clear();
    }
    QueueCond.notify_all();
    if (QueueStarted) QueueThread->join();
    QueueStarted = false;
    QueueQuit = false;
}

bool queue_idle() {
    std::lock_guard<std::mutex> hold(QueueLock);
    return Waiting.empty() && !QueueBusy;
}

} // namespace

bool engine_has_quit() { return EngineQuit.load(); }

bool commands_are_waiting() { return !queue_idle(); }

void with_command_lock(const std::function<void()> &run) {
    std::lock_guard<std::mutex> hold(CommandLock);
    run();
}

bool with_engine_idle(const std::function<void()> &run) {
    std::lock_guard<std::mutex> hold(QueueLock);
    // A waiting command could start a search at any moment.
    if (!Waiting.empty() || QueueBusy) return false;
    if (engine_is_searching()) {
        // After its answer a search only joins its helpers: that short wait is taken.
        if (!EngineAnswered.load(std::memory_order_relaxed)) return false;
        wait_engine_idle();
    }
    run();
    return true;
}

std::vector<std::string> split_words(const char *text, bool white_space) {
    auto blank = [white_space](char c) {
        return white_space ? std::isspace((unsigned char)c) != 0 : is_command_blank(c);
    };
    std::vector<std::string> words;
    for (const char *p = text ? text : ""; *p;) {
        while (*p && blank(*p)) ++p;
        const char *start = p;
        while (*p && !blank(*p)) ++p;
        if (p > start) words.emplace_back(start, p);
    }
    return words;
}

bool quarn_startup() {
    // The KPK bitbase needs only the step tables, so it is built while the sliders are searched.
    bitboard_init_steps();
    std::thread kpk;
    const bool kpkThread = thread_try_start(&kpk, kpk_init);
    if (!kpkThread) kpk_init();
    bitboard_init_sliders(platform_cpu_count());
    psq_score_init();
    zobrist_init();
    if (kpkThread) kpk.join();
    endgame_init();
    if (!nnue::init()) {
        error_line("The network built into the engine is damaged");
        return false;
    }
    tt_resize(16);
    wpool_init(1);
    reductions_init();
    if (!engine_thread_start(uci_reporter())) {
        error_with_errno("Failed to boot engine thread");
        return false;
    }
    init_options();
    uci_position("startpos");
    return true;
}

void quarn_teardown() {
    // A client that closed the pipe still gets what it asked for: the waiting commands run, and
    // a search that only "stop" would end is stopped (nobody is left to send it); a search with
    // limits may finish first.
    while (!engine_has_quit() && !queue_idle()) {
        if (search_waits_for_stop() && engine_is_searching()) engine_send(SEND_STOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!engine_has_quit() && search_waits_for_stop()) engine_send(SEND_STOP);
    wait_engine_idle();
    stop_queue();
    engine_send(SEND_QUIT);
    engine_thread_join();
    quit_options();
    wpool_release();
}

int execute_uci_cmd(const char *line) {
    const std::string copy(line ? line : "");
    std::string rest;
    bool hasRest;
    const command_t *c = find_command(copy, &rest, &hasRest);
    if (!c) return 1; // unknown commands are ignored, as the protocol asks
    if (c->when != AT_ONCE && queue_if_busy(c, copy)) return 1; // it runs later
    run_handler(c, hasRest ? rest.c_str() : nullptr);
    return c->handler == uci_quit ? 0 : 1;
}

void uci_loop(int argc, char **argv) {
    if (argc >= 2) {
        for (int i = 1; i < argc; ++i) {
            output_log_read(argv[i]);
            if (execute_uci_cmd(argv[i]) == 0) break; // later arguments would wait on a dead engine
        }
        return;
    }
    // Lines are read whole, whatever their length.
    std::string line;
    while (std::getline(std::cin, line)) {
        output_log_read(line);
        if (!std::cin.eof()) line += '\n';
        if (execute_uci_cmd(line.c_str()) == 0) break;
    }
}

void uci_isready(const char *) { output_line("readyok"); }

void uci_ponderhit(const char *) { EnginePonderhit.store(true, std::memory_order_relaxed); }

void uci_stop(const char *) { engine_send(SEND_STOP); }

void uci_quit(const char *) {
    EngineQuit.store(true);
    {
        std::lock_guard<std::mutex> hold(QueueLock);
        Waiting.clear(); // nothing after "quit" runs
    }
    engine_send(SEND_QUIT);
}
