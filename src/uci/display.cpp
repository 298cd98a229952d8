// The "d" command: board diagram, position key and static evaluation.
#include <cstdio>

#include "evaluate/evaluate.h"
#include "search/worker.h"
#include "uci/uci.h"

namespace {

// "d" may run while a search uses worker 0's pawn table, so it evaluates with a table of its own.
pawn_entry_t DisplayPawnTable[PAWN_TABLE_SIZE];
worker_t DisplayWorker;

} // namespace

void uci_d(const char *) {
    static const char PieceLetters[] = " PNBRQK  pnbrqk";
    static const char Separator[] = "+---+---+---+---+---+---+---+---+";

    // The diagram is printed in pieces and may come during a search: keep "info" lines out of it.
    flockfile(stdout);
    puts(Separator);
    for (int rank = 7; rank >= 0; --rank) {
        for (int file = 0; file < 8; ++file)
            printf("| %c ", PieceLetters[piece_on(&Board, create_sq(file, rank))]);
        puts("|");
        puts(Separator);
    }
    printf("\nKey: 0x%llx\n", (unsigned long long)Board.stack->board_key);

    // Board only changes while no search runs, and only on this thread, so a shallow copy is safe.
    board_t copy = Board;
    DisplayWorker.pawn_table = DisplayPawnTable;
    copy.worker = &DisplayWorker;
    const score_t eval = evaluate(&copy);
    printf("Eval (from %s's POV): %+.2lf\n\n", Board.side_to_move == WHITE ? "White" : "Black",
           eval / 100.0);
    fflush(stdout);
    funlockfile(stdout);
}
