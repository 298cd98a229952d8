// The engine with tables, driven through its pipes: root moves keep the tables' result and the
// score shows it, long wins end in mate within the fifty-move rule, bad folders leave it playing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/game_board.h"
#include "support/uci_text.h"
#include "tablebase/syzygy.h"

namespace {

const std::string Tables = std::string(QUARN_DATA_DIR) + "/syzygy";
const std::string Damaged = std::string(QUARN_DATA_DIR) + "/syzygy-damaged";
const std::string Blocks = std::string(QUARN_DATA_DIR) + "/syzygy-blocks";
constexpr size_t npos = std::string::npos;

bool has_tablebase_option(engine_process_t &engine) {
    engine.send("uci");
    std::vector<std::string> seen;
    engine.wait_for("uciok", nullptr, REPLY_MS, &seen);
    for (const std::string &line : seen)
        if (line.rfind("option name SyzygyPath ", 0) == 0) return true;
    return false;
}

bool left_out_line(const std::string &line) {
    return line.rfind("info string Syzygy table ", 0) == 0 && line.find(" left out (") != npos;
}

// Sets the path and returns the engine's "info string" answer, after the lines naming the
// table files left out, which go to `left_out` if given.
std::string load(engine_process_t &engine, const std::string &path,
                 std::vector<std::string> *left_out = nullptr) {
    engine.send("setoption name SyzygyPath value " + path);
    std::string line;
    do EXPECT_TRUE(engine.wait_for("info string", &line, REPLY_MS)) << path;
    while (left_out_line(line) && (!left_out || (left_out->push_back(line), true)));
    return line;
}

class SyzygyEngineTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!syzygy_supported()) GTEST_SKIP() << "built without tablebases";
    }
};

// WIN and LOSS: in the tablebase band or a mate; CURSED: one centipawn; BELOW: under the band.
enum expect_t { WIN, DRAW, LOSS, CURSED, BELOW };

struct root_case_t {
    const char *fen;
    const char *setup; // options set before the search, or ""
    std::set<std::string> answers;
    expect_t score;
};

TEST_F(SyzygyEngineTest, RootMovesKeepTheTablesResultAndTheScoreShowsIt) {
    const root_case_t cases[] = {
        {"8/2r5/3k4/8/8/8/8/KQ6 w - - 0 1", "", {}, WIN}, // KQvKR, 55 plies to the capture
        {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", "", {"c3d2", "c3c4", "c3d4"}, LOSS},
        {"8/8/8/3pP2k/8/8/8/K7 w - d6 0 1", "", {"e5d6"}, WIN}, // only en passant wins
        {"8/8/8/1k2P3/8/4K3/8/8 b - - 0 1", "", {"b5c6"}, DRAW},
        {"8/8/8/8/8/8/1k6/R2rK3 w - - 0 1", "", {"a1d1"}, WIN}, // Kxd1 only draws
        // Only Kh6 and Kh8 win; without the tables the search plays Kf6 or Kf8.
        {"8/6K1/6P1/8/8/3n4/2k5/8 w - - 0 1", "", {"g7h6", "g7h8"}, WIN},
        // Fifty-six plies to mate with sixty on the clock: drawn by the rule, won without; the
        // move closest to mate is kept either way.
        {"7k/8/8/8/8/8/8/KBN5 w - - 60 1", "", {"a1b2"}, CURSED},
        {"7k/8/8/8/8/8/8/KBN5 w - - 60 1",
         "setoption name Syzygy50MoveRule value false",
         {"a1b2"},
         WIN},
        // Five pieces: no root ranking, but the probe after Kxd1 finds the KBNvK win.
        {"7k/8/8/2B5/8/5N2/8/3rK3 w - - 0 1", "", {"e1d1"}, WIN},
        // Probes from several threads at once, their hits summed.
        {"7k/8/8/2B5/8/5N2/8/3rK3 w - - 0 1", "setoption name Threads value 3", {"e1d1"}, WIN},
        // With four-piece probes barred, the same search sees only the evaluation's known win.
        {"7k/8/8/2B5/8/5N2/8/3rK3 w - - 0 1",
         "setoption name SyzygyProbeLimit value 3",
         {"e1d1"},
         BELOW},
    };
    for (const root_case_t &c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.setup);
        engine_process_t engine;
        ASSERT_TRUE(has_tablebase_option(engine));
        EXPECT_NE(load(engine, Tables).find("up to 4 pieces"), std::string::npos);
        if (*c.setup) engine.send(c.setup);
        // Shallow, the evaluation alone would often pick another move; deep, the hash table's
        // scores from other plies come in.
        for (const char *go : {"go depth 2", "go depth 9"}) {
            SCOPED_TRACE(go);
            engine.send(std::string("position fen ") + c.fen);
            const search_reply_t reply = run_search(engine, go);
            ASSERT_TRUE(reply.answered());
            if (!c.answers.empty()) { EXPECT_TRUE(c.answers.count(reply.best())) << reply.best(); }
            ASSERT_FALSE(reply.infos().empty());
            for (const std::string &info : reply.infos()) {
                // Every line with nodes has tbhits, between hashfull and time.
                const std::vector<std::string> words = uci_words(info);
                const auto at = std::find(words.begin(), words.end(), "tbhits");
                ASSERT_TRUE(at != words.end() && at - words.begin() >= 2 && at + 2 < words.end())
                    << info;
                EXPECT_EQ(*(at - 2), "hashfull") << info;
                EXPECT_EQ(*(at + 2), "time") << info;
            }
            const std::string last = reply.infos().back();
            const int score = score_of(last);
            switch (c.score) {
            case WIN:
                EXPECT_GE(score, TB_WIN_FOUND) << last;
                // A mate is shown only once the search has found it.
                if (word_after(last, "score") == "cp") { EXPECT_LT(score, MATE_FOUND) << last; }
                break;
            case LOSS: EXPECT_LE(score, -TB_WIN_FOUND) << last; break;
            case CURSED: EXPECT_EQ(score, 1) << last; break;
            case DRAW: EXPECT_EQ(score, 0) << last; break;
            case BELOW: EXPECT_LT(std::abs(score), TB_WIN_FOUND) << last; break;
            }
            // The five-piece root is not ranked: its tablebase score comes from probes in the
            // search.
            if (std::string(c.fen).find("3rK3") != std::string::npos && c.score == WIN) {
                EXPECT_NE(word_after(last, "tbhits"), "0") << last;
            }
            // A root in the tables: ranking it probed the position after each root move.
            if (std::string(c.fen).find("3rK3") == std::string::npos) {
                EXPECT_GE(std::stoull(word_after(last, "tbhits")),
                          game_board_t(c.fen).legal_moves().size())
                    << last;
            }
        }
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
        expect_clean_stderr(engine);
    }
}

// One engine plays both sides from a long win; the game must end in mate before the clock of the
// fifty-move rule runs out, without a repetition.
void play_out(const std::string &fen, const std::string &setup, int *plies) {
    engine_process_t engine;
    load(engine, Tables);
    if (!setup.empty()) engine.send(setup);
    engine.send("ucinewgame");
    ASSERT_TRUE(ready(engine));

    game_board_t game(fen);
    std::string position = "position fen " + fen + " moves";
    while (!game.legal_moves().empty()) {
        ASSERT_LT(game.rule50(), 100) << "fifty-move rule after " << position;
        ASSERT_LT(game.occurrences(), 3) << "threefold repetition after " << position;
        ASSERT_LT(game.moves().size(), 200u) << position;
        engine.send(position);
        const search_reply_t reply = run_search(engine, "go movetime 150");
        ASSERT_TRUE(reply.answered()) << position;
        ASSERT_TRUE(game.play(reply.best())) << reply.bestmove_line << " after " << position;
        position.append(" ").append(reply.best());
    }
    EXPECT_TRUE(game.in_check()) << "stalemate after " << position;
    *plies = int(game.moves().size());
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    expect_clean_stderr(engine);
}

TEST_F(SyzygyEngineTest, LongWinsEndInMateWithinTheFiftyMoveRule) {
    struct game_case_t {
        const char *fen;
        const char *setup;
    };
    const game_case_t games[] = {
        // KBNvK from the wrong corner, 56 plies from mate with best play.
        {"7k/8/8/8/8/8/8/KBN5 w - - 0 1", "setoption name Threads value 2"},
        // KQvKR, 55 plies to winning the rook.
        {"8/2r5/3k4/8/8/8/8/KQ6 w - - 0 1", ""},
    };
    for (const game_case_t &g : games) {
        SCOPED_TRACE(g.fen);
        int plies = 0;
        play_out(g.fen, g.setup, &plies);
        std::cout << "[ result   ] mate after " << plies << " plies from " << g.fen << "\n";
    }
}

TEST_F(SyzygyEngineTest, MissingEmptyAndDamagedFoldersLeaveTheEnginePlaying) {
    char name[] = "/tmp/quarn-syzygy-XXXXXX";
    const std::string empty = mkdtemp(name) ? name : "";
    ASSERT_FALSE(empty.empty());
    for (const std::string &path : {std::string("/nonexistent/syzygy"), empty, Damaged}) {
        SCOPED_TRACE(path);
        engine_process_t engine;
        const std::string said = load(engine, path);
        EXPECT_TRUE(said.find("no Syzygy tables") != npos || said.find("no usable") != npos)
            << said;
        for (const char *fen :
             {"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", "7k/8/8/2B5/8/5N2/8/3rK3 w - - 0 1",
              "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"}) {
            engine.send(std::string("position fen ") + fen);
            const search_reply_t reply = run_search(engine, "go depth 7");
            ASSERT_TRUE(reply.answered()) << fen;
            EXPECT_TRUE(game_board_t(fen).is_legal(reply.best())) << reply.bestmove_line;
            for (const std::string &info : reply.infos())
                EXPECT_EQ(word_after(info, "tbhits"), "") << "no tables, no tbhits: " << info;
        }
        // Tables loaded after the bad folder answer as usual; "<empty>" switches them off.
        EXPECT_NE(load(engine, Tables).find("up to 4 pieces"), std::string::npos);
        EXPECT_EQ(load(engine, "<empty>"), "info string Syzygy tablebases off");
        EXPECT_TRUE(ready(engine));
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    }
    rmdir(empty.c_str());
}

// Changing the path after tables were probed says only what was loaded: the library's release
// of the old tables is silent. A path is read whole, whatever its length, its name's case or a
// CR-LF line end.
TEST_F(SyzygyEngineTest, ReloadingIsSilentAndPathsAreReadWhole) {
    std::string long_path;
    while (long_path.size() < 3000) long_path += "/nonexistent/folder-of-no-tables:";
    long_path += Tables;
    struct path_case_t {
        std::string line;
        std::string reply;
    };
    const std::string loaded = "info string Syzygy tablebases: 20 tables (10 WDL, 10 DTZ), up to 4 "
                               "pieces";
    const path_case_t cases[] = {
        {"setoption name SyzygyPath value " + Tables, loaded},
        {"setoption name SyzygyPath value " + Tables, loaded},
        {"setoption name SyzygyPath value " + Tables + "\r", loaded},
        {"setoption name syzygypath value <empty>", "info string Syzygy tablebases off"},
        {"setoption name SYZYGYPATH value " + Tables, loaded},
        {"setoption name SyzygyPath value " + long_path, loaded},
        {"setoption name SyzygyPath value " + Damaged,
         "info string no usable Syzygy tables in " + Damaged + " (6 left out): tablebases off"},
        {"setoption name SyzygyPath value " + Tables, loaded},
    };
    engine_process_t engine;
    for (const path_case_t &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 80));
        engine.send(c.line);
        std::string line;
        do ASSERT_TRUE(engine.read_line(&line, REPLY_MS));
        while (left_out_line(line));
        EXPECT_EQ(line, c.reply);
        // Probes in and at the root map tables, which the next change releases.
        engine.send("position fen 8/2r5/3k4/8/8/8/8/KQ6 w - - 0 1");
        const search_reply_t reply = run_search(engine, "go depth 4");
        ASSERT_TRUE(reply.answered());
        ASSERT_FALSE(reply.infos().empty());
        const bool on = c.reply == loaded;
        EXPECT_EQ(score_of(reply.infos().back()) >= TB_WIN_FOUND, on) << reply.infos().back();
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(engine.stderr_text(), "");
}

// Table files that are no sound table are left out, each named with its fault, before the
// library sees any: the sound ones of the next folder answer, probes and root rankings alike.
// SyzygyVerify decodes every block and leaves out a table whose blocks alone are damaged.
TEST_F(SyzygyEngineTest, DamagedTablesAreLeftOutByNameAndVerifyFindsDamagedBlocks) {
    engine_process_t engine;
    std::vector<std::string> left_out;
    EXPECT_EQ(load(engine, Damaged + ":" + Tables, &left_out),
              "info string Syzygy tablebases: 20 tables (10 WDL, 10 DTZ), up to 4 pieces");
    const std::string prefix = "info string Syzygy table " + Damaged + "/";
    const std::vector<std::string> expected = {
        prefix + "KQvK.rtbw left out (not a sound table: its symbol pairs form a loop)",
        prefix + "KQvK.rtbz left out (not a sound table: its blocks hold fewer values than it "
                 "encodes)",
        prefix + "KQvKB.rtbw left out (not a sound table: it has no table header)",
        prefix + "KQvKN.rtbz left out (not a sound table: it holds the other kind of table)",
        prefix + "KQvKQ.rtbw left out (not a sound table: its size is no table's)",
        prefix + "KRvKB.rtbw left out (not a sound table: it is too short for a table)",
    };
    EXPECT_EQ(left_out, expected);
    EXPECT_TRUE(ready(engine));
    for (const char *fen : {"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", "8/8/8/8/8/2k5/8/KQ6 b - - 0 1"}) {
        engine.send(std::string("position fen ") + fen);
        const search_reply_t reply = run_search(engine, "go depth 6");
        ASSERT_TRUE(reply.answered()) << fen;
        ASSERT_FALSE(reply.infos().empty());
        EXPECT_NE(word_after(reply.infos().back(), "tbhits"), "0") << reply.infos().back();
    }

    left_out.clear();
    EXPECT_EQ(load(engine, Blocks + ":" + Tables, &left_out),
              "info string Syzygy tablebases: 20 tables (10 WDL, 10 DTZ), up to 4 pieces");
    EXPECT_TRUE(left_out.empty());
    engine.send("setoption name SyzygyVerify");
    std::string line;
    ASSERT_TRUE(engine.read_line(&line, REPLY_MS));
    EXPECT_EQ(line, "info string Syzygy table " + Blocks +
                        "/KQvK.rtbw left out (not a sound table: block 0 does not decode within "
                        "its size)");
    ASSERT_TRUE(engine.read_line(&line, REPLY_MS));
    EXPECT_EQ(line, "info string Syzygy tablebases: 20 tables (10 WDL, 10 DTZ), up to 4 pieces, "
                    "every block decodes");
    EXPECT_TRUE(ready(engine));
    load(engine, "<empty>");
    engine.send("setoption name SyzygyVerify");
    ASSERT_TRUE(engine.read_line(&line, REPLY_MS));
    EXPECT_EQ(line, "info string SyzygyVerify: no SyzygyPath to check");
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    EXPECT_EQ(engine.stderr_text(), "");
}

TEST_F(SyzygyEngineTest, PathIsRefusedWhileASearchRuns) {
    engine_process_t engine;
    engine.send("position fen 8/2r5/3k4/8/8/8/8/KQ6 w - - 0 1");
    engine.send("go infinite");
    engine.send("setoption name SyzygyPath value " + Tables);
    ASSERT_TRUE(ready(engine));
    engine.send("stop");
    const search_reply_t reply = read_search(engine);
    ASSERT_TRUE(reply.answered());
    for (const std::string &info : reply.infos())
        EXPECT_EQ(word_after(info, "tbhits"), "") << "the tables were not loaded: " << info;
    EXPECT_NE(engine.stderr_text().find("setoption SyzygyPath refused"), std::string::npos);
    // Once the search has answered, the path is taken.
    EXPECT_NE(load(engine, Tables).find("up to 4 pieces"), std::string::npos);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

// Bench with the tables switched off, however that came about, counts what it counts without.
TEST_F(SyzygyEngineTest, BenchWithoutTablesKeepsItsNodeCount) {
    const auto nodes = [](const std::vector<std::string> &commands) {
        const std::string out = run_engine(commands);
        const size_t at = out.find("NODES: ");
        return at == std::string::npos ? std::string("none") : word_after(out.substr(at), "NODES:");
    };
    const std::string plain = nodes({"bench 6"});
    ASSERT_NE(plain, "none");
    EXPECT_EQ(nodes({"setoption name SyzygyPath value <empty>", "bench 6"}), plain);
    EXPECT_EQ(nodes({"setoption name SyzygyPath value " + Damaged, "bench 6"}), plain);
    EXPECT_EQ(nodes({"setoption name SyzygyPath value " + Tables, "setoption name SyzygyPath value",
                     "bench 6"}),
              plain);
}

} // namespace

namespace {

// With UCI_ShowWDL, a result the tables give for the root is shown as exact chances.
TEST_F(SyzygyEngineTest, ShowWdlGivesTheTablesVerdict) {
    struct case_t {
        const char *fen;
        const char *wdl;
    };
    const case_t cases[] = {
        {"8/2r5/3k4/8/8/8/8/KQ6 w - - 0 1", "1000 0 0"}, // KQvKR: won
        {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", "0 0 1000"},   // lost
        {"8/8/8/1k2P3/8/4K3/8/8 b - - 0 1", "0 1000 0"}, // drawn
    };
    engine_process_t engine;
    load(engine, Tables);
    engine.send("setoption name UCI_ShowWDL value true");
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.fen);
        engine.send(std::string("position fen ") + c.fen);
        const search_reply_t reply = run_search(engine, "go depth 4");
        ASSERT_TRUE(reply.answered());
        ASSERT_FALSE(reply.infos().empty());
        const std::string info = reply.infos().back();
        EXPECT_NE(info.find(std::string(" wdl ") + c.wdl + " "), std::string::npos) << info;
    }
}

} // namespace
