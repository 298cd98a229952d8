/*
 * Tells whether the captures on a move's target square leave the mover at least the threshold
 * ahead, without making any move. Sides alternate with their least valuable attacker, and the loop
 * stops once the outcome is settled.
 */
#include "board/board.h"
#include "board/psq.h"

bool see_greater_than(const board_t *board, move_t move, score_t threshold) {
    // Special moves count as an even exchange.
    if (move_type(move) != NORMAL_MOVE) return threshold <= 0;

    const square_t from = from_sq(move), to = to_sq(move);
    const boardstack_t *st = board->stack;
    const bitboard_t *bb = board->piecetype_bb;

    int16_t swap = int16_t(PieceScores[MIDGAME][board->squares[to]] - threshold);
    // Fails if even an unanswered capture falls short.
    if (swap < 0) return false;
    swap = int16_t(PieceScores[MIDGAME][board->squares[from]] - swap);
    // Passes if losing the mover is affordable: pawn takes knight at threshold 0 gives 81 - 351 =
    // -270.
    if (swap <= 0) return true;

    bitboard_t occupied = occupancy_bb(board) ^ square_bb(from) ^ square_bb(to);
    bitboard_t attackers = attackers_to(board, to, occupied) & occupied;
    color_t stm = piece_color(board->squares[from]) ^ 1;
    bitboard_t stmAttackers = attackers & board->color_bb[stm];
    if (!stmAttackers) return true;
    bool res = true;

    for (;;) {
        // Pinned pieces stay put while their pinners are on the board.
        if (st->pinners[stm ^ 1] & occupied) stmAttackers &= ~st->king_blockers[stm];
        if (!stmAttackers) return res;
        // res is the answer if the exchange stops after this side's capture.
        res = !res;

        piecetype_t t;
        bitboard_t b = 0;
        for (t = PAWN; t <= QUEEN; ++t)
            if ((b = stmAttackers & bb[t])) break;
        if (t > QUEEN) {
            // Only the king is left: it may take only if nothing defends the square any more.
            return (attackers & board->color_bb[stm ^ 1] & occupied) ? !res : res;
        }
        swap = int16_t(PieceScores[MIDGAME][t] - swap);
        // Knight takes a pawn guarded by a pawn, threshold 0: 81, then 351 - 81 = 270, then 81 -
        // 270 = -189, so the answer is false. Comparing with res lets the mover win exact ties.
        if (swap < int(res)) break;
        occupied ^= square_bb(bb_first_sq(b));
        // Removing a capturer may uncover a slider behind it; a knight uncovers none.
        if (t == PAWN || t == BISHOP || t == QUEEN)
            attackers |= bishop_moves(to, occupied) & (bb[BISHOP] | bb[QUEEN]);
        if (t == ROOK || t == QUEEN) attackers |= rook_moves(to, occupied) & (bb[ROOK] | bb[QUEEN]);

        stm ^= 1;
        attackers &= occupied;
        stmAttackers = attackers & board->color_bb[stm];
        if (!stmAttackers) break;
    }
    return res;
}
