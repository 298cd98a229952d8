// What the search learns about moves during one search, for ordering and reducing them: the
// quiet history, the continuation history, the counter moves and the killers. Each table is one
// type with its index, its update, its score and its clearing; the bonus a cut-off earns and the
// gravity that bounds an entry are stated once here for every scored table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "board/board.h"
#include "search/params.h"

// The bonus of a quiet move that caused a cut-off at `depth` (the quiets tried before it get its
// negation). With a linear slope: slope x depth - offset, at least 0 and at most the cap, so a
// deeper cut-off never counts for less. Without (slope 0, the designed set): scale x depth^2 up
// to the set's depth, and the flat deep bonus beyond.
inline int history_bonus(const search_params_t &params, int depth) {
    if (params.history_linear_slope)
        return std::clamp(params.history_linear_slope * depth - params.history_linear_offset, 0,
                          params.history_linear_cap);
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

// Capture history: how often a capture caused a cut-off, by the moving piece's code, its
// destination and the type of the piece it takes (a pawn for en passant, none for a promotion
// to an empty square).
struct capture_history_t {
    int32_t table[16][64][8];

    int32_t &at(const board_t *board, move_t m) {
        return table[board->squares[from_sq(m)]][to_sq(m)][piece_type(board->squares[to_sq(m)])];
    }
    int32_t at(const board_t *board, move_t m) const {
        return table[board->squares[from_sq(m)]][to_sq(m)][piece_type(board->squares[to_sq(m)])];
    }
    void update(const board_t *board, move_t m, int bonus) { history_update(&at(board, m), bonus); }
    void clear() { std::memset(table, 0, sizeof table); }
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

// Correction history: how far searches landed from the static evaluation, by the pawn structure
// and by each side's other pieces, learned as the search goes and added to the evaluation of
// positions that share them. Entries are in 1/CORRECTION_GRAIN centipawns and bounded by
// gravity within +-CORRECTION_LIMIT (256 cp).
constexpr int CORRECTION_SIZE = 16384;
constexpr int32_t CORRECTION_GRAIN = 16;
constexpr int32_t CORRECTION_LIMIT = 256 * CORRECTION_GRAIN;

struct correction_history_t {
    int16_t pawn[2][CORRECTION_SIZE];
    int16_t non_pawn[2][2][CORRECTION_SIZE]; // by the side to move, then the pieces' colour

    // The key of one side's pieces other than pawns (kings included), from the board itself:
    // a dozen lookups, cheaper than keeping it through every move.
    static hashkey_t non_pawn_key(const board_t *board, color_t c) {
        hashkey_t key = 0;
        for (piecetype_t t = KNIGHT; t <= KING; ++t)
            for (bitboard_t b = pieces_bb(board, c, t); b; b &= b - 1)
                key ^= ZobristPsq[create_piece(c, t)][bb_first_sq(b)];
        return key;
    }
    struct slots_t {
        int16_t *pawn, *white, *black;
    };
    slots_t slots(const board_t *board) {
        const color_t us = board->side_to_move;
        return {&pawn[us][board->stack->pawn_key % CORRECTION_SIZE],
                &non_pawn[us][WHITE][non_pawn_key(board, WHITE) % CORRECTION_SIZE],
                &non_pawn[us][BLACK][non_pawn_key(board, BLACK) % CORRECTION_SIZE]};
    }
    // The correction in centipawns, with the weights of the set (hundredths; 0 turns it off).
    static int correction(const slots_t &s, const search_params_t &p) {
        return (p.corr_pawn_weight * *s.pawn + p.corr_non_pawn_weight * (*s.white + *s.black)) /
               (100 * CORRECTION_GRAIN);
    }
    // A search of `depth` scored `diff` centipawns above the corrected evaluation: each table
    // moves toward it, more for deeper searches.
    static void update(const slots_t &s, int diff, int depth) {
        const int bonus = std::clamp(diff * CORRECTION_GRAIN * std::min(depth, 8) / 32,
                                     -CORRECTION_LIMIT / 4, CORRECTION_LIMIT / 4);
        for (int16_t *e : {s.pawn, s.white, s.black})
            *e = int16_t(*e + bonus - *e * (bonus < 0 ? -bonus : bonus) / CORRECTION_LIMIT);
    }
    void clear() { std::memset(this, 0, sizeof *this); }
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
