// The "go" command: limits and root moves into a search request.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/output.h"
#include "search/skill.h"
#include "uci/handlers.h"
#include "uci/session.h"
#include "uci/words.h"

namespace {

const char *const GoWords[] = {"searchmoves", "ponder",    "wtime", "btime", "winc",
                               "binc",        "movestogo", "depth", "nodes", "mate",
                               "movetime",    "infinite",  "perft"};

bool is_go_word(const std::string &word) {
    for (const char *w : GoWords)
        if (word == w) return true;
    return false;
}

// A whole decimal number, with a sign or without; huge values saturate. False for anything else
// ("1.5", "0x10", "7k", "").
bool read_number(const std::string &word, long long *value) {
    const size_t digits = word.size() > 0 && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    if (digits == word.size()) return false;
    for (size_t i = digits; i < word.size(); ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    *value = std::strtoll(word.c_str(), nullptr, 10); // LLONG_MIN or LLONG_MAX when out of range
    return true;
}

int32_t saturate32(long long v) {
    return int32_t(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// One refusal per limit that cannot be read; the rest of the command stands.
void refuse(const std::string &word, const std::string *value, const char *why) {
    if (value)
        output_linef("info string go %s %s refused (%s): the rest of go stands", word.c_str(),
                     value->c_str(), why);
    else
        output_linef("info string go %s refused (%s): the rest of go stands", word.c_str(), why);
}

// Reads the number of the limit word at `*i`: the next word, which is not taken when it is a
// "go" word. Steps `*i` onto it. False, after the refusal, when there is none, when it is no
// number, or when it is below 1 for a limit that must be `positive`.
bool read_limit(const std::vector<std::string> &words, size_t *i, bool positive, long long *value) {
    const std::string &word = words[*i];
    if (*i + 1 >= words.size() || is_go_word(words[*i + 1])) {
        refuse(word, nullptr, "no number follows");
        return false;
    }
    const std::string &text = words[++*i];
    if (!read_number(text, value)) {
        refuse(word, &text, "not a whole number");
        return false;
    }
    if (positive && *value < 1) {
        refuse(word, &text, (word + " takes 1 or more").c_str());
        return false;
    }
    return true;
}

// The named moves that are legal here, each once, added to `named`.
void add_search_move(const board_t *board, const std::string &word, root_list_t *named) {
    const move_t m = str_to_move(board, word.c_str());
    if (m == NO_MOVE) return;
    for (int k = 0; k < named->count; ++k)
        if (named->moves[k] == m) return;
    named->moves[named->count++] = m;
}

} // namespace

bool search_waits_for_stop(uci_session_t &session) {
    return session.unbounded || (session.pondering && !session.engine.ponderhit_seen());
}

void uci_go(uci_session_t &session, const char *text) {
    if (session.quit) return; // nobody would run the search
    const options_t &options = session.options;
    const board_t &board = session.engine.position();

    const std::vector<std::string> words = split_words(text);
    // Without named moves the engine searches every legal one.
    search_request_t request{};
    search_limits_t &limits = request.limits;

    // Words after "searchmoves" are moves up to the next "go" word; words that name no legal
    // move are skipped. When none is legal every legal move stays (answering "0000" while moves
    // exist would forfeit the game).
    root_list_t named{};
    bool searchmoves = false;
    // Times: a negative clock (a GUI may send one after the flag fell) or move time reads as
    // 0. Depths and node counts of 0 or less ask for the least search, its first iteration.
    constexpr bool ANY = false, POSITIVE = true;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        long long v;
        if (w == "searchmoves") {
            searchmoves = true;
            while (i + 1 < words.size() && !is_go_word(words[i + 1]))
                add_search_move(&board, words[++i], &named);
        } else if (w == "infinite")
            limits.infinite = 1;
        else if (w == "ponder")
            limits.ponder = 1;
        else if (w == "wtime" || w == "btime" || w == "winc" || w == "binc") {
            int64_t *time = w == "wtime"   ? &limits.wtime
                            : w == "btime" ? &limits.btime
                            : w == "winc"  ? &limits.winc
                                           : &limits.binc;
            if (!read_limit(words, &i, ANY, &v)) continue;
            *time = v < 0 ? 0 : v;
            limits.has_clock = 1;
        } else if (w == "movestogo") {
            if (!read_limit(words, &i, POSITIVE, &v)) continue;
            limits.movestogo = saturate32(v);
            limits.has_clock = 1;
        } else if (w == "movetime") {
            if (!read_limit(words, &i, ANY, &v)) continue;
            limits.movetime = v < 0 ? 0 : v;
            limits.has_movetime = 1;
        } else if (w == "nodes") {
            if (read_limit(words, &i, ANY, &v)) limits.nodes = v < 1 ? 1 : uint64_t(v);
        } else if (w == "depth") {
            if (read_limit(words, &i, ANY, &v)) limits.depth = v < 1 ? 1 : saturate32(v);
        } else if (w == "mate") {
            if (read_limit(words, &i, POSITIVE, &v)) limits.mate = saturate32(v);
        } else if (w == "perft") {
            if (read_limit(words, &i, POSITIVE, &v)) limits.perft = saturate32(v);
        } else {
            // A misspelt limit would otherwise leave a search that never ends, without a word.
            // The number after it goes with it.
            std::string what = echo_text(w);
            if (i + 1 < words.size() && read_number(words[i + 1], &v))
                what += " " + echo_text(words[++i]);
            output_line("info string go " + what + " ignored (" + echo_text(w) + " is no go word)");
        }
    }
    if (named.count > 0)
        request.root_moves = named;
    else if (searchmoves)
        output_line("info string searchmoves names no legal move here: every legal move is "
                    "searched");

    session.unbounded = limits.infinite || limits_are_open(limits);
    session.pondering = limits.ponder != 0;

    request.show_wdl = options.show_wdl;
    request.multi_pv = options.multi_pv;
    const skill_strength_t play = options.play();
    request.skill_level = play.level;
    request.move_overhead = options.move_overhead;
    request.syzygy.probe_depth = int32_t(options.syzygy_probe_depth);
    request.syzygy.probe_limit = int32_t(options.syzygy_probe_limit);
    request.syzygy.rule50 = options.syzygy_50_move_rule;
    request.use_nnue = play.network;
    request.network_params = options.network_params;
    session.engine.start_search(request);
}
