// Move lists, the non-staged generators, what needs them (pseudo-legality of a stored move, the
// draw verdict) and perft.
#pragma once

#include <atomic>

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

// List writers shared by the generators and the move picker.
inline extmove_t *push_move(extmove_t *list, move_t m) {
    list->move = uint32_t(m);
    return list + 1;
}

// Moves onto every square of `targets` from the square `offset` behind it.
inline extmove_t *push_by_destination(extmove_t *list, bitboard_t targets, int offset) {
    while (targets) {
        const square_t to = bb_pop_first_sq(&targets);
        list = push_move(list, create_move(square_t(to - offset), to));
    }
    return list;
}

// Promotions onto `targets`: queen, rook, bishop, knight, or the queen alone.
inline extmove_t *push_promotions(extmove_t *list, bitboard_t targets, int offset,
                                  bool queen_only = false) {
    while (targets) {
        const square_t to = bb_pop_first_sq(&targets), from = square_t(to - offset);
        list = push_move(list, create_promotion(from, to, QUEEN));
        if (!queen_only)
            for (piecetype_t t : {ROOK, BISHOP, KNIGHT})
                list = push_move(list, create_promotion(from, to, t));
    }
    return list;
}

inline extmove_t *push_from(extmove_t *list, square_t from, bitboard_t targets) {
    while (targets) list = push_move(list, create_move(from, bb_pop_first_sq(&targets)));
    return list;
}

// Moves of the side's pieces from knights up to `last` onto `targets`, type by type, each piece
// from the lowest square up.
inline extmove_t *push_piece_moves(extmove_t *list, const board_t *board, color_t us,
                                   piecetype_t last, bitboard_t targets) {
    const bitboard_t occupied = occupancy_bb(board);
    for (piecetype_t t = KNIGHT; t <= last; ++t)
        for (bitboard_t b = pieces_bb(board, us, t); b;) {
            const square_t from = bb_pop_first_sq(&b);
            list = push_from(list, from, piece_moves(t, from, occupied) & targets);
        }
    return list;
}

// A right that is still held and whose path is empty; attacked squares are tested later.
inline bool castling_open(const board_t *board, int right) {
    return (board->stack->castlings & right) &&
           !(board->castling_path[right] & occupancy_bb(board));
}

// Castling moves, king side first, encoded as the king taking its own rook.
inline extmove_t *push_castlings(extmove_t *list, const board_t *board) {
    const color_t us = board->side_to_move;
    const square_t k = get_king_square(board, us);
    for (int right : {us == WHITE ? WHITE_OO : BLACK_OO, us == WHITE ? WHITE_OOO : BLACK_OOO})
        if (castling_open(board, right))
            list = push_move(list, create_castling(k, board->castling_rook_square[right]));
    return list;
}

// Pseudo-legal moves of a side not in check, castling included.
extmove_t *generate_classic(extmove_t *list, const board_t *board);
// Pseudo-legal replies to a check.
extmove_t *generate_evasions(extmove_t *list, const board_t *board);
// Exactly the legal moves.
extmove_t *generate_all(extmove_t *list, const board_t *board);

inline void list_all(movelist_t *list, const board_t *board) {
    list->end = generate_all(list->moves, board);
}

// Whether a move code from elsewhere (the hash table, a killer slot, a ponder guess) could have
// been generated here: out of check exactly generate_classic's moves; in check a reply to it, a
// king step being tested against the attacked squares.
bool move_is_pseudo_legal(const board_t *board, move_t move);

// A draw by the fifty-move rule (unless the hundredth ply gives mate) or by a repetition: of a
// position met fewer than `ply` plies back (inside the searched line), or a third occurrence.
bool game_is_drawn(const board_t *board, int ply);

// Leaves of the move tree to `depth`. Once `*stopped` (when given) is true the count ends
// early with a partial total, which the caller must then discard.
uint64_t perft(board_t *board, int depth, const std::atomic<bool> *stopped = nullptr);
