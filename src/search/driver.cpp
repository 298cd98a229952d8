// The search driver: root moves, iterative deepening, aspiration windows, MultiPV, helper
// threads, and the report of the best move. The lines it shows are search/report.cpp's, the
// strength levels' steps search/skill.cpp's.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "evaluate/evaluate.h"
#include "io/output.h"
#include "nnue/nnue.h"
#include "search/report.h"
#include "search/search.h"
#include "search/skill.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/syzygy.h"

namespace {

constexpr auto RELAXED = std::memory_order_relaxed;

// A "go mate N" search without a mate in N ends at this depth. A mate in N takes 2N - 1 plies,
// but reductions and pruning can hide it for several iterations more: on 90 positions from
// self-play with a mate in 1 to 8 moves, the first iteration that showed one was at most 14
// plies deeper than 2N - 1 (a mate in 6 at depth 25), and at least 5 plies short of this bound.
int mate_depth_bound(int moves) {
    return int(std::min<int64_t>(MAX_PLIES, 4 * int64_t(moves) + 10));
}

// Each root move's count comes first: compared with another engine's, they show which move's
// subtree a move-generation fault is in.
void run_perft(worker_t *worker, int depth) {
    const int64_t start = now_ms();
    board_t *board = &worker->board;
    movelist_t list;
    list_all(&list, board);
    uint64_t nodes = 0;
    boardstack_t stack;
    for (const extmove_t *e = list.moves; e < list.end && !search_stopped(worker); ++e) {
        const move_t m = move_t(e->move);
        do_move_gc(board, m, &stack, move_gives_check(board, m));
        const uint64_t count = perft(board, depth - 1, &worker->shared->stop);
        undo_move(board, m);
        if (search_stopped(worker)) break;
        worker->shared->reporter->perft_move(board, m, count);
        nodes += count;
    }
    if (search_stopped(worker))
        worker->shared->reporter->perft_stopped();
    else
        worker->shared->reporter->perft(nodes, uint64_t(now_ms() - start));
}

// Worker 0 hands each helper a copy of the root position and wakes them.
void start_helpers(worker_t *main) {
    for (size_t i = 1; i < main->shared->workers.size(); ++i) {
        worker_t *w = main->shared->workers[i];
        w->board = main->board;
        w->board.stack = copy_boardstack(main->board.stack, &w->root_stack);
        w->nodes_searched.store(0, RELAXED);
        w->tb_hits.store(0, RELAXED);
    }
    main->pool->wake_helpers();
}

// The reply that looks best for the side to move by static evaluation: a ponder guess for when
// neither the line nor the table has one (a search of depth 1 stores no reply).
move_t likely_reply(worker_t *worker, board_t *board) {
    movelist_t list;
    list_all(&list, board);
    move_t reply = NO_MOVE;
    int bestScore = -INF_SCORE - 1;
    for (const extmove_t *e = list.moves; e < list.end; ++e) {
        const move_t m = move_t(e->move);
        boardstack_t stack;
        count_node(worker);
        do_move(board, m, &stack);
        const search_request_t &request = worker->shared->request;
        const int score = -(request.use_nnue ? nnue::evaluate_fresh(request.network, board,
                                                                    worker->pawn_table.get())
                                             : evaluate(board, worker->pawn_table.get()));
        undo_move(board, m);
        if (score > bestScore) bestScore = score, reply = m;
    }
    return reply;
}

void report_best_move(worker_t *worker, const rootmove_t *best) {
    board_t *board = &worker->board;
    const move_t bestMove = best->move;
    move_t ponder = best->pv[0] ? best->pv[1] : NO_MOVE;
    if (!ponder && bestMove && bestMove != NULL_MOVE) {
        // Short line: the table may still know the reply.
        boardstack_t stack;
        count_node(worker);
        do_move(board, bestMove, &stack);
        bool found;
        const tt_entry_t *entry = worker->shared->tt->probe(board->stack->board_key, &found);
        const move_t m = found ? entry->get_move() : NO_MOVE;
        if (m && move_is_pseudo_legal(board, m) && move_is_legal(board, m)) ponder = m;
        if (!ponder) ponder = likely_reply(worker, board);
        undo_move(board, bestMove);
    }
    // Raised first: a client may answer "bestmove" with a "setoption" at once.
    worker->shared->answered.store(true, RELAXED);
    worker->shared->reporter->best_move(board, bestMove, ponder);
}

void init_root_moves(worker_t *worker, const root_list_t &moves) {
    // The pool keeps room for every legal move, so this never allocates.
    worker->root_count = moves.size();
    worker->root_moves.resize(worker->root_count);
    for (uint64_t i = 0; i < worker->root_count; ++i) {
        rootmove_t &rm = worker->root_moves[i];
        rm.move = moves.moves[i];
        rm.seldepth = 0;
        rm.prev_score = rm.score = -INF_SCORE;
        rm.bound = EXACT_BOUND;
        rm.nodes = 0;
        rm.pv[0] = NO_MOVE;
    }
}

// Histories are forgotten at every search, or with history_keep only at a new game, so that
// one game's searches build on each other.
void clear_move_ordering(worker_t *worker) {
    worker->verif_plies = 0;
    if (worker->params.history_keep && !worker->histories_stale) return;
    worker->histories_stale = false;
    worker->quiet_history.clear();
    worker->cont_history.clear();
    worker->counter_moves.clear();
    worker->capture_history.clear();
    worker->correction.clear();
}

// Sets the search's tablebase use and, when the tables know the root, cuts worker 0's root moves
// to those that keep the best result. Worker 0 runs this before the helpers start, and they copy
// the moves it kept.
void prepare_tablebases(worker_t *worker) {
    const syzygy_settings_t &settings = worker->shared->request.syzygy;
    search_tablebases_t &tb = worker->shared->tablebases;
    tb.probe_limit = std::min(int(settings.probe_limit), tb.claim.largest());
    tb.probe_depth = int(settings.probe_depth);
    tb.rule50 = settings.rule50;
    tb.root_ranked = false;
    tb.root_score = DRAW_SCORE;
    const board_t *board = &worker->board;
    if (tb.probe_limit == 0 || popcount(occupancy_bb(board)) > tb.probe_limit) return;

    movelist_t moves;
    moves.end = moves.moves;
    for (uint64_t i = 0; i < worker->root_count; ++i)
        moves.end = push_move(moves.end, worker->root_moves[i].move);
    const syzygy_root_t root = tb.claim.rank_root(board, &moves, tb.rule50);
    if (!root.ranked) return;
    // The tables answered for the position after each root move.
    worker->tb_hits.store(worker->root_count, RELAXED);
    // The kept moves are fresh root moves, in their order.
    worker->root_count = moves.size();
    for (uint64_t i = 0; i < worker->root_count; ++i)
        worker->root_moves[i].move = move_t(moves.moves[i].move);
    tb.root_ranked = true;
    tb.root_score = root.score;
    // Ranked by distance, every kept move keeps the result, and probes in the search would
    // only flatten its scores; ranked by win/draw/loss only, probes steer a win to progress.
    if (root.by_dtz || root.score <= DRAW_SCORE) tb.probe_limit = 0;
}

// The search values of the evaluation in use; the reductions follow a change of set. A weakened
// search keeps the designed set with the network too: the levels' node budgets were measured
// with it, and a tuned set would move their strength.
void take_params(worker_t *worker) {
    const search_request_t &request = worker->shared->request;
    const search_params_t &params =
        request.use_nnue && !skill_weakened(worker) ? request.network_params : DESIGNED_PARAMS;
    if (worker->params == params) return;
    worker->params = params;
    fill_reductions(&worker->reductions, params);
}

void prepare_search(worker_t *worker) {
    search_shared_t &shared = *worker->shared;
    const search_limits_t &limits = shared.request.limits;
    shared.tt->new_search();
    timeman_init(&shared.timeman, &worker->board, limits, shared.request.move_overhead,
                 &worker->params);
    // Deeper iterations would only wrap the table's 8-bit depths and overflow the margins.
    shared.depth_limit = limits.depth == 0 || limits.depth > MAX_PLIES ? MAX_PLIES : limits.depth;
    if (limits.mate)
        shared.depth_limit = std::min(shared.depth_limit, mate_depth_bound(limits.mate));
    shared.shown_line[0] = NO_MOVE;
    // Strength levels: a weaker level spends less, within the limits of "go".
    skill_prepare(worker);
    // Ranking the root by the tables takes time on the clock: it comes after the clock starts.
    worker->tb_hits.store(0, RELAXED);
    prepare_tablebases(worker);
    shared.root_list.count = int32_t(worker->root_count);
    for (uint64_t i = 0; i < worker->root_count; ++i)
        shared.root_list.moves[i] = worker->root_moves[i].move;
    shared.checks = 1000;
    shared.first_done = false;
    shared.limit_reached = false;
    worker->nodes_searched.store(0, RELAXED);
    start_helpers(worker);
}

// One line of an iteration in an aspiration window that widens until the score falls inside it.
// False once the search is stopped.
bool search_line(worker_t *worker, int iter, int multipv, int shown, searchstack_t *root) {
    worker->seldepth = 0;
    rootmove_t *line = &worker->root_moves[worker->pv_line];
    score_t alpha = -INF_SCORE, beta = INF_SCORE, delta = 0;
    // From a depth on, a window around the previous iteration's score.
    if (iter >= worker->params.aspiration_depth) {
        const score_t p = line->prev_score;
        delta = score_t(worker->params.aspiration_delta);
        alpha = p > -INF_SCORE + delta ? score_t(p - delta) : -INF_SCORE;
        beta = p < INF_SCORE - delta ? score_t(p + delta) : INF_SCORE;
    }
    // After a fail high the move is likely good: the window searched again goes a ply less
    // deep each time (up to the set's limit), and a fail low takes the full depth again.
    int failHighCut = 0;
    for (;;) {
        search(worker, std::max(1, iter + 1 - failHighCut), alpha, beta, root, true);
        const bool halted = search_stopped(worker);
        sort_root_moves(line, worker->root_moves.data() + worker->root_count);
        const score_t s = line->score;
        int bound;
        // A stopped window may leave the line a score of an earlier, failed window: its bound
        // is that window's.
        if (halted && std::abs(s) != INF_SCORE)
            bound = line->bound;
        else if (std::abs(s) == INF_SCORE || (alpha < s && s < beta)) {
            bound = EXACT_BOUND;
            sort_root_moves(worker->root_moves.data(), worker->root_moves.data() + multipv);
        } else
            bound = s >= beta ? LOWER_BOUND : UPPER_BOUND;

        if (worker->idx == 0) report_window(worker, multipv, shown, iter, bound);
        if (halted) return false;

        if (bound == LOWER_BOUND) {
            beta = score_t(std::min<int>(s + delta, INF_SCORE));
            delta = score_t(delta + delta / 4);
            failHighCut = std::min(failHighCut + 1, int(worker->params.aspiration_fail_high_cut));
        } else if (bound == UPPER_BOUND) {
            failHighCut = 0;
            beta = score_t((alpha + beta) / 2);
            alpha = score_t(std::max<int>(s - delta, -INF_SCORE));
            delta = score_t(delta + delta / 4);
        } else {
            worker->pv_line++;
            skill_note(worker, iter);
            return true;
        }
    }
}

bool mate_found(const worker_t *worker, score_t score) {
    const int64_t mate = worker->shared->request.limits.mate;
    // Any mate is one in N for a huge N.
    return score >= score_t(std::max<int64_t>(MATE_FOUND, int64_t(MATE_SCORE) - 2 * mate));
}

// Whether the search ends after a completed iteration: worker 0's soft time limit or node
// limit, or a mate as short as "go mate" asked for. `root_eval`: the root's static evaluation
// (NO_SCORE in check).
bool iteration_ends_search(worker_t *worker, score_t root_eval) {
    const rootmove_t &best = worker->root_moves[0];
    search_shared_t &shared = *worker->shared;
    if (worker->idx == 0) {
        timeman_t &tm = shared.timeman;
        uint64_t nodes = 0;
        for (uint64_t i = 0; i < worker->root_count; ++i) nodes += worker->root_moves[i].nodes;
        const double share = nodes ? double(best.nodes) / double(nodes) : 1.0;
        const int complexity = root_eval == NO_SCORE || std::abs(best.prev_score) >= TB_WIN_FOUND
                                   ? 0
                                   : std::abs(best.prev_score - root_eval);
        timeman_update(&tm, &worker->board, best.move, best.prev_score, share, complexity);
        // A limit the first iteration passed ends the search now that it is complete.
        if (!shared.first_done) {
            shared.first_done = true;
            worker->pool->first_iteration_done();
            if (shared.limit_reached) return true;
        }
        const bool holding = tm.pondering && !shared.ponderhit.load(RELAXED);
        if (!holding && tm.mode != TIMEMAN_NONE && now_ms() >= tm.start + int64_t(tm.optimal_time))
            return true;
        // A node limit reached ends the search here rather than a few nodes into the next
        // iteration, whose unfinished result would then be played ("go nodes 0" answers after
        // depth 1). Infinite and pondering searches hold on as check_time lets them.
        const bool ponderHold = tm.ponder && !shared.ponderhit.load(RELAXED);
        if (!ponderHold && !tm.infinite && shared.total_nodes() >= tm.node_limit) return true;
        // Strength levels: the level's node budget.
        if (skill_budget_spent(worker)) return true;
    }
    return shared.request.limits.mate && mate_found(worker, best.prev_score);
}

// Worker 0, when a stop ended the search inside an iteration: the answer is the first root move
// as that iteration left it, which may be a line never shown (a new move that failed high, or
// MultiPV lines not all done). Only an upper bound proves no move better than the last finished
// iteration's, whose line is played then.
const rootmove_t *played_line(const worker_t *worker) {
    const rootmove_t *best = &worker->root_moves[0];
    return best->prev_score != -INF_SCORE && best->bound == UPPER_BOUND
               ? &worker->shared->last_finished
               : best;
}

void iterative_deepening(worker_t *worker) {
    searchstack_t stack[SEARCH_STACK_SIZE];
    // Strength levels: a weakened search looks at more lines than it shows, to choose among.
    const search_request_t &request = worker->shared->request;
    const int64_t searched = std::max<int64_t>(request.multi_pv, worker->shared->skill_line_count);
    const int multipv = int(std::min<uint64_t>(uint64_t(searched), worker->root_count));
    const int shown = int(std::min<int64_t>(multipv, request.multi_pv));
    const int maxDepth = worker->shared->depth_limit;
    search_shared_t &shared = *worker->shared;
    bool stopped = false;
    int iter = 0;
    while (maxDepth >= 1 && iter < maxDepth) {
        std::memset(static_cast<void *>(stack), 0, sizeof stack);
        searchstack_t *root = stack + ROOT_ENTRY;
        for (uint64_t i = 0; i < worker->root_count; ++i) worker->root_moves[i].nodes = 0;
        worker->pv_line = 0;
        while (worker->pv_line < multipv && !stopped)
            stopped = !search_line(worker, iter, multipv, shown, root);
        if (worker->idx == 0 && !stopped) shared.last_finished = worker->root_moves[0];

        for (uint64_t i = 0; i < worker->root_count; ++i) {
            worker->root_moves[i].prev_score = worker->root_moves[i].score;
            worker->root_moves[i].score = -INF_SCORE;
        }
        if (stopped || iteration_ends_search(worker, root->static_eval)) break;
        ++iter;
    }
    if (worker->idx != 0) return;
    // The scores of the last iteration, finished or not, are the previous ones now (a line of
    // a finished one keeps its own).
    const rootmove_t *played = stopped ? played_line(worker) : &worker->root_moves[0];
    shared.played = played;
    const score_t score = played == &shared.last_finished ? played->score : played->prev_score;
    if (request.limits.mate && !mate_found(worker, score))
        shared.reporter->no_mate(request.limits.mate);
    // The answer is shown unless it was, at the depth and with the bound of its score, so that
    // the last line before "bestmove" is the one played and its ponder move. The weakened answer
    // shows the line it plays itself.
    if (stopped && !skill_weakened(worker) && !is_shown_line(worker, played->pv)) {
        const int depth = played == &shared.last_finished ? iter - 1 : iter + 1; // as report_line
        report_line(worker, played, 1, depth, search_elapsed_ms(worker), played->bound);
    }
}

} // namespace

void sort_root_moves(rootmove_t *first, rootmove_t *last) {
    // Stable insertion sort: by score, then by the previous iteration's score.
    for (rootmove_t *i = first + 1; i < last; ++i) {
        if (!(i->score > (i - 1)->score ||
              (i->score == (i - 1)->score && i->prev_score > (i - 1)->prev_score)))
            continue;
        rootmove_t tmp = *i;
        rootmove_t *j = i;
        for (; j > first && (tmp.score > (j - 1)->score ||
                             (tmp.score == (j - 1)->score && tmp.prev_score > (j - 1)->prev_score));
             --j)
            *j = *(j - 1);
        *j = tmp;
    }
}

namespace {

// One search of one worker, its steps in order.
void go(worker_t *worker) {
    search_shared_t &shared = *worker->shared;
    const bool mainThread = worker->idx == 0;
    const search_limits_t &limits = shared.request.limits;

    // Step 1. Perft replaces the search; it has no iterations, so a stop ends it at once.
    if (limits.perft) {
        worker->pool->first_iteration_done();
        run_perft(worker, limits.perft);
        return;
    }

    // Step 2. No root move: answer at once.
    if (shared.request.root_moves.size() == 0) {
        shared.answered.store(true, RELAXED);
        shared.reporter->no_move(&worker->board, shared.request.show_wdl);
        return;
    }

    // Step 3. Root moves: the request's for worker 0 (the tables may cut them in step 5), the
    // ones it kept for the helpers.
    init_root_moves(worker, mainThread ? shared.request.root_moves : shared.root_list);

    // Step 4. Margins and clock factors are those of the evaluation in use; move-ordering
    // knowledge lives for one search, or for the game.
    take_params(worker);
    clear_move_ordering(worker);

    // Step 5. Shared set-up, then the helpers.
    if (mainThread) prepare_search(worker);

    // Step 6. Iterative deepening, with the network's accumulators started at the root.
    if (shared.request.use_nnue)
        nnue::stack_reset(&worker->nnue, &worker->board, shared.request.network);
    iterative_deepening(worker);
    if (!mainThread) return;

    // Step 7. The search has ended: its helpers stop now, not after the answer.
    worker->pool->stop_helpers();

    // Step 8. Infinite, open and ponder searches hold their answer until told (a weakened or a
    // short search may end its iterations early).
    if (limits.infinite || limits.ponder || limits_are_open(limits))
        worker->pool->hold(limits.ponder != 0);

    // Step 9. Worker 0 answers, then joins the helpers.
    const rootmove_t *answer = shared.played;
    if (skill_weakened(worker)) answer = skill_answer(worker, answer);
    report_best_move(worker, answer);
    worker->pool->join_helpers();
}

} // namespace

void engine_go(worker_t *worker) {
    go(worker);
    // The pool claimed the tables for the search; worker 0 lets go once its helpers are joined.
    if (worker->idx == 0) worker->shared->tablebases.claim = syzygy_claim_t();
}

void check_time(worker_t *main) {
    search_shared_t &shared = *main->shared;
    if (--shared.checks > 0) return;
    shared.checks = 1000;
    if (search_stopped(main) || shared.limit_reached) return;
    if (!timeman_limit_reached(shared.timeman, shared.total_nodes(),
                               shared.ponderhit.load(RELAXED)))
        return;
    // The first iteration always completes: a limit it passes ends the search after it.
    shared.limit_reached = true;
    if (shared.first_done) shared.stop.store(true, RELAXED);
}

uint64_t search_shared_t::total_nodes() const {
    uint64_t total = 0;
    for (const worker_t *w : workers) total += w->nodes_searched.load(RELAXED);
    return total;
}

uint64_t search_shared_t::total_tbhits() const {
    uint64_t total = 0;
    for (const worker_t *w : workers) total += w->tb_hits.load(RELAXED);
    return total;
}
