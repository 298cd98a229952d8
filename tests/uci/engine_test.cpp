// The engine object owns everything a session changes: two of them in one process search side by
// side without touching each other; its threads sleep while an answer is held; a thread that
// cannot start leaves a smaller pool, not a dead engine.
#include "uci/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/uci_text.h"
#include "uci/handlers.h"
#include "uci/uci.h"

namespace {

struct result_t {
    std::string best;
    uint64_t nodes;
};

// Searches `position` to `depth` on `engine` and reads the answer off its main worker.
result_t search_on(engine_t &engine, const char *position, const char *go) {
    uci_position(engine, position);
    uci_go(engine, go);
    engine.pool.wait_idle();
    const worker_t *main = engine.pool.worker(0);
    return {move_text(main->root_moves[0].move), engine.pool.total_nodes()};
}

const char *const Positions[2] = {
    "fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

TEST(Engine, TwoEnginesSearchSideBySideAsEachAlone) {
    testing::internal::CaptureStdout();
    result_t alone[2];
    for (int i = 0; i < 2; ++i) {
        engine_t engine;
        ASSERT_TRUE(engine.ready());
        alone[i] = search_on(engine, Positions[i], "depth 9");
    }
    // At the same time, each on its own thread and its own search thread.
    result_t together[2];
    {
        engine_t first, second;
        std::thread a([&] { together[0] = search_on(first, Positions[0], "depth 9"); });
        std::thread b([&] { together[1] = search_on(second, Positions[1], "depth 9"); });
        a.join();
        b.join();
    }
    // With two threads each the node counts vary, but both finish and nothing races (TSan).
    {
        engine_t first, second;
        execute_uci_cmd(first, "setoption name Threads value 2");
        execute_uci_cmd(second, "setoption name Threads value 2");
        std::thread a([&] { search_on(first, Positions[0], "depth 8"); });
        std::thread b([&] { search_on(second, Positions[1], "depth 8"); });
        a.join();
        b.join();
    }
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(together[i].best, alone[i].best) << Positions[i];
        EXPECT_EQ(together[i].nodes, alone[i].nodes) << Positions[i];
    }
}

TEST(Engine, AHelperThatCannotStartLeavesASmallerPool) {
    engine_t engine;
    engine.pool.fail_threads_beyond(2);
    testing::internal::CaptureStdout();
    execute_uci_cmd(engine, "setoption name Threads value 4");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "info string Threads 4: only 2 threads could start, the search uses 2\n");
    EXPECT_EQ(engine.pool.size(), 2);
    EXPECT_EQ(engine.options.threads, 2);
    testing::internal::CaptureStdout();
    const result_t r = search_on(engine, Positions[0], "depth 6");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(r.best, "none");
    EXPECT_NE(out.find("bestmove "), std::string::npos) << out;
}

// Processor time of the engine process so far, in seconds (Linux).
double cpu_seconds(const engine_process_t &engine) {
    const std::string path = "/proc/" + std::to_string(engine.pid()) + "/stat";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    // Fields 14 and 15 (user and system ticks) follow the closing parenthesis of the name.
    const std::string stat(buffer, n);
    const std::vector<std::string> fields = uci_words(stat.substr(stat.rfind(')') + 2));
    if (fields.size() < 13) return -1;
    return double(std::stoull(fields[11]) + std::stoull(fields[12])) / 100.0;
}

TEST(Engine, HeldSearchesUseNoProcessor) {
    struct held_case_t {
        const char *threads;
        const char *setup;
        const char *go;
    };
    const held_case_t cases[] = {
        {"1", "setoption name Skill Level value 0", "go infinite"},
        {"4", "setoption name Skill Level value 0", "go infinite"},
        {"1", "position fen 8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", "go infinite depth 12"},
        {"4", "position fen 8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", "go infinite depth 12"},
    };
    for (const held_case_t &c : cases) {
        SCOPED_TRACE(std::string(c.setup) + ", Threads " + c.threads);
        engine_process_t engine;
        engine.send(std::string("setoption name Threads value ") + c.threads);
        engine.send(c.setup);
        ASSERT_TRUE(ready(engine));
        engine.send(c.go);
        // The held answer comes after the last iteration, which these searches reach at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double before = cpu_seconds(engine);
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        const double used = cpu_seconds(engine) - before;
        ASSERT_GE(before, 0);
        EXPECT_LT(used, 0.1);
        const int64_t start = steady_ms();
        const search_reply_t reply = run_search(engine, "stop");
        EXPECT_TRUE(reply.answered());
        // Generous beyond the 50 ms it takes on an idle machine: CI runs loaded.
        EXPECT_LT(steady_ms() - start, 1000);
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
        expect_clean_stderr(engine);
    }
}

} // namespace
