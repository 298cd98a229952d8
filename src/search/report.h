// The search's info lines of each iteration, sent through the reporter by worker 0: the driver
// says when; this file says what a line shows and which lines a window shows.
#pragma once

#include <cstdint>

#include "search/worker.h"

// Searches this long report their progress more often: lines that failed (report_window), and
// the root move being searched (search/search.cpp sends that from its move loop itself: a
// helper there measurably slowed the whole search).
constexpr int64_t LONG_SEARCH_MS = 3000;

// Milliseconds since the search started.
uint64_t search_elapsed_ms(const worker_t *worker);

// Reports the line of `rm` as line `multipv` of the iteration `iteration` (counted from 0, as the
// driver does), `elapsed` ms into the search, its score with `bound`. The first line is kept as
// the one shown.
void report_line(const worker_t *worker, const rootmove_t *rm, int multipv, int iteration,
                 uint64_t elapsed, int bound);
// Whether `pv` is the line last shown as the first.
bool is_shown_line(const worker_t *worker, const move_t *pv);
// After each aspiration window: with one line, every exact result and, in long searches, the
// failed ones too; with several, the first `shown` lines once the last is exact (or in long
// searches).
void report_window(const worker_t *worker, int multipv, int shown, int iteration, int bound);
