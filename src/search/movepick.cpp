/*
 * Hands out the moves of one position one at a time, likely best first, so that a cut-off spares
 * the work of generating and scoring the rest. movepick_init stores the inputs and chooses the
 * entry stage, and repeated calls to movepick_next_move then advance it until NO_MOVE. Outside
 * check the order is hash move, winning or even captures, killers, counter move, quiets and
 * finally the captures set aside; quiescence drops everything between the two capture groups. In
 * check a separate path ranks all evasions together. Legality is not tested here beyond the
 * pseudo-legal check on remembered moves.
 */
#include "search/movepick.h"

#include <algorithm>
#include <cassert>

namespace {

// Appends captures and all promotions, including those onto empty squares, and returns the new
// end. With queenOnly, as in quiescence, under-promotions are left out.
extmove_t *generate_captures(extmove_t *list, const board_t *board, bool queenOnly) {
    const color_t us = board->side_to_move, them = us ^ 1;
    const int up = pawn_direction(us);
    const bitboard_t occupied = occupancy_bb(board), enemy = board->color_bb[them];
    const bitboard_t pawns = pieces_bb(board, us, PAWN);
    const bitboard_t rank7 = rank_bits(us == WHITE ? 6 : 1);
    const bitboard_t promoting = pawns & rank7, others = pawns & ~rank7;

    if (promoting) {
        // These are the squares straight ahead. Shifting them sideways gives the capture squares,
        // hence the origin-to-destination steps up - 1 and up + 1.
        const bitboard_t f = shift_forward(promoting, us);
        list = push_promotions(list, f & ~occupied, up, queenOnly);
        list = push_promotions(list, shift_left(f) & enemy, up - 1, queenOnly);
        list = push_promotions(list, shift_right(f) & enemy, up + 1, queenOnly);
    }
    const bitboard_t f = shift_forward(others, us);
    list = push_by_destination(list, shift_left(f) & enemy, up - 1);
    list = push_by_destination(list, shift_right(f) & enemy, up + 1);

    // The lookup runs backwards: the squares an enemy pawn would attack from the en passant square
    // are those from which our pawns can take there.
    const square_t ep = board->stack->ep_square;
    if (ep != SQ_NONE)
        for (bitboard_t b = PawnMoves[them][ep] & others; b;)
            list = push_move(list, create_en_passant(bb_pop_first_sq(&b), ep));

    return push_piece_moves(list, board, us, KING, enemy);
}

// Complements generate_captures: pawns one step from promotion are excluded because all their
// moves were generated there, and pieces go only to empty squares.
extmove_t *generate_quiets(extmove_t *list, const board_t *board) {
    const color_t us = board->side_to_move;
    const int up = pawn_direction(us);
    const bitboard_t occupied = occupancy_bb(board), empty = ~occupied;
    const bitboard_t others = pieces_bb(board, us, PAWN) & ~rank_bits(us == WHITE ? 6 : 1);

    const bitboard_t push1 = shift_forward(others, us) & empty;
    // A pawn whose single push landed on its third rank must have started on its second. Building
    // on push1 also guarantees that the square it jumps over is empty.
    const bitboard_t push2 = shift_forward(push1 & rank_bits(us == WHITE ? 2 : 5), us) & empty;
    list = push_by_destination(list, push1, up);
    list = push_by_destination(list, push2, 2 * up);

    list = push_piece_moves(list, board, us, KING, empty);
    return push_castlings(list, board);
}

// Most valuable victim first; among like victims the least valuable attacker, or, with the
// capture history, the capture that cut off most often (its entry within +-16384 moves it by less
// than one victim's step, so no score falls below 0 but an under-promotion's).
inline int16_t capture_score(const movepick_t *mp, move_t m) {
    const board_t *board = mp->board;
    if (!mp->worker->params.capture_history) {
        if (move_type(m) == EN_PASSANT) return 7;
        if (move_type(m) == PROMOTION) return promotion_type(m) == QUEEN ? 4096 : -1;
        // The factor 8 makes one step of victim type outweigh the attacker, which then only
        // separates captures of equal victims.
        return int16_t(8 * piece_type(board->squares[to_sq(m)]) -
                       piece_type(board->squares[from_sq(m)]));
    }
    // The negative score sends an under-promotion to the postponed captures without an exchange
    // evaluation.
    if (move_type(m) == PROMOTION && promotion_type(m) != QUEEN) return -1;
    const int victim = move_type(m) == EN_PASSANT  ? PAWN
                       : move_type(m) == PROMOTION ? QUEEN + 1
                                                   : piece_type(board->squares[to_sq(m)]);
    // An entry adds at most 16384 / 17 = 963 either way, against 1024 per victim step.
    // Neighbouring victims can still swap places: a capture at +963 passes one of the next type
    // whose history part is below -61.
    return int16_t(1024 * victim + mp->worker->capture_history.at(board, m) / 17);
}

// Evasions: captures and promotions first, by victim and attacker from this base, then the
// quiets by their histories, whose sum (with four tables at their gravity bound 4 x 8192, which
// would wrap in 16 bits) is held below the lowest capture.
constexpr int EVASION_CAPTURE_BASE = 28672;
// The gap of 8 is needed because a promotion onto an empty square has no victim and scores the
// base less the pawn's type, slightly under the base itself.
constexpr int QUIET_SCORE_LIMIT = EVASION_CAPTURE_BASE - 8;

// A null slice adds nothing. The sum is built in int and clamped before it is narrowed.
inline int16_t quiet_score(const movepick_t *mp, move_t m) {
    int score = mp->worker->quiet_history.score(mp->board, m);
    for (const piece_history_t *slice : mp->cont_hist)
        if (slice) score += continuation_history_t::score(slice, mp->board, m);
    return int16_t(std::clamp(score, -QUIET_SCORE_LIMIT, QUIET_SCORE_LIMIT));
}

inline int16_t evasion_score(const movepick_t *mp, move_t m) {
    const board_t *b = mp->board;
    // The move type is tested as well as the square, since en passant and a plain promotion land
    // on an empty square and would otherwise count as quiets.
    if (move_type(m) == PROMOTION || move_type(m) == EN_PASSANT || !empty_square(b, to_sq(m)))
        return int16_t(EVASION_CAPTURE_BASE + 8 * piece_type(b->squares[to_sq(m)]) -
                       piece_type(b->squares[from_sq(m)]));
    return quiet_score(mp, m);
}

// Selection: the best remaining entry is swapped to `cur`; the first one found wins ties.
inline extmove_t select_best(movepick_t *mp) {
    // One step of a selection sort, so ordering is paid for only as moves are taken. Entries
    // before `cur` are already consumed, which lets the caller reuse their slots.
    extmove_t *best = mp->cur;
    for (extmove_t *e = mp->cur + 1; e < mp->list.end; ++e)
        if (e->score > best->score) best = e;
    extmove_t chosen = *best;
    *best = *mp->cur;
    *mp->cur = chosen;
    return *mp->cur++;
}

// Needed for moves remembered from elsewhere, such as hash moves and killers, which may not fit
// this board. The zero move is rejected first.
inline bool usable(const movepick_t *mp, move_t m) {
    return m && move_is_pseudo_legal(mp->board, m);
}

} // namespace

// Board, worker and slices are kept as pointers and must outlive the picker, and histories are
// read only when a stage scores its moves. The two killers are copied, so later changes to the
// killer table do not disturb the stages.
void movepick_init(movepick_t *mp, bool in_qsearch, const board_t *board, const worker_t *worker,
                   move_t tt_move, const move_t killers[2], move_t prev_move,
                   const piece_history_t *prev1, const piece_history_t *prev2,
                   const piece_history_t *prev4) {
    mp->in_qsearch = in_qsearch;
    mp->board = board;
    mp->worker = worker;
    mp->tt_move = tt_move;
    mp->killers[0] = killers[0];
    mp->killers[1] = killers[1];
    mp->cont_hist[0] = prev1;
    mp->cont_hist[1] = prev2;
    mp->cont_hist[2] = prev4;
    mp->counter = NO_MOVE;
    // The lookup reads the piece on prev_move's destination, so `board` must be the position after
    // that move. Without a first slice there is no counter move.
    if (prev1) mp->counter = worker->counter_moves.get(board, prev_move);
    mp->cur = mp->bad_end = mp->list.end = mp->list.moves;

    const bool ttUsable = usable(mp, tt_move);
    if (in_check(board))
        mp->stage = ttUsable ? STAGE_EVASION_TT : STAGE_GEN_EVASIONS;
    else if (in_qsearch)
        // Quiescence only takes a hash move that is itself a capture or promotion.
        mp->stage =
            ttUsable && move_type(tt_move) != CASTLING && is_capture_or_promotion(board, tt_move)
                ? STAGE_TT
                : STAGE_GEN_CAPTURES;
    else
        mp->stage = ttUsable ? STAGE_TT : STAGE_GEN_CAPTURES;
}

// Each stage stores its successor before returning, so the next call resumes there. skip_quiets
// may change between calls; it suppresses generated quiets, but not killers, the counter move or
// evasions.
move_t movepick_next_move(movepick_t *mp, bool skip_quiets) {
    switch (mp->stage) {
    case STAGE_TT:
    // The increment relies on each hash stage being directly followed by its generating stage in
    // the enum.
    case STAGE_EVASION_TT: ++mp->stage; return mp->tt_move;

    case STAGE_GEN_CAPTURES:
        mp->stage = STAGE_GOOD_CAPTURES;
        mp->list.end = generate_captures(mp->list.moves, mp->board, mp->in_qsearch);
        for (extmove_t *e = mp->list.moves; e < mp->list.end; ++e)
            e->score = capture_score(mp, move_t(e->move));
        mp->cur = mp->bad_end = mp->list.moves;
        [[fallthrough]];

    case STAGE_GOOD_CAPTURES:
        while (mp->cur < mp->list.end) {
            const extmove_t e = select_best(mp);
            const move_t m = move_t(e.move);
            // Rejected captures are packed at the front of the list in score order. bad_end never
            // passes `cur`, so only consumed slots are overwritten. The hash move lands there too
            // and is filtered out later.
            if (m != mp->tt_move && e.score >= 0 && see_greater_than(mp->board, m, 0)) return m;
            *mp->bad_end++ = e;
        }
        if (mp->in_qsearch) {
            mp->cur = mp->list.moves;
            mp->stage = STAGE_BAD_CAPTURES;
            // Jumps over killers, counter move and quiets, which quiescence does not try.
            goto bad_captures;
        }
        mp->stage = STAGE_KILLER1;
        [[fallthrough]];

    case STAGE_KILLER1:
        mp->stage = STAGE_KILLER2;
        if (mp->killers[0] != mp->tt_move && usable(mp, mp->killers[0])) return mp->killers[0];
        [[fallthrough]];

    case STAGE_KILLER2:
        mp->stage = STAGE_COUNTER;
        if (mp->killers[1] != mp->tt_move && mp->killers[1] != mp->killers[0] &&
            usable(mp, mp->killers[1]))
            return mp->killers[1];
        [[fallthrough]];

    case STAGE_COUNTER:
        mp->stage = STAGE_GEN_QUIETS;
        if (mp->counter != mp->tt_move && mp->counter != mp->killers[0] &&
            mp->counter != mp->killers[1] && usable(mp, mp->counter))
            return mp->counter;
        [[fallthrough]];

    case STAGE_GEN_QUIETS:
        mp->stage = STAGE_QUIETS;
        if (!skip_quiets) {
            // `cur` stands at the end of the captures here, so quiets are appended behind them and
            // the postponed captures at the front survive. Both groups share the one MAX_MOVES
            // buffer.
            extmove_t *start = mp->cur;
            mp->list.end = generate_quiets(start, mp->board);
            assert(mp->list.end - mp->list.moves <= MAX_MOVES);
            for (extmove_t *e = start; e < mp->list.end; ++e)
                e->score = quiet_score(mp, move_t(e->move));
        }
        [[fallthrough]];

    case STAGE_QUIETS:
        if (!skip_quiets)
            while (mp->cur < mp->list.end) {
                const move_t m = move_t(select_best(mp).move);
                // The killers and the counter move had their own stages before this one and must
                // not be returned again.
                if (m != mp->tt_move && m != mp->killers[0] && m != mp->killers[1] &&
                    m != mp->counter)
                    return m;
            }
        mp->stage = STAGE_BAD_CAPTURES;
        // Rewinds to the postponed captures. Any quiets left when skip_quiets is set are abandoned
        // for good, because the stage has moved on.
        mp->cur = mp->list.moves;
        [[fallthrough]];

    case STAGE_BAD_CAPTURES:
    bad_captures:
        while (mp->cur < mp->bad_end) {
            // Already in descending order from the first pass, so no new selection is needed.
            const move_t m = move_t((mp->cur++)->move);
            if (m != mp->tt_move) return m;
        }
        // A value past the last stage reaches the default case, so further calls keep returning
        // NO_MOVE.
        mp->stage = STAGE_EVASIONS + 1;
        return NO_MOVE;

    case STAGE_GEN_EVASIONS:
        mp->stage = STAGE_EVASIONS;
        mp->list.end = generate_evasions(mp->list.moves, mp->board);
        // Captures and quiets share one list here, so the score alone keeps captures in front.
        for (extmove_t *e = mp->list.moves; e < mp->list.end; ++e)
            e->score = evasion_score(mp, move_t(e->move));
        mp->cur = mp->list.moves;
        [[fallthrough]];

    case STAGE_EVASIONS:
        while (mp->cur < mp->list.end) {
            const move_t m = move_t(select_best(mp).move);
            if (m != mp->tt_move) return m;
        }
        mp->stage = STAGE_EVASIONS + 1;
        return NO_MOVE;

    default: return NO_MOVE;
    }
}
