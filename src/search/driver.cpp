// The search driver: root moves, iterative deepening, aspiration windows, MultiPV, helper
// threads, and the reports of lines and of the best move.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "evaluate/evaluate.h"
#include "io/output.h"
#include "nnue/nnue.h"
#include "search/search.h"
#include "search/skill.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/syzygy.h"

search_request_t SearchRequest;
reporter_t *SearchReporter = nullptr;
search_tablebases_t SearchTablebases = {0, 1, true, false, DRAW_SCORE};

namespace {

constexpr auto RELAXED = std::memory_order_relaxed;
// Half-width of the first aspiration window around the previous iteration's score.
constexpr score_t ASPIRATION_DELTA = 15;
// Searches this long report their progress more often: lines that failed, and the root moves.
constexpr uint64_t LONG_SEARCH_MS = 3000;

// The deepest iteration of the running search, set by worker 0 before the helpers start.
int DepthLimit;
// The root moves the running search searches: the request's, or those of them the tables kept.
// Set by worker 0 before the helpers start; they copy it.
root_list_t RootList;

// --- Strength levels (search/skill.h) ---
// Below full strength the search spends the level's budget, searches a few more lines than it
// shows and plays one of them picked with the level's scatter.
bool weakened() { return skill_weakens(SearchRequest.skill_level); }

// The best lines of the latest exact results, for the weakened choice at the end: a stop in the
// middle of an iteration leaves the root moves with scores of mixed depths or none. Worker 0's.
struct skill_lines_t {
    rootmove_t lines[SKILL_LINES];
    int iteration[SKILL_LINES];
    int count;
};
skill_lines_t SkillLines;

// The first `done` root moves have just got exact scores at `iter`; the lines noted before for
// other moves fill up the rest, best first, up to `lines` (at most SKILL_LINES).
void skill_note(const worker_t *w, int done, int iter, int lines) {
    static skill_lines_t fresh;
    fresh.count = 0;
    for (int i = 0; i < done && fresh.count < lines; ++i) {
        fresh.lines[fresh.count] = w->root_moves[i];
        fresh.iteration[fresh.count++] = iter;
    }
    const int kept = fresh.count;
    for (int i = 0; i < SkillLines.count && fresh.count < lines; ++i) {
        bool seen = false;
        for (int j = 0; j < kept; ++j) seen |= fresh.lines[j].move == SkillLines.lines[i].move;
        if (seen) continue;
        fresh.lines[fresh.count] = SkillLines.lines[i];
        fresh.iteration[fresh.count++] = SkillLines.iteration[i];
    }
    SkillLines = fresh;
}
// --- end of strength levels ---

void release_search_state(worker_t *w) {
    free_boardstack(w->root_stack);
    w->root_stack = nullptr;
    delete[] w->root_moves;
    w->root_moves = nullptr;
    w->root_count = 0;
}

bool perft_stopped() { return search_stopped(); }

void run_perft(board_t *board, int depth) {
    const int64_t start = now_ms();
    const uint64_t nodes = perft(board, depth, perft_stopped);
    if (search_stopped())
        SearchReporter->perft_stopped();
    else
        SearchReporter->perft(nodes, uint64_t(now_ms() - start));
}

void helper_main(void *arg) { engine_go(static_cast<worker_t *>(arg)); }

void start_helpers(worker_t *main) {
    for (int i = 1; i < WPool.size; ++i) {
        worker_t *w = &WPool.workers[i];
        w->board = main->board;
        w->root_stack = dup_boardstack(main->root_stack);
        w->board.stack = w->root_stack;
        w->nodes_searched.store(0, RELAXED);
        w->tb_hits.store(0, RELAXED);
        if (!start_worker_thread(w, helper_main, w)) {
            error_with_errno("Unable to initialize worker thread");
            exit(1);
        }
    }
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
        const int score = -(SearchRequest.use_nnue ? nnue::evaluate_fresh(board, worker->pawn_table)
                                                   : evaluate(board, worker->pawn_table));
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
        const tt_entry_t *entry = tt_probe(board->stack->board_key, &found);
        const move_t m = found ? entry->get_move() : NO_MOVE;
        if (m && move_is_pseudo_legal(board, m) && move_is_legal(board, m)) ponder = m;
        if (!ponder) ponder = likely_reply(worker, board);
        undo_move(board, bestMove);
    }
    // Raised first: a client may answer "bestmove" with a "setoption" at once.
    EngineAnswered.store(true, RELAXED);
    SearchReporter->best_move(board, bestMove, ponder);
}

void report_line(const worker_t *worker, const rootmove_t *rm, int multipv, int iteration,
                 uint64_t elapsed, int bound) {
    score_t v = rm->score != -INF_SCORE ? rm->score : rm->prev_score;
    if (v == -INF_SCORE) return; // stopped before any score: -INF would read as "mate 0"
    // At a root the tables know, their result is shown until the search finds a mate.
    const bool verdict = SearchTablebases.root_ranked && std::abs(v) < MATE_FOUND;
    if (verdict) v = SearchTablebases.root_score, bound = EXACT_BOUND;
    const uint64_t nodes = wpool_total_nodes();
    line_report_t report;
    report.depth = std::max(1, rm->score != -INF_SCORE ? iteration + 1 : iteration);
    report.seldepth = rm->seldepth;
    report.multipv = multipv;
    report.score = v;
    report.bound = bound;
    report.nodes = nodes;
    report.nps = nodes / (elapsed ? elapsed : 1) * 1000;
    report.hashfull = tt_hashfull();
    report.tb_verdict = verdict;
    report.tables_loaded = syzygy_largest() > 0;
    report.tbhits = wpool_total_tbhits();
    report.time_ms = elapsed;
    report.pv = rm->pv;
    SearchReporter->line(&worker->board, report);
}

// Worker 0 reports after each window: with one line, every exact result and, in long searches,
// the failed ones too; with several, the first `shown` lines once the last is exact (or in long
// searches).
void report_window(const worker_t *worker, int multipv, int shown, int iteration, int bound) {
    const uint64_t elapsed = uint64_t(now_ms() - Timeman.start);
    if (multipv == 1) {
        if (bound == EXACT_BOUND || elapsed > LONG_SEARCH_MS)
            report_line(worker, &worker->root_moves[0], 1, iteration, elapsed, bound);
    } else if (bound == EXACT_BOUND &&
               (elapsed > LONG_SEARCH_MS || worker->pv_line == multipv - 1)) {
        for (int k = 0; k < shown; ++k)
            report_line(worker, &worker->root_moves[k], k + 1, iteration, elapsed, EXACT_BOUND);
    }
}

// Strength levels: the weakened answer among the noted lines (the search's own best if none is
// noted), reported again as the first line, so that the last "info" shows the move played.
const rootmove_t *skill_answer(const worker_t *worker, const rootmove_t *best) {
    if (SkillLines.count == 0) return best;
    skill_line_t lines[SKILL_LINES];
    for (int i = 0; i < SkillLines.count; ++i)
        lines[i] = {SkillLines.lines[i].move, SkillLines.lines[i].score};
    skill_rng_t rng{skill_seed()};
    const size_t k = skill_pick(lines, size_t(SkillLines.count), SearchRequest.skill_level, rng);
    report_line(worker, &SkillLines.lines[k], 1, SkillLines.iteration[k],
                uint64_t(now_ms() - Timeman.start), EXACT_BOUND);
    return &SkillLines.lines[k];
}

void init_root_moves(worker_t *worker, const root_list_t &moves) {
    worker->root_count = moves.size();
    worker->root_moves = new (std::nothrow) rootmove_t[worker->root_count];
    if (!worker->root_moves) {
        error_with_errno("Unable to allocate root moves");
        exit(1);
    }
    for (uint64_t i = 0; i < worker->root_count; ++i) {
        rootmove_t &rm = worker->root_moves[i];
        rm.move = moves.moves[i];
        rm.seldepth = 0;
        rm.prev_score = rm.score = -INF_SCORE;
        rm.pv[0] = NO_MOVE;
    }
}

void clear_move_ordering(worker_t *worker) {
    worker->verif_plies = 0;
    std::memset(worker->history, 0, sizeof worker->history);
    // Most of the 4 MiB of continuation history is never touched by a short search; the rest is
    // found through the slices' bits.
    for (int piece = 0; piece < 16; ++piece) {
        for (uint64_t b = worker->cont_touched[piece]; b; b &= b - 1)
            std::memset(worker->cont_history[piece][bb_first_sq(b)], 0, sizeof(piece_history_t));
        worker->cont_touched[piece] = 0;
    }
    std::memset(worker->counter_moves, 0, sizeof worker->counter_moves);
}

// Sets the search's tablebase use and, when the tables know the root, cuts worker 0's root moves
// to those that keep the best result. The library's root probe is not thread-safe: worker 0 runs
// this before the helpers start, and they copy the moves it kept.
void prepare_tablebases(worker_t *worker) {
    const syzygy_settings_t &settings = SearchRequest.syzygy;
    search_tablebases_t &tb = SearchTablebases;
    tb.probe_limit = std::min(int(settings.probe_limit), syzygy_largest());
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
    const syzygy_root_t root = syzygy_rank_root(board, &moves, tb.rule50);
    if (!root.ranked) return;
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

void prepare_search(worker_t *worker) {
    const search_limits_t &limits = SearchRequest.limits;
    tt_new_search();
    timeman_init(&worker->board, limits, SearchRequest.move_overhead);
    // Deeper iterations would only wrap the table's 8-bit depths and overflow the margins.
    DepthLimit = limits.depth == 0 || limits.depth > MAX_PLIES ? MAX_PLIES : limits.depth;
    // Strength levels: a weaker level spends less, within the limits of "go".
    SkillLines.count = 0;
    if (weakened()) {
        const skill_budget_t budget = skill_budget(SearchRequest.skill_level);
        DepthLimit = std::min(DepthLimit, budget.depth);
        Timeman.node_limit = std::min(Timeman.node_limit, budget.nodes);
    }
    // Ranking the root by the tables takes time on the clock: it comes after the clock starts.
    prepare_tablebases(worker);
    RootList.count = int32_t(worker->root_count);
    for (uint64_t i = 0; i < worker->root_count; ++i)
        RootList.moves[i] = worker->root_moves[i].move;
    WPool.checks = 1000;
    worker->nodes_searched.store(0, RELAXED);
    worker->tb_hits.store(0, RELAXED);
    start_helpers(worker);
}

// One line of an iteration in an aspiration window that widens until the score falls inside it.
// False once the search is stopped.
bool search_line(worker_t *worker, int iter, int multipv, int shown, searchstack_t *root) {
    worker->seldepth = 0;
    rootmove_t *line = &worker->root_moves[worker->pv_line];
    score_t alpha = -INF_SCORE, beta = INF_SCORE, delta = 0;
    if (iter >= 10) {
        const score_t p = line->prev_score;
        delta = ASPIRATION_DELTA;
        alpha = p > -INF_SCORE + delta ? score_t(p - delta) : -INF_SCORE;
        beta = p < INF_SCORE - delta ? score_t(p + delta) : INF_SCORE;
    }
    for (;;) {
        search(worker, iter + 1, alpha, beta, root, true);
        const bool halted = search_stopped();
        sort_root_moves(line, worker->root_moves + worker->root_count);
        const score_t s = line->score;
        int bound;
        if (std::abs(s) == INF_SCORE || (alpha < s && s < beta)) {
            bound = EXACT_BOUND;
            sort_root_moves(worker->root_moves, worker->root_moves + multipv);
        } else
            bound = s >= beta ? LOWER_BOUND : UPPER_BOUND;

        if (worker->idx == 0) report_window(worker, multipv, shown, iter, bound);
        if (halted) return false;

        if (bound == LOWER_BOUND) {
            beta = score_t(std::min<int>(s + delta, INF_SCORE));
            delta = score_t(delta + delta / 4);
        } else if (bound == UPPER_BOUND) {
            beta = score_t((alpha + beta) / 2);
            alpha = score_t(std::max<int>(s - delta, -INF_SCORE));
            delta = score_t(delta + delta / 4);
        } else {
            worker->pv_line++;
            if (worker->idx == 0 && weakened())
                skill_note(worker, worker->pv_line, iter,
                           skill_budget(SearchRequest.skill_level).lines);
            return true;
        }
    }
}

// Whether the search ends after a completed iteration: worker 0's soft time limit, or a mate
// as short as "go mate" asked for.
bool iteration_ends_search(worker_t *worker) {
    const rootmove_t &best = worker->root_moves[0];
    if (worker->idx == 0) {
        timeman_update(&worker->board, best.move, best.prev_score);
        const bool holding = Timeman.pondering && !EnginePonderhit.load(RELAXED);
        if (!holding && Timeman.mode != TIMEMAN_NONE &&
            now_ms() >= Timeman.start + int64_t(Timeman.optimal_time))
            return true;
        // Strength levels: the node budget also ends searches that no limit stops (infinite,
        // pondering); they hold their answer afterwards.
        if (weakened() && wpool_total_nodes() >= Timeman.node_limit) return true;
    }
    const int64_t mate = SearchRequest.limits.mate;
    return mate && best.prev_score >= score_t(int64_t(MATE_SCORE) - 2 * mate);
}

void iterative_deepening(worker_t *worker) {
    searchstack_t stack[SEARCH_STACK_SIZE];
    // Strength levels: a weakened search looks at more lines than it shows, to choose among.
    const int skillLines = weakened() ? skill_budget(SearchRequest.skill_level).lines : 0;
    const int64_t searched = std::max<int64_t>(SearchRequest.multi_pv, skillLines);
    const int multipv = int(std::min<uint64_t>(uint64_t(searched), worker->root_count));
    const int shown = int(std::min<int64_t>(multipv, SearchRequest.multi_pv));
    const int maxDepth = DepthLimit;
    for (int iter = 0; maxDepth >= 1 && iter < maxDepth;) {
        std::memset(static_cast<void *>(stack), 0, sizeof stack);
        searchstack_t *root = stack + ROOT_ENTRY;
        worker->pv_line = 0;
        bool stopped = false;
        while (worker->pv_line < multipv && !stopped)
            stopped = !search_line(worker, iter, multipv, shown, root);

        for (uint64_t i = 0; i < worker->root_count; ++i) {
            worker->root_moves[i].prev_score = worker->root_moves[i].score;
            worker->root_moves[i].score = -INF_SCORE;
        }
        if (stopped || iteration_ends_search(worker)) break;

        // Helpers repeat the last depth until worker 0 stops them.
        if (worker->idx == 0 || iter != maxDepth - 1) ++iter;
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

void engine_go(worker_t *worker) {
    board_t *board = &worker->board;
    board->stack = worker->root_stack;
    const bool mainThread = worker->idx == 0;
    const search_limits_t &limits = SearchRequest.limits;

    // Step 1. Perft replaces the search.
    if (limits.perft) {
        run_perft(board, limits.perft);
        release_search_state(worker);
        return;
    }

    // Step 2. No root move: answer at once.
    if (SearchRequest.root_moves.size() == 0) {
        EngineAnswered.store(true, RELAXED);
        SearchReporter->no_move(board);
        release_search_state(worker);
        return;
    }

    // Step 3. Root moves: the request's for worker 0 (the tables may cut them in step 5), the
    // ones it kept for the helpers.
    init_root_moves(worker, mainThread ? SearchRequest.root_moves : RootList);

    // Step 4. Move-ordering knowledge lives for one search.
    clear_move_ordering(worker);

    // Step 5. Shared set-up, then the helpers.
    if (mainThread) prepare_search(worker);

    // Step 6. Iterative deepening, with the network's accumulators started at the root.
    if (SearchRequest.use_nnue) nnue::stack_reset(&worker->nnue, board, nnue::network());
    iterative_deepening(worker);

    // Step 7. Infinite, open and ponder searches hold their answer until told (a weakened or a
    // short search may end its iterations early).
    if (limits.infinite || limits.ponder || limits_are_open(limits)) {
        while (!search_stopped() && !(limits.ponder && EnginePonderhit.load(RELAXED))) {
            if (mainThread) check_time();
            std::this_thread::yield();
        }
    }

    // Step 8. Worker 0 answers, then stops and joins the helpers.
    if (mainThread) {
        const rootmove_t *answer = &worker->root_moves[0];
        if (weakened()) answer = skill_answer(worker, answer);
        report_best_move(worker, answer);
        {
            std::lock_guard<std::mutex> hold(EngineMutex);
            if (EngineSend.load(RELAXED) != SEND_QUIT) EngineSend.store(SEND_STOP, RELAXED);
        }
        for (int i = 1; i < WPool.size; ++i) platform_thread_join(&WPool.workers[i].thread);
    }

    // Step 9. Release the copies this search owned.
    release_search_state(worker);
}
