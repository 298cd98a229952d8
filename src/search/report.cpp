#include "search/report.h"

#include <algorithm>
#include <cstdlib>

uint64_t search_elapsed_ms(const worker_t *worker) {
    return uint64_t(now_ms() - worker->shared->timeman.start);
}

void report_line(const worker_t *worker, const rootmove_t *rm, int multipv, int iteration,
                 uint64_t elapsed, int bound) {
    score_t v = rm->score != -INF_SCORE ? rm->score : rm->prev_score;
    if (v == -INF_SCORE) return; // stopped before any score: -INF would read as "mate 0"
    // At a root the tables know, their result is shown until the search finds a mate.
    const search_shared_t &shared = *worker->shared;
    const bool verdict = shared.tablebases.root_ranked && std::abs(v) < MATE_FOUND;
    if (verdict) v = shared.tablebases.root_score, bound = EXACT_BOUND;
    const uint64_t nodes = shared.total_nodes();
    line_report_t report;
    // A fallback to prev_score belongs to the iteration before: at iteration 9 a fresh score shows
    // depth 10, an old one depth 9. At iteration 0 the maximum keeps the depth at 1.
    report.depth = std::max(1, rm->score != -INF_SCORE ? iteration + 1 : iteration);
    report.seldepth = rm->seldepth;
    report.multipv = multipv;
    report.score = v;
    report.bound = bound;
    report.nodes = nodes;
    // An elapsed time of 0 counts as 1 ms, so the division is defined.
    report.nps = nodes / (elapsed ? elapsed : 1) * 1000;
    report.hashfull = shared.tt->hashfull();
    report.tb_verdict = verdict;
    report.tables_loaded = shared.tablebases.claim.largest() > 0;
    report.tbhits = shared.total_tbhits();
    report.time_ms = elapsed;
    report.pv = rm->pv;
    report.show_wdl = shared.request.show_wdl;
    report.use_nnue = shared.request.use_nnue;
    shared.reporter->line(&worker->board, report);
    if (multipv == 1) {
        move_t *shown = worker->shared->shown_line;
        int i = 0;
        for (; rm->pv[i]; ++i) shown[i] = rm->pv[i];
        shown[i] = NO_MOVE;
    }
}

bool is_shown_line(const worker_t *worker, const move_t *pv) {
    const move_t *shown = worker->shared->shown_line;
    int i = 0;
    while (pv[i] && pv[i] == shown[i]) ++i;
    // Equal here only when both lines ended together, so a mere prefix of the shown line does not
    // match.
    return pv[i] == shown[i];
}

void report_window(const worker_t *worker, int multipv, int shown, int iteration, int bound) {
    const uint64_t elapsed = search_elapsed_ms(worker);
    if (multipv == 1) {
        if (bound == EXACT_BOUND || elapsed > uint64_t(LONG_SEARCH_MS))
            report_line(worker, &worker->root_moves[0], 1, iteration, elapsed, bound);
    } else if (bound == EXACT_BOUND &&
               (elapsed > uint64_t(LONG_SEARCH_MS) || worker->pv_line == multipv - 1)) {
        for (int k = 0; k < shown; ++k)
            report_line(worker, &worker->root_moves[k], k + 1, iteration, elapsed, EXACT_BOUND);
    }
}
