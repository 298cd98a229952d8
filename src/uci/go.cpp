#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "search/worker.h"
#include "uci/limits.h"
#include "uci/options.h"
#include "uci/uci.h"

search_params_t SearchParams;
movelist_t SearchMoves;
search_options_t SearchOptions;

namespace {
bool Unbounded = false;
}

bool search_waits_for_stop() {
    return Unbounded || (SearchParams.ponder && !EnginePonderhit.load(std::memory_order_relaxed));
}

namespace {

// Leading blanks, a sign and digits; no digits give 0, and huge values saturate.
long long read_number(const std::string &word) {
    errno = 0;
    return std::strtoll(word.c_str(), nullptr, 10);
}

int32_t read_number32(const std::string &word) {
    long long v = read_number(word);
    return int32_t(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

} // namespace

void uci_go(const char *text) {
    if (engine_has_quit()) return; // nobody would run the search
    wait_engine_idle();

    const std::vector<std::string> words = split_words(text);
    search_params_t params{};
    movelist_t moves;
    list_all(&moves, &Board);

    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        const bool hasValue = i + 1 < words.size();
        if (w == "searchmoves") {
            // Words that name no legal move are skipped; a repeated move counts once.
            extmove_t *end = moves.moves;
            for (size_t j = i + 1; j < words.size(); ++j) {
                const move_t m = str_to_move(words[j].c_str());
                if (m == NO_MOVE) continue;
                bool seen = false;
                for (extmove_t *e = moves.moves; e < end; ++e) seen |= e->move == uint32_t(m);
                if (!seen) (end++)->move = uint32_t(m);
            }
            moves.end = end;
            break;
        } else if (w == "infinite")
            params.infinite = 1;
        else if (w == "ponder")
            params.ponder = 1;
        else if (!hasValue)
            continue;
        else if (w == "wtime")
            params.wtime = read_number(words[++i]);
        else if (w == "btime")
            params.btime = read_number(words[++i]);
        else if (w == "winc")
            params.winc = read_number(words[++i]);
        else if (w == "binc")
            params.binc = read_number(words[++i]);
        else if (w == "nodes")
            params.nodes = uint64_t(read_number(words[++i]));
        else if (w == "movetime")
            params.movetime = read_number(words[++i]);
        else if (w == "movestogo")
            params.movestogo = read_number32(words[++i]);
        else if (w == "depth")
            params.depth = read_number32(words[++i]);
        else if (w == "mate")
            params.mate = read_number32(words[++i]);
        else if (w == "perft")
            params.perft = read_number32(words[++i]);
    }

    if (params.perft < 0) {
        fprintf(stderr, "Ignored perft with a negative depth\n");
        return;
    }

    const bool limitless = !params.perft && !params.wtime && !params.btime && !params.movetime &&
                           !params.depth && !params.nodes && !params.mate;
    Unbounded = params.infinite || limitless;

    pthread_mutex_lock(&EngineMutex);
    EngineSend.store(SEND_THINK, std::memory_order_relaxed);
    EnginePonderhit.store(false, std::memory_order_relaxed);
    SearchParams = params;
    SearchOptions.multi_pv = Options.multi_pv;
    SearchOptions.move_overhead = Options.move_overhead;
    SearchMoves.end = SearchMoves.moves + moves.size();
    for (size_t i = 0; i < moves.size(); ++i) SearchMoves.moves[i] = moves.moves[i];
    EngineMode.store(ENGINE_THINKING, std::memory_order_relaxed);
    pthread_cond_broadcast(&EngineCond);
    pthread_mutex_unlock(&EngineMutex);
}
