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

// A line that sets up nothing leaves the position alone, and the GUI is told.
void refuse_position(const std::string &why) {
    output_line("info string position refused (" + why + "): the position stays as it was");
}

std::string moves_played(size_t count) {
    if (count == 0) return "the position stays as set up, with no move played";
    return "the position stays after the " + std::to_string(count) +
           (count == 1 ? " move" : " moves") + " before it";
}

} // namespace

void uci_position(engine_t &engine, const char *text) {
    engine.pool.wait_idle();
    board_t &board = engine.board;
    std::deque<boardstack_t> &records = engine.history;
    const std::vector<std::string> words = split_words(text, true);
    if (words.empty() || (words[0] != "startpos" && words[0] != "fen"))
        return refuse_position("it takes startpos or fen");

    // A FEN has at most six fields; a word after them, or after "startpos", that is not "moves"
    // means the moves lack their keyword, and playing none of them would be a silent error.
    constexpr size_t FEN_FIELDS = 6;
    size_t next = 1;
    std::string fen;
    if (words[0] == "startpos")
        fen = StartFen;
    else {
        for (; next < words.size() && words[next] != "moves"; ++next) {
            if (next > FEN_FIELDS) break;
            if (!fen.empty()) fen += ' ';
            fen += words[next];
        }
    }
    if (next < words.size() && words[next] != "moves")
        return refuse_position("\"" + words[next] + "\" where \"moves\" belongs");
    ++next; // "moves"
    if (words[0] == "fen") {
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
            output_line("info string move " + words[next] +
                        " refused (not legal here): " + moves_played(next - first));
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
