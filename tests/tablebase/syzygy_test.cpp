// Loading, probing and root ranking against tables of tests/data/syzygy. The expected results
// were recorded with Debian's `fathom` prober on the complete 3- and 4-piece set.
#include "tablebase/syzygy.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/helpers.h"

namespace {

const std::string Tables = std::string(QUARN_DATA_DIR) + "/syzygy";
const std::string Damaged = std::string(QUARN_DATA_DIR) + "/syzygy-damaged";

std::string coordinates(move_t m) {
    std::string s = {char('a' + sq_file(from_sq(m))), char('1' + sq_rank(from_sq(m))),
                     char('a' + sq_file(to_sq(m))), char('1' + sq_rank(to_sq(m)))};
    if (move_type(m) == PROMOTION) s += " pnbrqk"[promotion_type(m)];
    return s;
}

std::set<std::string> move_set(const movelist_t &list) {
    std::set<std::string> moves;
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        moves.insert(coordinates(move_t(e->move)));
    return moves;
}

// The tables of the process, loaded and probed as every engine in it does; each probe and ranking
// holds a claim of its own for its length.
syzygy_library_t &library() { return syzygy_library_t::process(); }
syzygy_tables_t syzygy_load(const char *path) { return library().load(path); }
void syzygy_free() { library().load(""); }
bool syzygy_probe_wdl(const board_t *board, int *wdl) {
    return library().claim().probe_wdl(board, wdl);
}
syzygy_root_t syzygy_rank_root(const board_t *board, movelist_t *moves, bool rule50) {
    return library().claim().rank_root(board, moves, rule50);
}

// A folder made for the test and removed after it.
struct empty_folder_t {
    std::string path;
    empty_folder_t() {
        char name[] = "/tmp/quarn-syzygy-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~empty_folder_t() { rmdir(path.c_str()); }
};

class SyzygyTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!syzygy_supported()) GTEST_SKIP() << "built without tablebases";
    }
    void TearDown() override { syzygy_free(); }
};

TEST_F(SyzygyTest, LoadCountsTheUsableTablesOfEveryFolder) {
    const empty_folder_t empty;
    ASSERT_FALSE(empty.path.empty());
    struct load_case_t {
        std::string path;
        syzygy_tables_t found;
        size_t left_out = 0;
    };
    const load_case_t cases[] = {
        {Tables, {10, 10, 4}},
        {"/nonexistent/syzygy", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"<empty>", {0, 0, 0}},
        {empty.path, {0, 0, 0}},
        // Truncated, empty, headless files, a table with the other kind's header and two whose
        // bodies are overwritten: each is left out by name.
        {Damaged, {0, 0, 0}, 6},
        {"/nonexistent:" + empty.path + ":" + Tables, {10, 10, 4}},
        {Tables + ":" + Damaged, {10, 10, 4}, 6},
        // The damaged KQvK files come first, and the library would take them (and crash on
        // them): it is given only the sound ones.
        {Damaged + ":" + Tables, {10, 10, 4}, 6},
        {Tables + "/", {10, 10, 4}},
    };
    test_position_t won("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    for (const load_case_t &c : cases) {
        SCOPED_TRACE(c.path);
        // Every load starts from tables that answer, so a failed load must switch them off.
        syzygy_load(Tables.c_str());
        const syzygy_tables_t found = syzygy_load(c.path.c_str());
        EXPECT_EQ(found.wdl, c.found.wdl);
        EXPECT_EQ(found.dtz, c.found.dtz);
        EXPECT_EQ(found.largest, c.found.largest);
        EXPECT_EQ(library().largest(), c.found.largest);
        EXPECT_FALSE(found.refused);
        EXPECT_EQ(found.left_out.size(), c.left_out);
        for (const syzygy_left_out_t &file : found.left_out) {
            EXPECT_EQ(file.file.rfind(Damaged + "/", 0), 0u) << file.file;
            EXPECT_EQ(file.why.rfind("not a sound table: ", 0), 0u) << file.why;
        }
        int wdl = -9;
        EXPECT_EQ(syzygy_probe_wdl(&won.board, &wdl), c.found.largest > 0);
        if (c.found.largest) { EXPECT_EQ(wdl, WDL_WIN); }
        // The distance tables answer too: a damaged one would crash the ranking.
        movelist_t moves;
        list_all(&moves, &won.board);
        EXPECT_EQ(syzygy_rank_root(&won.board, &moves, true).by_dtz, c.found.largest > 0);
    }
}

// A file of a table's name that cannot be opened is named with the system's reason, not taken
// for a folder without tables. A link to nothing cannot be read even by root; a file without
// read permission only by others.
TEST_F(SyzygyTest, UnreadableTablesAreNamed) {
    const empty_folder_t folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string link = folder.path + "/KQvK.rtbw";
    ASSERT_EQ(symlink((folder.path + "/gone").c_str(), link.c_str()), 0);
    const syzygy_tables_t found = syzygy_load(folder.path.c_str());
    unlink(link.c_str());
    EXPECT_EQ(found.largest, 0);
    ASSERT_EQ(found.left_out.size(), 1u);
    EXPECT_EQ(found.left_out[0].file, link);
    EXPECT_EQ(found.left_out[0].why, "unreadable: No such file or directory");
}

TEST_F(SyzygyTest, TablesWithoutReadPermissionAreNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permissions";
    const empty_folder_t folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string file = folder.path + "/KQvK.rtbw";
    {
        std::ifstream in(Tables + "/KQvK.rtbw", std::ios::binary);
        std::ofstream out(file, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    const syzygy_tables_t found = syzygy_load(folder.path.c_str());
    unlink(file.c_str());
    EXPECT_EQ(found.largest, 0);
    ASSERT_EQ(found.left_out.size(), 1u);
    EXPECT_EQ(found.left_out[0].file, file);
    EXPECT_EQ(found.left_out[0].why, "unreadable: Permission denied");
}

struct oracle_case_t {
    const char *fen;
    bool probed;                // whether a win/draw/loss probe answers
    int wdl;                    // its answer, and the root result with the fifty-move rule
    std::set<std::string> kept; // the root moves ranked best
    int wdl_without_rule = -9;  // the root result without the rule, if it differs
};

const oracle_case_t OracleCases[] = {
    // KQvK: the queen moves that let the king out, or stalemate it, are dropped.
    {"8/8/8/8/8/2k5/8/KQ6 w - - 0 1",
     true,
     WDL_WIN,
     {"a1a2", "b1c1", "b1d1", "b1e1", "b1f1", "b1g1", "b1h1", "b1a2", "b1b2", "b1e4", "b1b5",
      "b1f5", "b1b6", "b1g6", "b1b7", "b1h7", "b1b8"}},
    {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", true, WDL_LOSS, {"c3d2", "c3c4", "c3d4"}},
    // Only the en-passant capture wins; without the right the position is a draw.
    {"8/8/8/3pP2k/8/8/8/K7 w - d6 0 1", true, WDL_WIN, {"e5d6"}},
    {"8/8/8/3pP2k/8/8/8/K7 w - - 0 1", true, WDL_DRAW, {"a1b1", "a1a2", "a1b2", "e5e6"}},
    // Only Kc6 holds the draw; six king moves lose.
    {"8/8/8/1k2P3/8/4K3/8/8 b - - 0 1", true, WDL_DRAW, {"b5c6"}},
    // Rxd1 wins, Kxd1 only draws.
    {"8/8/8/8/8/8/1k6/R2rK3 w - - 0 1", true, WDL_WIN, {"a1d1"}},
    // Only two king moves win; the evaluation prefers a drawing one.
    {"8/6K1/6P1/8/8/3n4/2k5/8 w - - 0 1", true, WDL_WIN, {"g7h6", "g7h8"}},
    // Promotion to a queen or rook wins, to a minor piece draws.
    {"8/2P5/8/1k6/8/8/8/6K1 w - - 0 1",
     true,
     WDL_WIN,
     {"g1f1", "g1h1", "g1f2", "g1g2", "g1h2", "c7c8q", "c7c8r"}},
    // Eleven plies to mate with ninety on the clock: a cursed win, a win without the rule; the
    // move closest to mate is kept either way.
    {"8/8/8/8/8/2k5/8/KQ6 w - - 90 1", false, WDL_CURSED_WIN, {"b1e4"}, WDL_WIN},
};

TEST_F(SyzygyTest, ProbesAndRootRanksMatchTheOracle) {
    ASSERT_EQ(syzygy_load(Tables.c_str()).largest, 4);
    for (const oracle_case_t &c : OracleCases) {
        SCOPED_TRACE(c.fen);
        test_position_t pos(c.fen);
        int wdl = -9;
        ASSERT_EQ(syzygy_probe_wdl(&pos.board, &wdl), c.probed);
        if (c.probed) { EXPECT_EQ(wdl, c.wdl); }

        for (const bool rule50 : {true, false}) {
            SCOPED_TRACE(rule50 ? "fifty-move rule" : "no fifty-move rule");
            const int expected = !rule50 && c.wdl_without_rule != -9 ? c.wdl_without_rule : c.wdl;
            movelist_t moves;
            list_all(&moves, &pos.board);
            const syzygy_root_t root = syzygy_rank_root(&pos.board, &moves, rule50);
            EXPECT_TRUE(root.ranked);
            EXPECT_TRUE(root.by_dtz);
            EXPECT_EQ(root.wdl, expected);
            EXPECT_EQ(root.score, syzygy_score(expected, 1, rule50));
            EXPECT_EQ(move_set(moves), c.kept);
        }
    }
}

TEST_F(SyzygyTest, PositionsTheTablesCannotTellAreLeftAlone) {
    ASSERT_EQ(syzygy_load(Tables.c_str()).largest, 4);
    const char *const fens[] = {
        "7k/8/8/2B5/8/5N2/8/3rK3 w - - 0 1", // five pieces
        "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1",    // a castling right
        "8/8/8/8/8/2k5/8/KQ6 w - - 3 2",     // the clock runs: no probe, but a root ranking
    };
    for (const char *fen : fens) {
        SCOPED_TRACE(fen);
        test_position_t pos(fen);
        int wdl = -9;
        EXPECT_FALSE(syzygy_probe_wdl(&pos.board, &wdl));
        EXPECT_EQ(wdl, -9);
    }
    for (const char *fen : {fens[0], fens[1]}) {
        test_position_t pos(fen);
        movelist_t moves;
        list_all(&moves, &pos.board);
        const size_t count = moves.size();
        EXPECT_FALSE(syzygy_rank_root(&pos.board, &moves, true).ranked) << fen;
        EXPECT_EQ(moves.size(), count) << fen;
    }
    // With the tables unloaded nothing is ranked.
    syzygy_free();
    test_position_t pos(OracleCases[0].fen);
    movelist_t moves;
    list_all(&moves, &pos.board);
    EXPECT_FALSE(syzygy_rank_root(&pos.board, &moves, true).ranked);
    EXPECT_EQ(moves.size(), 21u);
}

TEST_F(SyzygyTest, WithoutDistanceTablesTheRootIsRankedByWinDrawLoss) {
    const empty_folder_t folder;
    ASSERT_FALSE(folder.path.empty());
    std::vector<std::string> links;
    for (const char *table : {"KQvK", "KRvK", "KNvKP", "KNvK"}) {
        links.push_back(folder.path + "/" + table + ".rtbw");
        ASSERT_EQ(symlink((Tables + "/" + table + ".rtbw").c_str(), links.back().c_str()), 0);
    }
    const syzygy_tables_t found = syzygy_load(folder.path.c_str());
    EXPECT_EQ(found.wdl, 4);
    EXPECT_EQ(found.dtz, 0);
    EXPECT_EQ(found.largest, 4);
    for (const oracle_case_t &c : {OracleCases[0], OracleCases[6]}) {
        SCOPED_TRACE(c.fen);
        test_position_t pos(c.fen);
        movelist_t moves;
        list_all(&moves, &pos.board);
        const syzygy_root_t root = syzygy_rank_root(&pos.board, &moves, true);
        EXPECT_TRUE(root.ranked);
        EXPECT_FALSE(root.by_dtz);
        EXPECT_EQ(root.wdl, WDL_WIN);
        EXPECT_EQ(move_set(moves), c.kept);
    }
    syzygy_free();
    for (const std::string &link : links) unlink(link.c_str());
}

TEST(SyzygyScore, BandsKeepWinsApartFromMatesAndEvaluations) {
    struct score_case_t {
        int wdl, ply;
        bool rule50;
        score_t score;
    };
    const score_case_t cases[] = {
        {WDL_WIN, 1, true, TB_WIN_SCORE - 1},
        {WDL_WIN, 37, false, TB_WIN_SCORE - 37},
        {WDL_LOSS, 4, true, 4 - TB_WIN_SCORE},
        {WDL_CURSED_WIN, 3, true, 1},
        {WDL_CURSED_WIN, 3, false, TB_WIN_SCORE - 3},
        {WDL_BLESSED_LOSS, 6, true, -1},
        {WDL_BLESSED_LOSS, 6, false, 6 - TB_WIN_SCORE},
        {WDL_DRAW, 9, true, 0},
        {WDL_DRAW, 9, false, 0},
    };
    for (const score_case_t &c : cases) {
        EXPECT_EQ(syzygy_score(c.wdl, c.ply, c.rule50), c.score)
            << c.wdl << " at ply " << c.ply << (c.rule50 ? " with" : " without") << " the rule";
    }
    // Deep in the search a tablebase win is still a tablebase win, and never a mate.
    EXPECT_GE(syzygy_score(WDL_WIN, 240, true), TB_WIN_FOUND);
    EXPECT_LT(TB_WIN_SCORE, MATE_FOUND);
}

// Under ThreadSanitizer this also shows the probes share nothing unguarded.
TEST_F(SyzygyTest, ProbesFromManyThreadsAgree) {
    ASSERT_EQ(syzygy_load(Tables.c_str()).largest, 4);
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([t, &failures] {
            std::vector<std::pair<test_position_t *, int>> positions;
            for (const oracle_case_t &c : OracleCases)
                if (c.probed) positions.push_back({new test_position_t(c.fen), c.wdl});
            for (int round = 0; round < 300; ++round)
                for (size_t k = 0; k < positions.size(); ++k) {
                    // Each thread starts on another table, so that first uses collide.
                    const auto &[pos, expected] = positions[(k + t) % positions.size()];
                    int wdl = -9;
                    if (!syzygy_probe_wdl(&pos->board, &wdl) || wdl != expected) ++failures[t];
                }
            for (const auto &entry : positions) delete entry.first;
        });
    for (std::thread &thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

// What one ranking of a root gave.
struct ranking_t {
    bool ranked, by_dtz;
    int wdl;
    std::set<std::string> kept;
    bool operator==(const ranking_t &o) const {
        return ranked == o.ranked && by_dtz == o.by_dtz && wdl == o.wdl && kept == o.kept;
    }
};

ranking_t rank_of(const test_position_t &pos, bool rule50) {
    movelist_t moves;
    list_all(&moves, &pos.board);
    const syzygy_root_t root = syzygy_rank_root(&pos.board, &moves, rule50);
    return {root.ranked, root.by_dtz, root.wdl, move_set(moves)};
}

// Searches of several engines rank their roots at the same moment; each must get the answer it
// gets alone (the library fills one result block per ranking and sets distance tables up on
// their first use). The roots run the clock, as a game that reaches the tables by a quiet move
// does, and include a drawn one that must not come back won.
TEST_F(SyzygyTest, RankingsFromManyThreadsAgreeWithOneThread) {
    std::vector<std::string> fens = {"8/8/8/3pk3/8/3PK3/8/8 b - - 7 40",
                                     "8/8/8/1k2P3/8/4K3/8/8 b - - 12 50",
                                     "8/2r5/3k4/8/8/8/8/KQ6 w - - 3 60"};
    for (const oracle_case_t &c : OracleCases) fens.push_back(c.fen);
    // Fresh tables, so that the distance tables are set up by the threads' first rankings.
    ASSERT_EQ(syzygy_load(Tables.c_str()).largest, 4);
    constexpr int THREADS = 6, ROUNDS = 40;
    std::vector<std::vector<ranking_t>> got(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t, &fens, &got] {
            std::deque<test_position_t> mine; // a board points into its own record
            for (const std::string &fen : fens) mine.emplace_back(fen);
            // Each thread starts on another root, so that different roots are ranked at once;
            // the answers are kept in root order.
            got[size_t(t)].resize(2 * mine.size() * ROUNDS);
            for (int round = 0; round < ROUNDS; ++round)
                for (size_t k = 0; k < mine.size(); ++k) {
                    const size_t i = (k + size_t(t)) % mine.size();
                    for (const bool rule50 : {true, false})
                        got[size_t(t)][(size_t(round) * mine.size() + i) * 2 + rule50] =
                            rank_of(mine[i], rule50);
                }
        });
    for (std::thread &thread : threads) thread.join();

    // The answers of one thread alone, on the tables as loaded.
    ASSERT_EQ(syzygy_load(Tables.c_str()).largest, 4);
    std::vector<ranking_t> alone;
    for (const std::string &fen : fens)
        for (const bool rule50 : {false, true})
            alone.push_back(rank_of(test_position_t(fen), rule50));
    EXPECT_EQ(alone[0].wdl, WDL_DRAW) << fens[0];
    for (int t = 0; t < THREADS; ++t) {
        int differ = 0;
        for (size_t n = 0; n < got[size_t(t)].size(); ++n)
            differ += !(got[size_t(t)][n] == alone[n % alone.size()]);
        EXPECT_EQ(differ, 0) << "thread " << t << " of " << got[size_t(t)].size() << " rankings";
    }
    for (const ranking_t &r : alone) EXPECT_TRUE(r.ranked);
}

// A load while a search holds the tables would pull them from under its probes: it is refused,
// and the tables in use stay until the claim ends.
TEST_F(SyzygyTest, LoadIsRefusedWhileAClaimIsHeld) {
    ASSERT_EQ(syzygy_load(Tables.c_str()).largest, 4);
    test_position_t won(OracleCases[0].fen);
    {
        const syzygy_claim_t claim = library().claim();
        for (const char *path : {"", "/nonexistent/syzygy"}) {
            const syzygy_tables_t found = syzygy_load(path);
            EXPECT_TRUE(found.refused) << path;
            EXPECT_EQ(library().largest(), 4);
            EXPECT_EQ(library().path(), Tables);
            int wdl = -9;
            EXPECT_TRUE(claim.probe_wdl(&won.board, &wdl));
            EXPECT_EQ(wdl, WDL_WIN);
        }
        // Claims count: a second one ending leaves the first holding.
        { const syzygy_claim_t other = library().claim(); }
        EXPECT_TRUE(syzygy_load("").refused);
    }
    const syzygy_tables_t found = syzygy_load("");
    EXPECT_FALSE(found.refused);
    EXPECT_EQ(library().largest(), 0);
    EXPECT_EQ(library().path(), "");
    // An empty claim has no tables.
    const syzygy_claim_t none;
    int wdl = -9;
    EXPECT_FALSE(none.probe_wdl(&won.board, &wdl));
    EXPECT_EQ(none.largest(), 0);
}

} // namespace
