#include "search/skill.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Skill, LevelFromOptions) {
    struct level_case_t {
        bool limit;
        int64_t elo, skill;
        double level;
    };
    const level_case_t cases[] = {
        {false, 1350, 20, 20.0}, // the defaults: full strength
        {false, 1350, 0, 0.0},
        {false, 2850, 7, 7.0}, // UCI_Elo counts only with UCI_LimitStrength
        {false, 1350, 25, 20.0},
        {false, 1350, -3, 0.0},
        {true, SKILL_MIN_ELO, 20, skill_level_for_elo(SKILL_MIN_ELO)}, // Skill Level is overridden
        {true, 1000, 20, skill_level_for_elo(SKILL_MIN_ELO)},
        {true, 9999, 0, skill_level_for_elo(SKILL_MAX_ELO)},
    };
    for (const level_case_t &c : cases)
        EXPECT_DOUBLE_EQ(skill_level(c.limit, c.elo, c.skill), c.level)
            << c.limit << " " << c.elo << " " << c.skill;
}

TEST(Skill, EloMapsOntoTheLevelsInOrder) {
    EXPECT_TRUE(skill_weakens(skill_level_for_elo(SKILL_MIN_ELO)));
    double previous = -1;
    for (int elo = SKILL_MIN_ELO; elo <= SKILL_MAX_ELO; elo += 25) {
        const double level = skill_level_for_elo(elo);
        EXPECT_GE(level, 0.0);
        EXPECT_LE(level, double(SKILL_MAX_LEVEL));
        EXPECT_GE(level, previous) << elo;
        previous = level;
    }
}

TEST(Skill, BudgetGrowsWithTheLevel) {
    skill_budget_t previous = skill_budget(0);
    EXPECT_GE(previous.depth, 1);
    EXPECT_GT(previous.nodes, 0u);
    for (double level = 0.5; level < SKILL_MAX_LEVEL; level += 0.5) {
        const skill_budget_t b = skill_budget(level);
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
