// The accumulators the search keeps move by move against a fresh computation from the board.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "movegen/movegen.h"
#include "nnue/accumulator.h"
#include "nnue/nnue.h"
#include "search/worker.h"
#include "support/core.h"
#include "support/helpers.h"
#include "support/nnue_networks.h"

namespace {

using nnue::accumulator_t;

// The values a network of this size uses, of both sides.
bool same(const accumulator_t &a, const accumulator_t &b, const nnue::network_t *net) {
    const size_t bytes = size_t(net->hidden) * sizeof(int16_t);
    return std::memcmp(a.values[0], b.values[0], bytes) == 0 &&
           std::memcmp(a.values[1], b.values[1], bytes) == 0;
}

struct walk_counts_t {
    int moves = 0, captures = 0, en_passant = 0, promotions = 0, castlings = 0, king_moves = 0;
    int null_moves = 0, undos = 0, checks = 0, lazy_chains = 0;
    int new_buckets = 0, mirror_crossings = 0; // by a king's move, its side's view
};

// A random walk through the move tree from `fen`: moves (the rare kinds taken whenever they
// come up, half the time), null moves and undos, with the stack's accumulator checked against a
// fresh one at random points, so that several plies are often brought up to date at once.
void random_walk(const std::string &fen, bool chess960, const nnue::network_t *net, uint64_t seed,
                 int steps, walk_counts_t *counts) {
    test_position_t pos(fen, chess960);
    board_t *board = &pos.board;
    std::deque<boardstack_t> states;
    std::vector<move_t> line; // NULL_MOVE for a null move
    auto stack = std::make_unique<nnue::accumulator_stack_t>();
    nnue::stack_reset(stack.get(), board, net);
    std::mt19937_64 rng(seed);
    auto chance = [&rng](int percent) { return int(rng() % 100) < percent; };
    int unchecked = 0;

    auto check = [&](const char *after) {
        accumulator_t fresh;
        nnue::refresh<nnue::plain>(&fresh, board, net);
        if (unchecked > 1) ++counts->lazy_chains;
        unchecked = 0;
        ++counts->checks;
        ASSERT_TRUE(same(nnue::stack_current(stack.get(), board, net), fresh, net))
            << fen << " after " << after << " at ply " << line.size();
    };

    for (int step = 0; step < steps; ++step) {
        movelist_t list;
        list_all(&list, board);
        const bool undo = !line.empty() && (list.size() == 0 || line.size() >= 200 || chance(25));
        if (undo) {
            const move_t m = line.back();
            line.pop_back();
            if (m == NULL_MOVE)
                undo_null_move(board);
            else
                undo_move(board, m);
            states.pop_back();
            nnue::stack_pop(stack.get());
            ++counts->undos;
            unchecked = 0; // the entry below was computed or will be from its own chain
            if (chance(30)) { ASSERT_NO_FATAL_FAILURE(check("an undo")); }
            continue;
        }
        if (list.size() == 0) break;
        states.emplace_back();
        if (!in_check(board) && (line.empty() || line.back() != NULL_MOVE) && chance(5)) {
            do_null_move(board, &states.back());
            line.push_back(NULL_MOVE);
            ++counts->null_moves;
        } else {
            std::vector<move_t> rare;
            for (const extmove_t *e = list.moves; e < list.end; ++e)
                if (move_type(move_t(e->move)) != NORMAL_MOVE) rare.push_back(move_t(e->move));
            const move_t m = !rare.empty() && chance(50)
                                 ? rare[rng() % rare.size()]
                                 : move_t(list.moves[rng() % list.size()].move);
            counts->captures += !empty_square(board, to_sq(m)) && move_type(m) != CASTLING;
            counts->en_passant += move_type(m) == EN_PASSANT;
            counts->promotions += move_type(m) == PROMOTION;
            counts->castlings += move_type(m) == CASTLING;
            counts->king_moves += piece_type(piece_on(board, from_sq(m))) == KING;
            ++counts->moves;
            const color_t us = board->side_to_move;
            const nnue::king_view_t before = nnue::king_view(net, board, us);
            do_move(board, m, &states.back());
            const nnue::king_view_t after = nnue::king_view(net, board, us);
            counts->new_buckets += after.bucket != before.bucket;
            counts->mirror_crossings += after.flip != before.flip;
            line.push_back(m);
        }
        nnue::stack_push(stack.get(), board);
        ++unchecked;
        if (chance(35)) {
            ASSERT_NO_FATAL_FAILURE(check(move_text(line.back(), chess960).c_str()));
        }
    }
}

struct walk_case_t {
    const char *name;
    const char *suite;
    bool chess960;
    int range; // weights of the random network
    int hidden = nnue::LEGACY_HIDDEN;
    int king_buckets = 0;
    const char *file = nullptr; // a network of tests/data/nnue instead
};

std::ostream &operator<<(std::ostream &out, const walk_case_t &c) { return out << c.name; }

class AccumulatorWalk : public testing::TestWithParam<walk_case_t> {};

TEST_P(AccumulatorWalk, IncrementalEqualsFresh) {
    const walk_case_t &c = GetParam();
    const std::vector<perft_case_t> suite = load_perft_suite(c.suite);
    ASSERT_FALSE(suite.empty());
    const auto net = c.file ? data_network(c.file)
                     : c.range
                         ? random_network(7, c.range, nnue::CRELU, c.hidden, 1, c.king_buckets)
                         : embedded_network();
    ASSERT_TRUE(net);
    walk_counts_t counts;
    uint64_t seed = 1;
    for (const perft_case_t &p : suite)
        ASSERT_NO_FATAL_FAILURE(random_walk(p.fen, c.chess960, net.get(), seed++, 3000, &counts));
    // The walks must have gone through every kind of change.
    EXPECT_GT(counts.captures, 0);
    EXPECT_GT(counts.en_passant, 0);
    EXPECT_GT(counts.promotions, 0);
    EXPECT_GT(counts.castlings, 0);
    EXPECT_GT(counts.king_moves, 0);
    EXPECT_GT(counts.null_moves, 0);
    EXPECT_GT(counts.undos, 0);
    EXPECT_GT(counts.lazy_chains, 0);
    // With king buckets, through every kind of refresh.
    if (net->input_kind == nnue::INPUT_KIND_KING_BUCKETS) {
        EXPECT_GT(counts.new_buckets, 0);
        EXPECT_GT(counts.mirror_crossings, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Games, AccumulatorWalk,
    testing::Values(walk_case_t{"StandardEmbedded", "perft-standard.epd", false, 0},
                    walk_case_t{"Chess960Embedded", "perft-chess960.epd", true, 0},
                    // Full-range weights: the sums wrap, and must wrap alike both ways.
                    walk_case_t{"StandardWrapping", "perft-standard.epd", false, 32767},
                    walk_case_t{"Chess960Wrapping", "perft-chess960.epd", true, 32767},
                    // Other hidden sizes than the old files' 256: the widest, and one that is no
                    // multiple of the output blocks.
                    walk_case_t{"StandardWidest", "perft-standard.epd", false, 32767,
                                nnue::MAX_HIDDEN},
                    walk_case_t{"Chess960Narrow", "perft-chess960.epd", true, 32767, 96},
                    // King buckets: the trainer's network, and the most buckets scattered over
                    // the squares with wrapping sums.
                    walk_case_t{"StandardKingBuckets", "perft-standard.epd", false, 0, 0, 0,
                                KING_BUCKETS_NETWORK},
                    walk_case_t{"Chess960KingBuckets", "perft-chess960.epd", true, 0, 0, 0,
                                KING_BUCKETS_NETWORK},
                    walk_case_t{"StandardKingBucketsWrapping", "perft-standard.epd", false, 32767,
                                96, nnue::MAX_KING_BUCKETS},
                    walk_case_t{"Chess960KingBucketsWrapping", "perft-chess960.epd", true, 32767,
                                nnue::LEGACY_HIDDEN, 3}),
    [](const testing::TestParamInfo<walk_case_t> &info) { return std::string(info.param.name); });

// Every move and null move the search makes is unmade with its accumulator: after a search the
// stack is back at the root, whose accumulator is the root position's; with king buckets too.
TEST(AccumulatorSearch, SearchLeavesTheStackAtTheRoot) {
    test_core_t core;
    engine_t &engine = core.engine;
    search_request_t request = depth_request(9);
    request.use_nnue = true;
    const std::string kings = std::string(QUARN_DATA_DIR) + "/nnue/" + KING_BUCKETS_NETWORK;
    for (const std::string &network : {std::string(nnue::default_name()), kings}) {
        ASSERT_EQ(engine.select_network(network.c_str()).error, nnue::LOAD_OK) << network;
        for (const char *fen :
             {"r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14",
              "8/8/1p2k1p1/3p3p/1p1P1P1P/1P2PK2/8/8 w - - 3 54"}) {
            std::string why;
            ASSERT_TRUE(engine.set_position(fen, false, &why)) << why;
            engine.start_search(request);
            engine.wait();
            const nnue::accumulator_stack_t &stack = engine.worker(0)->nnue;
            EXPECT_EQ(stack.top, 0) << fen;
            accumulator_t fresh;
            nnue::refresh<nnue::plain>(&fresh, &engine.position(), engine.network());
            EXPECT_TRUE(same(stack.entries[0].acc, fresh, engine.network())) << network << fen;
        }
    }
}

// The cache of each king bucket's last accumulator holds the values of the network that made
// them: a line started with another network (the same layout, other weights) starts it afresh.
TEST(KingCache, StartsAfreshWithEachLine) {
    const auto first = random_network(31, 32767, nnue::CRELU, 64, 1, 4);
    auto second = random_network(32, 32767, nnue::CRELU, 64, 1, 4);
    std::copy(std::begin(first->king_layout), std::end(first->king_layout),
              std::begin(second->king_layout));
    test_position_t pos("r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14");
    auto stack = std::make_unique<nnue::accumulator_stack_t>();
    for (const nnue::network_t *net : {first.get(), second.get(), first.get()}) {
        nnue::stack_reset(stack.get(), &pos.board, net);
        accumulator_t fresh;
        nnue::refresh<nnue::plain>(&fresh, &pos.board, net);
        EXPECT_TRUE(same(nnue::stack_current(stack.get(), &pos.board, net), fresh, net));
    }
}

// The board's record of a move's changes, kind by kind: applied to the position before, it
// gives the position after.
TEST(BoardChange, RecordsEachKindOfMove) {
    struct change_case_t {
        const char *fen;
        bool chess960;
        const char *move;
        int count;
    };
    const change_case_t cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "g1f3", 1},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", false, "e4d5", 2},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false, "e5f6", 2},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1", 2},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", false, "e8c8", 2},
        {"1nbqkbnr/P7/8/8/8/8/8/4K3 w k - 0 1", false, "a7a8q", 2},
        {"1nbqkbnr/P7/8/8/8/8/8/4K3 w k - 0 1", false, "a7b8n", 3},
        {"4k3/8/8/8/8/8/1p6/R1N1K3 b - - 0 1", false, "b2c1r", 3},
        // Chess960: the king takes its own rook's square in the move's code.
        {"1r2k1r1/1pp2pp1/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", true, "e1g1", 2},
        {"1r2k1r1/1pp2pp1/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", true, "e1b1", 2},
        {"8/8/8/8/8/8/8/RK5k w A - 0 1", true, "b1a1", 2},
    };
    const auto net = random_network(3, 32767);
    for (const change_case_t &c : cases) {
        test_position_t pos(c.fen, c.chess960);
        board_t *board = &pos.board;
        movelist_t list;
        list_all(&list, board);
        move_t m = NO_MOVE;
        for (const extmove_t *e = list.moves; e < list.end; ++e)
            if (move_text(move_t(e->move), c.chess960) == c.move) m = move_t(e->move);
        ASSERT_NE(m, NO_MOVE) << c.fen << " " << c.move;
        accumulator_t before, after, fresh;
        nnue::refresh<nnue::plain>(&before, board, net.get());
        boardstack_t next;
        do_move(board, m, &next);
        EXPECT_EQ(next.change.count, c.count) << c.fen << " " << c.move;
        for (color_t side = WHITE; side <= BLACK; ++side)
            nnue::apply_change<nnue::plain>(&after, &before, next.change, side,
                                            nnue::king_view(net.get(), board, side), net.get());
        nnue::refresh<nnue::plain>(&fresh, board, net.get());
        EXPECT_TRUE(same(after, fresh, net.get())) << c.fen << " " << c.move;
        boardstack_t null;
        do_null_move(board, &null);
        EXPECT_EQ(null.change.count, 0) << "a null move changes nothing";
    }
}

} // namespace
