// The "uci" and "setoption" commands.
#include <functional>
#include <string>

#include "io/output.h"
#include "uci/engine.h"
#include "uci/handlers.h"
#include "uci/uci.h"

void uci_uci(engine_t &engine, const char *) {
    output_line(std::string("id name ") + ENGINE_NAME);
    output_line("id author Tavin Krellow");
    for (const std::string &line : engine.registry.announcement()) output_line(line);
    output_line("uciok");
}

void uci_setoption(engine_t &engine, const char *text) {
    engine.registry.set(text ? text : "", [&engine](const std::function<void()> &apply) {
        return engine.queue.with_engine_idle(apply);
    });
}
