#include "uci/engine.h"

#include <mutex>
#include <thread>

#include "board/bitboard.h"
#include "board/psq.h"
#include "evaluate/endgame.h"
#include "evaluate/kpk.h"
#include "io/output.h"
#include "platform/platform.h"
#include "search/search.h"

namespace {

// Tables filled once per process and constant after: attack sets, keys, piece-square scores,
// the KPK bitbase, the endgame table and the reductions. False when one could not be built.
bool build_tables() {
    // The KPK bitbase needs only the step tables, so it is built while the sliders are searched.
    bitboard_init_steps();
    bool kpk = false;
    std::thread solver;
    const bool kpkThread = thread_try_start(&solver, [&kpk] { kpk = kpk_init(); });
    if (!kpkThread) kpk = kpk_init();
    bitboard_init_sliders(platform_cpu_count());
    psq_score_init();
    zobrist_init();
    if (kpkThread) solver.join();
    const bool endgames = endgame_init();
    reductions_init();
    return kpk && endgames;
}

} // namespace

bool build_tables_once() {
    static std::once_flag once;
    static bool built = false;
    std::call_once(once, [] { built = build_tables(); });
    return built;
}

engine_t::engine_t()
    : pool(&tt, &reporter, engine_go),
      queue(&pool, &quit, [this](const command_t *c, const char *rest) { run(c, rest); }) {
    failure_ = "memory for its start-up tables";
    if (!build_tables_once()) return;
    display_pawns.reset(static_cast<pawn_table_t *>(std::calloc(1, sizeof(pawn_table_t))));
    const char *why = "";
    failure_ = "memory for its pawn table";
    if (!display_pawns) return;
    failure_ = "memory for the built-in network";
    if (!network.init()) return;
    failure_ = "the 16 MiB hash table";
    if (!tt.resize(16, 0, &why)) return;
    failure_ = "its search thread";
    if (!pool.resize(1, 0) || pool.size() == 0) return;
    failure_ = "its command thread";
    if (!queue.start()) return;
    failure_ = nullptr;
    init_options(*this);
    // The start position, as "position startpos" sets it.
    char start[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    history.emplace_back();
    set_board(&board, start, false, &history.back());
    ready_ = true;
}

void engine_t::run(const command_t *c, const char *rest) {
    if (!c->exclusive) return c->handler(*this, rest);
    std::lock_guard<std::mutex> hold(command_lock);
    c->handler(*this, rest);
}

engine_t::~engine_t() {
    // Nothing new starts; a waiting command's thread is released before it is joined.
    quit = true;
    queue.drop_waiting();
    pool.stop();
    queue.stop();
    pool.stop();
    pool.wait_idle();
}
