#include <cstdio>

#include "uci/engine.h"
#include "uci/uci.h"

int main(int argc, char **argv) {
    engine_t engine;
    // The defaults must work: without them there is no engine to run.
    if (!engine.ready()) {
        std::fprintf(stderr, "Quarn cannot start: memory for its tables, the 16 MiB hash table "
                             "or its search thread cannot be had\n");
        return 1;
    }
    uci_loop(engine, argc, argv);
    uci_finish(engine);
    return 0;
}
