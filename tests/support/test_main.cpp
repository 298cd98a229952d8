// Every test runs against a fully started engine (tables, hash table, workers, engine thread).
#include <gtest/gtest.h>

#include "uci/uci.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!quarn_startup()) return 1;
    int result = RUN_ALL_TESTS();
    quarn_teardown();
    return result;
}
