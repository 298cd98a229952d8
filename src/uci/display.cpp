// The "d" command: board diagram, position key, and the static evaluations: the designed one and
// the network's.
#include <cstdio>
#include <string>

#include "evaluate/evaluate.h"
#include "io/output.h"
#include "nnue/nnue.h"
#include "uci/engine.h"
#include "uci/handlers.h"

void uci_d(engine_t &engine, const char *) {
    const board_t &board = engine.board;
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
    snprintf(line, sizeof line, "\nKey: 0x%llx\n", (unsigned long long)board.stack->board_key);
    text += line;
    // The position only changes while no search runs, and only on this thread. The network's
    // evaluation stands beside the designed one, with the name of the network in use.
    const score_t eval = evaluate(&board, engine.display_pawns.get());
    const score_t learned =
        nnue::evaluate_fresh(engine.network.get(), &board, engine.display_pawns.get());
    snprintf(line, sizeof line, "Eval (from %s's POV): %+.2lf NNUE %+.2lf (",
             board.side_to_move == WHITE ? "White" : "Black", eval / 100.0, learned / 100.0);
    text += line + engine.network.name() + ")\n";
    output_line(text);
}
