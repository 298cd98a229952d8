/*
 * Turns each line of input into a handler call. The first word is looked up in a table, whose
 * entry decides whether the handler runs on the calling thread, goes to the session's queue, or
 * both. Lines come from the program's arguments or from standard input, until "quit" or the end of
 * the input; uci_finish then drains the queue and ends its thread.
 */
#include "uci/uci.h"

#include <iostream>
#include <string>

#include "io/output.h"
#include "uci/handlers.h"
#include "uci/options.h"
#include "uci/session.h"
#include "uci/words.h"

namespace {

// "stop", "ponderhit", "quit" and "isready" are not exclusive, so they get through while another
// handler holds the command lock.
const command_t Commands[] = {
    {"bench", uci_bench, QUEUED, false, STARTS_NOTHING},
    {"d", uci_d, AT_ONCE, true, STARTS_NOTHING},
    {"go", uci_go, WHEN_IDLE, true, STARTS_SEARCH},
    {"isready", uci_isready, AT_ONCE, false, STARTS_NOTHING},
    {"ponderhit", uci_ponderhit, FOLLOWS_GO, false, STARTS_NOTHING},
    {"position", uci_position, WHEN_IDLE, true, STARTS_NOTHING},
    {"quit", uci_quit, AT_ONCE, false, STARTS_NOTHING},
    {"setoption", uci_setoption, AT_ONCE, true, STARTS_NOTHING},
    {"stop", uci_stop, FOLLOWS_GO, false, STOPS_SEARCH},
    {"uci", uci_uci, AT_ONCE, true, STARTS_NOTHING},
    {"ucinewgame", uci_ucinewgame, WHEN_IDLE, true, STARTS_NOTHING},
};

const command_t *find_command(const std::string &line, std::string *rest_text, bool *has_rest) {
    size_t start = 0;
    while (start < line.size() && is_command_blank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !is_command_blank(line[end])) ++end;
    const std::string word = line.substr(start, end - start);
    *has_rest = end + 1 < line.size();
    // Just one blank is dropped after the word, so "go  depth 5" leaves " depth 5". A lone blank,
    // as in "go ", counts as no rest at all.
    if (*has_rest) *rest_text = line.substr(end + 1);
    for (const command_t &c : Commands)
        if (word == c.word) return &c;
    return nullptr;
}

} // namespace

bool commands_are_waiting(uci_session_t &session) { return !session.queue.idle(); }

void uci_finish(uci_session_t &session) {
    session.queue.wait_idle([&session] {
        if (!session.quit && search_waits_for_stop(session) && session.engine.searching())
            session.engine.stop();
    });
    // The callback above is not called when the queue was idle from the start, so a search begun
    // directly by the loop is ended here; otherwise the wait below might not return.
    if (!session.quit && search_waits_for_stop(session)) session.engine.stop();
    session.engine.wait();
    session.queue.stop();
}

std::string_view without_line_end(std::string_view line) {
    // The order matters: "\r\n" loses both characters, since the carriage return becomes last only
    // once the newline is gone.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

int execute_uci_cmd(uci_session_t &session, const char *line) {
    const std::string copy(without_line_end(line ? line : ""));
    std::string rest;
    bool hasRest;
    const command_t *c = find_command(copy, &rest, &hasRest);
    if (!c) return 1; // unknown commands are ignored, as the protocol asks
    // "stop" and "ponderhit" come back false even when copies were queued, so they go on to run
    // here too.
    if (c->when != AT_ONCE && session.queue.put_if_busy(c, rest, hasRest)) return 1; // later
    session.run(c, hasRest ? rest.c_str() : nullptr);
    return c->handler == uci_quit ? 0 : 1;
}

void uci_loop(uci_session_t &session, int argc, char **argv) {
    if (argc >= 2) {
        for (int i = 1; i < argc; ++i) {
            output_log_read(without_line_end(argv[i]));
            // Later arguments would wait on a dead engine.
            if (execute_uci_cmd(session, argv[i]) == 0) break;
        }
        return;
    }
    // Lines are read whole, whatever their length; a GUI may end them with CR-LF.
    std::string line;
    while (std::getline(std::cin, line)) {
        output_log_read(without_line_end(line));
        if (execute_uci_cmd(session, line.c_str()) == 0) break;
    }
}

void uci_isready(uci_session_t &, const char *) { output_line("readyok"); }

void uci_ponderhit(uci_session_t &session, const char *) { session.engine.ponderhit(); }

void uci_stop(uci_session_t &session, const char *) { session.engine.stop(); }

void uci_quit(uci_session_t &session, const char *) {
    // Set before the queue is cleared: a command its thread has already taken out is then skipped
    // once the engine is idle, and the stop below ends the search it waits for.
    session.quit = true;
    session.queue.drop_waiting(); // nothing after "quit" runs
    session.engine.stop();
}
