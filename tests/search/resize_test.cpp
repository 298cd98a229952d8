// Tables the machine cannot give are refused and the ones in use stay.
#include <gtest/gtest.h>

#include "search/tt.h"
#include "search/worker.h"

namespace {

TEST(Resize, HashBeyondTheLimitKeepsTheTable) {
    const uint64_t clusters = TT.cluster_count;
    const tt_cluster_t *table = TT.table;
    const char *why = "";
    // 64 MiB against a limit of 1 MiB.
    EXPECT_FALSE(tt_try_resize(64, 1u << 20, &why));
    EXPECT_NE(std::string(why), "");
    EXPECT_EQ(TT.cluster_count, clusters);
    EXPECT_EQ(TT.table, table);
    // Within the limit (or with none known) a new table is made, cleared.
    const uint64_t mb = clusters * sizeof(tt_cluster_t) >> 20;
    ASSERT_TRUE(tt_try_resize(mb == 2 ? 3 : 2, 0, &why));
    for (uint64_t c = 0; c < TT.cluster_count; c += 997)
        for (const tt_entry_t &e : TT.table[c].entries) ASSERT_EQ(e.get_key(), 0u) << c;
    ASSERT_TRUE(tt_try_resize(mb, 0, &why));
    EXPECT_EQ(TT.cluster_count, clusters);
}

TEST(Resize, ThreadsBeyondTheLimitKeepThePool) {
    const int size = WPool.size;
    const worker_t *workers = WPool.workers;
    EXPECT_FALSE(wpool_try_resize(8, 1u << 20));
    EXPECT_EQ(WPool.size, size);
    EXPECT_EQ(WPool.workers, workers);
    ASSERT_TRUE(wpool_try_resize(3, 0));
    EXPECT_EQ(WPool.size, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WPool.workers[i].idx, i);
    ASSERT_TRUE(wpool_try_resize(size, 0));
}

} // namespace
