// Every feature of the network's search on at once, at the values their tests try (a tuning
// build sets them as options; tools/results/sprt/queue.json): the search still finds short
// mates at their distance, plays only legal moves through a game, clock included, and shows no
// score no position has. A pruning, extension or cut that returns a guess as a proven score, or
// a history read beyond the search stack, fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "movegen/movegen.h"
#include "support/core.h"
#include "support/game_board.h"
#include "support/helpers.h"

namespace {

search_params_t every_feature() {
    search_params_t p = NETWORK_PARAMS;
    p.history_keep = 1;
    p.history_linear_slope = 200;
    p.lmr_cont_history = 1;
    p.cont_history_4ply = 1;
    p.history_prune_margin = 2000;
    p.capture_history = 1;
    p.see_capture_history_divisor = 64;
    p.singular_negative = 1;
    p.singular_multicut = 1;
    p.singular_double_margin = 20;
    p.probcut_margin = 200;
    p.qs_evasion_prune = 1;
    p.aspiration_fail_high_cut = 2;
    p.iir_depth = 4;
    p.iir_pv_cut = 1;
    p.lmr_cut_node = 1;
    p.tm_node_base = 180;
    p.tm_node_slope = 100;
    p.tm_complexity = 50;
    return p;
}

search_request_t request_with_every_feature(int depth) {
    search_request_t request = depth_request(depth);
    request.use_nnue = true;
    request.network_params = every_feature();
    return request;
}

// Checks every line as the search shows it (on the search thread; read after wait()): no score
// in the tablebase band without tables, and an exact mate's line, where it is as long as the
// distance claimed, is legal and ends in that mate.
struct checking_reporter_t final : quiet_reporter_t {
    std::vector<std::string> faults;

    void line(const board_t *root, const line_report_t &report) override {
        quiet_reporter_t::line(root, report);
        const int value = std::abs(report.score);
        if (value >= TB_WIN_FOUND && value < MATE_FOUND)
            faults.push_back("a tablebase-band score " + std::to_string(report.score));
        if (value < MATE_FOUND || report.bound != EXACT_BOUND) return;
        const int plies = MATE_SCORE - value;
        if (plies < 1) {
            faults.push_back("a score beyond every mate: " + std::to_string(report.score));
            return;
        }
        game_board_t game(board_fen(root));
        int played = 0;
        for (const move_t *m = report.pv; *m && played < plies; ++m, ++played)
            if (!game.play(move_text(*m))) {
                faults.push_back("an illegal move in a mate's line: " + move_text(*m));
                return;
            }
        if (played == plies && !(game.in_check() && game.legal_moves().empty()))
            faults.push_back("no mate at the end of a line claiming mate in " +
                             std::to_string(plies) + " plies");
    }
};

struct checked_core_t {
    checking_reporter_t reporter;
    engine_t engine{&reporter};
};

bool legal(const board_t *board, move_t m) {
    movelist_t list;
    list_all(&list, board);
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        if (move_t(e->move) == m) return true;
    return false;
}

TEST(EveryFeature, FindsShortMatesAtTheirDistance) {
    struct mate_case_t {
        const char *fen;
        int moves;        // the side to move mates in so many
        const char *best; // the one move that mates so soon, where only one does
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1, "d1d8"},
        {"4r1k1/5ppp/8/8/8/8/Q4PPP/6K1 b - - 0 1", 1, "e8e1"},
        {"k7/8/2K5/8/8/8/8/7R w - - 0 1", 2, nullptr},
        {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", 2, "g2g1"},
    };
    for (const mate_case_t &c : cases) {
        SCOPED_TRACE(c.fen);
        checked_core_t core;
        std::string why;
        ASSERT_TRUE(core.engine.set_position(c.fen, false, &why)) << why;
        // Deep enough for the singular extensions and ProbCut to take part.
        core.engine.start_search(request_with_every_feature(12));
        core.engine.wait();
        EXPECT_EQ(core.reporter.score, MATE_SCORE - (2 * c.moves - 1));
        EXPECT_TRUE(core.reporter.faults.empty()) << core.reporter.faults.front();
        if (c.best) { EXPECT_EQ(move_text(core.engine.best_move()), c.best); }
    }
}

// A game from the start, its moves as the search chooses them: by depth, then on a clock, in one
// core whose histories carry from move to move.
TEST(EveryFeature, PlaysLegalMovesWithSoundScores) {
    checked_core_t core;
    std::string why;
    ASSERT_TRUE(core.engine.set_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                                         false, &why));
    for (int ply = 0; ply < 40; ++ply) {
        const board_t *board = &core.engine.position();
        movelist_t list;
        list_all(&list, board);
        if (list.size() == 0) break;
        search_request_t request = request_with_every_feature(ply < 20 ? 10 : 0);
        if (ply >= 20) {
            request.limits.has_clock = 1;
            request.limits.wtime = request.limits.btime = 3000;
            request.limits.winc = request.limits.binc = 30;
        }
        core.engine.start_search(request);
        core.engine.wait();
        const move_t best = core.engine.best_move();
        SCOPED_TRACE("ply " + std::to_string(ply) + ": " + move_text(best));
        ASSERT_TRUE(legal(board, best));
        ASSERT_TRUE(core.reporter.faults.empty()) << core.reporter.faults.front();
        core.engine.play(best);
    }
}

} // namespace
