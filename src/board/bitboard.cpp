#include "board/bitboard.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>
#include <vector>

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

namespace {

// Searches the multiplier of one square. Every square restarts the generator from the same state,
// so squares are independent of each other and can be searched in parallel with the same result.
uint64_t find_magic(magic_t &r, square_t s, const int16_t *directions, int32_t *epoch,
                    int32_t &tries, bitboard_t *occupancy, bitboard_t *reference) {
    int n = 0;
    bitboard_t b = 0;
    do {
        occupancy[n] = b;
        reference[n] = sliding_attack(directions, s, b);
        ++n;
        b = (b - r.mask) & r.mask;
    } while (b);

    uint64_t state = 4;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (;;) {
        uint64_t m;
        do {
            uint64_t r1 = next(), r2 = next(), r3 = next();
            m = r1 & r2 & r3;
        } while (popcount((r.mask * m) >> 56) < 6);

        // Slots written by earlier, failed tries carry an older epoch and count as fresh.
        // Locals keep the compiler from reloading the record after every store to the slice.
        const int32_t e = ++tries;
        const unsigned shift = r.shift;
        bitboard_t *attacks = r.attacks;
        int k = 0;
        for (; k < n; ++k) {
            const unsigned i = unsigned((occupancy[k] * m) >> shift); // subsets lie inside the mask
            if (epoch[i] < e) {
                epoch[i] = e;
                attacks[i] = reference[k];
            } else if (attacks[i] != reference[k])
                break;
        }
        if (k == n) {
            r.magic = m;
            return state;
        }
    }
}

} // namespace

void magic_init(bitboard_t *storage, magic_t *records, const int16_t *directions) {
    for (square_t s = 0; s < 64; ++s) {
        magic_t &r = records[s];
        bitboard_t keep = (0xFFFFFFFFFFFF00ull | rank_bits(sq_rank(s))) &
                          (0x7E7E7E7E7E7E7E7Eull | file_bits(sq_file(s)));
        r.mask = sliding_attack(directions, s, 0) & keep;
        r.shift = 64 - popcount(r.mask);
        r.attacks =
            (s == 0) ? storage : records[s - 1].attacks + (1ull << (64 - records[s - 1].shift));
    }

    // The searches write disjoint slices, so a few threads share them out to cut start-up time;
    // a thread that cannot start just leaves more squares to the others.
    struct shared_t {
        magic_t *records;
        const int16_t *directions;
        std::atomic<int> nextSquare{0};
        std::atomic<uint64_t> lastSeed{0};
    } shared;
    shared.records = records;
    shared.directions = directions;
    auto work = [](void *arg) -> void * {
        shared_t *sh = static_cast<shared_t *>(arg);
        std::vector<int32_t> epoch(4096, 0);
        std::vector<bitboard_t> occupancy(4096), reference(4096);
        int32_t tries = 0;
        for (int task; (task = sh->nextSquare.fetch_add(1)) < 64;) {
            const int s = 63 - task; // the costliest squares sit near the top of the board
            const uint64_t state =
                find_magic(sh->records[s], square_t(s), sh->directions, epoch.data(), tries,
                           occupancy.data(), reference.data());
            if (s == 63) sh->lastSeed = state;
        }
        return nullptr;
    };
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const int count = int(std::min(16L, std::max(1L, online)));
    pthread_t threads[16];
    bool started[16] = {};
    for (int i = 1; i < count; ++i)
        started[i] = pthread_create(&threads[i], nullptr, work, &shared) == 0;
    work(&shared);
    for (int i = 1; i < count; ++i)
        if (started[i]) pthread_join(threads[i], nullptr);
    const uint64_t lastSeed = shared.lastSeed;
    Seed = lastSeed; // as a sequential search would leave it
}

void bitboard_init_steps() {
    for (int s = 0; s < 64; ++s) SquareBits[s] = 1ull << s;

    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b)
            SquareDistance[a][b] =
                std::max(std::abs(sq_file(a) - sq_file(b)), std::abs(sq_rank(a) - sq_rank(b)));

    for (int s = 0; s < 64; ++s) {
        bitboard_t b = SquareBits[s];
        PawnMoves[WHITE][s] =
            ((b << 7) & 0x7f7f7f7f7f7f7f7full) | ((b << 9) & 0xfefefefefefefefeull);
        PawnMoves[BLACK][s] =
            ((b >> 9) & 0x7f7f7f7f7f7f7f7full) | ((b >> 7) & 0xfefefefefefefefeull);
    }

    static const int kingSteps[8] = {-9, -8, -7, -1, 1, 7, 8, 9};
    static const int knightSteps[8] = {-17, -15, -10, -6, 6, 10, 15, 17};
    for (int s = 0; s < 64; ++s)
        for (int i = 0; i < 8; ++i) {
            int t = s + kingSteps[i];
            if (t >= 0 && t <= 63 && SquareDistance[s][t] <= 2)
                PseudoMoves[KING][s] |= SquareBits[t];
            t = s + knightSteps[i];
            if (t >= 0 && t <= 63 && SquareDistance[s][t] <= 2)
                PseudoMoves[KNIGHT][s] |= SquareBits[t];
        }
}

void bitboard_init_sliders() {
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
                    LineBits[a][b] =
                        SquareBits[a] | SquareBits[b] | (PseudoMoves[t][a] & PseudoMoves[t][b]);
        }
}

void bitboard_init() {
    bitboard_init_steps();
    bitboard_init_sliders();
}
