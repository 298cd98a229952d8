// The draw verdict lives beside the generator because a fifty-move draw gives way to a mate
// delivered on the hundredth ply, which only a move list can tell.
#include "movegen/movegen.h"

bool game_is_drawn(const board_t *board, int ply) {
    const boardstack_t *st = board->stack;
    if (st->rule50 >= 100) {
        // A mate given on the hundredth ply still counts as mate.
        if (!st->checkers) return true;
        movelist_t list;
        if (generate_all(list.moves, board) != list.moves) return true;
    }
    return st->repetition != 0 && st->repetition < ply;
}
