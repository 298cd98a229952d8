// The command loop as a client sees it: dispatch, arguments, commands during a search, the end.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/uci_text.h"

namespace {

int count_prefix(const std::vector<std::string> &lines, const std::string &prefix) {
    int n = 0;
    for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// The lines of "d" (search output in between is left out).
std::vector<std::string> display(engine_process_t &engine) {
    engine.send("d");
    std::vector<std::string> seen, shown;
    std::string line;
    EXPECT_TRUE(engine.wait_for("Eval ", nullptr, REPLY_MS, &seen));
    while (engine.read_line(&line, REPLY_MS) && line.rfind("info", 0) == 0) {}
    for (const std::string &l : seen)
        if (l.rfind("info", 0) != 0) shown.push_back(l);
    return shown;
}

// Blank lines and commands with nothing to do print nothing; a word that is no command is named
// (control characters shown, not sent), and the loop goes on.
TEST(CommandLoop, LinesThatAreNoCommand) {
    const std::string unknown = "info string unknown command ";
    const std::string hint = " (help lists the commands)";
    struct case_t {
        const char *line;
        std::string reply; // before "readyok"; empty for none
    };
    const case_t cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t \t", ""},
        {"\r", ""}, // blank
        {"QUIT", unknown + "QUIT" + hint},
        {"Uci", unknown + "Uci" + hint},
        {"isreadyx", unknown + "isreadyx" + hint},
        {"foo bar", unknown + "foo" + hint},
        {"isready\r\r", unknown + "isready\\r" + hint}, // one CR ends a line
        {"quit\r\r", unknown + "quit\\r" + hint},
        {"\rquit", unknown + "\\rquit" + hint},
        {"stop", ""},
        {"stop", ""},
        {"ponderhit", ""},
        {"stop\r", ""}, // while idle: nothing to do
    };
    engine_process_t engine;
    for (const case_t &c : cases) {
        SCOPED_TRACE(std::string("line: \"") + c.line + "\"");
        engine.send(c.line);
        engine.send("isready");
        std::string reply;
        ASSERT_TRUE(engine.read_line(&reply, REPLY_MS));
        if (!c.reply.empty()) {
            EXPECT_EQ(reply, c.reply);
            ASSERT_TRUE(engine.read_line(&reply, REPLY_MS));
        }
        EXPECT_EQ(reply, "readyok") << "the line printed something, or ended the loop";
    }
    // "help" names the commands.
    engine.send("help");
    std::string help;
    ASSERT_TRUE(engine.read_line(&help, REPLY_MS));
    for (const char *word :
         {"uci", "isready", "setoption", "position", "go", "stop", "quit", "d", "bench", "perft"})
        EXPECT_NE(help.find(word), std::string::npos) << word << " in " << help;
    // After all that the engine still searches normally.
    const search_reply_t reply = run_search(engine, "go depth 2");
    ASSERT_TRUE(reply.answered());
    EXPECT_EQ(word_after(reply.infos().back(), "depth"), "2");
}

TEST(CommandLoop, CommandWordsAfterBlanksAndWithMoreWords) {
    engine_process_t engine;
    for (const char *line :
         {"   isready", "\t isready", "isready now", "isready\t\t", "  isready  extra  "}) {
        engine.send(line);
        std::string reply;
        ASSERT_TRUE(engine.read_line(&reply, REPLY_MS)) << line;
        EXPECT_EQ(reply, "readyok") << line;
    }
    engine.send("  quit with more words");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    std::string rest;
    EXPECT_FALSE(engine.read_line(&rest, 100)) << rest;
}

// A command line with bad arguments is told so in one "info string" line; it changes nothing.
TEST(CommandLoop, MalformedLinesGetOneNote) {
    struct note_case_t {
        const char *line;
        const char *note; // the reply starts with it
    };
    const note_case_t cases[] = {
        {"position", "info string position refused (it takes startpos or fen)"},
        {"position nonsense", "info string position refused (it takes startpos or fen)"},
        {"position startpos e2e4", "info string position refused (\"e2e4\" where \"moves\""},
        {"setoption", "info string setoption refused (no \"name\" word)"},
        {"setoption Hash value 5", "info string setoption refused (no \"name\" word)"},
        {"setoption name", "info string setoption refused (no option name"},
        {"setoption name Hash value 5x", "info string Hash value 5x refused"},
        {"setoption name Nothing value 1", "info string no option named Nothing"},
        {"setoption name Ponder value maybe\r", "info string Ponder value maybe refused"},
    };
    engine_process_t engine;
    // The key line of "d", and everything up to the next "readyok".
    const auto position_key = [&engine] {
        engine.send("d");
        engine.send("isready");
        std::vector<std::string> seen;
        EXPECT_TRUE(engine.wait_for("readyok", nullptr, REPLY_MS, &seen));
        for (const std::string &l : seen)
            if (l.rfind("Key: ", 0) == 0) return l;
        return std::string();
    };
    const std::string start_key = position_key();
    ASSERT_EQ(start_key.rfind("Key: ", 0), 0u) << start_key;
    for (const note_case_t &c : cases) {
        SCOPED_TRACE(c.line);
        engine.send(c.line);
        engine.send("isready");
        std::vector<std::string> seen;
        ASSERT_TRUE(engine.wait_for("readyok", nullptr, REPLY_MS, &seen));
        ASSERT_EQ(seen.size(), 2u) << seen[0];
        EXPECT_EQ(seen[0].rfind(c.note, 0), 0u) << seen[0];
        EXPECT_EQ(seen[0].find('\r'), std::string::npos) << "a raw CR in the note";
    }
    // The start position is still in force.
    EXPECT_EQ(position_key(), start_key);
    expect_clean_stderr(engine);
}

// A GUI on Windows, or one that writes CR-LF anywhere, is answered as one that writes LF:
// each line's carriage return is dropped before the line is read, from standard input and from
// the arguments alike.
TEST(CommandLoop, CarriageReturnLineEnds) {
    engine_process_t engine;
    engine.send("uci\r");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("uciok", nullptr, REPLY_MS, &seen));
    EXPECT_EQ(seen.back(), "uciok");
    struct cr_case_t {
        const char *line;
        std::vector<std::string> replies; // all it prints, then the "readyok" of an "isready"
    };
    const cr_case_t cases[] = {
        {"isready\r", {"readyok"}},
        {"setoption name Threads value 2\r", {"info string set Threads to 2"}},
        {"setoption name threads value 1\r", {"info string set Threads to 1"}},
        {"setoption name Ponder value true\r", {}},
        {"position startpos moves e2e4\r", {}},
    };
    for (const cr_case_t &c : cases) {
        SCOPED_TRACE(c.line);
        engine.send(c.line);
        engine.send("isready");
        std::vector<std::string> lines;
        for (size_t i = 0; i <= c.replies.size(); ++i) {
            std::string line;
            ASSERT_TRUE(engine.read_line(&line, REPLY_MS));
            lines.push_back(line);
        }
        std::vector<std::string> expected = c.replies;
        expected.push_back("readyok");
        EXPECT_EQ(lines, expected);
    }
    // The search runs to its depth from the position after e2e4: Black's reply.
    engine.send("go depth 3\r");
    std::string best;
    seen.clear();
    ASSERT_TRUE(engine.wait_for("bestmove", &best, REPLY_MS, &seen));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(word_after(seen[seen.size() - 2], "depth"), "3");
    EXPECT_TRUE(word_after(best, "bestmove")[1] >= '5') << best;
    engine.send("go infinite\r");
    engine.send("stop\r");
    ASSERT_TRUE(engine.wait_for("bestmove", nullptr, REPLY_MS));
    engine.send("quit\r");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    expect_clean_stderr(engine);

    // Arguments: the same output as without the carriage returns, and nothing after "quit".
    int status = -1;
    const std::string with_cr = run_engine(
        {"isready\r", "position startpos moves e2e4\r", "d\r", "quit\r", "isready"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(with_cr, run_engine({"isready", "position startpos moves e2e4", "d", "quit"}));
    EXPECT_EQ(count_prefix(lines_of(with_cr), "readyok"), 1) << with_cr;
    EXPECT_EQ(count_prefix(lines_of(with_cr), "Key: "), 1) << with_cr;
}

// "--help" and "-h" print what the program is and how to use it, and start no engine.
TEST(CommandLoop, HelpPrintsUsage) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"isready", "--help"}}) {
        SCOPED_TRACE(args.back());
        int status = -1;
        const std::string out = run_engine(args, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.rfind("Quarn, a chess engine for the Universal Chess Interface (UCI).", 0),
                  0u)
            << out;
        for (const char *word :
             {"standard input", "bench", "go perft", "\n  d ", "--help", "--version"})
            EXPECT_NE(out.find(word), std::string::npos) << word;
        EXPECT_EQ(out.find("readyok"), std::string::npos) << "no command runs";
    }
}

// "--version" prints the name "id name" gives, wherever it stands, and starts no engine.
TEST(CommandLoop, VersionPrintsTheName) {
    const std::string id = lines_of(run_engine({"uci"})).at(0);
    ASSERT_EQ(id.rfind("id name Quarn ", 0), 0u) << id;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--version"}, {"isready", "--version"}}) {
        int status = -1;
        EXPECT_EQ(run_engine(args, &status), id.substr(8) + "\n");
        EXPECT_EQ(status, 0);
    }
}

// A flag that is none of ours is a mistake to be told, not a command line to ignore.
TEST(CommandLoop, UnknownFlagsPrintTheUsage) {
    for (const char *flag : {"--verison", "-v", "--help-me"}) {
        int status = -1;
        EXPECT_EQ(run_engine({flag}, &status), "") << flag; // the usage goes to standard error
        EXPECT_EQ(status, 2) << flag;
    }
}

TEST(CommandLoop, EachArgumentIsOneCommand) {
    struct argument_case_t {
        std::vector<std::string> args;
        std::vector<std::string> replies; // the output without "info" lines, by prefix
        int infos;                        // number of "info" lines, -1 if it may vary
    };
    const argument_case_t cases[] = {
        {{"isready", "isready"}, {"readyok", "readyok"}, 0},
        {{"isready", "unknown", "", "  isready  "},
         {"readyok", "info string unknown command unknown", "readyok"},
         0},
        // Nothing after "quit" runs: a later search would have no engine thread.
        {{"isready", "quit", "isready", "go depth 1"}, {"readyok"}, 0},
        {{"quit now", "isready"}, {}, 0},
        {{"position startpos moves e2e4 e7e5", "go depth 1"}, {"bestmove "}, 1},
        // A search ordered and then quit at once still answers.
        {{"go depth 20", "quit", "go depth 2"}, {"bestmove "}, -1},
        // After the last argument a running search finishes before the end.
        {{"go depth 4"}, {"bestmove "}, 4},
    };
    for (const argument_case_t &c : cases) {
        std::string joined;
        for (const std::string &a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        int status = -1;
        std::vector<std::string> replies;
        int infos = 0;
        for (const std::string &line : lines_of(run_engine(c.args, &status))) {
            if (line.rfind("info depth ", 0) == 0)
                ++infos;
            else
                replies.push_back(line);
        }
        EXPECT_EQ(status, 0);
        if (c.infos >= 0) { EXPECT_EQ(infos, c.infos); }
        ASSERT_EQ(replies.size(), c.replies.size()) << (replies.empty() ? "" : replies.back());
        for (size_t i = 0; i < replies.size(); ++i)
            EXPECT_EQ(replies[i].rfind(c.replies[i], 0), 0u) << replies[i];
    }
}

TEST(CommandLoop, ArgumentsNeverReadStandardInput) {
    engine_process_t engine({"isready"}); // the input pipe stays open
    engine.send("quit");                  // would be read too late, if at all
    std::string line;
    ASSERT_TRUE(engine.read_line(&line, REPLY_MS));
    EXPECT_EQ(line, "readyok");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

TEST(CommandLoop, TheEndDuringASearch) {
    struct end_case_t {
        const char *go;
        const char *end;        // a command, or nullptr for the end of input
        const char *last_depth; // the depth the search must have completed, if it ran to its limit
    };
    const end_case_t cases[] = {
        {"go infinite", "quit", nullptr},
        {"go ponder", "quit", nullptr},
        {"go wtime 100000 btime 100000", "quit", nullptr},
        {"go infinite", nullptr, nullptr}, // nobody can stop it any more: it answers
        {"go ponder", nullptr, nullptr},
        {"go depth 7", nullptr, "7"}, // finishes its depth first
        {"go nodes 30000", nullptr, nullptr},
        {"go movetime 300", nullptr, nullptr},
    };
    for (const end_case_t &c : cases) {
        SCOPED_TRACE(std::string(c.go) + " / " + (c.end ? c.end : "end of input"));
        engine_process_t engine;
        engine.send(c.go);
        if (c.end)
            engine.send(c.end);
        else
            engine.close_input();
        const search_reply_t reply = read_search(engine);
        ASSERT_TRUE(reply.answered());
        EXPECT_NE(reply.best(), "0000");
        if (c.last_depth) {
            ASSERT_FALSE(reply.infos().empty());
            EXPECT_EQ(word_after(reply.infos().back(), "depth"), c.last_depth);
        }
        EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    }
}

TEST(CommandLoop, CommandsDuringASearch) {
    engine_process_t engine;
    ASSERT_TRUE(ready(engine));
    engine.send("go infinite");
    // "isready" is answered at once, "uci" and "d" too; the search goes on.
    engine.send("isready");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("readyok", nullptr, 3000, &seen));
    EXPECT_EQ(count_prefix(seen, "bestmove"), 0);
    engine.send("uci");
    ASSERT_TRUE(engine.wait_for("uciok", nullptr, 3000, &seen));
    EXPECT_FALSE(display(engine).empty());
    EXPECT_EQ(count_prefix(seen, "bestmove"), 0);
    engine.send("stop");
    ASSERT_TRUE(read_search(engine).answered());

    // A "go" during a search waits for it, while "isready" is still answered at once; then the
    // second search runs alone.
    engine.send("go movetime 400");
    engine.send("go depth 1");
    engine.send("isready");
    seen.clear();
    ASSERT_TRUE(engine.wait_for("readyok", nullptr, REPLY_MS, &seen));
    EXPECT_EQ(count_prefix(seen, "bestmove"), 0);
    ASSERT_TRUE(engine.wait_for("bestmove", nullptr, REPLY_MS, &seen));
    ASSERT_TRUE(engine.wait_for("bestmove", nullptr, REPLY_MS, &seen));
    std::vector<std::string> second;
    bool after_first = false;
    for (const std::string &l : seen) {
        if (after_first && l != "readyok") second.push_back(l);
        after_first |= l.rfind("bestmove", 0) == 0;
    }
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].rfind("info depth 1 ", 0), 0u) << second[0];
    EXPECT_EQ(second[1].rfind("bestmove ", 0), 0u) << second[1];
    expect_clean_stderr(engine);
}

TEST(CommandLoop, StopOrQuitRightAfterGo) {
    // The order may overwrite "go"'s before the engine thread wakes: the search must still answer.
    // A "go" that waits for the search before it takes the "stop" sent after it along.
    engine_process_t engine;
    for (int i = 0; i < 20; ++i) {
        engine.send(i % 2 ? "go infinite" : "go ponder");
        engine.send("stop");
    }
    std::vector<std::string> seen;
    while (count_prefix(seen, "bestmove") < 20 &&
           engine.wait_for("bestmove", nullptr, REPLY_MS, &seen)) {}
    EXPECT_EQ(count_prefix(seen, "bestmove"), 20);
    // "quit" right after a "go": the answer, then the end.
    engine.send("go depth 30");
    engine.send("quit");
    EXPECT_TRUE(engine.wait_for("bestmove"));
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

TEST(CommandLoop, SearchesLeaveThePositionAlone) {
    const char *const positions[] = {
        "startpos moves e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6",
        "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "fen rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", // en passant
    };
    engine_process_t engine;
    engine.send("setoption name Threads value 2");
    for (const char *position : positions) {
        SCOPED_TRACE(position);
        engine.send(std::string("position ") + position);
        const std::vector<std::string> before = display(engine);
        for (const char *go : {"go depth 6", "go nodes 20000", "go infinite"}) {
            engine.send(go);
            if (std::string(go) == "go infinite") {
                EXPECT_EQ(display(engine), before) << "also while it runs";
                engine.send("stop");
            }
            ASSERT_TRUE(read_search(engine).answered());
            EXPECT_EQ(display(engine), before) << go;
        }
    }
    expect_clean_stderr(engine);
}

TEST(CommandLoop, RepliesNeverCutIntoSearchOutput) {
    // Searches print their lines in pieces from the engine thread while the command loop answers.
    const std::string move = "[a-h][1-8][a-h][1-8][nbrq]?";
    const std::regex whole(
        "readyok|bestmove " + move + "( ponder " + move +
        ")?|info depth \\d+ seldepth \\d+ "
        "multipv \\d+ score (cp|mate) -?\\d+( upperbound| lowerbound)? nodes \\d+ nps \\d+ "
        "hashfull \\d+ time \\d+ pv( " +
        move + ")+");
    engine_process_t engine;
    for (int i = 0; i < 40; ++i) {
        engine.send("go depth 5");
        for (int k = 0; k < 100; ++k) engine.send("isready");
    }
    engine.close_input(); // every waiting search still runs; "quit" would drop them
    std::string line, first_broken;
    int readies = 0, answers = 0, broken = 0;
    while (engine.read_line(&line, REPLY_MS)) {
        if (!std::regex_match(line, whole) && broken++ == 0) first_broken = line;
        readies += line == "readyok";
        answers += line.rfind("bestmove", 0) == 0;
    }
    EXPECT_EQ(broken, 0) << "first broken line: " << first_broken;
    EXPECT_EQ(readies, 4000);
    EXPECT_EQ(answers, 40);
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    expect_clean_stderr(engine);
}

} // namespace

namespace {

// Commands that need the idle engine wait for the running search in arrival order, while "stop"
// and "quit" are still read: no order of commands hangs the engine.
TEST(CommandLoop, CommandsWaitingForASearchNeverBlockTheLoop) {
    struct case_t {
        std::vector<std::string> lines; // sent at once, then the input stays open
        int bestmoves;                  // "bestmove" lines expected before the exit
        const char *last;               // a line expected after the first "bestmove", or ""
    };
    const case_t cases[] = {
        {{"go infinite", "position startpos moves e2e4", "stop", "d", "go depth 1"}, 2, ""},
        {{"go infinite", "go depth 3", "stop"}, 2, ""},
        {{"go infinite", "ucinewgame", "go depth 2", "stop"}, 2, ""},
        {{"go infinite", "bench 2", "stop"}, 1, "NODES:"},
        {{"go infinite", "position startpos moves e2e4", "go depth 2", "stop"}, 2, ""},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.lines[1]);
        engine_process_t engine;
        for (const std::string &l : c.lines) engine.send(l);
        std::vector<std::string> seen;
        for (int i = 0; i < c.bestmoves; ++i)
            ASSERT_TRUE(engine.wait_for("bestmove", nullptr, REPLY_MS, &seen)) << i;
        if (*c.last) { ASSERT_TRUE(engine.wait_for(c.last, nullptr, REPLY_MS, &seen)); }
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
        expect_clean_stderr(engine);
    }
}

TEST(CommandLoop, PositionWaitsForTheSearchThenApplies) {
    engine_process_t engine;
    engine.send("go infinite");
    engine.send("position startpos moves e2e4");
    engine.send("go depth 1");
    engine.send("stop");
    ASSERT_TRUE(engine.wait_for("bestmove"));
    std::string line;
    ASSERT_TRUE(engine.wait_for("bestmove", &line));
    // The second search is Black's: e2e4 was played before it.
    EXPECT_NE(std::string("abcdefgh").find(word_after(line, "bestmove")[0]), std::string::npos);
    EXPECT_TRUE(word_after(line, "bestmove")[1] >= '5') << line;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

// "quit" ends the program promptly, after the running search's answer, whatever waits.
TEST(CommandLoop, QuitAnywhereEndsPromptly) {
    const std::vector<std::vector<std::string>> cases = {
        {"go infinite", "position startpos moves e2e4", "go depth 30"},
        {"go depth 99"},
    };
    for (const std::vector<std::string> &lines : cases) {
        SCOPED_TRACE(lines.back());
        engine_process_t engine;
        for (const std::string &l : lines) engine.send(l);
        ASSERT_TRUE(ready(engine));
        const int64_t start = steady_ms();
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
        EXPECT_LT(steady_ms() - start, 3000);
    }
}

// A measurement ("bench", "go perft") finishes and reports before any later line is taken,
// "quit" and "isready" included, as in the command-line form; a search it waits for still ends
// on the client's "stop".
TEST(CommandLoop, MeasurementsReportBeforeTheNextLine) {
    struct case_t {
        std::vector<std::string> lines; // then "isready" and "quit"
        const char *report;             // the measurement's last line, before "readyok"
    };
    const case_t cases[] = {
        {{"bench 2"}, "NPS: "},
        {{"go infinite", "bench 2", "stop"}, "NPS: "},
        {{"go perft 4"}, "info nodes 197281 "},
        {{"bench 1", "go perft 3"}, "info nodes 8902 "},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.lines.back());
        engine_process_t engine;
        for (const std::string &l : c.lines) engine.send(l);
        engine.send("isready");
        engine.send("quit");
        std::vector<std::string> seen;
        ASSERT_TRUE(engine.wait_for(c.report, nullptr, REPLY_MS, &seen));
        std::string line;
        ASSERT_TRUE(engine.read_line(&line, REPLY_MS));
        EXPECT_EQ(line, "readyok");
        EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
        EXPECT_EQ(count_prefix(seen, "bestmove"), c.lines[0] == "go infinite" ? 1 : 0);
        EXPECT_EQ(count_prefix(seen, "readyok"), 0);
    }
}

// Options set after a bench reach only the searches after it.
TEST(CommandLoop, OptionsAfterABenchWaitForIt) {
    const auto nodes = [](const std::string &out, size_t from, size_t *at) {
        *at = out.find("NODES: ", from);
        return *at == std::string::npos ? std::string() : word_after(out.substr(*at), "NODES:");
    };
    const std::string out =
        run_engine({"bench 4", "setoption name Use NNUE value false", "bench 4"});
    size_t first, second;
    const std::string a = nodes(out, 0, &first), b = nodes(out, first + 1, &second);
    EXPECT_EQ(a, nodes(run_engine({"bench 4"}), 0, &first)) << out;
    EXPECT_EQ(b, nodes(run_engine({"setoption name Use NNUE value false", "bench 4"}), 0, &first))
        << out;
    EXPECT_NE(a, b);
}

// A stopped count prints no total, only a note that it was stopped; the stop may come before
// the count has begun.
TEST(CommandLoop, PerftHonoursStop) {
    engine_process_t engine;
    engine.send("go perft 8");
    engine.send("stop");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("info string", nullptr, REPLY_MS, &seen));
    EXPECT_EQ(count_prefix(seen, "info nodes"), 0);
    engine.send("go perft 3");
    std::string line;
    ASSERT_TRUE(engine.wait_for("info nodes", &line));
    EXPECT_EQ(word_after(line, "nodes"), "8902");
}

} // namespace
