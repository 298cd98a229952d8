// Start-up, the command loop and the command handlers.
#pragma once

#include "board/move.h"

// Builds every start-up table, the hash table, the worker pool and the engine thread, registers
// the options and sets the start position. Returns false if the engine thread cannot start.
bool quarn_startup();
void quarn_teardown();
// Runs one command line; 0 when the command was "quit".
int execute_uci_cmd(const char *line);
// Reads commands from the arguments (each one a line) or else from standard input.
void uci_loop(int argc, char **argv);
// True once "quit" has ended the engine thread: nothing may start or wait for a search then.
bool engine_has_quit();

void uci_isready(const char *text);
void uci_ponderhit(const char *text);
void uci_stop(const char *text);
void uci_quit(const char *text);
void uci_position(const char *text);
void uci_ucinewgame(const char *text);
void uci_go(const char *text);
void uci_d(const char *text);
void uci_bench(const char *text);

const char *move_to_str(move_t move, bool chess960);
move_t str_to_move(const char *text);
