// The engine core owns everything a search changes: two cores in one process search side by
// side as each does alone, with the tables too, and neither can pull the tables from under the
// other's search.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/core.h"
#include "support/helpers.h"

namespace {

const std::string Tables = std::string(QUARN_DATA_DIR) + "/syzygy";

struct result_t {
    std::string best;
    uint64_t nodes;
};

// Searches `fen` on `core` to `depth` and reads the answer off its main worker.
result_t search_on(test_core_t &core, const char *fen, int depth) {
    std::string why;
    EXPECT_TRUE(core.engine.set_position(fen, false, &why)) << why;
    core.engine.start_search(depth_request(depth));
    core.engine.wait();
    return {move_text(core.engine.best_move()), core.engine.nodes()};
}

// Each case: two roots searched at once. The second pair is ranked by the tables at the root
// (a running clock keeps the tables from settling the root), the third probes them in the tree.
struct pair_case_t {
    const char *fens[2];
    int depth;
    bool tables;
};

const pair_case_t Pairs[] = {
    {{"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"},
     9,
     false},
    {{"8/8/8/3pk3/8/3PK3/8/8 b - - 7 40", "8/2r5/3k4/8/8/8/8/KQ6 w - - 3 60"}, 9, true},
    {{"8/8/4k3/8/2R5/3r4/4K3/5N2 w - - 0 1", "8/8/8/1k2P3/8/4K3/8/2n5 w - - 0 1"}, 9, true},
};

TEST(Core, TwoCoresSearchSideBySideAsEachAlone) {
    for (const pair_case_t &c : Pairs) {
        SCOPED_TRACE(c.fens[0]);
        if (c.tables && !syzygy_supported()) continue;
        test_core_t loader;
        ASSERT_FALSE(loader.engine.load_tables(c.tables ? Tables.c_str() : "").refused);
        result_t alone[2];
        for (int i = 0; i < 2; ++i) {
            test_core_t core;
            ASSERT_TRUE(core.engine.ready());
            alone[i] = search_on(core, c.fens[i], c.depth);
        }
        // At the same time, each on its own thread and its own search thread.
        result_t together[2];
        {
            test_core_t first, second;
            std::thread a([&] { together[0] = search_on(first, c.fens[0], c.depth); });
            std::thread b([&] { together[1] = search_on(second, c.fens[1], c.depth); });
            a.join();
            b.join();
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(together[i].best, alone[i].best) << c.fens[i];
            EXPECT_EQ(together[i].nodes, alone[i].nodes) << c.fens[i];
        }
        // With two threads each the node counts vary, but both finish and nothing races (TSan).
        test_core_t first, second;
        ASSERT_TRUE(first.engine.set_threads(2) && second.engine.set_threads(2));
        std::thread a([&] { search_on(first, c.fens[0], c.depth - 1); });
        std::thread b([&] { search_on(second, c.fens[1], c.depth - 1); });
        a.join();
        b.join();
    }
    test_core_t loader;
    EXPECT_FALSE(loader.engine.load_tables("").refused);
}

// The tables are the process's: while one core searches, no core may replace them, and once
// it has ended any may.
TEST(Core, TablesChangeOnlyWhileNoCoreSearches) {
    if (!syzygy_supported()) GTEST_SKIP() << "built without tablebases";
    test_core_t searching, other;
    ASSERT_EQ(other.engine.load_tables(Tables.c_str()).largest, 4);
    std::string why;
    ASSERT_TRUE(searching.engine.set_position("8/8/8/8/8/2k5/8/KQ6 w - - 5 20", false, &why));
    search_request_t request = depth_request(0);
    request.limits.infinite = 1;
    searching.engine.start_search(request);
    for (const char *path : {"", "/nonexistent/syzygy"}) {
        EXPECT_TRUE(other.engine.load_tables(path).refused) << path;
        EXPECT_TRUE(searching.engine.load_tables(path).refused) << path;
    }
    EXPECT_EQ(other.engine.tables_path(), Tables);
    int wdl = -9;
    ASSERT_TRUE(other.engine.set_position("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", false, &why));
    EXPECT_TRUE(other.engine.probe_tables(&wdl));
    EXPECT_EQ(wdl, WDL_WIN);
    searching.engine.stop();
    searching.engine.wait();
    const syzygy_tables_t found = other.engine.load_tables("");
    EXPECT_FALSE(found.refused);
    EXPECT_EQ(found.largest, 0);
    EXPECT_FALSE(other.engine.probe_tables(&wdl));
}

} // namespace
