/*
 * Writes a board out as FEN text and finds a legal move by its notation. Neither changes the
 * board. The lookup has no parser of its own: it prints each legal move and compares the texts, so
 * the spelling must match exactly.
 */
#include "support/fen_writer.h"

#include "movegen/movegen.h"
#include "support/helpers.h"

std::string board_to_fen(const board_t *board) {
    // Indexed by piece code: white is 1 to 6 and black 9 to 14, so blanks fill 0, 7 and 8.
    static const char letters[] = " PNBRQK  pnbrqk";
    const boardstack_t *st = board->stack;
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int gap = 0;
        for (int file = 0; file < 8; ++file) {
            const piece_t p = board->squares[create_sq(file, rank)];
            if (p == NO_PIECE) {
                ++gap;
                continue;
            }
            if (gap) fen += char('0' + gap);
            gap = 0;
            fen += letters[p];
        }
        if (gap) fen += char('0' + gap);
        if (rank) fen += '/';
    }
    fen += board->side_to_move == WHITE ? " w " : " b ";

    std::string rights;
    for (int right : {WHITE_OO, WHITE_OOO, BLACK_OO, BLACK_OOO})
        if (st->castlings & right) {
            const char file = char('a' + sq_file(board->castling_rook_square[right]));
            // Relies on both white rights having lower values than the black ones.
            rights += right <= WHITE_OOO ? char(file - 'a' + 'A') : file;
        }
    fen += rights.empty() ? "-" : rights;

    fen += ' ';
    if (st->ep_square == SQ_NONE)
        fen += '-';
    else {
        fen += char('a' + sq_file(st->ep_square));
        fen += char('1' + sq_rank(st->ep_square));
    }
    // Plies 0 and 1 both give move 1, ply 2 gives move 2.
    fen += ' ' + std::to_string(st->rule50) + ' ' + std::to_string(board->ply / 2 + 1);
    return fen;
}

move_t find_move(const board_t *board, const std::string &text) {
    movelist_t list;
    list_all(&list, board);
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        if (text == move_text(move_t(e->move), board->chess960)) return move_t(e->move);
    return NO_MOVE;
}
