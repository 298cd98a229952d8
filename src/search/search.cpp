// The principal alpha-beta search and the quiescence search.
#include "search/search.h"

#include <cmath>

#include "board/psq.h"
#include "evaluate/evaluate.h"
#include "nnue/nnue.h"
#include "search/movepick.h"
#include "search/report.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/syzygy.h"

namespace {

constexpr int MAX_QUIETS = 64;
constexpr int MAX_CAPTURES = 32;

inline bool is_noisy(const board_t *board, move_t m) { return is_capture_or_promotion(board, m); }

// The continuation-history slice four plies back, where the set reads it (null otherwise, as
// after a null move).
inline piece_history_t *fourth_slice(const search_params_t &p, const searchstack_t *ss) {
    return p.cont_history_4ply ? (ss - 4)->cont_hist : nullptr;
}

// Rewards the quiet move that caused a cut-off and penalises the quiets tried before it.
void update_histories(worker_t *w, searchstack_t *ss, move_t m, int depth, const move_t *quiets,
                      int quietCount) {
    const board_t *board = &w->board;
    const int bonus = history_bonus(w->params, depth);
    piece_history_t *const slices[3] = {(ss - 1)->cont_hist, (ss - 2)->cont_hist,
                                        fourth_slice(w->params, ss)};

    if ((ss - 1)->cont_hist) w->counter_moves.set(board, (ss - 1)->current_move, m);
    for (piece_history_t *slice : slices)
        if (slice) continuation_history_t::update(slice, board, m, bonus);
    w->quiet_history.update(board, m, bonus);
    ss->killers.add(m);

    for (int i = 0; i < quietCount; ++i) {
        const move_t q = quiets[i];
        w->quiet_history.update(board, q, -bonus);
        for (piece_history_t *slice : slices)
            if (slice) continuation_history_t::update(slice, board, q, -bonus);
    }
}

// Rewards the capture that caused a cut-off (none for a quiet's) and penalises the captures
// tried before it.
void update_capture_history(worker_t *w, move_t m, int depth, const move_t *captures,
                            int captureCount) {
    const board_t *board = &w->board;
    const int bonus = history_bonus(w->params, depth);
    if (m) w->capture_history.update(board, m, bonus);
    for (int i = 0; i < captureCount; ++i) w->capture_history.update(board, captures[i], -bonus);
}

inline void write_pv(move_t *dst, move_t m, const move_t *child) {
    *dst++ = m;
    if (child)
        while (*child) *dst++ = *child++;
    *dst = NO_MOVE;
}

rootmove_t *find_root_move(worker_t *w, move_t m) {
    for (uint64_t i = uint64_t(w->pv_line); i < w->root_count; ++i)
        if (w->root_moves[i].move == m) return &w->root_moves[i];
    return nullptr;
}

// The static evaluation the request asks for: the designed one or the network's.
inline score_t static_eval(worker_t *w, const board_t *board) {
    const search_request_t &request = w->shared->request;
    return request.use_nnue ? nnue::evaluate(request.network, board, &w->nnue, w->pawn_table.get())
                            : evaluate(board, w->pawn_table.get());
}

// A torn or colliding entry may carry NO_SCORE as its evaluation; never use that as a score.
inline score_t usable_eval(score_t e, const board_t *board, worker_t *w) {
    return e == NO_SCORE ? static_eval(w, board) : e;
}

// Every move the search makes counts a node, and the hash entry of the new position is fetched
// while the move is made. The network's accumulators follow the moves made and unmade.
inline void make_move(worker_t *w, board_t *board, move_t m, boardstack_t *next, bool gives_check) {
    w->tt->prefetch(key_after_hint(board, m));
    count_node(w);
    do_move_gc(board, m, next, gives_check);
    if (w->shared->request.use_nnue) nnue::stack_push(&w->nnue, board);
}

inline void make_null_move(worker_t *w, board_t *board, boardstack_t *next) {
    count_node(w);
    do_null_move(board, next);
    w->tt->prefetch(board->stack->board_key);
    if (w->shared->request.use_nnue) nnue::stack_push(&w->nnue, board);
}

inline void unmake_move(worker_t *w, board_t *board, move_t m) {
    undo_move(board, m);
    if (w->shared->request.use_nnue) nnue::stack_pop(&w->nnue);
}

inline void unmake_null_move(worker_t *w, board_t *board) {
    undo_null_move(board);
    if (w->shared->request.use_nnue) nnue::stack_pop(&w->nnue);
}

// Mate and tablebase scores are proven by a line or by the tables; a shortcut that only guesses
// a node's value must not return one of them.
inline bool outside_bands(score_t v) { return std::abs(v) < TB_WIN_FOUND; }

// What the hash table knows of a node.
struct tt_view_t {
    tt_entry_t *entry;
    bool found;
    score_t score;
    score_t eval;
    int depth;
    int bound;
    move_t move;
};

inline tt_view_t probe_node(const transposition_t &table, hashkey_t key, int ply) {
    tt_view_t tt = {nullptr, false, NO_SCORE, NO_SCORE, 0, BOUND_NONE, NO_MOVE};
    tt.entry = table.probe(key, &tt.found);
    if (tt.found) {
        tt.score = score_from_tt(tt.entry->get_score(), ply);
        tt.eval = tt.entry->get_eval();
        tt.depth = tt.entry->get_depth();
        tt.bound = tt.entry->get_bound();
        tt.move = tt.entry->get_move();
    }
    return tt;
}

// Corrections are on when the set weighs either table.
inline bool corrections_on(const search_params_t &p) {
    return p.corr_pawn_weight || p.corr_non_pawn_weight;
}

// The evaluation with the correction history's correction, kept out of the mate and tablebase
// bands (an evaluation in them is left as it is).
inline score_t corrected_eval(score_t raw, const correction_history_t::slots_t &slots,
                              const search_params_t &p) {
    if (!outside_bands(raw)) return raw;
    const int v = raw + correction_history_t::correction(slots, p);
    return score_t(std::clamp(v, -TB_WIN_FOUND + 1, TB_WIN_FOUND - 1));
}

// Whether a bound from the table settles the node against the window.
inline bool tt_bound_cuts(const tt_view_t &tt, score_t alpha, score_t beta) {
    return ((tt.bound & LOWER_BOUND) && tt.score >= beta) ||
           ((tt.bound & UPPER_BOUND) && tt.score <= alpha);
}

// The static evaluation, sharpened by a hash score whose bound points the same way.
inline score_t refined_eval(const tt_view_t &tt, score_t static_eval) {
    const int toward = tt.score > static_eval ? LOWER_BOUND : UPPER_BOUND;
    return (tt.bound & toward) ? tt.score : static_eval;
}

// Root bookkeeping after a move's search: its nodes, its score with its bound, selective depth
// and line. A later move that does not beat alpha has no exact score.
void update_root_move(worker_t *w, move_t m, uint64_t nodes, score_t score, score_t alpha,
                      score_t beta, int move_count, const move_t *child_pv) {
    rootmove_t *rm = find_root_move(w, m);
    rm->nodes += nodes;
    if (move_count > 0 && score <= alpha)
        rm->score = -INF_SCORE;
    else {
        rm->score = score;
        rm->bound = score >= beta ? LOWER_BOUND : score <= alpha ? UPPER_BOUND : EXACT_BOUND;
        rm->seldepth = w->seldepth;
        write_pv(rm->pv, m, child_pv);
    }
}

// Searches the node's null move with a reduced depth; true, with the score to return, when
// passing still beats beta. Deep or near-mate cut-offs are verified by a reduced search of the
// node itself with null moves barred.
bool null_move_cuts(worker_t *worker, searchstack_t *ss, int depth, score_t beta, score_t eval,
                    bool cut_node, score_t *result) {
    board_t *board = &worker->board;
    const search_params_t &p = worker->params;
    const int R = p.nmp_base + depth / p.nmp_depth_divisor +
                  std::min((eval - beta) / p.nmp_eval_step, p.nmp_eval_max);
    const int nullDepth = depth - R;
    boardstack_t stack;
    ss->current_move = NULL_MOVE;
    ss->cont_hist = nullptr;
    make_null_move(worker, board, &stack);
    score_t score = score_t(
        -search(worker, nullDepth, score_t(-beta), score_t(-beta + 1), ss + 1, false, !cut_node));
    unmake_null_move(worker, board);
    if (score < beta) return false;

    // Neither a mate nor a tablebase result is proven by passing: a win found after the pass
    // only shows that beta holds, and no cut is made when beta itself lies in a band.
    if (score >= TB_WIN_FOUND) score = beta;
    if (!outside_bands(score)) return false;
    *result = score;
    if (worker->verif_plies || (depth <= p.nmp_verify_depth && std::abs(beta) < KNOWN_WIN))
        return true;
    worker->verif_plies = ss->ply + 3 * nullDepth / 4;
    const score_t v = search(worker, nullDepth, score_t(beta - 1), beta, ss, false);
    worker->verif_plies = 0;
    return v >= beta;
}

// What the tablebases say of a node: the score to return when their result settles it,
// otherwise the bounds it proves for the node's score (on the principal line only).
struct tb_probe_t {
    bool settled;
    score_t score;
    score_t floor;
    score_t ceiling;
};

// Probes the win/draw/loss tables right after a capture or pawn move, in positions they cover.
inline tb_probe_t probe_tablebases(worker_t *worker, const searchstack_t *ss, tt_entry_t *entry,
                                   hashkey_t key, int depth, score_t alpha, score_t beta,
                                   bool pv_node) {
    tb_probe_t result = {false, DRAW_SCORE, -INF_SCORE, INF_SCORE};
    const search_tablebases_t &tb = worker->shared->tablebases;
    const board_t *board = &worker->board;
    if (!tb.probe_limit || ss->excluded_move || board->stack->rule50 != 0 ||
        depth < tb.probe_depth || board->stack->castlings ||
        popcount(occupancy_bb(board)) > tb.probe_limit)
        return result;
    int wdl;
    if (!tb.claim.probe_wdl(board, &wdl)) return result;
    count_tbhit(worker);
    const score_t v = syzygy_score(wdl, ss->ply, tb.rule50);
    const int bound = v >= TB_WIN_FOUND    ? LOWER_BOUND
                      : v <= -TB_WIN_FOUND ? UPPER_BOUND
                                           : EXACT_BOUND;
    if (bound == EXACT_BOUND || (bound == LOWER_BOUND ? v >= beta : v <= alpha)) {
        worker->tt->store(entry, key, v, NO_SCORE, bound, std::min(depth + 6, MAX_PLIES - 1),
                          NO_MOVE, ss->ply);
        result.settled = true;
        result.score = v;
    } else if (pv_node)
        (bound == LOWER_BOUND ? result.floor : result.ceiling) = v;
    return result;
}

// The steps of search() that decide how much a node or a move is searched, each a rule of its
// own.

// Static pruning, razoring: at depth 1, an evaluation this far below alpha leaves a quiet move
// no hope, so the quiescence search decides the node.
inline bool razoring_applies(const search_params_t &p, int depth, bool pv_node, score_t static_eval,
                             score_t alpha) {
    return depth == 1 && !pv_node && static_eval + p.razor_margin <= alpha;
}

// Static pruning, reverse futility: at shallow depth, an evaluation this far above beta holds
// without a search (an evaluation the table put in a band is no guess this may return).
inline bool reverse_futility_cuts(const search_params_t &p, int depth, bool pv_node, score_t eval,
                                  score_t beta) {
    return depth <= p.rfp_depth && !pv_node && eval < KNOWN_WIN && outside_bands(eval) &&
           eval - p.rfp_margin * depth >= beta;
}

// Static pruning, the null move is tried where a pass is a fair test: off the principal line,
// deep enough, at or above beta, outside a verification or singular search, and with pieces
// besides pawns (with pawns alone, zugzwang makes passing the better move too often).
inline bool null_move_allowed(const worker_t *worker, const searchstack_t *ss, int depth,
                              bool pv_node, score_t beta, score_t eval) {
    const board_t *board = &worker->board;
    return !pv_node && depth >= worker->params.nmp_depth && ss->ply >= worker->verif_plies &&
           !ss->excluded_move && eval >= beta && ss->static_eval <= eval &&
           board->stack->material[board->side_to_move];
}

// Static pruning, ProbCut (margin 0: never): off the principal line and deep enough, the
// captures that win at least the margin above beta by exchange are searched with a null window
// at that raised beta, first by the quiescence search and then four plies shallower; one that
// holds there cuts the node, and the table keeps it as a lower bound.
bool probcut_cuts(worker_t *worker, searchstack_t *ss, int depth, bool pv_node, bool cut_node,
                  score_t beta, const tt_view_t &tt, hashkey_t key, score_t *result) {
    const search_params_t &p = worker->params;
    if (!p.probcut_margin || pv_node || depth < p.probcut_depth || ss->excluded_move ||
        !outside_bands(beta))
        return false;
    const score_t probcutBeta = score_t(beta + p.probcut_margin);
    // The table already knows the node falls short of it.
    if (tt.found && tt.depth >= depth - 3 && tt.score < probcutBeta) return false;
    board_t *board = &worker->board;
    movepick_t mp;
    movepick_init(&mp, true, board, worker, tt.move, ss->killers.moves, (ss - 1)->current_move,
                  (ss - 1)->cont_hist, (ss - 2)->cont_hist, fourth_slice(worker->params, ss));
    move_t m;
    while ((m = movepick_next_move(&mp, false)) != NO_MOVE) {
        if (!move_is_legal(board, m) ||
            !see_greater_than(board, m, score_t(probcutBeta - ss->static_eval)))
            continue;
        const bool givesCheck = move_gives_check(board, m);
        ss->current_move = m;
        ss->cont_hist = worker->cont_history.slice(board, m);
        boardstack_t stack;
        make_move(worker, board, m, &stack, givesCheck);
        score_t score = score_t(
            -qsearch(worker, score_t(-probcutBeta), score_t(-probcutBeta + 1), ss + 1, false));
        if (score >= probcutBeta)
            score = score_t(-search(worker, depth - 4, score_t(-probcutBeta),
                                    score_t(-probcutBeta + 1), ss + 1, false, !cut_node));
        unmake_move(worker, board, m);
        if (search_stopped(worker)) return false;
        if (score >= probcutBeta && outside_bands(score)) {
            worker->tt->store(tt.entry, key, score, ss->static_eval, LOWER_BOUND, depth - 3, m,
                              ss->ply);
            *result = score;
            return true;
        }
    }
    return false;
}

// Move pruning, late moves and futility: at shallow depth, once enough moves were tried, or when
// even a good quiet move leaves the evaluation below alpha, the quiets left are not searched.
inline bool later_quiets_futile(const search_params_t &p, int depth, int move_count, int lmp_limit,
                                bool quiet, bool in_check, int futility_value, score_t alpha) {
    return (depth < p.lmp_depth && move_count >= lmp_limit) ||
           (quiet && !in_check && depth <= p.futility_depth && futility_value <= alpha);
}

// Move pruning, exchanges: at shallow depth, a move that loses material on its square (a quiet
// margin x depth, a capture margin x depth^2, moved by its capture history where the set says)
// is skipped.
inline bool exchange_prunes(const worker_t *worker, move_t m, int depth, bool quiet) {
    const search_params_t &p = worker->params;
    if (depth > p.see_depth) return false;
    const board_t *board = &worker->board;
    int margin = quiet ? p.see_quiet_margin * depth : p.see_noisy_margin * depth * depth;
    if (!quiet && p.capture_history && p.see_capture_history_divisor)
        margin += worker->capture_history.at(board, m) / p.see_capture_history_divisor;
    return !see_greater_than(board, m, score_t(-margin));
}

// What the histories say of a quiet: its own history and those of the moves one and two plies
// before it (and four, where the set reads that one).
inline int quiet_score(const worker_t *worker, const searchstack_t *ss, move_t m) {
    const board_t *board = &worker->board;
    int score = worker->quiet_history.score(board, m);
    for (const piece_history_t *slice :
         {(ss - 1)->cont_hist, (ss - 2)->cont_hist, fourth_slice(worker->params, ss)})
        if (slice) score += continuation_history_t::score(slice, board, m);
    return score;
}

// Move pruning, history: at shallow depth, a quiet the histories rate this badly per depth is
// skipped (margin 0: never).
inline bool history_prunes(const worker_t *worker, const searchstack_t *ss, move_t m, int depth) {
    const search_params_t &p = worker->params;
    return p.history_prune_margin && depth <= p.history_prune_depth &&
           quiet_score(worker, ss, m) < -p.history_prune_margin * depth;
}

// Static pruning, internal iterative reduction (depth 0: never), with iir_pv_cut only where a
// good move matters most: on the principal line and at expected cut nodes.
inline bool iir_applies(const search_params_t &p, int depth, move_t tt_move,
                        const searchstack_t *ss, bool pv_node, bool cut_node) {
    return p.iir_depth && depth >= std::max(2, int(p.iir_depth)) && tt_move == NO_MOVE &&
           !ss->excluded_move && (!p.iir_pv_cut || pv_node || cut_node);
}

// Reductions: late moves deep enough are searched shallower first, and in full only when they
// beat alpha; a capture by one ply, a quiet by the table for depth and move number, one more off
// the principal line, less for a good history.
inline int reduction(const worker_t *worker, const searchstack_t *ss, const int32_t *reductions,
                     move_t m, int depth, int move_count, int min_unreduced, bool quiet,
                     bool pv_node, bool cut_node) {
    const search_params_t &p = worker->params;
    if (move_count < min_unreduced || depth < p.lmr_depth) return 0;
    if (!quiet) return 1;
    const int hist = p.lmr_cont_history ? quiet_score(worker, ss, m)
                                        : int16_t(worker->quiet_history.score(&worker->board, m));
    const int r = reductions[std::min(move_count + 1, 63)] + (pv_node ? 0 : 1) +
                  (cut_node ? p.lmr_cut_node : 0) - hist / p.lmr_history_divisor;
    return std::max(0, std::min(r, depth - 2));
}

// Extensions: a hash move is searched a ply deeper when a reduced search of the node without it
// fails below its score by a margin (it is singular), and not at all deeper when that search
// does not fail; any other move that gives check is searched a ply deeper. Where the set asks:
// a move singular by far more is searched two plies deeper (off the principal line, a few times
// on a line at most); when even the other moves beat beta the node is cut at once (multi-cut,
// `*cut` set); and a hash move whose score beats beta without being singular is searched a ply
// shallower.
constexpr int MAX_DOUBLE_EXTENSIONS = 6;

inline int extension(worker_t *worker, searchstack_t *ss, move_t m, move_t tt_move,
                     const tt_view_t &tt, int depth, bool gives_check, score_t beta, bool pv_node,
                     bool cut_node, score_t *cut) {
    const search_params_t &p = worker->params;
    if (depth >= p.singular_depth && m == tt_move && tt.depth >= depth - 2 &&
        (tt.bound & LOWER_BOUND) && !ss->excluded_move) {
        const score_t singularBeta = score_t(tt.score - p.singular_margin * depth);
        ss->excluded_move = m;
        const score_t v =
            search(worker, depth / 2, score_t(singularBeta - 1), singularBeta, ss, false, cut_node);
        ss->excluded_move = NO_MOVE;
        if (v < singularBeta)
            return p.singular_double_margin && !pv_node &&
                           v < singularBeta - p.singular_double_margin &&
                           ss->double_extensions < MAX_DOUBLE_EXTENSIONS
                       ? 2
                       : 1;
        if (p.singular_multicut && singularBeta >= beta && outside_bands(singularBeta)) {
            *cut = singularBeta;
            return 0;
        }
        return p.singular_negative && tt.score >= beta ? -1 : 0;
    }
    return gives_check ? 1 : 0;
}

} // namespace

score_t search(worker_t *worker, int depth, score_t alpha, score_t beta, searchstack_t *ss,
               bool pv_node, bool cut_node) {
    // Step 1. Horizon: resolve captures in the quiescence search.
    if (depth <= 0) return qsearch(worker, alpha, beta, ss, pv_node);

    board_t *board = &worker->board;
    const search_params_t &p = worker->params;
    const int ply = ss->ply;
    const bool root = ply == 0;
    const bool inCheck = in_check(board);

    // Step 2. Clock and node limits, checked by the main thread only.
    if (worker->idx == 0) check_time(worker);

    // Step 3. Selective depth of the principal line.
    if (pv_node && worker->seldepth <= ply) worker->seldepth = ply + 1;

    // Step 4. Stop orders and draws end the node at once.
    if (search_stopped(worker) || game_is_drawn(board, ply)) return DRAW_SCORE;

    // Step 5. Ply limit keeps the search stack in bounds.
    if (ply >= MAX_PLIES) return inCheck ? DRAW_SCORE : static_eval(worker, board);

    // Step 6. Mate-distance pruning: no line here can beat a mate already found.
    if (!root) {
        alpha = std::max<score_t>(alpha, score_t(ply - MATE_SCORE));
        beta = std::min<score_t>(beta, score_t(MATE_SCORE - ply - 1));
        if (alpha >= beta) return alpha;
    }

    // Step 7. Hash probe; a singular search gets entries of its own.
    const hashkey_t key = board->stack->board_key ^ (hashkey_t(ss->excluded_move) << 16);
    const tt_view_t tt = probe_node(*worker->tt, key, ply);
    move_t ttMove = tt.move;

    // Step 8. Hash cut-off outside the principal line.
    if (tt.found && tt.depth >= depth && !pv_node && tt_bound_cuts(tt, alpha, beta))
        return tt.score;

    // Step 8.1. Tablebases: a proven result ends the node, or bounds its score on the principal
    // line (the root was ranked by them already).
    tb_probe_t tb = {false, DRAW_SCORE, -INF_SCORE, INF_SCORE};
    if (!root) tb = probe_tablebases(worker, ss, tt.entry, key, depth, alpha, beta, pv_node);
    if (tb.settled) return tb.score;
    alpha = std::max(alpha, tb.floor);

    // Step 8.2. Internal iterative reduction: a node deep enough that no search has left a move
    // for is searched a ply shallower; that search finds the move the deeper one then orders
    // first.
    if (iir_applies(p, depth, ttMove, ss, pv_node, cut_node)) --depth;

    // Step 9. Prepare the child entry and the grandchildren's killers.
    if (root) ss->double_extensions = 0;
    (ss + 1)->ply = ply + 1;
    (ss + 1)->double_extensions = ss->double_extensions;
    (ss + 2)->killers.clear();

    // Step 10. Static evaluation, corrected by what searches of like positions found, then
    // refined by the hash score where its bound allows. The table keeps it uncorrected.
    score_t eval, rawEval = NO_SCORE;
    bool improving = false;
    const bool correcting = corrections_on(p);
    correction_history_t::slots_t corrections{};
    if (inCheck) {
        ss->static_eval = eval = NO_SCORE;
    } else {
        if (tt.found)
            rawEval = usable_eval(tt.eval, board, worker);
        else {
            rawEval = static_eval(worker, board);
            worker->tt->store_eval(tt.entry, key, rawEval);
        }
        if (correcting) corrections = worker->correction.slots(board);
        ss->static_eval = correcting ? corrected_eval(rawEval, corrections, p) : rawEval;
        eval = tt.found ? refined_eval(tt, ss->static_eval) : ss->static_eval;

        // Step 11. At the root of a later line, lead with that line's previous move.
        if (root && worker->pv_line > 0) ttMove = worker->root_moves[worker->pv_line].move;

        // Step 12. Improving: better than two plies ago.
        improving = ply >= 2 && (ss - 2)->static_eval != NO_SCORE &&
                    ss->static_eval > (ss - 2)->static_eval;

        // Step 13. Static pruning: the evaluation alone settles a node far from the window
        // (razoring, reverse futility), or a pass that still beats beta (the null move).
        if (razoring_applies(p, depth, pv_node, ss->static_eval, alpha))
            return qsearch(worker, alpha, beta, ss, false);
        if (reverse_futility_cuts(p, depth, pv_node, eval, beta)) return eval;
        score_t nullScore;
        if (null_move_allowed(worker, ss, depth, pv_node, beta, eval) &&
            null_move_cuts(worker, ss, depth, beta, eval, cut_node, &nullScore))
            return nullScore;

        // Step 13.1. ProbCut: a capture that beats beta by a margin in a shallow search would
        // beat beta in the full one.
        score_t probcutScore;
        if (probcut_cuts(worker, ss, depth, pv_node, cut_node, beta, tt, key, &probcutScore))
            return probcutScore;
    }

    // Step 14. Move picker.
    movepick_t mp;
    movepick_init(&mp, false, board, worker, ttMove, ss->killers.moves, (ss - 1)->current_move,
                  (ss - 1)->cont_hist, (ss - 2)->cont_hist, fourth_slice(p, ss));

    // Step 15. Per-node constants.
    const int lmpLimit = (improving ? p.lmp_improving : p.lmp_base) * depth;
    const int futilityValue = eval + p.futility_base + p.futility_margin * depth;
    const int32_t *reductions = worker->reductions.r[std::min(depth, 63)];
    const int minUnreduced = root ? 4 : 2;
    score_t bestScore = tb.floor; // -INF_SCORE unless the tables proved a win
    move_t bestMove = NO_MOVE;
    int moveCount = 0;
    bool skipQuiets = false;
    move_t quiets[MAX_QUIETS];
    int quietCount = 0;
    move_t captures[MAX_CAPTURES];
    int captureCount = 0;
    move_t childPv[PV_LENGTH];

    // Step 16. Move loop.
    move_t m;
    while ((m = movepick_next_move(&mp, skipQuiets)) != NO_MOVE) {
        // Step 16.1. Root moves outside this line, illegal and excluded moves do not count.
        if (root) {
            if (!find_root_move(worker, m)) continue;
        } else if (m == ss->excluded_move || !move_is_legal(board, m))
            continue;

        const bool quiet = !is_noisy(board, m);

        // Step 16.2. Move pruning, once a real score exists.
        if (!root && bestScore > -MATE_FOUND) {
            if (later_quiets_futile(p, depth, moveCount, lmpLimit, quiet, inCheck, futilityValue,
                                    alpha))
                skipQuiets = true;
            if (exchange_prunes(worker, m, depth, quiet) ||
                (quiet && !inCheck && history_prunes(worker, ss, m, depth))) {
                ++moveCount;
                continue;
            }
        }

        // Step 16.3. Long searches report the root move being searched.
        if (root && worker->idx == 0 && now_ms() - worker->shared->timeman.start > LONG_SEARCH_MS)
            worker->shared->reporter->current_move(board, depth, m,
                                                   worker->pv_line + moveCount + 1);

        // Step 16.4. Reductions, read before the singular search below changes the history.
        const int r = reduction(worker, ss, reductions, m, depth, moveCount, minUnreduced, quiet,
                                pv_node, cut_node);

        // Step 16.5. Extensions: checks, or a singular hash move.
        const bool givesCheck = move_gives_check(board, m);
        score_t multiCut = NO_SCORE;
        const int ext = root ? 0
                             : extension(worker, ss, m, ttMove, tt, depth, givesCheck, beta,
                                         pv_node, cut_node, &multiCut);
        if (multiCut != NO_SCORE) return multiCut;
        (ss + 1)->double_extensions = ss->double_extensions + (ext >= 2);

        // Step 16.6. Make the move.
        ss->current_move = m;
        ss->cont_hist = worker->cont_history.slice(board, m);
        boardstack_t stack;
        // Only the root counts its moves' nodes (for the clock).
        const uint64_t nodesBefore =
            root ? worker->nodes_searched.load(std::memory_order_relaxed) : 0;
        make_move(worker, board, m, &stack, givesCheck);

        // Step 16.7. Principal variation search. A reduced search expects its child to cut; a
        // zero-window search at full depth expects the other kind of node than this one.
        const int newDepth = depth - 1 + ext;
        score_t score = -INF_SCORE;
        if (r > 0) {
            score = score_t(-search(worker, depth - 1 - r, score_t(-alpha - 1), score_t(-alpha),
                                    ss + 1, false, true));
            if (score > alpha)
                score = score_t(-search(worker, newDepth, score_t(-alpha - 1), score_t(-alpha),
                                        ss + 1, false, !cut_node));
        } else if (moveCount > 0 || !pv_node)
            score = score_t(-search(worker, newDepth, score_t(-alpha - 1), score_t(-alpha), ss + 1,
                                    false, !cut_node));
        if (pv_node && (moveCount == 0 || score > alpha)) {
            childPv[0] = NO_MOVE;
            (ss + 1)->pv = childPv;
            score =
                score_t(-search(worker, newDepth, score_t(-beta), score_t(-alpha), ss + 1, true));
        }

        // Step 16.8. Undo; a stop discards this move's result.
        unmake_move(worker, board, m);
        if (search_stopped(worker)) return DRAW_SCORE;

        // Step 16.9. Root bookkeeping: scores, selective depth and lines of the root moves.
        if (root)
            update_root_move(worker, m,
                             worker->nodes_searched.load(std::memory_order_relaxed) - nodesBefore,
                             score, alpha, beta, moveCount, childPv);

        // Step 16.10. New best move; a fail high ends the node.
        if (score > bestScore) {
            bestScore = score;
            if (score > alpha) {
                if (pv_node && !root) write_pv(ss->pv, m, childPv);
                bestMove = m;
                if (score >= beta) {
                    if (quiet) update_histories(worker, ss, m, depth, quiets, quietCount);
                    if (p.capture_history)
                        update_capture_history(worker, quiet ? NO_MOVE : m, depth, captures,
                                               captureCount);
                    ++moveCount; // the cut-off move was searched: this node is no stalemate
                    break;
                }
                alpha = score;
            }
        }

        // Step 16.11. Remember the moves tried, to penalise them on a later cut-off.
        if (quiet && quietCount < MAX_QUIETS) quiets[quietCount++] = m;
        if (!quiet && captureCount < MAX_CAPTURES) captures[captureCount++] = m;

        ++moveCount;
    }

    // Step 17. No move searched: mate, stalemate, or a singular search without alternatives.
    if (moveCount == 0)
        bestScore = ss->excluded_move ? alpha : inCheck ? score_t(ply - MATE_SCORE) : DRAW_SCORE;

    // Step 18. Store the result (later root lines would overwrite the best line's entry).
    bestScore = std::min(bestScore, tb.ceiling); // a proven loss stays one
    if (!(root && worker->pv_line > 0)) {
        const int bound = bestScore >= beta       ? LOWER_BOUND
                          : (pv_node && bestMove) ? EXACT_BOUND
                                                  : UPPER_BOUND;
        // (A singular search of this node may have rewritten ss->static_eval; the designed
        // search stores what it finds there.)
        const score_t storedEval = correcting ? rawEval : ss->static_eval;
        worker->tt->store(tt.entry, key, bestScore, storedEval, bound, depth, bestMove, ply);

        // Step 19. Correction history learns how far the search landed from the evaluation,
        // where the bound says which way, and not from a capture's or a band's score.
        if (correcting && !inCheck && !ss->excluded_move &&
            (!bestMove || !is_noisy(board, bestMove)) && outside_bands(bestScore) &&
            !(bound == LOWER_BOUND && bestScore <= ss->static_eval) &&
            !(bound == UPPER_BOUND && bestScore >= ss->static_eval))
            correction_history_t::update(corrections, bestScore - ss->static_eval, depth);
    }

    return bestScore;
}

score_t qsearch(worker_t *worker, score_t alpha, score_t beta, searchstack_t *ss, bool pv_node) {
    board_t *board = &worker->board;
    const int ply = ss->ply;
    const bool inCheck = in_check(board);

    // Step 1. Clock and node limits.
    if (worker->idx == 0) check_time(worker);

    // Step 2. Selective depth.
    if (pv_node && worker->seldepth <= ply) worker->seldepth = ply + 1;

    // Step 3. Stop orders and draws.
    if (search_stopped(worker) || game_is_drawn(board, ply)) return DRAW_SCORE;

    // Step 4. Ply limit.
    if (ply >= MAX_PLIES) return inCheck ? DRAW_SCORE : static_eval(worker, board);

    // Step 5. Mate-distance bounds.
    const score_t oldAlpha = alpha;
    alpha = std::max<score_t>(alpha, score_t(ply - MATE_SCORE));
    beta = std::min<score_t>(beta, score_t(MATE_SCORE - ply - 1));
    if (alpha >= beta) return alpha;

    // Step 6. Hash probe: any depth will do here.
    const hashkey_t key = board->stack->board_key;
    const tt_view_t tt = probe_node(*worker->tt, key, ply);
    if (tt.found && !pv_node && tt_bound_cuts(tt, alpha, beta)) return tt.score;

    // Step 7. Stand pat on the static evaluation when not in check.
    score_t bestScore, storedEval;
    if (inCheck) {
        bestScore = -INF_SCORE;
        storedEval = NO_SCORE;
    } else {
        const score_t rawEval =
            tt.found ? usable_eval(tt.eval, board, worker) : static_eval(worker, board);
        const bool correcting = corrections_on(worker->params);
        const score_t staticEval =
            correcting ? corrected_eval(rawEval, worker->correction.slots(board), worker->params)
                       : rawEval;
        const score_t eval = tt.found ? refined_eval(tt, staticEval) : staticEval;
        if (std::max(alpha, eval) >= beta) return eval;
        bestScore = eval;
        alpha = std::max(alpha, eval);
        // The evaluation is stored without a ply adjustment: a mate or tablebase score refined
        // into it would come back at another ply as a distance no line has.
        storedEval = correcting ? rawEval : outside_bands(eval) ? eval : staticEval;
    }

    // Step 8. Move picker in quiescence mode.
    movepick_t mp;
    movepick_init(&mp, true, board, worker, tt.move, ss->killers.moves, (ss - 1)->current_move,
                  (ss - 1)->cont_hist, (ss - 2)->cont_hist, fourth_slice(worker->params, ss));
    (ss + 1)->ply = ply + 1;
    move_t childPv[PV_LENGTH];
    if (pv_node) (ss + 1)->pv = childPv;

    // Step 9. Futility set-up: off in check and with few pieces left.
    const bool futilityOff = inCheck || popcount(occupancy_bb(board)) < 7;
    const int futilityBase = bestScore + worker->params.qs_futility_margin;

    // Step 10. Move loop.
    move_t bestMove = NO_MOVE, m;
    int legalCount = 0;
    while (true) {
        const bool skipPruning = futilityOff || bestScore <= -MATE_FOUND;
        if ((m = movepick_next_move(&mp, false)) == NO_MOVE) break;
        if (!move_is_legal(board, m)) continue;
        ++legalCount;
        const bool givesCheck = move_gives_check(board, m);

        // Step 10.5. Futility: even winning the piece on the square cannot reach alpha.
        if (move_type(m) == NORMAL_MOVE && !skipPruning && !givesCheck &&
            score_t(futilityBase + PieceScores[ENDGAME][board->squares[to_sq(m)]]) < alpha)
            continue;

        // Step 10.6. Exchange pruning: skip captures that lose material.
        if (bestScore > -MATE_FOUND && !see_greater_than(board, m, 0)) continue;

        // Step 10.6.1. In check, once an evasion holds off the mate, the quiet ones left (ordered
        // last) rarely change the score (qs_evasion_prune).
        if (inCheck && worker->params.qs_evasion_prune && bestScore > -MATE_FOUND &&
            !is_noisy(board, m))
            continue;

        // Step 10.7-10.8. Search the move.
        ss->current_move = m;
        ss->cont_hist = worker->cont_history.slice(board, m);
        if (pv_node) childPv[0] = NO_MOVE;
        boardstack_t stack;
        make_move(worker, board, m, &stack, givesCheck);
        const score_t score =
            score_t(-qsearch(worker, score_t(-beta), score_t(-alpha), ss + 1, pv_node));
        unmake_move(worker, board, m);

        // Step 10.9.
        if (search_stopped(worker)) return DRAW_SCORE;

        // Step 10.10.
        if (score > bestScore) {
            bestScore = score;
            if (score > alpha) {
                if (pv_node) write_pv(ss->pv, m, childPv);
                bestMove = m;
                if (score >= beta) break;
                alpha = score;
            }
        }
    }

    // Step 11. Mated: in check with no legal move.
    if (legalCount == 0 && inCheck) bestScore = score_t(ply - MATE_SCORE);

    // Step 12. Store and return.
    const int bound = bestScore >= beta      ? LOWER_BOUND
                      : bestScore > oldAlpha ? EXACT_BOUND
                                             : UPPER_BOUND;
    worker->tt->store(tt.entry, key, bestScore, storedEval, bound, 0, bestMove, ply);
    return bestScore;
}
