/*
 * Follows the time budget of a search from the "go" limits to the stop flag. timeman_init turns
 * the limits and the side to move into a mode and average, soft and hard times; timeman_update
 * then rescales the soft time from the best move, its score, its share of the nodes and the
 * complexity; check_time compares a running search with its budget. The state between these steps
 * lives in timeman_t, so an update only makes sense after an init. The last test fills that struct
 * by hand, which keeps check_time apart from the arithmetic of the other two.
 */
#include "search/timeman.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "search/search.h"
#include "support/helpers.h"

namespace {

// The two start positions differ only in the side to move, which decides whether wtime and winc or
// btime and binc feed the budget.
const char *const START_WHITE = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char *const START_BLACK = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";
// White's only legal move is Kxb2.
const char *const ONLY_MOVE = "k7/8/8/8/8/8/1q6/K7 w - - 0 1";

// GoogleTest builds a new fixture object for each test, so limits and tm start zeroed there;
// within one test they carry over from case to case unless reset.
class TimemanTest : public testing::Test {
  protected:
    search_limits_t limits{};
    // In milliseconds, taken off before any budget is computed: a move time of 1000 leaves 900.
    const int64_t overhead = 100;
    timeman_t tm{};
};

// A clock takes precedence over a move time: with both given the mode is TIMEMAN_CLOCK and the
// move time, less the overhead, caps the average and the hard time separately. So 5000 beside one
// minute leaves the average at 1497 but cuts the maximum from 9471 to 4900, while 1000 cuts both
// to 900.
TEST_F(TimemanTest, BudgetsFromLimits) {
    struct budget_case_t {
        const char *what;
        const char *fen;
        int64_t wtime, btime, winc, binc, movestogo, movetime;
        // These flags tell a value of 0 from a word that was not sent: movetime 0 with its flag
        // set gives a budget of 0, without it and without a clock there is no limit at all.
        int has_clock, has_movetime; // as "go" sets them when it reads a clock word, "movetime"
        int ponder;
        int mode;
        // The maximal value is also what optimal_time must hold after init.
        uint64_t average, maximal;
        // Expected only when pondering on a clock; "go ponder" with a move time leaves it false.
        // On a clock the average grows by a quarter, 1497 to 1871, but the maximum stays.
        bool pondering;
    };
    // One minute less the 100 ms overhead: 59900 / 40 and 59900 / sqrt(40), truncated.
    const budget_case_t cases[] = {
        {"one minute", START_WHITE, 60000, 0, 0, 0, 0, 0, 1, 0, 0, TIMEMAN_CLOCK, 1497, 9471,
         false},
        {"own clock of black", START_BLACK, 1000, 60000, 0, 0, 0, 0, 1, 0, 0, TIMEMAN_CLOCK, 1497,
         9471, false},
        {"movestogo 1", START_WHITE, 10000, 0, 1000, 0, 1, 0, 1, 0, 0, TIMEMAN_CLOCK, 9900, 9900,
         false},
        {"clock below overhead", START_WHITE, 50, 0, 2000, 0, 0, 0, 1, 0, 0, TIMEMAN_CLOCK, 0, 0,
         false},
        {"ponder bonus", START_WHITE, 60000, 0, 0, 0, 0, 0, 1, 0, 1, TIMEMAN_CLOCK, 1871, 9471,
         true},
        // A clock at 0, or none given beside an increment: the increment less the overhead.
        {"own clock at 0", START_WHITE, 0, 0, 1000, 0, 0, 0, 1, 0, 0, TIMEMAN_CLOCK, 900, 900,
         false},
        {"increment only, black", START_BLACK, 0, 0, 0, 700, 0, 0, 1, 0, 0, TIMEMAN_CLOCK, 600, 600,
         false},
        {"black at 0, white's clock runs", START_BLACK, 60000, 0, 5000, 300, 0, 0, 1, 0, 0,
         TIMEMAN_CLOCK, 200, 200, false},
        {"increment below overhead", START_WHITE, 0, 0, 60, 0, 0, 0, 1, 0, 0, TIMEMAN_CLOCK, 0, 0,
         false},
        {"clocks at 0, no increment", START_WHITE, 0, 0, 0, 0, 0, 0, 1, 0, 0, TIMEMAN_CLOCK, 0, 0,
         false},
        {"only movestogo", START_WHITE, 0, 0, 0, 0, 10, 0, 1, 0, 0, TIMEMAN_CLOCK, 0, 0, false},
        {"clock at 0 pondering", START_WHITE, 0, 0, 1000, 0, 0, 0, 1, 0, 1, TIMEMAN_CLOCK, 900, 900,
         true},
        {"movetime 1000", START_WHITE, 0, 0, 0, 0, 0, 1000, 0, 1, 0, TIMEMAN_MOVETIME, 900, 900,
         false},
        {"movetime below overhead", START_WHITE, 0, 0, 0, 0, 0, 50, 0, 1, 0, TIMEMAN_MOVETIME, 1, 1,
         false},
        {"movetime 0", START_WHITE, 0, 0, 0, 0, 0, 0, 0, 1, 0, TIMEMAN_MOVETIME, 0, 0, false},
        {"ponder with movetime", START_WHITE, 0, 0, 0, 0, 0, 1000, 0, 1, 1, TIMEMAN_MOVETIME, 900,
         900, false},
        // A move time beside a clock bounds the move too: 1000 less the overhead.
        {"movetime beside a clock", START_WHITE, 60000, 0, 0, 0, 0, 1000, 1, 1, 0, TIMEMAN_CLOCK,
         900, 900, false},
        {"movetime beside an increment", START_WHITE, 10000, 0, 5000, 0, 0, 500, 1, 1, 0,
         TIMEMAN_CLOCK, 400, 400, false},
        {"movetime above the clock's budget", START_WHITE, 60000, 0, 0, 0, 0, 5000, 1, 1, 0,
         TIMEMAN_CLOCK, 1497, 4900, false},
        {"movetime 0 beside a clock", START_WHITE, 60000, 0, 0, 0, 0, 0, 1, 1, 0, TIMEMAN_CLOCK, 0,
         0, false},
        {"no limit", START_WHITE, 0, 0, 0, 0, 0, 0, 0, 0, 0, TIMEMAN_NONE, 0, 0, false},
    };
    for (const budget_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        test_position_t pos(c.fen);
        // Starts from empty limits so that no field of the previous case leaks into this one.
        limits = search_limits_t{};
        limits.wtime = c.wtime;
        limits.btime = c.btime;
        limits.winc = c.winc;
        limits.binc = c.binc;
        limits.movestogo = int32_t(c.movestogo);
        limits.movetime = c.movetime;
        limits.has_clock = c.has_clock;
        limits.has_movetime = c.has_movetime;
        limits.ponder = c.ponder;
        tm = timeman_t{};
        timeman_init(&tm, &pos.board, limits, overhead, &DESIGNED_PARAMS);

        EXPECT_EQ(tm.mode, c.mode);
        EXPECT_EQ(tm.pondering, c.pondering);
        // Without a time limit the three times are not compared, so the zeros in the "no limit"
        // row assert nothing.
        if (c.mode != TIMEMAN_NONE) {
            EXPECT_EQ(tm.average_time, c.average);
            EXPECT_EQ(tm.maximal_time, c.maximal);
            // The soft limit starts at the hard one, so nothing ends the search earlier until the
            // first update has a best move to judge.
            EXPECT_EQ(tm.optimal_time, c.maximal);
        }
        // The starting state timeman_update relies on: no earlier score to measure a drop from,
        // and no earlier move, so the first best move counts as new and gets stability 0.
        EXPECT_EQ(tm.prev_score, NO_SCORE);
        EXPECT_EQ(tm.prev_bestmove, NO_MOVE);
        EXPECT_EQ(tm.stability, 0);
        EXPECT_EQ(tm.bestmove_type, -1);
    }
}

// Each expected value is the already truncated average times one factor per influence, truncated
// again. The stability factor seen here is 2.5 at stability 0, 1.2 at 1 and 0.75 at 4, and a quiet
// move adds no factor of its own. The blocks share tm and limits, so each calls timeman_init
// first.
TEST_F(TimemanTest, SoftLimitFollowsStabilityTypeAndScore) {
    limits.wtime = 60000; // average 1497, maximal 9471
    limits.has_clock = 1;
    const move_t e2e4 = create_move(SQ_E2, SQ_E4);

    {
        SCOPED_TRACE("a stable quiet move reaches stability 4 and stays there");
        test_position_t pos(START_WHITE);
        timeman_init(&tm, &pos.board, limits, overhead, &DESIGNED_PARAMS);
        for (int i = 0; i < 6; ++i) {
            timeman_update(&tm, &pos.board, e2e4, 0, 1.0);
            // The first update only records the move, hence 0 for i = 0; the count then rises by
            // one for each repeat and is capped at 4 for i = 4 and 5.
            EXPECT_EQ(tm.stability, std::min(i, 4));
        }
        EXPECT_EQ(tm.bestmove_type, 5);
        EXPECT_EQ(tm.optimal_time, 1122u); // 1497 * 0.75
    }
    {
        SCOPED_TRACE("the only legal move halves the soft limit at once");
        test_position_t pos(ONLY_MOVE);
        timeman_init(&tm, &pos.board, limits, overhead, &DESIGNED_PARAMS);
        timeman_update(&tm, &pos.board, create_move(SQ_A1, SQ_B2), 0, 1.0);
        EXPECT_EQ(tm.bestmove_type, 0);
        EXPECT_EQ(tm.optimal_time, 748u); // 1497 * 0.2 * 2.5
    }
    {
        SCOPED_TRACE("a drop of 50 centipawns multiplies by the square root of 2");
        test_position_t pos(START_WHITE);
        timeman_init(&tm, &pos.board, limits, overhead, &DESIGNED_PARAMS);
        timeman_update(&tm, &pos.board, e2e4, 0, 1.0);
        timeman_update(&tm, &pos.board, e2e4, -50, 1.0);
        // The second update repeats the move, so stability 1 gives the 1.2. The tolerance of 1
        // covers the truncation to whole milliseconds.
        EXPECT_NEAR(double(tm.optimal_time), 1497 * 1.2 * std::sqrt(2.0), 1.0);
        EXPECT_EQ(tm.prev_score, -50);
    }
    {
        SCOPED_TRACE("the best move's share of the nodes: base - slope x share, none by design");
        test_position_t pos(START_WHITE);
        // timeman_update takes no parameters, so these weights can reach it only through
        // timeman_init. They are in hundredths: 200 - 150 x 0.3 = 155, a factor of 1.55.
        search_params_t params = DESIGNED_PARAMS, steep = DESIGNED_PARAMS;
        params.tm_node_base = 200;
        params.tm_node_slope = 150;
        steep.tm_node_base = 50; // the tuning bounds' steepest: 50 - 300 x share
        steep.tm_node_slope = 300;
        struct share_case_t {
            const search_params_t *params;
            double share;
            uint64_t optimal;
        } cases[] = {
            {&DESIGNED_PARAMS, 0.3, 3742u}, // 1497 * 2.5, whatever the share
            {&DESIGNED_PARAMS, 1.0, 3742u},
            {&params, 0.3, 5800u}, // 3742.5 * 1.55, truncated
            {&params, 1.0, 1871u}, // 3742.5 * 0.5
            {&steep, 1.0, 0u},     // not below 0
        };
        for (const share_case_t &c : cases) {
            // The same move is used in every case, so init must also clear the stability;
            // otherwise the second case would count as a repeat and lose the factor 2.5.
            timeman_init(&tm, &pos.board, limits, overhead, c.params);
            timeman_update(&tm, &pos.board, e2e4, 0, c.share);
            EXPECT_EQ(tm.optimal_time, c.optimal) << c.share;
        }
    }
    {
        SCOPED_TRACE("complexity: up to tm_complexity hundredths more, in full at 200 cp");
        test_position_t pos(START_WHITE);
        search_params_t params = DESIGNED_PARAMS;
        // The share of a complexity within 0 to 200 is linear: 100 is half of 200, so half of the
        // 50 hundredths, a factor of 1.25.
        params.tm_complexity = 50;
        struct complexity_case_t {
            const search_params_t *params;
            int complexity;
            uint64_t optimal;
        } cases[] = {
            {&DESIGNED_PARAMS, 150, 3742u}, // none by design
            {&params, 0, 3742u},
            {&params, 100, 4678u},  // 3742.5 * 1.25
            {&params, 200, 5613u},  // 3742.5 * 1.5
            {&params, 5000, 5613u}, // no more beyond 200 cp
            {&params, -40, 3742u},  // a negative distance counts as none
        };
        for (const complexity_case_t &c : cases) {
            timeman_init(&tm, &pos.board, limits, overhead, c.params);
            timeman_update(&tm, &pos.board, e2e4, 0, 1.0, c.complexity);
            EXPECT_EQ(tm.optimal_time, c.optimal) << c.complexity;
        }
    }
    {
        SCOPED_TRACE("a fixed move time is never rescaled");
        // Drops the clock set at the top of the test, which would otherwise select TIMEMAN_CLOCK.
        limits = search_limits_t{};
        limits.movetime = 1000;
        limits.has_movetime = 1;
        test_position_t pos(START_WHITE);
        timeman_init(&tm, &pos.board, limits, overhead, &DESIGNED_PARAMS);
        timeman_update(&tm, &pos.board, e2e4, 0, 1.0);
        EXPECT_EQ(tm.optimal_time, 900u);
        // The earlier blocks left other types in tm, so -1 shows both that init resets it and that
        // update does not classify the move in this mode.
        EXPECT_EQ(tm.bestmove_type, -1);
    }
}

TEST_F(TimemanTest, CheckTimeStopsAtLimits) {
    struct check_case_t {
        const char *what;
        int infinite;
        uint64_t nodes;
        int mode;
        bool pondering;
        int64_t started_ago;
        bool stops;
        // Kept apart from pondering, which init sets only for a clock: move time and node limits
        // must hold during a ponder search too. The defaults let the rows that do not ponder leave
        // out both last fields.
        int ponder = 0; // the search came from "go ponder"
        bool ponderhit = false;
    };
    // Out of reach for any node count. A limit of 0, in contrast, is a real one that a worker
    // without any nodes has already reached.
    const uint64_t NO_LIMIT = UINT64_MAX;
    const check_case_t cases[] = {
        {"node limit reached", 0, 0, TIMEMAN_NONE, false, 0, true},
        {"infinite ignores the node limit", 1, 0, TIMEMAN_NONE, false, 0, false},
        {"no time limit", 0, NO_LIMIT, TIMEMAN_NONE, false, 100000, false},
        {"hard limit passed", 0, NO_LIMIT, TIMEMAN_MOVETIME, false, 10000, true},
        {"hard limit ahead", 0, NO_LIMIT, TIMEMAN_MOVETIME, false, 0, false},
        {"pondering without ponderhit", 0, NO_LIMIT, TIMEMAN_CLOCK, true, 10000, false, 1},
        {"pondering with ponderhit", 0, NO_LIMIT, TIMEMAN_CLOCK, true, 10000, true, 1, true},
        {"ponder with move time holds", 0, NO_LIMIT, TIMEMAN_MOVETIME, false, 10000, false, 1},
        {"ponder with node limit holds", 0, 0, TIMEMAN_NONE, false, 0, false, 1},
        {"ponder node limit after ponderhit", 0, 0, TIMEMAN_NONE, false, 0, true, 1, true},
    };
    // Declared before the pool, which receives its address, so that it is destroyed after it.
    transposition_t table;
    worker_pool_t pool(&table, nullptr, engine_go);
    ASSERT_TRUE(pool.resize(1, 0));
    worker_t *main = pool.worker(0);
    search_shared_t &shared = *main->shared;
    for (const check_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool first_done : {true, false}) {
            // check_time leaves its flags set once a limit is hit, so each pass has to clear them.
            shared.stop = false;
            shared.ponderhit = c.ponderhit;
            shared.first_done = first_done;
            shared.limit_reached = false;
            timeman_t &budget = shared.timeman;
            budget = timeman_t{};
            budget.infinite = c.infinite;
            budget.ponder = c.ponder;
            budget.node_limit = c.nodes;
            budget.mode = c.mode;
            budget.pondering = c.pondering;
            // Moving the start into the past stands in for waiting: 10000 ms ago is well beyond
            // the 900 ms budget, 0 well within it.
            budget.start = now_ms() - c.started_ago;
            budget.average_time = budget.maximal_time = budget.optimal_time = 900;

            // Only every 1000th call looks at the limits.
            shared.checks = 2;
            // The counter runs down: from 2 this call only reaches 1 and must not stop, even where
            // a limit has passed. The next call reaches 0, looks at the limits and reloads the
            // counter with 1000, whether it stops or not.
            check_time(main);
            EXPECT_FALSE(shared.stop.load());
            EXPECT_EQ(shared.checks, 1);
            check_time(main);
            // Before the first iteration is complete a limit is only noted: the driver ends
            // the search after that iteration.
            EXPECT_EQ(shared.stop.load(), c.stops && first_done);
            // Noted in both passes, unlike the stop flag, which also needs first_done.
            EXPECT_EQ(shared.limit_reached, c.stops);
            EXPECT_EQ(shared.checks, 1000);
        }
    }
}

} // namespace
