// Drives the real engine binary through pipes, as a GUI would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class engine_process_t {
  public:
    // Starts the binary with the given arguments (none: it reads commands from the pipe).
    explicit engine_process_t(const std::vector<std::string> &args = {});
    ~engine_process_t();
    engine_process_t(const engine_process_t &) = delete;
    engine_process_t &operator=(const engine_process_t &) = delete;

    void send(const std::string &line); // a newline is appended
    void close_input();                 // end of input, as when a GUI closes the pipe
    // Next output line without its newline; false on timeout or end of output.
    bool read_line(std::string *line, int timeout_ms = 10000);
    // Reads until a line starting with `prefix`; every line read is appended to `seen` if given.
    bool wait_for(const std::string &prefix, std::string *line = nullptr, int timeout_ms = 10000,
                  std::vector<std::string> *seen = nullptr);
    // Waits for the process to end; its exit status, or -1 on timeout (the process is killed).
    int wait_exit(int timeout_ms = 10000);
    std::string stderr_text(); // everything written to standard error so far
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string buffer_, err_buffer_;
    bool eof_ = false;
    void drain_stderr();
    // Appends what standard output has within the timeout; notes its end.
    void read_output(int timeout_ms);
};

// Runs the binary with arguments and no input; returns its standard output.
std::string run_engine(const std::vector<std::string> &args, int *status = nullptr);
