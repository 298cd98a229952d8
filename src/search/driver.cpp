// The search driver: root moves, iterative deepening, aspiration windows, MultiPV, helper
// threads and the "info" / "bestmove" output.
#include <sched.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "evaluate/evaluate.h"
#include "search/search.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "uci/limits.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

const char *const BoundStr[4] = {"", " upperbound", " lowerbound", ""};

const char *score_to_str(score_t v) {
    static char buffer[12];
    if (std::abs(v) < MATE_FOUND)
        snprintf(buffer, sizeof buffer, "cp %d", v);
    else
        snprintf(buffer, sizeof buffer, "mate %d",
                 v > 0 ? (INF_SCORE - v) / 2 : (-MATE_SCORE - v) / 2);
    return buffer;
}

void release_search_state(worker_t *w) {
    free_boardstack(w->root_stack);
    w->root_stack = nullptr;
    delete[] w->root_moves;
    w->root_moves = nullptr;
    w->root_count = 0;
}

void *helper_main(void *arg) { return engine_go(static_cast<board_t *>(arg)); }

void start_helpers(worker_t *main) {
    for (int i = 1; i < WPool.size; ++i) {
        worker_t *w = &WPool.workers[i];
        w->board = main->board;
        w->root_stack = dup_boardstack(main->root_stack);
        w->board.stack = w->root_stack;
        w->board.worker = w;
        w->nodes_searched.store(0, std::memory_order_relaxed);
        if (!start_worker_thread(w, helper_main, &w->board)) {
            perror("Unable to initialize worker thread");
            exit(1);
        }
    }
}

// The reply that looks best for the side to move by static evaluation: a ponder guess for when
// neither the line nor the table has one (a search of depth 1 stores no reply).
move_t likely_reply(board_t *board) {
    movelist_t list;
    list_all(&list, board);
    move_t reply = NO_MOVE;
    int bestScore = -INF_SCORE - 1;
    for (const extmove_t *e = list.moves; e < list.end; ++e) {
        const move_t m = move_t(e->move);
        boardstack_t stack;
        do_move(board, m, &stack);
        const int score = -evaluate(board);
        undo_move(board, m);
        if (score > bestScore) bestScore = score, reply = m;
    }
    return reply;
}

void print_bestmove(board_t *board, const rootmove_t *best) {
    const move_t bestMove = best->move;
    move_t ponder = best->pv[0] ? best->pv[1] : NO_MOVE;
    if (!ponder && bestMove && bestMove != NULL_MOVE) {
        // Short line: the table may still know the reply.
        boardstack_t stack;
        do_move(board, bestMove, &stack);
        bool found;
        const tt_entry_t *entry = tt_probe(board->stack->board_key, &found);
        const move_t m = found ? entry->get_move() : NO_MOVE;
        if (m && move_is_pseudo_legal(board, m) && move_is_legal(board, m)) ponder = m;
        if (!ponder) ponder = likely_reply(board);
        undo_move(board, bestMove);
    }
    // Raised first: a client may answer "bestmove" with a "setoption" at once.
    EngineAnswered.store(true, std::memory_order_relaxed);
    // The line is printed in pieces; the lock keeps replies of the command loop out of it.
    flockfile(stdout);
    printf("bestmove %s", move_to_str(bestMove, board->chess960));
    if (ponder) printf(" ponder %s", move_to_str(ponder, board->chess960));
    printf("\n");
    fflush(stdout);
    funlockfile(stdout);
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

void print_pv(const board_t *board, const rootmove_t *rm, int multipv, int iteration,
              uint64_t elapsed, int bound) {
    const uint64_t nodes = wpool_total_nodes();
    const score_t v = rm->score != -INF_SCORE ? rm->score : rm->prev_score;
    if (v == -INF_SCORE) return; // stopped before any score: -INF would read as "mate 0"
    int depth = rm->score != -INF_SCORE ? iteration + 1 : iteration;
    if (depth < 1) depth = 1;
    // One whole line, even while the command loop answers "isready".
    flockfile(stdout);
    printf("info depth %d seldepth %d multipv %d score %s%s", depth, rm->seldepth, multipv,
           score_to_str(v), BoundStr[bound & 3]);
    printf(" nodes %" PRIu64 " nps %" PRIu64 " hashfull %d time %" PRIu64 " pv", nodes,
           nodes / (elapsed ? elapsed : 1) * 1000, tt_hashfull(), elapsed);
    for (const move_t *m = rm->pv; *m; ++m) printf(" %s", move_to_str(*m, board->chess960));
    printf("\n");
    funlockfile(stdout);
}

void *engine_go(board_t *board) {
    worker_t *worker = board->worker;
    const bool mainThread = worker->idx == 0;

    // Step 1. Perft replaces the search.
    if (SearchParams.perft) {
        perft_report(board, SearchParams.perft);
        release_search_state(worker);
        return nullptr;
    }

    // Step 2. No root move: answer at once.
    worker->root_count = SearchMoves.size();
    if (worker->root_count == 0) {
        EngineAnswered.store(true, std::memory_order_relaxed);
        printf("info depth 0 score %s 0\nbestmove 0000\n", in_check(board) ? "mate" : "cp");
        fflush(stdout);
        release_search_state(worker);
        return nullptr;
    }

    // Step 3. Root moves.
    worker->root_moves = new (std::nothrow) rootmove_t[worker->root_count];
    if (!worker->root_moves) {
        perror("Unable to allocate root moves");
        exit(1);
    }
    for (uint64_t i = 0; i < worker->root_count; ++i) {
        rootmove_t &rm = worker->root_moves[i];
        rm.move = move_t(SearchMoves.moves[i].move);
        rm.seldepth = 0;
        rm.prev_score = rm.score = -INF_SCORE;
        rm.pv[0] = NO_MOVE;
    }

    // Step 4. Move-ordering knowledge lives for one search.
    worker->verif_plies = 0;
    std::memset(worker->history, 0, sizeof worker->history);
    // Most of the 4 MiB of continuation history is never touched by a short search; the rest is
    // found through the slices' bits.
    for (int piece = 0; piece < 16; ++piece) {
        for (uint64_t b = worker->cont_touched[piece]; b; b &= b - 1)
            std::memset(worker->cont_history[piece][__builtin_ctzll(b)], 0,
                        sizeof(piece_history_t));
        worker->cont_touched[piece] = 0;
    }
    std::memset(worker->counter_moves, 0, sizeof worker->counter_moves);

    // Step 5. Shared set-up, then the helpers.
    if (mainThread) {
        tt_new_search();
        timeman_init(board);
        // Deeper iterations would only wrap the table's 8-bit depths and overflow the margins.
        if (SearchParams.depth == 0 || SearchParams.depth > MAX_PLIES)
            SearchParams.depth = MAX_PLIES;
        if (SearchParams.nodes == 0) SearchParams.nodes = UINT64_MAX;
        WPool.checks = 1000;
        worker->nodes_searched.store(0, std::memory_order_relaxed);
        start_helpers(worker);
    }

    // Step 6. Iterative deepening.
    searchstack_t stack[SEARCH_STACK_SIZE];
    const int multipv =
        int(std::min<uint64_t>(uint64_t(SearchOptions.multi_pv), worker->root_count));
    const int maxDepth = SearchParams.depth;
    for (int iter = 0; maxDepth >= 1 && iter < maxDepth;) {
        std::memset(static_cast<void *>(stack), 0, sizeof stack);
        searchstack_t *root = stack + ROOT_ENTRY;
        worker->pv_line = 0;
        bool stopped = false;

        while (worker->pv_line < multipv && !stopped) {
            worker->seldepth = 0;
            rootmove_t *line = &worker->root_moves[worker->pv_line];
            score_t alpha = -INF_SCORE, beta = INF_SCORE, delta = 0;
            if (iter >= 10) {
                const score_t p = line->prev_score;
                alpha = p > -31986 ? score_t(p - 15) : -INF_SCORE;
                beta = p < 31986 ? score_t(p + 15) : INF_SCORE;
                delta = 15;
            }
            for (;;) {
                search(board, iter + 1, alpha, beta, root, true);
                const bool halted = search_stopped();
                sort_root_moves(line, worker->root_moves + worker->root_count);
                const score_t s = line->score;
                int bound;
                if (std::abs(s) == INF_SCORE || (alpha < s && s < beta)) {
                    bound = EXACT_BOUND;
                    sort_root_moves(worker->root_moves, worker->root_moves + multipv);
                } else
                    bound = s >= beta ? LOWER_BOUND : UPPER_BOUND;

                if (mainThread) {
                    const uint64_t elapsed = uint64_t(now_ms() - Timeman.start);
                    if (multipv == 1) {
                        if (bound == EXACT_BOUND || elapsed > 3000)
                            print_pv(board, &worker->root_moves[0], 1, iter, elapsed, bound);
                    } else if (bound == EXACT_BOUND &&
                               (elapsed > 3000 || worker->pv_line == multipv - 1)) {
                        for (int k = 0; k < multipv; ++k)
                            print_pv(board, &worker->root_moves[k], k + 1, iter, elapsed,
                                     EXACT_BOUND);
                    }
                    fflush(stdout);
                }

                if (halted) {
                    stopped = true;
                    break;
                }
                if (bound == LOWER_BOUND) {
                    beta = score_t(std::min<int>(s + delta, INF_SCORE));
                    delta = score_t(delta + delta / 4);
                } else if (bound == UPPER_BOUND) {
                    beta = score_t((alpha + beta) / 2);
                    alpha = score_t(std::max<int>(s - delta, -INF_SCORE));
                    delta = score_t(delta + delta / 4);
                } else {
                    worker->pv_line++;
                    break;
                }
            }
        }

        for (uint64_t i = 0; i < worker->root_count; ++i) {
            worker->root_moves[i].prev_score = worker->root_moves[i].score;
            worker->root_moves[i].score = -INF_SCORE;
        }
        if (stopped) break;

        const rootmove_t &best = worker->root_moves[0];
        if (mainThread) {
            timeman_update(board, best.move, best.prev_score);
            const bool holding =
                Timeman.pondering && !EnginePonderhit.load(std::memory_order_relaxed);
            if (!holding && Timeman.mode != TIMEMAN_NONE &&
                now_ms() >= Timeman.start + int64_t(Timeman.optimal_time))
                break;
        }
        if (SearchParams.mate &&
            best.prev_score >= score_t(int64_t(MATE_SCORE) - 2 * int64_t(SearchParams.mate)))
            break;

        // Helpers repeat the last depth until worker 0 stops them.
        if (mainThread || iter != maxDepth - 1) ++iter;
    }

    // Step 7. Infinite and ponder searches hold their answer until told.
    if (SearchParams.infinite || SearchParams.ponder) {
        while (!search_stopped() &&
               !(SearchParams.ponder && EnginePonderhit.load(std::memory_order_relaxed))) {
            if (mainThread) check_time();
            sched_yield();
        }
    }

    // Step 8. Worker 0 answers, then stops and joins the helpers.
    if (mainThread) {
        print_bestmove(board, &worker->root_moves[0]);
        pthread_mutex_lock(&EngineMutex);
        if (EngineSend.load(std::memory_order_relaxed) != SEND_QUIT)
            EngineSend.store(SEND_STOP, std::memory_order_relaxed);
        pthread_mutex_unlock(&EngineMutex);
        for (int i = 1; i < WPool.size; ++i) pthread_join(WPool.workers[i].thread, nullptr);
    }

    // Step 9. Release the copies this search owned.
    release_search_state(worker);
    return nullptr;
}
