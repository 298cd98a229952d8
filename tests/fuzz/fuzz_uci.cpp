// Feeds arbitrary bytes, line by line, to the in-process command dispatcher. Searches, perft,
// bench and the table options are capped so that every input runs in milliseconds, and "quit"
// is skipped: it would end the engine thread for all later inputs.
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "uci/handlers.h"
#include "uci/session.h"
#include "uci/uci.h"

namespace {

bool is_delimiter(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_delimiter(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !is_delimiter(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Caps every perft depth and ends the line with depth and node caps. "go" never takes one of its
// own words as a number and ends a "searchmoves" list at one, and the last value of a limit
// counts, so the caps hold whatever comes before them.
std::string capped_go(const std::string &rest) {
    std::vector<std::string> words = split_words(rest);
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "perft" && std::strtoll(words[i + 1].c_str(), nullptr, 10) > 2)
            words[i + 1] = "2";
    std::string line = "go";
    for (const std::string &w : words) line += " " + w;
    return line + " depth 3 nodes 3000";
}

std::string lowered(std::string text) {
    for (char &c : text) c = char(std::tolower((unsigned char)c));
    return text;
}

// Hash and Threads are capped so that allocations stay small; other options pass unchanged. The
// words are read as the engine reads them: the name runs from the word "name" to the word
// "value" and matches whatever its case.
std::string capped_setoption(const std::string &rest) {
    const std::vector<std::string> words = split_words(rest);
    size_t i = 0;
    while (i < words.size() && words[i] != "name") ++i;
    std::string joined;
    for (++i; i < words.size() && words[i] != "value"; ++i)
        joined += (joined.empty() ? "" : " ") + words[i];
    const std::string name = lowered(joined);
    const long long cap = name == "hash" ? 8 : name == "threads" ? 4 : 0;
    if (cap == 0 || i >= words.size()) return rest;
    // A value the engine takes is one whole number; anything else it refuses anyway.
    if (i + 2 == words.size() && std::strtoll(words[i + 1].c_str(), nullptr, 10) <= cap)
        return rest;
    return "name " + joined + " value " + std::to_string(cap);
}

// One engine for the whole run, as a GUI session would have.
uci_session_t *Session = nullptr;

void run_line(const std::string &line) {
    uci_session_t &session = *Session;
    size_t start = 0;
    while (start < line.size() && is_delimiter(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !is_delimiter(line[end])) ++end;
    const std::string word = line.substr(start, end - start);
    const std::string rest = end < line.size() ? line.substr(end + 1) : "";

    if (word == "quit") return;
    // A search that only "stop" ends would block every command that waits for the engine.
    const bool waits =
        word == "go" || word == "position" || word == "ucinewgame" || word == "bench";
    if (waits && search_waits_for_stop(session)) execute_uci_cmd(session, "stop");

    if (word == "go")
        execute_uci_cmd(session, capped_go(rest).c_str());
    else if (word == "bench")
        execute_uci_cmd(session, "bench 1 nodes 100");
    else if (word == "setoption")
        execute_uci_cmd(session, ("setoption " + capped_setoption(rest)).c_str());
    else
        execute_uci_cmd(session, line.c_str());
}

void reset_engine() {
    uci_session_t &session = *Session;
    if (session.options.threads != 1) execute_uci_cmd(session, "setoption name Threads value 1");
    // A small table keeps "ucinewgame", "bench" and "Clear Hash" cheap.
    if (session.options.hash != 1) execute_uci_cmd(session, "setoption name Hash value 1");
    execute_uci_cmd(session, "setoption name MultiPV value 1");
    execute_uci_cmd(session, "setoption name UCI_Chess960 value false");
    // Tables an earlier input loaded would change what later inputs compute.
    if (!session.options.syzygy_path.empty())
        execute_uci_cmd(session, "setoption name SyzygyPath value <empty>");
    execute_uci_cmd(session, "position startpos");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Replies would only slow the fuzzer down.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    Session = new uci_session_t; // lives as long as the fuzzer; its end is the process's
    if (!Session->ready()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reset_engine();
    const std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size() - 1;
        // As the command loop reads it: with its newline, and up to the first NUL byte.
        const std::string line = text.substr(start, nl - start + 1);
        run_line(line.c_str());
        start = nl + 1;
    }
    // Waiting commands may start more searches that only "stop" ends.
    do {
        execute_uci_cmd(*Session, "stop");
        Session->engine.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (commands_are_waiting(*Session) || Session->engine.searching());
    return 0;
}
