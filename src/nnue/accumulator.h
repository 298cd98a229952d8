// The hidden layer of each side, kept across moves: a full computation from a board, and an
// update from what one move changed. Templates over the kernels, so that tests can set the
// plain and the SIMD versions side by side.
#pragma once

#include "board/board.h"
#include "nnue/kernels.h"
#include "nnue/network.h"

namespace nnue {

// Room for the widest network the loader takes; a network uses the first `hidden` values.
struct alignas(64) accumulator_t {
    int16_t values[2][MAX_HIDDEN]; // by the colour whose view it is
};

// The input of a piece on a square, seen from `side`: own pieces first, the board turned for
// Black. Inputs are not relative to the king, so a king move is an update like any other.
inline int feature_index(color_t side, piece_t piece, square_t square) {
    const int theirs = piece_color(piece) != side;
    return theirs * 384 + (piece_type(piece) - PAWN) * 64 + (side == WHITE ? square : square ^ 56);
}

inline const int16_t *feature_row(const network_t *net, color_t side, piece_t piece,
                                  square_t square) {
    return net->feature_weights.data() +
           size_t(feature_index(side, piece, square)) * size_t(net->hidden);
}

template <class K = simd>
void refresh(accumulator_t *acc, const board_t *board, const network_t *net) {
    for (color_t side = WHITE; side <= BLACK; ++side) {
        // Batches of a list's size: a lenient set-up may hold more pieces than a game can.
        const int16_t *from = net->feature_bias.data();
        row_list_t adds;
        adds.count = 0;
        for (bitboard_t b = occupancy_bb(board); b;) {
            const square_t s = bb_pop_first_sq(&b);
            adds.rows[adds.count++] = feature_row(net, side, piece_on(board, s), s);
            if (adds.count == 32 && b) {
                K::refresh(acc->values[side], from, adds, net->hidden);
                from = acc->values[side];
                adds.count = 0;
            }
        }
        K::refresh(acc->values[side], from, adds, net->hidden);
    }
}

// `out` is `in` after the move whose changes `change` records.
template <class K = simd>
void apply_change(accumulator_t *out, const accumulator_t *in, const board_change_t &change,
                  const network_t *net) {
    for (color_t side = WHITE; side <= BLACK; ++side) {
        row_list_t adds, subs;
        adds.count = subs.count = 0;
        for (int k = 0; k < change.count; ++k) {
            const piece_t piece = change.piece[k];
            if (change.from[k] != SQ_NONE)
                subs.rows[subs.count++] = feature_row(net, side, piece, change.from[k]);
            if (change.to[k] != SQ_NONE)
                adds.rows[adds.count++] = feature_row(net, side, piece, change.to[k]);
        }
        K::update(out->values[side], in->values[side], adds, subs, net->hidden);
    }
}

// The network's output in centipawns from the side to move's view, unbounded, from the head of
// the position's piece count.
template <class K = simd>
int64_t output_cp(const accumulator_t &acc, color_t side_to_move, int pieces,
                  const network_t *net) {
    const int16_t *us = acc.values[side_to_move], *them = acc.values[side_to_move ^ 1];
    const int bucket = output_bucket(pieces, net->buckets);
    const int16_t *weights = net->bucket_weights(bucket);
    int64_t out;
    if (net->activation == SCRELU)
        // The squares carry one QA too many; the division truncates toward zero.
        out = K::output_screlu(us, them, weights, net->hidden) / QA;
    else
        out = K::output(us, them, weights, net->hidden);
    out += net->output_bias[size_t(bucket)];
    return out * SCALE / (int64_t(QA) * QB);
}

// Accumulators of the positions on the line from the root, one per ply. An entry made by a move
// is computed only when an evaluation needs it, from the nearest computed one before it.
constexpr int STACK_SIZE = 256;

struct alignas(64) stack_entry_t {
    accumulator_t acc;
    const boardstack_t *state; // the position's state record, whose change leads here
    bool computed;
};

struct accumulator_stack_t {
    stack_entry_t entries[STACK_SIZE];
    int32_t top;
};

// Starts a line at the board's position, computed at once.
void stack_reset(accumulator_stack_t *stack, const board_t *board, const network_t *net);

// After a move or a null move made on `board` (its state record is the new position's).
inline void stack_push(accumulator_stack_t *stack, const board_t *board) {
    stack_entry_t *e = &stack->entries[++stack->top];
    e->state = board->stack;
    e->computed = false;
}

inline void stack_pop(accumulator_stack_t *stack) { --stack->top; }

// The accumulator of the line's last position, brought up to date.
const accumulator_t &stack_current(accumulator_stack_t *stack, const network_t *net);

} // namespace nnue
