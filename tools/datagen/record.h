// The training record the data generator writes and the trainer reads: one position, its search
// score and its game's result in 32 bytes, little-endian, no header, records back to back.
//
//   offset  size  field
//        0     8  occupancy   bitboard of every piece (bit 0 = a1 .. bit 63 = h8)
//        8    16  pieces      one 4-bit code per set bit of `occupancy`, from the lowest square
//                             up, the first piece in the low nibble of byte 8; unused nibbles 0.
//                             Code: colour * 8 + type, type 1 pawn .. 6 king (the engine's
//                             piece codes: 1..6 white, 9..14 black)
//       24     2  score       int16, the search score in centipawns from the side to move's view
//       26     1  result      the game's result from White's view: 0 Black won, 1 draw, 2 White won
//       27     1  flags       bit 0: Black to move
//       28     2  ply         uint16, plies played since the start position
//       30     1  rule50      plies since the last capture or pawn move (capped at 255)
//       31     1  reserved    0
//
// Castling rights and the en-passant square are not kept: the network does not see them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "board/board.h"

struct training_record_t {
    uint64_t occupancy;
    uint8_t pieces[16];
    int16_t score;
    uint8_t result;
    uint8_t flags;
    uint16_t ply;
    uint8_t rule50;
    uint8_t reserved;
};
static_assert(sizeof(training_record_t) == 32, "records are 32 bytes");

enum : uint8_t { RESULT_BLACK_WINS = 0, RESULT_DRAW = 1, RESULT_WHITE_WINS = 2 };

// The board's pieces and side to move with the given score, result and counters. A position has
// at most 32 pieces, so the nibbles always fit.
inline training_record_t encode_record(const board_t *board, int16_t score, uint8_t result,
                                       int ply) {
    training_record_t r{};
    r.occupancy = occupancy_bb(board);
    int n = 0;
    for (bitboard_t b = r.occupancy; b && n < 32; ++n) {
        const square_t s = bb_pop_first_sq(&b);
        r.pieces[n / 2] |= uint8_t((piece_on(board, s) & 15) << (4 * (n % 2)));
    }
    r.score = score;
    r.result = result;
    r.flags = board->side_to_move == BLACK ? 1 : 0;
    r.ply = uint16_t(ply < 0 ? 0 : ply > 65535 ? 65535 : ply);
    const int rule50 = board->stack ? board->stack->rule50 : 0;
    r.rule50 = uint8_t(rule50 > 255 ? 255 : rule50);
    return r;
}

// The record's 32 bytes in the layout above, little-endian whatever the host's order.
inline void record_bytes(const training_record_t &r, uint8_t out[32]) {
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(r.occupancy >> (8 * i));
    std::memcpy(out + 8, r.pieces, 16);
    out[24] = uint8_t(uint16_t(r.score));
    out[25] = uint8_t(uint16_t(r.score) >> 8);
    out[26] = r.result;
    out[27] = r.flags;
    out[28] = uint8_t(r.ply);
    out[29] = uint8_t(r.ply >> 8);
    out[30] = r.rule50;
    out[31] = r.reserved;
}

// The pieces of a record on their squares (engine piece codes, NO_PIECE where empty).
inline void decode_squares(const training_record_t &r, int8_t squares[64]) {
    std::memset(squares, NO_PIECE, 64);
    int n = 0;
    for (bitboard_t b = r.occupancy; b && n < 32; ++n) {
        const square_t s = bb_pop_first_sq(&b);
        squares[s] = int8_t((r.pieces[n / 2] >> (4 * (n % 2))) & 15);
    }
}

// FEN of a record: its pieces and side to move, no castling or en passant, its rule-50 count and
// the move number its ply gives.
inline std::string record_to_fen(const training_record_t &r) {
    int8_t squares[64];
    decode_squares(r, squares);
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int p = squares[rank * 8 + file];
            if (p == NO_PIECE) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty), empty = 0;
            fen += " PNBRQK  pnbrqk"[p];
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    fen += (r.flags & 1) ? " b - - " : " w - - ";
    fen += std::to_string(r.rule50) + " " + std::to_string(r.ply / 2 + 1);
    return fen;
}
