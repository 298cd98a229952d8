// Syzygy endgame tablebases, probed through Debian's Fathom library (libfathom). Builds without
// it (QUARN_TABLEBASES unset) get stubs that never find a table, so callers need no conditionals.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/board.h"
#include "movegen/movegen.h"
#include "tablebase/syzygy_file.h"

// Results from the side to move's view, as the tables give them.
enum : int {
    WDL_LOSS = -2,
    WDL_BLESSED_LOSS = -1, // lost, but the fifty-move rule saves it
    WDL_DRAW = 0,
    WDL_CURSED_WIN = 1, // won, but not within the fifty-move rule
    WDL_WIN = 2
};

// A file of a table's name that a load left out, and why ("unreadable: Permission denied",
// "not a sound table: its header lays out 20496 bytes, the file has 4096").
struct syzygy_left_out_t {
    std::string file;
    std::string why;
};

// What a load found. Files that are no sound table are not counted: they are left out, and the
// library never sees them.
struct syzygy_tables_t {
    int wdl;              // win/draw/loss tables
    int dtz;              // distance-to-zero tables
    int largest;          // pieces of the largest usable table; 0: probing is off
    bool refused = false; // a search held the tables: nothing was loaded, those in use stay
    // Not empty when the path was refused for a table file that is no regular file: that file
    // and what it is. The tables loaded before then stay.
    std::string not_regular = {};
    // The table files left out, in the order they were found; the others are loaded.
    std::vector<syzygy_left_out_t> left_out = {};
};

// Whether this build can read tables at all.
bool syzygy_supported();

// The search score of a result found `ply` plies from the root (the band of TB_WIN_SCORE). With the
// fifty-move rule, cursed wins and blessed losses are draws, kept one centipawn off zero to tell
// them apart.
inline score_t syzygy_score(int wdl, int ply, bool rule50) {
    const int limit = rule50 ? WDL_CURSED_WIN : WDL_DRAW;
    if (wdl > limit) return score_t(TB_WIN_SCORE - ply);
    if (wdl < -limit) return score_t(ply - TB_WIN_SCORE);
    return score_t(wdl);
}

// What ranking the root moves found.
struct syzygy_root_t {
    bool ranked;   // the tables know the position and all the moves were ranked
    bool by_dtz;   // ranked by distance to zero; false: by win/draw/loss only
    int wdl;       // the result the kept moves keep, with the fifty-move rule applied if asked
    score_t score; // that result as a score from the root (syzygy_score at ply 1)
};

class syzygy_library_t;

// A search's hold on the tables of the process: while any claim is held, no load replaces
// them, so its probes only read. An empty claim (the default) has no tables. Made by
// syzygy_library_t::claim(); moves, never copies.
class syzygy_claim_t {
  public:
    syzygy_claim_t() = default;
    syzygy_claim_t(syzygy_claim_t &&other) noexcept : library_(other.library_) {
        other.library_ = nullptr;
    }
    syzygy_claim_t &operator=(syzygy_claim_t &&other) noexcept;
    ~syzygy_claim_t() { release(); }
    syzygy_claim_t(const syzygy_claim_t &) = delete;
    syzygy_claim_t &operator=(const syzygy_claim_t &) = delete;

    // Pieces of the largest table loaded; 0 when none (or no claim).
    int largest() const;
    // Win/draw/loss of the position for the side to move; false when the tables cannot tell
    // (too many pieces, a castling right, a half-move clock that is not zero, a missing or bad
    // table). Safe from any number of threads at once.
    bool probe_wdl(const board_t *board, int *wdl) const;
    // Ranks the root moves by the distance-to-zero tables (the win/draw/loss tables when those
    // are missing) and keeps in `moves` only those with the best rank, in their order: a won
    // ending is then converted within the fifty-move rule. `rule50` false counts cursed wins as
    // wins. Leaves `moves` alone when the tables cannot rank it. Any thread may call it: the
    // rankings of all claims take turns.
    syzygy_root_t rank_root(const board_t *board, movelist_t *moves, bool rule50) const;

  private:
    friend class syzygy_library_t;
    explicit syzygy_claim_t(syzygy_library_t *library) : library_(library) {}
    void release();
    syzygy_library_t *library_ = nullptr;
};

// The Syzygy tables of the process. The probing library keeps one set of tables, and what it
// sets up on their first use, per process; this is its one owner, made at the first use and
// unloading the tables at exit. Every engine in the process probes the same tables. One lock
// makes serial what the library cannot do from two threads at once: loading (with the set-up
// of every win/draw/loss table) and root ranking (which fills a result block and sets up
// distance tables on their first use); the results go to the caller.
class syzygy_library_t {
  public:
    static syzygy_library_t &process();
    syzygy_library_t(const syzygy_library_t &) = delete;
    syzygy_library_t &operator=(const syzygy_library_t &) = delete;

    // Replaces the loaded tables by those in the folders of `path`, separated by the platform's
    // PLATFORM_PATH_LIST_SEPARATOR (':', or ';' on Windows, as the library splits it). An empty
    // path or "<empty>" unloads them. Refused (`refused`, nothing changed) while any search of
    // the process holds a claim. A path with a file of a table's name that is no regular file (a
    // FIFO, a device, a directory), which the library would block on, is refused too
    // (`not_regular`) and changes nothing. Every other file of a table's name is checked as
    // `check` says (syzygy_file.h) before the library opens anything; one that cannot be read or
    // is no sound table is left out (`left_out`) and the library is given only the sound ones.
    syzygy_tables_t load(const char *path, syzygy_check_t check = SYZYGY_CHECK_LAYOUT);
    // A hold on the tables for a search or a probe; waits for a load in progress.
    syzygy_claim_t claim();
    // Pieces of the largest table loaded; 0 when none. Any thread may ask.
    int largest() const;
    // The path of the last load that was not refused ("" at first).
    std::string path();

  private:
    friend class syzygy_claim_t;
    struct root_block_t; // the library's ranking of the root moves, about 100 KB

    syzygy_library_t();
    ~syzygy_library_t();
    void unload_locked();
    void remove_links_locked();
    bool probe_wdl(const board_t *board, int *wdl) const;
    syzygy_root_t rank_root(const board_t *board, movelist_t *moves, bool rule50);

    std::mutex lock_;
    int claims_ = 0;      // under lock_
    bool loaded_ = false; // the library holds tables; under lock_
    std::string path_;    // under lock_
    // A private folder of links to the sound tables, given to the library instead of the path
    // when some of its files were left out; "" when none. Under lock_.
    std::string links_;
    std::atomic<int> largest_{0};        // copied from the library after each load, for probes
    std::unique_ptr<root_block_t> root_; // under lock_
};
