// Whether a move code, read from the hash table or a killer slot, is one the generators would list
// here. It lives with the generators because its rare kinds are checked against their list.
#include "movegen/movegen.h"

bool move_is_pseudo_legal(const board_t *board, move_t move) {
    if (move_type(move) != NORMAL_MOVE) {
        // Rare kinds: compare against the generated list rather than duplicate the rules.
        movelist_t list;
        list.end = in_check(board) ? generate_evasions(list.moves, board)
                                   : generate_classic(list.moves, board);
        for (const extmove_t *e = list.moves; e < list.end; ++e)
            if (e->move == uint32_t(move)) return true;
        return false;
    }
    if (move & 0x3000) return false;

    const color_t us = board->side_to_move, them = us ^ 1;
    const square_t from = from_sq(move), to = to_sq(move);
    const piece_t piece = board->squares[from];
    const bitboard_t occupied = occupancy_bb(board);

    if (piece == NO_PIECE || piece_color(piece) != us) return false;
    if (board->color_bb[us] & square_bb(to)) return false;

    if (piece_type(piece) == PAWN) {
        if (sq_rank(to) == 0 || sq_rank(to) == 7) return false;
        const int up = pawn_direction(us);
        const bool capture = (PawnMoves[us][from] & square_bb(to) & board->color_bb[them]) != 0;
        const bool push = to == from + up && empty_square(board, to);
        const bool doublePush = to == from + 2 * up && relative_sq_rank(from, us) == 1 &&
                                empty_square(board, square_t(from + up)) && empty_square(board, to);
        if (!capture && !push && !doublePush) return false;
    } else if (!(piece_moves(piece_type(piece), from, occupied) & square_bb(to)))
        return false;

    const bitboard_t checkers = board->stack->checkers;
    if (!checkers) return true;
    if (piece_type(piece) == KING) return !attacked_by(board, to, them, occupied ^ square_bb(from));
    if (more_than_one(checkers)) return false;
    const square_t c = bb_first_sq(checkers);
    return (between_squares(c, get_king_square(board, us)) | square_bb(c)) & square_bb(to);
}
