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

#include "uci/engine.h"
#include "uci/handlers.h"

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
    engine_t engine;
    for (const int64_t step : {-3600, 3600}) {
        SCOPED_TRACE(step);
        uci_position(engine, "startpos");
        testing::internal::CaptureStdout();
        const clock::time_point start = clock::now();
        uci_go(engine, "movetime 400");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WallShift.store(step);
        // A deadline on the stepped clock would pass at once (forward) or an hour late (back).
        std::thread watchdog([&engine] {
            for (int i = 0; i < 100 && engine.pool.is_searching(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (engine.pool.is_searching()) uci_stop(engine, nullptr);
        });
        engine.pool.wait_idle();
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
        watchdog.join();
        WallShift.store(0);
        testing::internal::GetCapturedStdout();
        EXPECT_GE(elapsed, 250);
        EXPECT_LT(elapsed, 2500);
    }
}

} // namespace
