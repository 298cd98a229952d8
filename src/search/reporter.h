// How the search speaks: it reports what it found through this interface, and the command layer
// turns each report into protocol text. Reports come from the engine thread.
#pragma once

#include <cstdint>

#include "board/board.h"

// One searched line of an iteration.
struct line_report_t {
    int depth;
    int seldepth;
    int multipv;
    score_t score;
    int bound; // EXACT_BOUND, or LOWER_BOUND / UPPER_BOUND for an aspiration failure
    uint64_t nodes;
    uint64_t nps;
    int hashfull;
    bool tb_verdict;    // the score is the tables' result for the root, not a search score
    bool tables_loaded; // Syzygy tables are loaded: tbhits is shown
    uint64_t tbhits;    // positions the tables answered
    uint64_t time_ms;
    const move_t *pv; // ends with NO_MOVE
    bool show_wdl;    // the request asked for win/draw/loss chances
    bool use_nnue;    // the scores are the network's, whose chances have a model of their own
};

struct reporter_t {
    // `root` is the searched position (its side to move, its move notation).
    virtual void line(const board_t *root, const line_report_t &report) = 0;
    virtual void current_move(const board_t *root, int depth, move_t move, int number) = 0;
    // `ponder` may be NO_MOVE.
    virtual void best_move(const board_t *root, move_t best, move_t ponder) = 0;
    // A position without legal moves: mated when in check, else stalemate; `show_wdl` as in
    // line reports.
    virtual void no_move(const board_t *root, bool show_wdl) = 0;
    // A "go mate" search ends without a mate in at most `moves` moves.
    virtual void no_mate(int moves) = 0;
    // Perft: each root move's count, in the order counted, then the total.
    virtual void perft_move(const board_t *root, move_t move, uint64_t nodes) {
        (void)root, (void)move, (void)nodes;
    }
    virtual void perft(uint64_t nodes, uint64_t time_ms) = 0;
    virtual void perft_stopped() = 0;

  protected:
    ~reporter_t() = default;
};
