// The command loop: the command table and the dispatch of each line to its handler.
#pragma once

#include <string_view>

class uci_session_t;

// The engine's name and version, as "id name" and `quarn --version` give them.
inline constexpr char ENGINE_NAME[] = "Quarn v30.15";

// The line without its end: a newline, a carriage return, or both (CR-LF, from any platform).
std::string_view without_line_end(std::string_view line);
// Runs one command line (its end dropped first), or puts it on the session's queue of commands
// that wait for the idle engine; 0 when the command was "quit".
int execute_uci_cmd(uci_session_t &session, const char *line);
// Reads commands from the arguments (each one a line) or else from standard input.
void uci_loop(uci_session_t &session, int argc, char **argv);
// The end of a session: a client that closed the pipe still gets what it asked for (the waiting
// commands run, and a search that only "stop" would end is stopped, nobody being left to send
// it); a search with limits may finish first.
void uci_finish(uci_session_t &session);
// Whether commands wait on the queue or one of them runs.
bool commands_are_waiting(uci_session_t &session);
