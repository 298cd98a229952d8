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

// A search thread's cache of pawn structures, indexed by the low bits of the pawn key. Each
// thread owns one: the entries are written without locks.
struct pawn_table_t {
    pawn_entry_t entries[PAWN_TABLE_SIZE];
};

extern const scorepair_t PassedBonus[8];

// The entry of the board's pawn structure in `table`; valid until the next probe there.
pawn_entry_t *pawn_probe(const board_t *board, pawn_table_t *table);
// Doubled and isolated terms of one colour's pawns, as non-positive values.
scorepair_t evaluate_doubled_isolated(bitboard_t pawns);
