// The "uci" and "setoption" commands.
#include <functional>
#include <string>

#include "io/output.h"
#include "uci/handlers.h"
#include "uci/session.h"
#include "uci/uci.h"

void uci_uci(uci_session_t &session, const char *) {
    output_line(std::string("id name ") + ENGINE_NAME);
    output_line("id author Tavin Krellow");
    for (const std::string &line : session.registry.announcement()) output_line(line);
    output_line("uciok");
}

void uci_setoption(uci_session_t &session, const char *text) {
    // An `apply` handed to this wrapper runs only while nothing searches or waits; false means it
    // did not run. It runs under the queue's lock, so it must not call the queue itself.
    session.registry.set(text ? text : "", [&session](const std::function<void()> &apply) {
        return session.queue.with_engine_idle(apply);
    });
}
