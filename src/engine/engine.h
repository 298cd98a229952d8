// The engine core: the one owner of a game position with its history, the hash table, the
// search threads, the network in use and the hold on the Syzygy tables, and of the rules for
// when each may change. A front end (the UCI command loop, quarn-datagen, a test) drives it
// through these methods only. Two cores in one process share nothing but the tables built once
// at start-up, the output sink (io/output.h) and the Syzygy tables of the process, which no core
// can replace while any of them searches.
//
// Threads: stop(), ponderhit(), searching(), answered() and ponderhit_seen() may be called from
// any thread at any time. Everything else is called by one thread at a time (the owner keeps
// that order); whatever changes the position or a part first waits for the running search.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "board/board.h"
#include "evaluate/pawns.h"
#include "nnue/nnue.h"
#include "search/request.h"
#include "search/tt.h"
#include "search/worker.h"
#include "tablebase/syzygy.h"

// Fills the tables that are constant after start-up (attack sets, keys, piece-square scores,
// the KPK bitbase, the endgame table), once per process; cores call it.
// False when one of them could not be built (memory for the KPK solver).
bool build_tables_once();

// The two static evaluations of a position, from the side to move's view.
struct static_evals_t {
    score_t designed;
    score_t learned; // by the network in use
};

// A core's position with its history, taken out whole and put back later: bench searches
// positions of its own and then gives the game back. Moving it keeps every record in place, so
// the chain through `prev` stays valid.
class saved_position_t {
  private:
    friend class engine_t;
    board_t board_;
    std::deque<boardstack_t> history_;
};

class engine_t {
  public:
    // Builds the start-up tables (once per process), a 16 MiB hash table, one search thread,
    // the built-in network and the start position. Searches report to `reporter`, which must
    // outlive the core. ready() tells whether it can search.
    explicit engine_t(reporter_t *reporter);
    // Stops a running search and joins every thread.
    ~engine_t();
    engine_t(const engine_t &) = delete;
    engine_t &operator=(const engine_t &) = delete;

    // False when the start-up tables, the built-in network, the hash table or the main search
    // thread could not be had; failure() names what.
    bool ready() const { return ready_; }
    const char *failure() const { return failure_ ? failure_ : "nothing"; }

    // The position. Each search gets a copy, so it changes only between searches.
    // Sets up a FEN; false, with the reason and the position kept, when it is not valid.
    bool set_position(const char *fen, bool chess960, std::string *why);
    // Plays a legal move of the position.
    void play(move_t move);
    const board_t &position() const { return board_; }
    // Takes the position and its history out, leaving the start position in their place; the
    // saved one comes back whole with restore_position.
    saved_position_t take_position();
    void restore_position(saved_position_t &&saved);

    // Searches. start_search hands a search of the position to the search threads once the
    // running one has ended, and returns at once: with the request's root moves (every legal
    // move when it names none), the network in use and the process's tables.
    void start_search(search_request_t request);
    // Until no search runs.
    void wait();
    // Ends the running search as soon as its first iteration is complete, and releases an
    // answer held for "stop".
    void stop() { pool_.stop(); }
    void ponderhit() { pool_.ponderhit(); }
    bool searching() { return pool_.is_searching(); }
    // "bestmove" of the running search is out (it only joins its helpers then).
    bool answered() const { return pool_.answered(); }
    bool ponderhit_seen() const { return pool_.ponderhit_seen(); }
    // Of the last search.
    uint64_t nodes() const { return pool_.total_nodes(); }
    move_t best_move() { return pool_.worker(0)->root_moves[0].move; }

    // A new game: the hash table and the pawn caches emptied. With `replay` the table's age
    // count starts again too, so that the same searches give the same results whatever ran
    // before.
    void clear(bool replay = false);
    void clear_hash();
    // Replaces the search threads by `count` (at least 1). False, with those in use kept, when
    // their memory cannot be had beside the hash table; a thread the system refuses is left
    // out (threads() tells how many there are).
    bool set_threads(int count);
    int threads() const { return pool_.size(); }
    // Replaces the hash table by one of `mib` MiB, cleared. False, with the reason and the
    // table in use kept, when the memory cannot be had beside the search threads.
    bool set_hash(uint64_t mib, const char **why);
    uint64_t hash_mib() const { return tt_.size_mib(); }
    // Selects the network by the name of the built-in one or a file's path; a file that is no
    // network is refused and the network in use stays.
    nnue::load_result_t select_network(const char *text) { return network_.select(text); }
    std::string network_name() const { return network_.name(); }
    // Loads the process's tables (refused while a search of any core holds them) and names the
    // path last loaded.
    syzygy_tables_t load_tables(const char *path, syzygy_check_t check = SYZYGY_CHECK_LAYOUT) {
        return tables_->load(path, check);
    }
    std::string tables_path() { return tables_->path(); }

    // What the tables say of the position (see syzygy_claim_t::probe_wdl).
    bool probe_tables(int *wdl);
    // The position's static evaluations, with a pawn cache of the core's own (a running search
    // uses the workers').
    static_evals_t static_evals() const;

    const nnue::network_t *network() const { return network_.get(); }

    // For tests: the hash table, a worker's record, and threads beyond the first `count`
    // failing to start.
    transposition_t &hash_table() { return tt_; }
    const worker_t *worker(int i) { return pool_.worker(i); }
    void fail_threads_beyond(int count) { pool_.fail_threads_beyond(count); }

  private:
    // Its state records: the initial position's and one per move played (a deque never moves
    // its elements, so the chain through `prev` stays valid as moves are added).
    board_t board_;
    std::deque<boardstack_t> history_;
    transposition_t tt_;
    nnue::network_slot_t network_;
    syzygy_library_t *tables_;
    worker_pool_t pool_;
    std::unique_ptr<pawn_table_t, free_delete_t> own_pawns_;
    bool ready_ = false;
    const char *failure_ = nullptr;
};
