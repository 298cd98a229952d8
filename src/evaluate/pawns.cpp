/*
 * Scores the pawn structure of both colours and keeps the result in a table supplied by the
 * caller. A probe looks up the slot for the pawn key and, when another structure holds it,
 * overwrites it. The attack sets of both colours are filled in before scoring, because the
 * per-pawn terms read them back from the entry. The stored value is White's sum minus Black's,
 * whoever is to move.
 */
#include "evaluate/pawns.h"

namespace {

constexpr scorepair_t Backward = create_scorepair(-5, -4);
constexpr scorepair_t BackwardOpen = create_scorepair(-16, -18);
constexpr scorepair_t Doubled = create_scorepair(-21, -41);
constexpr scorepair_t Isolated = create_scorepair(-10, -22);

// Every square on the same file strictly ahead of the set, for the colour.
inline bitboard_t forward_fill(bitboard_t b, color_t c) {
    // Shifts of 8, 16 and 32 spread each bit to the edge of the board, and the last shift leaves
    // out the starting square: a white pawn on e2 gives e3 to e8.
    if (c == WHITE) {
        b |= b << 8;
        b |= b << 16;
        b |= b << 32;
        return b << 8;
    }
    b |= b >> 8;
    b |= b >> 16;
    b |= b >> 32;
    return b >> 8;
}

scorepair_t evaluate_side(pawn_entry_t *entry, bitboard_t ours, bitboard_t theirs, color_t c) {
    const color_t e = c ^ 1;
    scorepair_t value = 0;

    for (bitboard_t b = ours; b;) {
        square_t s = bb_pop_first_sq(&b);
        bitboard_t sb = square_bb(s);
        bitboard_t ahead = forward_fill(sb, c);
        bitboard_t stop = shift_forward(sb, c);
        int rank = relative_sq_rank(s, c);

        // No own pawn can ever come to defend the stop square.
        if ((stop & entry->pawn_attacks[e]) && !(stop & entry->attack_span[c])) {
            value += Backward;
            // This comes on top of the first penalty: a backward pawn on relative rank 1 with no
            // enemy pawn ahead totals (-21, -22).
            if ((rank == 1 || rank == 2) && !(ahead & theirs)) value += BackwardOpen;
        }

        // Passed when the path holds no enemy pawn and is guarded by no more enemy pawns than own.
        if (!(ahead & theirs) && !(ahead & entry->pawn_attacks[e] & ~entry->pawn_attacks[c]) &&
            !(ahead & entry->pawn_attacks2[e] & ~entry->pawn_attacks2[c]))
            value += PassedBonus[rank];
    }
    return value + evaluate_doubled_isolated(ours);
}

} // namespace

// Indexed by rank as seen from the pawn's own side, so both colours share it; entries 0 and 7 are
// ranks where no pawn stands.
const scorepair_t PassedBonus[8] = {
    create_scorepair(0, 0),    create_scorepair(-17, 17), create_scorepair(-17, 19),
    create_scorepair(-7, 56),  create_scorepair(24, 90),  create_scorepair(49, 153),
    create_scorepair(98, 258), create_scorepair(0, 0),
};

scorepair_t evaluate_doubled_isolated(bitboard_t pawns) {
    scorepair_t value = 0;
    for (int f = 0; f < 8; ++f) {
        bitboard_t onFile = pawns & file_bits(f);
        if (!onFile) continue;
        // Charged once per file, however many pawns are stacked there. Two pawns on a file without
        // neighbours cost (-21, -41) plus one (-10, -22), so (-31, -63).
        if (more_than_one(onFile)) value += Doubled;
        bitboard_t neighbours = (f > 0 ? file_bits(f - 1) : 0) | (f < 7 ? file_bits(f + 1) : 0);
        if (!(pawns & neighbours)) value += Isolated;
    }
    return value;
}

pawn_entry_t *pawn_probe(const board_t *board, pawn_table_t *table) {
    const hashkey_t key = board->stack->pawn_key;
    pawn_entry_t *entry = &table->entries[key & (PAWN_TABLE_SIZE - 1)];
    if (entry->key == key) return entry;

    const bitboard_t wp = pieces_bb(board, WHITE, PAWN);
    const bitboard_t bp = pieces_bb(board, BLACK, PAWN);

    entry->key = key;
    entry->pawn_attacks[WHITE] = pawn_attacks_bb(wp, WHITE);
    entry->pawn_attacks[BLACK] = pawn_attacks_bb(bp, BLACK);
    entry->pawn_attacks2[WHITE] = pawn_double_attacks_bb(wp, WHITE);
    entry->pawn_attacks2[BLACK] = pawn_double_attacks_bb(bp, BLACK);
    // The attacks of each pawn, and every square ahead of them on their files.
    entry->attack_span[WHITE] =
        entry->pawn_attacks[WHITE] | forward_fill(entry->pawn_attacks[WHITE], WHITE);
    entry->attack_span[BLACK] =
        entry->pawn_attacks[BLACK] | forward_fill(entry->pawn_attacks[BLACK], BLACK);
    entry->value = evaluate_side(entry, wp, bp, WHITE) - evaluate_side(entry, bp, wp, BLACK);
    return entry;
}
