// What a search prints: "info" lines, mate scores, MultiPV lines, root restrictions, "bestmove".
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/game_board.h"
#include "support/uci_text.h"
#include "uci/wdl.h"

namespace {

// The bound words are the only way a line can be inexact.
bool is_exact(const std::string &info) {
    return !has_word(info, "upperbound") && !has_word(info, "lowerbound");
}

// The answer and its ponder move are legal, and the ponder move is the PV's second move if it has
// one.
void expect_consistent_answer(const search_reply_t &reply, game_board_t game) {
    ASSERT_TRUE(reply.answered());
    ASSERT_TRUE(game.play(reply.best())) << reply.bestmove_line;
    if (!reply.ponder().empty()) {
        EXPECT_TRUE(game.is_legal(reply.ponder())) << reply.bestmove_line;
    }
    std::string best_line; // the last line of MultiPV index 1
    for (const std::string &info : reply.infos())
        if (word_after(info, "multipv") == "1") best_line = info;
    const std::vector<std::string> pv = pv_of(best_line);
    ASSERT_FALSE(pv.empty()) << best_line;
    EXPECT_EQ(pv[0], reply.best());
    if (pv.size() > 1) { EXPECT_EQ(reply.ponder(), pv[1]) << reply.bestmove_line; }
}

void expect_consistent_answer(const search_reply_t &reply, const std::string &fen) {
    expect_consistent_answer(reply, game_board_t(fen));
}

TEST(SearchOutput, DepthOneOnTheStartPosition) {
    engine_process_t engine;
    const search_reply_t reply = run_search(engine, "go depth 1");
    ASSERT_TRUE(reply.answered());
    ASSERT_EQ(reply.lines.size(), 1u) << "exactly one line before bestmove";
    const std::string &info = reply.lines[0];
    EXPECT_EQ(info.rfind("info depth 1 seldepth ", 0), 0u) << info;
    EXPECT_EQ(word_after(info, "multipv"), "1");
    EXPECT_EQ(word_after(info, "score"), "cp");
    EXPECT_TRUE(is_exact(info)) << info;
    EXPECT_FALSE(has_word(info, "wdl")) << "UCI_ShowWDL is off by default";
    for (const char *field : {"nodes", "nps", "hashfull", "time"})
        EXPECT_NE(word_after(info, field), "") << field;
    expect_consistent_answer(reply, game_board_t::StartFen);
    EXPECT_NE(reply.ponder(), "") << "a one-move line still gets a ponder move";
}

TEST(SearchOutput, PonderMoveIsThePrincipalVariationsSecondMove) {
    engine_process_t engine;
    const search_reply_t reply = run_search(engine, "go depth 5");
    expect_consistent_answer(reply, game_board_t::StartFen);
    EXPECT_NE(reply.ponder(), "") << reply.bestmove_line;
    int depth = 0;
    for (const std::string &info : reply.infos()) {
        EXPECT_GE(std::stoi(word_after(info, "depth")), depth) << "depths never go down";
        depth = std::stoi(word_after(info, "depth"));
    }
    EXPECT_EQ(depth, 5);
}

// Move-ordering knowledge lives for one search. After "ucinewgame" empties the hash and pawn
// tables, a search repeats its node count exactly, even with another search in between.
TEST(SearchOutput, EverySearchStartsWithEmptyHistories) {
    const std::string position =
        "position fen r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10";
    engine_process_t engine;
    ASSERT_TRUE(ready(engine));
    auto nodes = [&engine]() {
        engine.send("go depth 9");
        const search_reply_t reply = read_search(engine);
        EXPECT_TRUE(reply.answered());
        return reply.infos().empty() ? "" : word_after(reply.infos().back(), "nodes");
    };
    engine.send(position);
    const std::string first = nodes();
    ASSERT_FALSE(first.empty());
    engine.send("ucinewgame");
    engine.send("position startpos moves e2e4 c7c5 g1f3");
    nodes();
    engine.send("ucinewgame");
    engine.send(position);
    EXPECT_EQ(nodes(), first);
}

TEST(SearchOutput, NoRootMove) {
    struct no_move_case_t {
        const char *position;
        const char *go;
        const char *info;
    };
    const no_move_case_t cases[] = {
        {"fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "go depth 3", "info depth 0 score mate 0"}, // mated
        {"fen 7k/8/6QK/8/8/8/8/8 b - - 0 1", "go depth 3", "info depth 0 score cp 0"}, // stalemate
        {"fen 7k/8/6QK/8/8/8/8/8 b - - 0 1", "go infinite",
         "info depth 0 score cp 0"}, // answers at once
    };
    engine_process_t engine;
    for (const no_move_case_t &c : cases) {
        SCOPED_TRACE(std::string(c.position) + " / " + c.go);
        engine.send(std::string("position ") + c.position);
        const search_reply_t reply = run_search(engine, c.go);
        ASSERT_TRUE(reply.answered());
        EXPECT_EQ(reply.lines, std::vector<std::string>{c.info});
        EXPECT_EQ(reply.bestmove_line, "bestmove 0000");
    }
}

// "searchmoves" that names no legal move must not give up a game that still has moves: every
// legal move is searched instead.
TEST(SearchOutput, SearchmovesWithoutLegalMoveSearchesAll) {
    struct case_t {
        const char *position;
        const char *go;
        const char *legal; // the legal moves, blank-separated
    };
    const case_t cases[] = {
        {"fen 4k3/8/8/8/8/8/8/4K2r w - - 0 1", "go depth 3 searchmoves e1f1", "e1d2 e1e2"},
        {"fen 4k3/8/8/8/8/8/8/4K2r w - - 0 1", "go depth 3 searchmoves e2e5 xyz", "e1d2 e1e2"},
        {"fen 4k3/8/8/8/8/8/8/4K2r w - - 0 1", "go depth 3 searchmoves", "e1d2 e1e2"},
    };
    engine_process_t engine;
    for (const case_t &c : cases) {
        SCOPED_TRACE(std::string(c.position) + " / " + c.go);
        engine.send(std::string("position ") + c.position);
        const search_reply_t reply = run_search(engine, c.go);
        ASSERT_TRUE(reply.answered());
        EXPECT_TRUE(has_word(c.legal, reply.best())) << reply.best();
        EXPECT_FALSE(reply.infos().empty());
    }
}

// With UCI_ShowWDL every scored line carries "wdl W D L" right after the score and its bound: the
// model's chances for that score and the root's material, under the model of the evaluation in
// use. A root without moves is lost or drawn.
TEST(SearchOutput, WinDrawLossFollowsTheScore) {
    struct wdl_case_t {
        const char *fen;
        const char *go;
        int material;
    };
    const wdl_case_t cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "go depth 7", 78},
        {"r3k3/1p6/8/8/8/8/5N2/3QK3 b - - 0 1", "go depth 7", 18},
        {"7k/8/8/6K1/8/8/8/6R1 w - - 0 1", "go mate 3", 5}, // ends on mate lines
    };
    engine_process_t engine;
    engine.send("setoption name UCI_ShowWDL value true");
    engine.send("setoption name MultiPV value 2");
    for (const bool network : {false, true})
        for (const wdl_case_t &c : cases) {
            SCOPED_TRACE(std::string(c.fen) + (network ? ", Use NNUE" : ""));
            engine.send(std::string("setoption name Use NNUE value ") +
                        (network ? "true" : "false"));
            engine.send(std::string("position fen ") + c.fen);
            const search_reply_t reply = run_search(engine, c.go);
            ASSERT_TRUE(reply.answered());
            ASSERT_FALSE(reply.infos().empty());
            for (const std::string &info : reply.infos()) {
                SCOPED_TRACE(info);
                const std::vector<std::string> words = uci_words(info);
                const size_t i = std::find(words.begin(), words.end(), "score") - words.begin();
                ASSERT_LT(i + 6, words.size());
                const int value = std::stoi(words[i + 2]);
                const int score =
                    words[i + 1] == "mate" ? (value > 0 ? MATE_SCORE : -MATE_SCORE) : value;
                const size_t at = i + (is_exact(info) ? 3 : 4);
                ASSERT_LT(at + 3, words.size());
                ASSERT_EQ(words[at], "wdl");
                const wdl_t expected =
                    wdl_from_score(network ? WDL_NETWORK : WDL_DESIGNED, score, c.material);
                EXPECT_EQ(std::stoi(words[at + 1]), expected.win);
                EXPECT_EQ(std::stoi(words[at + 2]), expected.draw);
                EXPECT_EQ(std::stoi(words[at + 3]), expected.loss);
            }
        }
    const char *const no_move[][2] = {
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score mate 0 wdl 0 0 1000"},
        {"7k/8/6QK/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0 wdl 0 1000 0"},
    };
    for (const auto &c : no_move) {
        engine.send(std::string("position fen ") + c[0]);
        const search_reply_t reply = run_search(engine, "go depth 3");
        EXPECT_EQ(reply.lines, std::vector<std::string>{c[1]});
    }
}

TEST(SearchOutput, MateLimitStopsOnTheMate) {
    struct mate_case_t {
        const char *fen;
        int n;
        std::set<std::string> mating_moves;
    };
    const mate_case_t cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, {"a1a8"}},
        {"7k/8/5K2/8/8/8/8/6R1 w - - 0 1", 2, {"f6f7"}},
        {"7k/8/8/6K1/8/8/8/6R1 w - - 0 1", 3, {"g5g6", "g5h6", "g5f6"}},
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 3, {"f8c5"}},
    };
    engine_process_t engine;
    for (const mate_case_t &c : cases) {
        SCOPED_TRACE(c.fen);
        engine.send("ucinewgame");
        engine.send(std::string("position fen ") + c.fen);
        const search_reply_t reply = run_search(engine, "go mate " + std::to_string(c.n));
        ASSERT_TRUE(reply.answered()) << "a mate limit ends the search by itself";
        const std::vector<std::string> infos = reply.infos();
        ASSERT_FALSE(infos.empty());
        EXPECT_NE(infos.back().find(" score mate " + std::to_string(c.n) + " "), std::string::npos)
            << infos.back();
        EXPECT_TRUE(c.mating_moves.count(reply.best())) << reply.bestmove_line;
        expect_consistent_answer(reply, c.fen);
        for (const std::string &line : reply.lines)
            EXPECT_EQ(line.find("no mate"), std::string::npos) << line;
    }
}

// Without a mate in N the search ends by itself at depth 4N + 10 and says so.
TEST(SearchOutput, MateLimitWithoutTheMateEndsAtItsBound) {
    struct no_mate_case_t {
        const char *fen;
        int n;
    };
    const no_mate_case_t cases[] = {
        {"7k/8/5K2/8/8/8/8/6R1 w - - 0 1", 1}, // a mate in 2
        {"7k/8/8/6K1/8/8/8/6R1 w - - 0 1", 2}, // a mate in 3
        {game_board_t::StartFen, 1},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 1},
    };
    engine_process_t engine;
    for (const no_mate_case_t &c : cases) {
        SCOPED_TRACE(c.fen);
        engine.send("ucinewgame");
        engine.send(std::string("position fen ") + c.fen);
        const search_reply_t reply = run_search(engine, "go mate " + std::to_string(c.n));
        ASSERT_TRUE(reply.answered());
        const std::string said = "info string no mate in " + std::to_string(c.n) + " found";
        EXPECT_EQ(std::count(reply.lines.begin(), reply.lines.end(), said), 1) << said;
        const std::vector<std::string> infos = reply.infos();
        ASSERT_FALSE(infos.empty());
        EXPECT_EQ(word_after(infos.back(), "depth"), std::to_string(4 * c.n + 10));
        expect_consistent_answer(reply, c.fen);
    }
}

TEST(SearchOutput, MultiPvIsCappedByTheRootMoves) {
    // White has exactly two legal moves: Kb1 and h4.
    const char *fen = "7k/8/8/8/8/7P/3q4/K7 w - - 0 1";
    engine_process_t engine;
    engine.send("setoption name MultiPV value 3");
    engine.send(std::string("position fen ") + fen);
    const search_reply_t reply = run_search(engine, "go depth 4");
    ASSERT_TRUE(reply.answered());
    const std::vector<std::string> infos = reply.infos();
    ASSERT_EQ(infos.size(), 8u) << "two lines for each of four depths";
    for (size_t i = 0; i < infos.size(); ++i) {
        SCOPED_TRACE(infos[i]);
        EXPECT_EQ(word_after(infos[i], "depth"), std::to_string(i / 2 + 1));
        EXPECT_EQ(word_after(infos[i], "multipv"), std::to_string(i % 2 + 1));
        EXPECT_TRUE(is_exact(infos[i]));
    }
    for (size_t i = 0; i < infos.size(); i += 2)
        EXPECT_NE(pv_of(infos[i])[0], pv_of(infos[i + 1])[0])
            << "each line leads with another move";
    expect_consistent_answer(reply, fen);
}

TEST(SearchOutput, SearchmovesRestrictsTheRoot) {
    struct root_case_t {
        const char *fen;
        const char *go;
        std::set<std::string> allowed;
        int depth; // of the last line
    };
    const root_case_t cases[] = {
        {game_board_t::StartFen, "go depth 6 searchmoves a2a3 h2h4", {"a2a3", "h2h4"}, 6},
        // Words that name no legal move are skipped; the list ends at the next "go" word.
        {game_board_t::StartFen, "go depth 4 searchmoves e2e5 b1a3 zz depth 9", {"b1a3"}, 9},
        {game_board_t::StartFen, "go searchmoves h2h3 depth 4", {"h2h3"}, 4},
        {game_board_t::StartFen,
         "go searchmoves g1f3 nodes 100000 searchmoves b1c3 depth 5",
         {"g1f3", "b1c3"},
         5},
        // The capture would win a queen; only the king moves are allowed.
        {"4k3/8/8/8/8/8/3q4/3QK3 w - - 0 1",
         "go depth 5 searchmoves e1f1 e1f2",
         {"e1f1", "e1f2"},
         5},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "go depth 3 searchmoves e1g1", {"e1g1"}, 3},
    };
    engine_process_t engine;
    for (const root_case_t &c : cases) {
        SCOPED_TRACE(c.go);
        engine.send(std::string("position fen ") + c.fen);
        const search_reply_t reply = run_search(engine, c.go);
        ASSERT_TRUE(reply.answered());
        EXPECT_TRUE(c.allowed.count(reply.best())) << reply.bestmove_line;
        for (const std::string &info : reply.infos())
            EXPECT_TRUE(c.allowed.count(pv_of(info)[0])) << info;
        ASSERT_FALSE(reply.infos().empty());
        EXPECT_EQ(word_after(reply.infos().back(), "depth"), std::to_string(c.depth));
        expect_consistent_answer(reply, c.fen);
    }
}

TEST(SearchOutput, MoveTextInChess960) {
    // Castling is written king-takes-rook in Chess960 and king-to-destination otherwise.
    const char *fen = "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1";
    struct notation_case_t {
        const char *chess960;
        const char *castle;
    };
    for (const notation_case_t &c :
         {notation_case_t{"false", "e1g1"}, notation_case_t{"true", "e1h1"}}) {
        engine_process_t engine;
        engine.send(std::string("setoption name UCI_Chess960 value ") + c.chess960);
        engine.send(std::string("position fen ") + fen);
        const search_reply_t reply =
            run_search(engine, std::string("go depth 2 searchmoves ") + c.castle);
        EXPECT_EQ(reply.best(), c.castle) << reply.bestmove_line;
    }
}

} // namespace

namespace {

TEST(SearchOutput, MultiPvLinesAreDistinctAndOrdered) {
    const char *fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
    engine_process_t engine;
    engine.send("setoption name MultiPV value 4");
    engine.send(std::string("position fen ") + fen);
    const search_reply_t reply = run_search(engine, "go depth 7");
    ASSERT_TRUE(reply.answered());
    const std::vector<std::string> infos = reply.infos();
    ASSERT_EQ(infos.size(), 28u) << "four lines for each of seven depths";
    for (size_t i = 0; i < infos.size(); i += 4) {
        std::set<std::string> first_moves;
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(infos[i + k]);
            EXPECT_EQ(word_after(infos[i + k], "multipv"), std::to_string(k + 1));
            first_moves.insert(pv_of(infos[i + k])[0]);
            if (k > 0) { EXPECT_LE(score_of(infos[i + k]), score_of(infos[i + k - 1])); }
        }
        EXPECT_EQ(first_moves.size(), 4u) << infos[i];
    }
    expect_consistent_answer(reply, fen);
}

// Draws by rule are scored as draws inside the search, not only at the root.
TEST(SearchOutput, RuleDrawsScoreZeroInsideTheSearch) {
    struct case_t {
        const char *position;
        const char *go;
        const char *why;
    };
    const case_t cases[] = {
        // A rook up, but every move completes a hundred plies without capture or pawn move.
        {"fen 7k/8/8/8/8/8/R7/K7 w - - 99 80", "go depth 6", "fifty-move rule"},
        // Black's Ng8 brings the start position back a third time.
        {"startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1", "go depth 6 searchmoves f6g8",
         "third repetition"},
    };
    engine_process_t engine;
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.why);
        engine.send(std::string("position ") + c.position);
        const search_reply_t reply = run_search(engine, c.go);
        ASSERT_TRUE(reply.answered());
        const std::vector<std::string> infos = reply.infos();
        ASSERT_FALSE(infos.empty());
        EXPECT_EQ(word_after(infos.back(), "score"), "cp");
        EXPECT_EQ(score_of(infos.back()), 0) << infos.back();
    }
}

} // namespace

namespace {

// The last line shown as "multipv 1" before "bestmove" is the line played: a search cut off
// inside an iteration shows the line it plays if it has not yet (with the bound of its score),
// and with one line that is also the last "info" line.
void expect_played_line_shown(const search_reply_t &reply, const game_board_t &game, int multipv) {
    expect_consistent_answer(reply, game);
    const std::vector<std::string> infos = reply.infos();
    ASSERT_FALSE(infos.empty());
    if (multipv == 1) { EXPECT_EQ(pv_of(infos.back())[0], reply.best()) << infos.back(); }
}

const char *const LongGameFen =
    "rn1qkbnr/1bpppppp/p6B/1p6/6P1/3P1N2/PPP1PP1P/RN1QKB1R w KQkq - 0 5";
const char *const LongGameMoves =
    "h6f4 g8f6 f1h3 h7h5 g4g5 b7f3 e2f3 f6d5 f4d2 e7e6 f3f4 b8c6 b1c3 d5c3 b2c3 f8a3 e1g1 d8e7 "
    "f1e1 a3b2 a1b1 "
    "e7a3 f4f5 e8c8 d1f3 d8f8 h3g2 a3a2 f5e6 f7e6 f3e3 f8e8 g5g6 b2a3 b1a1 a2b2 g2c6 d7c6 e3a7 "
    "c8d7 a7d4 d7c8 d4g7 h8f8 g7h6 c8b7 e1c1 f8h8";
const char *const MultiPvFen = "rnbqkb1r/1ppp2pp/4pp1n/p7/2P5/1Q5N/PP1PPPPP/RNB1KB1R w KQkq - 0 5";

// Two searches that ended inside an iteration with another move than the one shown: a move that
// failed low in the last iteration, and MultiPV lines not all done.
TEST(SearchOutput, TheMovePlayedIsTheLineShown) {
    {
        SCOPED_TRACE("one line, default options");
        engine_process_t engine;
        const std::string moves = LongGameMoves;
        engine.send(std::string("position fen ") + LongGameFen + " moves " + moves);
        ASSERT_TRUE(run_search(engine, "go nodes 66000").answered());
        engine.send(std::string("position fen ") + LongGameFen + " moves " + moves + " h6g5 h8g8");
        const search_reply_t reply = run_search(engine, "go nodes 46000");
        game_board_t game(LongGameFen);
        for (const std::string &m : uci_words(moves + " h6g5 h8g8")) ASSERT_TRUE(game.play(m));
        expect_played_line_shown(reply, game, 1);
    }
    {
        SCOPED_TRACE("MultiPV 3");
        engine_process_t engine;
        engine.send("setoption name MultiPV value 3");
        engine.send(std::string("position fen ") + MultiPvFen);
        const search_reply_t reply = run_search(engine, "go nodes 240000");
        expect_played_line_shown(reply, game_board_t(MultiPvFen), 3);
    }
}

// Node limits and stops end searches at every point of an iteration; whatever ends it, the move
// played heads the last line shown, with one thread and several, one line and several.
TEST(SearchOutput, TheMovePlayedHeadsTheLastLineAtEveryLimit) {
    const char *const fens[] = {
        game_board_t::StartFen,
        MultiPvFen,
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    };
    const char *const limits[] = {"go nodes 3000", "go nodes 20000", "go nodes 70000",
                                  "go movetime 40"};
    for (const char *threads : {"1", "3"}) {
        for (const int multipv : {1, 3}) {
            engine_process_t engine;
            engine.send(std::string("setoption name Threads value ") + threads);
            engine.send("setoption name MultiPV value " + std::to_string(multipv));
            for (const char *fen : fens) {
                for (const char *go : limits) {
                    SCOPED_TRACE(std::string("Threads ") + threads + ", MultiPV " +
                                 std::to_string(multipv) + ", " + fen + ", " + go);
                    engine.send("ucinewgame");
                    engine.send(std::string("position fen ") + fen);
                    expect_played_line_shown(run_search(engine, go), game_board_t(fen), multipv);
                }
                // A stop a moment into a search.
                SCOPED_TRACE(std::string("Threads ") + threads + ", stop, " + fen);
                engine.send(std::string("position fen ") + fen);
                ASSERT_TRUE(ready(engine));
                engine.send("go infinite");
                usleep(30 * 1000);
                engine.send("stop");
                expect_played_line_shown(read_search(engine), game_board_t(fen), multipv);
            }
        }
    }
}

} // namespace
