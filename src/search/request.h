// What one "go" asks of the search. The command layer fills it and hands it over by value with
// the position; the search reads it and never writes it back, so option changes during a search
// cannot race with it.
#pragma once

#include <cstdint>

#include "movegen/movegen.h"
#include "search/params.h"
#include "search/skill.h"

namespace nnue {
struct network_t;
}
class syzygy_library_t;

// A limit of 0 is no limit, except for the times: has_clock and has_movetime tell whether they
// were given, so that a clock or a move time of 0 still ends the search.
struct search_limits_t {
    int64_t wtime = 0; // 0 or more (a negative clock reads as 0)
    int64_t btime = 0;
    int64_t winc = 0; // 0 or more
    int64_t binc = 0;
    int32_t movestogo = 0; // 0: not given
    int32_t depth = 0;     // 0: no depth limit
    uint64_t nodes = 0;    // 0: no node limit
    int32_t mate = 0;
    int32_t infinite = 0;
    int32_t perft = 0;
    int32_t ponder = 0;
    int64_t movetime = 0;     // 0 or more
    int32_t has_clock = 0;    // a clock word was given (wtime, btime, winc, binc, movestogo)
    int32_t has_movetime = 0; // "movetime" was given
};

// A "go" without any limit runs, like "go infinite", until "stop".
inline bool limits_are_open(const search_limits_t &l) {
    return !l.perft && !l.has_clock && !l.has_movetime && !l.depth && !l.nodes && !l.mate;
}

// The root moves to search: plain values, so that the request copies as a whole.
struct root_list_t {
    int32_t count;
    move_t moves[MAX_MOVES];

    size_t size() const { return size_t(count); }
};

// How the search uses the Syzygy tables that are loaded (see src/tablebase).
struct syzygy_settings_t {
    int32_t probe_depth = 1; // probe nodes from this remaining depth on
    int32_t probe_limit = 7; // ... with at most this many pieces; 0: no probes
    bool rule50 = true;      // wins and losses the fifty-move rule spoils count as draws
};

// The defaults below are those of a plain search: no limit, every legal move, one line at full
// strength, no allowance for lag, the designed evaluation (the engine hands in the network), and
// the tables probed wherever they know the position. "go" overwrites what its options say.
struct search_request_t {
    search_limits_t limits{};
    root_list_t root_moves{}; // the legal moves, or those "searchmoves" named; empty: every one
    int64_t multi_pv = 1;
    int64_t move_overhead = 0;
    // The strength level (search/skill.h): below full strength the search is weakened.
    double skill_level = SKILL_MAX_LEVEL;
    // The reports carry win/draw/loss chances after each score (UCI_ShowWDL).
    bool show_wdl = false;
    syzygy_settings_t syzygy{};
    bool use_nnue = false; // evaluate with the network instead of the designed evaluation
    // The network's set of search values (a tuning build sets them as options); a search with
    // the designed evaluation takes DESIGNED_PARAMS.
    search_params_t network_params = NETWORK_PARAMS;
    // The network in use, owned by the engine, which changes it only while no search runs.
    const nnue::network_t *network = nullptr;
    // The tables to probe (the process's), claimed for the whole search; null: none.
    syzygy_library_t *tables = nullptr;
};
