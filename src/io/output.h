// The one way out of the engine: every line written to standard output or standard error goes
// through here, whole and flushed, under one lock, so that lines of the search thread and of the
// command loop never interleave, and so that a communication log sees each of them.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

// A line on standard output; the newline is added.
void output_line(std::string_view line);
// A line on standard error; the newline is added.
void error_line(std::string_view line);
// printf-style forms of the two, for lines built from numbers.
void output_linef(const char *format, ...) __attribute__((format(printf, 1, 2)));
void error_linef(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A line on standard error ending in the system's text for errno, like perror.
void error_with_errno(const char *what);

// The communication log, like the streams it mirrors, is the process's: every engine in it
// writes to the one log last opened. Once open, every line read (marked ">> ") and every line
// written
// ("<< ") is appended to the file in the order they happened, and flushed at once. An empty path
// closes it. Only a regular file is taken (created when missing): every line would wait on a
// FIFO or a device. False, with the reason in `why`, when the file cannot be opened or is no
// regular file; the log open before, if any, then stays.
// A write to the log that fails closes it, with one `info string` naming the file and the
// system's reason on standard output.
bool output_open_log(const char *path, std::string *why);
// Makes `file`, already open, the log under `name` (null closes the log). output_open_log
// comes here once it has checked its file; the tests give a device that fails every write.
void output_use_log(platform_file_ptr_t file, const std::string &name);
// Notes a line the engine read (without its newline) in the log, if one is open.
void output_log_read(std::string_view line);
