/*
 * Runs a table of single moves through the pseudo-legality, legality and gives-check predicates
 * and compares the answers with those written in the row. The moves are encoded straight from text
 * instead of being taken from the generator, so the table can also hold codes that generation
 * would not produce, such as a move from an empty square. Every row is set up from its own FEN, so
 * rows do not influence one another. The three questions go from the weakest to the most specific,
 * and the later two are put only where the row has an answer for them.
 */
#include <gtest/gtest.h>

#include "movegen/movegen.h"
#include "support/helpers.h"

namespace {

// The origin is read at offset 0 and the destination at offset 2 of the same text, so sq is handed
// a pointer into a longer string and may rely on two characters only.
move_t N(const char *t) { return create_move(sq(t), sq(t + 2)); }
move_t P(const char *t) {
    // The fifth character picks the piece, and whatever is not q, r or b falls through to a
    // knight. A four-character text does too, because t[4] is then the terminator.
    const piecetype_t type = t[4] == 'q'   ? QUEEN
                             : t[4] == 'r' ? ROOK
                             : t[4] == 'b' ? BISHOP
                                           : KNIGHT;
    return create_promotion(sq(t), sq(t + 2), type);
}
move_t EP(const char *t) { return create_en_passant(sq(t), sq(t + 2)); }
// The second square is the rook's own square, not the one where the king lands: e1h1 is king-side
// and e1a1 queen-side. This keeps g1h1 meaningful when the king already stands on g1.
move_t C(const char *t) { return create_castling(sq(t), sq(t + 2)); }

enum : int { NO = 0, YES = 1, SKIP = 2 }; // SKIP: the question has no meaning for the move

struct case_t {
    const char *fen;
    // The flag goes to the set-up together with the FEN. In the row with a black rook on a1, a
    // white rook on b1 and the king on e1, castling takes the king to c1 and the rook to d1; b1
    // empties, the a1 rook then attacks c1, and the move is pseudo-legal but not legal.
    bool chess960;
    move_t move;
    // The answers form a chain: NO for pseudo_legal makes the other two SKIP, and NO for legal
    // makes gives_check SKIP. In check, a move that leaves the check standing already fails the
    // first question, as g1c5 does against a rook on a1 checking e1. A pinned piece leaving its
    // line, castling across an attacked square and an en-passant capture that exposes the king
    // pass the first question and fail the second.
    int pseudo_legal, legal, gives_check;
    // Printed on a failure, where it is the only text that identifies the row, so it should stay
    // distinct from the others.
    const char *why;
};

// The move columns call ordinary functions while this object is initialised at namespace scope,
// before the test body runs, so those functions must not depend on set-up done later.
const case_t Cases[] = {
    // Codes that could not have been generated.
    {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false, NO_MOVE, NO, SKIP, SKIP, "no move"},
    {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false, N("d2d4"), NO, SKIP, SKIP, "empty origin"},
    {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1", false, N("e7e6"), NO, SKIP, SKIP, "opponent's piece"},
    {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false, N("e1e2"), NO, SKIP, SKIP, "onto an own piece"},
    {"3k4/4P3/8/8/8/8/8/4K3 w - - 0 1", false, N("e7e8"), NO, SKIP, SKIP, "last rank, normal kind"},
    {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", false, N("g1f3") | 0x3000, NO, SKIP, SKIP,
     "promotion bits on a normal move"},
    {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", false, N("e2e4"), NO, SKIP, SKIP, "double push blocked"},
    {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false, N("e2e4"), YES, YES, NO, "double push"},
    {"4k3/8/8/8/8/4P3/8/4K3 w - - 0 1", false, N("e3e5"), NO, SKIP, SKIP, "double push off rank 2"},
    {"4k3/8/8/8/8/8/P7/R3K3 w - - 0 1", false, N("a1a3"), NO, SKIP, SKIP, "slider through a piece"},
    {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, N("a1a3"), YES, YES, NO, "slider on a free line"},
    {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", false, N("g1g3"), NO, SKIP, SKIP, "knight off its pattern"},
    {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", false, N("e1d2"), YES, YES, NO, "king takes a pawn"},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", false, C("e1h1"), NO, SKIP, SKIP, "castling without right"},

    // Castling is pseudo-legal exactly when it is generated; the king's path decides legality.
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQK2R w KQkq - 0 1", false, C("e1h1"), YES, YES, NO,
     "king-side castling"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKB1R w KQkq - 0 1", false, C("e1h1"), NO, SKIP, SKIP,
     "castling path occupied"},
    {"4k3/8/8/8/8/8/8/R3K2r w Q - 0 1", false, C("e1a1"), NO, SKIP, SKIP, "castling in check"},
    {"4k3/8/8/8/8/7b/8/R3K2R w KQ - 0 1", false, C("e1h1"), YES, NO, SKIP, "f1 attacked"},
    {"4k3/8/8/8/8/7b/8/R3K2R w KQ - 0 1", false, C("e1a1"), YES, YES, NO,
     "f1 attacked, other side"},
    {"4k3/8/8/8/8/1b6/8/R3K2R w KQ - 0 1", false, C("e1a1"), YES, NO, SKIP, "d1 attacked"},
    {"4k3/8/8/8/8/7n/8/R3K2R w KQ - 0 1", false, C("e1h1"), YES, NO, SKIP, "g1 attacked"},
    {"4k3/8/8/8/8/n7/8/R3K2R w KQ - 0 1", false, C("e1a1"), YES, YES, NO, "only b1 attacked"},
    {"4k3/8/8/8/8/8/8/rR2K3 w B - 0 1", true, C("e1b1"), YES, NO, SKIP,
     "rook behind the castling rook"},
    {"4k3/8/8/8/8/8/7r/1R2K3 w B - 0 1", true, C("e1b1"), YES, YES, NO,
     "enemy rook off the back rank"},
    {"1k6/8/8/8/8/8/8/6KR w H - 0 1", true, C("g1h1"), YES, YES, NO, "king already on g1"},

    // Evasions.
    {"4k3/8/8/8/8/3n4/8/R3K3 w - - 0 1", false, N("a1d1"), NO, SKIP, SKIP,
     "interposing against a knight"},
    {"4k3/8/8/8/8/3n4/8/3RK3 w - - 0 1", false, N("d1d3"), YES, YES, NO, "capturing the knight"},
    {"4k3/8/8/8/8/3n3R/8/r3K3 w - - 0 1", false, N("h3d3"), NO, SKIP, SKIP,
     "capture in double check"},
    {"4k3/8/8/8/8/3n3R/8/r3K3 w - - 0 1", false, N("e1e2"), YES, YES, NO, "king in double check"},
    {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", false, N("e1f1"), NO, SKIP, SKIP,
     "king steps back along the rook's line"},
    {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", false, N("e1d1"), NO, SKIP, SKIP,
     "king steps towards the rook"},
    {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", false, N("e1e2"), YES, YES, NO, "king leaves the line"},
    {"4k3/8/8/8/8/8/8/r2BK3 w - - 0 1", false, N("d1e2"), YES, NO, SKIP,
     "pinned piece, not in check"},
    {"4k3/8/8/8/8/8/8/r3K1B1 w - - 0 1", false, N("g1c5"), NO, SKIP, SKIP,
     "move that ignores check"},
    {"4k3/8/8/8/8/8/1B6/r3K3 w - - 0 1", false, N("b2a1"), YES, YES, NO, "capture the checker"},

    // En passant and pins.
    {"8/8/8/r1pPK3/8/8/8/k7 w - c6 0 1", false, EP("d5c6"), YES, NO, SKIP,
     "en passant empties the rank"},
    {"8/8/r7/2pPK3/8/8/8/k7 w - c6 0 1", false, EP("d5c6"), YES, YES, NO,
     "en passant, rook elsewhere"},
    {"8/8/8/r1pPK3/8/8/8/k7 w - - 0 1", false, EP("d5c6"), NO, SKIP, SKIP, "no en-passant square"},
    {"8/8/8/3pP3/4K3/8/8/k7 w - d6 0 1", false, EP("e5d6"), YES, YES, NO,
     "en passant takes the checking pawn"},
    {"4k3/8/8/8/3q4/8/1B6/K7 w - - 0 1", false, N("b2c3"), YES, YES, NO, "pinned bishop along"},
    {"4k3/8/8/8/3q4/8/1B6/K7 w - - 0 1", false, N("b2d4"), YES, YES, NO, "pinned bishop takes"},
    {"4k3/8/8/8/3q4/8/1B6/K7 w - - 0 1", false, N("b2a3"), YES, NO, SKIP, "pinned bishop off"},
    {"4k3/8/8/8/3q4/8/1B6/K7 w - - 0 1", false, N("b2c1"), YES, NO, SKIP, "pinned bishop back"},
    {"4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", false, N("e1d1"), NO, SKIP, SKIP,
     "king onto the queen's file"},
    {"4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", false, N("e1d2"), YES, YES, NO, "king takes the queen"},
    {"4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", false, N("e1f1"), YES, YES, NO, "king out of reach"},

    // Checks by every kind.
    {"8/8/3k4/8/4P3/8/8/4K3 w - - 0 1", false, N("e4e5"), YES, YES, YES, "pawn"},
    {"8/8/8/4k3/8/8/8/4K1N1 w - - 0 1", false, N("g1f3"), YES, YES, YES, "knight"},
    {"7k/8/8/8/8/8/8/2B1K3 w - - 0 1", false, N("c1b2"), YES, YES, YES, "bishop"},
    {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, N("a1a8"), YES, YES, YES, "rook"},
    {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", false, N("d1h5"), YES, YES, YES, "queen"},
    {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", false, N("d1d2"), YES, YES, NO, "quiet queen move"},
    {"4k3/8/8/8/4N3/8/8/K3R3 w - - 0 1", false, N("e4c5"), YES, YES, YES, "discovered by knight"},
    {"4k3/8/8/8/4K3/8/8/4R3 w - - 0 1", false, N("e4d4"), YES, YES, YES, "discovered by king"},
    {"4k3/8/8/8/4K3/8/8/4R3 w - - 0 1", false, N("e4e5"), YES, YES, NO, "king stays on the line"},
    {"8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", false, P("e7e8n"), YES, YES, YES, "knight promotion"},
    {"8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", false, P("e7e8q"), YES, YES, NO,
     "queen promotion, no check"},
    {"8/4P3/8/8/4k3/8/8/K7 w - - 0 1", false, P("e7e8q"), YES, YES, YES,
     "queen looks through the square it left"},
    {"8/4P3/8/8/4k3/8/8/K7 w - - 0 1", false, P("e7e8r"), YES, YES, YES, "rook promotion"},
    {"8/4P3/8/8/4k3/8/8/K7 w - - 0 1", false, P("e7e8b"), YES, YES, NO, "bishop promotion"},
    {"8/5k2/8/3pP3/8/8/B7/4K3 w - d6 0 1", false, EP("e5d6"), YES, YES, YES,
     "en passant opens a bishop line"},
    {"8/8/8/2KpP2k/8/8/8/8 w - d6 0 1", false, EP("e5d6"), YES, YES, NO, "en passant, no line"},
    {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", false, C("e1h1"), YES, YES, YES, "king-side castling check"},
    {"5k2/5p2/8/8/8/8/8/4K2R w K - 0 1", false, C("e1h1"), YES, YES, NO, "castling, file blocked"},
    {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", false, C("e1a1"), YES, YES, YES,
     "queen-side castling check"},
    {"8/8/8/8/8/8/8/R3K1k1 w Q - 0 1", false, C("e1a1"), YES, YES, YES,
     "castling checks along the rank"},
};

TEST(Legality, TableOfMoves) {
    for (const case_t &c : Cases) {
        test_position_t t(c.fen, c.chess960);
        EXPECT_EQ(move_is_pseudo_legal(&t.board, c.move), c.pseudo_legal == YES) << c.why;
        if (c.legal != SKIP) {
            // With a rook on a5, pawns on c5 and d5 and the king on e5, d5c6 takes both pawns off
            // the rank at once. The rook then sees the king, so the answer is NO although neither
            // pawn alone was pinned.
            EXPECT_EQ(move_is_legal(&t.board, c.move), c.legal == YES) << c.why;
        }
        if (c.gives_check != SKIP) {
            // Asked before the move is made, so the predicate must picture the board afterwards.
            // For e7e8q against a king on e4, the line from e8 runs through e7, which the pawn has
            // just left.
            EXPECT_EQ(move_gives_check(&t.board, c.move), c.gives_check == YES) << c.why;
        }
    }
}

} // namespace
