/*
 * Drives option handling at two levels and checks the exact text printed as well as the state left
 * behind. The first two tests send whole command lines through `execute_uci_cmd` to a real
 * session, one while it is idle and one while a search runs; the third builds a bare registry over
 * local variables. The session tests reach their engine through one file-level pointer, which each
 * sets before its first command. The line tables are sequences, not independent cases: a row often
 * expects the value an earlier row stored, so rows cannot be moved or dropped without following
 * the values through.
 */
#include "uci/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "board/scorepair.h"
#include "nnue/nnue.h"
#include "tablebase/syzygy.h"
#include "uci/session.h"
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
                          "option name SyzygyVerify type button\n"
                        : "") +
    "option name Threads type spin default 1 min 1 max 256\n"
    "option name UCI_Chess960 type check default false\n"
    "option name UCI_Elo type spin default 1350 min 1350 max 2850\n"
    "option name UCI_LimitStrength type check default false\n"
    "option name UCI_ShowWDL type check default false\n"
    "option name Use NNUE type check default true\n"
    "uciok\n";

// The engine of the running test.
uci_session_t *Session = nullptr;
// `Session` starts out null, so a test must point it at its own session before calling this, `run`
// or `table_holds_probe_key`. Going through a global lets the condition lambdas in the tables
// capture nothing.
uci_session_t &session() { return *Session; }

// Executes one command line and returns what reached stdout until the call came back. The capture
// takes the output of the whole process, so text a search thread prints during the call is part of
// the result too. GoogleTest allows one stdout capture at a time: do not call this while another
// is open.
std::string run(const std::string &line) {
    testing::internal::CaptureStdout();
    execute_uci_cmd(session(), line.c_str());
    return testing::internal::GetCapturedStdout();
}

// `fill_table` and `table_holds_probe_key` both take the key from here, so the entry stored is the
// one looked for after a clear.
hashkey_t probe_key() { return 0x9E3779B97F4A7C15ull; }

// Uses just the hit flag of the probe; the entry that `probe` returns is ignored.
bool table_holds_probe_key() {
    bool found;
    session().engine.hash_table().probe(probe_key(), &found);
    return found;
}

// Sends every line to one session, in table order. Since the session is new, the first rows can
// count on the defaults, such as a Hash of 16 and a single thread.
TEST(Options, SetoptionLines) {
    uci_session_t fresh;
    Session = &fresh;

    // One command and what must follow from it. `reply` is compared as a whole, newline included,
    // so an empty string demands that the option is set without a word. `before` prepares the
    // state ahead of the command, and `holds` is asked after it.
    struct line_case_t {
        std::string line;
        std::string reply;
        std::function<bool()> holds;
        std::function<void()> before;
    };
    // For rows that need no preparation. The loop calls `before` without testing it, and calling
    // an empty `std::function` would throw.
    const auto none = [] {};
    // Puts an entry under the probe key ahead of a "Clear Hash" row. Without it the key would be
    // missing anyway, and the row would pass even if the command cleared nothing. The inner
    // `probe` supplies the place that `store` writes to.
    const auto fill_table = [] {
        bool found;
        session().engine.hash_table().store(
            session().engine.hash_table().probe(probe_key(), &found), probe_key(), 1, 1,
            EXACT_BOUND, 1, NO_MOVE, 0);
    };
    // A value longer than any line buffer: leading zeros keep it the number 2.
    const std::string long_value = std::string(3000, '0') + "2";

    // Values carry over from row to row. MultiPV, for example, goes to 3, then 2, stays 2 through
    // a run of refusals, becomes 4 from "+4", 7 from "007", and 2 again from the value with 3000
    // leading zeros. The "stays" part of each refusal therefore depends on the last accepted row
    // before it.
    const line_case_t cases[] = {
        {"uci", UCI_REPLY, [] { return true; }, none},
        {"setoption name Hash value 64", "info string set Hash to 64 MiB\n",
         [] {
             // Checks both the stored option and the table itself, since the option could change
             // without a resize. The table has 16384 clusters per MiB, so 64 MiB must give
             // 1048576. The "uci" row that follows expects the same listing as before, with
             // default 16, although 64 is now in force.
             return session().options.hash == 64 &&
                    session().engine.hash_table().cluster_count() == 64 * 16384;
         },
         none},
        {"uci", UCI_REPLY, [] { return session().options.hash == 64; }, none},
        {"setoption name Clear Hash", "info string cleared hash\n",
         [] { return !table_holds_probe_key(); }, fill_table},
        {"setoption name Threads value 4", "info string set Threads to 4\n",
         [] { return session().engine.threads() == 4 && session().options.threads == 4; }, none},
        {"setoption name Threads value 1\n", "info string set Threads to 1\n",
         [] { return session().engine.threads() == 1; }, none},
        // A line may end in CR-LF: the carriage return is no part of the value.
        {"setoption name Threads value 2\r\n", "info string set Threads to 2\n",
         [] { return session().engine.threads() == 2; }, none},
        {"setoption name Threads value 1\r", "info string set Threads to 1\n",
         [] { return session().engine.threads() == 1; }, none},
        // A check option takes true or false, in any case; anything else is refused and changes
        // nothing.
        {"setoption name Ponder value true", "", [] { return session().options.ponder; }, none},
        {"setoption name Ponder value False", "", [] { return !session().options.ponder; }, none},
        {"setoption name Ponder value TRUE\r\n", "", [] { return session().options.ponder; }, none},
        {"setoption name Ponder value false\n", "", [] { return !session().options.ponder; }, none},
        {"setoption name UCI_Chess960 value true", "", [] { return session().options.chess960; },
         none},
        {"setoption name UCI_Chess960 value 1",
         "info string UCI_Chess960 value 1 refused (it takes true or false): UCI_Chess960 stays "
         "true\n",
         [] { return session().options.chess960; }, none},
        {"setoption name UCI_Chess960 value false", "", [] { return !session().options.chess960; },
         none},
        {"setoption name UCI_Chess960 value  true",
         "info string UCI_Chess960 value  true refused (it takes true or false): UCI_Chess960 "
         "stays false\n",
         [] { return !session().options.chess960; }, none},
        {"setoption name UCI_Chess960 value truex",
         "info string UCI_Chess960 value truex refused (it takes true or false): UCI_Chess960 "
         "stays false\n",
         [] { return !session().options.chess960; }, none},
        // Names match whatever their case; messages use the name as registered.
        {"setoption name UCI_ShowWDL value true", "", [] { return session().options.show_wdl; },
         none},
        {"setoption name uci_showwdl value false", "", [] { return !session().options.show_wdl; },
         none},
        {"setoption name Use NNUE value true", "", [] { return session().options.use_nnue; }, none},
        {"setoption name Use NNUE value on",
         "info string Use NNUE value on refused (it takes true or false): Use NNUE stays true\n",
         [] { return session().options.use_nnue; }, none},
        {"setoption name use nnue value false", "", [] { return !session().options.use_nnue; },
         none},
        {"setoption name MultiPV value 3", "", [] { return session().options.multi_pv == 3; },
         none},
        {"setoption name multipv value 2", "", [] { return session().options.multi_pv == 2; },
         none},
        {"setoption name MULTIPV value 0",
         "info string MultiPV value 0 refused (the range is 1 to 500): MultiPV stays 2\n",
         [] { return session().options.multi_pv == 2; }, none},
        {"setoption name hash value 32", "info string set Hash to 32 MiB\n",
         [] {
             // Shrinks the table from 64 to 32 MiB, which must leave 524288 clusters. Later rows
             // that refuse a Hash value count on this 32.
             return session().options.hash == 32 &&
                    session().engine.hash_table().cluster_count() == 32 * 16384;
         },
         none},
        {"setoption name clear HASH", "info string cleared hash\n",
         [] { return !table_holds_probe_key(); }, fill_table},
        {"setoption name move   OVERHEAD value 250", "",
         [] { return session().options.move_overhead == 250; }, none},
        // A spin value is a whole decimal number and nothing else: out of bounds, no number, or
        // a number with more after it is refused, and nothing is stored.
        {"setoption name MultiPV value 501",
         "info string MultiPV value 501 refused (the range is 1 to 500): MultiPV stays 2\n",
         [] { return session().options.multi_pv == 2; }, none},
        {"setoption name MultiPV value abc",
         "info string MultiPV value abc refused (the range is 1 to 500): MultiPV stays 2\n",
         [] { return session().options.multi_pv == 2; }, none},
        {"setoption name MultiPV value 1.5",
         "info string MultiPV value 1.5 refused (the range is 1 to 500): MultiPV stays 2\n",
         [] { return session().options.multi_pv == 2; }, none},
        {"setoption name MultiPV value 3 extra",
         "info string MultiPV value 3 extra refused (the range is 1 to 500): MultiPV stays 2\n",
         [] { return session().options.multi_pv == 2; }, none},
        {"setoption name MultiPV value 3 ",
         "info string MultiPV value 3  refused (the range is 1 to 500): MultiPV stays 2\n",
         [] { return session().options.multi_pv == 2; }, none},
        {"setoption name MultiPV value 99999999999999999999",
         "info string MultiPV value 99999999999999999999 refused (the range is 1 to 500): "
         "MultiPV stays 2\n",
         [] { return session().options.multi_pv == 2; }, none},
        {"setoption name MultiPV value -",
         "info string MultiPV value - refused (the range is 1 to 500): MultiPV stays 2\n",
         [] { return session().options.multi_pv == 2; }, none},
        {"setoption name MultiPV value +4", "", [] { return session().options.multi_pv == 4; },
         none},
        {"setoption name MultiPV value 007", "", [] { return session().options.multi_pv == 7; },
         none},
        {"setoption name Threads value 4 extra",
         "info string Threads value 4 extra refused (the range is 1 to 256): Threads stays 1\n",
         [] { return session().engine.threads() == 1 && session().options.threads == 1; }, none},
        {"setoption name Skill Level value 0x10",
         "info string Skill Level value 0x10 refused (the range is 0 to 20): Skill Level stays "
         "20\n",
         [] { return session().options.skill_level == 20; }, none},
        // The strength options, at and beyond their bounds.
        {"setoption name Skill Level value 0", "",
         [] { return session().options.skill_level == 0; }, none},
        {"setoption name Skill Level value 21",
         "info string Skill Level value 21 refused (the range is 0 to 20): Skill Level stays 0\n",
         [] { return session().options.skill_level == 0; }, none},
        {"setoption name Skill Level value 20", "",
         [] { return session().options.skill_level == 20; }, none},
        {"setoption name UCI_Elo value 2850", "", [] { return session().options.elo == 2850; },
         none},
        {"setoption name UCI_Elo value 1349",
         "info string UCI_Elo value 1349 refused (the range is 1350 to 2850): UCI_Elo stays "
         "2850\n",
         [] { return session().options.elo == 2850; }, none},
        {"setoption name UCI_Elo value 1350", "", [] { return session().options.elo == 1350; },
         none},
        {"setoption name UCI_LimitStrength value true", "",
         [] { return session().options.limit_strength; }, none},
        {"setoption name UCI_LimitStrength value false", "",
         [] { return !session().options.limit_strength; }, none},
        // Values with a unit say it, in one form.
        {"setoption name Move Overhead value -1",
         "info string Move Overhead value -1 refused (the range is 0 to 30000 ms): Move Overhead "
         "stays 250 ms\n",
         [] { return session().options.move_overhead == 250; }, none},
        {"setoption name Move \t  Overhead   value 100", "",
         [] { return session().options.move_overhead == 100; }, none},
        // A refused value runs no callback.
        {"setoption name Hash value abc",
         "info string Hash value abc refused (the range is 1 to 33554432 MiB): Hash stays 32 "
         "MiB\n",
         [] {
             // The cluster count is what would give away a callback that ran: the option alone
             // could still read 32 after the table had been resized.
             return session().options.hash == 32 &&
                    session().engine.hash_table().cluster_count() == 32 * 16384;
         },
         none},
        {"setoption name Hash value 0",
         "info string Hash value 0 refused (the range is 1 to 33554432 MiB): Hash stays 32 MiB\n",
         [] { return session().options.hash == 32; }, none},
        // "value" as the last word, or before "name", leaves the value empty.
        {"setoption name Hash value",
         "info string Hash value <empty> refused (the range is 1 to 33554432 MiB): Hash stays 32 "
         "MiB\n",
         [] { return session().options.hash == 32; }, none},
        {"setoption name Hash",
         "info string Hash value <empty> refused (the range is 1 to 33554432 MiB): Hash stays 32 "
         "MiB\n",
         [] { return session().options.hash == 32; }, none},
        {"setoption value 7 name MultiPV",
         "info string MultiPV value <empty> refused (the range is 1 to 500): MultiPV stays 7\n",
         [] { return session().options.multi_pv == 7; }, none},
        // Values are read whatever their length.
        {"setoption name MultiPV value " + long_value, "",
         [] { return session().options.multi_pv == 2; }, none},
        // A refused value is echoed cut, with the length left out.
        {"setoption name Hash value " + std::string(5000, 'x'),
         "info string Hash value " + std::string(100, 'x') +
             "... (4900 more characters) refused (the range is 1 to 33554432 MiB): Hash stays 32 "
             "MiB\n",
         [] { return session().options.hash == 32; }, none},
        // A line that names no option is told so.
        {"setoption Hash value 8",
         "info string setoption refused (no \"name\" word): no option changes\n",
         [] { return session().options.hash == 32; }, none},
        {"setoption", "info string setoption refused (no \"name\" word): no option changes\n",
         [] { return true; }, none},
        {"setoption name",
         "info string setoption refused (no option name after \"name\"): no option changes\n",
         [] { return true; }, none},
        {"setoption name value 3",
         "info string setoption refused (no option name after \"name\"): no option changes\n",
         [] { return session().options.multi_pv == 2; }, none},
        {"setoption name Hashes value 8",
         "info string no option named Hashes (uci lists the options)\n",
         [] { return session().options.hash == 32; }, none},
        {"setoption name Multi PV value 3",
         "info string no option named Multi PV (uci lists the options)\n",
         [] { return session().options.multi_pv == 2; }, none},
    };
    // The checks are EXPECTs, so the loop goes on after a failure. As rows build on each other,
    // one failed row can make later ones fail too; read the first failure first.
    for (const line_case_t &c : cases) {
        // Adds the command line to the message of either check below, which would otherwise point
        // to the same source line for all rows.
        SCOPED_TRACE(c.line);
        // Must come before the command: a table filled afterwards would still hold the entry when
        // `holds` looks for it.
        c.before();
        EXPECT_EQ(run(c.line), c.reply);
        EXPECT_TRUE(c.holds());
    }
}

// While a search runs, the two commands that would change the hash table must be refused with a
// message, whereas MultiPV is still accepted and stored at once.
TEST(Options, TableOptionsRefusedDuringSearch) {
    uci_session_t fresh;
    Session = &fresh;
    // A copy taken before any command, so that it keeps the default Hash for the comparison after
    // the refusals.
    const options_t saved = session().options;
    // A search that holds its answer (the weakest level stops searching after depth 1) and
    // writes nothing more until "stop".
    run("setoption name Skill Level value 0");
    // The call returns while the search is still running, which is what the refusals below depend
    // on. An infinite search may not give its answer before "stop", so it cannot end by itself in
    // between.
    run("go infinite");
    // Gives the search time to print its depth 1 output and fall silent. A line printed later
    // could land in one of the captures below, whose replies are compared exactly.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Stays open across the next three commands. It does not clash with the captures inside `run`,
    // because those take stdout and this one takes stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("setoption name Hash value 32"),
              "info string Hash refused while a search runs: Hash stays 16 MiB\n");
    EXPECT_EQ(run("setoption name clear hash"),
              "info string Clear Hash refused while a search runs: nothing done\n");
    // An empty reply means accepted; that the value was really stored is checked below.
    EXPECT_EQ(run("setoption name MultiPV value 4"), "");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(session().options.hash, saved.hash);
    EXPECT_EQ(session().options.multi_pv, 4);
    // Three commands were sent but two were refused, and stderr must hold exactly two lines.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2);

    // Captured only to keep the search's final answer out of the test output; the text is thrown
    // away.
    testing::internal::CaptureStdout();
    execute_uci_cmd(session(), "stop");
    // Must come before the capture ends, because the search may still be printing its answer when
    // "stop" returns.
    session().engine.wait();
    testing::internal::GetCapturedStdout();
}

// A registry of its own: the combo kind, which no built-in option uses, a spin that tunes half
// of a score pair through its callback, what each callback gets, and the registration rules.
TEST(Options, RegistryOfItsOwn) {
    using R = option_registry_t;
    // No session or engine takes part here: the registry is given pointers to the locals below and
    // writes accepted values through them, so the conditions can read the plain variables.
    R registry;
    // The values held when an option is added become its announced defaults: 10 for PairMg and 5
    // for Spin.
    int64_t mg = 10, spin = 5;
    bool flag = false;
    std::string text = "abc", combo = "Two", changed_text;
    scorepair_t pair = create_scorepair(10, -20);
    int pressed = 0;

    // The callback rebuilds the pair from the new midgame value and the endgame half it already
    // has. Setting 30 turns (10, -20) into (30, -20); the refused 300 must leave both `mg` and the
    // pair at 30.
    EXPECT_TRUE(registry.add("PairMg", R::spin_t{&mg, -100, 100, [&pair](int64_t &v) {
                                                     pair = create_scorepair(score_t(v),
                                                                             endgame_score(pair));
                                                 }}));
    // The callback copies what it receives, so the rows below can tell that it gets the new value
    // and not the old one.
    EXPECT_TRUE(
        registry.add("Text", R::string_t{&text, [&](std::string &v) { changed_text = v; }}));
    // Choices match in any case but are stored as spelled here: "three" must leave "Three" in
    // `combo`.
    EXPECT_TRUE(registry.add("Combo", R::combo_t{&combo, {"One", "Two", "Three"}}));
    EXPECT_TRUE(registry.add("Press", R::button_t{[&pressed] { ++pressed; }}));
    EXPECT_TRUE(registry.add("a flag", R::check_t{&flag}));
    // The empty braces stand for no callback. The unit appears in refusals, as in "-9 to 9 units",
    // but not in the announcement, which gives the bare numbers.
    EXPECT_TRUE(registry.add("Spin", R::spin_t{&spin, -9, 9, {}, "units"}));
    // Names are unique whatever their case; a spin starts within its bounds, a combo at one of
    // its choices.
    EXPECT_FALSE(registry.add("TEXT", R::string_t{&text}));
    // An option needs a name: the empty one is turned down although the rest of the entry is
    // valid.
    EXPECT_FALSE(registry.add("", R::check_t{&flag}));
    std::string stray = "Four";
    // "Four" is not among the choices, so the start value is invalid.
    EXPECT_FALSE(registry.add("Other", R::combo_t{&stray, {"One"}}));
    // `spin` is 5, just below the minimum of 6.
    EXPECT_FALSE(registry.add("Other", R::spin_t{&spin, 6, 9}));
    // A failed `add` must leave nothing behind, or "Other" would be found here.
    EXPECT_EQ(registry.find("Other"), nullptr);

    // Sorted by name in byte order: capitals first.
    const std::vector<std::string> expected = {
        "option name Combo type combo default Two var One var Two var Three",
        "option name PairMg type spin default 10 min -100 max 100",
        "option name Press type button",
        "option name Spin type spin default 5 min -9 max 9",
        "option name Text type string default abc",
        "option name a flag type check default false",
    };
    EXPECT_EQ(registry.announcement(), expected);
    // An ASSERT, because the next line dereferences the result and must not be reached with null.
    ASSERT_NE(registry.find("A FLAG"), nullptr);
    EXPECT_EQ(registry.find("A FLAG")->name, "a flag");
    // `find` ignores case but not spacing: two spaces do not match the one in "a flag". Command
    // lines are more lenient, as "move   OVERHEAD" in the first test shows.
    EXPECT_EQ(registry.find("a  flag"), nullptr);

    // Passes the text that would follow "setoption" and returns what is printed. The second
    // argument receives the change as a function to call; this one carries it out at once, where a
    // caller could hold it back.
    const auto set = [&registry](const std::string &line) {
        testing::internal::CaptureStdout();
        registry.set(line, [](const std::function<void()> &apply) {
            apply();
            return true;
        });
        return testing::internal::GetCapturedStdout();
    };
    // Like the rows of the first test but without a preparation step. The conditions capture the
    // locals by reference, so they see the values left by the line just run.
    struct set_case_t {
        std::string line;
        std::string reply;
        std::function<bool()> holds;
    };
    // An accepted string must be stored in full, all 5000 characters; the shortening to 100 seen
    // in the first test applies to the echo in a refusal.
    const std::string long_text(5000, 'x');
    // The order matters here too: `pressed` counts 1 and then 2, and the refusal of "yes" reports
    // true because the row before it set the flag. Three rules show up in the rows: spaces inside
    // a string value are kept, the literal "<empty>" stores an empty string, and a button ignores
    // whatever value is given.
    const set_case_t cases[] = {
        {"name pairmg value 30", "",
         [&] { return mg == 30 && midgame_score(pair) == 30 && endgame_score(pair) == -20; }},
        {"name PairMg value 300",
         "info string PairMg value 300 refused (the range is -100 to 100): PairMg stays 30\n",
         [&] { return mg == 30 && midgame_score(pair) == 30; }},
        {"name Spin value -10",
         "info string Spin value -10 refused (the range is -9 to 9 units): Spin stays 5 units\n",
         [&] { return spin == 5; }},
        {"name Text value hello  world", "",
         [&] { return text == "hello  world" && changed_text == text; }},
        {"name Text value " + long_text, "", [&] { return text == long_text; }},
        {"name Text value <empty>", "", [&] { return text.empty() && changed_text.empty(); }},
        {"name Text value", "", [&] { return text.empty(); }},
        {"name combo value three", "", [&] { return combo == "Three"; }},
        {"name Combo value Four",
         "info string Combo value Four refused (it takes one of One, Two, Three): Combo stays "
         "Three\n",
         [&] { return combo == "Three"; }},
        {"name Press", "", [&] { return pressed == 1; }},
        {"name press value anything", "", [&] { return pressed == 2; }},
        {"name A Flag value tRuE", "", [&] { return flag; }},
        {"name a flag value yes",
         "info string a flag value yes refused (it takes true or false): a flag stays true\n",
         [&] { return flag; }},
    };
    for (const set_case_t &c : cases) {
        // Cut because one of the lines is over 5000 characters long and would swamp a failure
        // message.
        SCOPED_TRACE(c.line.substr(0, 60));
        EXPECT_EQ(set(c.line), c.reply);
        EXPECT_TRUE(c.holds());
    }
    // "uci" shows the defaults, not the values in force.
    EXPECT_EQ(registry.announcement(), expected);
    // Clearing must remove all the options registered above, leaving an empty list.
    registry.clear();
    EXPECT_TRUE(registry.options().empty());
}

} // namespace
