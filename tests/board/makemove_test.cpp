/*
 * Checks that making a move updates the board and its state record correctly, and that undoing it
 * restores both. The broad test walks move trees from the perft suites, comparing each position
 * with one set up afresh from its own FEN and each undone board with a copy taken before the move.
 * The remaining tests play short games through game_t and pin down exact results for en passant,
 * castling, promotion, repetition and keys. The comparison helpers return an empty string for a
 * match and otherwise name what differs, so a failed assertion shows the cause.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "movegen/movegen.h"
#include "support/fen_writer.h"
#include "support/helpers.h"
#include "uci/uci.h"

namespace {

// First difference between two boards, field by field (the record has padding), or "".
std::string board_diff(const board_t &a, const board_t &b) {
    if (std::memcmp(a.squares, b.squares, sizeof a.squares)) return "squares";
    for (int i = 0; i < 8; ++i)
        if (a.piecetype_bb[i] != b.piecetype_bb[i]) return "piecetype_bb " + std::to_string(i);
    for (int c = 0; c < 2; ++c)
        if (a.color_bb[c] != b.color_bb[c]) return "color_bb";
    if (std::memcmp(a.piece_count, b.piece_count, sizeof a.piece_count)) return "piece_count";
    if (std::memcmp(a.castling_mask, b.castling_mask, sizeof a.castling_mask))
        return "castling_mask";
    if (std::memcmp(a.castling_rook_square, b.castling_rook_square, sizeof a.castling_rook_square))
        return "castling_rook_square";
    if (std::memcmp(a.castling_path, b.castling_path, sizeof a.castling_path))
        return "castling_path";
    if (a.ply != b.ply) return "ply";
    if (a.side_to_move != b.side_to_move) return "side_to_move";
    if (a.psq_scorepair != b.psq_scorepair) return "psq_scorepair";
    // Compares the pointer, not the contents: an undo must return to the very record that was
    // current before. What that record holds is checked by stack_diff.
    if (a.stack != b.stack) return "stack";
    if (a.chess960 != b.chess960) return "chess960";
    return "";
}

// Lists every differing field instead of stopping at the first. It also covers history such as
// `prev`, `captured_piece` and `repetition`, which fresh_diff leaves out because a position set up
// from a FEN has no earlier moves.
std::string stack_diff(const boardstack_t &a, const boardstack_t &b) {
    std::ostringstream out;
    if (a.castlings != b.castlings) out << "castlings ";
    if (a.rule50 != b.rule50) out << "rule50 ";
    if (a.plies_from_null != b.plies_from_null) out << "plies_from_null ";
    if (a.ep_square != b.ep_square) out << "ep_square ";
    if (a.pawn_key != b.pawn_key) out << "pawn_key ";
    if (a.material[0] != b.material[0] || a.material[1] != b.material[1]) out << "material ";
    if (a.material_key != b.material_key) out << "material_key ";
    if (a.board_key != b.board_key) out << "board_key ";
    if (a.checkers != b.checkers) out << "checkers ";
    if (a.captured_piece != b.captured_piece) out << "captured_piece ";
    if (a.prev != b.prev) out << "prev ";
    for (int c = 0; c < 2; ++c) {
        if (a.king_blockers[c] != b.king_blockers[c]) out << "king_blockers ";
        if (a.pinners[c] != b.pinners[c]) out << "pinners ";
    }
    for (int t = 0; t < 8; ++t)
        if (a.check_squares[t] != b.check_squares[t]) out << "check_squares ";
    if (a.repetition != b.repetition) out << "repetition ";
    return out.str();
}

// What the incremental update must agree on with a fresh set-up of the same position.
std::string fresh_diff(const board_t *board, bool compare_ply) {
    // The board is written as a FEN and read back, so the incremental values are compared with
    // ones that owe nothing to the moves played. An error in `squares` itself passes into the FEN
    // too; the piece counts, bitboards and keys are what can then disagree.
    const std::string fen = board_fen(board);
    test_position_t fresh(fen, board->chess960);
    const boardstack_t &a = *board->stack, &f = fresh.root;
    std::ostringstream out;
    if (std::memcmp(board->squares, fresh.board.squares, sizeof board->squares)) out << "squares ";
    for (int i = 0; i < 8; ++i)
        if (board->piecetype_bb[i] != fresh.board.piecetype_bb[i]) out << "piecetype_bb ";
    if (board->color_bb[0] != fresh.board.color_bb[0] ||
        board->color_bb[1] != fresh.board.color_bb[1])
        out << "color_bb ";
    if (std::memcmp(board->piece_count, fresh.board.piece_count, sizeof board->piece_count))
        out << "piece_count ";
    if (board->psq_scorepair != fresh.board.psq_scorepair) out << "psq_scorepair ";
    // The ply is skipped after a null move, where `walk` passes false.
    if (compare_ply && board->ply != fresh.board.ply) out << "ply ";
    if (a.board_key != f.board_key) out << "board_key ";
    if (a.pawn_key != f.pawn_key) out << "pawn_key ";
    if (a.material_key != f.material_key) out << "material_key ";
    if (a.material[0] != f.material[0] || a.material[1] != f.material[1]) out << "material ";
    if (a.castlings != f.castlings) out << "castlings ";
    if (a.ep_square != f.ep_square) out << "ep_square ";
    if (a.checkers != f.checkers) out << "checkers ";
    for (int c = 0; c < 2; ++c)
        if (a.king_blockers[c] != f.king_blockers[c] || a.pinners[c] != f.pinners[c])
            out << "pins ";
    for (int t = 0; t < 8; ++t)
        if (a.check_squares[t] != f.check_squares[t]) out << "check_squares ";
    const std::string d = out.str();
    // The FEN is added only when something differs, since callers compare the result with "".
    return d.empty() ? d : d + "in " + fen;
}

// Plays every legal line to `depth`, checking each position against a fresh set-up and each
// undo against the board before the move.
void walk(board_t *board, int depth, std::string line) {
    movelist_t list;
    list_all(&list, board);
    for (const extmove_t *e = list.moves; e < list.end; ++e) {
        const move_t m = move_t(e->move);
        const std::string here = line + " " + move_text(m, board->chess960);
        const board_t before = *board;
        // Copying the board copies just the pointer to its record, so the record needs a copy of
        // its own to reveal a change made during the move or its undo.
        const boardstack_t record = *board->stack;
        // The board points to this record while the move stands, and deeper calls build on it. It
        // must outlive the recursion and be left only after undo_move.
        boardstack_t next;
        // move_gives_check is evaluated as an argument, hence on the position before the move is
        // made.
        do_move_gc(board, m, &next, move_gives_check(board, m));
        ASSERT_EQ(fresh_diff(board, true), "") << here;
        if (depth > 1) walk(board, depth - 1, here);
        // A failed ASSERT returns only from the function it stands in. Without this check the
        // callers would go on to undo moves on a board that a deeper call left in mid-line.
        if (testing::Test::HasFatalFailure()) return;
        undo_move(board, m);
        ASSERT_EQ(board_diff(*board, before), "") << here;
        ASSERT_EQ(stack_diff(*board->stack, record), "") << here;
    }
    // Passing while in check would leave the king to be captured, so null moves are tried only out
    // of check.
    if (!in_check(board)) {
        const board_t before = *board;
        boardstack_t next;
        do_null_move(board, &next);
        ASSERT_EQ(fresh_diff(board, false), "") << line << " null";
        undo_null_move(board);
        ASSERT_EQ(board_diff(*board, before), "") << line << " null";
    }
}

TEST(MakeMove, PerftTreesMatchFreshSetUp) {
    for (const char *file : {"perft-standard.epd", "perft-chess960.epd"}) {
        // The file name decides the castling notation and rules for the whole suite.
        const bool chess960 = std::string(file).find("960") != std::string::npos;
        const std::vector<perft_case_t> suite = load_perft_suite(file);
        // An empty suite would otherwise pass without testing anything.
        ASSERT_FALSE(suite.empty()) << file;
        for (const perft_case_t &c : suite) {
            test_position_t t(c.fen, chess960);
            // The third count bounds the work: a case with 97,862 there is walked to depth 3,
            // while one with 200,000, or with fewer than three counts, stops at depth 2.
            const int depth = c.counts.size() >= 3 && c.counts[2] <= 150000 ? 3 : 2;
            walk(&t.board, depth, c.fen + " :");
            if (HasFatalFailure()) return;
        }
    }
}

// A game played from FEN with the records kept alive.
struct game_t {
    test_position_t pos;
    // A deque keeps its elements in place as it grows at the end. The board and later records hold
    // pointers to earlier ones, which a vector would invalidate on reallocation.
    std::deque<boardstack_t> records;
    std::vector<move_t> moves;

    explicit game_t(const std::string &fen, bool chess960 = false) : pos(fen, chess960) {}
    board_t *board() { return &pos.board; }
    move_t play(const std::string &text) {
        const move_t m = find_move(&pos.board, text);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The return
        // below then keeps an unknown move from reaching the board.
        EXPECT_NE(m, NO_MOVE) << text;
        if (m == NO_MOVE) return m;
        records.emplace_back();
        do_move_gc(&pos.board, m, &records.back(), move_gives_check(&pos.board, m));
        moves.push_back(m);
        return m;
    }
    // Takes moves back last first, as each undo needs the position right after its move. The
    // records stay allocated, so the pointers to them remain valid.
    void undo_all() {
        while (!moves.empty()) {
            undo_move(&pos.board, moves.back());
            moves.pop_back();
        }
    }
};

// The temporary position lives until the end of the return expression, long enough for its key to
// be copied out.
hashkey_t fen_key(const std::string &fen) { return test_position_t(fen).root.board_key; }

TEST(MakeMove, EnPassantSquareOnlyWhenCapturable) {
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    game_t g(start);
    g.play("e2e4");
    // No black pawn stands on d4 or f4 to take on e3, so the double step leaves no en passant
    // square. The key must then equal that of the same position with "-" in its FEN.
    EXPECT_EQ(g.board()->stack->ep_square, SQ_NONE);
    EXPECT_EQ(g.board()->stack->board_key,
              fen_key("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"));
    g.play("d7d5");
    g.play("e4e5");
    g.play("f7f5");
    // Here the white pawn on e5 can take on f6, so the square is recorded.
    EXPECT_EQ(g.board()->stack->ep_square, SQ_F6);
    const std::string after = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq ";
    // Index 5 is the f-file, counting from a = 0. The key must differ from the one without en
    // passant by just this term, and the next check expects the FEN reader to agree.
    EXPECT_EQ(g.board()->stack->board_key, fen_key(after + "- 0 3") ^ ZobristEnPassant[5]);
    EXPECT_EQ(g.board()->stack->board_key, fen_key(after + "f6 0 3"));
}

TEST(MakeMove, CastlingMovesKingAndRook) {
    struct case_t {
        const char *fen;
        bool chess960;
        const char *text;
        move_t expected;
        const char *after;
    };
    // The two Chess960 cases have the king and rook on overlapping squares. From g1 and h1 the
    // king stays on g1 while the rook goes to f1; from b1 and a1 the king goes to c1 and the rook
    // to d1. Clearing or filling squares in the wrong order would lose a piece there.
    const case_t cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQK2R w KQkq - 5 3", false, "e1g1",
         create_castling(SQ_E1, SQ_H1), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1RK1 b kq - 6 3"},
        {"1k6/8/8/8/8/8/8/6KR w H - 0 1", true, "g1h1", create_castling(SQ_G1, SQ_H1),
         "1k6/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"1k6/8/8/8/8/8/8/RK6 w A - 0 1", true, "b1a1", create_castling(SQ_B1, SQ_A1),
         "1k6/8/8/8/8/8/8/2KR4 b - - 1 1"},
    };
    for (const case_t &c : cases) {
        game_t g(c.fen, c.chess960);
        const board_t before = g.pos.board;
        EXPECT_EQ(g.play(c.text), c.expected) << c.fen;
        const boardstack_t *st = g.board()->stack;
        test_position_t after(c.after, c.chess960);
        EXPECT_EQ(std::memcmp(g.board()->squares, after.board.squares, 64), 0) << c.fen;
        EXPECT_EQ(st->castlings, after.root.castlings) << c.fen;
        // Castling is neither a capture nor a pawn move, so the fifty-move count goes on: 5
        // becomes 6 in the first case.
        EXPECT_EQ(st->rule50, after.root.rule50) << c.fen;
        EXPECT_EQ(st->board_key, after.root.board_key) << c.fen;
        // The move's target holds the player's own rook, which must not be recorded as captured.
        EXPECT_EQ(st->captured_piece, NO_PIECE) << c.fen;
        g.undo_all();
        EXPECT_EQ(board_diff(g.pos.board, before), "") << c.fen;
    }
}

TEST(MakeMove, EnPassantCaptureAndUndo) {
    game_t g("4k3/8/8/3pP3/8/8/8/4K3 w - d6 7 20");
    const board_t before = g.pos.board;
    EXPECT_EQ(g.play("e5d6"), create_en_passant(SQ_E5, SQ_D6));
    // The captured pawn stands on d5, not on the target square d6, so the capture must clear a
    // third square and the undo must refill it.
    EXPECT_EQ(g.board()->squares[SQ_D5], NO_PIECE);
    EXPECT_EQ(g.board()->squares[SQ_D6], WHITE_PAWN);
    // The FEN starts the count at 7, so a zero here shows that the capture reset it.
    EXPECT_EQ(g.board()->stack->rule50, 0);
    EXPECT_EQ(g.board()->stack->captured_piece, BLACK_PAWN);
    g.undo_all();
    EXPECT_EQ(g.board()->squares[SQ_D5], BLACK_PAWN);
    EXPECT_EQ(g.board()->squares[SQ_D6], NO_PIECE);
    EXPECT_EQ(board_diff(g.pos.board, before), "");
}

TEST(MakeMove, PromotionWithCapture) {
    game_t g("r3k3/1P6/8/8/8/8/8/4K3 w q - 0 1");
    const board_t before = g.pos.board;
    g.play("b7a8q");
    const board_t &b = *g.board();
    EXPECT_EQ(b.stack->material[WHITE], 1197);
    EXPECT_EQ(b.stack->material[BLACK], 0);
    EXPECT_EQ(b.piece_count[WHITE_PAWN], 0);
    EXPECT_EQ(b.piece_count[WHITE_QUEEN], 1);
    EXPECT_EQ(b.piece_count[BLACK_ROOK], 0);
    // White is left with king and queen, Black with the king alone, which gives the totals 2 and 1
    // in entries 0 and 8.
    EXPECT_EQ(b.piece_count[0], 2);
    EXPECT_EQ(b.piece_count[8], 1);
    // With the last pawn promoted no pawns remain, and the pawn key must return to exactly zero.
    EXPECT_EQ(b.stack->pawn_key, 0u);
    // Black's one right depended on the rook on a8, so capturing it removes the right although
    // Black has not moved.
    EXPECT_EQ(b.stack->castlings, 0);
    EXPECT_EQ(fresh_diff(g.board(), true), "");
    g.undo_all();
    EXPECT_EQ(board_diff(g.pos.board, before), "");
    EXPECT_EQ(g.board()->squares[SQ_B7], WHITE_PAWN);
}

TEST(MakeMove, CastlingRightsLostByTheirSquares) {
    struct case_t {
        const char *side;
        const char *move;
        int castlings;
    };
    // All four rights make 15: 1 and 2 are White's king and queen side, 4 and 8 Black's. A rook
    // capturing a rook costs both sides a right: a1a8 removes 2 and 8, leaving 5, and h1h8 removes
    // 1 and 4, leaving 10. King moves, castling included, remove both rights of their side.
    const case_t cases[] = {
        {"w", "h1h2", 14}, {"w", "a1a2", 13}, {"w", "e1e2", 12}, {"w", "a1a8", 5},
        {"w", "h1h8", 10}, {"w", "e1g1", 12}, {"w", "e1c1", 12}, {"b", "h8h1", 10},
        {"b", "e8c8", 3},  {"b", "a8b8", 7},
    };
    for (const case_t &c : cases) {
        game_t g(std::string("r3k2r/8/8/8/8/8/8/R3K2R ") + c.side + " KQkq - 0 1");
        g.play(c.move);
        EXPECT_EQ(g.board()->stack->castlings, c.castlings) << c.move;
        EXPECT_EQ(fresh_diff(g.board(), true), "") << c.move;
    }
}

TEST(MakeMove, RepetitionMarkers) {
    game_t g("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const char *const moves[] = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"};
    // The marker is the distance in plies to the previous occurrence, or 0 if there is none. The
    // fourth move brings back the start position, 4 plies earlier. The eighth brings it back
    // again, and as the occurrence it refers to was itself a repetition, the marker turns
    // negative.
    const int markers[] = {0, 0, 0, 4, 4, 4, 4, -4};
    for (int i = 0; i < 8; ++i) {
        g.play(moves[i]);
        EXPECT_EQ(g.board()->stack->repetition, markers[i]) << "after " << moves[i] << " #" << i;
    }
}

TEST(MakeMove, KeyIgnoresTheMoveOrder) {
    game_t a("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    game_t b("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // Both orders reach the same position with the same side to move, so the keys must agree even
    // though the boards passed through different positions on the way.
    for (const char *m : {"g1f3", "b8c6", "b1c3"}) a.play(m);
    for (const char *m : {"b1c3", "b8c6", "g1f3"}) b.play(m);
    EXPECT_EQ(a.board()->stack->board_key, b.board()->stack->board_key);
    EXPECT_EQ(a.board()->stack->pawn_key, b.board()->stack->pawn_key);
    EXPECT_EQ(a.board()->stack->material_key, b.board()->stack->material_key);
}

} // namespace
