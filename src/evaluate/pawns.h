// Pawn-structure terms, cached per worker by pawn key.
#pragma once

#include <cstddef>

#include "board/board.h"

constexpr size_t PAWN_TABLE_SIZE = 32768;

struct pawn_entry_t {
    hashkey_t key;
    bitboard_t attack_span[2];
    bitboard_t pawn_attacks[2];
    bitboard_t pawn_attacks2[2];
    scorepair_t value;
};

extern const scorepair_t PassedBonus[8];

// The entry of the board's pawn structure in its worker's table; valid until the next probe.
pawn_entry_t *pawn_probe(const board_t *board);
// Doubled and isolated terms of one colour's pawns, as non-positive values.
scorepair_t evaluate_doubled_isolated(bitboard_t pawns);
