// Reading the engine's UCI replies in end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "board/types.h"
#include "support/engine_process.h"

// How long a reply that must come may take. Only a fault waits it out, and a search bounded by
// nodes or depth, not the clock, takes the machine's time: tens of seconds under a sanitizer on a
// slow machine.
constexpr int REPLY_MS = 120000;

inline std::vector<std::string> uci_words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// The word after `key` in `line`, or "" if there is none.
inline std::string word_after(const std::string &line, const std::string &key) {
    const std::vector<std::string> words = uci_words(line);
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == key) return words[i + 1];
    return "";
}

inline bool has_word(const std::string &line, const std::string &word) {
    for (const std::string &w : uci_words(line))
        if (w == word) return true;
    return false;
}

// The score of an "info" line in centipawns, mates mapped beyond every centipawn score.
inline int score_of(const std::string &info) {
    const std::vector<std::string> words = uci_words(info);
    for (size_t i = 0; i + 2 < words.size(); ++i)
        if (words[i] == "score") {
            const int n = std::stoi(words[i + 2]);
            if (words[i + 1] == "cp") return n;
            return n > 0 ? MATE_SCORE - n : -MATE_SCORE - n;
        }
    ADD_FAILURE() << "no score in " << info;
    return 0;
}

// The moves after "pv" in an "info" line.
inline std::vector<std::string> pv_of(const std::string &line) {
    const std::vector<std::string> words = uci_words(line);
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == "pv")
            return std::vector<std::string>(words.begin() + long(i) + 1, words.end());
    return {};
}

inline int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a search printed up to its "bestmove" line.
struct search_reply_t {
    std::vector<std::string> lines; // everything before "bestmove"
    std::string bestmove_line;      // empty if none arrived in time
    int64_t elapsed_ms = 0;         // from the call to the "bestmove" line

    bool answered() const { return !bestmove_line.empty(); }
    std::string best() const { return word_after(bestmove_line, "bestmove"); }
    std::string ponder() const { return word_after(bestmove_line, "ponder"); }
    // The "info" lines with a score (no "currmove" lines).
    std::vector<std::string> infos() const {
        std::vector<std::string> out;
        for (const std::string &l : lines)
            if (l.rfind("info", 0) == 0 && has_word(l, "score")) out.push_back(l);
        return out;
    }
};

inline search_reply_t read_search(engine_process_t &engine, int timeout_ms = REPLY_MS) {
    search_reply_t reply;
    const int64_t start = steady_ms();
    std::string line;
    if (engine.wait_for("bestmove", &line, timeout_ms, &reply.lines)) {
        reply.lines.pop_back();
        reply.bestmove_line = line;
    }
    reply.elapsed_ms = steady_ms() - start;
    return reply;
}

// Sends a command and reads the search it starts.
inline search_reply_t run_search(engine_process_t &engine, const std::string &go,
                                 int timeout_ms = REPLY_MS) {
    engine.send(go);
    return read_search(engine, timeout_ms);
}

// A sanitizer build of the engine reports races and errors on its standard error.
inline void expect_clean_stderr(engine_process_t &engine) {
    const std::string err = engine.stderr_text();
    EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
}

// Waits until the engine has started and read everything sent so far, so that timings start here.
inline bool ready(engine_process_t &engine) {
    engine.send("isready");
    return engine.wait_for("readyok", nullptr, REPLY_MS);
}
