// A UCI session: the engine core with the options a client sets and the command queue that
// lets the command loop read on while a search runs. `main` makes one and hands it to the
// command loop; the handlers parse text and call the core.
#pragma once

#include <atomic>
#include <mutex>

#include "engine/engine.h"
#include "uci/options.h"
#include "uci/queue.h"
#include "uci/report.h"

class uci_session_t;
// Registers the session's options (the tablebase ones only in builds that read tables), each
// with what a change of it does to the engine.
void init_options(uci_session_t &session);

class uci_session_t {
  public:
    // An engine core at its defaults, the options and the command queue's thread. ready()
    // tells whether it can search.
    uci_session_t();
    // Stops a running search and joins every thread.
    ~uci_session_t();
    uci_session_t(const uci_session_t &) = delete;
    uci_session_t &operator=(const uci_session_t &) = delete;

    // False when the core or the command queue's thread could not be had.
    bool ready() const { return ready_; }
    // What could not be had when it is not ready, for the message that ends the process.
    const char *failure() const { return failure_ ? failure_ : "nothing"; }
    // Runs a command's handler with the text after its word, under the command lock where the
    // command needs it.
    void run(const command_t *c, const char *rest);

    // The text of the search's reports; made before the core, which reports to it.
    uci_reporter_t reporter;
    engine_t engine;
    options_t options;
    option_registry_t registry;

    // Handlers that read or write the position and the options run one at a time.
    std::mutex command_lock;
    // "quit" came: nothing may start or wait for a search then.
    std::atomic<bool> quit{false};
    // The command loop's record of the last "go": whether it ends only when told.
    std::atomic<bool> unbounded{false};
    std::atomic<bool> pondering{false};
    command_queue_t queue;

  private:
    bool ready_ = false;
    const char *failure_ = nullptr;
};
