#include "board/bitboard.h"

#include <algorithm>
#include <cstdlib>

bitboard_t SquareBits[64];
int32_t SquareDistance[64][64];
bitboard_t PawnMoves[2][64];
bitboard_t PseudoMoves[8][64];
bitboard_t LineBits[64][64];
magic_t BishopMagics[64];
magic_t RookMagics[64];
bitboard_t HiddenBishopTable[5248];
bitboard_t HiddenRookTable[102400];
uint64_t Seed;

const int16_t BishopDirections[4] = {-9, -7, 7, 9};
const int16_t RookDirections[4] = {-8, -1, 1, 8};

uint64_t xorshift_next() {
    Seed ^= Seed << 13;
    Seed ^= Seed >> 7;
    Seed ^= Seed << 17;
    return Seed;
}

bitboard_t sliding_attack(const int16_t *directions, square_t square, bitboard_t occupancy) {
    bitboard_t result = 0;
    for (int i = 0; i < 4; ++i) {
        int16_t d = directions[i];
        // Unsigned 16-bit arithmetic: stepping below a1 leaves the 0..63 range.
        for (uint16_t t = uint16_t(square + d); t < 64 && SquareDistance[t][uint16_t(t - d)] == 1;
             t = uint16_t(t + d)) {
            result |= SquareBits[t];
            if (occupancy & SquareBits[t]) break;
        }
    }
    return result;
}

void magic_init(bitboard_t *storage, magic_t *records, const int16_t *directions) {
    // Scratch space lives for the whole family; the epoch array saves clearing the slots per try.
    static int32_t epoch[4096];
    static bitboard_t occupancy[4096], reference[4096];
    for (int i = 0; i < 4096; ++i) epoch[i] = 0;
    int32_t tries = 0;

    for (square_t s = 0; s < 64; ++s) {
        magic_t &r = records[s];
        bitboard_t keep = (0xFFFFFFFFFFFF00ull | rank_bits(sq_rank(s))) &
                          (0x7E7E7E7E7E7E7E7Eull | file_bits(sq_file(s)));
        r.mask = sliding_attack(directions, s, 0) & keep;
        r.shift = 64 - popcount(r.mask);
        r.attacks = (s == 0) ? storage : records[s - 1].attacks + (1ull << (64 - records[s - 1].shift));

        int n = 0;
        bitboard_t b = 0;
        do {
            occupancy[n] = b;
            reference[n] = sliding_attack(directions, s, b);
            ++n;
            b = (b - r.mask) & r.mask;
        } while (b);

        Seed = 4;
        for (;;) {
            uint64_t m;
            do {
                uint64_t r1 = xorshift_next(), r2 = xorshift_next(), r3 = xorshift_next();
                m = r1 & r2 & r3;
            } while (popcount((r.mask * m) >> 56) < 6);
            r.magic = m;

            int32_t e = ++tries;
            bool failed = false;
            for (int k = 0; k < n; ++k) {
                unsigned i = unsigned(((occupancy[k] & r.mask) * m) >> r.shift);
                if (epoch[i] < e) {
                    epoch[i] = e;
                    r.attacks[i] = reference[k];
                } else if (r.attacks[i] != reference[k]) {
                    failed = true;
                    break;
                }
            }
            if (!failed) break;
        }
    }
}

void bitboard_init() {
    for (int s = 0; s < 64; ++s) SquareBits[s] = 1ull << s;

    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b)
            SquareDistance[a][b] = std::max(std::abs(sq_file(a) - sq_file(b)),
                                            std::abs(sq_rank(a) - sq_rank(b)));

    for (int s = 0; s < 64; ++s) {
        bitboard_t b = SquareBits[s];
        PawnMoves[WHITE][s] = ((b << 7) & 0x7f7f7f7f7f7f7f7full) | ((b << 9) & 0xfefefefefefefefeull);
        PawnMoves[BLACK][s] = ((b >> 9) & 0x7f7f7f7f7f7f7f7full) | ((b >> 7) & 0xfefefefefefefefeull);
    }

    static const int kingSteps[8] = {-9, -8, -7, -1, 1, 7, 8, 9};
    static const int knightSteps[8] = {-17, -15, -10, -6, 6, 10, 15, 17};
    for (int s = 0; s < 64; ++s)
        for (int i = 0; i < 8; ++i) {
            int t = s + kingSteps[i];
            if (t >= 0 && t <= 63 && SquareDistance[s][t] <= 2) PseudoMoves[KING][s] |= SquareBits[t];
            t = s + knightSteps[i];
            if (t >= 0 && t <= 63 && SquareDistance[s][t] <= 2) PseudoMoves[KNIGHT][s] |= SquareBits[t];
        }

    magic_init(HiddenBishopTable, BishopMagics, BishopDirections);
    magic_init(HiddenRookTable, RookMagics, RookDirections);

    for (int s = 0; s < 64; ++s) {
        PseudoMoves[BISHOP][s] = BishopMagics[s].attacks[0];
        PseudoMoves[ROOK][s] = RookMagics[s].attacks[0];
        PseudoMoves[QUEEN][s] = PseudoMoves[BISHOP][s] | PseudoMoves[ROOK][s];
    }

    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            LineBits[a][b] = 0;
            for (piecetype_t t : {BISHOP, ROOK})
                if (PseudoMoves[t][a] & SquareBits[b])
                    LineBits[a][b] = SquareBits[a] | SquareBits[b] | (PseudoMoves[t][a] & PseudoMoves[t][b]);
        }
}
