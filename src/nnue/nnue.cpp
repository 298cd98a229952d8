#include "nnue/nnue.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "evaluate/evaluate.h"
#include "platform/platform.h"

namespace nnue {

namespace {

// The network's scores stay below the band of known wins, which only exact knowledge gives.
inline score_t bounded(int64_t cp) {
    constexpr int64_t LIMIT = KNOWN_WIN - 1;
    return score_t(cp > LIMIT ? LIMIT : cp < -LIMIT ? -LIMIT : cp);
}

bool names_default(const char *eval_file) {
    return !*eval_file || !std::strcmp(eval_file, "<empty>") ||
           !std::strcmp(eval_file, platform_embedded_network().name);
}

load_result_t load_embedded(network_t *net) {
    const platform_blob_t blob = platform_embedded_network();
    return network_load(net, blob.bytes, blob.size);
}

} // namespace

const char *default_name() { return platform_embedded_network().name; }

load_result_t load_file(network_t *net, const char *path) {
    // Only a regular file: a FIFO or /dev/stdin would block the command loop, or eat its input.
    const platform_file_t opened = platform_open_regular(path, PLATFORM_READ);
    if (!opened.file)
        return opened.kind == PLATFORM_FILE_NONE ? load_result_t{LOAD_UNREADABLE, 0}
                                                 : load_result_t{LOAD_NOT_A_FILE, opened.kind};
    // One byte more than a network tells a longer file without reading all of it.
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(max_file_bytes() + 1);
    } catch (const std::bad_alloc &) { return {LOAD_NO_MEMORY, 0}; }
    std::FILE *file = opened.file.get();
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    if (std::ferror(file) != 0) return {LOAD_UNREADABLE, 0};
    return network_load(net, bytes.data(), got);
}

bool network_slot_t::init() {
    net_.reset(new (std::nothrow) network_t);
    if (!net_) return false;
    name_ = default_name();
    return load_embedded(net_.get()).error == LOAD_OK;
}

load_result_t network_slot_t::select(const char *eval_file) {
    if (names_default(eval_file)) {
        const load_result_t r = load_embedded(net_.get());
        if (r.error == LOAD_OK) name_ = default_name();
        return r;
    }
    // Loaded beside the one in use, which a fault must leave as it is.
    std::unique_ptr<network_t> fresh(new (std::nothrow) network_t);
    if (!fresh) return {LOAD_NO_MEMORY, 0};
    const load_result_t r = load_file(fresh.get(), eval_file);
    if (r.error != LOAD_OK) return r;
    net_ = std::move(fresh);
    name_ = eval_file;
    return r;
}

score_t evaluate(const network_t *net, const board_t *board, accumulator_stack_t *stack,
                 pawn_table_t *pawns) {
    if (evaluation_is_specialised(board)) return ::evaluate(board, pawns);
    return bounded(output_cp(stack_current(stack, board, net), board->side_to_move,
                             popcount(occupancy_bb(board)), net));
}

score_t evaluate_fresh(const network_t *net, const board_t *board, pawn_table_t *pawns) {
    if (evaluation_is_specialised(board)) return ::evaluate(board, pawns);
    accumulator_t acc;
    refresh(&acc, board, net);
    return bounded(output_cp(acc, board->side_to_move, popcount(occupancy_bb(board)), net));
}

} // namespace nnue
