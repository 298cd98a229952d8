// Text forms of positions and moves for tests: a FEN writer and a lookup of moves by notation.
#pragma once

#include <string>

#include "board/board.h"

// FEN of the board; castling rights are written as rook files (HAha), which set_board reads in
// both modes, so the text rebuilds the same position.
std::string board_to_fen(const board_t *board);

// The legal move of the board written `text` in its own castling notation, or NO_MOVE.
move_t find_move(const board_t *board, const std::string &text);
