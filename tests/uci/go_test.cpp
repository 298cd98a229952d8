#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>

#include "movegen/movegen.h"
#include "support/helpers.h"
#include "uci/engine.h"
#include "uci/handlers.h"

namespace {

// The fields that are not zero, in declaration order.
std::string params_text(const search_limits_t &p) {
    std::ostringstream out;
    auto field = [&out](const char *name, auto value) {
        if (value) out << (out.tellp() ? " " : "") << name << ' ' << value;
    };
    field("wtime", p.wtime);
    field("btime", p.btime);
    field("winc", p.winc);
    field("binc", p.binc);
    field("movestogo", p.movestogo);
    field("depth", p.depth);
    field("nodes", p.nodes);
    field("mate", p.mate);
    field("infinite", p.infinite);
    field("perft", p.perft);
    field("ponder", p.ponder);
    field("movetime", p.movetime);
    return out.str();
}

// The request of the last search, as the search received it.
const search_request_t &last_request(engine_t &engine) {
    return engine.pool.worker(0)->shared->request;
}

std::string root_moves(engine_t &engine) {
    std::string s;
    const root_list_t &list = last_request(engine).root_moves;
    for (int i = 0; i < list.count; ++i)
        s += std::string(s.empty() ? "" : " ") + move_text(list.moves[i], engine.board.chess960);
    return s;
}

std::string legal_moves(const board_t &board) {
    movelist_t list;
    list_all(&list, &board);
    std::string s;
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        s += std::string(s.empty() ? "" : " ") + move_text(move_t(e->move), board.chess960);
    return s;
}

// Runs "go" to the end; a search without its own end is stopped.
std::string run_go(engine_t &engine, const char *text, bool stop) {
    testing::internal::CaptureStdout();
    uci_go(engine, text);
    if (stop) {
        EXPECT_FALSE(engine.pool.ponderhit_seen());
        uci_stop(engine, nullptr);
    }
    engine.pool.wait_idle();
    return testing::internal::GetCapturedStdout();
}

const char *const Perft20 = "info nodes 20 nps [0-9]*000 time [0-9]+\n";
const char *const Searched =
    "(info [^\n]*\n)*bestmove [a-h][1-8][a-h][1-8][nbrq]?( ponder \\S+)?\n";

// More words than a move list holds, all naming the same move.
const std::string Repeated = [] {
    std::string s = "perft 1 searchmoves";
    for (int i = 0; i < 300; ++i) s += " e2e4";
    return s;
}();

struct case_t {
    const char *position; // "position" text set first
    const char *go;
    bool stop;
    const char *params; // the request as the search received it
    const char *moves;  // root moves; "*" for all legal moves in generation order
    const char *output; // regular expression for the whole output
};

const case_t Cases[] = {
    {"startpos", "perft 1", false, "perft 1", "*", Perft20},
    {"startpos", "depth 1", false, "depth 1", "*", Searched},
    {"startpos", "wtime 1000 btime 2000 winc 10 binc 20 movestogo 5 depth 1", false,
     "wtime 1000 btime 2000 winc 10 binc 20 movestogo 5 depth 1", "*", Searched},
    {"startpos", "depth 1 mate 3 movetime 100000 nodes 5000", false,
     "depth 1 nodes 5000 mate 3 movetime 100000", "*", Searched},
    // "depth" takes "wtime" as its value and 100 is no keyword: depth 0, held by the node limit.
    {"startpos", "depth wtime 100 nodes 1000", false, "nodes 1000", "*", Searched},
    {"startpos", "depth 3 depth 1 nodes", false, "depth 1", "*", Searched},
    {"startpos", "depth 1x bogus 7", false, "depth 1", "*", Searched},
    {"startpos", "wtime -500 depth 1", false, "wtime -500 depth 1", "*", Searched},
    {"startpos", "depth   \t1\n", false, "depth 1", "*", Searched},
    {"startpos", "", true, "", "*", Searched},
    {"startpos", "infinite depth 1", true, "depth 1 infinite 1", "*", Searched},
    {"startpos", "ponder depth 1", true, "depth 1 ponder 1", "*", Searched},
    // Words after "searchmoves" are moves only; others are skipped and repeats count once.
    {"startpos", "perft 1 searchmoves g1f3 e2e5 e2e4 g1f3 depth 3", false, "perft 1", "g1f3 e2e4",
     Perft20},
    {"startpos", Repeated.c_str(), false, "perft 1", "e2e4", Perft20},
    {"startpos moves e2e4", "depth 1 searchmoves e7e5 d7d5", false, "depth 1", "e7e5 d7d5",
     "(info [^\n]*\n)*bestmove (e7e5|d7d5)[^\n]*\n"},
    // Without a single legal move named, every legal move is searched.
    {"startpos", "depth 1 searchmoves", false, "depth 1", "*", Searched},
    {"startpos", "depth 1 searchmoves e2e5 a1a1 0000", false, "depth 1", "*", Searched},
    {"fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "depth 1", false, "depth 1", "",
     "info depth 0 score mate 0\nbestmove 0000\n"},
    {"fen 7k/8/6Q1/8/8/8/8/6K1 b - - 0 1", "depth 1", false, "depth 1", "",
     "info depth 0 score cp 0\nbestmove 0000\n"},
    {"startpos", "perft 3", false, "perft 3", "*", "info nodes 8902 nps [0-9]*000 time [0-9]+\n"},
};

TEST(GoCommand, Parsing) {
    engine_t engine;
    for (const case_t &c : Cases) {
        uci_position(engine, c.position);
        const std::string expected_moves =
            std::string(c.moves) == "*" ? legal_moves(engine.board) : c.moves;
        const std::string out = run_go(engine, c.go, c.stop);
        const std::string what = std::string(c.position) + " / go " + c.go;
        EXPECT_EQ(params_text(last_request(engine).limits), c.params) << what;
        EXPECT_EQ(root_moves(engine), expected_moves) << what;
        EXPECT_TRUE(std::regex_match(out, std::regex(c.output))) << what << "\n" << out;
    }
}

TEST(GoCommand, NullTextAndNegativePerft) {
    engine_t engine;
    // A negative perft depth is refused without starting anything.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_go(engine, "perft -2", false), "");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    const std::string out = run_go(engine, nullptr, true);
    EXPECT_TRUE(std::regex_match(out, std::regex(Searched))) << out;
    EXPECT_EQ(last_request(engine).limits.depth, 0);
}

} // namespace
