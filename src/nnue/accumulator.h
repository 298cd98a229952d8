// The hidden layer of each side, kept across moves: a full computation from a board, an update
// from what one move changed, and, where a king's move changes its side's inputs, a refresh from
// a cache of each king bucket's last accumulator. Templates over the kernels, so that tests can
// set the plain and the SIMD versions side by side.
#pragma once

#include <cstring>

#include "board/board.h"
#include "nnue/kernels.h"
#include "nnue/network.h"

namespace nnue {

// Room for the widest network the loader takes; a network uses the first `hidden` values.
struct alignas(64) accumulator_t {
    int16_t values[2][MAX_HIDDEN]; // by the colour whose view it is
};

// How a side sees the board, given its own king: the set of inputs (the king's bucket) and the
// file flip (7 when the king stands on files e-h, so that it stands on a-d after it, else 0).
// Inputs by piece and square alone have one set and no flip: a king move is an update like any
// other.
struct king_view_t {
    int bucket;
    int flip;
    bool operator==(const king_view_t &) const = default;
};

inline king_view_t king_view(const network_t *net, color_t side, square_t king) {
    if (net->input_kind != INPUT_KIND_KING_BUCKETS) return {0, 0};
    const int s = side == WHITE ? king : king ^ 56;
    const int flip = (s & 4) ? 7 : 0;
    return {net->king_layout[(s >> 3) * 4 + ((s & 7) ^ flip)], flip};
}

inline king_view_t king_view(const network_t *net, const board_t *board, color_t side) {
    if (net->input_kind != INPUT_KIND_KING_BUCKETS) return {0, 0};
    return king_view(net, side, get_king_square(board, side));
}

// The input of a piece on a square seen from `side` with its king's view: the view's set, own
// pieces first, the board turned by rank for Black and by file where the view flips.
inline int feature_index(color_t side, piece_t piece, square_t square, king_view_t view) {
    const int theirs = piece_color(piece) != side;
    const int s = (side == WHITE ? square : square ^ 56) ^ view.flip;
    return view.bucket * INPUTS + theirs * 384 + (piece_type(piece) - PAWN) * 64 + s;
}

inline const int16_t *feature_row(const network_t *net, color_t side, piece_t piece,
                                  square_t square, king_view_t view) {
    return net->feature_weights.data() +
           size_t(feature_index(side, piece, square, view)) * size_t(net->hidden);
}

// Whether the move's changes take `side`'s king to another view (another bucket, or across the
// mirror line): then every input of that side is another one, and only a refresh follows.
inline bool changes_view(const network_t *net, const board_change_t &change, color_t side) {
    if (net->input_kind != INPUT_KIND_KING_BUCKETS) return false;
    const piece_t king = create_piece(side, KING);
    for (int k = 0; k < change.count; ++k)
        if (change.piece[k] == king)
            return !(king_view(net, side, change.from[k]) == king_view(net, side, change.to[k]));
    return false;
}

// The rows a kernel call takes at most.
constexpr int LIST_ROWS = int(sizeof(row_list_t::rows) / sizeof(row_list_t::rows[0]));

// One side's half from nothing.
template <class K = simd>
void refresh_side(accumulator_t *acc, const board_t *board, color_t side, const network_t *net) {
    const king_view_t view = king_view(net, board, side);
    // Batches of a list's size: a lenient set-up may hold more pieces than a game can.
    const int16_t *from = net->feature_bias.data();
    row_list_t adds;
    adds.count = 0;
    for (bitboard_t b = occupancy_bb(board); b;) {
        const square_t s = bb_pop_first_sq(&b);
        adds.rows[adds.count++] = feature_row(net, side, piece_on(board, s), s, view);
        if (adds.count == LIST_ROWS && b) {
            K::refresh(acc->values[side], from, adds, net->hidden);
            from = acc->values[side];
            adds.count = 0;
        }
    }
    K::refresh(acc->values[side], from, adds, net->hidden);
}

template <class K = simd>
void refresh(accumulator_t *acc, const board_t *board, const network_t *net) {
    for (color_t side = WHITE; side <= BLACK; ++side) refresh_side<K>(acc, board, side, net);
}

// `out`'s half of `side` is `in`'s after the move whose changes `change` records, which leaves
// that side's view (`view`) as it was.
template <class K = simd>
void apply_change(accumulator_t *out, const accumulator_t *in, const board_change_t &change,
                  color_t side, king_view_t view, const network_t *net) {
    row_list_t adds, subs;
    adds.count = subs.count = 0;
    for (int k = 0; k < change.count; ++k) {
        const piece_t piece = change.piece[k];
        if (change.from[k] != SQ_NONE)
            subs.rows[subs.count++] = feature_row(net, side, piece, change.from[k], view);
        if (change.to[k] != SQ_NONE)
            adds.rows[adds.count++] = feature_row(net, side, piece, change.to[k], view);
    }
    K::update(out->values[side], in->values[side], adds, subs, net->hidden);
}

// The last half of one side made with one view, and the pieces it was made from.
struct alignas(64) cache_entry_t {
    int16_t values[MAX_HIDDEN];
    bitboard_t pieces[2][6]; // by colour and piece type, pawns first
};

// One entry per side, king bucket and file flip. A king that comes back to a view it had finds
// most of its pieces where they were: the refresh applies only the difference.
struct king_cache_t {
    cache_entry_t entries[2][MAX_KING_BUCKETS][2];
};

// Every entry of the network's buckets holds no pieces: the bias alone.
void cache_clear(king_cache_t *cache, const network_t *net);

// `side`'s half of `acc` for the board, through that side's cache entry for its view, which is
// brought to the board's pieces.
template <class K = simd>
void refresh_from_cache(accumulator_t *acc, king_cache_t *cache, const board_t *board, color_t side,
                        const network_t *net) {
    const king_view_t view = king_view(net, board, side);
    cache_entry_t *e = &cache->entries[side][view.bucket][view.flip != 0];
    row_list_t adds, subs;
    adds.count = subs.count = 0;
    const auto flush = [&] {
        K::update(e->values, e->values, adds, subs, net->hidden);
        adds.count = subs.count = 0;
    };
    for (color_t c = WHITE; c <= BLACK; ++c)
        for (piecetype_t t = PAWN; t <= KING; ++t) {
            const bitboard_t now = pieces_bb(board, c, t), was = e->pieces[c][t - PAWN];
            const piece_t piece = create_piece(c, t);
            for (bitboard_t b = now & ~was; b;) {
                adds.rows[adds.count++] = feature_row(net, side, piece, bb_pop_first_sq(&b), view);
                if (adds.count == LIST_ROWS) flush();
            }
            for (bitboard_t b = was & ~now; b;) {
                subs.rows[subs.count++] = feature_row(net, side, piece, bb_pop_first_sq(&b), view);
                if (subs.count == LIST_ROWS) flush();
            }
            e->pieces[c][t - PAWN] = now;
        }
    if (adds.count || subs.count) flush();
    std::memcpy(acc->values[side], e->values, size_t(net->hidden) * sizeof(int16_t));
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
// is computed only when an evaluation needs it, each side's half from the nearest computed one
// before it, or from the cache where the side's king changed its view on the way.
constexpr int STACK_SIZE = 256;

struct alignas(64) stack_entry_t {
    accumulator_t acc;
    const boardstack_t *state; // the position's state record, whose change leads here
    bool computed[2];          // by side
};

struct accumulator_stack_t {
    stack_entry_t entries[STACK_SIZE];
    int32_t top;
    // Last, untouched by networks without king buckets: the pages of a calloc'd worker stay
    // unused.
    king_cache_t cache;
};

// Starts a line at the board's position, computed at once; a king-bucketed network's cache
// starts empty (it may hold another network's values).
void stack_reset(accumulator_stack_t *stack, const board_t *board, const network_t *net);

// After a move or a null move made on `board` (its state record is the new position's).
inline void stack_push(accumulator_stack_t *stack, const board_t *board) {
    stack_entry_t *e = &stack->entries[++stack->top];
    e->state = board->stack;
    e->computed[WHITE] = e->computed[BLACK] = false;
}

inline void stack_pop(accumulator_stack_t *stack) { --stack->top; }

// The accumulator of the line's last position, which is `board`'s, brought up to date.
const accumulator_t &stack_current(accumulator_stack_t *stack, const board_t *board,
                                   const network_t *net);

} // namespace nnue
