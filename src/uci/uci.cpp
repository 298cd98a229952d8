#include "uci/uci.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "board/bitboard.h"
#include "evaluate/endgame.h"
#include "evaluate/kpk.h"
#include "evaluate/psq.h"
#include "io/output.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"
#include "uci/options.h"

namespace {

struct command_t {
    const char *word;
    void (*handler)(const char *);
};

const command_t commands[] = {
    {"bench", uci_bench},
    {"d", uci_d},
    {"go", uci_go},
    {"isready", uci_isready},
    {"ponderhit", uci_ponderhit},
    {"position", uci_position},
    {"quit", uci_quit},
    {"setoption", uci_setoption},
    {"stop", uci_stop},
    {"uci", uci_uci},
    {"ucinewgame", uci_ucinewgame},
};

bool EngineQuit = false;

} // namespace

bool engine_has_quit() { return EngineQuit; }

std::vector<std::string> split_words(const char *text, bool white_space) {
    auto blank = [white_space](char c) {
        return white_space ? std::isspace((unsigned char)c) != 0 : is_command_blank(c);
    };
    std::vector<std::string> words;
    for (const char *p = text ? text : ""; *p;) {
        while (*p && blank(*p)) ++p;
        const char *start = p;
        while (*p && !blank(*p)) ++p;
        if (p > start) words.emplace_back(start, p);
    }
    return words;
}

bool quarn_startup() {
    // The KPK bitbase needs only the step tables, so it is built while the sliders are searched.
    bitboard_init_steps();
    std::thread kpk;
    const bool kpkThread = thread_try_start(&kpk, kpk_init);
    if (!kpkThread) kpk_init();
    bitboard_init_sliders(platform_cpu_count());
    psq_score_init();
    zobrist_init();
    if (kpkThread) kpk.join();
    endgame_init();
    tt_resize(16);
    wpool_init(1);
    reductions_init();
    if (!engine_thread_start(uci_reporter())) {
        error_with_errno("Failed to boot engine thread");
        return false;
    }
    init_options();
    uci_position("startpos");
    return true;
}

void quarn_teardown() {
    // A client that closed the pipe during a search that only "stop" would end wants its answer
    // now; a search with limits may finish first.
    if (!EngineQuit && search_waits_for_stop()) engine_send(SEND_STOP);
    wait_engine_idle();
    engine_send(SEND_QUIT);
    engine_thread_join();
    quit_options();
    wpool_release();
}

int execute_uci_cmd(const char *line) {
    std::string copy(line ? line : "");
    size_t start = 0;
    while (start < copy.size() && is_command_blank(copy[start])) ++start;
    if (start == copy.size()) return 1;
    size_t end = start;
    while (end < copy.size() && !is_command_blank(copy[end])) ++end;
    const bool hasRest = end + 1 < copy.size();
    const std::string word = copy.substr(start, end - start);
    const char *rest = hasRest ? copy.c_str() + end + 1 : nullptr;

    for (const command_t &c : commands)
        if (word == c.word) {
            c.handler(rest);
            break;
        }
    return word == "quit" ? 0 : 1;
}

void uci_loop(int argc, char **argv) {
    if (argc >= 2) {
        for (int i = 1; i < argc; ++i)
            if (execute_uci_cmd(argv[i]) == 0) break; // later arguments would wait on a dead engine
        return;
    }
    // Lines are read whole, whatever their length.
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!std::cin.eof()) line += '\n';
        if (execute_uci_cmd(line.c_str()) == 0) break;
    }
}

void uci_isready(const char *) { output_line("readyok"); }

void uci_ponderhit(const char *) { EnginePonderhit.store(true, std::memory_order_relaxed); }

void uci_stop(const char *) { engine_send(SEND_STOP); }

void uci_quit(const char *) {
    EngineQuit = true;
    engine_send(SEND_QUIT);
}
