// Tables the machine cannot give are refused and the ones in use stay.
#include <gtest/gtest.h>

#include "search/search.h"
#include "search/tt.h"
#include "search/worker.h"

namespace {

TEST(Resize, HashBeyondTheLimitKeepsTheTable) {
    transposition_t tt;
    const char *why = "";
    ASSERT_TRUE(tt.resize(1, 0, &why));
    const uint64_t clusters = tt.cluster_count();
    const tt_cluster_t *table = tt.cluster(0);
    // 64 MiB against a limit of 1 MiB.
    EXPECT_FALSE(tt.resize(64, 1u << 20, &why));
    EXPECT_NE(std::string(why), "");
    EXPECT_EQ(tt.cluster_count(), clusters);
    EXPECT_EQ(tt.cluster(0), table);
    // Within the limit (or with none known) a new table is made, cleared.
    tt.cluster(0)->entries[0].key.store(1);
    ASSERT_TRUE(tt.resize(2, 0, &why));
    for (uint64_t c = 0; c < tt.cluster_count(); c += 997)
        for (const tt_entry_t &e : tt.cluster(c << 50)->entries) ASSERT_EQ(e.get_key(), 0u) << c;
    EXPECT_EQ(tt.cluster_count(), 2 * clusters);
}

TEST(Resize, ThreadsBeyondTheLimitKeepThePool) {
    transposition_t tt;
    worker_pool_t pool(&tt, nullptr, engine_go);
    ASSERT_TRUE(pool.resize(2, 0));
    const worker_t *first = pool.worker(0);
    EXPECT_FALSE(pool.resize(8, 1u << 20));
    EXPECT_EQ(pool.size(), 2);
    EXPECT_EQ(pool.worker(0), first);
    ASSERT_TRUE(pool.resize(3, 0));
    EXPECT_EQ(pool.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.worker(i)->idx, i);
}

} // namespace
