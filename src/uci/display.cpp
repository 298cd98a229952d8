// The "d" command: board diagram, FEN, position key, and the static evaluations, each labelled:
// the designed one and the network's.
#include <cstdio>
#include <string>

#include "io/output.h"
#include "uci/handlers.h"
#include "uci/session.h"

void uci_d(uci_session_t &session, const char *) {
    const board_t &board = session.engine.position();
    static const char PieceLetters[] = " PNBRQK  pnbrqk";
    static const char Separator[] = "+---+---+---+---+---+---+---+---+\n";

    // One block of text, so that "info" lines of a running search stay out of the diagram.
    std::string text = Separator;
    for (int rank = 7; rank >= 0; --rank) {
        for (int file = 0; file < 8; ++file) {
            text += "| ";
            text += PieceLetters[piece_on(&board, create_sq(file, rank))];
            text += ' ';
        }
        text += "|\n";
        text += Separator;
    }
    char line[96];
    text += "\nFen: " + board_fen(&board) + "\n";
    snprintf(line, sizeof line, "Key: 0x%llx\n", (unsigned long long)board.stack->board_key);
    text += line;
    // The network's evaluation stands beside the designed one, with the name of the network in
    // use, and the line ends with the one a search would use.
    const static_evals_t evals = session.engine.static_evals();
    snprintf(line, sizeof line, "Eval (from %s's POV): %+.2lf designed, %+.2lf NNUE (",
             board.side_to_move == WHITE ? "White" : "Black", evals.designed / 100.0,
             evals.learned / 100.0);
    text += line + session.engine.network_name() + "); the search uses " +
            (session.options.search_uses_network() ? "NNUE" : "the designed evaluation") + "\n";
    output_line(text);
}
