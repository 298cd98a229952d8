// The position record, its per-ply state records, FEN set-up and Zobrist keys.
#pragma once

#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/move.h"
#include "board/scorepair.h"

// What a move changed on the board, for evaluations that follow the moves instead of reading the
// whole board: each of up to three pieces leaves `from` for `to`, where SQ_NONE as `from` puts
// the piece on the board and SQ_NONE as `to` takes it off. A null move changes nothing.
struct board_change_t {
    int8_t count;
    int8_t piece[3];
    int8_t from[3];
    int8_t to[3];
};

struct boardstack_t {
    int32_t castlings;
    int32_t rule50;
    int32_t plies_from_null;
    square_t ep_square;
    hashkey_t pawn_key;
    int16_t material[2];
    hashkey_t material_key;
    hashkey_t board_key;
    bitboard_t checkers;
    int8_t captured_piece;
    board_change_t change;
    boardstack_t *prev;
    bitboard_t king_blockers[2];
    bitboard_t pinners[2];
    bitboard_t check_squares[8];
    int32_t repetition;
};

struct board_t {
    int8_t squares[64];
    bitboard_t piecetype_bb[8];
    bitboard_t color_bb[2];
    int32_t piece_count[16];
    int32_t castling_mask[64];
    int16_t castling_rook_square[16];
    bitboard_t castling_path[16];
    int32_t ply;
    int8_t side_to_move;
    scorepair_t psq_scorepair;
    boardstack_t *stack;
    int8_t chess960;
};

extern hashkey_t ZobristPsq[16][64];
extern hashkey_t ZobristEnPassant[8];
extern hashkey_t ZobristCastling[16];
extern const hashkey_t ZobristBlackToMove;

void zobrist_init();
// Sets the position from FEN text; the text is modified in place. Lenient by design: unknown
// characters are skipped, but nothing is written outside the records.
void set_board(board_t *board, char *fen, bool chess960, boardstack_t *stack);
void set_check(board_t *board, boardstack_t *stack);
// Copies the chain of state records ending at `stack` into `into`, oldest first, linked as
// before; returns the copy of `stack` (null for an empty chain).
boardstack_t *copy_boardstack(const boardstack_t *stack, std::vector<boardstack_t> *into);
bitboard_t attackers_to(const board_t *board, square_t square, bitboard_t occupancy);
// Whether a piece of `them` attacks the square under the given occupancy.
inline bool attacked_by(const board_t *b, square_t s, color_t them, bitboard_t occupancy) {
    return (attackers_to(b, s, occupancy) & b->color_bb[them]) != 0;
}

// The board as FEN. Castling rights are KQkq in standard chess and the rooks' files (HAha) in
// Chess960, so that set_board rebuilds the same position in the same mode.
std::string board_fen(const board_t *board);

// Whether FEN text describes a position the engine can play from; on refusal `why` says why.
bool fen_is_valid(const char *fen, bool chess960, std::string *why);

// Accessors.
inline bitboard_t pieces_bb(const board_t *b, color_t c, piecetype_t t) {
    return b->piecetype_bb[t] & b->color_bb[c];
}
inline bitboard_t occupancy_bb(const board_t *b) { return b->piecetype_bb[ALL_PIECES]; }
inline piece_t piece_on(const board_t *b, square_t s) { return b->squares[s]; }
inline bool empty_square(const board_t *b, square_t s) { return b->squares[s] == NO_PIECE; }
inline square_t get_king_square(const board_t *b, color_t c) {
    return bb_first_sq(pieces_bb(b, c, KING));
}
inline bool in_check(const board_t *b) { return b->stack->checkers != 0; }
inline bool is_capture_or_promotion(const board_t *b, move_t m) {
    return move_type(m) == PROMOTION || move_type(m) == EN_PASSANT ||
           (move_type(m) == NORMAL_MOVE && !empty_square(b, to_sq(m)));
}

// Making and unmaking moves.
void do_move_gc(board_t *board, move_t move, boardstack_t *next, bool gives_check);
inline void do_move(board_t *board, move_t move, boardstack_t *next);
void undo_move(board_t *board, move_t move);
void do_null_move(board_t *board, boardstack_t *next);
void undo_null_move(board_t *board);

// Legality and checks.
bool move_is_legal(const board_t *board, move_t move);
bool move_gives_check(const board_t *board, move_t move);

inline void do_move(board_t *board, move_t move, boardstack_t *next) {
    do_move_gc(board, move, next, move_gives_check(board, move));
}

// The key after `move`, exact for ordinary moves and captures (castling, promotions and a new
// en-passant square are left out): enough to fetch a hash entry before the move is made.
inline hashkey_t key_after_hint(const board_t *b, move_t move) {
    const square_t from = from_sq(move), to = to_sq(move);
    const piece_t piece = b->squares[from];
    const boardstack_t *st = b->stack;
    hashkey_t key = st->board_key ^ ZobristBlackToMove ^ ZobristPsq[piece][from] ^
                    ZobristPsq[piece][to] ^ ZobristPsq[b->squares[to]][to];
    if (st->ep_square != SQ_NONE) key ^= ZobristEnPassant[sq_file(st->ep_square)];
    // Entry 0 of both tables is zero: no capture and no lost right change nothing.
    return key ^ ZobristCastling[st->castlings & (b->castling_mask[from] | b->castling_mask[to])];
}

// Static exchange evaluation.
bool see_greater_than(const board_t *board, move_t move, score_t threshold);
