// What one "go" asks of the search. The command layer fills it and hands it over by value with
// the position; the search reads it and never writes it back, so option changes during a search
// cannot race with it.
#pragma once

#include <cstdint>

#include "movegen/movegen.h"
#include "search/params.h"

namespace nnue {
struct network_t;
}
class syzygy_library_t;

// A limit of 0 is no limit, except for the times: has_clock and has_movetime tell whether they
// were given, so that a clock or a move time of 0 still ends the search.
struct search_limits_t {
    int64_t wtime; // 0 or more (a negative clock reads as 0)
    int64_t btime;
    int64_t winc; // 0 or more
    int64_t binc;
    int32_t movestogo; // 0: not given
    int32_t depth;     // 0: no depth limit
    uint64_t nodes;    // 0: no node limit
    int32_t mate;
    int32_t infinite;
    int32_t perft;
    int32_t ponder;
    int64_t movetime;     // 0 or more
    int32_t has_clock;    // a clock word was given (wtime, btime, winc, binc, movestogo)
    int32_t has_movetime; // "movetime" was given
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
    int32_t probe_depth; // probe nodes from this remaining depth on
    int32_t probe_limit; // ... with at most this many pieces; 0: no probes
    bool rule50;         // wins and losses the fifty-move rule spoils count as draws
};

struct search_request_t {
    search_limits_t limits;
    root_list_t root_moves; // the legal moves, or those "searchmoves" named
    int64_t multi_pv;
    int64_t move_overhead;
    // The strength level (search/skill.h): below full strength the search is weakened.
    double skill_level;
    // The reports carry win/draw/loss chances after each score (UCI_ShowWDL).
    bool show_wdl;
    syzygy_settings_t syzygy;
    bool use_nnue; // evaluate with the network instead of the designed evaluation
    // The network's set of search values (a tuning build sets them as options); a search with
    // the designed evaluation takes DESIGNED_PARAMS.
    search_params_t network_params = NETWORK_PARAMS;
    // The network in use, owned by the engine, which changes it only while no search runs.
    const nnue::network_t *network;
    // The tables to probe (the process's), claimed for the whole search; null: none.
    syzygy_library_t *tables;
};
