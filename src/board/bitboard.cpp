#include "board/bitboard.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"

bitboard_t SquareBits[64];
int32_t SquareDistance[64][64];
bitboard_t PawnMoves[2][64];
bitboard_t PseudoMoves[8][64];
bitboard_t LineBits[64][64];
magic_t BishopMagics[64];
magic_t RookMagics[64];
bitboard_t HiddenBishopTable[5248];
bitboard_t HiddenRookTable[102400];

const int16_t BishopDirections[4] = {-9, -7, 7, 9};
const int16_t RookDirections[4] = {-8, -1, 1, 8};

namespace {

uint64_t xorshift_step(uint64_t x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

} // namespace

uint64_t xorshift_next(uint64_t *state) {
    *state = xorshift_step(*state);
    return *state;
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

// The multipliers come from one xorshift stream that every square restarts from state 4:
// candidate ("triple") t is the AND of outputs 3t+1, 3t+2 and 3t+3, and a square takes its first
// passing triple. Whether a triple passes does not depend on the order the subsets are tried in
// or on other triples, so the stream is cut into chunks that threads search out of order; the
// lowest passing triple wins, exactly the multiplier a one-by-one search finds.

// The generator is linear over GF(2), so skipping k outputs is a 64x64 bit matrix, by column.
struct gf2_matrix_t {
    uint64_t column[64];
};

uint64_t gf2_apply(const gf2_matrix_t &a, uint64_t v) {
    uint64_t r = 0;
    for (; v; v &= v - 1) r ^= a.column[__builtin_ctzll(v)];
    return r;
}

gf2_matrix_t gf2_product(const gf2_matrix_t &a, const gf2_matrix_t &b) {
    gf2_matrix_t p;
    for (int i = 0; i < 64; ++i) p.column[i] = gf2_apply(a, b.column[i]);
    return p;
}

gf2_matrix_t xorshift_jump(uint64_t outputs) {
    gf2_matrix_t step, result;
    for (int i = 0; i < 64; ++i) {
        step.column[i] = xorshift_step(1ull << i);
        result.column[i] = 1ull << i;
    }
    for (; outputs; outputs >>= 1) {
        if (outputs & 1) result = gf2_product(result, step);
        step = gf2_product(step, step);
    }
    return result;
}

// A jump applied through byte tables: eight lookups instead of a pass over 64 columns.
struct gf2_jump_t {
    uint64_t byteTable[8][256];

    explicit gf2_jump_t(const gf2_matrix_t &a) {
        for (int b = 0; b < 8; ++b) {
            byteTable[b][0] = 0;
            for (int v = 1; v < 256; ++v)
                byteTable[b][v] = byteTable[b][v & (v - 1)] ^ a.column[8 * b + __builtin_ctz(v)];
        }
    }

    uint64_t operator()(uint64_t x) const {
        uint64_t r = 0;
        for (int b = 0; b < 8; ++b) r ^= byteTable[b][(x >> (8 * b)) & 255];
        return r;
    }
};

// A chunk is drawn as a few lanes of consecutive triples: the lanes are independent generator
// chains, so the processor overlaps them instead of waiting on one chain.
constexpr int LANE_TRIPLES = 64;
constexpr int CHUNK_LANES = 16;
constexpr uint64_t CHUNK_TRIPLES = LANE_TRIPLES * CHUNK_LANES;
constexpr uint64_t NO_TRIPLE = ~0ull;
constexpr uint32_t TABLED_CHUNKS = 4096; // the costliest square needs about 1500
constexpr int MAX_SEARCH_THREADS = 64;

// Generator states at the start of each chunk; the same for every square and both families.
struct candidate_stream_t {
    gf2_jump_t laneJump, chunkJump;
    std::vector<uint64_t> chunkStart;

    candidate_stream_t()
        : laneJump(xorshift_jump(3 * LANE_TRIPLES)), chunkJump(xorshift_jump(3 * CHUNK_TRIPLES)),
          chunkStart(TABLED_CHUNKS) {
        chunkStart[0] = 4;
        for (uint32_t c = 1; c < TABLED_CHUNKS; ++c) chunkStart[c] = chunkJump(chunkStart[c - 1]);
    }

    uint64_t chunk_start(uint64_t chunk) const {
        if (chunk < TABLED_CHUNKS) return chunkStart[chunk];
        uint64_t s = chunkStart[TABLED_CHUNKS - 1];
        for (uint64_t c = TABLED_CHUNKS - 1; c < chunk; ++c) s = chunkJump(s);
        return s;
    }

    // The generator state just before triple t is drawn.
    uint64_t state_before(uint64_t t) const {
        uint64_t s = chunk_start(t / CHUNK_TRIPLES);
        for (uint64_t j = 0; j < (t % CHUNK_TRIPLES) / LANE_TRIPLES; ++j) s = laneJump(s);
        for (uint64_t i = 0; i < 3 * (t % LANE_TRIPLES); ++i) s = xorshift_step(s);
        return s;
    }
};

struct alignas(64) square_progress_t {
    std::atomic<uint32_t> nextChunk{0};
    std::atomic<uint64_t> best{NO_TRIPLE}; // lowest passing triple found so far
};

struct family_search_t {
    bitboard_t *storage;
    magic_t *records;
    const int16_t *directions;
    // Per square, at the offset of its attack slice: the subsets of its mask, fewest blockers
    // first (a bad multiplier shows itself soonest there), and their reference attack sets.
    std::unique_ptr<bitboard_t[]> subsets, answers;
    square_progress_t squares[64];
};

// One pool of threads searches every square of the families given, in three phases: subset
// tables, multipliers, attack slices. The phases hand work out square by square.
struct magic_search_t {
    family_search_t *families;
    int squareCount; // 64 per family
    const candidate_stream_t *stream;
    std::atomic<int> nextTable{0}, nextWorker{0}, nextFill{0};
    // The two meeting points of the threads, where they sleep rather than spin: every subset
    // table built before any search, and no search running before the slices are filled.
    std::mutex lock;
    std::condition_variable changed;
    int tablesBuilt = 0;
    int entered = 0;  // threads that started
    int searched = 0; // threads done searching
};

void build_subsets(family_search_t &f, int s) {
    const magic_t &r = f.records[s];
    const size_t offset = size_t(r.attacks - f.storage);
    size_t bucket[14] = {};
    bitboard_t b = 0;
    do {
        ++bucket[popcount(b) + 1];
        b = (b - r.mask) & r.mask;
    } while (b);
    for (int i = 1; i < 14; ++i) bucket[i] += bucket[i - 1];
    do {
        const size_t k = offset + bucket[popcount(b)]++;
        f.subsets[k] = b;
        f.answers[k] = sliding_attack(f.directions, square_t(s), b);
        b = (b - r.mask) & r.mask;
    } while (b);
}

struct search_scratch_t {
    int32_t epoch[4096] = {};
    bitboard_t attacks[4096];
    int32_t tries = 0;
};

// Slots written by earlier tries carry an older epoch and count as fresh.
bool magic_fits(uint64_t m, unsigned shift, const bitboard_t *subsets, const bitboard_t *answers,
                size_t n, search_scratch_t &w) {
    const int32_t e = ++w.tries;
    for (size_t k = 0; k < n; ++k) {
        const unsigned i = unsigned((subsets[k] * m) >> shift); // subsets lie inside the mask
        if (w.epoch[i] < e) {
            w.epoch[i] = e;
            w.attacks[i] = answers[k];
        } else if (w.attacks[i] != answers[k])
            return false;
    }
    return true;
}

// The first triple of the chunk whose multiplier passes for square s, or NO_TRIPLE.
uint64_t search_chunk(const family_search_t &f, const candidate_stream_t &stream, int s,
                      uint64_t chunk, search_scratch_t &w) {
    const magic_t &r = f.records[s];
    const size_t offset = size_t(r.attacks - f.storage);
    const size_t n = size_t(1) << (64 - r.shift);
    const bitboard_t mask = r.mask;

    uint64_t lane[CHUNK_LANES];
    lane[0] = stream.chunk_start(chunk);
    for (int j = 1; j < CHUNK_LANES; ++j) lane[j] = stream.laneJump(lane[j - 1]);

    // The draws only shift, xor and and, lane by lane, so the compiler runs the lanes side by
    // side in vector registers; the filter then reads the lanes in triple order.
    uint64_t drawn[LANE_TRIPLES][CHUNK_LANES];
    for (int i = 0; i < LANE_TRIPLES; ++i)
        for (int j = 0; j < CHUNK_LANES; ++j) {
            const uint64_t r1 = xorshift_step(lane[j]);
            const uint64_t r2 = xorshift_step(r1);
            lane[j] = xorshift_step(r2);
            drawn[i][j] = r1 & r2 & lane[j];
        }

    uint64_t candidate[CHUNK_TRIPLES];
    uint16_t position[CHUNK_TRIPLES];
    int count = 0;
    for (int j = 0; j < CHUNK_LANES; ++j)
        for (int i = 0; i < LANE_TRIPLES; ++i) {
            const uint64_t m = drawn[i][j];
            candidate[count] = m;
            position[count] = uint16_t(j * LANE_TRIPLES + i);
            count += popcount((mask * m) >> 56) >= 6;
        }

    for (int k = 0; k < count; ++k)
        if (magic_fits(candidate[k], r.shift, &f.subsets[offset], &f.answers[offset], n, w))
            return chunk * CHUNK_TRIPLES + position[k];
    return NO_TRIPLE;
}

void fill_slice(family_search_t &f, const candidate_stream_t &stream, int s) {
    magic_t &r = f.records[s];
    const uint64_t state = stream.state_before(f.squares[s].best.load(std::memory_order_relaxed));
    const uint64_t r1 = xorshift_step(state), r2 = xorshift_step(r1), r3 = xorshift_step(r2);
    r.magic = r1 & r2 & r3;
    const size_t offset = size_t(r.attacks - f.storage);
    for (size_t k = 0; k < (size_t(1) << (64 - r.shift)); ++k)
        r.attacks[(f.subsets[offset + k] * r.magic) >> r.shift] = f.answers[offset + k];
}

void *search_magics(void *arg) {
    magic_search_t &m = *static_cast<magic_search_t *>(arg);
    {
        std::lock_guard<std::mutex> hold(m.lock);
        ++m.entered;
    }
    for (int q; (q = m.nextTable.fetch_add(1, std::memory_order_relaxed)) < m.squareCount;) {
        build_subsets(m.families[q / 64], q % 64);
        std::lock_guard<std::mutex> hold(m.lock);
        if (++m.tablesBuilt == m.squareCount) m.changed.notify_all();
    }
    {
        std::unique_lock<std::mutex> wait(m.lock);
        m.changed.wait(wait, [&m] { return m.tablesBuilt == m.squareCount; });
    }

    // Each thread takes one chunk of a square in turn, so the costly squares end up shared by
    // every thread while the cheap ones rarely see a chunk searched in vain. A thread stops once
    // no square has a chunk left below its best triple; both sides of that test only move
    // towards it, so the square stays settled.
    std::unique_ptr<search_scratch_t> w(new search_scratch_t);
    const int first = m.nextWorker.fetch_add(1, std::memory_order_relaxed) * 23;
    for (bool busy = true; busy;) {
        busy = false;
        for (int i = 0; i < m.squareCount; ++i) {
            const int q = (first + i) % m.squareCount;
            family_search_t &f = m.families[q / 64];
            square_progress_t &p = f.squares[q % 64];
            const uint64_t best = p.best.load(std::memory_order_relaxed);
            if (p.nextChunk.load(std::memory_order_relaxed) * CHUNK_TRIPLES >= best) continue;
            const uint64_t chunk = p.nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk * CHUNK_TRIPLES >= best) continue;
            busy = true;
            const uint64_t t = search_chunk(f, *m.stream, q % 64, chunk, *w);
            uint64_t seen = p.best.load(std::memory_order_relaxed);
            while (t < seen && !p.best.compare_exchange_weak(seen, t, std::memory_order_relaxed)) {}
        }
    }

    // The slices are filled once no chunk is being searched anywhere. A thread that enters
    // after this point finds nothing to search and only helps to fill.
    {
        std::unique_lock<std::mutex> wait(m.lock);
        if (++m.searched == m.entered) m.changed.notify_all();
        m.changed.wait(wait, [&m] { return m.searched == m.entered; });
    }
    for (int q; (q = m.nextFill.fetch_add(1, std::memory_order_relaxed)) < m.squareCount;)
        fill_slice(m.families[q / 64], *m.stream, q % 64);
    return nullptr;
}

void prepare_family(family_search_t &f, bitboard_t *storage, magic_t *records,
                    const int16_t *directions) {
    size_t total = 0;
    for (square_t s = 0; s < 64; ++s) {
        magic_t &r = records[s];
        bitboard_t keep = (0xFFFFFFFFFFFF00ull | rank_bits(sq_rank(s))) &
                          (0x7E7E7E7E7E7E7E7Eull | file_bits(sq_file(s)));
        r.mask = sliding_attack(directions, s, 0) & keep;
        r.shift = 64 - popcount(r.mask);
        r.attacks = storage + total;
        total += size_t(1) << (64 - r.shift);
    }
    f.storage = storage;
    f.records = records;
    f.directions = directions;
    f.subsets.reset(new bitboard_t[total]);
    f.answers.reset(new bitboard_t[total]);
}

void run_magic_search(family_search_t *families, int count, int threadCount) {
    static const candidate_stream_t stream;
    magic_search_t m;
    m.families = families;
    m.squareCount = 64 * count;
    m.stream = &stream;

    // A thread that cannot start just leaves more work to the others.
    threadCount = std::clamp(threadCount, 1, MAX_SEARCH_THREADS);
    std::thread threads[MAX_SEARCH_THREADS];
    bool started[MAX_SEARCH_THREADS] = {};
    for (int i = 1; i < threadCount; ++i)
        started[i] = thread_try_start(&threads[i], search_magics, &m);
    search_magics(&m);
    for (int i = 1; i < threadCount; ++i)
        if (started[i]) threads[i].join();
}

} // namespace

void magic_init(bitboard_t *storage, magic_t *records, const int16_t *directions) {
    family_search_t f;
    prepare_family(f, storage, records, directions);
    run_magic_search(&f, 1, platform_cpu_count());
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

void bitboard_init_sliders(int threads) {
    // Both families share one pool of threads: the same as magic_init on each in turn.
    family_search_t families[2];
    prepare_family(families[0], HiddenBishopTable, BishopMagics, BishopDirections);
    prepare_family(families[1], HiddenRookTable, RookMagics, RookDirections);
    run_magic_search(families, 2, threads);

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
    bitboard_init_sliders(platform_cpu_count());
}
