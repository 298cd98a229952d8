// Fuzzes the FEN reader. Accepted text must give a position that move generation, perft and the
// evaluation handle; refused text must still be read by set_board without stepping outside its
// records (the position command never plays from it).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "evaluate/evaluate.h"
#include "evaluate/pawns.h"
#include "movegen/movegen.h"

namespace {

pawn_table_t *Pawns;

void check(const std::string &fen, bool chess960) {
    const bool valid = fen_is_valid(fen.c_str(), chess960, nullptr);
    board_t board;
    boardstack_t stack;
    std::string text = fen;
    set_board(&board, text.data(), chess960, &stack);
    if (!valid) return;

    movelist_t list;
    list_all(&list, &board);
    if (perft(&board, 1) != list.size()) std::abort();
    if (list.size() <= 40) perft(&board, 2);
    (void)evaluate(&board, Pawns);
    for (const extmove_t *e = list.moves; e < list.end; ++e) {
        boardstack_t next;
        do_move(&board, move_t(e->move), &next);
        (void)evaluate(&board, Pawns);
        undo_move(&board, move_t(e->move));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!build_tables_once()) std::abort();
    Pawns = new pawn_table_t();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string fen = text.c_str(); // as the engine sees it: up to the first NUL byte
    check(fen, false);
    check(fen, true);
    return 0;
}
