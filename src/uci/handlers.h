// The command handlers. Each gets the engine and the text after its command word (null when
// there is none).
#pragma once

class engine_t;

void uci_isready(engine_t &engine, const char *text);
void uci_ponderhit(engine_t &engine, const char *text);
void uci_stop(engine_t &engine, const char *text);
void uci_quit(engine_t &engine, const char *text);
void uci_position(engine_t &engine, const char *text);
void uci_ucinewgame(engine_t &engine, const char *text);
void uci_go(engine_t &engine, const char *text);
void uci_d(engine_t &engine, const char *text);
void uci_bench(engine_t &engine, const char *text);
void uci_uci(engine_t &engine, const char *text);
void uci_setoption(engine_t &engine, const char *text);

// Whether the last "go" runs until told to stop: infinite, without any limit, or pondering
// before "ponderhit".
bool search_waits_for_stop(engine_t &engine);
