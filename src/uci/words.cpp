/*
 * Splits command text into words, makes client text fit for a reply, and converts moves to and
 * from coordinate notation. Parsing a move goes through the writer: str_to_move writes out each
 * generated move until one matches, so both directions share the same castling and promotion
 * rules.
 */
#include "uci/words.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "movegen/movegen.h"

std::vector<std::string> split_words(const char *text, bool white_space) {
    auto blank = [white_space](char c) {
        // The cast matters: std::isspace is undefined for negative values, which a plain char can
        // hold.
        return white_space ? std::isspace((unsigned char)c) != 0 : is_command_blank(c);
    };
    std::vector<std::string> words;
    for (const char *p = text ? text : ""; *p;) {
        while (*p && blank(*p)) ++p;
        const char *start = p;
        while (*p && !blank(*p)) ++p;
        // Trailing blanks leave p at start, and no empty word is added.
        if (p > start) words.emplace_back(start, p);
    }
    return words;
}

std::string echo_text(std::string_view text, size_t limit) {
    // Control characters are shown, not sent: a carriage return would break the reply's line.
    std::string shown;
    // The limit counts characters before escaping, so the shown text can be longer than `limit`.
    for (const char c : text.substr(0, limit)) {
        if (c == '\r')
            shown += "\\r";
        else if ((unsigned char)c < 0x20 || c == 0x7f) {
            char code[8];
            snprintf(code, sizeof code, "\\x%02x", (unsigned char)c);
            shown += code;
        } else
            shown += c;
    }
    if (text.size() > limit)
        shown += "... (" + std::to_string(text.size() - limit) + " more characters)";
    return shown;
}

bool is_coordinate_move(std::string_view text) {
    auto square = [&](size_t i) {
        return text[i] >= 'a' && text[i] <= 'h' && text[i + 1] >= '1' && text[i + 1] <= '8';
    };
    // The length comes first because `square` reads two characters without checking bounds.
    if (text.size() != 4 && text.size() != 5) return false;
    if (!square(0) || !square(2)) return false;
    return text.size() == 4 || std::strchr("nbrqNBRQ", text[4]) != nullptr;
}

char *move_to_str(move_t move, bool chess960, char *buffer) {
    if (move == NO_MOVE) return std::strcpy(buffer, "none");
    if (move == NULL_MOVE) return std::strcpy(buffer, "0000");
    const square_t from = from_sq(move);
    square_t to = to_sq(move);
    // Castling is stored as the king moving to its rook's square: e1h1 is written e1g1 in standard
    // chess and stays e1h1 in Chess960.
    if (move_type(move) == CASTLING && !chess960) to = create_sq(to > from ? 6 : 2, sq_rank(from));
    buffer[0] = char('a' + sq_file(from));
    buffer[1] = char('1' + sq_rank(from));
    buffer[2] = char('a' + sq_file(to));
    buffer[3] = char('1' + sq_rank(to));
    buffer[4] = move_type(move) == PROMOTION ? " pnbrqk"[promotion_type(move)] : '\0';
    buffer[5] = '\0';
    return buffer;
}

move_t str_to_move(const board_t *board, const char *text) {
    std::string copy(text);
    // Only the promotion letter may be in either case: "e7e8Q" matches, "E7E8q" does not.
    if (copy.size() == 5) copy[4] = char(std::tolower((unsigned char)copy[4]));
    movelist_t list;
    list_all(&list, board);
    char buffer[MOVE_TEXT_SIZE];
    for (const extmove_t *e = list.moves; e < list.end; ++e)
        if (copy == move_to_str(move_t(e->move), board->chess960, buffer)) return move_t(e->move);
    return NO_MOVE;
}
