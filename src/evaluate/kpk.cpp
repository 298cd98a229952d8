#include "evaluate/kpk.h"

#include <memory>
#include <new>

#include "io/output.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint8_t KPK_Bitbase[KPK_POSITIONS / 8];

namespace {

enum : uint8_t { KPK_INVALID = 0, KPK_UNKNOWN = 1, KPK_DRAW = 2, KPK_WIN = 4 };

// The work area holds one code byte per index; the squares are read back from the index. At
// 192 KiB it stays in the processor's cache through all the passes.
struct kpk_position_t {
    int side_to_move; // 0 strong side, 1 weak side
    square_t strong_king;
    square_t weak_king;
    square_t pawn;
};

kpk_position_t kpk_decode(int index) {
    return {(index >> 12) & 1, square_t(index & 63), square_t((index >> 6) & 63),
            create_sq((index >> 13) & 3, 6 - ((index >> 15) & 7))};
}

uint8_t kpk_classify(int index) {
    const kpk_position_t p = kpk_decode(index);
    const square_t sk = p.strong_king, wk = p.weak_king, psq = p.pawn;

    if (SquareDistance[sk][wk] <= 1 || sk == psq || wk == psq) return KPK_INVALID;
    if (p.side_to_move == 0) {
        if (PawnMoves[WHITE][psq] & SquareBits[wk]) return KPK_INVALID;
        const square_t promotion = psq + 8;
        // The new queen is either out of the weak king's reach or defended.
        if (sq_rank(psq) == 6 && sk != promotion &&
            (SquareDistance[wk][promotion] >= 2 || SquareDistance[sk][promotion] == 1))
            return KPK_WIN;
        return KPK_UNKNOWN;
    }
    const bitboard_t covered = PawnMoves[WHITE][psq] | PseudoMoves[KING][sk];
    if (!(PseudoMoves[KING][wk] & ~covered)) return KPK_DRAW;
    if (SquareDistance[wk][psq] == 1 && SquareDistance[sk][psq] != 1) return KPK_DRAW;
    return KPK_UNKNOWN;
}

uint8_t kpk_rescan(const uint8_t *db, int index) {
    const kpk_position_t p = kpk_decode(index);
    const square_t sk = p.strong_king, wk = p.weak_king, psq = p.pawn;
    uint8_t r = 0;

    // One winning (for the weak side: drawing) successor settles the record, so the scan stops
    // there; the code it returns is the one the full combination gives.
    if (p.side_to_move == 0) {
        if (sq_rank(psq) <= 5) r |= db[kpk_index(sk, wk, 1, psq + 8)];
        if (sq_rank(psq) == 1 && sk != psq + 8 && wk != psq + 8)
            r |= db[kpk_index(sk, wk, 1, psq + 16)];
        for (bitboard_t b = PseudoMoves[KING][sk]; b && !(r & KPK_WIN);)
            r |= db[kpk_index(bb_pop_first_sq(&b), wk, 1, psq)];
        return (r & KPK_WIN) ? KPK_WIN : (r & KPK_UNKNOWN) ? KPK_UNKNOWN : KPK_DRAW;
    }
    for (bitboard_t b = PseudoMoves[KING][wk]; b && !(r & KPK_DRAW);)
        r |= db[kpk_index(sk, bb_pop_first_sq(&b), 0, psq)];
    return (r & KPK_DRAW) ? KPK_DRAW : (r & KPK_UNKNOWN) ? KPK_UNKNOWN : KPK_WIN;
}

// One pawn square: both kings and the side to move.
constexpr int KPK_BLOCK = 8192;

// Settles the records of one pawn square. Their successors keep the pawn there or push it to a
// square settled before, so the block is a closed problem. A settled code never changes and
// follows from settled successors only, so solving block by block reaches the same codes as
// sweeping every index until nothing changes; it just keeps the work inside 8 KiB.
void kpk_solve_block(uint8_t *db, int first) {
    uint16_t open[KPK_BLOCK];
    int openCount = 0;
    for (int k = 0; k < KPK_BLOCK; ++k) {
        db[first + k] = kpk_classify(first + k);
        if (db[first + k] == KPK_UNKNOWN) open[openCount++] = uint16_t(k);
    }

    // In-place updates let one pass settle long chains; a pass visits the undecided records in
    // increasing order and keeps those still undecided.
    bool changed;
    do {
        changed = false;
        int kept = 0;
        for (int k = 0; k < openCount; ++k) {
            const int i = first + open[k];
            db[i] = kpk_rescan(db, i);
            if (db[i] == KPK_UNKNOWN)
                open[kept++] = open[k];
            else
                changed = true;
        }
        openCount = kept;
    } while (changed);

    for (int i = first; i < first + KPK_BLOCK; ++i)
        if (db[i] == KPK_WIN) KPK_Bitbase[i >> 3] |= uint8_t(1 << (i & 7));
}

struct kpk_file_job_t {
    uint8_t *db;
    int file;
};

void *kpk_solve_file(void *arg) {
    const kpk_file_job_t *job = static_cast<const kpk_file_job_t *>(arg);
    // Bits 15-17 of the index hold 6 - rank: the pawn's seventh rank comes first.
    for (int r = 0; r < 6; ++r) kpk_solve_block(job->db, (job->file << 13) | (r << 15));
    return nullptr;
}

} // namespace

bool kpk_init() {
    // Scratch of the solver: one state per position, released at the end.
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[KPK_POSITIONS]);
    if (!scratch) return false;
    uint8_t *db = scratch.get();
    memset(KPK_Bitbase, 0, sizeof(KPK_Bitbase));

    // The pawn never leaves its file, so the four files are independent and solved side by side;
    // a thread that cannot start leaves its file to this one.
    kpk_file_job_t jobs[4];
    std::thread threads[4];
    bool started[4] = {};
    for (int f = 0; f < 4; ++f) jobs[f] = {db, f};
    for (int f = 1; f < 4; ++f)
        started[f] = thread_try_start(&threads[f], kpk_solve_file, &jobs[f]);
    kpk_solve_file(&jobs[0]);
    for (int f = 1; f < 4; ++f) {
        if (started[f])
            threads[f].join();
        else
            kpk_solve_file(&jobs[f]);
    }
    return true;
}

score_t eval_kpk(const board_t *board, color_t strong_side, pawn_table_t *) {
    square_t sk = get_king_square(board, strong_side);
    square_t wk = get_king_square(board, strong_side ^ 1);
    square_t psq = bb_first_sq(pieces_bb(board, strong_side, PAWN));

    // Pawn on files a-d, moving up.
    if (sq_file(psq) >= 4) sk ^= 7, wk ^= 7, psq ^= 7;
    if (strong_side == BLACK) sk ^= 56, wk ^= 56, psq ^= 56;

    // A pawn on the first or last rank (malformed input) has no bit.
    const int rank = sq_rank(psq);
    if (rank == 0 || rank == 7) return 0;

    const bool weakToMove = board->side_to_move != strong_side;
    if (!kpk_is_won(kpk_index(sk, wk, weakToMove, psq))) return 0;
    const score_t score = score_t(10177 + 3 * rank);
    return weakToMove ? score_t(-score) : score;
}
