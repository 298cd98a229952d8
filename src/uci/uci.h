// Start-up, the command loop and the command handlers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

struct reporter_t;

// The game position the GUI set up, with its chain of state records; it changes only while no
// search runs, and each search gets a copy.
extern board_t Board;

// Builds every start-up table, the hash table, the worker pool and the engine thread, registers
// the options and sets the start position. Returns false if the engine thread cannot start.
bool quarn_startup();
void quarn_teardown();
// The line without its end: a newline, a carriage return, or both (CR-LF, from any platform).
std::string_view without_line_end(std::string_view line);
// Runs one command line (its end dropped first), or puts it on the queue of commands that wait
// for the idle engine; 0 when the command was "quit".
int execute_uci_cmd(const char *line);
// Whether commands wait on that queue or one of them runs.
bool commands_are_waiting();
// Runs `run` as a command handler does: never beside another handler.
void with_command_lock(const std::function<void()> &run);
// Runs `run` (from a command handler) only while no search runs and none can start; false, and
// nothing run, otherwise.
bool with_engine_idle(const std::function<void()> &run);
// Reads commands from the arguments (each one a line) or else from standard input.
void uci_loop(int argc, char **argv);
// True once "quit" has ended the engine thread: nothing may start or wait for a search then.
bool engine_has_quit();
// Whether the last "go" runs until told to stop: infinite, without any limit, or pondering
// before "ponderhit".
bool search_waits_for_stop();
// The reporter that turns the search's reports into "info" and "bestmove" lines; `show_wdl`
// (UCI_ShowWDL as the last "go" saw it) adds win/draw/loss chances after each score.
reporter_t *uci_reporter();
void report_show_wdl(bool show_wdl);

void uci_isready(const char *text);
void uci_ponderhit(const char *text);
void uci_stop(const char *text);
void uci_quit(const char *text);
void uci_position(const char *text);
void uci_ucinewgame(const char *text);
void uci_go(const char *text);
void uci_d(const char *text);
void uci_bench(const char *text);

// Move text is at most five characters ("e7e8q") and the terminating zero.
constexpr size_t MOVE_TEXT_SIZE = 6;
// Writes the move's coordinate text into `buffer` and returns it.
char *move_to_str(move_t move, bool chess960, char *buffer);
// The legal move of Board that `text` names, or NO_MOVE.
move_t str_to_move(const char *text);

// Blanks between the words of a command: space, tab and newline; a carriage return other than
// the one ending the line is an ordinary character. "position" also splits at the other white
// space (white_space true).
inline bool is_command_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
std::vector<std::string> split_words(const char *text, bool white_space = false);
