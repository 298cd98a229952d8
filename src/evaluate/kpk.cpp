#include "evaluate/kpk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint8_t KPK_Bitbase[KPK_POSITIONS / 8];

namespace {

enum : uint8_t { KPK_INVALID = 0, KPK_UNKNOWN = 1, KPK_DRAW = 2, KPK_WIN = 4 };

struct kpk_position_t {
    int8_t side_to_move; // 0 strong side, 1 weak side
    int16_t strong_king;
    int16_t weak_king;
    int16_t pawn;
    uint8_t result;
};

void kpk_classify(kpk_position_t *pos, int index) {
    const square_t sk = square_t(index & 63);
    const square_t wk = square_t((index >> 6) & 63);
    const int stm = (index >> 12) & 1;
    const square_t psq = create_sq((index >> 13) & 3, 6 - ((index >> 15) & 7));

    pos->side_to_move = int8_t(stm);
    pos->strong_king = sk;
    pos->weak_king = wk;
    pos->pawn = psq;

    if (SquareDistance[sk][wk] <= 1 || sk == psq || wk == psq) {
        pos->result = KPK_INVALID;
        return;
    }
    if (stm == 0) {
        if (PawnMoves[WHITE][psq] & SquareBits[wk]) {
            pos->result = KPK_INVALID;
            return;
        }
        const square_t promotion = psq + 8;
        // The new queen is either out of the weak king's reach or defended.
        if (sq_rank(psq) == 6 && sk != promotion &&
            (SquareDistance[wk][promotion] >= 2 || SquareDistance[sk][promotion] == 1)) {
            pos->result = KPK_WIN;
            return;
        }
        pos->result = KPK_UNKNOWN;
        return;
    }
    const bitboard_t covered = PawnMoves[WHITE][psq] | PseudoMoves[KING][sk];
    if (!(PseudoMoves[KING][wk] & ~covered))
        pos->result = KPK_DRAW;
    else if (SquareDistance[wk][psq] == 1 && SquareDistance[sk][psq] != 1)
        pos->result = KPK_DRAW;
    else
        pos->result = KPK_UNKNOWN;
}

uint8_t kpk_rescan(const kpk_position_t *db, const kpk_position_t *pos) {
    const square_t sk = pos->strong_king, wk = pos->weak_king, psq = pos->pawn;
    uint8_t r = 0;

    if (pos->side_to_move == 0) {
        for (bitboard_t b = PseudoMoves[KING][sk]; b;)
            r |= db[kpk_index(bb_pop_first_sq(&b), wk, 1, psq)].result;
        if (sq_rank(psq) <= 5) r |= db[kpk_index(sk, wk, 1, psq + 8)].result;
        if (sq_rank(psq) == 1 && sk != psq + 8 && wk != psq + 8)
            r |= db[kpk_index(sk, wk, 1, psq + 16)].result;
        return (r & KPK_WIN) ? KPK_WIN : (r & KPK_UNKNOWN) ? KPK_UNKNOWN : KPK_DRAW;
    }
    for (bitboard_t b = PseudoMoves[KING][wk]; b;)
        r |= db[kpk_index(sk, bb_pop_first_sq(&b), 0, psq)].result;
    return (r & KPK_DRAW) ? KPK_DRAW : (r & KPK_UNKNOWN) ? KPK_UNKNOWN : KPK_WIN;
}

} // namespace

void kpk_init() {
    kpk_position_t *db =
        static_cast<kpk_position_t *>(malloc(sizeof(kpk_position_t) * KPK_POSITIONS));
    if (!db) {
        perror("Unable to initialize KPK bitbase");
        exit(1);
    }
    memset(KPK_Bitbase, 0, sizeof(KPK_Bitbase));

    for (int i = 0; i < KPK_POSITIONS; ++i) kpk_classify(&db[i], i);

    // In-place updates let one pass settle long chains.
    bool changed;
    do {
        changed = false;
        for (int i = 0; i < KPK_POSITIONS; ++i) {
            if (db[i].result != KPK_UNKNOWN) continue;
            db[i].result = kpk_rescan(db, &db[i]);
            if (db[i].result != KPK_UNKNOWN) changed = true;
        }
    } while (changed);

    for (int i = 0; i < KPK_POSITIONS; ++i)
        if (db[i].result == KPK_WIN) KPK_Bitbase[i >> 3] |= uint8_t(1 << (i & 7));
    free(db);
}

score_t eval_kpk(const board_t *board, color_t strong_side) {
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
