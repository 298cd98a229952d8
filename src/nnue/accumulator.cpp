#include "nnue/accumulator.h"

namespace nnue {

void stack_reset(accumulator_stack_t *stack, const board_t *board, const network_t *net) {
    stack->top = 0;
    stack_entry_t *root = &stack->entries[0];
    refresh(&root->acc, board, net);
    root->state = board->stack;
    root->computed = true;
}

const accumulator_t &stack_current(accumulator_stack_t *stack, const network_t *net) {
    stack_entry_t *entries = stack->entries;
    int k = stack->top;
    if (entries[k].computed) return entries[k].acc;
    // The root is always computed; every entry on the way up is kept for the siblings.
    while (!entries[k - 1].computed) --k;
    for (; k <= stack->top; ++k) {
        apply_change(&entries[k].acc, &entries[k - 1].acc, entries[k].state->change, net);
        entries[k].computed = true;
    }
    return entries[stack->top].acc;
}

} // namespace nnue
