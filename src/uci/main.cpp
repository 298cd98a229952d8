#include "uci/uci.h"

int main(int argc, char **argv) {
    if (!quarn_startup()) return 1;
    uci_loop(argc, argv);
    quarn_teardown();
    return 0;
}
