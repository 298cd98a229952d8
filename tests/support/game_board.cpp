/*
 * Keeps a game as a board, a chain of state records, the position keys and the moves played. The
 * constructor stores the first record and key, and each accepted move adds one of each, so there
 * is always one more key than moves.
 */
#include "support/game_board.h"

#include <algorithm>

#include "movegen/movegen.h"
#include "support/helpers.h"

const char *const game_board_t::StartFen =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

game_board_t::game_board_t(const std::string &fen) {
    // set_board gets a writable, zero-terminated copy of the text.
    std::vector<char> text(fen.begin(), fen.end());
    text.push_back('\0');
    stacks_.emplace_back();
    set_board(&board_, text.data(), false, &stacks_.back());
    keys_.push_back(board_.stack->board_key);
}

std::vector<std::string> game_board_t::legal_moves() const {
    movelist_t list;
    list_all(&list, &board_);
    std::vector<std::string> out;
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        out.push_back(move_text(move_t(e->move), false));
    return out;
}

bool game_board_t::is_legal(const std::string &text) const {
    const std::vector<std::string> legal = legal_moves();
    return std::find(legal.begin(), legal.end(), text) != legal.end();
}

bool game_board_t::play(const std::string &text) {
    movelist_t list;
    list_all(&list, &board_);
    for (const extmove_t *e = list.moves; e < list.end; ++e) {
        const move_t m = move_t(e->move);
        if (text != move_text(m, false)) continue;
        // The new record must exist before do_move, which is given its address; it is added only
        // after a match, so a refused move leaves no trace.
        stacks_.emplace_back();
        do_move(&board_, m, &stacks_.back());
        keys_.push_back(board_.stack->board_key);
        moves_.push_back(text);
        return true;
    }
    return false;
}

int game_board_t::occurrences() const {
    // The starting key counts too, so the result is at least 1.
    return int(std::count(keys_.begin(), keys_.end(), keys_.back()));
}
