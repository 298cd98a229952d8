/*
 * Checks the attack tables, line tables and bit primitives against slower computations and
 * hand-listed values. The slider tests run over one record per family, so bishops and rooks pass
 * through the same checks. Expected attack sets come from sliding_attack, expected multipliers
 * from a plain sequential search, and expected lines from walking the board. The multiplier test
 * rebuilds the shared slider tables several times, so later tests read what its last rebuild left.
 */
#include "board/bitboard.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "support/helpers.h"

namespace {

bitboard_t squares_bb(std::initializer_list<const char *> names) {
    bitboard_t b = 0;
    for (const char *n : names) b |= square_bb(sq(n));
    return b;
}

// What the slider tests need of one family: the records and lookup under test, the directions for
// the reference walk, and the storage with its size in entries.
struct family_t {
    const char *name;
    const magic_t *records;
    const int16_t *directions;
    const bitboard_t *storage;
    size_t size;
    bitboard_t (*lookup)(square_t, bitboard_t);
};

// The sizes are the sums over all squares of 2^(squares in the mask), which the back-to-back test
// adds up again.
const family_t Families[] = {
    {"bishop", BishopMagics, BishopDirections, HiddenBishopTable, 5248, bishop_moves},
    {"rook", RookMagics, RookDirections, HiddenRookTable, 102400, rook_moves},
};

TEST(Bitboard, MagicLookupMatchesReferenceForEverySubset) {
    for (const family_t &f : Families)
        for (square_t s = 0; s < 64; ++s) {
            const bitboard_t mask = f.records[s].mask;
            bitboard_t b = 0;
            do {
                const bitboard_t expected = sliding_attack(f.directions, s, b);
                ASSERT_EQ(f.lookup(s, b), expected) << f.name << " square " << s << " subset " << b;
                // Squares outside the mask must not change the answer.
                ASSERT_EQ(f.lookup(s, b | ~mask | square_bb(s)), expected) << f.name << " " << s;
                // Steps to the next subset of the mask: the subtraction carries through the bits
                // outside it. For mask 101 in binary, b runs 000, 001, 100, 101 and back to 000.
                // As the empty set is both first subset and end mark, the test has to come after
                // the body.
                b = (b - mask) & mask;
            } while (b);
        }
}

// The multiplier search taken one candidate at a time, as the tables define it: every square
// restarts the generator at 4 and keeps the first candidate that maps no two subsets with
// different attack sets to one slot.
void reference_magics(const int16_t *directions, const magic_t *records, uint64_t *magics) {
    // A rook in a corner has the largest mask, 12 squares, and so 2^12 = 4096 subsets.
    std::vector<bitboard_t> subsets(4096), answers(4096), slots(4096);
    // The number of the try that last wrote each slot. An older number means empty, so the slots
    // need no clearing between candidates, and `tries` runs on across squares to keep that true.
    std::vector<int32_t> epoch(4096, 0);
    int32_t tries = 0;
    uint64_t state = 4;
    for (square_t s = 0; s < 64; ++s) {
        // Masks and shifts are read from the records, so the tables must be built before this
        // runs: with an empty mask the filter below would reject every candidate and loop for
        // ever.
        const bitboard_t mask = records[s].mask;
        const unsigned shift = records[s].shift;
        size_t n = 0;
        bitboard_t b = 0;
        do {
            subsets[n] = b;
            answers[n++] = sliding_attack(directions, s, b);
            b = (b - mask) & mask;
        } while (b);
        state = 4;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (bool found = false; !found;) {
            uint64_t m;
            do {
                // Each candidate takes three draws, and combining them with AND leaves about one
                // bit in eight set. The draws and the filter on the top byte are both part of the
                // definition: a change to either could make another candidate the first to pass.
                const uint64_t r1 = next(), r2 = next(), r3 = next();
                m = r1 & r2 & r3;
            } while (popcount((mask * m) >> 56) < 6);
            const int32_t e = ++tries;
            size_t k = 0;
            for (; k < n; ++k) {
                // Only the top bits of the product are kept: a shift of 52 leaves 12 bits, a slot
                // from 0 to 4095.
                const size_t i = (subsets[k] * m) >> shift;
                // A slot unused in this try is claimed. Two subsets may share one if their attack
                // sets are equal; a differing set ends the try with k below n.
                if (epoch[i] < e) {
                    epoch[i] = e;
                    slots[i] = answers[k];
                } else if (slots[i] != answers[k])
                    break;
            }
            found = k == n;
            // Overwritten by each try, so the one that ends the loop stays.
            magics[s] = m;
        }
    }
}

// The search is spread over threads and cut into chunks taken out of order; whatever the thread
// count, it must keep the first passing candidate of every square.
TEST(Bitboard, MultipliersAreTheFirstPassingCandidatesForAnyThreadCount) {
    uint64_t expected[2][64];
    // Worked out before the rebuilds below, in the order of Families: bishops at 0, rooks at 1.
    for (int f = 0; f < 2; ++f)
        reference_magics(Families[f].directions, Families[f].records, expected[f]);

    for (int threads : {1, 3, 8}) {
        bitboard_init_sliders(threads);
        for (int f = 0; f < 2; ++f)
            for (square_t s = 0; s < 64; ++s)
                ASSERT_EQ(Families[f].records[s].magic, expected[f][s])
                    << Families[f].name << " square " << s << ", " << threads << " threads";
    }

    // One family on its own gives the same records.
    static bitboard_t storage[5248];
    static magic_t records[64];
    magic_init(storage, records, BishopDirections);
    for (square_t s = 0; s < 64; ++s) {
        ASSERT_EQ(records[s].magic, expected[0][s]) << s;
        EXPECT_EQ(records[s].mask, BishopMagics[s].mask) << s;
        // The two tables lie in different arrays, so offsets are compared and not pointers.
        EXPECT_EQ(records[s].attacks - storage, BishopMagics[s].attacks - HiddenBishopTable) << s;
    }
}

TEST(Bitboard, SlicesLieBackToBackAndFillTheStorage) {
    for (const family_t &f : Families) {
        const bitboard_t *next = f.storage;
        for (square_t s = 0; s < 64; ++s) {
            const magic_t &r = f.records[s];
            EXPECT_EQ(r.attacks, next) << f.name << " square " << s;
            EXPECT_EQ(r.shift, unsigned(64 - popcount(r.mask))) << f.name << " square " << s;
            // A slice has one entry per subset of the mask: a shift of 58 means 64 entries, 52
            // means 4096.
            next = r.attacks + (size_t(1) << (64 - r.shift));
        }
        EXPECT_EQ(next, f.storage + f.size) << f.name;
    }
}

TEST(Bitboard, ListedMasks) {
    // The last square of each ray, here a8 and h1, is left out: a piece there cannot change the
    // attack set. That leaves 12 squares and a shift of 64 - 12 = 52.
    EXPECT_EQ(RookMagics[SQ_A1].mask,
              squares_bb({"a2", "a3", "a4", "a5", "a6", "a7", "b1", "c1", "d1", "e1", "f1", "g1"}));
    EXPECT_EQ(RookMagics[SQ_A1].shift, 52u);
    EXPECT_EQ(RookMagics[SQ_E4].mask,
              squares_bb({"e2", "e3", "e5", "e6", "e7", "b4", "c4", "d4", "f4", "g4"}));
    EXPECT_EQ(RookMagics[SQ_E4].shift, 54u);
    // The two corners look along the same diagonal from opposite ends and so share a mask of 6
    // squares.
    const bitboard_t inner = squares_bb({"b2", "c3", "d4", "e5", "f6", "g7"});
    EXPECT_EQ(BishopMagics[SQ_A1].mask, inner);
    EXPECT_EQ(BishopMagics[SQ_H8].mask, inner);
    EXPECT_EQ(BishopMagics[SQ_A1].shift, 58u);
    EXPECT_EQ(BishopMagics[SQ_H8].shift, 58u);
}

TEST(Bitboard, ListedAttackSets) {
    EXPECT_EQ(rook_moves(SQ_E4, 0), (file_bits(4) | rank_bits(3)) & ~square_bb(SQ_E4));
    EXPECT_EQ(popcount(rook_moves(SQ_E4, 0)), 14);
    // The first blocker on each ray belongs to the attack set, the squares behind it do not.
    EXPECT_EQ(sliding_attack(RookDirections, SQ_A1, squares_bb({"a3", "c1"})),
              squares_bb({"a2", "a3", "b1", "c1"}));
    EXPECT_EQ(PseudoMoves[KNIGHT][SQ_A1], squares_bb({"b3", "c2"}));
    // Pawns on the edge files have a single capture square; a shift without a file guard would
    // wrap round to the other side of the board.
    EXPECT_EQ(PawnMoves[WHITE][SQ_H2], squares_bb({"g3"}));
    EXPECT_EQ(PawnMoves[BLACK][SQ_A7], squares_bb({"b6"}));
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(PawnMoves[WHITE][create_sq(f, 7)], 0u) << f;
        EXPECT_EQ(PawnMoves[BLACK][create_sq(f, 0)], 0u) << f;
    }
    for (square_t s = 0; s < 64; ++s)
        for (piecetype_t t : {0, 1, 7}) EXPECT_EQ(PseudoMoves[t][s], 0u) << t << " " << s;
}

TEST(Bitboard, ListedLinesAndBetweenSets) {
    // A line runs through both squares to the edges of the board and contains them: here all of a1
    // to h8. Squares a knight's move apart, or a square with itself, have none.
    EXPECT_EQ(LineBits[SQ_A1][SQ_C3], 0x8040201008040201ull);
    EXPECT_EQ(LineBits[SQ_B1][SQ_C3], 0u);
    EXPECT_EQ(LineBits[SQ_E4][SQ_E4], 0u);
    // Both ends are left out, so neighbouring squares have nothing between them.
    EXPECT_EQ(between_squares(SQ_A1, SQ_H8), squares_bb({"b2", "c3", "d4", "e5", "f6", "g7"}));
    EXPECT_EQ(between_squares(SQ_E1, SQ_E2), 0u);
}

// Bitboards where SWAR counting or a De Bruijn scan could go wrong: the ends of the word, carries
// across bytes, single bits, runs of bits from either end, and scattered random words.
std::vector<uint64_t> bit_patterns() {
    std::vector<uint64_t> v = {1,
                               ~0ull,
                               0x8000000000000000ull,
                               0x8000000000000001ull,
                               0x5555555555555555ull,
                               0xAAAAAAAAAAAAAAAAull,
                               0xFF00FF00FF00FF00ull,
                               0x00FFFF0000FFFF00ull,
                               0x0101010101010101ull,
                               0x8080808080808080ull,
                               0x7FFFFFFFFFFFFFFEull,
                               0x00000000FFFFFFFFull,
                               0xFFFFFFFF00000000ull,
                               DE_BRUIJN_64};
    for (int i = 0; i < 64; ++i) {
        v.push_back(1ull << i);
        // Starting from 2 avoids a shift by 64, which is undefined: at i = 63 the shifted value
        // wraps to 0, and subtracting 1 sets all bits.
        v.push_back((2ull << i) - 1);    // bits 0..i
        v.push_back(~((1ull << i) - 1)); // bits i..63
        // 63 is odd, so i and 63 - i always differ and two bits are set.
        v.push_back((1ull << i) | 1ull << (63 - i));
    }
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 4000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v.push_back(x);
        v.push_back(x & (x >> 5) & (x >> 11)); // sparse
    }
    return v;
}

TEST(Bitboard, PortableBitCountsAndScansMatchTheBuiltins) {
    EXPECT_EQ(popcount_portable(0), 0);
    EXPECT_EQ(popcount(0), 0);
    for (uint64_t b : bit_patterns()) {
        // The sparse words can come out as 0, for which the builtin scans are undefined; counting
        // the bits of 0 is checked above.
        if (b == 0) continue;
        ASSERT_EQ(popcount_portable(b), __builtin_popcountll(b)) << std::hex << b;
        ASSERT_EQ(ctz_portable(b), __builtin_ctzll(b)) << std::hex << b;
        ASSERT_EQ(clz_portable(b), __builtin_clzll(b)) << std::hex << b;
        // The versions the engine uses, whichever this build picked.
        ASSERT_EQ(popcount(b), __builtin_popcountll(b)) << std::hex << b;
        ASSERT_EQ(bb_first_sq(b), __builtin_ctzll(b)) << std::hex << b;
        // clz counts from the top bit, so the highest square is 63 minus it: for b = 1 that is 63
        // - 63 = 0.
        ASSERT_EQ(bb_last_sq(b), 63 - __builtin_clzll(b)) << std::hex << b;
    }
}

// Walks from a towards b one step at a time; independent of the tables under test.
TEST(Bitboard, LinesAndBetweenSetsMatchAStepWalk) {
    for (square_t a = 0; a < 64; ++a)
        for (square_t b = 0; b < 64; ++b) {
            const int df = sq_file(b) - sq_file(a), dr = sq_rank(b) - sq_rank(a);
            const bool aligned = a != b && (df == 0 || dr == 0 || df == dr || df == -dr);
            bitboard_t between = 0, line = 0;
            if (aligned) {
                // The signs of the differences give a step of -1, 0 or 1 along each axis.
                const int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
                // Starts one step past a and stops on reaching b, so neither is included. Only
                // aligned pairs may come here, since the walk would miss any other b and not end
                // there.
                for (int f = sq_file(a) + sf, r = sq_rank(a) + sr; create_sq(f, r) != b;
                     f += sf, r += sr)
                    between |= square_bb(create_sq(f, r));
                // Seven steps either way reach both edges from any square, and those off the board
                // are skipped. Step 0 puts a itself on the line.
                for (int k = -7; k <= 7; ++k) {
                    const int f = sq_file(a) + k * sf, r = sq_rank(a) + k * sr;
                    if (f >= 0 && f < 8 && r >= 0 && r < 8) line |= square_bb(create_sq(f, r));
                }
            }
            ASSERT_EQ(between_squares(a, b), between) << a << " " << b;
            ASSERT_EQ(LineBits[a][b], line) << a << " " << b;
        }
}

} // namespace
