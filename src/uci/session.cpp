/*
 * Brings up the core, the command thread and the options in that order, stopping at the first that
 * fails, and takes the threads down again at the end.
 */
#include "uci/session.h"

uci_session_t::uci_session_t()
    : engine(&reporter),
      queue(&engine, &quit, [this](const command_t *c, const char *rest) { run(c, rest); }) {
    // Each reason is stored before its step is checked, so an early return leaves the right one
    // behind.
    failure_ = engine.failure();
    if (!engine.ready()) return;
    failure_ = "its command thread";
    if (!queue.start()) return;
    failure_ = nullptr;
    init_options(*this);
    ready_ = true;
}

void uci_session_t::run(const command_t *c, const char *rest) {
    if (!c->exclusive) return c->handler(*this, rest);
    std::lock_guard<std::mutex> hold(command_lock);
    c->handler(*this, rest);
}

uci_session_t::~uci_session_t() {
    // Nothing new starts; a waiting command's thread is released before it is joined.
    quit = true;
    queue.drop_waiting();
    engine.stop();
    queue.stop();
    // A command that had already passed the queue's check of `quit` may have started a search
    // after the first stop; with that thread joined, no further one can follow.
    engine.stop();
    engine.wait();
}
