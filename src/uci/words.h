// What every command handler reads and writes: the words of a line and move notation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

// Blanks between the words of a command: space, tab and newline; a carriage return is an
// ordinary character. "position" also splits at the other white space (white_space true).
inline bool is_command_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
std::vector<std::string> split_words(const char *text, bool white_space = false);

// Client text to repeat in a reply, cut past `limit` characters with a mark saying how much was
// left out: a line of megabytes must not come back whole.
std::string echo_text(std::string_view text, size_t limit = 100);
// Whether the text has the shape of a move in coordinate notation ("e2e4", "e7e8q"), legal or
// not.
bool is_coordinate_move(std::string_view text);

// Move text is at most five characters ("e7e8q") and the terminating zero.
constexpr size_t MOVE_TEXT_SIZE = 6;
// Writes the move's coordinate text into `buffer` and returns it.
char *move_to_str(move_t move, bool chess960, char *buffer);
// The legal move of `board` that `text` names, or NO_MOVE.
move_t str_to_move(const board_t *board, const char *text);
