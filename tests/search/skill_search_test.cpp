// Weakened searches through the engine binary: limits hold, the move played is legal and shown,
// and full strength is untouched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "search/skill.h"
#include "support/engine_process.h"
#include "support/game_board.h"
#include "support/uci_text.h"

namespace {

const char *const MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 9";

void set_options(engine_process_t &engine, const std::vector<std::string> &options) {
    for (const std::string &o : options) engine.send("setoption name " + o);
}

// The info lines without the words that depend on the clock.
std::vector<std::string> timeless(const std::vector<std::string> &infos) {
    std::vector<std::string> out;
    for (const std::string &line : infos) {
        std::string kept;
        const std::vector<std::string> words = uci_words(line);
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] == "time" || words[i] == "nps" || words[i] == "hashfull") {
                ++i;
                continue;
            }
            kept += words[i] + " ";
        }
        out.push_back(kept);
    }
    return out;
}

TEST(SkillSearch, FullStrengthIsUnchanged) {
    engine_process_t plain, full;
    // Level 20 and UCI_Elo without UCI_LimitStrength: today's engine, node for node.
    set_options(full,
                {"Skill Level value 20", "UCI_Elo value 1800", "UCI_LimitStrength value false"});
    for (const std::string &position :
         {std::string("startpos"), "fen " + std::string(MIDDLEGAME)}) {
        SCOPED_TRACE(position);
        std::vector<std::string> infos[2];
        int i = 0;
        for (engine_process_t *e : {&plain, &full}) {
            e->send("position " + position);
            const search_reply_t reply = run_search(*e, "go depth 9");
            ASSERT_TRUE(reply.answered());
            infos[i] = timeless(reply.infos());
            infos[i++].push_back(reply.bestmove_line);
        }
        EXPECT_EQ(infos[0], infos[1]);
    }
}

TEST(SkillSearch, LimitsHold) {
    struct limit_case_t {
        std::vector<std::string> options;
        const char *go;
        uint64_t max_nodes; // 0: not checked
        int within_ms;      // 0: not checked, the node budget is the limit
    };
    // The node count is checked once per 1000 calls: a little overshoot is allowed. A budget of
    // nodes takes as long as the build and the machine need (seconds under a sanitizer on a slow
    // machine), so only its count is checked; the ten-minute clocks leave the ending to it.
    const uint64_t budget10 = skill_budget(10, false).nodes;
    const limit_case_t cases[] = {
        {{"Skill Level value 10"}, "go wtime 600000 btime 600000", budget10 + 2000, 0},
        {{"Skill Level value 19"}, "go nodes 5000", 7000, 0},
        {{"Skill Level value 19"}, "go movetime 100", 0, 1500},
        {{"Skill Level value 19"}, "go wtime 300 btime 300", 0, 1500},
        {{"UCI_LimitStrength value true", "UCI_Elo value 2850"}, "go movetime 100", 0, 1500},
        {{"UCI_LimitStrength value true", "UCI_Elo value 1350", "Skill Level value 20"},
         "go wtime 600000 btime 600000",
         skill_budget(skill_strength_for_elo(1350).level, false).nodes + 2000,
         0},
        // One of the network's levels.
        {{"UCI_LimitStrength value true", "UCI_Elo value 2450"},
         "go wtime 600000 btime 600000",
         skill_budget(skill_strength_for_elo(2450).level, true).nodes + 2000,
         0},
    };
    for (const limit_case_t &c : cases) {
        SCOPED_TRACE(c.go + (" with " + c.options.back()));
        engine_process_t engine;
        set_options(engine, c.options);
        engine.send(std::string("position fen ") + MIDDLEGAME);
        ASSERT_TRUE(ready(engine));
        const search_reply_t reply = run_search(engine, c.go);
        ASSERT_TRUE(reply.answered());
        if (c.within_ms) { EXPECT_LE(reply.elapsed_ms, c.within_ms); }
        const std::vector<std::string> infos = reply.infos();
        ASSERT_FALSE(infos.empty());
        if (c.max_nodes) { EXPECT_LE(std::stoull(word_after(infos.back(), "nodes")), c.max_nodes); }
    }
}

// The move played is legal and is the first move of the last line shown, which is line 1 of
// the MultiPV the client asked for; weak levels do not always play the same move.
TEST(SkillSearch, ChosenMoveIsLegalAndShown) {
    struct pick_case_t {
        const char *option;
        int multipv;
    };
    const pick_case_t cases[] = {
        {"Skill Level value 0", 1}, {"Skill Level value 0", 3}, {"Skill Level value 12", 1}};
    for (const pick_case_t &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " MultiPV " + std::to_string(c.multipv));
        engine_process_t engine;
        set_options(engine, {c.option, "MultiPV value " + std::to_string(c.multipv)});
        std::set<std::string> played;
        for (int i = 0; i < 12; ++i) {
            engine.send(std::string("position fen ") + MIDDLEGAME);
            const search_reply_t reply = run_search(engine, "go wtime 60000 btime 60000");
            ASSERT_TRUE(reply.answered());
            EXPECT_TRUE(game_board_t(MIDDLEGAME).is_legal(reply.best())) << reply.bestmove_line;
            const std::vector<std::string> infos = reply.infos();
            ASSERT_FALSE(infos.empty());
            EXPECT_EQ(pv_of(infos.back()).at(0), reply.best()) << infos.back();
            EXPECT_EQ(word_after(infos.back(), "multipv"), "1");
            for (const std::string &line : infos)
                EXPECT_LE(std::stoi(word_after(line, "multipv")), c.multipv) << line;
            played.insert(reply.best());
        }
        if (std::string(c.option) == "Skill Level value 0") { EXPECT_GT(played.size(), 1u); }
    }
}

TEST(SkillSearch, HeldAnswersWaitForTheirRelease) {
    // A "go" without limits waits for "stop" like "go infinite", though the budget is spent.
    const char *const cases[][2] = {
        {"go infinite", "stop"}, {"go", "stop"}, {"go ponder movetime 50", "ponderhit"}};
    for (const auto &c : cases) {
        const char *release = c[1];
        SCOPED_TRACE(c[0]);
        engine_process_t engine;
        set_options(engine, {"Skill Level value 2"});
        engine.send(std::string("position fen ") + MIDDLEGAME);
        ASSERT_TRUE(ready(engine));
        engine.send(c[0]);
        usleep(500 * 1000);
        EXPECT_FALSE(read_search(engine, 10).answered());
        engine.send(release);
        const search_reply_t reply = read_search(engine);
        ASSERT_TRUE(reply.answered());
        EXPECT_TRUE(game_board_t(MIDDLEGAME).is_legal(reply.best())) << reply.bestmove_line;
    }
}

} // namespace
