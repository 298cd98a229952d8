#include "engine/engine.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "board/bitboard.h"
#include "board/psq.h"
#include "evaluate/endgame.h"
#include "evaluate/evaluate.h"
#include "evaluate/kpk.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/search.h"

namespace {

// Tables filled once per process and constant after: attack sets, keys, piece-square scores,
// the KPK bitbase and the endgame table. False when one could not be built.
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
    return kpk && endgames;
}

constexpr uint64_t MIB = 1048576;
// What the engine needs beside its hash table and its workers.
constexpr uint64_t RESERVE_BYTES = 64 * MIB;

// Bytes left for the hash table or the pool: the machine's limit less the other of the two and
// the rest of the engine.
uint64_t room_beside(uint64_t other_bytes) {
    const uint64_t limit = platform_memory_limit();
    if (!limit) return 0; // unknown: only the allocation itself can refuse
    const uint64_t used = other_bytes + RESERVE_BYTES;
    return limit > used ? limit - used : 1;
}

const char StartFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

} // namespace

bool build_tables_once() {
    static std::once_flag once;
    static bool built = false;
    std::call_once(once, [] { built = build_tables(); });
    return built;
}

engine_t::engine_t(reporter_t *reporter)
    : tables_(&syzygy_library_t::process()), pool_(&tt_, reporter, engine_go) {
    failure_ = "memory for its start-up tables";
    if (!build_tables_once()) return;
    own_pawns_.reset(static_cast<pawn_table_t *>(std::calloc(1, sizeof(pawn_table_t))));
    const char *why = "";
    failure_ = "memory for its pawn table";
    if (!own_pawns_) return;
    failure_ = "memory for the built-in network";
    if (!network_.init()) return;
    failure_ = "the 16 MiB hash table";
    if (!tt_.resize(16, 0, &why)) return;
    failure_ = "its search thread";
    if (!pool_.resize(1, 0) || pool_.size() == 0) return;
    failure_ = nullptr;
    std::string invalid;
    set_position(StartFen, false, &invalid);
    ready_ = true;
}

engine_t::~engine_t() {
    pool_.stop();
    pool_.wait_idle();
}

bool engine_t::set_position(const char *fen, bool chess960, std::string *why) {
    // A bad FEN must not replace a good position.
    if (!fen_is_valid(fen, chess960, why)) return false;
    wait();
    history_.clear();
    history_.emplace_back();
    std::vector<char> buffer(fen, fen + std::strlen(fen) + 1);
    set_board(&board_, buffer.data(), chess960, &history_.back());
    return true;
}

void engine_t::play(move_t move) {
    wait();
    const bool check = move_gives_check(&board_, move);
    history_.emplace_back();
    do_move_gc(&board_, move, &history_.back(), check);
}

saved_position_t engine_t::take_position() {
    wait();
    saved_position_t saved;
    saved.board_ = board_;
    saved.history_.swap(history_);
    std::string invalid;
    set_position(StartFen, false, &invalid);
    return saved;
}

void engine_t::restore_position(saved_position_t &&saved) {
    wait();
    board_ = saved.board_;
    history_.swap(saved.history_);
}

void engine_t::start_search(search_request_t request) {
    wait();
    if (request.root_moves.count == 0) {
        movelist_t legal;
        list_all(&legal, &board_);
        for (const extmove_t *e = legal.moves; e < legal.end; ++e)
            request.root_moves.moves[request.root_moves.count++] = move_t(e->move);
    }
    request.network = network_.get();
    request.tables = tables_;
    pool_.start_search(&board_, request);
}

void engine_t::wait() { pool_.wait_idle(); }

void engine_t::clear(bool replay) {
    wait();
    tt_.clear();
    if (replay) tt_.set_generation(0);
    pool_.clear_pawn_tables();
    pool_.forget_histories();
}

void engine_t::clear_hash() {
    wait();
    tt_.clear();
}

bool engine_t::set_threads(int count) {
    wait();
    if (!pool_.resize(count, room_beside(tt_.size_mib() * MIB))) return false;
    // Without even the main search thread, one more try for it alone.
    if (pool_.size() == 0) pool_.resize(1, 0);
    return true;
}

bool engine_t::set_hash(uint64_t mib, const char **why) {
    wait();
    return tt_.resize(mib, room_beside(worker_pool_t::bytes_for(pool_.size())), why);
}

bool engine_t::probe_tables(int *wdl) { return tables_->claim().probe_wdl(&board_, wdl); }

static_evals_t engine_t::static_evals() const {
    return {evaluate(&board_, own_pawns_.get()),
            nnue::evaluate_fresh(network_.get(), &board_, own_pawns_.get())};
}
