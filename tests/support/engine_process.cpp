/*
 * Runs the engine binary as a child process and talks to it over three pipes. send writes command
 * lines; read_line and wait_for take answers from buffer_, which read_output refills within a
 * deadline. Those refills also drain standard error, so that the engine does not block on a full
 * pipe. The destructor ends the input, waits for the exit and fails the test if a sanitizer report
 * was collected.
 */
#include "support/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// The steady clock keeps deadlines right when the system time is changed.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

engine_process_t::engine_process_t(const std::vector<std::string> &args) {
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec: a later engine must not inherit this one's pipe ends, or closing our end
    // of its input would not give it an end of input.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) return;
    // Writing to an engine that has exited must fail in write(), not kill the test program.
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) {
        // The copies made by dup2 lose close-on-exec, so 0, 1 and 2 survive the exec.
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(QUARN_BINARY));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(QUARN_BINARY, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the test program.
        _exit(127);
    }
    // The parent drops the child's ends: holding the write end of the output would keep
    // read_output from seeing its end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    in_ = inPipe[1];
    out_ = outPipe[0];
    err_ = errPipe[0];
    // Lets drain_stderr read until nothing is left without blocking; standard output is guarded by
    // poll instead.
    fcntl(err_, F_SETFL, O_NONBLOCK);
}

engine_process_t::~engine_process_t() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0 && wait_exit(5000) == -1) {}
    // In sanitizer builds the engine reports faults on its standard error: they fail the test.
    const std::string err = stderr_text();
    if (err.find("Sanitizer") != std::string::npos ||
        err.find("runtime error:") != std::string::npos)
        ADD_FAILURE() << "the engine reported a fault:\n" << err;
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

void engine_process_t::send(const std::string &line) {
    if (in_ < 0) return;
    std::string text = line + "\n";
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // A pipe may take only part of the text, so continue from where it stopped.
        ssize_t n = write(in_, p, left);
        if (n <= 0) return;
        p += n;
        left -= size_t(n);
    }
}

void engine_process_t::close_input() {
    if (in_ >= 0) close(in_);
    // Makes later sends do nothing and keeps the destructor from closing the descriptor twice.
    in_ = -1;
}

bool engine_process_t::read_line(std::string *line, int timeout_ms) {
    const int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        // Buffered lines come first, so they are still delivered after the engine has exited.
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            *line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return true;
        }
        if (eof_) return false;
        const int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        read_output(int(left));
    }
}

// Lines before the match are consumed; pass `seen` to keep them.
bool engine_process_t::wait_for(const std::string &prefix, std::string *line, int timeout_ms,
                                std::vector<std::string> *seen) {
    const int64_t deadline = now_ms() + timeout_ms;
    std::string l;
    while (read_line(&l, int(std::max<int64_t>(1, deadline - now_ms())))) {
        if (seen) seen->push_back(l);
        if (l.compare(0, prefix.size(), prefix) == 0) {
            if (line) *line = l;
            return true;
        }
        // Buffered lines are returned without waiting, so a steady stream of other lines needs
        // this check to end.
        if (now_ms() >= deadline) break;
    }
    return false;
}

void engine_process_t::read_output(int timeout_ms) {
    pollfd pfd = {out_, POLLIN, 0};
    // poll also reports a hang-up; read then returns 0, which sets eof_.
    if (poll(&pfd, 1, timeout_ms) > 0) {
        char chunk[4096];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0)
            eof_ = true;
        else
            buffer_.append(chunk, size_t(n));
    }
    drain_stderr();
}

void engine_process_t::drain_stderr() {
    if (err_ < 0) return;
    char chunk[4096];
    ssize_t n;
    while ((n = read(err_, chunk, sizeof chunk)) > 0) err_buffer_.append(chunk, size_t(n));
}

std::string engine_process_t::stderr_text() {
    drain_stderr();
    return err_buffer_;
}

// Returns the exit code, 128 plus the signal number, or -1 when the engine had to be killed or was
// already collected.
int engine_process_t::wait_exit(int timeout_ms) {
    if (pid_ <= 0) return -1;
    const int64_t deadline = now_ms() + timeout_ms;
    int status = 0;
    for (;;) {
        // Keep the pipes flowing so that a chatty engine cannot block on a full pipe.
        if (!eof_) read_output(0);
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (now_ms() >= deadline) {
            kill(pid_, SIGKILL);
            // Reaps the killed child so that no zombie stays behind.
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        usleep(1000);
    }
}

std::string run_engine(const std::vector<std::string> &args, int *status) {
    engine_process_t engine(args);
    // End of input comes at once, so the engine has only its arguments to work on.
    engine.close_input();
    std::string out, line;
    while (engine.read_line(&line, 60000)) out += line + "\n";
    int s = engine.wait_exit(60000);
    if (status) *status = s;
    return out;
}
