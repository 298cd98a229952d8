// The communication log on a full disk: /dev/full fails every write as a full disk does (it is a
// device, which the log's own open refuses, so it is handed over as an open file).
#include "io/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(OutputLog, AFailedWriteClosesTheLogWithOneWordAndTheLinesGoOn) {
    std::FILE *full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full here";
    output_use_log(platform_file_ptr_t(full), "/dev/full");
    testing::internal::CaptureStdout();
    output_line("readyok");
    output_log_read("isready");
    output_line("bestmove e2e4");
    const std::string printed = testing::internal::GetCapturedStdout();
    output_use_log(nullptr, "");
    EXPECT_EQ(printed, "readyok\n"
                       "info string Debug Log File /dev/full closed: a write to it failed (No "
                       "space left on device)\n"
                       "bestmove e2e4\n");
}

} // namespace
