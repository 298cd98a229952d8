// What the engine needs from the operating system beyond standard C++: processor count, threads
// with a stack of a chosen size, stack mappings with a guard, large-page advice, the separator
// of folder lists, catching what a library writes to standard error, a private temporary
// folder, opening only regular files and the bytes of the built-in network. One Windows side, one
// POSIX side (with Linux extras) and a plain fallback that only needs standard C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

// Processors this process may run on: on Linux the affinity mask (taskset, container CPU sets).
int platform_cpu_count();

// A thread stack mapped once and reused, with an inaccessible guard below it so that an overflow
// faults. Empty where the system cannot map one; threads then get a stack of the system's.
struct platform_stack_t {
    void *block;
    size_t size;
};
platform_stack_t platform_stack_map(size_t usable_bytes);
void platform_stack_unmap(platform_stack_t *stack);

struct platform_thread_t {
    uintptr_t handle;
};

// Runs run(arg) on a new thread: on `stack` when it is mapped, else on a fresh stack of
// `stack_bytes` (std::thread cannot choose the size; the searches recurse deep). False on failure.
bool platform_thread_start(platform_thread_t *thread, void (*run)(void *), void *arg,
                           size_t stack_bytes, const platform_stack_t *stack = nullptr);
void platform_thread_join(platform_thread_t *thread);

// Bytes of memory this process may use: the machine's physical memory, or a lower limit set for
// the process (address space, data size) or its container (cgroup); 0 when unknown.
uint64_t platform_memory_limit();

// The separator of a list of folders in one setting (as in PATH): ';' on Windows, ':' elsewhere.
#ifdef _WIN32
constexpr char PLATFORM_PATH_LIST_SEPARATOR = ';';
#else
constexpr char PLATFORM_PATH_LIST_SEPARATOR = ':';
#endif

// Advice only: a large block probed at random gains from 2 MiB pages where the system has them.
void platform_advise_huge_pages(void *begin, size_t bytes);

// Runs `run` with what it writes to standard error (the file descriptor, as a library writes it)
// caught and returned instead. Nothing else may write to standard error meanwhile. Where the
// system cannot redirect it, `run` writes as usual and the result is empty.
std::string platform_capture_stderr(const std::function<void()> &run);

// A new empty folder that only this user may use, under the system's folder for temporary files
// (TMPDIR, else /tmp), for the caller to remove; "" where it cannot be made or the system has no
// such folders (Windows, the fallback of standard C++ only).
std::string platform_make_private_folder();

// What a path names, as far as reading or writing it goes.
enum platform_file_kind_t : uint8_t {
    PLATFORM_FILE_NONE, // it could not be opened at all
    PLATFORM_FILE_REGULAR,
    PLATFORM_FILE_DIRECTORY,
    PLATFORM_FILE_FIFO, // a named pipe or a pipe, such as /dev/stdin under a GUI
    PLATFORM_FILE_DEVICE,
    PLATFORM_FILE_SOCKET,
    PLATFORM_FILE_OTHER,
};
// Why a file of that kind is refused, e.g. "a pipe or FIFO, not a regular file".
const char *platform_file_kind_text(platform_file_kind_t kind);

struct platform_file_closer_t {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using platform_file_ptr_t = std::unique_ptr<std::FILE, platform_file_closer_t>;

// What platform_open_regular gives: the open file, or null with the kind of what the path names
// and the reason in words ("No such file or directory", "a directory, not a regular file").
struct platform_file_t {
    platform_file_ptr_t file;
    platform_file_kind_t kind;
    std::string why;
};

enum platform_open_mode_t : uint8_t { PLATFORM_READ, PLATFORM_APPEND };

// Opens a regular file to read it, or to append to it (created when missing); anything else is
// refused. A FIFO, /dev/stdin, a terminal or another device could block the open or every read
// and write after it, so the file is opened without waiting and its kind checked on the opened
// descriptor before it is read or written as usual. The fallback of standard C++ only can check
// the path before it opens it.
platform_file_t platform_open_regular(const char *path, platform_open_mode_t mode);

// The bytes of the network built into the binary, and the name of the file they came from.
struct platform_blob_t {
    const unsigned char *bytes;
    size_t size;
    const char *name;
};
platform_blob_t platform_embedded_network();

// std::thread reports a failed start by throwing; callers carry on without that thread.
template <class F, class... A> bool thread_try_start(std::thread *thread, F &&run, A &&...args) {
    try {
        *thread = std::thread(std::forward<F>(run), std::forward<A>(args)...);
        return true;
    } catch (const std::system_error &) { return false; }
}
