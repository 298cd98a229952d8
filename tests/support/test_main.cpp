// Tests build what they test; the constant start-up tables are filled once for all of them.
#include <gtest/gtest.h>

#include "engine/engine.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!build_tables_once()) return 1;
    return RUN_ALL_TESTS();
}
