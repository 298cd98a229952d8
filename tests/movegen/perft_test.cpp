/*
 * Checks move generation in three ways: leaf counts against reference files, the report of "go
 * perft" from the real engine binary, and the exact order of generated moves. The suite tests call
 * perft in this process and also check that the board comes back unchanged. The command test
 * starts the binary through a shell and parses its output. The order tests turn move lists into
 * text, so a generator that yields the right moves in another order fails here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "movegen/movegen.h"
#include "support/helpers.h"
#include "uci/uci.h"

namespace {

struct suite_entry_t {
    perft_case_t perft;
    bool chess960;
};

std::vector<suite_entry_t> suite(const char *file, bool chess960) {
    std::vector<suite_entry_t> entries;
    for (const perft_case_t &c : load_perft_suite(file)) entries.push_back({c, chess960});
    return entries;
}

// Names the CTest entries by position.
void PrintTo(const suite_entry_t &e, std::ostream *os) { *os << e.perft.fen; }

class PerftSuite : public testing::TestWithParam<suite_entry_t> {};

TEST_P(PerftSuite, MatchesReferenceCounts) {
    const suite_entry_t &e = GetParam();
    ASSERT_FALSE(e.perft.counts.empty()) << e.perft.fen;
    test_position_t t(e.perft.fen, e.chess960);
    // Kept from before the first perft call, to show at the end that every move made was also
    // undone.
    const hashkey_t key = t.root.board_key;
    // At depth 0 the position itself is the one leaf.
    EXPECT_EQ(perft(&t.board, 0), 1u);
    // counts[0] belongs to depth 1, so the depth runs from 1 up to and including the size.
    for (size_t d = 1; d <= e.perft.counts.size(); ++d)
        EXPECT_EQ(perft(&t.board, int(d)), e.perft.counts[d - 1]) << e.perft.fen << " depth " << d;
    // The board must point at its root record again, not merely at one with an equal key.
    EXPECT_EQ(t.board.stack, &t.root);
    EXPECT_EQ(t.board.stack->board_key, key);
}

INSTANTIATE_TEST_SUITE_P(Standard, PerftSuite,
                         testing::ValuesIn(suite("perft-standard.epd", false)));
INSTANTIATE_TEST_SUITE_P(Chess960, PerftSuite,
                         testing::ValuesIn(suite("perft-chess960.epd", true)));

// Runs the engine binary with each argument as one command line and returns its output.
std::string run_engine(const std::vector<std::string> &commands) {
    // Single quotes make the shell pass a command with spaces as one argument, so a command must
    // not hold a single quote itself.
    std::string line = std::string("'") + QUARN_BINARY + "'";
    for (const std::string &c : commands) line += " '" + c + "'";
    FILE *pipe = popen(line.c_str(), "r");
    // The empty text fails the caller's regex match, so a failed start shows up as a test failure.
    if (!pipe) return "";
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(PerftCommand, ReportLine) {
    struct case_t {
        std::vector<std::string> commands;
        unsigned long long nodes;
    };
    // The first case sends no position, so it also checks that the engine begins at the start
    // position, with its 20 moves.
    const case_t cases[] = {
        {{"go perft 1"}, 20},
        {{"position startpos", "go perft 3"}, 8902},
        {{"position startpos moves e2e4", "go perft 2"}, 600},
        {{"position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
          "go perft 3"},
         97862},
        {{"setoption name UCI_Chess960 value true",
          "position fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
          "go perft 3"},
         12189},
    };
    // Each root move's count first, one a line, adding up to the total.
    const std::regex divided("((?:[a-h][1-8][a-h][1-8][nbrq]?: [0-9]+\n)+)"
                             "info nodes ([0-9]+) nps ([0-9]+) time ([0-9]+)\n");
    const std::regex count("[a-h][1-8][a-h][1-8][nbrq]?: ([0-9]+)\n");
    for (const case_t &c : cases) {
        const std::string out = run_engine(c.commands);
        std::smatch m;
        // regex_match must cover the entire output, so any extra line from the engine fails the
        // case.
        ASSERT_TRUE(std::regex_match(out, m, divided)) << c.commands.back() << ": " << out;
        EXPECT_EQ(std::stoull(m[2]), c.nodes) << out;
        // The reported speed is expected in whole thousands of nodes per second.
        EXPECT_EQ(std::stoull(m[3]) % 1000, 0u) << out;
        // The regex iterators below point into this string, so it needs a name and must outlive
        // the loop; a temporary would leave them dangling.
        const std::string moves = m[1];
        unsigned long long sum = 0;
        for (std::sregex_iterator i(moves.begin(), moves.end(), count), end; i != end; ++i)
            sum += std::stoull((*i)[1]);
        EXPECT_EQ(sum, c.nodes) << out;
    }
}

// Takes the half-open range from first up to, but not including, last.
std::vector<move_t> moves_of(extmove_t *first, extmove_t *last) {
    std::vector<move_t> moves;
    for (const extmove_t *e = first; e < last; ++e) moves.push_back(move_t(e->move));
    return moves;
}

std::string texts(const std::vector<move_t> &moves) {
    std::string s;
    for (move_t m : moves) s += std::string(s.empty() ? "" : " ") + move_text(m, false);
    return s;
}

// Pawn single steps come first from the a-file to the h-file, then the double steps, then the
// knight moves.
TEST(MoveGen, StartPositionOrder) {
    test_position_t t("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    movelist_t list;
    list_all(&list, &t.board);
    EXPECT_EQ(texts(moves_of(list.moves, list.end)),
              "a2a3 b2b3 c2c3 d2d3 e2e3 f2f3 g2g3 h2h3 a2a4 b2b4 c2c4 d2d4 e2e4 f2f4 g2g4 h2h4 "
              "b1a3 b1c3 g1f3 g1h3");
}

TEST(MoveGen, CastlingComesLast) {
    struct case_t {
        const char *fen;
        std::vector<move_t> last;
    };
    // A castling move is coded as the king's square and its own rook's square, so E1 to H1 is the
    // king side, which is expected before the queen side.
    const case_t cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQK2R w KQkq - 0 1",
         {create_castling(SQ_E1, SQ_H1)}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
         {create_castling(SQ_E1, SQ_H1), create_castling(SQ_E1, SQ_A1)}},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
         {create_castling(SQ_E8, SQ_H8), create_castling(SQ_E8, SQ_A8)}},
    };
    for (const case_t &c : cases) {
        test_position_t t(c.fen);
        movelist_t list;
        // generate_classic returns the end of what it wrote and does not set list.end, so the
        // caller stores it.
        list.end = generate_classic(list.moves, &t.board);
        const std::vector<move_t> all = moves_of(list.moves, list.end);
        // There must be at least one move more than the castlings, or the index of the move before
        // them would be out of range.
        ASSERT_GT(all.size(), c.last.size()) << c.fen;
        EXPECT_EQ(std::vector<move_t>(all.end() - c.last.size(), all.end()), c.last) << c.fen;
        // The king steps come right before castling.
        const square_t k = from_sq(c.last[0]);
        const move_t before = all[all.size() - c.last.size() - 1];
        EXPECT_EQ(from_sq(before), k) << c.fen;
        EXPECT_EQ(move_type(before), NORMAL_MOVE) << c.fen;
    }
    // The rights are still there, but the bishop on f1 blocks the king side and three pieces block
    // the queen side.
    test_position_t blocked("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKB1R w KQkq - 0 1");
    movelist_t list;
    list.end = generate_classic(list.moves, &blocked.board);
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        EXPECT_NE(move_type(e->move), CASTLING);
}

TEST(MoveGen, PromotionOrder) {
    test_position_t t("k2n1n2/4P3/8/8/8/8/8/4K3 w - - 0 1");
    movelist_t list;
    list.end = generate_classic(list.moves, &t.board);
    const std::vector<move_t> all = moves_of(list.moves, list.end);
    ASSERT_GE(all.size(), 12u);
    // The push comes before the captures on d8 and f8, and each target square gives queen, rook,
    // bishop, knight in that order.
    EXPECT_EQ(texts(std::vector<move_t>(all.begin(), all.begin() + 12)),
              "e7e8q e7e8r e7e8b e7e8n e7d8q e7d8r e7d8b e7d8n e7f8q e7f8r e7f8b e7f8n");
}

TEST(MoveGen, Evasions) {
    struct case_t {
        const char *fen;
        const char *evasions; // generate_evasions, in order
        const char *legal;    // generate_all, in order
    };
    // The two lists differ where an evasion is not legal. In the first case e1f2 leaves the rook's
    // rank but steps into the knight's attack from d3, so it is only in the first list. The white
    // rook's capture on d3 is in neither, as it would not answer the other check.
    const case_t cases[] = {
        // Double check by rook and knight: king steps only, none along the rook's rank.
        {"7k/8/8/8/8/3n3R/8/r3K3 w - - 0 1", "e1d2 e1e2 e1f2", "e1d2 e1e2"},
        // The en-passant capture takes the checking pawn.
        {"8/8/8/3pP3/4K3/8/8/k7 w - d6 0 1", "e4d3 e4e3 e4f3 e4d4 e4f4 e4d5 e4f5 e5d6",
         "e4d3 e4e3 e4f3 e4d4 e4f4 e4d5 e4f5 e5d6"},
        // Single check by a rook: blocks and captures after the king steps.
        {"4k3/8/8/8/8/8/1B6/r3K3 w - - 0 1", "e1d2 e1e2 e1f2 b2a1 b2c1",
         "e1d2 e1e2 e1f2 b2a1 b2c1"},
    };
    for (const case_t &c : cases) {
        test_position_t t(c.fen);
        ASSERT_TRUE(in_check(&t.board)) << c.fen;
        movelist_t list;
        list.end = generate_evasions(list.moves, &t.board);
        EXPECT_EQ(texts(moves_of(list.moves, list.end)), c.evasions) << c.fen;
        list_all(&list, &t.board);
        EXPECT_EQ(texts(moves_of(list.moves, list.end)), c.legal) << c.fen;
    }
}

TEST(MoveGen, LegalFilter) {
    struct case_t {
        const char *fen;
        size_t count;
        bool en_passant;
        const char *why;
    };
    // In the first case the king has six steps and the pawn one push, which makes 7; capturing on
    // c6 would clear both pawns from the fifth rank and open it to the rook on a5. In the second
    // the rook on a6 covers the sixth rank, leaving three king steps, the push and the capture,
    // which makes 5.
    const case_t cases[] = {
        {"8/8/8/r1pPK3/8/8/8/k7 w - c6 0 1", 7, false, "en passant would expose the king"},
        {"8/8/r7/2pPK3/8/8/8/k7 w - c6 0 1", 5, true, "en passant is fine"},
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", 0, false, "checkmate"},
        {"7k/8/6Q1/8/8/8/8/6K1 b - - 0 1", 0, false, "stalemate"},
    };
    for (const case_t &c : cases) {
        test_position_t t(c.fen);
        movelist_t list;
        extmove_t *end = generate_all(list.moves, &t.board);
        EXPECT_EQ(size_t(end - list.moves), c.count) << c.why;
        bool en_passant = false;
        for (const extmove_t *e = list.moves; e < end; ++e)
            en_passant |= move_type(e->move) == EN_PASSANT;
        EXPECT_EQ(en_passant, c.en_passant) << c.why;
    }
    // Each removed move is replaced by the then-last one: the pinned bishop's seven moves go,
    // the king's four steps move forward from the back of the list.
    test_position_t pinned("4k3/8/8/8/8/8/8/r2BK3 w - - 0 1");
    movelist_t list;
    list_all(&list, &pinned.board);
    // The king's steps were generated as f1, d2, e2, f2 behind the bishop's moves. The first
    // bishop move is replaced by f2, the next by e2, then d2 and f1, which turns their order
    // round.
    EXPECT_EQ(texts(moves_of(list.moves, list.end)), "e1f2 e1e2 e1d2 e1f1");
}

} // namespace
