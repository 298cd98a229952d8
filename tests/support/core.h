// An engine core for tests that drive it directly: a reporter that keeps the last line's score
// and says nothing, and requests with the options' defaults.
#pragma once

#include "engine/engine.h"

// Not final: a test's reporter may check the lines beside keeping the score.
struct quiet_reporter_t : reporter_t {
    // Written by the search thread, read by the test after wait().
    score_t score = 0;
    void line(const board_t *, const line_report_t &report) override { score = report.score; }
    void current_move(const board_t *, int, move_t, int) override {}
    void best_move(const board_t *, move_t, move_t) override {}
    void no_move(const board_t *, bool) override {}
    void no_mate(int) override {}
    void perft(uint64_t, uint64_t) override {}
    void perft_stopped() override {}
};

struct test_core_t {
    quiet_reporter_t reporter;
    engine_t engine{&reporter};
};

// A search to `depth` (0: no limit) as "go depth N" asks with every option at its default.
search_request_t depth_request(int depth);
