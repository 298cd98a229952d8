#include "board/cpus.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

int available_cpus() {
#ifdef __linux__
    // The affinity mask honours taskset and container CPU sets, which the online count ignores.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return int(std::clamp(online, 1L, 1024L));
}
