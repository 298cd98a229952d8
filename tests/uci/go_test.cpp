#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>

#include "movegen/movegen.h"
#include "support/helpers.h"
#include "uci/handlers.h"
#include "uci/session.h"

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
    field("clock", p.has_clock);
    field("timed", p.has_movetime);
    return out.str();
}

// The request of the last search, as the search received it.
const search_request_t &last_request(uci_session_t &session) {
    return session.engine.worker(0)->shared->request;
}

std::string root_moves(uci_session_t &session) {
    std::string s;
    const root_list_t &list = last_request(session).root_moves;
    for (int i = 0; i < list.count; ++i)
        s += std::string(s.empty() ? "" : " ") +
             move_text(list.moves[i], session.engine.position().chess960);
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
std::string run_go(uci_session_t &session, const char *text, bool stop) {
    testing::internal::CaptureStdout();
    uci_go(session, text);
    if (stop) {
        EXPECT_FALSE(session.engine.ponderhit_seen());
        uci_stop(session, nullptr);
    }
    session.engine.wait();
    return testing::internal::GetCapturedStdout();
}

// Each root move's count, then the total.
const std::string Perft20 =
    "([a-h][1-8][a-h][1-8]: 1\n){20}info nodes 20 nps [0-9]*000 time [0-9]+\n";
const char *const Searched =
    "(info [^\n]*\n)*bestmove [a-h][1-8][a-h][1-8][nbrq]?( ponder \\S+)?\n";
// Exactly one iteration: the least search that still answers with a searched move.
const char *const DepthOne =
    "info depth 1 [^\n]* pv [^\n]*\nbestmove [a-h][1-8][a-h][1-8][nbrq]?( ponder \\S+)?\n";

const std::string NoneNamed =
    "info string searchmoves names no legal move here: every legal move is searched\n";

// The refusal of a limit, then the rest of the command.
std::string refused(const char *what, const char *why, const char *then = Searched) {
    return std::string("info string go ") + what + " refused \\(" + why +
           "\\): the rest of go stands\n" + then;
}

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
    std::string output; // regular expression for the whole output
};

const case_t Cases[] = {
    {"startpos", "perft 1", false, "perft 1", "*", Perft20},
    {"startpos", "depth 1", false, "depth 1", "*", DepthOne},
    {"startpos", "wtime 1000 btime 2000 winc 10 binc 20 movestogo 5 depth 1", false,
     "wtime 1000 btime 2000 winc 10 binc 20 movestogo 5 depth 1 clock 1", "*", DepthOne},
    {"startpos", "depth 1 mate 3 movetime 100000 nodes 5000", false,
     "depth 1 nodes 5000 mate 3 movetime 100000 timed 1", "*",
     "info depth 1 [^\n]*\ninfo string no mate in 3 found\nbestmove [^\n]*\n"},
    {"startpos", "depth   \t1\n", false, "depth 1", "*", DepthOne},
    {"startpos", "", true, "", "*", Searched},
    {"startpos", "infinite depth 1", true, "depth 1 infinite 1", "*", Searched},
    {"startpos", "ponder depth 1", true, "depth 1 ponder 1", "*", Searched},
    // Clocks at 0 or below are clocks: the search is timed, and without an increment it answers
    // after its first iteration. So do a move time, a depth and a node count of 0 or less.
    {"startpos", "wtime 0 btime 0", false, "clock 1", "*", DepthOne},
    {"startpos", "wtime -500 btime -5", false, "clock 1", "*", DepthOne},
    {"startpos", "btime 60000", false, "btime 60000 clock 1", "*", DepthOne}, // white's is 0
    {"startpos", "movestogo 10", false, "movestogo 10 clock 1", "*", DepthOne},
    {"startpos", "wtime 0 winc 0 binc -20", false, "clock 1", "*", DepthOne},
    {"startpos", "movetime 0", false, "timed 1", "*", DepthOne},
    {"startpos", "movetime -5", false, "timed 1", "*", DepthOne},
    {"startpos", "depth 0", false, "depth 1", "*", DepthOne},
    {"startpos", "depth -1", false, "depth 1", "*", DepthOne},
    {"startpos", "nodes 0", false, "nodes 1", "*", DepthOne},
    {"startpos", "nodes -7", false, "nodes 1", "*", DepthOne},
    {"startpos", "depth +1", false, "depth 1", "*", DepthOne},
    // Huge values saturate.
    {"startpos", "depth 99999999999999999999 infinite", true, "depth 2147483647 infinite 1", "*",
     Searched},
    {"startpos", "wtime 99999999999999999999 depth 1", false,
     "wtime 9223372036854775807 depth 1 clock 1", "*", DepthOne},
    // A limit without a number or with a bad one is refused once, by name; the rest stands. A
    // "go" word is never taken as a number.
    {"startpos", "depth", true, "", "*", refused("depth", "no number follows")},
    {"startpos", "depth wtime 0", false, "clock 1", "*",
     refused("depth", "no number follows", DepthOne)},
    {"startpos", "depth 3 depth 1 nodes", false, "depth 1", "*",
     refused("nodes", "no number follows", DepthOne)},
    {"startpos", "wtime abc depth 1", false, "depth 1", "*",
     refused("wtime abc", "not a whole number", DepthOne)},
    {"startpos", "depth 1x bogus 7", true, "", "*", refused("depth 1x", "not a whole number")},
    {"startpos", "nodes 1.5 depth 1", false, "depth 1", "*",
     refused("nodes 1.5", "not a whole number", DepthOne)},
    {"startpos", "movetime 0x10 depth 1", false, "depth 1", "*",
     refused("movetime 0x10", "not a whole number", DepthOne)},
    {"startpos", "winc - depth 1", false, "depth 1", "*",
     refused("winc -", "not a whole number", DepthOne)},
    {"startpos", "mate 0 depth 1", false, "depth 1", "*",
     refused("mate 0", "mate takes 1 or more", DepthOne)},
    {"startpos", "mate -3 depth 1", false, "depth 1", "*",
     refused("mate -3", "mate takes 1 or more", DepthOne)},
    {"startpos", "movestogo 0 depth 1", false, "depth 1", "*",
     refused("movestogo 0", "movestogo takes 1 or more", DepthOne)},
    {"startpos", "perft -2 depth 1", false, "depth 1", "*",
     refused("perft -2", "perft takes 1 or more", DepthOne)},
    {"startpos", "perft 0", true, "", "*", refused("perft 0", "perft takes 1 or more")},
    {"startpos", "perft", true, "", "*", refused("perft", "no number follows")},
    // "searchmoves" takes the words up to the next "go" word; words that name no legal move are
    // skipped and repeats count once.
    {"startpos", "perft 1 searchmoves g1f3 e2e5 e2e4 g1f3 depth 3", false, "depth 3 perft 1",
     "g1f3 e2e4", Perft20},
    {"startpos", "searchmoves h2h3 depth 1", false, "depth 1", "h2h3",
     "info depth 1 [^\n]* pv h2h3[^\n]*\nbestmove h2h3[^\n]*\n"},
    {"startpos", "searchmoves e2e4 infinite searchmoves d2d4 depth 1", true, "depth 1 infinite 1",
     "e2e4 d2d4", Searched},
    {"startpos", Repeated.c_str(), false, "perft 1", "e2e4", Perft20},
    {"startpos moves e2e4", "depth 1 searchmoves e7e5 d7d5", false, "depth 1", "e7e5 d7d5",
     "(info [^\n]*\n)*bestmove (e7e5|d7d5)[^\n]*\n"},
    // Without a single legal move named, every legal move is searched, and the client is told.
    {"startpos", "depth 1 searchmoves", false, "depth 1", "*", NoneNamed + DepthOne},
    {"startpos", "depth 1 searchmoves e2e5 a1a1 0000", false, "depth 1", "*", NoneNamed + DepthOne},
    // A word that is no go word is named, with the number after it; the rest stands.
    {"startpos", "depht 5 depth 1", false, "depth 1", "*",
     "info string go depht 5 ignored \\(depht is no go word\\)\n" + std::string(DepthOne)},
    {"startpos", "depth 1 fast", false, "depth 1", "*",
     "info string go fast ignored \\(fast is no go word\\)\n" + std::string(DepthOne)},
    {"fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "depth 1", false, "depth 1", "",
     "info depth 0 score mate 0\nbestmove 0000\n"},
    {"fen 7k/8/6Q1/8/8/8/8/6K1 b - - 0 1", "depth 1", false, "depth 1", "",
     "info depth 0 score cp 0\nbestmove 0000\n"},
    {"startpos", "perft 3", false, "perft 3", "*",
     "([a-h][1-8][a-h][1-8]: [0-9]+\n){20}info nodes 8902 nps [0-9]*000 time [0-9]+\n"},
};

TEST(GoCommand, Parsing) {
    uci_session_t session;
    for (const case_t &c : Cases) {
        uci_position(session, c.position);
        const std::string expected_moves =
            std::string(c.moves) == "*" ? legal_moves(session.engine.position()) : c.moves;
        const std::string out = run_go(session, c.go, c.stop);
        const std::string what = std::string(c.position) + " / go " + c.go;
        EXPECT_EQ(params_text(last_request(session).limits), c.params) << what;
        EXPECT_EQ(root_moves(session), expected_moves) << what;
        EXPECT_TRUE(std::regex_match(out, std::regex(c.output))) << what << "\n" << out;
    }
}

TEST(GoCommand, NullText) {
    uci_session_t session;
    const std::string out = run_go(session, nullptr, true);
    EXPECT_TRUE(std::regex_match(out, std::regex(Searched))) << out;
    EXPECT_EQ(params_text(last_request(session).limits), "");
}

} // namespace
