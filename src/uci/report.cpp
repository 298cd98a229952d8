// The text of the search's reports: "info" lines with scores and lines, "bestmove", perft.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "uci/report.h"

#include "io/output.h"
#include "uci/wdl.h"
#include "uci/words.h"

namespace {

// Indexed by the low two bits of a report's bound, so 0 and 3 add nothing. The other texts bring
// their own leading space because the format string puts none before them.
const char *const BoundText[4] = {"", " upperbound", " lowerbound", ""};

// "cp N" or "mate N" (moves, negative when the side to move is mated) into `buffer`.
void score_to_str(score_t v, char *buffer, size_t size) {
    // Distances to mate are halved into moves, dropping the remainder: v = INF_SCORE - 5 gives 5 /
    // 2, "mate 2", and v = -MATE_SCORE + 4 gives -4 / 2, "mate -2".
    if (std::abs(v) < MATE_FOUND)
        snprintf(buffer, size, "cp %d", v);
    else
        snprintf(buffer, size, "mate %d", v > 0 ? (INF_SCORE - v) / 2 : (-MATE_SCORE - v) / 2);
}

} // namespace

void uci_reporter_t::line(const board_t *root, const line_report_t &r) {
    char score[16];
    score_to_str(r.score, score, sizeof score);
    char wdl[32] = "";
    if (r.show_wdl) {
        const wdl_model_t &model = r.use_nnue ? WDL_NETWORK : WDL_DESIGNED;
        // A tablebase verdict is exact, so it bypasses the fitted model and the material on the
        // board.
        const wdl_t w = r.tb_verdict ? wdl_of_verdict(r.score) : wdl_of_root(model, r.score, root);
        snprintf(wdl, sizeof wdl, " wdl %d %d %d", w.win, w.draw, w.loss);
    }
    char head[256];
    snprintf(head, sizeof head,
             "info depth %d seldepth %d multipv %d score %s%s%s nodes %" PRIu64 " nps %" PRIu64
             " hashfull %d",
             r.depth, r.seldepth, r.multipv, score, BoundText[r.bound & 3], wdl, r.nodes, r.nps,
             r.hashfull);
    std::string text = head;
    char tail[64];
    if (r.tables_loaded) {
        snprintf(tail, sizeof tail, " tbhits %" PRIu64, r.tbhits);
        text += tail;
    }
    snprintf(tail, sizeof tail, " time %" PRIu64 " pv", r.time_ms);
    text += tail;
    char move[MOVE_TEXT_SIZE];
    // A zero move ends the list, so `pv` must be terminated. The moves go last because their
    // number is open.
    for (const move_t *m = r.pv; *m; ++m) {
        text += ' ';
        text += move_to_str(*m, root->chess960, move);
    }
    output_line(text);
}

void uci_reporter_t::current_move(const board_t *root, int depth, move_t m, int number) {
    char move[MOVE_TEXT_SIZE];
    output_linef("info depth %d currmove %s currmovenumber %d", depth,
                 move_to_str(m, root->chess960, move), number);
}

void uci_reporter_t::best_move(const board_t *root, move_t best, move_t ponder) {
    // Two buffers, since move_to_str returns the one it is given and both texts must live until
    // the line is printed.
    char a[MOVE_TEXT_SIZE], b[MOVE_TEXT_SIZE];
    move_to_str(best, root->chess960, a);
    // Non-zero only during bench, which therefore takes precedence over the ponder move. Relaxed
    // order is enough: the number itself is all that is needed here.
    if (const int n = bench_position.load(std::memory_order_relaxed))
        output_linef("info string bench position %d: best move %s", n, a);
    else if (ponder)
        output_linef("bestmove %s ponder %s", a, move_to_str(ponder, root->chess960, b));
    else
        output_linef("bestmove %s", a);
}

void uci_reporter_t::no_move(const board_t *root, bool show_wdl) {
    // Nothing to search: a mate is lost and a stalemate drawn, whatever the material.
    const bool mated = in_check(root);
    // Gives "score mate 0" or "score cp 0"; the chances are per mille, so 1000 is certainty.
    output_linef("info depth 0 score %s 0%s", mated ? "mate" : "cp",
                 !show_wdl ? ""
                 : mated   ? " wdl 0 0 1000"
                           : " wdl 0 1000 0");
    // "go" still has to be answered when there is no legal move, and the null move's text does it.
    output_line("bestmove 0000");
}

void uci_reporter_t::no_mate(int moves) { output_linef("info string no mate in %d found", moves); }

void uci_reporter_t::perft_move(const board_t *root, move_t move, uint64_t nodes) {
    char text[MOVE_TEXT_SIZE];
    output_linef("%s: %" PRIu64, move_to_str(move, root->chess960, text), nodes);
}

void uci_reporter_t::perft(uint64_t nodes, uint64_t time_ms) {
    // Zero time counts as 1 ms to keep the division defined. Dividing first gives the speed in
    // steps of 1000: 1,234,567 nodes in 100 ms show as 12,345,000.
    output_linef("info nodes %" PRIu64 " nps %" PRIu64 " time %" PRIu64, nodes,
                 nodes / (time_ms ? time_ms : 1) * 1000, time_ms);
}

void uci_reporter_t::perft_stopped() {
    output_line("info string perft stopped before the count ended");
}
