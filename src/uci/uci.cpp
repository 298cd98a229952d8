#include "uci/uci.h"

#include <iostream>
#include <mutex>
#include <string>

#include "io/output.h"
#include "uci/handlers.h"
#include "uci/options.h"
#include "uci/session.h"
#include "uci/words.h"

namespace {

void uci_help(uci_session_t &, const char *);
void uci_unknown(uci_session_t &, const char *);
void uci_perft(uci_session_t &, const char *);

const command_t Commands[] = {
    {"bench", uci_bench, QUEUED, false, STARTS_NOTHING, true},
    {"d", uci_d, AT_ONCE, true, STARTS_NOTHING},
    {"go", uci_go, WHEN_IDLE, true, STARTS_SEARCH},
    {"help", uci_help, AT_ONCE, false, STARTS_NOTHING},
    {"isready", uci_isready, AT_ONCE, false, STARTS_NOTHING},
    {"ponderhit", uci_ponderhit, FOLLOWS_GO, false, STARTS_NOTHING},
    {"position", uci_position, WHEN_IDLE, true, STARTS_NOTHING},
    {"quit", uci_quit, AT_ONCE, false, STARTS_NOTHING},
    {"setoption", uci_setoption, AT_ONCE, true, STARTS_NOTHING},
    {"stop", uci_stop, FOLLOWS_GO, false, STOPS_SEARCH},
    {"uci", uci_uci, AT_ONCE, true, STARTS_NOTHING},
    {"ucinewgame", uci_ucinewgame, WHEN_IDLE, true, STARTS_NOTHING},
};

// "go perft" is a measurement, not a search a GUI waits on: it runs to its count like "bench".
const command_t Perft = {"go", uci_perft, QUEUED, false, STARTS_SEARCH, true};
// A word that is no command; its handler gets the whole line, to name the word.
const command_t Unknown = {"", uci_unknown, AT_ONCE, false, STARTS_NOTHING};

const char HelpText[] =
    "info string commands: uci, isready, setoption name <name> [value <value>], ucinewgame, "
    "position startpos|fen <fen> [moves <move>...], go [ponder] [wtime|btime|winc|binc|movestogo "
    "<n>] [depth|nodes|mate|movetime <n>] [infinite] [searchmoves <move>...], stop, ponderhit, "
    "quit; and beside UCI: d (board, FEN, key, evaluations), go perft <depth> (move counts), "
    "bench [depth] (search 50 positions, report nodes and speed), help";

// The command of a line, or null for a blank line; `rest` is the text after the command word
// (the whole line for an unknown word).
const command_t *find_command(const std::string &line, std::string *rest_text, bool *has_rest) {
    size_t start = 0;
    while (start < line.size() && is_command_blank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !is_command_blank(line[end])) ++end;
    const std::string word = line.substr(start, end - start);
    if (word.empty()) return nullptr;
    *has_rest = end + 1 < line.size();
    if (*has_rest) *rest_text = line.substr(end + 1);
    for (const command_t &c : Commands) {
        if (word != c.word) continue;
        if (c.handler == uci_go && *has_rest) {
            for (const std::string &w : split_words(rest_text->c_str()))
                if (w == "perft") return &Perft;
        }
        return &c;
    }
    *rest_text = word;
    *has_rest = true;
    return &Unknown;
}

void uci_help(uci_session_t &, const char *) { output_line(HelpText); }

void uci_unknown(uci_session_t &, const char *word) {
    output_line("info string unknown command " + echo_text(word ? word : "") +
                " (help lists the commands)");
}

// Runs on the queue's thread, so "stop" is still read and can cut it short.
void uci_perft(uci_session_t &session, const char *text) {
    {
        std::lock_guard<std::mutex> hold(session.command_lock);
        uci_go(session, text);
    }
    if (session.queue.perft_stop_came()) session.engine.stop();
    session.engine.wait();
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
    if (!c) return 1; // a blank line
    const int result = c->handler == uci_quit ? 0 : 1;
    if (session.queue.put_if_busy(c, rest, hasRest)) return result; // later
    session.run(c, hasRest ? rest.c_str() : nullptr);
    return result;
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
