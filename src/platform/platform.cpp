/*
 * Puts the operating system behind one set of functions, with a Windows, a POSIX or a standard C++
 * body chosen when it is compiled. Threads are handed a small heap record with the function to
 * run, and a handle that the join consumes; a mapped stack is passed in by the caller and outlives
 * the thread. Opening a file ends either in a FILE that owns the descriptor or in a refusal with
 * its kind and reason, with whatever was opened on the way closed again. Where a side lacks a
 * facility it returns an empty value or zero, and callers carry on without it. The network's bytes
 * are placed in the binary by the assembler block at the end.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif
// Selects the POSIX branch below; where neither this nor _WIN32 is defined, the standard C++
// fallback is compiled, the one side that needs <filesystem>.
#define QUARN_POSIX 1
#else
#include <filesystem>
#endif

namespace {

// What a new thread is to run, passed through the single void pointer the system's thread calls
// allow. It lives on the heap because the starter may return before the thread reads it. The
// thread deletes it; after a failed start, the starter does.
struct thread_start_t {
    void (*run)(void *);
    void *arg;
};

// Gives at least 1 even where the system reports failure as 0 or -1, and at most 1024: -1 becomes
// 1, 5000 becomes 1024.
int clamp_cpus(long count) { return int(std::clamp(count, 1L, 1024L)); }

platform_file_t refused(platform_file_kind_t kind, std::string why) {
    return {nullptr, kind, std::move(why)};
}

} // namespace

const char *platform_file_kind_text(platform_file_kind_t kind) {
    switch (kind) {
    case PLATFORM_FILE_NONE: return "it cannot be opened";
    case PLATFORM_FILE_REGULAR: return "a regular file";
    case PLATFORM_FILE_DIRECTORY: return "a directory, not a regular file";
    case PLATFORM_FILE_FIFO: return "a pipe or FIFO, not a regular file";
    case PLATFORM_FILE_DEVICE: return "a device, not a regular file";
    case PLATFORM_FILE_SOCKET: return "a socket, not a regular file";
    // Leaves the switch for the shared text at the end, which also serves a value outside the
    // enum.
    case PLATFORM_FILE_OTHER: break;
    }
    return "not a regular file";
}

#if defined(_WIN32)

int platform_cpu_count() {
    // Counts every processor group, not just the one this thread started in.
    return clamp_cpus(long(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
}

// An empty mapping is a valid answer: the thread start on this side takes no notice of its stack
// argument and sizes the stack by stack_bytes.
platform_stack_t platform_stack_map(size_t) { return {nullptr, 0}; }
void platform_stack_unmap(platform_stack_t *stack) { *stack = {nullptr, 0}; }

static unsigned __stdcall thread_main(void *p) {
    // Copied and freed before the run, so the record is gone however long the thread lives or
    // however it ends.
    const thread_start_t start = *static_cast<thread_start_t *>(p);
    delete static_cast<thread_start_t *>(p);
    start.run(start.arg);
    return 0;
}

bool platform_thread_start(platform_thread_t *thread, void (*run)(void *), void *arg,
                           size_t stack_bytes, const platform_stack_t *) {
    thread_start_t *start = new (std::nothrow) thread_start_t{run, arg};
    if (!start) return false;
    // The flag makes stack_bytes the address space reserved for the stack; without it the number
    // would be the memory committed at the start. _beginthreadex, unlike _beginthread, leaves the
    // handle open, so the join can wait on it.
    const uintptr_t handle = _beginthreadex(nullptr, unsigned(stack_bytes), thread_main, start,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // No thread exists to free the record, so it is still ours.
    if (handle == 0) {
        delete start;
        return false;
    }
    thread->handle = handle;
    return true;
}

void platform_thread_join(platform_thread_t *thread) {
    HANDLE h = reinterpret_cast<HANDLE>(thread->handle);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    thread->handle = 0;
}

void platform_advise_huge_pages(void *, size_t) {}

std::string platform_capture_stderr(const std::function<void()> &run) {
    run();
    return "";
}

std::string platform_make_private_folder() { return ""; }

// CreateFile does not wait for a pipe's other end or a device; the handle's type tells a file on
// disk from a pipe or a character device (CON, NUL, COM1), and a directory is refused by the open
// itself (it needs FILE_FLAG_BACKUP_SEMANTICS).
platform_file_t platform_open_regular(const char *path, platform_open_mode_t mode) {
    const bool read = mode == PLATFORM_READ;
    // Sharing all three accesses lets others read, write or delete the file while it is open here.
    // OPEN_ALWAYS creates a missing file for appending, while a missing file to read is an error.
    HANDLE h = CreateFileA(path, read ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           read ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Taken before GetFileAttributesA, which may overwrite the thread's last error.
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return refused(PLATFORM_FILE_DIRECTORY,
                           platform_file_kind_text(PLATFORM_FILE_DIRECTORY));
        return refused(PLATFORM_FILE_NONE, "Windows error " + std::to_string(code));
    }
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info;
    // Asked apart from the type, since GetFileType has no value of its own for a directory.
    const bool directory =
        GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const platform_file_kind_t kind = directory                ? PLATFORM_FILE_DIRECTORY
                                      : type == FILE_TYPE_DISK ? PLATFORM_FILE_REGULAR
                                      : type == FILE_TYPE_PIPE ? PLATFORM_FILE_FIFO
                                      : type == FILE_TYPE_CHAR ? PLATFORM_FILE_DEVICE
                                                               : PLATFORM_FILE_OTHER;
    if (kind != PLATFORM_FILE_REGULAR) {
        CloseHandle(h);
        return refused(kind, platform_file_kind_text(kind));
    }
    // On success the descriptor owns the handle: from here on _close releases both, and
    // CloseHandle must not be called as well.
    const int fd = _open_osfhandle(intptr_t(h), read ? _O_RDONLY : _O_WRONLY | _O_APPEND);
    if (fd < 0) {
        CloseHandle(h);
        return refused(PLATFORM_FILE_NONE, std::strerror(errno));
    }
    std::FILE *f = _fdopen(fd, read ? "rb" : "a");
    if (!f) {
        // Kept before _close, which may change errno.
        const int code = errno;
        _close(fd);
        return refused(PLATFORM_FILE_NONE, std::strerror(code));
    }
    return {platform_file_ptr_t(f), PLATFORM_FILE_REGULAR, ""};
}

uint64_t platform_memory_limit() {
    MEMORYSTATUSEX status;
    // The call fails unless the structure states its own size first.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    // A 32-bit process can be held back by its address space: with 16 GiB of memory and 2 GiB of
    // addresses the answer is 2 GiB.
    return std::min<uint64_t>(status.ullTotalPhys, status.ullTotalVirtual);
}

#elif defined(QUARN_POSIX)

int platform_cpu_count() {
#ifdef __linux__
    // The affinity mask honours taskset and container CPU sets, which the online count ignores.
    cpu_set_t set;
    // When the call fails, for example because the kernel's mask is larger than cpu_set_t, the
    // online count below is used.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return clamp_cpus(CPU_COUNT(&set));
#endif
    return clamp_cpus(sysconf(_SC_NPROCESSORS_ONLN));
}

// Bytes of the inaccessible low end of a mapped stack. mprotect works on whole pages, so this has
// to stay a multiple of the page size; 65536 holds for pages of 4, 16 and 64 KiB.
constexpr size_t STACK_GUARD = 65536;

platform_stack_t platform_stack_map(size_t usable_bytes) {
    // The guard comes on top of what the caller asked for: 8 MiB usable maps 8388608 + 65536 =
    // 8454144 bytes, and `size` in the result is that whole length.
    const size_t size = usable_bytes + STACK_GUARD;
    void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
    if (block == MAP_FAILED) return {nullptr, 0};
    // The guard is at the lowest addresses because the stack grows down towards them.
    if (mprotect(block, STACK_GUARD, PROT_NONE) != 0) {
        munmap(block, size);
        return {nullptr, 0};
    }
    return {block, size};
}

// Call it only after the thread on this stack is joined. The result is emptied, so a second call
// does nothing.
void platform_stack_unmap(platform_stack_t *stack) {
    if (stack->block) munmap(stack->block, stack->size);
    *stack = {nullptr, 0};
}

static void *thread_main(void *p) {
    const thread_start_t start = *static_cast<thread_start_t *>(p);
    delete static_cast<thread_start_t *>(p);
    start.run(start.arg);
    return nullptr;
}

// One attempt to create the thread. On failure it leaves `start` alone, so that the caller can try
// again with other settings.
static bool start_with(pthread_attr_t *settings, platform_thread_t *thread, thread_start_t *start) {
    pthread_t handle;
    if (pthread_create(&handle, settings, thread_main, start) != 0) return false;
    thread->handle = uintptr_t(handle);
    return true;
}

bool platform_thread_start(platform_thread_t *thread, void (*run)(void *), void *arg,
                           size_t stack_bytes, const platform_stack_t *stack) {
    static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread handle fits a word");
    thread_start_t *start = new (std::nothrow) thread_start_t{run, arg};
    if (!start) return false;
    pthread_attr_t settings;
    if (pthread_attr_init(&settings) != 0) {
        delete start;
        return false;
    }
    bool started = false;
    // The address given is the lowest usable byte, just above the guard, and the size leaves the
    // guard out. A mapping the system refuses, or a thread it cannot create there, leads to the
    // second attempt below.
    if (stack && stack->block &&
        pthread_attr_setstack(&settings, static_cast<char *>(stack->block) + STACK_GUARD,
                              stack->size - STACK_GUARD) == 0)
        started = start_with(&settings, thread, start);
    if (!started) {
        // Without its own mapping the thread still runs, on a stack of the system's.
        pthread_attr_destroy(&settings);
        // Fresh settings, so that the stack address of the first attempt does not carry over.
        pthread_attr_init(&settings);
        pthread_attr_setstacksize(&settings, stack_bytes);
        started = start_with(&settings, thread, start);
    }
    pthread_attr_destroy(&settings);
    // Freed only when both attempts failed; otherwise the new thread frees it and may have done so
    // already.
    if (!started) delete start;
    return started;
}

void platform_thread_join(platform_thread_t *thread) {
    pthread_join(pthread_t(thread->handle), nullptr);
    thread->handle = 0;
}

static platform_file_kind_t kind_of(mode_t mode) {
    return S_ISREG(mode)                    ? PLATFORM_FILE_REGULAR
           : S_ISDIR(mode)                  ? PLATFORM_FILE_DIRECTORY
           : S_ISFIFO(mode)                 ? PLATFORM_FILE_FIFO
           : S_ISCHR(mode) || S_ISBLK(mode) ? PLATFORM_FILE_DEVICE
           : S_ISSOCK(mode)                 ? PLATFORM_FILE_SOCKET
                                            : PLATFORM_FILE_OTHER;
}

// O_NONBLOCK makes the open of a FIFO or a device return at once (a FIFO without a reader
// refuses a writer with ENXIO); it is cleared again for a regular file, where it means nothing
// anyway. O_NOCTTY: a terminal named here must not become the controlling one.
platform_file_t platform_open_regular(const char *path, platform_open_mode_t mode) {
    const bool read = mode == PLATFORM_READ;
    const int flags =
        (read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd;
    // A signal may interrupt the open, which is then simply repeated. The mode 0666 matters only
    // when O_CREAT makes the file, and the umask narrows it.
    do fd = open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Kept before stat, which overwrites errno when it fails.
        const int code = errno;
        // An open refused for what the path is (a directory to write, a FIFO without a reader)
        // is told as that.
        struct stat st;
        if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
            const platform_file_kind_t kind = kind_of(st.st_mode);
            return refused(kind, platform_file_kind_text(kind));
        }
        return refused(PLATFORM_FILE_NONE, std::strerror(code));
    }
    struct stat st;
    // Asks the open descriptor, not the path, so the answer holds even if the path names something
    // else by now.
    if (fstat(fd, &st) != 0) {
        const int code = errno;
        close(fd);
        return refused(PLATFORM_FILE_NONE, std::strerror(code));
    }
    const platform_file_kind_t kind = kind_of(st.st_mode);
    if (kind != PLATFORM_FILE_REGULAR) {
        close(fd);
        return refused(kind, platform_file_kind_text(kind));
    }
    const int status = fcntl(fd, F_GETFL);
    // Clears this one flag and keeps the others, O_APPEND among them.
    if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    // From here the FILE owns the descriptor and fclose closes it; only a failed fdopen leaves it
    // to be closed by hand.
    std::FILE *f = fdopen(fd, read ? "rb" : "a");
    if (!f) {
        const int code = errno;
        close(fd);
        return refused(PLATFORM_FILE_NONE, std::strerror(code));
    }
    return {platform_file_ptr_t(f), PLATFORM_FILE_REGULAR, ""};
}

// The number in a one-line file such as a cgroup limit; 0 for "max", absence or anything else.
static uint64_t number_in_file(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (!f) return 0;
    unsigned long long value = 0;
    // "max" does not parse as a number, so the count of items read is 0 and the function returns
    // 0.
    const bool read = std::fscanf(f, "%llu", &value) == 1;
    std::fclose(f);
    return read ? uint64_t(value) : 0;
}

uint64_t platform_memory_limit() {
    uint64_t limit = 0;
    // Keeps the smallest limit seen; 0 stands for unknown on both sides and never replaces a real
    // one. With 16 GiB of physical memory, no resource limits and a 4 GiB cgroup, the limit goes
    // 0, 16 GiB, 4 GiB.
    auto lower = [&limit](uint64_t v) {
        if (v && (!limit || v < limit)) limit = v;
    };
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // Widened before multiplying, because a 32-bit long would overflow: 4194304 pages of 4096
    // bytes are 16 GiB.
    if (pages > 0 && page > 0) lower(uint64_t(pages) * uint64_t(page));
    struct rlimit r;
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) lower(uint64_t(r.rlim_cur));
#ifdef RLIMIT_DATA
    if (getrlimit(RLIMIT_DATA, &r) == 0 && r.rlim_cur != RLIM_INFINITY) lower(uint64_t(r.rlim_cur));
#endif
#ifdef __linux__
    lower(number_in_file("/sys/fs/cgroup/memory.max"));                   // cgroup v2
    // Without a limit, v1 holds a huge number instead of a word; it loses against the physical
    // memory.
    lower(number_in_file("/sys/fs/cgroup/memory/memory.limit_in_bytes")); // cgroup v1
#endif
    return limit;
}

void platform_advise_huge_pages(void *begin, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // The result is ignored: if the advice is refused, the block works the same on ordinary pages.
    madvise(begin, bytes, MADV_HUGEPAGE);
#else
    (void)begin, (void)bytes;
#endif
}

std::string platform_make_private_folder() {
    // An empty TMPDIR counts as unset, else the folder would land in the root directory.
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-tables-XXXXXX";
    // mkdtemp replaces the six X in place, so `name` then holds the real path; it creates the
    // folder with mode 0700.
    return mkdtemp(name.data()) ? name : std::string();
}

std::string platform_capture_stderr(const std::function<void()> &run) {
    // Pushes out text buffered earlier, so that it is not caught as if `run` had written it.
    std::fflush(stderr);
    int ends[2];
    if (pipe(ends) != 0) {
        run();
        return "";
    }
    // A thread drains the pipe meanwhile, so that no amount of text can fill it and block `run`.
    std::string text;
    const int from = ends[0];
    std::thread reader;
    // Until the join below, `text` belongs to the reader thread. The read is repeated after an
    // interrupting signal and ends at end of file or another error.
    const bool reading = thread_try_start(&reader, [&text, from] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(from, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, size_t(n));
            else if (n == 0 || errno != EINTR)
                return;
        }
    });
    // Without a reader nothing would drain the pipe, so standard error is then left as it is.
    const int saved = reading ? dup(STDERR_FILENO) : -1;
    const bool captured = saved >= 0 && dup2(ends[1], STDERR_FILENO) >= 0;
    close(ends[1]); // the reader sees the end once standard error no longer writes to the pipe
    if (captured) {
        run();
        std::fflush(stderr);
        // Besides restoring standard error, this closes the pipe's last write end here, which lets
        // the reader finish; it has to come before the join.
        dup2(saved, STDERR_FILENO);
    }
    if (saved >= 0) close(saved);
    if (reading) reader.join();
    close(from);
    // `run` has not been called yet when the redirection failed, so on every path it runs exactly
    // once.
    if (!captured) run();
    return text;
}

#else // only standard C++: no stack size, no mappings, no advice

// hardware_concurrency may return 0 for unknown, which the clamp turns into 1.
int platform_cpu_count() { return clamp_cpus(long(std::thread::hardware_concurrency())); }

platform_stack_t platform_stack_map(size_t) { return {nullptr, 0}; }
void platform_stack_unmap(platform_stack_t *stack) { *stack = {nullptr, 0}; }

// The handle is the address of a std::thread on the heap, which the join deletes. The stack size
// and mapping are ignored.
bool platform_thread_start(platform_thread_t *thread, void (*run)(void *), void *arg, size_t,
                           const platform_stack_t *) {
    std::thread *t = new (std::nothrow) std::thread(run, arg);
    if (!t) return false;
    thread->handle = reinterpret_cast<uintptr_t>(t);
    return true;
}

void platform_thread_join(platform_thread_t *thread) {
    std::thread *t = reinterpret_cast<std::thread *>(thread->handle);
    // Has to precede the delete: destroying a std::thread that is still joinable ends the program.
    t->join();
    delete t;
    thread->handle = 0;
}

void platform_advise_huge_pages(void *, size_t) {}

std::string platform_capture_stderr(const std::function<void()> &run) {
    run();
    return "";
}

uint64_t platform_memory_limit() { return 0; }

std::string platform_make_private_folder() { return ""; }

// Only the path can be looked at before the open, so a FIFO put in its place meanwhile still
// blocks.
platform_file_t platform_open_regular(const char *path, platform_open_mode_t mode) {
    // With an error code, status reports a failure without throwing.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing path or a failed status goes on to fopen, which creates the file for appending or
    // sets the errno that words the refusal.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        const std::filesystem::file_type type = status.type();
        const platform_file_kind_t kind =
            type == std::filesystem::file_type::directory ? PLATFORM_FILE_DIRECTORY
            : type == std::filesystem::file_type::fifo    ? PLATFORM_FILE_FIFO
            : type == std::filesystem::file_type::character ||
                    type == std::filesystem::file_type::block
                ? PLATFORM_FILE_DEVICE
            : type == std::filesystem::file_type::socket ? PLATFORM_FILE_SOCKET
                                                         : PLATFORM_FILE_OTHER;
        return refused(kind, platform_file_kind_text(kind));
    }
    std::FILE *f = std::fopen(path, mode == PLATFORM_READ ? "rb" : "a");
    if (!f) return refused(PLATFORM_FILE_NONE, std::strerror(errno));
    return {platform_file_ptr_t(f), PLATFORM_FILE_REGULAR, ""};
}

#endif

// The built-in network: the assembler takes the file's bytes in (.incbin), so that a network of
// any size costs the build nothing. The build names the file and its name (QUARN_NETWORK_PATH,
// QUARN_NETWORK_NAME) for this file alone.
#define QUARN_TEXT_OF(x) #x
// The extra step expands the argument before # turns it into text; QUARN_TEXT_OF alone would give
// the macro's name.
#define QUARN_TEXT(x) QUARN_TEXT_OF(x)
// The symbol as the assembler must spell it to match the extern "C" declaration: where the
// platform prefixes C names with an underscore, "_" joins "quarn_network_begin".
#define QUARN_LABEL(name) QUARN_TEXT(__USER_LABEL_PREFIX__) #name
#if defined(_WIN32)
#define QUARN_READ_ONLY_SECTION ".section .rdata,\"dr\"\n"
#else
#define QUARN_READ_ONLY_SECTION ".section .rodata\n"
#endif
// clang-format off
asm(QUARN_READ_ONLY_SECTION
    ".balign 64\n"
    ".globl " QUARN_LABEL(quarn_network_begin) "\n"
    QUARN_LABEL(quarn_network_begin) ":\n"
    ".incbin \"" QUARN_NETWORK_PATH "\"\n"
    ".globl " QUARN_LABEL(quarn_network_end) "\n"
    QUARN_LABEL(quarn_network_end) ":\n"
    ".byte 0\n"
    ".text\n");
// clang-format on
extern "C" const unsigned char quarn_network_begin[], quarn_network_end[];

// The size is the distance between the two labels, so the zero byte after the end label is not
// counted. The bytes are part of the binary and stay valid as long as the process; nobody frees
// them.
platform_blob_t platform_embedded_network() {
    return {quarn_network_begin, size_t(quarn_network_end - quarn_network_begin),
            QUARN_NETWORK_NAME};
}
