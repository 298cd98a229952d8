#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "io/output.h"
#include "movegen/movegen.h"
#include "search/tt.h"
#include "search/worker.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

const char StartFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The records of the current game: the initial position and one per move played. A deque never
// moves its elements, so Board's chain through `prev` stays valid as moves are added.
std::deque<boardstack_t> hiddenList;

} // namespace

board_t Board;

char *move_to_str(move_t move, bool chess960, char *buffer) {
    if (move == NO_MOVE) return std::strcpy(buffer, "none");
    if (move == NULL_MOVE) return std::strcpy(buffer, "0000");
    const square_t from = from_sq(move);
    square_t to = to_sq(move);
    if (move_type(move) == CASTLING && !chess960) to = create_sq(to > from ? 6 : 2, sq_rank(from));
    buffer[0] = char('a' + sq_file(from));
    buffer[1] = char('1' + sq_rank(from));
    buffer[2] = char('a' + sq_file(to));
    buffer[3] = char('1' + sq_rank(to));
    buffer[4] = move_type(move) == PROMOTION ? " pnbrqk"[promotion_type(move)] : '\0';
    buffer[5] = '\0';
    return buffer;
}

move_t str_to_move(const char *text) {
    std::string copy(text);
    if (copy.size() == 5) copy[4] = char(std::tolower((unsigned char)copy[4]));
    movelist_t list;
    list_all(&list, &Board);
    char buffer[MOVE_TEXT_SIZE];
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        if (copy == move_to_str(move_t(e->move), Board.chess960, buffer)) return move_t(e->move);
    return NO_MOVE;
}

namespace {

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

void uci_position(const char *text) {
    wait_engine_idle();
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
        if (!fen_is_valid(fen.c_str(), Options.chess960, &why)) {
            // A bad FEN must not replace a good position.
            error_linef("Refused FEN (%s): %s", why.c_str(), fen.c_str());
            output_linef("info string FEN refused (%s): the position stays as it was", why.c_str());
            return;
        }
    }

    hiddenList.clear();
    hiddenList.emplace_back();
    std::vector<char> buffer(fen.begin(), fen.end());
    buffer.push_back('\0');
    set_board(&Board, buffer.data(), Options.chess960, &hiddenList.back());

    const size_t first = next;
    for (; next < words.size(); ++next) {
        const move_t m = str_to_move(words[next].c_str());
        if (m == NO_MOVE) {
            // The moves before it stand; the GUI learns which move was not played.
            output_line("info string move " + words[next] +
                        " refused (not legal here): " + moves_played(next - first));
            break;
        }
        hiddenList.emplace_back();
        do_move_gc(&Board, m, &hiddenList.back(), move_gives_check(&Board, m));
    }
}

void uci_ucinewgame(const char *) {
    wait_engine_idle();
    tt_clear();
    wpool_clear_pawn_tables();
}
