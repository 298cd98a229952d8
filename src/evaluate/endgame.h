// Specialised evaluators for known material combinations, found by material key.
#pragma once

#include "board/board.h"
#include "evaluate/pawns.h"

// Score from the side to move's view; `strong_side` holds the first-named material, `pawns` is
// the calling thread's pawn cache.
typedef score_t (*endgame_func_t)(const board_t *board, color_t strong_side, pawn_table_t *pawns);

struct endgame_entry_t {
    hashkey_t key;
    endgame_func_t func;
    int8_t strong_side;
};

constexpr size_t ENDGAME_TABLE_SIZE = 2048;

extern endgame_entry_t EndgameTable[ENDGAME_TABLE_SIZE];

// Fills the table; false when two signatures collide (a fault of the table size).
bool endgame_init();
// Registers a signature given as piece letters, king first ("KRP", "K").
bool add_colored_entry(color_t strong_side, const char *white_pieces, const char *black_pieces,
                       endgame_func_t func);

inline const endgame_entry_t *endgame_probe(hashkey_t material_key) {
    const endgame_entry_t *entry = &EndgameTable[material_key & (ENDGAME_TABLE_SIZE - 1)];
    // An empty slot (key 0) never matches, even a malformed board's zero key.
    return entry->key == material_key && entry->func ? entry : nullptr;
}

score_t eval_draw(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_krkp(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_krkn(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_krkb(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_kqkr(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_kqkp(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_knnkp(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_krpkr(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_kmpkn(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_kmpkb(const board_t *board, color_t strong_side, pawn_table_t *pawns);
score_t eval_kbnk(const board_t *board, color_t strong_side, pawn_table_t *pawns);
// Lone king against at least a rook's worth of pieces; not in the table.
score_t eval_kxk(const board_t *board, color_t strong_side, pawn_table_t *pawns);
