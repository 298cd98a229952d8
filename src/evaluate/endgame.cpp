/*
 * Scores positions whose material is a known ending, each with a small formula of its own. At
 * start-up endgame_init sets up a sample board for each signature and stores a function under that
 * board's material key; evaluate() later finds the function by the same key and passes it the
 * stored strong side. Some formulas work from the strong side's view and turn the result with
 * from_strong_view; those for an extra pawn shrink the board's own endgame score, which already
 * has the side to move's sign. Until endgame_init has run, the table is all zero and probes find
 * nothing.
 */
#include "evaluate/endgame.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/psq.h"
#include "evaluate/kpk.h"
#include "evaluate/pawns.h"
#include "io/output.h"
#include "movegen/movegen.h"

// Indexed by the low bits of the material key, one signature to a slot and no chaining. Probes
// take no lock, so it must not be refilled while a search is running.
endgame_entry_t EndgameTable[ENDGAME_TABLE_SIZE];

namespace {

inline int distance(square_t a, square_t b) { return SquareDistance[a][b]; }

// 0 in a corner, 18 on the four centre squares.
inline int centre(square_t s) {
    // Folds the board onto one quarter: e4 (rank 3, file 4) becomes 3 and 3 and gives 9 + 9 = 18,
    // while h8 becomes 0 and 0.
    int r = sq_rank(s), f = sq_file(s);
    if (r > 3) r = 7 - r;
    if (f > 3) f = 7 - f;
    return r * r + f * f;
}

// The squares on the file strictly ahead of s for the colour.
inline bitboard_t file_ahead(square_t s, color_t c) {
    // White's mask starts from 2, not 1, so that s itself is cleared along with the squares below
    // it. For s = 63 the shift gives 0 and the mask comes out empty, without an undefined shift by
    // 64.
    return file_bits(sq_file(s)) & (c == WHITE ? ~((2ull << s) - 1) : (1ull << s) - 1);
}

// Turns a score from the strong side's view into the side to move's.
inline score_t from_strong_view(const board_t *board, color_t strong_side, int score) {
    return board->side_to_move == strong_side ? score_t(score) : score_t(-score);
}

// Endgame half of the board's own score, from the side to move's view.
int own_endgame_score(const board_t *board, pawn_table_t *pawns) {
    // Both parts count White as positive, hence the change of sign when Black is to move.
    int e = endgame_score(board->psq_scorepair + pawn_probe(board, pawns)->value);
    return board->side_to_move == WHITE ? e : -e;
}

// Pawn and minor piece against a minor piece. The score e already has the side to move's sign, so
// dividing it is enough and it must not go through from_strong_view. The tests run from the
// firmest blockade to the loosest and the first match decides: e = 160 becomes 10, 20 or 40, or
// stays 160.
score_t eval_kmpk(const board_t *board, color_t strong_side, piecetype_t weak_type,
                  pawn_table_t *pawns) {
    const color_t weak = strong_side ^ 1;
    const int e = own_endgame_score(board, pawns);
    const square_t pawn = bb_first_sq(pieces_bb(board, strong_side, PAWN));
    const bitboard_t weakKing = pieces_bb(board, weak, KING);
    const bitboard_t path = file_ahead(pawn, strong_side);

    if (weakKing & path) return score_t(e / 16);

    const square_t minor = bb_first_sq(pieces_bb(board, weak, weak_type));
    // A bishop's rays end at the first piece, so one that is shut off from the pawn's path does
    // not count as guarding it.
    bitboard_t minorAttacks =
        weak_type == KNIGHT ? PseudoMoves[KNIGHT][minor] : bishop_moves(minor, occupancy_bb(board));
    if (minorAttacks & path) return score_t(e / 8);

    const bitboard_t span = path | shift_left(path) | shift_right(path);
    // A defending king near the path helps only if it is on move and the attacking king is not
    // there too; otherwise the full score stands.
    if ((weakKing & span) && !(pieces_bb(board, strong_side, KING) & span) &&
        board->side_to_move == weak)
        return score_t(e / 4);
    return score_t(e);
}

} // namespace

// Lets set_board compute the key, so it cannot differ from the keys of real positions. The colours
// of the pieces come from the argument order alone; strong_side is merely stored, and the caller
// has to swap the strings for Black.
bool add_colored_entry(color_t strong_side, const char *white_pieces, const char *black_pieces,
                       endgame_func_t func) {
    char lower[16];
    size_t n = 0;
    for (; black_pieces[n] && n < sizeof(lower) - 1; ++n)
        lower[n] = char(tolower((unsigned char)black_pieces[n]));
    lower[n] = '\0';

    char fen[128];
    // "KRP" against "K" gives "8/k7/8/8/8/8/KRP5/8". The second and seventh ranks keep pawns off
    // the last ranks, and the digit fills up the rank, so a side may have one to seven pieces.
    snprintf(fen, sizeof(fen), "8/%s%d/8/8/8/8/%s%d/8 w - - 0 1", lower, 8 - int(n), white_pieces,
             8 - int(strlen(white_pieces)));

    board_t board;
    boardstack_t stack;
    set_board(&board, fen, false, &stack);
    const hashkey_t key = stack.material_key;

    endgame_entry_t *entry = &EndgameTable[key & (ENDGAME_TABLE_SIZE - 1)];
    // The earlier entry stays in place. Adding the same signature twice also ends here.
    if (entry->key) return false; // two signatures share a slot: the table needs more room
    entry->key = key;
    entry->func = func;
    entry->strong_side = int8_t(strong_side);
    return true;
}

bool endgame_init() {
    // Makes a repeated call possible: with the old entries left in, every slot would look taken.
    memset(EndgameTable, 0, sizeof(EndgameTable));

    // Signatures named strong side first; all but the symmetric ones go in for both colours.
    struct signature_t {
        const char *strong, *weak;
        endgame_func_t func;
    };
    static const signature_t signatures[] = {
        {"K", "K", eval_draw},     {"KP", "K", eval_kpk},     {"KN", "K", eval_draw},
        {"KB", "K", eval_draw},    {"KNN", "K", eval_draw},   {"KB", "KN", eval_draw},
        {"KR", "KP", eval_krkp},   {"KR", "KN", eval_krkn},   {"KR", "KB", eval_krkb},
        {"KN", "KN", eval_draw},   {"KB", "KB", eval_draw},   {"KQ", "KR", eval_kqkr},
        {"KQ", "KP", eval_kqkp},   {"KBB", "KB", eval_draw},  {"KNN", "KP", eval_knnkp},
        {"KRP", "KR", eval_krpkr}, {"KNP", "KN", eval_kmpkn}, {"KBP", "KN", eval_kmpkn},
        {"KNP", "KB", eval_kmpkb}, {"KBP", "KB", eval_kmpkb}, {"KBN", "K", eval_kbnk},
    };
    // With &= the loop goes on after a collision, so the other signatures are still entered.
    bool placed = true;
    for (const signature_t &s : signatures) {
        placed &= add_colored_entry(WHITE, s.strong, s.weak, s.func);
        // For Black the strings change places: KR against KP is entered again as White KP, Black
        // KR. A symmetric signature would meet its own slot and be reported as a collision, so it
        // is entered once.
        if (strcmp(s.strong, s.weak) != 0)
            placed &= add_colored_entry(BLACK, s.weak, s.strong, s.func);
    }
    return placed;
}

score_t eval_draw(const board_t *, color_t, pawn_table_t *) { return 0; }

// The knight is worth hunting when its king is far off: at distance 3 with the king in a corner
// the score is 60 + 30 = 90, at distance 1 with the king in the centre 60 + 10 - 36 = 34.
score_t eval_krkn(const board_t *board, color_t strong_side, pawn_table_t *) {
    const color_t weak = strong_side ^ 1;
    const square_t wk = get_king_square(board, weak);
    const square_t knight = bb_first_sq(pieces_bb(board, weak, KNIGHT));
    return from_strong_view(board, strong_side, 60 + 10 * distance(wk, knight) - 2 * centre(wk));
}

// Close to a draw: 50 with the weak king in a corner, down to 14 on a centre square.
score_t eval_krkb(const board_t *board, color_t strong_side, pawn_table_t *) {
    const square_t wk = get_king_square(board, strong_side ^ 1);
    return from_strong_view(board, strong_side, 50 - 2 * centre(wk));
}

score_t eval_kqkr(const board_t *board, color_t strong_side, pawn_table_t *) {
    const square_t sk = get_king_square(board, strong_side);
    const square_t wk = get_king_square(board, strong_side ^ 1);
    return from_strong_view(board, strong_side, 889 - 10 * distance(sk, wk) - 2 * centre(wk));
}

score_t eval_kbnk(const board_t *board, color_t strong_side, pawn_table_t *) {
    const square_t sk = get_king_square(board, strong_side);
    const square_t wk = get_king_square(board, strong_side ^ 1);
    const square_t bishop = bb_first_sq(pieces_bb(board, strong_side, BISHOP));
    // Fold the board so that the corners of the bishop's colour are a8 and h1.
    const square_t t = (SquareBits[bishop] & DARK_SQUARES) ? square_t(wk ^ 56) : wk;
    // Distance from the a1-h8 diagonal, 7 in the two mating corners and 0 in the wrong ones. With
    // a dark bishop, a king on h8 folds to h1 and gets 700; one on a8 folds to a1 and gets
    // nothing.
    int edge = sq_file(t) - sq_rank(t);
    if (edge < 0) edge = -edge;
    return from_strong_view(board, strong_side,
                            score_t(10790 + 100 * edge - 10 * distance(wk, sk)));
}

score_t eval_kqkp(const board_t *board, color_t strong_side, pawn_table_t *) {
    const color_t weak = strong_side ^ 1;
    const square_t sk = get_king_square(board, strong_side);
    const square_t wk = get_king_square(board, weak);
    const square_t pawn = bb_first_sq(pieces_bb(board, weak, PAWN));
    const int file = sq_file(pawn);
    // Rook- and bishop-file pawns on the seventh with their king beside them hold.
    if (relative_sq_rank(pawn, weak) == 6 && (file == 0 || file == 2 || file == 5 || file == 7) &&
        distance(wk, pawn) == 1)
        return from_strong_view(board, strong_side, 70 - 10 * distance(sk, wk));
    // The strong king's approach is rewarded in both cases, so the search has a way to make
    // progress: at distance 3 the score is 1599 here and 40 in the drawish case above.
    return from_strong_view(board, strong_side, 1629 - 10 * distance(sk, wk));
}

score_t eval_knnkp(const board_t *board, color_t strong_side, pawn_table_t *) {
    const color_t weak = strong_side ^ 1;
    const square_t wk = get_king_square(board, weak);
    const square_t pawn = bb_first_sq(pieces_bb(board, weak, PAWN));
    // Falls as the pawn advances and as the weak king nears the centre: from 222 (pawn unmoved,
    // king in a corner) to 161 (pawn one step from queening, king in the centre).
    return from_strong_view(board, strong_side,
                            227 - 5 * relative_sq_rank(pawn, weak) - 2 * centre(wk));
}

score_t eval_krkp(const board_t *board, color_t strong_side, pawn_table_t *) {
    const color_t weak = strong_side ^ 1;
    const square_t sk = get_king_square(board, strong_side);
    const square_t wk = get_king_square(board, weak);
    const square_t pawn = bb_first_sq(pieces_bb(board, weak, PAWN));
    const square_t rook = bb_first_sq(pieces_bb(board, strong_side, ROOK));
    const square_t queening = create_sq(sq_file(pawn), weak == WHITE ? 7 : 0);
    // A pawn already on its last rank (malformed input) is its own stop square.
    const square_t stop = pawn == queening ? pawn : square_t(pawn + pawn_direction(weak));
    // Used as 0 or 1 in the distances below: being on move is worth one king step to the weak
    // side.
    const bool weakToMove = board->side_to_move == weak;
    int score;

    // Three cases, tested in order. The rook wins if its king stands in front of the pawn, or if
    // the weak king is too far from both pawn and rook. It is nearly a draw if the weak king
    // escorts a far advanced pawn and the strong king is still distant. Otherwise the race to the
    // stop square decides: weak king 1 away, strong king 4, pawn 2 from queening gives 100 + 4 *
    // (1 - 4 + 2) = 96.
    if ((file_ahead(pawn, weak) & SquareBits[sk]) ||
        (distance(wk, pawn) >= 3 + weakToMove && distance(wk, rook) >= 3))
        score = 967 - distance(sk, pawn);
    else if (relative_sq_rank(wk, strong_side) <= 2 && distance(wk, pawn) == 1 &&
             relative_sq_rank(sk, strong_side) >= 3 && distance(sk, pawn) >= 4 - weakToMove)
        score = 40 - 4 * distance(sk, pawn);
    else
        score = 100 + 4 * (distance(wk, stop) - distance(sk, stop) + distance(pawn, queening));
    return from_strong_view(board, strong_side, score);
}

score_t eval_kmpkn(const board_t *board, color_t strong_side, pawn_table_t *pawns) {
    return eval_kmpk(board, strong_side, KNIGHT, pawns);
}

score_t eval_kmpkb(const board_t *board, color_t strong_side, pawn_table_t *pawns) {
    return eval_kmpk(board, strong_side, BISHOP, pawns);
}

score_t eval_krpkr(const board_t *board, color_t strong_side, pawn_table_t *pawns) {
    const int e = own_endgame_score(board, pawns);
    // Squares seen from the strong side, ranks numbered 1..8.
    const int flip = strong_side == WHITE ? 0 : 56;
    const square_t pawn = square_t(bb_first_sq(pieces_bb(board, strong_side, PAWN)) ^ flip);
    const square_t sk = square_t(get_king_square(board, strong_side) ^ flip);
    const square_t wk = square_t(get_king_square(board, strong_side ^ 1) ^ flip);
    const square_t wr = square_t(bb_first_sq(pieces_bb(board, strong_side ^ 1, ROOK)) ^ flip);
    const int pRank = sq_rank(pawn) + 1, skRank = sq_rank(sk) + 1;
    const int wkRank = sq_rank(wk) + 1, wrRank = sq_rank(wr) + 1;
    const int fileGap = sq_file(wk) - sq_file(pawn);

    // Only a defending king in front of the pawn can hope to hold.
    if (fileGap < -1 || fileGap > 1 || wkRank <= pRank) return score_t(e);

    // The rook either holds the rank between the pawn and its king, keeping the attacking king
    // back, or checks from far behind. A king on the seventh is tried against both blocks, since
    // its rank fits either.
    if (wkRank == 6 || wkRank == 7) {
        if (pRank <= 4 && wrRank == 5 && skRank <= 4) return score_t(e / 64);
        if (pRank == 5 && wrRank == 1) return score_t(e / 64);
    }
    if (wkRank == 7 || wkRank == 8) {
        if (pRank <= 5 && wrRank == 6 && skRank <= 5) return score_t(e / 64);
        if (pRank == 6 && wrRank <= 2) return score_t(e / 64);
    }
    // The king is in front but no known defence is set up, so half the score remains.
    return score_t(e / 2);
}

score_t eval_kxk(const board_t *board, color_t strong_side, pawn_table_t *) {
    const color_t weak = strong_side ^ 1;
    // A lone king that has no move and is not in check is stalemated, which the large score below
    // would hide. With a check on the board the test is skipped, as having no move would then be
    // mate.
    if (board->side_to_move == weak && !in_check(board)) {
        movelist_t list;
        list_all(&list, board);
        if (list.size() == 0) return 0;
    }

    const square_t sk = get_king_square(board, strong_side);
    const square_t wk = get_king_square(board, weak);
    // The weak side is a bare king, so the pawns of both colours together are the strong side's.
    int score = board->stack->material[strong_side] +
                PieceScores[MIDGAME][PAWN] * popcount(board->piecetype_bb[PAWN]) -
                10 * distance(sk, wk) - 2 * centre(wk) + 120;

    const bitboard_t knights = pieces_bb(board, strong_side, KNIGHT);
    const bitboard_t bishops = pieces_bb(board, strong_side, BISHOP);
    // Material that can force mate. Two bishops count only when they stand on different colours;
    // without the bonus the score is still positive, but not a known win.
    if (pieces_bb(board, strong_side, QUEEN) || pieces_bb(board, strong_side, ROOK) ||
        (knights && bishops) || ((bishops & DARK_SQUARES) && (bishops & ~DARK_SQUARES)) ||
        popcount(knights) >= 3)
        score += KNOWN_WIN;
    return from_strong_view(board, strong_side, score_t(score));
}
