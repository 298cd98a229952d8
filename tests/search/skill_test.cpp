#include "search/skill.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Skill, StrengthFromOptions) {
    struct strength_case_t {
        bool limit;
        int64_t elo, skill;
        skill_strength_t strength;
    };
    const strength_case_t cases[] = {
        {false, 1350, 20, {20.0, false}}, // the defaults: full strength
        {false, 1350, 0, {0.0, false}},
        {false, 2850, 7, {7.0, false}}, // UCI_Elo counts only with UCI_LimitStrength
        {false, 1350, 25, {20.0, false}},
        {false, 1350, -3, {0.0, false}},
        {true, SKILL_MIN_ELO, 20,
         skill_strength_for_elo(SKILL_MIN_ELO)}, // Skill Level is overridden
        {true, 1000, 20, skill_strength_for_elo(SKILL_MIN_ELO)},
        {true, 9999, 0, skill_strength_for_elo(SKILL_MAX_ELO)},
    };
    for (const strength_case_t &c : cases) {
        const skill_strength_t s = skill_strength(c.limit, c.elo, c.skill);
        EXPECT_DOUBLE_EQ(s.level, c.strength.level) << c.limit << " " << c.elo << " " << c.skill;
        EXPECT_EQ(s.network, c.strength.network) << c.limit << " " << c.elo << " " << c.skill;
    }
}

// The scale starts weakened with the designed evaluation, switches once to the network and
// ends at full strength; within one evaluation the level never falls as UCI_Elo rises.
TEST(Skill, EloMapsOntoTheLevelsInOrder) {
    const skill_strength_t lowest = skill_strength_for_elo(SKILL_MIN_ELO);
    EXPECT_TRUE(skill_weakens(lowest.level));
    EXPECT_FALSE(lowest.network);
    skill_strength_t previous = lowest;
    int switches = 0;
    for (int elo = SKILL_MIN_ELO; elo <= SKILL_MAX_ELO; elo += 5) {
        const skill_strength_t s = skill_strength_for_elo(elo);
        EXPECT_GE(s.level, 0.0);
        EXPECT_LE(s.level, double(SKILL_MAX_LEVEL));
        // Full strength plays with the network by default: no designed level reaches it.
        if (!s.network) { EXPECT_TRUE(skill_weakens(s.level)) << elo; }
        if (s.network == previous.network) {
            EXPECT_GE(s.level, previous.level) << elo;
        } else {
            EXPECT_TRUE(s.network) << elo;
            ++switches;
        }
        previous = s;
    }
    EXPECT_EQ(switches, 1);
    EXPECT_FALSE(skill_weakens(skill_strength_for_elo(SKILL_MAX_ELO).level));
}

TEST(Skill, BudgetGrowsWithTheLevel) {
    skill_budget_t previous = skill_budget(0, false);
    EXPECT_GE(previous.depth, 1);
    EXPECT_GT(previous.nodes, 0u);
    for (double level = 0.5; level < SKILL_MAX_LEVEL; level += 0.5) {
        const skill_budget_t b = skill_budget(level, false);
        EXPECT_GE(b.depth, previous.depth) << level;
        EXPECT_GT(b.nodes, previous.nodes) << level;
        // Fewer lines only near full strength, never fewer than two to choose from.
        EXPECT_LE(b.lines, previous.lines) << level;
        EXPECT_GE(b.lines, 2);
        EXPECT_LE(b.lines, SKILL_LINES);
        previous = b;
    }
    EXPECT_FALSE(skill_weakens(SKILL_MAX_LEVEL));
    EXPECT_TRUE(skill_weakens(SKILL_MAX_LEVEL - 0.01));
    // The network's levels: one line, no depth cap, only the node budget grows.
    previous = skill_budget(19, true);
    for (double level = 19.1; level < SKILL_MAX_LEVEL; level += 0.1) {
        const skill_budget_t b = skill_budget(level, true);
        EXPECT_EQ(b.lines, 1) << level;
        EXPECT_EQ(b.depth, std::numeric_limits<int>::max()) << level;
        EXPECT_GT(b.nodes, previous.nodes) << level;
        previous = b;
    }
}

TEST(Skill, PickStaysWithinTheScatter) {
    // Unsorted on purpose: the best line is the third.
    const skill_line_t lines[] = {{1, 30}, {2, -500}, {3, 60}, {4, 45}, {5, 58}};
    skill_rng_t rng{12345};
    EXPECT_EQ(skill_scatter(SKILL_MAX_LEVEL), 0);
    for (double level : {0.0, 5.0, 10.0, 19.0, 20.0}) {
        std::vector<int> picked(5, 0);
        for (int i = 0; i < 2000; ++i) ++picked[skill_pick(lines, 5, level, rng)];
        SCOPED_TRACE(level);
        const int scatter = skill_scatter(level);
        for (size_t i = 0; i < 5; ++i)
            if (lines[i].score + scatter < 60) { EXPECT_EQ(picked[i], 0) << "line " << i; }
        if (level == SKILL_MAX_LEVEL) { EXPECT_EQ(picked[2], 2000); }
        if (level == 0) {
            // Weak levels do miss the best move, and not only for the nearest one.
            EXPECT_LT(picked[2], 1000);
            EXPECT_GT(picked[0], 0);
        }
    }
    EXPECT_EQ(skill_pick(lines, 1, 0, rng), 0u);
}

TEST(Skill, ScatterShrinksAsTheLevelRises) {
    for (double level = 0; level < SKILL_MAX_LEVEL; level += 1)
        EXPECT_GT(skill_scatter(level), skill_scatter(level + 1)) << level;
}

TEST(Skill, SeedsDiffer) {
    const uint64_t a = skill_seed(0), b = skill_seed(1);
    EXPECT_NE(a, b);
    skill_rng_t x{a}, y{b};
    EXPECT_NE(x.next(), y.next());
}

} // namespace
