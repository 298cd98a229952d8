/*
 * Computes the hand-written static evaluation. evaluate() first hands known endings and lone kings
 * to the specialised functions; otherwise it adds up middlegame and endgame scores as pairs from
 * White's view, blends them by the material left and turns the result to the side to move. The
 * evaluation_t on its stack carries attack sets, king attack counts and threats between the steps:
 * evaluate() seeds it with pawns and kings, the knight, bishop, rook and queen functions add to it
 * for each colour, and evaluate_safety reads it last.
 */
#include "evaluate/evaluate.h"

#include "board/psq.h"
#include "evaluate/endgame.h"

#define S create_scorepair

// Middlegame and endgame score by the number of attacked squares inside the mobility area; a
// knight with 3 such squares gets S(-31, 53). Each table has one entry more than the piece's
// greatest number of moves, as 0 is a valid index.
const scorepair_t MobilityN[9] = {
    S(-47, 53), S(-47, -31), S(-38, 21), S(-31, 53), S(-25, 65),
    S(-21, 81), S(-14, 82),  S(-6, 79),  S(5, 59),
};

const scorepair_t MobilityB[14] = {
    S(-65, 34), S(-43, -89), S(-38, -48), S(-29, -12), S(-19, 10), S(-13, 33), S(-11, 50),
    S(-14, 57), S(-15, 68),  S(-12, 67),  S(-6, 64),   S(9, 50),   S(16, 57),  S(57, 14),
};

const scorepair_t MobilityR[15] = {
    S(-11, 55),  S(-53, -9),  S(-44, 46),  S(-44, 79),  S(-42, 93),
    S(-42, 109), S(-39, 123), S(-35, 126), S(-32, 133), S(-26, 137),
    S(-23, 141), S(-20, 146), S(-19, 148), S(-4, 133),  S(49, 93),
};

const scorepair_t MobilityQ[28] = {
    S(-101, -192), S(32, 52),  S(1, 149),  S(-9, 157), S(-3, 103), S(0, 97),   S(4, 117),
    S(9, 137),     S(13, 157), S(17, 174), S(21, 184), S(25, 191), S(27, 193), S(29, 196),
    S(30, 197),    S(29, 205), S(25, 207), S(20, 212), S(20, 205), S(21, 204), S(22, 198),
    S(26, 189),    S(17, 188), S(22, 177), S(37, 155), S(-2, 167), S(22, 179), S(43, 163),
};

namespace {

constexpr scorepair_t CastlingBonus = S(52, -37);
constexpr scorepair_t ThreatUnit = S(17, 17);
constexpr scorepair_t KnightShielded = S(5, 29);
constexpr scorepair_t BishopShielded = S(10, 28);
constexpr scorepair_t OutpostDefended = S(20, 19);
constexpr scorepair_t OutpostUndefended = S(6, -24);
constexpr scorepair_t OutpostCentral = S(26, -1);
constexpr scorepair_t BishopPair = S(15, 110);
constexpr scorepair_t RookOpenFile = S(35, 16);
constexpr scorepair_t RookHalfOpenFile = S(15, 20);
constexpr scorepair_t RookOnQueenFile = S(7, 10);
// From here on the values are not scores but units of king attack, which evaluate_safety sums and
// then converts. Changing one therefore has an effect that depends on all the others.
constexpr scorepair_t KnightWeight = S(31, 81);
constexpr scorepair_t BishopWeight = S(25, -164);
constexpr scorepair_t RookWeight = S(30, -459);
constexpr scorepair_t QueenWeight = S(61, 431);
constexpr scorepair_t KingZoneAttack = S(21, 164);
constexpr scorepair_t SafeKnightCheck = S(47, -45);
constexpr scorepair_t SafeBishopCheck = S(41, 10);
constexpr scorepair_t SafeRookCheck = S(38, 55);
constexpr scorepair_t SafeQueenCheck = S(50, 88);
constexpr scorepair_t KingZoneWeakSquare = S(17, -159);
// Attack units have to exceed 51 in the middlegame and 350 in the endgame before they count for
// anything.
constexpr scorepair_t KingAttackOffset = S(-51, -350);

// Files a to d; the mask below covers files c to f.
constexpr bitboard_t QUEEN_SIDE = 0x0F0F0F0F0F0F0F0Full;
constexpr bitboard_t CENTRE_FILES = 0x3C3C3C3C3C3C3C3Cull;

#undef S

inline void record_attacks(evaluation_t *eval, color_t c, piecetype_t t, bitboard_t attacks) {
    eval->attacked_by[c][t] |= attacks;
    // Has to come before the next line: once attacked includes the new squares, each of them would
    // look attacked twice.
    eval->attacked2[c] |= eval->attacked[c] & attacks;
    eval->attacked[c] |= attacks;
}

// Here king_zone[c] lies around the enemy king, the one that c attacks. A piece counts once as an
// attacker but once per zone square in king_attacks.
inline void record_king_attack(evaluation_t *eval, color_t c, bitboard_t attacks,
                               scorepair_t weight) {
    const bitboard_t zone = attacks & eval->king_zone[c];
    if (!zone) return;
    eval->king_attackers[c] += 1;
    eval->king_attacks[c] += popcount(zone);
    eval->king_weight[c] += weight;
}

// A pinned slider keeps only the moves along the pin.
inline bitboard_t pin_filter(const board_t *board, color_t c, square_t s, bitboard_t attacks) {
    if (board->stack->king_blockers[c] & SquareBits[s])
        return attacks & LineBits[get_king_square(board, c)][s];
    return attacks;
}

constexpr int BishopValue = PieceScores[MIDGAME][BISHOP];
constexpr int RookValue = PieceScores[MIDGAME][ROOK];

// Share of the endgame score to keep, in 128ths, for the side that score favours, which need not
// be the side with more material. The first matching case decides. Opposite bishops keep 36 plus 6
// for each man of that side, king and pawns included: with five men, 66 of 128.
int endgame_scale(const board_t *board, color_t strong) {
    const color_t weak = strong ^ 1;
    const int matS = board->stack->material[strong], matW = board->stack->material[weak];
    const bitboard_t strongPawns = pieces_bb(board, strong, PAWN);
    const bitboard_t weakPawns = pieces_bb(board, weak, PAWN);
    const bitboard_t bishops = board->piecetype_bb[BISHOP];

    // Without pawns, a minor piece more is no win.
    if (!strongPawns && matS - matW <= BishopValue) {
        // A single minor piece or less cannot win without pawns.
        if (matS <= BishopValue) return 0;
        const int scale = (matS - matW) / 8;
        // A lead of 40 would give 5 and is raised to 8, as is a deficit; 256 or more gives 32.
        return scale < 8 ? 8 : scale > 32 ? 32 : scale;
    }
    // Bishops of opposite colours.
    if (popcount(bishops & board->color_bb[WHITE]) == 1 &&
        popcount(bishops & board->color_bb[BLACK]) == 1 && popcount(bishops & DARK_SQUARES) == 1)
        return 36 + 6 * popcount(board->color_bb[strong]);
    // Rook endings with at most one pawn more, all on one wing, and the weak king next to a pawn
    // of its own are hard to win, so half is kept.
    if (matS == RookValue && matW == RookValue &&
        popcount(strongPawns) <= popcount(weakPawns) + 1 &&
        (!(strongPawns & QUEEN_SIDE) || !(strongPawns & ~QUEEN_SIDE)) &&
        (PseudoMoves[KING][get_king_square(board, weak)] & weakPawns))
        return 64;
    const int pawns = popcount(strongPawns);
    // Pawns are the winning chances: none keeps 96 of 128, two keep 112, and four or more the full
    // score.
    return 96 + 8 * (pawns < 4 ? pawns : 4);
}

} // namespace

scorepair_t evaluate_knights(const board_t *board, evaluation_t *eval, const pawn_entry_t *pe,
                             color_t c) {
    const color_t e = c ^ 1;
    const bitboard_t ownPawns = pieces_bb(board, c, PAWN);
    const bitboard_t targets = pieces_bb(board, e, ROOK) | pieces_bb(board, e, QUEEN);
    scorepair_t value = 0;

    for (bitboard_t b = pieces_bb(board, c, KNIGHT); b;) {
        const square_t s = bb_pop_first_sq(&b);
        const bitboard_t sb = SquareBits[s];
        // A knight shielding its king from a slider cannot move at all.
        const bitboard_t attacks =
            (board->stack->king_blockers[c] & sb) ? 0 : PseudoMoves[KNIGHT][s];

        record_attacks(eval, c, KNIGHT, attacks);
        // A pinned knight has an empty attack set and so takes the entry for 0 squares.
        value += MobilityN[popcount(attacks & eval->mobility_area[c])];
        if (shift_forward(sb, c) & ownPawns) value += KnightShielded;

        const int rank = relative_sq_rank(s, c);
        // The fourth to sixth ranks from c's side, outside the enemy pawns' attack span. A
        // defended outpost on files c to f earns S(20, 19) + S(26, -1) = S(46, 18).
        if (rank >= 3 && rank <= 5 && !(pe->attack_span[e] & sb)) {
            value += (pe->pawn_attacks[c] & sb) ? OutpostDefended : OutpostUndefended;
            if (sb & CENTRE_FILES) value += OutpostCentral;
        }

        record_king_attack(eval, c, attacks, KnightWeight);
        // Counts attacked rooks and queens, not attackers' squares in general; one target hit by
        // two knights counts twice.
        eval->threats[c] += popcount(attacks & targets);
    }
    return value;
}

scorepair_t evaluate_bishops(const board_t *board, evaluation_t *eval, color_t c) {
    const color_t e = c ^ 1;
    const bitboard_t bishops = pieces_bb(board, c, BISHOP);
    if (!bishops) return 0;

    const bitboard_t occupancy = occupancy_bb(board);
    const bitboard_t ownPawns = pieces_bb(board, c, PAWN);
    const bitboard_t targets = pieces_bb(board, e, ROOK) | pieces_bb(board, e, QUEEN);
    // Given for two or more bishops, whatever the colour of their squares.
    scorepair_t value = more_than_one(bishops) ? BishopPair : 0;

    for (bitboard_t b = bishops; b;) {
        const square_t s = bb_pop_first_sq(&b);
        const bitboard_t attacks = pin_filter(board, c, s, bishop_moves(s, occupancy));

        record_attacks(eval, c, BISHOP, attacks);
        value += MobilityB[popcount(attacks & eval->mobility_area[c])];
        if (shift_forward(SquareBits[s], c) & ownPawns) value += BishopShielded;

        record_king_attack(eval, c, attacks, BishopWeight);
        eval->threats[c] += popcount(attacks & targets);
    }
    return value;
}

scorepair_t evaluate_rooks(const board_t *board, evaluation_t *eval, color_t c) {
    const color_t e = c ^ 1;
    const bitboard_t occupancy = occupancy_bb(board);
    const bitboard_t ownPawns = pieces_bb(board, c, PAWN);
    const bitboard_t theirPawns = pieces_bb(board, e, PAWN);
    const bitboard_t theirQueens = pieces_bb(board, e, QUEEN);
    scorepair_t value = 0;

    for (bitboard_t b = pieces_bb(board, c, ROOK); b;) {
        const square_t s = bb_pop_first_sq(&b);
        // Rays end at the first piece, own or enemy, and include its square.
        const bitboard_t attacks = pin_filter(board, c, s, rook_moves(s, occupancy));
        const bitboard_t file = file_bits(sq_file(s));

        record_attacks(eval, c, ROOK, attacks);
        // A pawn anywhere on the file counts, also one behind the rook. Without own pawns the file
        // is half-open if an enemy pawn is on it, open if not.
        if (!(ownPawns & file)) value += (theirPawns & file) ? RookHalfOpenFile : RookOpenFile;
        // Looks at the file alone, so pieces in between do not matter.
        if (theirQueens & file) value += RookOnQueenFile;
        value += MobilityR[popcount(attacks & eval->mobility_area[c])];

        record_king_attack(eval, c, attacks, RookWeight);
        eval->threats[c] += popcount(attacks & theirQueens);
    }
    return value;
}

// Queens add mobility and king attack but no threats.
scorepair_t evaluate_queens(const board_t *board, evaluation_t *eval, color_t c) {
    const bitboard_t occupancy = occupancy_bb(board);
    scorepair_t value = 0;

    for (bitboard_t b = pieces_bb(board, c, QUEEN); b;) {
        const square_t s = bb_pop_first_sq(&b);
        const bitboard_t attacks = pin_filter(board, c, s, queen_moves(s, occupancy));

        record_attacks(eval, c, QUEEN, attacks);
        value += MobilityQ[popcount(attacks & eval->mobility_area[c])];
        record_king_attack(eval, c, attacks, QueenWeight);
    }
    return value;
}

scorepair_t evaluate_safety(const board_t *board, evaluation_t *eval, color_t c) {
    // A lone attacker is ignored. Pawns and the king never go through record_king_attack, so two
    // pieces are needed.
    if (eval->king_attackers[c] < 2) return 0;

    const color_t e = c ^ 1;
    const square_t k = get_king_square(board, e);
    const bitboard_t occupancy = occupancy_bb(board);

    // Squares we attack that the defender covers at most once, and then only with the king.
    const bitboard_t weak =
        eval->attacked[c] & ~eval->attacked2[e] & (~eval->attacked[e] | eval->attacked_by[e][KING]);
    // Squares where a checking piece could not simply be taken: unattacked by the defender, or
    // covered by the king alone while we attack them twice, so that the king may not capture.
    const bitboard_t safe =
        ~board->color_bb[c] & (~eval->attacked[e] | (weak & eval->attacked2[c]));

    // Looks outwards from the enemy king: a bishop on one of these squares would give check.
    // Crossing them with the squares our own pieces reach yields the checks possible in one move.
    const bitboard_t bishopRays = bishop_moves(k, occupancy);
    const bitboard_t rookRays = rook_moves(k, occupancy);
    const int knightChecks = popcount(PseudoMoves[KNIGHT][k] & safe & eval->attacked_by[c][KNIGHT]);
    const int bishopChecks = popcount(bishopRays & safe & eval->attacked_by[c][BISHOP]);
    const int rookChecks = popcount(rookRays & safe & eval->attacked_by[c][ROOK]);
    const int queenChecks = popcount((bishopRays | rookRays) & safe & eval->attacked_by[c][QUEEN]);

    // Two knights hitting three zone squares, with no safe checks or weak squares, give 62 + 63 -
    // 51 = 74 in the middlegame and 162 + 492 - 350 = 304 in the endgame; that becomes 74 * 74 /
    // 256 = 21 and 304 / 16 = 19.
    const scorepair_t units = eval->king_weight[c] + eval->king_attacks[c] * KingZoneAttack +
                              knightChecks * SafeKnightCheck + bishopChecks * SafeBishopCheck +
                              rookChecks * SafeRookCheck + queenChecks * SafeQueenCheck +
                              popcount(eval->king_zone[c] & weak) * KingZoneWeakSquare +
                              KingAttackOffset;

    // Quadratic in the middlegame, linear in the endgame.
    const int mg = midgame_score(units) > 0 ? midgame_score(units) : 0;
    const int eg = endgame_score(units) > 0 ? endgame_score(units) : 0;
    return create_scorepair(mg * mg / 256, eg / 16);
}

// Repeats the tests at the head of evaluate() without scoring. The two must change together, or
// callers are told the wrong thing about which path evaluate() takes.
bool evaluation_is_specialised(const board_t *board) {
    const boardstack_t *stack = board->stack;
    const bitboard_t kings = board->piecetype_bb[KING];
    return endgame_probe(stack->material_key) ||
           (!(board->color_bb[BLACK] & ~kings) && stack->material[WHITE] >= RookValue) ||
           (!(board->color_bb[WHITE] & ~kings) && stack->material[BLACK] >= RookValue);
}

score_t evaluate(const board_t *board, pawn_table_t *pawns) {
    const boardstack_t *stack = board->stack;

    // Comes before the lone king tests, so that KBN against K reaches its own function and not
    // eval_kxk.
    if (const endgame_entry_t *entry = endgame_probe(stack->material_key))
        return entry->func(board, entry->strong_side, pawns);

    const bitboard_t kings = board->piecetype_bb[KING];
    if (!(board->color_bb[BLACK] & ~kings) && stack->material[WHITE] >= RookValue)
        return eval_kxk(board, WHITE, pawns);
    if (!(board->color_bb[WHITE] & ~kings) && stack->material[BLACK] >= RookValue)
        return eval_kxk(board, BLACK, pawns);

    scorepair_t total = board->psq_scorepair;
    // One bonus per colour, whether one castling right is left or both.
    if (stack->castlings & (WHITE_OO | WHITE_OOO)) total += CastlingBonus;
    if (stack->castlings & (BLACK_OO | BLACK_OOO)) total -= CastlingBonus;

    const pawn_entry_t *pe = pawn_probe(board, pawns);
    const bitboard_t occupancy = occupancy_bb(board);
    const bitboard_t wp = pieces_bb(board, WHITE, PAWN);
    const bitboard_t bp = pieces_bb(board, BLACK, PAWN);
    const bitboard_t wkMoves = PseudoMoves[KING][get_king_square(board, WHITE)];
    const bitboard_t bkMoves = PseudoMoves[KING][get_king_square(board, BLACK)];

    // Has to start at zero, because the piece functions only add to it.
    evaluation_t eval = {};
    // Indexed by the attacker. The zone is the king's moves plus the same set one rank further
    // towards the attacker, less squares guarded by the defender's pawns. For a king on g8 behind
    // pawns on f7, g7 and h7, the sixth-rank squares drop out and f8, h8, f7, g7 and h7 remain.
    eval.king_zone[WHITE] = (bkMoves | shift_down(bkMoves)) & ~pe->pawn_attacks[BLACK];
    eval.king_zone[BLACK] = (wkMoves | shift_up(wkMoves)) & ~pe->pawn_attacks[WHITE];
    // Leaves out squares attacked by enemy pawns and those of own pawns that are blocked or still
    // on their second or third rank. Squares of other own pieces do count.
    eval.mobility_area[WHITE] =
        ~pe->pawn_attacks[BLACK] & ~(wp & (shift_down(occupancy) | rank_bits(1) | rank_bits(2)));
    eval.mobility_area[BLACK] =
        ~pe->pawn_attacks[WHITE] & ~(bp & (shift_up(occupancy) | rank_bits(6) | rank_bits(5)));
    eval.attacked_by[WHITE][PAWN] = pe->pawn_attacks[WHITE];
    eval.attacked_by[BLACK][PAWN] = pe->pawn_attacks[BLACK];
    eval.attacked_by[WHITE][KING] = wkMoves;
    eval.attacked_by[BLACK][KING] = bkMoves;
    // Must run before the piece functions, whose record_attacks finds double attacks by comparing
    // with what is already there.
    for (color_t c = WHITE; c <= BLACK; ++c) {
        eval.attacked[c] = eval.attacked_by[c][PAWN] | eval.attacked_by[c][KING];
        eval.attacked2[c] = eval.attacked_by[c][PAWN] & eval.attacked_by[c][KING];
        // One threat for each enemy man other than a pawn that a pawn attacks.
        eval.threats[c] =
            popcount(pe->pawn_attacks[c] & board->color_bb[c ^ 1] & ~board->piecetype_bb[PAWN]);
    }
    // The tempo: the side to move counts one threat more unless it is in check.
    if (!stack->checkers) eval.threats[board->side_to_move] += 1;

    // Both colours must be through all four piece types before safety is scored, as each side's
    // attack is measured against the other's defenders.
    scorepair_t pieces = evaluate_knights(board, &eval, pe, WHITE);
    pieces -= evaluate_knights(board, &eval, pe, BLACK);
    pieces += evaluate_bishops(board, &eval, WHITE);
    pieces -= evaluate_bishops(board, &eval, BLACK);
    pieces += evaluate_rooks(board, &eval, WHITE);
    pieces -= evaluate_rooks(board, &eval, BLACK);
    pieces += evaluate_queens(board, &eval, WHITE);
    pieces -= evaluate_queens(board, &eval, BLACK);
    // Safety reads both colours' attack sets, so it comes last.
    pieces += evaluate_safety(board, &eval, WHITE);
    pieces -= evaluate_safety(board, &eval, BLACK);

    // Threats count by their square, so several at once weigh more than their sum: 3 against 1
    // gives 9 - 1 = 8 units, or S(136, 136).
    total +=
        pe->value + pieces +
        (eval.threats[WHITE] * eval.threats[WHITE] - eval.threats[BLACK] * eval.threats[BLACK]) *
            ThreatUnit;

    // The full set of pieces gives 8 + 8 + 8 = 24. Promotions can take it higher, which is why the
    // test below is >= and not ==.
    const int phase = 4 * popcount(board->piecetype_bb[QUEEN]) +
                      2 * popcount(board->piecetype_bb[ROOK]) +
                      popcount(board->piecetype_bb[KNIGHT] | board->piecetype_bb[BISHOP]);

    int result;
    if (phase >= 24)
        result = midgame_score(total);
    else {
        const int mg = midgame_score(total);
        const int eg = endgame_score(total);
        // The sign of the endgame score picks the side whose winning chances are scaled; the
        // middlegame part is left alone.
        const int scale = endgame_scale(board, eg > 0 ? WHITE : BLACK);
        const int scaledEg = score_t(eg * scale / 128);
        // With phase 12, mg 100, eg 60 and scale 64, the endgame part shrinks to 30 and the result
        // is 50 + 15 = 65.
        result = mg * phase / 24 + scaledEg * (24 - phase) / 24;
    }
    return board->side_to_move == WHITE ? score_t(result) : score_t(-result);
}
