// The win/draw/loss model behind UCI_ShowWDL.
#include "uci/wdl.h"

#include <gtest/gtest.h>

#include <string>

#include "support/helpers.h"

namespace {

const int Materials[] = {0, 5, 17, 30, 45, 60, 78, 103};

struct named_model_t {
    const char *name;
    const wdl_model_t *model;
};
const named_model_t Models[] = {{"designed", &WDL_DESIGNED}, {"network", &WDL_NETWORK}};

// Over every score and material: whole per mille that add to 1000, win chance never falling
// and loss chance never rising with the score, and a model that treats both sides alike.
TEST(Wdl, AddsUpAndMovesWithTheScore) {
    for (const named_model_t &m : Models)
        for (int material : Materials) {
            SCOPED_TRACE(std::string(m.name) + ", material " + std::to_string(material));
            const wdl_model_t &model = *m.model;
            wdl_t prev = wdl_from_score(model, -MATE_FOUND + 1, material);
            for (int score = -MATE_FOUND + 1; score < MATE_FOUND; ++score) {
                const wdl_t w = wdl_from_score(model, score, material);
                ASSERT_EQ(w.win + w.draw + w.loss, 1000) << score;
                ASSERT_GE(w.win, 0) << score;
                ASSERT_GE(w.draw, 0) << score;
                ASSERT_GE(w.loss, 0) << score;
                ASSERT_GE(w.win, prev.win) << score;
                ASSERT_LE(w.loss, prev.loss) << score;
                const wdl_t mirror = wdl_from_score(model, -score, material);
                ASSERT_EQ(w.win, mirror.loss) << score;
                prev = w;
            }
            // A big edge is never lost, and with material to play with a near-sure win, not yet
            // a certain one below the mate range. With a few pawns' worth left, a big score that
            // is no mate is often a fortress the evaluation misjudges, and the games drew it.
            if (material >= 17) { EXPECT_GE(wdl_from_score(model, 1000, material).win, 900); }
            EXPECT_LE(wdl_from_score(model, 1000, material).loss, 10);
        }
}

// A tablebase result at the root is exact: win, loss, or a draw (which a cursed win or blessed
// loss, scored 1 or -1 under the fifty-move rule, is too).
TEST(Wdl, TablebaseVerdicts) {
    struct verdict_case_t {
        int score;
        wdl_t expected;
    };
    const verdict_case_t cases[] = {
        {TB_WIN_SCORE - 1, {1000, 0, 0}},
        {-TB_WIN_SCORE + 1, {0, 0, 1000}},
        {0, {0, 1000, 0}},
        {1, {0, 1000, 0}},
        {-1, {0, 1000, 0}},
    };
    for (const verdict_case_t &c : cases) {
        const wdl_t w = wdl_of_verdict(c.score);
        EXPECT_EQ(w.win, c.expected.win) << c.score;
        EXPECT_EQ(w.draw, c.expected.draw) << c.score;
        EXPECT_EQ(w.loss, c.expected.loss) << c.score;
    }
}

TEST(Wdl, MateAndLevelScores) {
    struct mate_case_t {
        int score;
        int win, loss;
    };
    const mate_case_t mates[] = {
        {MATE_FOUND, 1000, 0},
        {MATE_SCORE - 1, 1000, 0},
        {INF_SCORE - 1, 1000, 0},
        {-MATE_FOUND, 0, 1000},
        {-MATE_SCORE, 0, 1000},
        {-INF_SCORE + 1, 0, 1000},
        // Wins and losses the tablebases proved in the search.
        {TB_WIN_FOUND, 1000, 0},
        {TB_WIN_SCORE - 3, 1000, 0},
        {-TB_WIN_SCORE + 3, 0, 1000},
    };
    for (const named_model_t &m : Models) {
        SCOPED_TRACE(m.name);
        const wdl_model_t &model = *m.model;
        for (const mate_case_t &c : mates) {
            for (int material : Materials) {
                const wdl_t w = wdl_from_score(model, c.score, material);
                EXPECT_EQ(w.win, c.win) << c.score;
                EXPECT_EQ(w.draw, 0) << c.score;
                EXPECT_EQ(w.loss, c.loss) << c.score;
            }
        }
        // A level score: even chances, and a draw likelier with less material to play with; with
        // bare kings nearly sure.
        for (int material : Materials) {
            const wdl_t w = wdl_from_score(model, 0, material);
            EXPECT_EQ(w.win, w.loss) << material;
        }
        EXPECT_GT(wdl_from_score(model, 0, 10).draw, wdl_from_score(model, 0, 40).draw);
        EXPECT_GT(wdl_from_score(model, 0, 40).draw, wdl_from_score(model, 0, 78).draw);
        EXPECT_GE(wdl_from_score(model, 0, 0).draw, 900) << "bare kings";
    }
}

TEST(Wdl, MaterialCountsBothSides) {
    struct material_case_t {
        const char *fen;
        int material;
    };
    const material_case_t cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 78},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
        {"r3k3/1p6/8/8/8/8/5N2/3QK3 b - - 0 1", 18},
        {"4k3/8/8/8/8/8/8/QQQQKQQQ w - - 0 1", 63},
        {"4k3/8/8/8/8/8/6b1/4K3 w - - 0 1", 3},
    };
    for (const material_case_t &c : cases) {
        test_position_t t(c.fen);
        EXPECT_EQ(wdl_material(&t.board), c.material) << c.fen;
    }
}

// A position neither side can ever win is a sure draw whatever the score says; any other keeps
// the model's chances.
TEST(Wdl, DeadPositionsAreSureDraws) {
    struct dead_case_t {
        const char *fen;
        bool dead;
    };
    const dead_case_t cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},     // bare kings
        {"4k3/8/8/8/8/8/6b1/4K3 w - - 0 1", true},   // a lone bishop
        {"4k3/8/8/8/8/8/8/4KN2 b - - 0 1", true},    // a lone knight
        {"4k3/8/8/8/8/8/2b5/4KB2 w - - 0 1", true},  // bishops on light squares only
        {"4k3/8/8/8/8/2b5/8/4KB2 w - - 0 1", false}, // bishops on both colours
        {"4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", false},  // two knights can mate (with help)
        {"4k3/8/8/8/8/8/5n2/4KB2 w - - 0 1", false}, // knight and bishop
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false},  // a pawn
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", false},   // a rook
    };
    for (const dead_case_t &c : cases) {
        test_position_t t(c.fen);
        EXPECT_EQ(wdl_dead_position(&t.board), c.dead) << c.fen;
        const wdl_t w = wdl_of_root(WDL_NETWORK, 35, &t.board);
        if (c.dead) {
            EXPECT_EQ(w.draw, 1000) << c.fen;
        } else {
            const wdl_t model = wdl_from_score(WDL_NETWORK, 35, wdl_material(&t.board));
            EXPECT_EQ(w.win, model.win) << c.fen;
            EXPECT_EQ(w.loss, model.loss) << c.fen;
        }
    }
}

} // namespace
