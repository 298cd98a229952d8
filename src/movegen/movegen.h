// Move lists, the non-staged generators and perft.
#pragma once

#include "board/board.h"

struct extmove_t {
    uint32_t move;
    int16_t score;
};

constexpr int MAX_MOVES = 256;

struct movelist_t {
    extmove_t moves[MAX_MOVES];
    extmove_t *end;

    size_t size() const { return size_t(end - moves); }
};

// Pseudo-legal moves of a side not in check, castling included.
extmove_t *generate_classic(extmove_t *list, const board_t *board);
// Pseudo-legal replies to a check.
extmove_t *generate_evasions(extmove_t *list, const board_t *board);
// Exactly the legal moves.
extmove_t *generate_all(extmove_t *list, const board_t *board);

inline void list_all(movelist_t *list, const board_t *board) {
    list->end = generate_all(list->moves, board);
}

uint64_t perft(board_t *board, int depth);
// Runs perft to `depth` and prints the report line.
void perft_report(board_t *board, int depth);
