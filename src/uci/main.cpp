/*
 * Answers the information flags first and otherwise runs one UCI session, with the outcome as the
 * exit status. Flags are looked for among all arguments before the session is built, so asking for
 * help or the version needs no engine. A session that is ready goes to the command loop together
 * with the arguments and is finished once that loop returns. The status is 0 for a normal end, 1
 * when the session is not ready and 2 for an unknown flag.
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
    "  d                         print the board, its FEN, position key and static evaluations\n"
    "  bench [depth]             as above\n"
    "  go perft N                as above, each root move's count before the total\n"
    "  help                      list the commands\n"
    "\n"
    "  -h, --help                print this text and exit\n"
    "  --version                 print the name and version and exit";

// Whether an argument is the word or its short form; no command is named like either.
bool asks_for(int argc, char **argv, const char *word, const char *short_form = nullptr) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], word) || (short_form && !std::strcmp(argv[i], short_form)))
            return true;
    return false;
}

// The first argument that looks like a flag but is none of ours; no command starts with '-'.
const char *unknown_flag(int argc, char **argv) {
    // Only the first character marks a flag, so a lone "-" is reported as unknown while an empty
    // argument is not.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && std::strcmp(argv[i], "--help") && std::strcmp(argv[i], "-h") &&
            std::strcmp(argv[i], "--version"))
            return argv[i];
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    // Help comes before the check for unknown flags: "quarn --help -x" prints the text and returns
    // 0, while "quarn --version -x" returns 2.
    if (asks_for(argc, argv, "--help", "-h")) {
        output_line(Usage);
        return 0;
    }
    if (const char *flag = unknown_flag(argc, argv)) {
        std::fprintf(stderr, "quarn: unknown option %s\n\n%s\n", flag, Usage);
        return 2;
    }
    if (asks_for(argc, argv, "--version")) {
        output_line(ENGINE_NAME);
        return 0;
    }
    uci_session_t session;
    // The defaults must work: without them there is no engine to run.
    if (!session.ready()) {
        std::fprintf(stderr, "Quarn cannot start: %s cannot be had\n", session.failure());
        return 1;
    }
    uci_loop(session, argc, argv);
    uci_finish(session);
    return 0;
}
