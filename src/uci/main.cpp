/*
 * Turns the command line into one engine run. Arguments asking for help or the version are
 * answered first, before a session exists; otherwise main builds the session, checks that it is
 * ready, hands it with the arguments to the command loop and then to uci_finish. A session that is
 * not ready ends the run with status 1.
 */
#include <cstdio>
#include <cstring>

#include "io/output.h"
#include "uci/session.h"
#include "uci/uci.h"

namespace {

const char Usage[] =
    "Quarn, a chess engine for the Universal Chess Interface (UCI).\n"
    "\n"
    "Usage: quarn [COMMAND...]\n"
    "\n"
    "Without arguments it reads UCI commands on standard input and answers on standard output;\n"
    "a chess GUI or tournament manager drives it that way (\"uci\" lists its options).\n"
    "Each argument is instead run as one command line, and standard input is not read:\n"
    "  quarn bench [depth]       search 50 built-in positions, print time, nodes and speed\n"
    "  quarn \"go perft N\"        count the leaves of the move tree to depth N\n"
    "  quarn \"position startpos moves e2e4\" \"go depth 10\"\n"
    "\n"
    "Commands beside UCI's:\n"
    "  d                         print the board, its position key and static evaluation\n"
    "  bench [depth]             as above\n"
    "  go perft N                as above\n"
    "\n"
    "  -h, --help                print this text and exit\n"
    "  --version                 print the name and version and exit";

// Whether an argument is the word or its short form; no command is named like either.
bool asks_for(int argc, char **argv, const char *word, const char *short_form = nullptr) {
    // Starts at 1 because argv[0] is the program's name. The word counts in any position, so
    // "quarn bench --help" prints the help and runs no bench.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], word) || (short_form && !std::strcmp(argv[i], short_form)))
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (asks_for(argc, argv, "--help", "-h")) {
        output_line(Usage);
        return 0;
    }
    // Tested after the help, so a line with both words prints only the help.
    if (asks_for(argc, argv, "--version")) {
        output_line(ENGINE_NAME);
        return 0;
    }
    uci_session_t session;
    // The defaults must work: without them there is no engine to run.
    if (!session.ready()) {
        // Goes to standard error, since standard output carries the answers to UCI commands.
        std::fprintf(stderr, "Quarn cannot start: %s cannot be had\n", session.failure());
        return 1;
    }
    uci_loop(session, argc, argv);
    // Runs once the loop has returned and while the session is still alive, as it is destroyed
    // when main returns.
    uci_finish(session);
    return 0;
}
