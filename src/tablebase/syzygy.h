// Syzygy endgame tablebases, probed through Debian's Fathom library (libfathom). Builds without
// it (QUARN_TABLEBASES unset) get stubs that never find a table, so callers need no conditionals.
#pragma once

#include <string>

#include "board/board.h"
#include "movegen/movegen.h"

// Results from the side to move's view, as the tables give them.
enum : int {
    WDL_LOSS = -2,
    WDL_BLESSED_LOSS = -1, // lost, but the fifty-move rule saves it
    WDL_DRAW = 0,
    WDL_CURSED_WIN = 1, // won, but not within the fifty-move rule
    WDL_WIN = 2
};

// What a load found. Files with a wrong size or header are not counted.
struct syzygy_tables_t {
    int wdl;     // win/draw/loss tables
    int dtz;     // distance-to-zero tables
    int largest; // pieces of the largest usable table; 0: probing is off
    // Not empty when the path was refused: the table file that is no regular file, and what it
    // is. The tables loaded before then stay.
    std::string refused = {};
};

// Whether this build can read tables at all.
bool syzygy_supported();

// Replaces the loaded tables by those in the folders of `path`, separated by the platform's
// PLATFORM_PATH_LIST_SEPARATOR (':', or ';' on Windows, as the library splits it). An empty path
// or "<empty>" unloads them. A path with a file of a table's name that is no regular file (a
// FIFO, a device, a directory), which the library would block on, is refused and changes
// nothing. Every table is set up here, so that probes from many threads only read; no probe may
// run meanwhile.
syzygy_tables_t syzygy_load(const char *path);
void syzygy_free();
// Pieces of the largest table loaded; 0 when none. Any thread may ask.
int syzygy_largest();

// Win/draw/loss of the position for the side to move; false when the tables cannot tell (too
// many pieces, a castling right, a half-move clock that is not zero, a missing or bad table).
// Safe from any number of threads at once.
bool syzygy_probe_wdl(const board_t *board, int *wdl);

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

// Ranks the root moves by the distance-to-zero tables (the win/draw/loss tables when those are
// missing) and keeps in `moves` only those with the best rank, in their order: a won ending
// is then converted within the fifty-move rule. `rule50` false counts cursed wins as wins.
// Leaves `moves` alone when the tables cannot rank it. Not thread-safe: one caller at a time.
syzygy_root_t syzygy_rank_root(const board_t *board, movelist_t *moves, bool rule50);
