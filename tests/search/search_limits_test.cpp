// When a search answers: held answers (infinite, ponder), time and node limits, several threads.
// Bounds are generous: slow, shared machines must not make these flaky.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/game_board.h"
#include "support/uci_text.h"

namespace {

TEST(SearchLimits, HeldAnswersWaitForTheirRelease) {
    struct held_case_t {
        const char *go;
        const char *release;
    };
    const held_case_t cases[] = {
        {"go infinite depth 2", "stop"},
        {"go infinite nodes 1000", "stop"}, // no node limit while infinite
        {"go ponder depth 2", "ponderhit"},
        {"go ponder wtime 300 btime 300", "ponderhit"}, // the clock ran out while pondering
        {"go ponder", "stop"},
    };
    // One engine per case, all holding at the same time, to keep the wall time down.
    std::vector<std::unique_ptr<engine_process_t>> engines;
    for (const held_case_t &c : cases) {
        engines.push_back(std::make_unique<engine_process_t>());
        ASSERT_TRUE(ready(*engines.back()));
        engines.back()->send(c.go);
    }
    usleep(1000 * 1000);
    for (size_t i = 0; i < engines.size(); ++i) {
        SCOPED_TRACE(cases[i].go);
        const search_reply_t held = read_search(*engines[i], 10);
        EXPECT_FALSE(held.answered()) << held.bestmove_line;
        engines[i]->send(cases[i].release);
        const search_reply_t reply = read_search(*engines[i]);
        ASSERT_TRUE(reply.answered());
        EXPECT_LE(reply.elapsed_ms, 2000) << "released at once";
        game_board_t game;
        EXPECT_TRUE(game.is_legal(reply.best())) << reply.bestmove_line;
    }
}

TEST(SearchLimits, PonderhitBeforeTheEndLetsTheClockRun) {
    engine_process_t engine;
    ASSERT_TRUE(ready(engine));
    engine.send("go ponder wtime 10000 btime 10000");
    engine.send("ponderhit");
    // Ten seconds on the clock: the hard limit is 9900 / sqrt(40) ms.
    const search_reply_t reply = read_search(engine);
    EXPECT_TRUE(reply.answered());
}

TEST(SearchLimits, LimitedSearchesAnswerInTime) {
    struct limit_case_t {
        const char *position;
        const char *go;
        int within_ms;
    };
    const limit_case_t cases[] = {
        {"startpos", "go movetime 200", 2000},
        {"startpos", "go movetime 50", 1000}, // below the move overhead: 1 ms budget
        {"startpos", "go nodes 5000", 2000},
        {"startpos", "go wtime 50 btime 50", 1000}, // below the overhead: all budgets 0
        {"startpos", "go wtime 1000 btime 1000 winc 100 binc 100", 2000},
        {"startpos", "go wtime 600 btime 600 movestogo 1", 2000},
        {"startpos", "go wtime 2000 btime 2000 movestogo 10 winc 10 binc 10", 2000},
        // Black to move reads its own clock, not white's.
        {"startpos moves e2e4", "go wtime 600000 btime 300", 2000},
        {"startpos moves e2e4", "go btime 300", 2000},
        // The only legal move: a fifth of the base budget at first, then less.
        {"fen 7k/8/8/8/8/8/6q1/7K w - - 0 1", "go wtime 100000 btime 100000", 5000},
        {"startpos", "go depth 5 movetime 100000", 3000},
    };
    engine_process_t engine;
    ASSERT_TRUE(ready(engine));
    for (const limit_case_t &c : cases) {
        SCOPED_TRACE(c.go);
        engine.send(std::string("position ") + c.position);
        ASSERT_TRUE(ready(engine));
        const search_reply_t reply = run_search(engine, c.go);
        ASSERT_TRUE(reply.answered());
        EXPECT_LE(reply.elapsed_ms, c.within_ms);
        EXPECT_NE(reply.best(), "0000");
    }
}

// Clocks at 0 are clocks, and limits of 0 or less ask for the least search: each answers by
// itself with a searched move. With an increment the search takes its time, else it answers after
// its first iteration.
TEST(SearchLimits, ZeroClocksAndLimitsAnswerInTime) {
    struct zero_case_t {
        const char *position;
        const char *go;
        int within_ms;
        int min_depth, max_depth; // of the last line
    };
    const zero_case_t cases[] = {
        {"startpos", "go wtime 0 btime 0 winc 1000 binc 1000", 3000, 2, 99},
        {"startpos", "go wtime 0 winc 1000", 3000, 2, 99},
        {"startpos", "go winc 1000 binc 1000", 3000, 2, 99},
        {"startpos moves e2e4", "go wtime 1000 btime 0 binc 500", 3000, 2, 99},
        {"startpos", "go wtime -5 btime -5 winc 800 binc 800", 3000, 2, 99}, // the flag fell
        {"startpos", "go wtime 0 btime 0", 2000, 1, 1},
        {"startpos", "go wtime -5 btime 60000", 2000, 1, 1},
        {"startpos", "go wtime 0 btime 0 winc 50 binc 50", 2000, 1, 1}, // below the overhead
        {"startpos", "go movestogo 20", 2000, 1, 1},
        {"startpos", "go movetime 0", 2000, 1, 1},
        {"startpos", "go movetime -5", 2000, 1, 1},
        {"startpos", "go depth 0", 2000, 1, 1},
        {"startpos", "go depth -1", 2000, 1, 1},
        {"startpos", "go nodes 0", 2000, 1, 1},
    };
    engine_process_t engine;
    for (const zero_case_t &c : cases) {
        SCOPED_TRACE(c.go);
        engine.send(std::string("position ") + c.position);
        ASSERT_TRUE(ready(engine));
        const search_reply_t reply = run_search(engine, c.go);
        ASSERT_TRUE(reply.answered());
        EXPECT_LE(reply.elapsed_ms, c.within_ms);
        const std::vector<std::string> infos = reply.infos();
        ASSERT_FALSE(infos.empty()) << "a searched move";
        const int depth = std::stoi(word_after(infos.back(), "depth"));
        EXPECT_GE(depth, c.min_depth) << infos.back();
        EXPECT_LE(depth, c.max_depth) << infos.back();
        EXPECT_EQ(pv_of(infos.back())[0], reply.best());
    }
}

// A stop or quit that comes before the first iteration has ended still gets that iteration's
// move, also for a "go" that waited behind another search (a stop reaches each of them). After
// f2f3 e7e5 g2g4 the first iteration finds the mate Qh4.
TEST(SearchLimits, AStopRightAfterGoGetsASearchedMove) {
    struct stop_case_t {
        std::vector<std::string> commands; // sent at once, after the position
        int answers;
    };
    const stop_case_t cases[] = {
        {{"go infinite", "stop"}, 1},
        {{"go depth 20", "stop"}, 1},
        {{"go ponder", "stop"}, 1},
        {{"go wtime 100000 btime 100000", "stop"}, 1},
        {{"go infinite", "go depth 30", "stop"}, 2},
        {{"go infinite", "go infinite", "go movetime 100000", "stop"}, 3},
        {{"go movetime 100000", "quit"}, 1},
    };
    for (const char *threads : {"1", "3"}) {
        for (const stop_case_t &c : cases) {
            SCOPED_TRACE(std::string("Threads ") + threads + ", " + c.commands[0] + " ... " +
                         c.commands.back());
            engine_process_t engine;
            engine.send(std::string("setoption name Threads value ") + threads);
            engine.send("position startpos moves f2f3 e7e5 g2g4");
            ASSERT_TRUE(ready(engine));
            for (const std::string &command : c.commands) engine.send(command);
            for (int i = 0; i < c.answers; ++i) {
                const search_reply_t reply = read_search(engine);
                ASSERT_TRUE(reply.answered());
                EXPECT_EQ(reply.bestmove_line, "bestmove d8h4");
                ASSERT_FALSE(reply.infos().empty());
                EXPECT_EQ(pv_of(reply.infos().back()), std::vector<std::string>{"d8h4"});
            }
            if (c.commands.back() == "quit") { EXPECT_EQ(engine.wait_exit(REPLY_MS), 0); }
        }
    }
    // Commands given as arguments, as in a script.
    int status = -1;
    const std::string out =
        run_engine({"position startpos moves f2f3 e7e5 g2g4", "go depth 20", "quit"}, &status);
    EXPECT_NE(out.find("\nbestmove d8h4\n"), std::string::npos) << out;
    EXPECT_EQ(status, 0);
}

TEST(SearchLimits, NodeLimitHolds) {
    engine_process_t engine;
    const search_reply_t reply = run_search(engine, "go nodes 20000");
    ASSERT_TRUE(reply.answered());
    const std::vector<std::string> infos = reply.infos();
    ASSERT_FALSE(infos.empty());
    // Checked once per 1000 calls, so a little overshoot is allowed.
    EXPECT_LE(std::stoull(word_after(infos.back(), "nodes")), 40000u) << infos.back();
}

TEST(SearchLimits, FourThreads) {
    engine_process_t engine;
    engine.send("setoption name Threads value 4");
    ASSERT_TRUE(engine.wait_for("info string set Threads to 4", nullptr, REPLY_MS));
    const search_reply_t deep = run_search(engine, "go depth 8");
    ASSERT_TRUE(deep.answered());
    ASSERT_FALSE(deep.infos().empty());
    EXPECT_EQ(word_after(deep.infos().back(), "depth"), "8");
    game_board_t game;
    EXPECT_TRUE(game.is_legal(deep.best())) << deep.bestmove_line;

    // The helpers stop with worker 0, whichever way it ends.
    for (const char *go : {"go depth 3", "go movetime 100", "go nodes 3000"}) {
        const search_reply_t reply = run_search(engine, go);
        EXPECT_TRUE(reply.answered()) << go;
    }
    engine.send("go infinite");
    EXPECT_FALSE(read_search(engine, 500).answered());
    engine.send("stop");
    EXPECT_TRUE(read_search(engine).answered());
    engine.send("go infinite");
    engine.send("quit");
    EXPECT_TRUE(read_search(engine).answered());
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    expect_clean_stderr(engine);
}

// A search that reaches its depth limit ends with its helpers: each searches that depth once at
// most, however long the threads take to get a processor (depth 1 of the start position makes
// 20 moves), instead of repeating it until worker 0 has answered.
TEST(SearchLimits, HelpersEndAtTheDepthLimit) {
    constexpr int THREADS = 16;
    engine_process_t engine;
    engine.send("setoption name Threads value " + std::to_string(THREADS));
    ASSERT_TRUE(ready(engine));
    for (int i = 0; i < 3; ++i) {
        const search_reply_t reply = run_search(engine, "go depth 1");
        ASSERT_TRUE(reply.answered());
        ASSERT_FALSE(reply.infos().empty());
        const std::string info = reply.infos().back();
        EXPECT_LE(std::stoull(word_after(info, "nodes")), 20u * THREADS) << info;
    }
}

} // namespace
