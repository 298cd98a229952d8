
/*
 * Plays and takes back moves on one board, updating it piece by piece and chaining a state record
 * per move. Three helpers keep the bitboards, square array, piece counts and piece-square sum in
 * step, while keys, rights, counters and non-pawn material live in the records. Undoing therefore
 * reverses only the pieces and steps back to the previous record. Moves must be undone in reverse
 * order, and a record must stay alive while the board's chain reaches it.
 */
#include "board/board.h"
#include "board/psq.h"

// The XORs require p to stand on s. Entries 0 and 8 of piece_count hold each side's total.
static inline void remove_piece(board_t *b, piece_t p, square_t s) {
    const bitboard_t bb = square_bb(s);
    b->piecetype_bb[ALL_PIECES] ^= bb;
    b->piecetype_bb[piece_type(p)] ^= bb;
    b->color_bb[piece_color(p)] ^= bb;
    b->squares[s] = NO_PIECE;
    b->piece_count[p]--;
    b->piece_count[piece_color(p) * 8]--;
    b->psq_scorepair -= PsqScore[p][s];
}

static inline void place_piece(board_t *b, piece_t p, square_t s) {
    const bitboard_t bb = square_bb(s);
    b->piecetype_bb[ALL_PIECES] |= bb;
    b->piecetype_bb[piece_type(p)] |= bb;
    b->color_bb[piece_color(p)] |= bb;
    b->squares[s] = int8_t(p);
    b->piece_count[p]++;
    b->piece_count[piece_color(p) * 8]++;
    b->psq_scorepair += PsqScore[p][s];
}

// The target must be empty and differ from the origin, since XOR would otherwise clear bits;
// captures are removed first.
static inline void shift_piece(board_t *b, piece_t p, square_t from, square_t to) {
    const bitboard_t bb = square_bb(from) | square_bb(to);
    b->piecetype_bb[ALL_PIECES] ^= bb;
    b->piecetype_bb[piece_type(p)] ^= bb;
    b->color_bb[piece_color(p)] ^= bb;
    b->squares[from] = NO_PIECE;
    b->squares[to] = int8_t(p);
    b->psq_scorepair += PsqScore[p][to] - PsqScore[p][from];
}

// Castling is coded as king takes own rook, so the direction comes from comparing squares: e1h1
// gives g1 and f1, e1a1 gives c1 and d1.
static inline void castling_squares(color_t us, square_t from, square_t to, square_t *kd,
                                    square_t *rd) {
    const int rank = us == WHITE ? 0 : 7;
    *kd = create_sq(to > from ? 6 : 2, rank);
    *rd = create_sq(to > from ? 5 : 3, rank);
}

// gives_check must be worked out before the call, on the board as it stood before the move.
void do_move_gc(board_t *board, move_t move, boardstack_t *next, bool gives_check) {

    boardstack_t *old = board->stack;
    const color_t us = board->side_to_move, them = us ^ 1;
    const square_t from = from_sq(move), to = to_sq(move);
    const piece_t piece = board->squares[from];
    hashkey_t key = old->board_key ^ ZobristBlackToMove;

    next->castlings = old->castlings;
    next->ep_square = old->ep_square;
    next->pawn_key = old->pawn_key;
    next->material_key = old->material_key;
    next->material[WHITE] = old->material[WHITE];
    next->material[BLACK] = old->material[BLACK];
    next->rule50 = old->rule50 + 1;
    next->plies_from_null = old->plies_from_null + 1;
    next->prev = old;
    board->stack = next;
    board->ply++;

    piece_t captured = NO_PIECE;
    // Where the moving piece ends up; for castling this becomes the king's landing square, as `to`
    // holds the rook.
    square_t dest = to;
    board_change_t &change = next->change;
    change.piece[0] = int8_t(piece);
    change.from[0] = int8_t(from);
    change.to[0] = int8_t(to);
    change.count = 1;

    if (move_type(move) == CASTLING) {
        square_t kd, rd;
        castling_squares(us, from, to, &kd, &rd);
        const piece_t rook = create_piece(us, ROOK);
        change.to[0] = int8_t(kd);
        change.piece[1] = int8_t(rook);
        change.from[1] = int8_t(to);
        change.to[1] = int8_t(rd);
        change.count = 2;
        // Both pieces come off before either goes down, because their squares can overlap: a king
        // on f1 and rook on g1 simply swap.
        remove_piece(board, piece, from);
        remove_piece(board, rook, to);
        place_piece(board, piece, kd);
        place_piece(board, rook, rd);
        key ^= ZobristPsq[rook][to] ^ ZobristPsq[rook][rd];
        dest = kd;
    } else {
        square_t capsq = to;
        if (move_type(move) == EN_PASSANT) {
            capsq = square_t(to - pawn_direction(us));
            captured = board->squares[capsq];
            next->pawn_key ^= ZobristPsq[captured][capsq];
        } else if ((captured = board->squares[to]) != NO_PIECE) {
            // Pawns count in the pawn key and other pieces in the material sum, so material[]
            // leaves pawns out.
            if (piece_type(captured) == PAWN)
                next->pawn_key ^= ZobristPsq[captured][to];
            else
                next->material[them] -= PieceScores[MIDGAME][captured];
        }
        if (captured) {
            change.piece[1] = int8_t(captured);
            change.from[1] = int8_t(capsq);
            change.to[1] = SQ_NONE;
            change.count = 2;
            remove_piece(board, captured, capsq);
            key ^= ZobristPsq[captured][capsq];
            // The material key uses the piece count as the square index: n pieces own entries 0 to
            // n-1. After removal the count is the index to drop, so going from 3 to 2 takes out
            // entry 2.
            next->material_key ^= ZobristPsq[captured][board->piece_count[captured]];
            next->rule50 = 0;
        }
    }

    key ^= ZobristPsq[piece][from] ^ ZobristPsq[piece][dest];

    if (next->ep_square != SQ_NONE) {
        key ^= ZobristEnPassant[sq_file(next->ep_square)];
        next->ep_square = SQ_NONE;
    }

    if (next->castlings) {
        // The mask of dest covers a rook captured on its home square. Only rights still held are
        // hashed out: with castlings 15 and m 3, entry 3 is XORed in and 12 remains.
        const int m = board->castling_mask[from] | board->castling_mask[dest];
        if (m & next->castlings) {
            key ^= ZobristCastling[next->castlings & m];
            next->castlings &= ~m;
        }
    }

    if (move_type(move) != CASTLING) shift_piece(board, piece, from, to);

    if (piece_type(piece) == PAWN) {
        // Only a double step gives 16: e2-e4 is 12 ^ 28, whereas e2-e3 is 12 ^ 20 = 24.
        if ((from ^ to) == 16) {
            const square_t e = square_t(to - pawn_direction(us));
            // The square is recorded only if an enemy pawn attacks it, for e2-e4 one on d4 or f4.
            // Otherwise equal positions would get different keys and repetitions would be missed.
            if (PawnMoves[us][e] & pieces_bb(board, them, PAWN)) {
                next->ep_square = e;
                key ^= ZobristEnPassant[sq_file(to)];
            }
        } else if (move_type(move) == PROMOTION) {
            const piece_t np = create_piece(us, promotion_type(move));
            // The pawn leaves the board and the new piece enters in the next free slot, which is
            // the third when the promotion also captures.
            change.to[0] = SQ_NONE;
            change.piece[change.count] = int8_t(np);
            change.from[change.count] = SQ_NONE;
            change.to[change.count] = int8_t(to);
            change.count++;
            remove_piece(board, piece, to);
            place_piece(board, np, to);
            // Cancels the target-square term XORed in below, so the pawn key loses just the
            // origin.
            next->pawn_key ^= ZobristPsq[piece][to];
            key ^= ZobristPsq[piece][to] ^ ZobristPsq[np][to];
            next->material[us] += PieceScores[MIDGAME][np];
            // The counts have already changed: a second queen adds entry 1, and going from 8 pawns
            // to 7 drops entry 7.
            next->material_key ^= ZobristPsq[np][board->piece_count[np] - 1] ^
                                  ZobristPsq[piece][board->piece_count[piece]];
        }
        next->pawn_key ^= ZobristPsq[piece][from] ^ ZobristPsq[piece][to];
        next->rule50 = 0;
    }

    next->captured_piece = int8_t(captured);
    next->board_key = key;

    // A false gives_check skips the attack search and records no checkers, so a wrong flag makes
    // in_check wrong too.
    next->checkers = gives_check
                         ? attackers_to(board, get_king_square(board, them), occupancy_bb(board)) &
                               board->color_bb[us]
                         : 0;
    board->side_to_move = int8_t(them);
    set_check(board, next);

    // Repetition: compare with positions of the same side to move since the last irreversible move.
    next->repetition = 0;
    // Captures and pawn moves reset one counter and null moves the other, so nothing beyond them
    // is compared. The chain must reach n records back.
    const int n = next->rule50 < next->plies_from_null ? next->rule50 : next->plies_from_null;
    if (n >= 4) {
        // This record is two plies back, so the first step in the loop reaches four, the shortest
        // possible repetition.
        const boardstack_t *st = old->prev;
        for (int d = 4; d <= n; d += 2) {
            st = st->prev->prev;
            if (st->board_key == key) {
                // The distance is negative when the earlier position was itself a repetition:
                // shuffling knights out and back gives 4, doing it again gives -4.
                next->repetition = st->repetition ? -d : d;
                break;
            }
        }
    }
}

void undo_move(board_t *board, move_t move) {
    const boardstack_t *st = board->stack;
    const color_t us = board->side_to_move ^ 1;
    board->side_to_move = int8_t(us);
    const square_t from = from_sq(move), to = to_sq(move);

    if (move_type(move) == CASTLING) {
        square_t kd, rd;
        castling_squares(us, from, to, &kd, &rd);
        const piece_t king = create_piece(us, KING), rook = create_piece(us, ROOK);
        remove_piece(board, king, kd);
        remove_piece(board, rook, rd);
        place_piece(board, king, from);
        place_piece(board, rook, to);
    } else {
        if (move_type(move) == PROMOTION) {
            // Turns the piece back into a pawn first, so that the shift below returns a pawn.
            remove_piece(board, board->squares[to], to);
            place_piece(board, create_piece(us, PAWN), to);
        }
        shift_piece(board, board->squares[to], to, from);
        // The captured piece returns only after the mover has left, since both usually share the
        // square.
        if (st->captured_piece) {
            const square_t capsq =
                move_type(move) == EN_PASSANT ? square_t(to - pawn_direction(us)) : to;
            place_piece(board, st->captured_piece, capsq);
        }
    }
    // Keys, rights, counters and checkers come back with the older record; nothing is recomputed.
    board->stack = st->prev;
    board->ply--;
}

// The side to move must not be in check, as passing would leave its king to be taken. The whole
// record is copied before prev is set, and ply stays unchanged here and in the undo.
void do_null_move(board_t *board, boardstack_t *next) {
    *next = *board->stack;
    next->change.count = 0;
    next->prev = board->stack;
    board->stack = next;
    if (next->ep_square != SQ_NONE) {
        next->board_key ^= ZobristEnPassant[sq_file(next->ep_square)];
        next->ep_square = SQ_NONE;
    }
    next->board_key ^= ZobristBlackToMove;
    next->rule50++;
    // Keeps later repetition searches from looking back across the null move.
    next->plies_from_null = 0;
    board->side_to_move ^= 1;
    set_check(board, next);
    next->repetition = 0;
}

void undo_null_move(board_t *board) {
    board->stack = board->stack->prev;
    board->side_to_move ^= 1;
}
