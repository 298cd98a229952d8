#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif
#define QUARN_POSIX 1
#endif

namespace {

struct thread_start_t {
    void (*run)(void *);
    void *arg;
};

int clamp_cpus(long count) { return int(std::clamp(count, 1L, 1024L)); }

} // namespace

#if defined(_WIN32)

int platform_cpu_count() {
    // Counts every processor group, not just the one this thread started in.
    return clamp_cpus(long(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
}

platform_stack_t platform_stack_map(size_t) { return {nullptr, 0}; }
void platform_stack_unmap(platform_stack_t *stack) { *stack = {nullptr, 0}; }

static unsigned __stdcall thread_main(void *p) {
    const thread_start_t start = *static_cast<thread_start_t *>(p);
    delete static_cast<thread_start_t *>(p);
    start.run(start.arg);
    return 0;
}

bool platform_thread_start(platform_thread_t *thread, void (*run)(void *), void *arg,
                           size_t stack_bytes, const platform_stack_t *) {
    thread_start_t *start = new (std::nothrow) thread_start_t{run, arg};
    if (!start) return false;
    const uintptr_t handle = _beginthreadex(nullptr, unsigned(stack_bytes), thread_main, start,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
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

uint64_t platform_memory_limit() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return std::min<uint64_t>(status.ullTotalPhys, status.ullTotalVirtual);
}

#elif defined(QUARN_POSIX)

int platform_cpu_count() {
#ifdef __linux__
    // The affinity mask honours taskset and container CPU sets, which the online count ignores.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return clamp_cpus(CPU_COUNT(&set));
#endif
    return clamp_cpus(sysconf(_SC_NPROCESSORS_ONLN));
}

constexpr size_t STACK_GUARD = 65536;

platform_stack_t platform_stack_map(size_t usable_bytes) {
    const size_t size = usable_bytes + STACK_GUARD;
    void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
    if (block == MAP_FAILED) return {nullptr, 0};
    if (mprotect(block, STACK_GUARD, PROT_NONE) != 0) {
        munmap(block, size);
        return {nullptr, 0};
    }
    return {block, size};
}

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
    if (stack && stack->block &&
        pthread_attr_setstack(&settings, static_cast<char *>(stack->block) + STACK_GUARD,
                              stack->size - STACK_GUARD) == 0)
        started = start_with(&settings, thread, start);
    if (!started) {
        // Without its own mapping the thread still runs, on a stack of the system's.
        pthread_attr_destroy(&settings);
        pthread_attr_init(&settings);
        pthread_attr_setstacksize(&settings, stack_bytes);
        started = start_with(&settings, thread, start);
    }
    pthread_attr_destroy(&settings);
    if (!started) delete start;
    return started;
}

void platform_thread_join(platform_thread_t *thread) {
    pthread_join(pthread_t(thread->handle), nullptr);
    thread->handle = 0;
}

// The number in a one-line file such as a cgroup limit; 0 for "max", absence or anything else.
static uint64_t number_in_file(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (!f) return 0;
    unsigned long long value = 0;
    const bool read = std::fscanf(f, "%llu", &value) == 1;
    std::fclose(f);
    return read ? uint64_t(value) : 0;
}

uint64_t platform_memory_limit() {
    uint64_t limit = 0;
    auto lower = [&limit](uint64_t v) {
        if (v && (!limit || v < limit)) limit = v;
    };
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) lower(uint64_t(pages) * uint64_t(page));
    struct rlimit r;
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) lower(uint64_t(r.rlim_cur));
#ifdef RLIMIT_DATA
    if (getrlimit(RLIMIT_DATA, &r) == 0 && r.rlim_cur != RLIM_INFINITY) lower(uint64_t(r.rlim_cur));
#endif
#ifdef __linux__
    lower(number_in_file("/sys/fs/cgroup/memory.max"));                   // cgroup v2
    lower(number_in_file("/sys/fs/cgroup/memory/memory.limit_in_bytes")); // cgroup v1
#endif
    return limit;
}

void platform_advise_huge_pages(void *begin, size_t bytes) {
#ifdef MADV_HUGEPAGE
    madvise(begin, bytes, MADV_HUGEPAGE);
#else
    (void)begin, (void)bytes;
#endif
}

std::string platform_capture_stderr(const std::function<void()> &run) {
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
    const int saved = reading ? dup(STDERR_FILENO) : -1;
    const bool captured = saved >= 0 && dup2(ends[1], STDERR_FILENO) >= 0;
    close(ends[1]); // the reader sees the end once standard error no longer writes to the pipe
    if (captured) {
        run();
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
    }
    if (saved >= 0) close(saved);
    if (reading) reader.join();
    close(from);
    if (!captured) run();
    return text;
}

#else // only standard C++: no stack size, no mappings, no advice

int platform_cpu_count() { return clamp_cpus(long(std::thread::hardware_concurrency())); }

platform_stack_t platform_stack_map(size_t) { return {nullptr, 0}; }
void platform_stack_unmap(platform_stack_t *stack) { *stack = {nullptr, 0}; }

bool platform_thread_start(platform_thread_t *thread, void (*run)(void *), void *arg, size_t,
                           const platform_stack_t *) {
    std::thread *t = new (std::nothrow) std::thread(run, arg);
    if (!t) return false;
    thread->handle = reinterpret_cast<uintptr_t>(t);
    return true;
}

void platform_thread_join(platform_thread_t *thread) {
    std::thread *t = reinterpret_cast<std::thread *>(thread->handle);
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

#endif
