// The command handlers. Each gets the session and the text after its command word (null when
// there is none).
#pragma once

class uci_session_t;

void uci_isready(uci_session_t &session, const char *text);
void uci_ponderhit(uci_session_t &session, const char *text);
void uci_stop(uci_session_t &session, const char *text);
void uci_quit(uci_session_t &session, const char *text);
void uci_position(uci_session_t &session, const char *text);
void uci_ucinewgame(uci_session_t &session, const char *text);
void uci_go(uci_session_t &session, const char *text);
void uci_d(uci_session_t &session, const char *text);
void uci_bench(uci_session_t &session, const char *text);
void uci_uci(uci_session_t &session, const char *text);
void uci_setoption(uci_session_t &session, const char *text);

// Whether the last "go" runs until told to stop: infinite, without any limit, or pondering
// before "ponderhit".
bool search_waits_for_stop(uci_session_t &session);
