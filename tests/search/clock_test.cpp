// Deadlines run on a monotonic clock: a step of the wall clock during a search (time
// synchronisation, a resumed laptop) changes nothing. The test binary replaces clock_gettime so
// that the wall clock can be stepped; every other clock is the system's.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/core.h"

namespace {

std::atomic<int64_t> WallShift{0}; // seconds added to the wall clock

} // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec *ts) {
    const long status = syscall(SYS_clock_gettime, id, ts);
    if (status == 0 && id == CLOCK_REALTIME) ts->tv_sec += WallShift.load();
    return int(status);
}

namespace {

TEST(Clock, WallClockStepsDoNotMoveTheDeadline) {
    using clock = std::chrono::steady_clock;
    test_core_t core;
    engine_t &engine = core.engine;
    search_request_t request = depth_request(0);
    request.limits.movetime = 400;
    request.limits.has_movetime = 1;
    for (const int64_t step : {-3600, 3600}) {
        SCOPED_TRACE(step);
        const clock::time_point start = clock::now();
        engine.start_search(request);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WallShift.store(step);
        // A deadline on the stepped clock would pass at once (forward) or an hour late (back).
        std::thread watchdog([&engine] {
            for (int i = 0; i < 100 && engine.searching(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (engine.searching()) engine.stop();
        });
        engine.wait();
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
        watchdog.join();
        WallShift.store(0);
        EXPECT_GE(elapsed, 250);
        EXPECT_LT(elapsed, 2500);
    }
}

} // namespace
