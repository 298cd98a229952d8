#include "search/timeman.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "board/psq.h"
#include "movegen/movegen.h"

namespace {

// The distance from the static evaluation (cp) at which tm_complexity counts in full.
constexpr int COMPLEXITY_FULL = 200;

// Client times beyond 32 bits saturate instead of wrapping into tiny or negative budgets.
int64_t saturate32(int64_t value) { return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX); }

int classify_bestmove(const board_t *board, move_t move) {
    movelist_t list;
    list_all(&list, board);
    if (list.size() == 1) return 0;
    // No move to judge: take the neutral scale.
    if (move == NO_MOVE) return 5;
    if (move_type(move) == PROMOTION) return 1;

    bool capture = is_capture_or_promotion(board, move);
    // Winning at least a knight's worth.
    if (capture && see_greater_than(board, move, PieceScores[MIDGAME][KNIGHT])) return 2;
    if (move_gives_check(board, move))
        return see_greater_than(board, move, 0) ? 3 : capture ? 4 : 6;
    if (capture) return 4;
    return see_greater_than(board, move, 0) ? 5 : 7;
}

// "movetime 0" (or less) asks for an answer at once: a budget of 0 ends the search after its
// first iteration. A time the overhead eats up keeps 1 ms, as it always had.
int64_t movetime_budget(const search_limits_t &limits, int64_t overhead) {
    const int64_t movetime = saturate32(limits.movetime);
    return movetime <= 0 ? 0 : std::max<int64_t>(1, movetime - overhead);
}

} // namespace

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void timeman_init(timeman_t *tm, const board_t *board, const search_limits_t &limits,
                  int64_t move_overhead, const search_params_t *params) {
    tm->start = now_ms();
    tm->params = params;
    tm->pondering = false;
    tm->infinite = limits.infinite || limits_are_open(limits);
    tm->ponder = limits.ponder != 0;
    tm->node_limit = limits.nodes ? limits.nodes : UINT64_MAX;
    const int64_t overhead = move_overhead; // the value "go" saw

    if (limits.has_clock) {
        tm->mode = TIMEMAN_CLOCK;
        // A negative count would make no sense of the square root; treat it as absent.
        const int mtg = limits.movestogo > 0 ? limits.movestogo : params->tm_moves_to_go;
        const bool white = board->side_to_move == WHITE;
        const int64_t clock = saturate32(white ? limits.wtime : limits.btime);
        const int64_t increment = white ? limits.winc : limits.binc;
        int64_t time_left, average, maximal;
        if (clock <= 0) {
            // A clock at 0 (or not given, as in an increment-only game) leaves this move its
            // increment: a GUI that sends it has not called the game lost. Without an increment
            // the budget is 0, and the search answers after its first iteration.
            time_left = std::max<int64_t>(0, saturate32(increment) - overhead);
            average = maximal = time_left;
        } else {
            time_left = std::max<int64_t>(0, clock - overhead);
            const double inc = double(increment);
            // Capping in double first keeps huge increments from overflowing the conversion; the
            // result equals capping after the ponder bonus.
            const double cap = double(time_left);
            average = int64_t(std::clamp(double(time_left) / mtg + inc, 0.0, cap));
            maximal = int64_t(std::clamp(double(time_left) / std::sqrt(mtg) + inc, 0.0, cap));
        }

        if (limits.ponder) {
            tm->pondering = true;
            average += average / 4;
        }
        // A move time beside the clock bounds this move too: the client asked for both.
        if (limits.has_movetime) time_left = std::min(time_left, movetime_budget(limits, overhead));
        tm->average_time = uint64_t(std::min(average, time_left));
        tm->maximal_time = uint64_t(std::min(maximal, time_left));
        tm->optimal_time = tm->maximal_time;
    } else if (limits.has_movetime) {
        tm->mode = TIMEMAN_MOVETIME;
        const uint64_t t = uint64_t(movetime_budget(limits, overhead));
        tm->average_time = tm->maximal_time = tm->optimal_time = t;
    } else
        tm->mode = TIMEMAN_NONE;

    tm->prev_score = NO_SCORE;
    tm->prev_bestmove = NO_MOVE;
    tm->stability = 0;
    tm->bestmove_type = -1;
}

void timeman_update(timeman_t *tm, const board_t *board, move_t best_move, score_t score,
                    double best_share, int complexity) {
    if (tm->mode != TIMEMAN_CLOCK) return;

    // The type is computed once per new best move; the first call always classifies.
    if (best_move == tm->prev_bestmove && tm->bestmove_type >= 0)
        tm->stability = std::min(tm->stability + 1, 4);
    else {
        tm->bestmove_type = classify_bestmove(board, best_move);
        tm->prev_bestmove = best_move;
        tm->stability = 0;
    }

    // In hundredths: 45 / 100.0 is the same double as 0.45.
    double scale = (tm->params->tm_type_scale[tm->bestmove_type] / 100.0) *
                   (tm->params->tm_stability_scale[tm->stability] / 100.0);

    // The drop is taken in full width: a swing between mate scores must not wrap around.
    if (tm->prev_score != NO_SCORE) {
        const int drop = std::clamp(int(tm->prev_score) - int(score), -100, 100);
        scale *= std::exp2(drop / 100.0);
    }
    tm->prev_score = score;
    // Base 100 and slope 0 multiply by exactly 1; a tuner's steep slope stops at 0 rather than
    // turning the limit negative (which would not convert to a time).
    scale *=
        std::max(0.0, tm->params->tm_node_base - tm->params->tm_node_slope * best_share) / 100.0;

    // A search far from the static evaluation has found what the evaluation missed, and more
    // may be there (0: exactly 1).
    scale *= (100 + tm->params->tm_complexity * std::clamp(complexity, 0, COMPLEXITY_FULL) /
                        double(COMPLEXITY_FULL)) /
             100.0;

    const uint64_t scaled = uint64_t(scale * double(tm->average_time));
    tm->optimal_time = std::min(tm->maximal_time, scaled);
}

bool timeman_limit_reached(const timeman_t &tm, uint64_t nodes, bool ponderhit) {
    if (tm.infinite) return false;
    // A pondering search answers only after "ponderhit" or "stop", whatever its limits: a
    // "bestmove" before them breaks the protocol (a move time or node limit would otherwise end
    // it).
    if (tm.ponder && !ponderhit) return false;
    if (nodes >= tm.node_limit) return true;
    return tm.mode != TIMEMAN_NONE && now_ms() >= tm.start + int64_t(tm.maximal_time);
}
