// Text forms of moves for tests: a lookup of moves by notation (board_fen writes positions).
#pragma once

#include <string>

#include "board/board.h"

// The legal move of the board written `text` in its own castling notation, or NO_MOVE.
move_t find_move(const board_t *board, const std::string &text);
