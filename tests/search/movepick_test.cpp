#include "search/movepick.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "support/helpers.h"

namespace {

// The pseudo-legal move written `text`, or a plain move between the two squares.
move_t code(const board_t *board, const char *text) {
    if (!text || !*text) return NO_MOVE;
    movelist_t list;
    list.end = in_check(board) ? generate_evasions(list.moves, board)
                               : generate_classic(list.moves, board);
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        if (std::string(text) == move_text(move_t(e->move), board->chess960))
            return move_t(e->move);
    return create_move(sq(text), sq(text + 2));
}

// A worker record of the picker's own, with empty histories.
worker_t *clean_worker() {
    static const std::unique_ptr<worker_t> w = std::make_unique<worker_t>();
    w->quiet_history.clear();
    std::memset(static_cast<void *>(w->cont_history.table), 0, sizeof w->cont_history.table);
    w->counter_moves.clear();
    return w.get();
}

// Moves in picker order; `skip_from` is the first call made with skip_quiets (-1: never).
std::string drain(movepick_t *mp, int skip_from) {
    std::string out;
    for (int call = 0;; ++call) {
        const move_t m = movepick_next_move(mp, skip_from >= 0 && call >= skip_from);
        if (m == NO_MOVE) break;
        out += std::string(out.empty() ? "" : " ") + move_text(m, false);
        if (call > 300) return out + " ...";
    }
    // Once exhausted the picker stays exhausted.
    if (movepick_next_move(mp, false) != NO_MOVE) out += " <not done>";
    return out;
}

// Two captures, one losing (Nxc3, guarded by b4); seven quiet moves in generation order.
const char *const Mixed = "k7/8/8/3p4/1p2P3/2p5/7P/1N5K w - - 0 1";
const char *const Quiets = "h2h3 e4e5 h2h4 b1d2 b1a3 h1g1 h1g2";
// Pawn on e7 with e8 free: queen promotion and three under-promotions.
const char *const Promotion = "k7/4P3/8/8/8/8/8/7K w - - 0 1";
// Three pawn-takes-pawn captures of equal score, generated before the pawn-takes-knight.
const char *const Ties = "k7/8/8/p3p1n1/1P1P1P2/8/8/7K w - - 0 1";
// In check by the pawn d5, which the king or an en-passant capture may take.
const char *const Check = "8/8/8/3pP3/4K3/8/8/k7 w - d6 0 1";

struct case_t {
    const char *fen;
    const char *tt, *killer1, *killer2, *counter;
    bool qsearch;
    int skip_from;
    std::string expected;
    const char *why;
};

const case_t Cases[] = {
    {Mixed, "", "", "", "", false, -1, std::string("e4d5 ") + Quiets + " b1c3", "plain order"},
    {Mixed, "b1c3", "", "", "", false, -1, std::string("b1c3 e4d5 ") + Quiets,
     "losing hash capture first, not again"},
    {Mixed, "e4d5", "", "", "", false, -1, std::string("e4d5 ") + Quiets + " b1c3",
     "good hash capture once"},
    {Mixed, "h1g1", "b1d2", "h2h4", "e4e5", false, 0, "h1g1 e4d5 b1d2 h2h4 e4e5 b1c3",
     "skip quiets from the start"},
    {Mixed, "", "", "", "", false, 3, "e4d5 h2h3 e4e5 b1c3", "skip quiets from the third call"},
    {Mixed, "", "h1g2", "b1a3", "b1d2", false, -1, "e4d5 h1g2 b1a3 b1d2 h2h3 e4e5 h2h4 h1g1 b1c3",
     "killers and counter before the other quiets"},
    {Mixed, "h1g2", "h1g2", "b1a3", "", false, -1, "h1g2 e4d5 b1a3 h2h3 e4e5 h2h4 b1d2 h1g1 b1c3",
     "killer equal to the hash move"},
    {Mixed, "", "b1a3", "h2h4", "b1a3", false, -1, "e4d5 b1a3 h2h4 h2h3 e4e5 b1d2 h1g1 h1g2 b1c3",
     "counter equal to a killer"},
    {Mixed, "", "b1a3", "b1a3", "", false, -1, "e4d5 b1a3 h2h3 e4e5 h2h4 b1d2 h1g1 h1g2 b1c3",
     "equal killers"},
    {Mixed, "", "h1h3", "a1a2", "e4e6", false, -1, std::string("e4d5 ") + Quiets + " b1c3",
     "killers and counter that are not pseudo-legal"},
    {Mixed, "", "b1c3", "", "", false, -1, std::string("e4d5 b1c3 ") + Quiets + " b1c3",
     "a capture as killer may come twice"},
    {Mixed, "b1c3", "", "", "", true, -1, "b1c3 e4d5", "quiescence"},
    {Mixed, "", "h1g1", "", "", true, -1, "e4d5 b1c3", "quiescence ignores killers"},
    {Mixed, "h1g1", "", "", "", true, -1, "e4d5 b1c3", "quiescence: a quiet hash move is unused"},
    {Promotion, "", "", "", "", false, -1, "e7e8q h1g1 h1g2 h1h2 e7e8r e7e8b e7e8n",
     "under-promotions after the quiets"},
    {Promotion, "", "", "", "", true, -1, "e7e8q", "quiescence: queen promotion only"},
    {Ties, "", "", "", "", false, 0, "f4g5 f4e5 d4e5 b4a5", "ties after a swap"},
    {Check, "", "", "", "", false, -1, "e4d5 e5d6 e4f3 e4d4 e4f4 e4d3 e4f5 e4e3", "evasions"},
    {Check, "e4f4", "e4f3", "", "", false, -1, "e4f4 e4d5 e5d6 e4f3 e4d4 e4d3 e4f5 e4e3",
     "evasions with a hash move, killers unused"},
    {Check, "e4f4", "", "", "", true, -1, "e4f4 e4d5 e5d6 e4f3 e4d4 e4d3 e4f5 e4e3",
     "evasions in quiescence"},
};

TEST(MovePick, Sequences) {
    for (const case_t &c : Cases) {
        test_position_t t(c.fen);
        worker_t *w = clean_worker();
        // The counter move is read through the previous move's slot (d7d5 before this position).
        const move_t prev = create_move(SQ_D7, SQ_D5);
        w->counter_moves.set(&t.board, prev, code(&t.board, c.counter));
        const move_t killers[2] = {code(&t.board, c.killer1), code(&t.board, c.killer2)};
        movepick_t mp;
        movepick_init(&mp, c.qsearch, &t.board, w, code(&t.board, c.tt), killers, prev,
                      &w->cont_history.table[0][0], nullptr);
        EXPECT_EQ(drain(&mp, c.skip_from), c.expected) << c.why;
    }
    clean_worker();
}

TEST(MovePick, QuietsByHistory) {
    test_position_t t(Mixed);
    worker_t *w = clean_worker();
    piece_history_t *one = &w->cont_history.table[1][2], *two = &w->cont_history.table[3][4];
    w->quiet_history.at(&t.board, create_move(SQ_H1, SQ_G1)) = 100;
    (*one)[WHITE_KNIGHT][SQ_A3] = 50;
    (*two)[WHITE_PAWN][SQ_H3] = -40;
    (*two)[WHITE_PAWN][SQ_E5] = 1; // halves to 0: a tie with the unscored moves
    const move_t killers[2] = {NO_MOVE, NO_MOVE};
    movepick_t mp;
    movepick_init(&mp, false, &t.board, w, NO_MOVE, killers, create_move(SQ_D7, SQ_D5), one, two);
    EXPECT_EQ(drain(&mp, -1), "e4d5 h1g1 b1a3 h2h4 b1d2 e4e5 h1g2 h2h3 b1c3");
    clean_worker();
}

// Every table at its gravity bound: the sum of four halves (4 x 8192) must neither wrap to the
// worst score nor climb above the evasion captures.
TEST(MovePick, QuietAtEveryHistorysBound) {
    test_position_t t(Check);
    worker_t *w = clean_worker();
    piece_history_t *slices[3] = {&w->cont_history.table[1][2], &w->cont_history.table[3][4],
                                  &w->cont_history.table[5][6]};
    const move_t best = create_move(SQ_E4, SQ_F3);
    w->quiet_history.at(&t.board, best) = HISTORY_GRAVITY;
    for (piece_history_t *slice : slices) (*slice)[WHITE_KING][SQ_F3] = HISTORY_GRAVITY;
    const move_t killers[2] = {NO_MOVE, NO_MOVE};
    movepick_t mp;
    movepick_init(&mp, false, &t.board, w, NO_MOVE, killers, create_move(SQ_D7, SQ_D5), slices[0],
                  slices[1], slices[2]);
    EXPECT_EQ(drain(&mp, -1), "e4d5 e5d6 e4f3 e4d4 e4f4 e4d3 e4f5 e4e3");
    clean_worker();
}

} // namespace

namespace {

// Without a hash move, killers or counter move, the picker yields every pseudo-legal move of the
// position exactly once: the generator's list, in another order. (Given killers and a capture
// among them, a move may come twice: "a capture as killer may come twice" above.)
TEST(MovePick, YieldsEveryPseudoLegalMoveOnce) {
    const char *const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "8/8/8/3pP3/4K3/8/8/k7 w - d6 0 1", // in check
        "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1",  // in check, few moves
    };
    for (const char *fen : fens) {
        SCOPED_TRACE(fen);
        test_position_t t(fen);
        worker_t *w = clean_worker();
        movelist_t list;
        list.end = in_check(&t.board) ? generate_evasions(list.moves, &t.board)
                                      : generate_classic(list.moves, &t.board);
        std::multiset<std::string> generated;
        for (const extmove_t *e = list.moves; e < list.end; ++e)
            generated.insert(move_text(move_t(e->move)));
        const move_t killers[2] = {NO_MOVE, NO_MOVE};
        movepick_t mp;
        movepick_init(&mp, false, &t.board, w, NO_MOVE, killers, NO_MOVE, nullptr, nullptr);
        std::multiset<std::string> picked;
        for (move_t m; (m = movepick_next_move(&mp, false)) != NO_MOVE;)
            picked.insert(move_text(m));
        EXPECT_EQ(picked, generated);
    }
}

} // namespace
