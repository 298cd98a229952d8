#include "nnue/accumulator.h"

namespace nnue {

void cache_clear(king_cache_t *cache, const network_t *net) {
    const size_t bytes = size_t(net->hidden) * sizeof(int16_t);
    for (color_t side = WHITE; side <= BLACK; ++side)
        for (int bucket = 0; bucket < net->king_buckets; ++bucket)
            for (cache_entry_t &e : cache->entries[side][bucket]) {
                std::memcpy(e.values, net->feature_bias.data(), bytes);
                std::memset(e.pieces, 0, sizeof e.pieces);
            }
}

void stack_reset(accumulator_stack_t *stack, const board_t *board, const network_t *net) {
    stack->top = 0;
    stack_entry_t *root = &stack->entries[0];
    if (net->input_kind == INPUT_KIND_KING_BUCKETS) {
        cache_clear(&stack->cache, net);
        for (color_t side = WHITE; side <= BLACK; ++side)
            refresh_from_cache(&root->acc, &stack->cache, board, side, net);
    } else {
        refresh(&root->acc, board, net);
    }
    root->state = board->stack;
    root->computed[WHITE] = root->computed[BLACK] = true;
}

const accumulator_t &stack_current(accumulator_stack_t *stack, const board_t *board,
                                   const network_t *net) {
    stack_entry_t *entries = stack->entries;
    const int top = stack->top;
    for (color_t side = WHITE; side <= BLACK; ++side) {
        if (entries[top].computed[side]) continue;
        // Down to the nearest computed entry (the root always is), unless the side's king
        // changed its view on the way: then no entry below helps, and the cache does.
        int k = top;
        bool new_view = false;
        for (;; --k) {
            if ((new_view = changes_view(net, entries[k].state->change, side))) break;
            if (entries[k - 1].computed[side]) break;
        }
        if (new_view) {
            refresh_from_cache(&entries[top].acc, &stack->cache, board, side, net);
            entries[top].computed[side] = true;
            continue;
        }
        // Every entry on the way up is kept for the siblings; the view is the board's all along.
        const king_view_t view = king_view(net, board, side);
        for (; k <= top; ++k) {
            apply_change(&entries[k].acc, &entries[k - 1].acc, entries[k].state->change, side, view,
                         net);
            entries[k].computed[side] = true;
        }
    }
    return entries[top].acc;
}

} // namespace nnue
