// "bench" as a client runs it: 50 searches, then the report; the node count is reproducible.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/game_board.h"
#include "support/uci_text.h"

namespace {

struct bench_run_t {
    int status = -1;
    int answers = 0;                 // each position's answer, told as the bench's own
    int bestmoves = 0;               // "bestmove" lines, which a client would take for the game's
    std::vector<std::string> report; // the lines from "Benchmark report:" on
};

bench_run_t bench(const std::vector<std::string> &args) {
    bench_run_t run;
    const std::string out = run_engine(args, &run.status);
    size_t start = 0, nl;
    while ((nl = out.find('\n', start)) != std::string::npos) {
        const std::string line = out.substr(start, nl - start);
        start = nl + 1;
        if (line == "Benchmark report:" || !run.report.empty())
            run.report.push_back(line);
        else {
            run.answers += line.rfind("info string bench position ", 0) == 0;
            run.bestmoves += line.rfind("bestmove", 0) == 0;
        }
    }
    return run;
}

uint64_t nodes_of(const bench_run_t &run) {
    return std::stoull(word_after(run.report.at(2), "NODES:"));
}

TEST(Bench, ReportAndReproducibleNodeCount) {
    const bench_run_t first = bench({"bench 5"});
    const bench_run_t second = bench({"bench 5"});
    for (const bench_run_t *run : {&first, &second}) {
        EXPECT_EQ(run->status, 0);
        EXPECT_EQ(run->answers, 50);
        EXPECT_EQ(run->bestmoves, 0);
        ASSERT_EQ(run->report.size(), 4u);
        EXPECT_TRUE(std::regex_match(run->report[1], std::regex("TIME:  \\d+ milliseconds")))
            << run->report[1];
        EXPECT_TRUE(std::regex_match(run->report[2], std::regex("NODES: [1-9]\\d*")))
            << run->report[2];
        EXPECT_TRUE(std::regex_match(run->report[3], std::regex("NPS:   \\d+"))) << run->report[3];
    }
    EXPECT_EQ(nodes_of(first), nodes_of(second)) << "tables are cleared before every position";

    // The same count when the commands come through standard input, and after other searches.
    engine_process_t engine;
    engine.send("go depth 6");
    engine.send("bench 5");
    std::string line;
    ASSERT_TRUE(engine.wait_for("NODES: ", &line, 2 * REPLY_MS));
    EXPECT_EQ(std::stoull(word_after(line, "NODES:")), nodes_of(first));
}

TEST(Bench, FurtherLimitsReachEverySearch) {
    const bench_run_t run = bench({"bench 30 nodes 2000"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.answers, 50);
    ASSERT_EQ(run.report.size(), 4u);
    // The node limit is checked every 1000 calls, so each search may pass it a little.
    EXPECT_LE(nodes_of(run), 50u * 6000u) << run.report[2];
}

// Bench is no move of the game: the position set up before it, moves and all, is the one the
// next search plays from.
TEST(Bench, LeavesThePositionAsItWas) {
    const auto key = [](engine_process_t &engine) {
        engine.send("d");
        std::string line;
        EXPECT_TRUE(engine.wait_for("Key: ", &line, REPLY_MS));
        return line;
    };
    engine_process_t engine;
    engine.send("position startpos moves e2e4");
    const std::string before = key(engine);
    engine.send("bench 1");
    ASSERT_TRUE(engine.wait_for("NODES: ", nullptr, 2 * REPLY_MS));
    EXPECT_EQ(key(engine), before);
    const search_reply_t reply = run_search(engine, "go depth 1");
    EXPECT_TRUE(game_board_t("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1")
                    .is_legal(reply.best()))
        << reply.bestmove_line;
    expect_clean_stderr(engine);
}

} // namespace
