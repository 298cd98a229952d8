#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "io/output.h"
#include "movegen/movegen.h"
#include "uci/engine.h"
#include "uci/handlers.h"
#include "uci/words.h"

namespace {

const char StartFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

} // namespace

void uci_position(engine_t &engine, const char *text) {
    engine.pool.wait_idle();
    board_t &board = engine.board;
    std::deque<boardstack_t> &records = engine.history;
    const std::vector<std::string> words = split_words(text, true);
    if (words.empty() || (words[0] != "startpos" && words[0] != "fen")) return;

    size_t next = 1;
    std::string fen;
    if (words[0] == "startpos") {
        fen = StartFen;
        next = 2; // the word after "startpos" is normally "moves"
    } else {
        while (next < words.size() && words[next] != "moves") {
            if (!fen.empty()) fen += ' ';
            fen += words[next++];
        }
        ++next; // consume "moves"
        std::string why;
        if (!fen_is_valid(fen.c_str(), engine.options.chess960, &why)) {
            // A bad FEN must not replace a good position.
            error_linef("Refused FEN (%s): %s", why.c_str(), fen.c_str());
            output_linef("info string FEN refused (%s): the position stays as it was", why.c_str());
            return;
        }
    }

    records.clear();
    records.emplace_back();
    std::vector<char> buffer(fen.begin(), fen.end());
    buffer.push_back('\0');
    set_board(&board, buffer.data(), engine.options.chess960, &records.back());

    const size_t first = next;
    for (; next < words.size(); ++next) {
        const move_t m = str_to_move(&board, words[next].c_str());
        if (m == NO_MOVE) {
            // The moves before it stand; the GUI learns which move was not played.
            output_linef("info string move %s refused (not legal here): the position stays after "
                         "the %d moves before it",
                         words[next].c_str(), int(next - first));
            break;
        }
        records.emplace_back();
        do_move_gc(&board, m, &records.back(), move_gives_check(&board, m));
    }
}

void uci_ucinewgame(engine_t &engine, const char *) {
    engine.pool.wait_idle();
    engine.tt.clear();
    engine.pool.clear_pawn_tables();
}
