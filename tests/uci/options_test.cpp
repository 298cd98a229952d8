#include "uci/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "evaluate/scorepair.h"
#include "nnue/nnue.h"
#include "search/tt.h"
#include "search/worker.h"
#include "tablebase/syzygy.h"
#include "uci/uci.h"

namespace {

// The tablebase options come only with builds that can read tables.
const std::string UCI_REPLY =
    std::string("id name Quarn v30.15\n"
                "id author Tavin Krellow\n"
                "option name Clear Hash type button\n"
                "option name Debug Log File type string default <empty>\n"
                "option name EvalFile type string default " +
                std::string(nnue::default_name()) + "\n" +
                "option name Hash type spin default 16 min 1 max 33554432\n"
                "option name Move Overhead type spin default 100 min 0 max 30000\n"
                "option name MultiPV type spin default 1 min 1 max 500\n"
                "option name Ponder type check default false\n"
                "option name Skill Level type spin default 20 min 0 max 20\n") +
    (syzygy_supported() ? "option name Syzygy50MoveRule type check default true\n"
                          "option name SyzygyPath type string default <empty>\n"
                          "option name SyzygyProbeDepth type spin default 1 min 1 max 100\n"
                          "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n"
                        : "") +
    "option name Threads type spin default 1 min 1 max 256\n"
    "option name UCI_Chess960 type check default false\n"
    "option name UCI_Elo type spin default 1350 min 1350 max 2850\n"
    "option name UCI_LimitStrength type check default false\n"
    "option name UCI_ShowWDL type check default false\n"
    "option name Use NNUE type check default false\n"
    "uciok\n";

std::string run(const std::string &line) {
    testing::internal::CaptureStdout();
    execute_uci_cmd(line.c_str());
    return testing::internal::GetCapturedStdout();
}

hashkey_t probe_key() { return 0x9E3779B97F4A7C15ull; }

bool table_holds_probe_key() {
    bool found;
    tt_probe(probe_key(), &found);
    return found;
}

TEST(Options, SetoptionLines) {
    const options_t saved = Options;

    struct line_case_t {
        std::string line;
        std::string reply;
        std::function<bool()> holds;
        std::function<void()> before;
    };
    const auto none = [] {};
    const auto fill_table = [] {
        bool found;
        tt_store(tt_probe(probe_key(), &found), probe_key(), 1, 1, EXACT_BOUND, 1, NO_MOVE, 0);
    };
    const std::string long_value = "2" + std::string(1100, ' ');

    const line_case_t cases[] = {
        {"uci", UCI_REPLY, [] { return true; }, none},
        {"setoption name Hash value 64", "info string set Hash to 64 MB\n",
         [] { return Options.hash == 64 && TT.cluster_count == 64 * 16384; }, none},
        {"uci", UCI_REPLY, [] { return Options.hash == 64; }, none},
        {"setoption name Clear Hash", "info string cleared hash\n",
         [] { return !table_holds_probe_key(); }, fill_table},
        {"setoption name Threads value 4", "info string set Threads to 4\n",
         [] { return WPool.size == 4 && Options.threads == 4; }, none},
        {"setoption name Threads value 1\n", "info string set Threads to 1\n",
         [] { return WPool.size == 1; }, none},
        // A check option takes "true" or "false"; anything else is refused and changes nothing.
        {"setoption name Ponder value true", "", [] { return Options.ponder; }, none},
        {"setoption name Ponder value True",
         "info string Ponder value True refused (it takes true or false): Ponder stays true\n",
         [] { return Options.ponder; }, none},
        {"setoption name Ponder value false\n", "", [] { return !Options.ponder; }, none},
        {"setoption name UCI_Chess960 value true", "", [] { return Options.chess960; }, none},
        {"setoption name UCI_Chess960 value 1",
         "info string UCI_Chess960 value 1 refused (it takes true or false): UCI_Chess960 stays "
         "true\n",
         [] { return Options.chess960; }, none},
        {"setoption name UCI_Chess960 value false", "", [] { return !Options.chess960; }, none},
        {"setoption name UCI_Chess960 value  true",
         "info string UCI_Chess960 value  true refused (it takes true or false): UCI_Chess960 "
         "stays false\n",
         [] { return !Options.chess960; }, none},
        {"setoption name UCI_ShowWDL value true", "", [] { return Options.show_wdl; }, none},
        {"setoption name UCI_ShowWDL value false", "", [] { return !Options.show_wdl; }, none},
        {"setoption name Use NNUE value true", "", [] { return Options.use_nnue; }, none},
        {"setoption name Use NNUE value on",
         "info string Use NNUE value on refused (it takes true or false): Use NNUE stays true\n",
         [] { return Options.use_nnue; }, none},
        {"setoption name Use NNUE value false", "", [] { return !Options.use_nnue; }, none},
        {"setoption name uci_showwdl value true", "info string no option named uci_showwdl\n",
         [] { return !Options.show_wdl; }, none},
        // Out of bounds or no number: nothing stored, the refusal told. Names are exact.
        {"setoption name MultiPV value 3", "", [] { return Options.multi_pv == 3; }, none},
        {"setoption name MultiPV value 501",
         "info string MultiPV value 501 refused (the range is 1 to 500): MultiPV stays 3\n",
         [] { return Options.multi_pv == 3; }, none},
        {"setoption name MultiPV value abc",
         "info string MultiPV value abc refused (the range is 1 to 500): MultiPV stays 3\n",
         [] { return Options.multi_pv == 3; }, none},
        {"setoption name multipv value 2", "info string no option named multipv\n",
         [] { return Options.multi_pv == 3; }, none},
        {"setoption name hash value 32", "info string no option named hash\n",
         [] { return Options.hash == 64; }, none},
        // The strength options, at and beyond their bounds.
        {"setoption name Skill Level value 0", "", [] { return Options.skill_level == 0; }, none},
        {"setoption name Skill Level value 21",
         "info string Skill Level value 21 refused (the range is 0 to 20): Skill Level stays 0\n",
         [] { return Options.skill_level == 0; }, none},
        {"setoption name Skill Level value 20", "", [] { return Options.skill_level == 20; }, none},
        {"setoption name UCI_Elo value 2850", "", [] { return Options.elo == 2850; }, none},
        {"setoption name UCI_Elo value 1349",
         "info string UCI_Elo value 1349 refused (the range is 1350 to 2850): UCI_Elo stays "
         "2850\n",
         [] { return Options.elo == 2850; }, none},
        {"setoption name UCI_Elo value 1350", "", [] { return Options.elo == 1350; }, none},
        {"setoption name UCI_LimitStrength value true", "", [] { return Options.limit_strength; },
         none},
        {"setoption name UCI_LimitStrength value false", "", [] { return !Options.limit_strength; },
         none},
        {"setoption name Move Overhead value -1",
         "info string Move Overhead value -1 refused (the range is 0 to 30000): Move Overhead "
         "stays 100\n",
         [] { return Options.move_overhead == 100; }, none},
        {"setoption name Move \t  Overhead   value 250", "",
         [] { return Options.move_overhead == 250; }, none},
        // A refused value runs no callback.
        {"setoption name Hash value abc",
         "info string Hash value abc refused (the range is 1 to 33554432): Hash stays 64\n",
         [] { return Options.hash == 64; }, none},
        {"setoption name Hash value 0",
         "info string Hash value 0 refused (the range is 1 to 33554432): Hash stays 64\n",
         [] { return Options.hash == 64; }, none},
        // "value" as the last word, or before "name", leaves the value empty.
        {"setoption name Hash value",
         "info string Hash value <empty> refused (the range is 1 to 33554432): Hash stays 64\n",
         [] { return Options.hash == 64; }, none},
        {"setoption value 7 name MultiPV",
         "info string MultiPV value <empty> refused (the range is 1 to 500): MultiPV stays 3\n",
         [] { return Options.multi_pv == 3; }, none},
        // No name, or an overlong value: the line is dropped.
        {"setoption Hash value 8", "", [] { return Options.hash == 64; }, none},
        {"setoption name MultiPV value " + long_value, "", [] { return Options.multi_pv == 3; },
         none},
    };
    for (const line_case_t &c : cases) {
        SCOPED_TRACE(c.line);
        c.before();
        EXPECT_EQ(run(c.line), c.reply);
        EXPECT_TRUE(c.holds());
    }

    Options = saved;
    tt_resize(uint64_t(Options.hash));
    wpool_init(int(Options.threads));
}

TEST(Options, TableOptionsRefusedDuringSearch) {
    const options_t saved = Options;
    // Pretend a search runs; the engine thread is idle and does not look at the mode.
    {
        std::lock_guard<std::mutex> hold(EngineMutex);
        EngineMode.store(ENGINE_THINKING);
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(run("setoption name Hash value 32"),
              "info string Hash refused while a search runs: Hash stays 16\n");
    EXPECT_EQ(run("setoption name Clear Hash"),
              "info string Clear Hash refused while a search runs: Clear Hash stays as it was\n");
    EXPECT_EQ(run("setoption name MultiPV value 4"), "");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Options.hash, saved.hash);
    EXPECT_EQ(Options.multi_pv, 4);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2);

    {
        std::lock_guard<std::mutex> hold(EngineMutex);
        EngineMode.store(ENGINE_WAITING);
    }
    EngineCond.notify_all();
    Options = saved;
}

// The kinds no built-in option uses, on a registry of their own.
TEST(Options, OtherKinds) {
    const option_list_t saved = OptionList;
    OptionList = option_list_t{};

    int16_t spin16 = 5;
    scorepair_t pair = create_scorepair(10, -20);
    double real = 0.5;
    char *text = strdup("abc");
    char *combo = strdup("one");
    // Cells come from malloc because the teardown releases them with free.
    const auto cell = [](auto value) {
        auto *p = static_cast<decltype(value) *>(malloc(sizeof(value)));
        *p = value;
        return p;
    };

    option_t *o = insert_option("Spin16");
    o->kind = OPTION_SPIN16, o->data = &spin16;
    o->default_value = cell(int16_t(5)), o->min_value = cell(int16_t(-9)),
    o->max_value = cell(int16_t(9));
    o = insert_option("PairMg");
    o->kind = OPTION_PAIR_MG, o->data = &pair;
    o->default_value = cell(int16_t(10)), o->min_value = cell(int16_t(-100)),
    o->max_value = cell(int16_t(100));
    o = insert_option("PairEg");
    o->kind = OPTION_PAIR_EG, o->data = &pair;
    o->default_value = cell(int16_t(-20)), o->min_value = cell(int16_t(-100)),
    o->max_value = cell(int16_t(100));
    o = insert_option("Real");
    o->kind = OPTION_SPIN_REAL, o->data = &real;
    o->default_value = cell(0.5), o->min_value = cell(0.0), o->max_value = cell(1.0);
    o = insert_option("Text");
    o->kind = OPTION_STRING, o->data = &text, o->default_value = (void *)"abc";
    o = insert_option("Combo");
    o->kind = OPTION_COMBO, o->data = &combo, o->default_value = (void *)"one";
    o->combo_values = static_cast<char **>(calloc(3, sizeof(char *)));
    o->combo_values[0] = strdup("one"), o->combo_values[1] = strdup("two");
    o = insert_option("Unknown");
    o->kind = 9;

    EXPECT_EQ(run("uci"), "id name Quarn v30.15\n"
                          "id author Tavin Krellow\n"
                          "option name Combo type combo default one var one var two\n"
                          "option name PairEg type spin default -20 min -100 max 100\n"
                          "option name PairMg type spin default 10 min -100 max 100\n"
                          "option name Real type string default 0.500000\n"
                          "option name Spin16 type spin default 5 min -9 max 9\n"
                          "option name Text type string default abc\n"
                          "uciok\n");

    run("setoption name Spin16 value -7");
    run("setoption name PairMg value 30");
    run("setoption name PairEg value -40");
    run("setoption name Real value 0.25");
    run("setoption name Text value hello world\n");
    run("setoption name Combo value three");
    run("setoption name Unknown value 1");
    EXPECT_EQ(spin16, -7);
    EXPECT_EQ(midgame_score(pair), 30);
    EXPECT_EQ(endgame_score(pair), -40);
    EXPECT_EQ(real, 0.25);
    EXPECT_STREQ(text, "hello world");
    EXPECT_STREQ(combo, "three");

    run("setoption name Spin16 value 10");
    run("setoption name PairMg value 300");
    run("setoption name Real value 1.5");
    EXPECT_EQ(spin16, -7);
    EXPECT_EQ(midgame_score(pair), 30);
    EXPECT_EQ(real, 0.25);

    quit_options();
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(combo, nullptr);
    EXPECT_EQ(OptionList.list, nullptr);
    OptionList = saved;
}

} // namespace
