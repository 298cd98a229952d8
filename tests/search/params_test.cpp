// The search values: the tuner's table reaches every value once, within its bounds, and a search
// takes the set of the evaluation it uses.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "search/params.h"
#include "search/skill.h"
#include "support/core.h"

TEST(SearchParams, TableNamesEveryValueOnceWithinItsBounds) {
    std::set<std::string> names;
    for (const search_param_t &param : SearchParams) {
        SCOPED_TRACE(param.name);
        EXPECT_TRUE(names.insert(param.name).second) << "named twice";
        search_params_t set = NETWORK_PARAMS;
        const int32_t value = param.field(set);
        EXPECT_LE(param.min, value);
        EXPECT_LE(value, param.max);
        // Its own field: changing it through the table changes the set, and putting it back
        // gives the same set again.
        param.field(set) = value == param.max ? param.min : param.max;
        EXPECT_FALSE(set == NETWORK_PARAMS);
        param.field(set) = value;
        EXPECT_TRUE(set == NETWORK_PARAMS);
    }
    // Every field is some entry's: the table's size is the struct's in whole numbers.
    EXPECT_EQ(sizeof(search_params_t), SEARCH_PARAM_COUNT * sizeof(int32_t));
}

TEST(SearchParams, ReductionsFollowTheSet) {
    reduction_table_t designed, other;
    fill_reductions(&designed, DESIGNED_PARAMS);
    EXPECT_EQ(designed.r[1][63], -1);  // ln 1 = 0: the base alone (the search clamps it)
    EXPECT_EQ(designed.r[20][20], 5);  // ln(20)^2 / 1.26 - 1.34 = 5.78
    EXPECT_EQ(designed.r[63][63], 12); // ln(63)^2 / 1.26 - 1.34 = 12.3
    search_params_t deeper = DESIGNED_PARAMS;
    deeper.lmr_base = -100; // 2.34 more everywhere
    fill_reductions(&other, deeper);
    EXPECT_EQ(other.r[20][20], 8); // 5.78 + 2.34
}

// The network's set reaches a full-strength search with the network only; the designed
// evaluation, and a weakened search (whose levels were measured with it), keep the designed set
// whatever the request carries.
TEST(SearchParams, SearchTakesTheSetOfItsEvaluation) {
    test_core_t core;
    ASSERT_TRUE(core.engine.ready());
    auto nodes = [&core](bool network, bool changed, double level = SKILL_MAX_LEVEL) {
        search_request_t request = depth_request(9);
        request.use_nnue = network;
        request.skill_level = level;
        if (changed) request.network_params.rfp_margin = 20;
        core.engine.clear(true);
        core.engine.start_search(request);
        core.engine.wait();
        return core.engine.nodes();
    };
    EXPECT_EQ(nodes(false, false), nodes(false, true));
    EXPECT_NE(nodes(true, false), nodes(true, true));
    // Back to the untouched set: the reductions and margins are those of the first search.
    EXPECT_EQ(nodes(true, false), nodes(true, false));
    // A network level (its budget is far above depth 9's nodes) searches with the designed set.
    EXPECT_EQ(nodes(true, true, 19.5), nodes(true, false, 19.5));
}
