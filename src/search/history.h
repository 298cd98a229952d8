// What the search learns about moves during one search, for ordering and reducing them: the
// quiet history, the continuation history, the counter moves and the killers. Each table is one
// type with its index, its update, its score and its clearing; the bonus a cut-off earns and the
// gravity that bounds an entry are stated once here for every scored table.
#pragma once

#include <cstdint>
#include <cstring>

#include "board/board.h"
#include "search/params.h"

// The bonus of a quiet move that caused a cut-off at `depth` (the quiets tried before it get its
// negation): scale x depth^2 up to the set's depth, the flat deep bonus beyond.
inline int history_bonus(const search_params_t &params, int depth) {
    return depth <= params.history_depth ? params.history_scale * depth * depth
                                         : params.history_deep_bonus;
}

// Gravity: an entry moves by the bonus less its own value scaled by the bonus's size over
// HISTORY_GRAVITY, so that it stays within +-HISTORY_GRAVITY for any bonus that does, and recent
// results outweigh old ones.
constexpr int32_t HISTORY_GRAVITY = 16384;

inline void history_update(int32_t *entry, int bonus) {
    *entry += bonus - *entry * (bonus < 0 ? -bonus : bonus) / HISTORY_GRAVITY;
}

// The quiet history: by the side to move and the move's from and to squares (the low 12 bits of
// its code).
struct quiet_history_t {
    int32_t table[2][4096];

    int32_t &at(const board_t *board, move_t m) {
        return table[piece_color(board->squares[from_sq(m)])][m & 4095];
    }
    int32_t at(const board_t *board, move_t m) const {
        return table[piece_color(board->squares[from_sq(m)])][m & 4095];
    }
    // Its part in a quiet's ordering score and in its reduction.
    int32_t score(const board_t *board, move_t m) const { return at(board, m) / 2; }
    void update(const board_t *board, move_t m, int bonus) { history_update(&at(board, m), bonus); }
    void clear() { std::memset(table, 0, sizeof table); }
};

// One slice of the continuation history: the entries for the move after a given one, by the
// moving piece's code and its destination.
typedef int32_t piece_history_t[16][64];

// The continuation history: a slice per (piece code, destination) of the move before. A node
// reads the slices of the moves one and two plies back (null after a null move).
struct continuation_history_t {
    piece_history_t table[16][64];
    // One bit per slice a move has selected since the last clearing: only those can be non-zero,
    // so only those need zeroing (most of the 4 MiB is never touched by a short search).
    uint64_t touched[16];

    // The slice that follows `m`, about to be made on `board`.
    piece_history_t *slice(const board_t *board, move_t m) {
        const int piece = board->squares[from_sq(m)];
        touched[piece] |= 1ull << to_sq(m);
        return &table[piece][to_sq(m)];
    }
    static int32_t score(const piece_history_t *slice, const board_t *board, move_t m) {
        return (*slice)[board->squares[from_sq(m)]][to_sq(m)] / 2;
    }
    static void update(piece_history_t *slice, const board_t *board, move_t m, int bonus) {
        history_update(&(*slice)[board->squares[from_sq(m)]][to_sq(m)], bonus);
    }
    void clear() {
        for (int piece = 0; piece < 16; ++piece) {
            for (uint64_t b = touched[piece]; b; b &= b - 1)
                std::memset(table[piece][bb_first_sq(b)], 0, sizeof(piece_history_t));
            touched[piece] = 0;
        }
    }
};

// Counter moves: the quiet that last refuted a move, by the piece on its destination and that
// square.
struct counter_moves_t {
    move_t table[16][64];

    // The counter of `prev`, on the board after it.
    move_t get(const board_t *board, move_t prev) const {
        const square_t to = to_sq(prev);
        return table[board->squares[to]][to];
    }
    void set(const board_t *board, move_t prev, move_t counter) {
        const square_t to = to_sq(prev);
        table[board->squares[to]][to] = counter;
    }
    void clear() { std::memset(table, 0, sizeof table); }
};

// Killers: the last two quiets that caused a cut-off at a ply, the latest first.
struct killers_t {
    move_t moves[2];

    void add(move_t m) {
        if (moves[0] != m) {
            moves[1] = moves[0];
            moves[0] = m;
        }
    }
    void clear() { moves[0] = moves[1] = NO_MOVE; }
};
