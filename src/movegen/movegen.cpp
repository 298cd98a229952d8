/*
 * Generates moves in two stages: fast pseudo-legal lists, one generator for quiet positions and
 * one for replies to check, then a filter that tests just the moves that could expose the king.
 * Perft walks the tree with the filtered lists, but at the last ply of a side not in check it
 * counts moves from bitboards instead of listing them. That count repeats the generators' rules,
 * so a change to how moves are made must be carried into both.
 */
#include "movegen/movegen.h"

#include <cassert>

namespace {

// `targets` limits pushes and `captureTargets` limits captures, which lets the same code serve
// quiet positions and check evasions. Pins are ignored here.
template <color_t Us>
extmove_t *pawn_moves(extmove_t *list, const board_t *board, bitboard_t targets,
                      bitboard_t captureTargets) {
    constexpr color_t Them = Us ^ 1;
    constexpr int Up = Us == WHITE ? 8 : -8;
    const bitboard_t rank7 = rank_bits(Us == WHITE ? 6 : 1);
    const bitboard_t rank3 = rank_bits(Us == WHITE ? 2 : 5);
    const bitboard_t empty = ~occupancy_bb(board);
    const bitboard_t pawns = pieces_bb(board, Us, PAWN);
    const bitboard_t promoting = pawns & rank7, others = pawns & ~rank7;

    bitboard_t push1 = shift_forward(others, Us) & empty;
    // Built from push1 before `targets` is applied: when only the double push blocks a check, the
    // single step is not a target but must still be empty. A pawn reaching its third rank by a
    // single push came from its starting square.
    bitboard_t push2 = shift_forward(push1 & rank3, Us) & empty;
    list = push_by_destination(list, push1 & targets, Up);
    list = push_by_destination(list, push2 & targets, 2 * Up);

    if (promoting) {
        bitboard_t f = shift_forward(promoting, Us);
        list = push_promotions(list, f & empty & targets, Up);
        // A left capture lands one file lower, hence Up - 1: a white pawn on e7 (52) takes on d8
        // (59), a difference of 7.
        list = push_promotions(list, shift_left(f) & captureTargets, Up - 1);
        list = push_promotions(list, shift_right(f) & captureTargets, Up + 1);
    }

    bitboard_t f = shift_forward(others, Us);
    list = push_by_destination(list, shift_left(f) & captureTargets, Up - 1);
    list = push_by_destination(list, shift_right(f) & captureTargets, Up + 1);

    const square_t ep = board->stack->ep_square;
    // The mask is tested with the square of the pawn being taken, not the landing square. With
    // White to move and e6 as the en-passant square, that is e5, so in check the capture is listed
    // only if that pawn gives the check.
    if (ep != SQ_NONE && (captureTargets & square_bb(square_t(ep - Up)))) {
        // Attacks run both ways: the squares an enemy pawn on the en-passant square would attack
        // are those from which our pawns can capture onto it.
        bitboard_t b = PawnMoves[Them][ep] & others;
        while (b) list = push_move(list, create_en_passant(bb_pop_first_sq(&b), ep));
    }
    return list;
}

template <color_t Us> extmove_t *classic(extmove_t *list, const board_t *board) {
    const bitboard_t notOwn = ~board->color_bb[Us];
    const bitboard_t enemy = board->color_bb[Us ^ 1];
    // The pawn an en-passant capture takes is an enemy piece, so `enemy` admits it.
    list = pawn_moves<Us>(list, board, ~0ull, enemy);
    list = push_piece_moves(list, board, Us, KING, notOwn);
    return push_castlings(list, board);
}

template <color_t Us> extmove_t *evasions(extmove_t *list, const board_t *board) {
    const square_t k = get_king_square(board, Us);
    const bitboard_t checkers = board->stack->checkers;
    bitboard_t unsafe = 0;
    // A sliding checker also covers the squares behind the king, which the king itself hides now:
    // a rook on e8 checking a king on e4 rules out e3. The checker's own square stays available
    // for capture. Pawns and knights are skipped because their attack does not continue along the
    // line; a pawn on d5 would wrongly rule out f3.
    for (bitboard_t b = checkers & ~board->piecetype_bb[PAWN] & ~board->piecetype_bb[KNIGHT]; b;) {
        square_t c = bb_pop_first_sq(&b);
        unsafe |= LineBits[c][k] & ~square_bb(c);
    }
    list = push_from(list, k, PseudoMoves[KING][k] & ~board->color_bb[Us] & ~unsafe);
    // Against two checkers no single capture or block helps, so only king steps remain.
    if (more_than_one(checkers)) return list;

    const square_t c = bb_first_sq(checkers);
    // With one checker, other pieces must capture it or land between it and the king. The king's
    // steps are already listed, so the piece loop stops at the queen.
    const bitboard_t targets = between_squares(c, k) | square_bb(c);
    list = pawn_moves<Us>(list, board, targets, checkers);
    return push_piece_moves(list, board, Us, QUEEN, targets);
}

// Counts the legal moves of a side not in check without listing them: every piece that is not
// pinned moves to all its targets, pinned pieces only along their pin line, and only king moves,
// castling and en passant need a test. Gives the same number as generate_all.
template <color_t Us> uint64_t count_quiet_position(const board_t *board) {
    constexpr color_t Them = Us ^ 1;
    const boardstack_t *st = board->stack;
    const bitboard_t occupied = occupancy_bb(board), own = board->color_bb[Us];
    const bitboard_t enemy = board->color_bb[Them], empty = ~occupied;
    const square_t k = get_king_square(board, Us);
    // Blockers may belong to either side; only our own are restricted by a pin.
    const bitboard_t pinned = st->king_blockers[Us] & own;
    const bitboard_t rank7 = rank_bits(Us == WHITE ? 6 : 1), rank3 = rank_bits(Us == WHITE ? 2 : 5);
    uint64_t n = 0;

    const bitboard_t pawns = pieces_bb(board, Us, PAWN);
    const bitboard_t free = pawns & ~pinned;
    {
        const bitboard_t f = shift_forward(free & ~rank7, Us);
        const bitboard_t push1 = f & empty;
        n += popcount(push1) + popcount(shift_forward(push1 & rank3, Us) & empty);
        n += popcount(shift_left(f) & enemy) + popcount(shift_right(f) & enemy);
        const bitboard_t p = shift_forward(free & rank7, Us);
        // Each promoting step or capture counts as four moves, one for each piece it can become.
        n += 4 * (popcount(p & empty) + popcount(shift_left(p) & enemy) +
                  popcount(shift_right(p) & enemy));
    }
    for (bitboard_t b = pawns & pinned; b;) {
        const square_t from = bb_pop_first_sq(&b);
        const bitboard_t bb = square_bb(from);
        const bitboard_t push1 = shift_forward(bb, Us) & empty;
        bitboard_t to = push1 | (PawnMoves[Us][from] & enemy);
        if (bb & rank_bits(Us == WHITE ? 1 : 6)) to |= shift_forward(push1, Us) & empty;
        // A pawn pinned along its file keeps its pushes, while one pinned on a diagonal keeps at
        // most a capture along that line.
        to &= LineBits[k][from];
        n += (bb & rank7) ? 4 * popcount(to) : popcount(to);
    }
    // Tested even for unpinned pawns, since two pawns leave the same rank at once and may open it
    // to the king.
    if (st->ep_square != SQ_NONE)
        for (bitboard_t b = PawnMoves[Them][st->ep_square] & pawns & ~rank7; b;)
            n += move_is_legal(board, create_en_passant(bb_pop_first_sq(&b), st->ep_square));

    // A pinned knight can never stay on its pin line, so it adds nothing.
    for (bitboard_t b = pieces_bb(board, Us, KNIGHT) & ~pinned; b;)
        n += popcount(PseudoMoves[KNIGHT][bb_pop_first_sq(&b)] & ~own);
    for (piecetype_t t = BISHOP; t <= QUEEN; ++t)
        for (bitboard_t b = pieces_bb(board, Us, t); b;) {
            const square_t from = bb_pop_first_sq(&b);
            bitboard_t to = piece_moves(t, from, occupied) & ~own;
            if (pinned & square_bb(from)) to &= LineBits[k][from];
            n += popcount(to);
        }

    // The king may stay in `occupied` because the side is not in check: no slider is aimed at it,
    // so it hides no attacked square behind it.
    for (bitboard_t b = PseudoMoves[KING][k] & ~own; b;)
        n += !(attackers_to(board, bb_pop_first_sq(&b), occupied) & enemy);
    for (int right : {Us == WHITE ? WHITE_OO : BLACK_OO, Us == WHITE ? WHITE_OOO : BLACK_OOO})
        if (castling_open(board, right))
            n += move_is_legal(board, create_castling(k, board->castling_rook_square[right]));
    return n;
}

} // namespace

// Positions that pass the FEN validity test (at most 16 pieces and 8 pawns a side) stay well
// inside a move list; the checks guard that bound in debug builds.
extmove_t *generate_classic(extmove_t *list, const board_t *board) {
    extmove_t *end =
        board->side_to_move == WHITE ? classic<WHITE>(list, board) : classic<BLACK>(list, board);
    assert(end - list <= MAX_MOVES);
    return end;
}

extmove_t *generate_evasions(extmove_t *list, const board_t *board) {
    return board->side_to_move == WHITE ? evasions<WHITE>(list, board)
                                        : evasions<BLACK>(list, board);
}

extmove_t *generate_all(extmove_t *list, const board_t *board) {
    const color_t us = board->side_to_move;
    extmove_t *end =
        in_check(board) ? generate_evasions(list, board) : generate_classic(list, board);
    const square_t k = get_king_square(board, us);
    const bool pinned = (board->stack->king_blockers[us] & board->color_bb[us]) != 0;

    // An illegal move is overwritten by the last one and the list shrinks; the pointer stays put
    // so that the moved entry is tested too. This changes the order of the list. Castling starts
    // from the king's square, so it is tested as a king move.
    for (extmove_t *e = list; e < end;) {
        const move_t m = move_t(e->move);
        const bool test = pinned || move_type(m) == EN_PASSANT || from_sq(m) == k;
        if (test && !move_is_legal(board, m))
            e->move = (--end)->move;
        else
            ++e;
    }
    return end;
}

uint64_t perft(board_t *board, int depth, const std::atomic<bool> *stopped) {
    if (depth == 0) return 1;
    movelist_t list;
    if (depth == 1 && !in_check(board))
        return board->side_to_move == WHITE ? count_quiet_position<WHITE>(board)
                                            : count_quiet_position<BLACK>(board);
    list.end = generate_all(list.moves, board);
    if (depth == 1) return list.size();
    // Asked at every node that is not near the leaves: cheap, and quick enough to answer "stop".
    if (stopped && depth >= 3 && stopped->load(std::memory_order_relaxed)) return 0;

    uint64_t nodes = 0;
    // One record serves all the moves of this node, as each is undone before the next is made.
    boardstack_t stack;
    for (const extmove_t *e = list.moves; e < list.end; ++e) {
        const move_t m = move_t(e->move);
        do_move_gc(board, m, &stack, move_gives_check(board, m));
        nodes += perft(board, depth - 1, stopped);
        undo_move(board, m);
    }
    return nodes;
}
