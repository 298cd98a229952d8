// The text of the search's reports: "info" lines with scores and lines, "bestmove", perft.
#pragma once

#include <atomic>

#include "search/reporter.h"

struct uci_reporter_t final : reporter_t {
    // While bench searches its own positions (the number of the one searched, from 1), their
    // answers are told as what they are, not as "bestmove" lines a client would take for the
    // game's.
    std::atomic<int> bench_position{0};

    void line(const board_t *root, const line_report_t &report) override;
    void current_move(const board_t *root, int depth, move_t move, int number) override;
    void best_move(const board_t *root, move_t best, move_t ponder) override;
    void no_move(const board_t *root, bool show_wdl) override;
    void no_mate(int moves) override;
    void perft_move(const board_t *root, move_t move, uint64_t nodes) override;
    void perft(uint64_t nodes, uint64_t time_ms) override;
    void perft_stopped() override;
};
