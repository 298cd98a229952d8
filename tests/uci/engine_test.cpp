// The engine's threads sleep while an answer is held; a thread that cannot start leaves a
// smaller pool, not a dead engine.
#include "uci/session.h"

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
result_t search_on(uci_session_t &session, const char *position, const char *go) {
    uci_position(session, position);
    uci_go(session, go);
    session.engine.wait();
    const worker_t *main = session.engine.worker(0);
    return {move_text(main->root_moves[0].move), session.engine.nodes()};
}

const char Position[] = "fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";

TEST(Engine, AHelperThatCannotStartLeavesASmallerPool) {
    uci_session_t session;
    session.engine.fail_threads_beyond(2);
    testing::internal::CaptureStdout();
    execute_uci_cmd(session, "setoption name Threads value 4");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "info string Threads 4: only 2 threads could start, the search uses 2\n");
    EXPECT_EQ(session.engine.threads(), 2);
    EXPECT_EQ(session.options.threads, 2);
    testing::internal::CaptureStdout();
    const result_t r = search_on(session, Position, "depth 6");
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
        // The held answer comes after the last iteration, which these searches reach at once:
        // a tenth of a second without a tick of processor time tells it is there (a slow,
        // sanitized build takes longer). The held state is then measured for a second, of
        // which a thread that spins would use the whole.
        double before = cpu_seconds(engine);
        for (int slice = 0; slice < 50; ++slice) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const double now = cpu_seconds(engine);
            const bool quiet = now - before < 0.005;
            before = now;
            if (quiet) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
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
