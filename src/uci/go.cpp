// The "go" command: limits and root moves into a search request.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/output.h"
#include "search/skill.h"
#include "search/worker.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

// The command loop's own record of the last "go": whether it ends only when told.
std::atomic<bool> Unbounded{false};
std::atomic<bool> Pondering{false};

// Leading blanks, a sign and digits; no digits give 0, and huge values saturate.
long long read_number(const std::string &word) {
    errno = 0;
    return std::strtoll(word.c_str(), nullptr, 10);
}

int32_t read_number32(const std::string &word) {
    long long v = read_number(word);
    return int32_t(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// The moves named after "searchmoves" that are legal here, each once; when none is, every legal
// move stays (answering "0000" while moves exist would forfeit the game).
void read_search_moves(const std::vector<std::string> &words, size_t first, root_list_t *list) {
    root_list_t named{};
    for (size_t j = first; j < words.size(); ++j) {
        const move_t m = str_to_move(words[j].c_str());
        if (m == NO_MOVE) continue;
        bool seen = false;
        for (int k = 0; k < named.count; ++k) seen |= named.moves[k] == m;
        if (!seen) named.moves[named.count++] = m;
    }
    if (named.count > 0) *list = named;
}

} // namespace

bool search_waits_for_stop() {
    return Unbounded || (Pondering && !EnginePonderhit.load(std::memory_order_relaxed));
}

void uci_go(const char *text) {
    if (engine_has_quit()) return; // nobody would run the search
    wait_engine_idle();

    const std::vector<std::string> words = split_words(text);
    search_request_t request{};
    search_limits_t &limits = request.limits;
    movelist_t legal;
    list_all(&legal, &Board);
    for (const extmove_t *e = legal.moves; e < legal.end; ++e)
        request.root_moves.moves[request.root_moves.count++] = move_t(e->move);

    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        const bool hasValue = i + 1 < words.size();
        if (w == "searchmoves") {
            // Words that name no legal move are skipped; a repeated move counts once.
            read_search_moves(words, i + 1, &request.root_moves);
            break;
        } else if (w == "infinite")
            limits.infinite = 1;
        else if (w == "ponder")
            limits.ponder = 1;
        else if (!hasValue)
            continue;
        else if (w == "wtime")
            limits.wtime = read_number(words[++i]);
        else if (w == "btime")
            limits.btime = read_number(words[++i]);
        else if (w == "winc")
            limits.winc = read_number(words[++i]);
        else if (w == "binc")
            limits.binc = read_number(words[++i]);
        else if (w == "nodes")
            limits.nodes = uint64_t(read_number(words[++i]));
        else if (w == "movetime")
            limits.movetime = read_number(words[++i]);
        else if (w == "movestogo")
            limits.movestogo = read_number32(words[++i]);
        else if (w == "depth")
            limits.depth = read_number32(words[++i]);
        else if (w == "mate")
            limits.mate = read_number32(words[++i]);
        else if (w == "perft")
            limits.perft = read_number32(words[++i]);
    }

    if (limits.perft < 0) {
        error_line("Ignored perft with a negative depth");
        return;
    }

    Unbounded = limits.infinite || limits_are_open(limits);
    Pondering = limits.ponder != 0;

    report_show_wdl(Options.show_wdl);
    request.multi_pv = Options.multi_pv;
    request.skill_level = skill_level(Options.limit_strength, Options.elo, Options.skill_level);
    request.move_overhead = Options.move_overhead;
    request.syzygy.probe_depth = int32_t(Options.syzygy_probe_depth);
    request.syzygy.probe_limit = int32_t(Options.syzygy_probe_limit);
    request.syzygy.rule50 = Options.syzygy_50_move_rule;
    request.use_nnue = Options.use_nnue;
    engine_start_search(&Board, request);
}
