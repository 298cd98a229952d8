// Hostile input to the real binary: bad FENs, huge and random lines, absurd limits, options
// changed mid-search and a pipe closed mid-search. The engine must stay silent on standard
// output for bad input, keep its position and keep answering.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "movegen/movegen.h"
#include "support/engine_process.h"
#include "support/helpers.h"
#include "support/uci_text.h"
#include "uci/uci.h"

namespace {

const char *const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Everything printed before the next "readyok".
std::vector<std::string> until_ready(engine_process_t &engine) {
    engine.send("isready");
    std::vector<std::string> seen;
    EXPECT_TRUE(engine.wait_for("readyok", nullptr, REPLY_MS, &seen)) << "no readyok";
    if (!seen.empty()) seen.pop_back();
    return seen;
}

void expect_silent(engine_process_t &engine, const std::string &what) {
    const std::vector<std::string> out = until_ready(engine);
    EXPECT_TRUE(out.empty()) << what << " printed: " << (out.empty() ? "" : out[0]);
}

// One "info string" line that names what was refused, and nothing else.
void expect_refusal(engine_process_t &engine, const std::string &what, const std::string &word) {
    const std::vector<std::string> out = until_ready(engine);
    ASSERT_EQ(out.size(), 1u) << what;
    EXPECT_EQ(out[0].rfind("info string ", 0), 0u) << what << ": " << out[0];
    EXPECT_NE(out[0].find(word), std::string::npos) << what << ": " << out[0];
}

std::string position_key(engine_process_t &engine) {
    engine.send("d");
    std::string line;
    EXPECT_TRUE(engine.wait_for("Key: ", &line, REPLY_MS));
    until_ready(engine); // the rest of the diagram
    return line;
}

// The "bestmove" line of the running search, with the lines before it.
std::string bestmove(engine_process_t &engine, std::vector<std::string> *seen = nullptr) {
    std::string line;
    EXPECT_TRUE(engine.wait_for("bestmove", &line, REPLY_MS, seen)) << "no bestmove";
    return line;
}

bool is_legal(const std::string &fen, const std::string &move) {
    test_position_t pos(fen);
    movelist_t list;
    list_all(&list, &pos.board);
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        if (move == move_text(move_t(e->move), false)) return true;
    return false;
}

// The move of a "bestmove" line.
std::string best_of(const std::string &line) {
    return line.size() > 9 ? line.substr(9, line.find(' ', 9) - 9) : "";
}

TEST(Abuse, MalformedFensAreRefusedWithANote) {
    const char *const fens[] = {
        "8/8/8/8/8/8/8/8 w - - 0 1",                   // no kings
        "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",              // two white kings
        "4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1",       // nine pawns
        "4k3/8/8/8/8/NNNNNNNN/PPPPPPPP/4K3 w - - 0 1", // seventeen pieces
        "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",              // pawn on the last rank
        "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",              // pawn on the first rank
        "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",             // side not to move in check
        "4k3/8/8/8/8/8/8/8/4K3 w - - 0 1",             // nine ranks
        "4k3/8/8/8/8/8/4K3 w - - 0 1",                 // seven ranks
        "4k4/8/8/8/8/8/8/4K3 w - - 0 1",               // nine squares in a rank
        "4k3/8/8/8/8/8/8/4K2X w - - 0 1",              // unknown piece letter
        "4k3/8/8/8/8/8/8/4K3 x - - 0 1",               // no side to move
        "4k3/8/8/8/8/8/8/4K3 w -",                     // three fields
        "",                                            // empty text
        "QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/qqqqqqqq/qqqqqqqq/qqqqqqqq/qqqqqqqq w - - 0 1",
    };
    engine_process_t engine;
    engine.send("position startpos moves e2e4 c7c5");
    const std::string before = position_key(engine);
    for (const char *fen : fens) {
        for (const char *tail : {"", " moves e2e4"}) {
            engine.send(std::string("position fen ") + fen + tail);
            expect_refusal(engine, fen, "FEN refused");
            EXPECT_EQ(position_key(engine), before) << fen;
        }
    }
    EXPECT_NE(engine.stderr_text().find("Refused FEN"), std::string::npos);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

TEST(Abuse, HugeMoveLineIsReadWhole) {
    engine_process_t engine;
    engine.send("position startpos moves e2e4");
    const std::string afterE4 = position_key(engine);

    // More than 20000 characters of knight shuffles, then one move that must also be played.
    std::string line = "position startpos moves";
    while (line.size() < 24000) line += " g1f3 g8f6 f3g1 f6g8";
    line += " e2e4";
    engine.send(line);
    expect_silent(engine, "the long line");
    EXPECT_EQ(position_key(engine), afterE4);

    // A search from the end of that game has its whole history to copy.
    engine.send("go depth 3");
    EXPECT_TRUE(is_legal("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
                         best_of(bestmove(engine))));
    EXPECT_TRUE(until_ready(engine).empty());
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

TEST(Abuse, GarbageLinesPrintOnlyRefusals) {
    std::mt19937 rng(20240613);
    auto junk = [&rng](size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i) {
            char c = char(rng() % 254 + 1); // anything but NUL and, below, newline
            s += c == '\n' ? ' ' : c;
        }
        return s;
    };
    // Command words with junk after them print at most a refusal; no junk word can be "fen" or
    // "startpos", so the position stays.
    const char *const quiet[] = {"",      "position ", "setoption ", "ucinewgame ",
                                 "stop ", "ponderhit "};
    engine_process_t engine;
    engine.send("position startpos moves d2d4");
    const std::string before = position_key(engine);
    for (int i = 0; i < 400; ++i) {
        std::string text = junk(rng() % 300 + 5);
        const std::string word = text.substr(0, text.find_first_of(" \t"));
        const char *prefix = quiet[rng() % 6];
        if (*prefix == '\0' && (word == "d" || word == "go" || word == "uci" || word == "bench" ||
                                word == "isready" || word == "quit"))
            continue;
        engine.send(prefix + text);
    }
    for (const std::string &line : until_ready(engine))
        EXPECT_EQ(line.rfind("info string ", 0), 0u) << line;
    EXPECT_EQ(position_key(engine), before);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

TEST(Abuse, AbsurdGoValues) {
    struct go_case_t {
        const char *go;
        bool stop;    // only "stop" ends it
        bool answers; // a "bestmove" is due
    };
    const go_case_t cases[] = {
        {"go depth -5", false, true},
        {"go nodes -1 movetime 100", false, true},
        {"go wtime -100", false, true},
        {"go wtime -100 btime -100 winc -5 binc -5 movestogo -3", false, true},
        {"go movetime 99999999999999999999", true, true},
        {"go movetime -99999999999999999999", false, true},
        {"go wtime 99999999999999999999 winc 99999999999999999999", true, true},
        {"go wtime -99999999999999999999 winc -99999999999999999999", false, true},
        {"go movestogo 99999999999 wtime 300", false, true},
        {"go mate 99999999999 movetime 100", false, true},
        {"go depth 99999999999", true, true},
        {"go depth", true, true},
        // A refused perft depth leaves a "go" without limits.
        {"go perft -3", true, true},
        {"go perft -99999999999", true, true},
    };
    const std::string fen = "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1";
    engine_process_t engine;
    engine.send("position startpos moves d2d4");
    const std::string before = position_key(engine);
    for (const go_case_t &c : cases) {
        engine.send(c.go);
        if (c.stop) engine.send("stop");
        if (c.answers)
            EXPECT_TRUE(is_legal(fen, best_of(bestmove(engine)))) << c.go;
        else
            expect_silent(engine, c.go);
        EXPECT_EQ(position_key(engine), before) << c.go;
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

TEST(Abuse, IllegalSearchmoves) {
    struct searchmoves_case_t {
        const char *words;
        const char *best; // the only possible answer
    };
    const searchmoves_case_t cases[] = {
        {"e2e5 g1f3 xx g1f3 G1F3", "g1f3"}, // one legal move, repeated
        {"e2e5 a1a1 zz e7e5 0000", ""},     // nothing legal: every legal move is searched
        {"", ""},
    };
    engine_process_t engine;
    for (const searchmoves_case_t &c : cases) {
        engine.send(std::string("go depth 3 searchmoves ") + c.words);
        const std::string best = best_of(bestmove(engine));
        if (*c.best)
            EXPECT_EQ(best, c.best) << c.words;
        else
            EXPECT_TRUE(best.size() == 4 && best != "0000") << c.words << ": " << best;
        EXPECT_TRUE(until_ready(engine).empty());
    }
    // More words than a move list holds.
    std::string many = "go depth 2 searchmoves";
    for (int i = 0; i < 300; ++i) many += i % 2 ? " b1c3" : " e2e4";
    engine.send(many);
    const std::string best = best_of(bestmove(engine));
    EXPECT_TRUE(best == "b1c3" || best == "e2e4") << best;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

// Several threads, with every command that acts during a search sent while one runs.
TEST(Abuse, CommandsDuringThreadedSearches) {
    engine_process_t engine;
    engine.send("setoption name Threads value 3");
    std::string line;
    ASSERT_TRUE(engine.wait_for("info string set Threads to 3", &line, REPLY_MS));

    engine.send("go infinite");
    // Table options are refused while the search runs; MultiPV, "d" and "isready" act at once.
    for (const char *refused : {"setoption name Hash value 32", "setoption name Threads value 2",
                                "setoption name Clear Hash"})
        engine.send(refused);
    engine.send("setoption name MultiPV value 2");
    engine.send("d");
    EXPECT_TRUE(engine.wait_for("Key: ", nullptr, REPLY_MS));
    engine.send("ponderhit");
    std::vector<std::string> during = until_ready(engine);
    for (const std::string &l : during)
        EXPECT_TRUE(l.rfind("info", 0) == 0 || l.empty() || l[0] == '|' || l[0] == '+' ||
                    l.rfind("Eval", 0) == 0)
            << l;
    engine.send("stop");
    EXPECT_TRUE(is_legal(START_FEN, best_of(bestmove(engine))));
    const std::string err = engine.stderr_text();
    for (const char *name : {"Hash", "Threads", "Clear Hash"})
        EXPECT_NE(err.find(std::string("setoption ") + name + " refused"), std::string::npos)
            << name;

    // The next search reports two lines; a ponder search answers after "ponderhit".
    engine.send("go depth 4");
    std::vector<std::string> seen;
    bestmove(engine, &seen);
    bool second = false;
    for (const std::string &l : seen) second |= l.find(" multipv 2 ") != std::string::npos;
    EXPECT_TRUE(second);
    engine.send("go ponder wtime 2000 btime 2000");
    engine.send("isready");
    EXPECT_TRUE(engine.wait_for("readyok", nullptr, REPLY_MS));
    engine.send("ponderhit");
    EXPECT_TRUE(is_legal(START_FEN, best_of(bestmove(engine))));

    // Back between searches, the table options apply again.
    engine.send("setoption name Threads value 1");
    EXPECT_TRUE(engine.wait_for("info string set Threads to 1", nullptr, REPLY_MS));
    engine.send("go infinite");
    engine.send("quit"); // mid-search: the answer comes, then the process ends
    EXPECT_TRUE(engine.wait_for("bestmove", nullptr, REPLY_MS));
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

TEST(Abuse, EndOfInputDuringSearchesThatOnlyStopWouldEnd) {
    for (const char *go : {"go infinite", "go ponder wtime 1000 btime 1000", "go"}) {
        engine_process_t engine;
        engine.send("setoption name Threads value 2");
        engine.send(go);
        engine.close_input();
        EXPECT_TRUE(engine.wait_for("bestmove", nullptr, REPLY_MS)) << go;
        EXPECT_EQ(engine.wait_exit(REPLY_MS), 0) << go;
    }
}

// A "stop" or "quit" right behind "go" can reach the engine thread before the search does.
TEST(Abuse, StopAndQuitRightAfterGo) {
    for (int i = 0; i < 10; ++i) {
        const std::string out = run_engine({"setoption name Threads value 2", "go infinite", "stop",
                                            "go infinite", i % 2 ? "quit" : "stop", "isready"});
        int answers = 0;
        for (size_t p = out.find("bestmove"); p != std::string::npos;
             p = out.find("bestmove", p + 1))
            ++answers;
        // "quit" drops a "go" that still waits for the first search; one that started answers.
        if (i % 2)
            EXPECT_TRUE(answers == 1 || answers == 2) << out;
        else
            EXPECT_EQ(answers, 2) << out;
    }
}

} // namespace

namespace {

// A move that is not legal where it comes stops the list there, and the GUI is told.
TEST(Abuse, IllegalMoveInPositionIsTold) {
    engine_process_t engine;
    engine.send("position startpos moves e2e4");
    const std::string afterE4 = position_key(engine);
    for (const char *tail : {"e7e6 e7e5", "e1e3", "e7e9 d7d5", "E7E5"}) {
        SCOPED_TRACE(tail);
        engine.send(std::string("position startpos moves e2e4 ") + tail);
        expect_refusal(engine, tail, "refused");
    }
    // The moves before the refused one stand.
    engine.send("position startpos moves e2e4 e1e3");
    until_ready(engine);
    EXPECT_EQ(position_key(engine), afterE4);
}

// A Hash size the machine cannot give is refused: the old table stays, the engine answers and
// searches as before, and a later sensible size is taken.
TEST(Abuse, HashTooLargeIsRefused) {
    engine_process_t engine;
    auto nodes_of_search = [&engine] {
        engine.send("ucinewgame");
        engine.send("position startpos");
        std::vector<std::string> seen;
        engine.send("go depth 9");
        EXPECT_TRUE(engine.wait_for("bestmove", nullptr, REPLY_MS, &seen));
        std::string last;
        for (const std::string &l : seen)
            if (l.find(" nodes ") != std::string::npos) last = l;
        return last.substr(last.find(" nodes ") + 7, last.find(" nps ") - last.find(" nodes ") - 7);
    };
    const std::string before = nodes_of_search();
    engine.send("setoption name Hash value 33554432");
    expect_refusal(engine, "Hash 33554432", "Hash stays 16");
    EXPECT_NE(engine.stderr_text().find("Hash 33554432 MiB refused"), std::string::npos);
    EXPECT_EQ(nodes_of_search(), before);
    engine.send("setoption name Hash value 32");
    std::string line;
    ASSERT_TRUE(engine.wait_for("info string", &line, REPLY_MS));
    EXPECT_EQ(line, "info string set Hash to 32 MiB");
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
}

} // namespace
