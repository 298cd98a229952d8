/*
 * Finds a move by listing the board's moves and comparing each one's text in the board's castling
 * notation.
 */
#include "support/fen_writer.h"

#include "movegen/movegen.h"
#include "support/helpers.h"

move_t find_move(const board_t *board, const std::string &text) {
    movelist_t list;
    list_all(&list, board);
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        if (text == move_text(move_t(e->move), board->chess960)) return move_t(e->move);
    return NO_MOVE;
}
