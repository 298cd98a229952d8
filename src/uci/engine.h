// The engine: the one owner of everything a UCI session changes. `main` makes one and hands it
// to the command loop; two engines in one process share nothing but the constant start-up
// tables, standard output and the loaded Syzygy tables (the probing library keeps one set per
// process).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "board/board.h"
#include "evaluate/pawns.h"
#include "nnue/nnue.h"
#include "search/tt.h"
#include "search/worker.h"
#include "uci/options.h"
#include "uci/queue.h"
#include "uci/report.h"

// Fills the tables that are constant after start-up (attack sets, keys, piece-square scores,
// the KPK bitbase, the endgame table, the reductions), once per process; engines call it.
// False when one of them could not be built (memory for the KPK solver).
bool build_tables_once();

class engine_t;
// Registers the engine's options (the tablebase ones only in builds that read tables), each
// with what a change of it does to the engine's parts.
void init_options(engine_t &engine);

class engine_t {
  public:
    // Builds the start-up tables (once per process), a 16 MiB hash table, one search thread,
    // the options and the start position. ready() tells whether it can search.
    engine_t();
    // Stops a running search and joins every thread.
    ~engine_t();
    engine_t(const engine_t &) = delete;
    engine_t &operator=(const engine_t &) = delete;

    // False when the start-up tables, the built-in network, the hash table, the main search
    // thread or the command queue's thread could not be had.
    bool ready() const { return ready_; }
    // What could not be had when it is not ready, for the message that ends the process.
    const char *failure() const { return failure_ ? failure_ : "nothing"; }
    // Runs a command's handler with the text after its word, under the command lock where the
    // command needs it.
    void run(const command_t *c, const char *rest);

    options_t options;
    option_registry_t registry;
    // The game position the GUI set up; it changes only while no search runs, and each search
    // gets a copy. Its state records: the initial position's and one per move played (a deque
    // never moves its elements, so the chain through `prev` stays valid as moves are added).
    board_t board;
    std::deque<boardstack_t> history;
    transposition_t tt;
    nnue::network_slot_t network;
    uci_reporter_t reporter;
    worker_pool_t pool;
    // "d" may run while a search uses the workers' pawn tables, so it has one of its own.
    std::unique_ptr<pawn_table_t, free_delete_t> display_pawns;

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
