#include "io/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace {

// The process's one sink. Standard output and error belong to the process, and so does the
// log that mirrors them: every engine of the process writes here, and a log opened through one
// engine's option records them all. Made before main, it closes the log at exit.
struct sink_t {
    std::mutex lock;
    FILE *log = nullptr;  // guarded by lock
    std::string log_name; // its path, for the word on a failed write; guarded by lock
    ~sink_t() {
        if (log) std::fclose(log);
    }
};
sink_t Sink;

// Each physical line gets its mark; the caller holds the lock. A write that fails (a full disk,
// a file grown past its limit) closes the log, which would hold only part of the session, and
// says so once on standard output, the engine's other lines going on as before.
void log_locked(const char *mark, std::string_view text) {
    if (!Sink.log) return;
    int code = 0;
    const auto failed = [&code](bool bad) {
        if (bad && code == 0) code = errno ? errno : EIO;
        return bad;
    };
    for (;;) {
        const size_t nl = text.find('\n');
        const size_t n = std::min(nl, text.size());
        if (failed(fputs(mark, Sink.log) < 0) || failed(fwrite(text.data(), 1, n, Sink.log) != n) ||
            failed(fputc('\n', Sink.log) == EOF))
            break;
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    failed(fflush(Sink.log) != 0);
    if (code == 0) return;
    std::fclose(Sink.log);
    Sink.log = nullptr;
    const std::string note = "info string Debug Log File " + Sink.log_name +
                             " closed: a write to it failed (" + std::strerror(code) + ")\n";
    fwrite(note.data(), 1, note.size(), stdout);
    fflush(stdout);
}

void write_locked(FILE *stream, std::string_view line) {
    std::lock_guard<std::mutex> hold(Sink.lock);
    fwrite(line.data(), 1, line.size(), stream);
    fputc('\n', stream);
    fflush(stream);
    log_locked(stream == stdout ? "<< " : "<< (stderr) ", line);
}

std::string format_line(const char *format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && size_t(n) < sizeof small)
        text.assign(small, size_t(n));
    else if (n >= 0) {
        text.resize(size_t(n) + 1);
        vsnprintf(text.data(), text.size(), format, again);
        text.resize(size_t(n));
    }
    va_end(again);
    return text;
}

} // namespace

void output_line(std::string_view line) { write_locked(stdout, line); }

void error_line(std::string_view line) { write_locked(stderr, line); }

void output_linef(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_line(format, args);
    va_end(args);
    output_line(text);
}

void error_linef(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_line(format, args);
    va_end(args);
    error_line(text);
}

bool output_open_log(const char *path, std::string *why) {
    if (!path || !*path) {
        output_use_log(nullptr, "");
        return true;
    }
    platform_file_t opened = platform_open_regular(path, PLATFORM_APPEND);
    if (!opened.file) {
        *why = opened.why;
        return false;
    }
    output_use_log(std::move(opened.file), path);
    return true;
}

void output_use_log(platform_file_ptr_t file, const std::string &name) {
    std::lock_guard<std::mutex> hold(Sink.lock);
    if (Sink.log) std::fclose(Sink.log);
    Sink.log = file.release();
    Sink.log_name = Sink.log ? name : "";
}

void output_log_read(std::string_view line) {
    std::lock_guard<std::mutex> hold(Sink.lock);
    log_locked(">> ", line);
}

void error_with_errno(const char *what) {
    const int code = errno;
    error_linef("%s: %s", what, std::strerror(code));
}
