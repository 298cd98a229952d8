#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/output.h"
#include "movegen/movegen.h"
#include "uci/handlers.h"
#include "uci/session.h"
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

void uci_position(uci_session_t &session, const char *text) {
    engine_t &engine = session.engine;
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
        return refuse_position(std::string(1, '"').append(echo_text(words[next])) +
                               "\" where \"moves\" belongs");
    ++next; // "moves"
    std::string why;
    if (!engine.set_position(fen.c_str(), session.options.chess960, &why)) {
        error_linef("Refused FEN (%s): %s", why.c_str(), echo_text(fen).c_str());
        output_linef("info string FEN refused (%s): the position stays as it was", why.c_str());
        return;
    }

    const size_t first = next;
    for (; next < words.size(); ++next) {
        const move_t m = str_to_move(&engine.position(), words[next].c_str());
        if (m == NO_MOVE) {
            // The moves before it stand; the GUI learns which move was not played.
            const char *why = is_coordinate_move(words[next])
                                  ? "not legal here"
                                  : "not a move in coordinate notation, such as e2e4 or e7e8q";
            output_line("info string move " + echo_text(words[next]) + " refused (" + why +
                        "): " + moves_played(next - first));
            break;
        }
        engine.play(m);
    }
}

void uci_ucinewgame(uci_session_t &session, const char *) { session.engine.clear(); }
