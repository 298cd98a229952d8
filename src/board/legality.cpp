/*
 * Decides, before a move is made, whether it leaves the mover's own king exposed and whether it
 * checks the enemy king. Both tests only read the board and the king-blocker and check-square sets
 * of its current state record, so those must be up to date. Simple moves are settled from the
 * sets; castling, en passant and promotion disturb more than one square or piece, so attacks are
 * worked out afresh for them.
 */
#include "board/board.h"

// Does not read the checkers: when in check, the caller must pass moves that already answer it.
bool move_is_legal(const board_t *board, move_t move) {
    const color_t us = board->side_to_move, them = us ^ 1;
    const square_t from = from_sq(move), to = to_sq(move);
    const square_t k = get_king_square(board, us);
    const bitboard_t occupied = occupancy_bb(board);

    if (move_type(move) == CASTLING) {
        const int rank = us == WHITE ? 0 : 7;
        const square_t kd = create_sq(to > from ? 6 : 2, rank);
        if (kd != from) {
            const int step = kd > from ? -1 : 1;
            // Walks from the landing square back towards the king, leaving out its origin: e1 to
            // g1 tests g1, then f1.
            for (square_t s = kd; s != from; s = square_t(s + step))
                if (attacked_by(board, s, them, occupied)) return false;
        }
        // The castling rook may itself have been the shield: with the king on d1, its rook on b1
        // and an enemy rook on a1, lifting b1 opens the rank to c1.
        if (board->chess960 && (rook_moves(kd, occupied ^ square_bb(to)) &
                                (pieces_bb(board, them, ROOK) | pieces_bb(board, them, QUEEN))))
            return false;
        return true;
    }

    if (move_type(move) == EN_PASSANT) {
        const square_t cap = square_t(to - pawn_direction(us));
        // Two pawns leave their squares at once, which the blocker set cannot express, so lines to
        // the king are retraced.
        const bitboard_t o = (occupied ^ square_bb(from) ^ square_bb(cap)) | square_bb(to);
        const bitboard_t rq = pieces_bb(board, them, ROOK) | pieces_bb(board, them, QUEEN);
        const bitboard_t bq = pieces_bb(board, them, BISHOP) | pieces_bb(board, them, QUEEN);
        return !(rook_moves(k, o) & rq) && !(bishop_moves(k, o) & bq);
    }

    if (from == k) return !attacked_by(board, to, them, occupied);

    // A blocker may still slide along its pin: with the king on e1, e2-e4 stays on the line, while
    // e2-d3 leaves it.
    if (board->stack->king_blockers[us] & square_bb(from))
        return (LineBits[from][to] & square_bb(k)) != 0;
    return true;
}

bool move_gives_check(const board_t *board, move_t move) {
    const boardstack_t *st = board->stack;
    const color_t us = board->side_to_move, them = us ^ 1;
    const square_t from = from_sq(move), to = to_sq(move);
    const square_t ek = get_king_square(board, them);
    const bitboard_t occupied = occupancy_bb(board);

    if (st->check_squares[piece_type(board->squares[from])] & square_bb(to)) return true;
    // Discovered check: the piece leaves the line it was blocking.
    if ((st->king_blockers[them] & square_bb(from)) && !(LineBits[from][to] & square_bb(ek)))
        return true;

    switch (move_type(move)) {
    case NORMAL_MOVE: return false;
    case PROMOTION: {
        // The pawn's origin is vacated so that a queen on e8 sees through e7 to a king on e5.
        const bitboard_t o = occupied ^ square_bb(from);
        return (piece_moves(promotion_type(move), to, o) & square_bb(ek)) != 0;
    }
    case EN_PASSANT: {
        const square_t cap = create_sq(sq_file(to), sq_rank(from));
        const bitboard_t o = (occupied ^ square_bb(from) ^ square_bb(cap)) | square_bb(to);
        return (rook_moves(ek, o) & (pieces_bb(board, us, ROOK) | pieces_bb(board, us, QUEEN))) ||
               (bishop_moves(ek, o) & (pieces_bb(board, us, BISHOP) | pieces_bb(board, us, QUEEN)));
    }
    default: {
        const int rank = us == WHITE ? 0 : 7;
        const square_t kd = create_sq(to > from ? 6 : 2, rank);
        const square_t rd = create_sq(to > from ? 5 : 3, rank);
        if (!(PseudoMoves[ROOK][rd] & square_bb(ek))) return false;
        // OR comes after XOR because a landing square may equal an origin, as with a king already
        // on g1.
        const bitboard_t o =
            (occupied ^ square_bb(from) ^ square_bb(to)) | square_bb(kd) | square_bb(rd);
        return (rook_moves(rd, o) & square_bb(ek)) != 0;
    }
    }
}
