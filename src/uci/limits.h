// The request of the last "go": limits and root moves.
#pragma once

#include "movegen/movegen.h"

struct search_params_t {
    int64_t wtime;
    int64_t btime;
    int64_t winc;
    int64_t binc;
    int32_t movestogo;
    int32_t depth;
    uint64_t nodes;
    int32_t mate;
    int32_t infinite;
    int32_t perft;
    int32_t ponder;
    int64_t movetime;
};

extern search_params_t SearchParams;
extern movelist_t SearchMoves;

// Options a search reads, copied by "go" so that "setoption" during a search cannot race with it.
struct search_options_t {
    int64_t multi_pv;
    int64_t move_overhead;
};

extern search_options_t SearchOptions;

// Whether the last "go" runs until told to stop: infinite, without any limit, or pondering
// before "ponderhit".
// Kept by the command loop for itself, since the search rewrites some limits as it starts.
bool search_waits_for_stop();
