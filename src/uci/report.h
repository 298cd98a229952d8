// The text of the search's reports: "info" lines with scores and lines, "bestmove", perft.
#pragma once

#include "search/reporter.h"

struct uci_reporter_t final : reporter_t {
    void line(const board_t *root, const line_report_t &report) override;
    void current_move(const board_t *root, int depth, move_t move, int number) override;
    void best_move(const board_t *root, move_t best, move_t ponder) override;
    void no_move(const board_t *root, bool show_wdl) override;
    void no_mate(int moves) override;
    void perft(uint64_t nodes, uint64_t time_ms) override;
    void perft_stopped() override;
};
