#include "io/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex OutputLock;

void write_locked(FILE *stream, std::string_view line) {
    std::lock_guard<std::mutex> hold(OutputLock);
    fwrite(line.data(), 1, line.size(), stream);
    fputc('\n', stream);
    fflush(stream);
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

void error_with_errno(const char *what) {
    const int code = errno;
    error_linef("%s: %s", what, std::strerror(code));
}
