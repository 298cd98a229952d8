/*
 * Runs a fixed-depth search on a built-in list of positions, one after another, and prints the
 * total time, nodes and nodes per second. Each position goes through the same handlers as a typed
 * "position" and "go", so the session's current options shape the searches. Two scope guards
 * surround the loop: one holds the game position, the other resets the reporter's bench number,
 * and both act on an early return too. The command lock is held only while a search is set up, not
 * while it runs.
 */
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "io/output.h"
#include "uci/handlers.h"
#include "uci/session.h"

namespace {

// Each entry is the text that would follow "position", so it starts with "fen". The size is
// written out: an entry added needs a larger number, and one removed without lowering it leaves a
// null pointer that the loop would pass on. Changing an entry changes the node total, so totals
// compare only between runs over the same list.
const char *const BenchPositions[50] = {
    "fen r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14",
    "fen 4rrk1/2p1b1p1/p1p3q1/4p3/2P2n1p/1P1NR2P/PB3PP1/3R1QK1 b - - 2 24",
    "fen r3qbrk/6p1/2b2pPp/p3pP1Q/PpPpP2P/3P1B2/2PB3K/R5R1 w - - 16 42",
    "fen 6k1/1R3p2/6p1/2Bp3p/3P2q1/P7/1P2rQ1K/5R2 b - - 4 44",
    "fen 8/8/1p2k1p1/3p3p/1p1P1P1P/1P2PK2/8/8 w - - 3 54",
    "fen 7r/2p3k1/1p1p1qp1/1P1Bp3/p1P2r1P/P7/4R3/Q4RK1 w - - 0 36",
    "fen r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
    "fen 3r3k/2r4p/1p1b3q/p4P2/P2Pp3/1B2P3/3BQ1RP/6K1 w - - 3 87",
    "fen 2r4r/1p4k1/1Pnp4/3Qb1pq/8/4BpPp/5P2/2RR1BK1 w - - 0 42",
    "fen 4q1bk/6b1/7p/p1p4p/PNPpP2P/KN4P1/3Q4/4R3 b - - 0 37",
    "fen 2q3r1/1r2pk2/pp3pp1/2pP3p/P1Pb1BbP/1P4Q1/R3NPP1/4R1K1 w - - 2 34",
    "fen 1r2r2k/1b4q1/pp5p/2pPp1p1/P3Pn2/1P1B1Q1P/2R3P1/4BR1K b - - 1 37",
    "fen r3kbbr/pp1n1p1P/3ppnp1/q5N1/1P1pP3/P1N1B3/2P1QP2/R3KB1R b KQkq b3 0 17",
    "fen 8/6pk/2b1Rp2/3r4/1R1B2PP/P5K1/8/2r5 b - - 16 42",
    "fen 1r4k1/4ppb1/2n1b1qp/pB4p1/1n1BP1P1/7P/2PNQPK1/3RN3 w - - 8 29",
    "fen 8/p2B4/PkP5/4p1pK/4Pb1p/5P2/8/8 w - - 29 68",
    "fen 3r4/ppq1ppkp/4bnp1/2pN4/2P1P3/1P4P1/PQ3PBP/R4K2 b - - 2 20",
    "fen 5rr1/4n2k/4q2P/P1P2n2/3B1p2/4pP2/2N1P3/1RR1K2Q w - - 1 49",
    "fen 1r5k/2pq2p1/3p3p/p1pP4/4QP2/PP1R3P/6PK/8 w - - 1 51",
    "fen q5k1/5ppp/1r3bn1/1B6/P1N2P2/BQ2P1P1/5K1P/8 b - - 2 34",
    "fen r1b2k1r/5n2/p4q2/1ppn1Pp1/3pp1p1/NP2P3/P1PPBK2/1RQN2R1 w - - 0 22",
    "fen r1bqk2r/pppp1ppp/5n2/4b3/4P3/P1N5/1PP2PPP/R1BQKB1R w KQkq - 0 5",
    "fen r1bqr1k1/pp1p1ppp/2p5/8/3N1Q2/P2BB3/1PP2PPP/R3K2n b Q - 1 12",
    "fen r1bq2k1/p4r1p/1pp2pp1/3p4/1P1B3Q/P2B1N2/2P3PP/4R1K1 b - - 2 19",
    "fen r4qk1/6r1/1p4p1/2ppBbN1/1p5Q/P7/2P3PP/5RK1 w - - 2 25",
    "fen r7/6k1/1p6/2pp1p2/7Q/8/p1P2K1P/8 w - - 0 32",
    "fen r3k2r/ppp1pp1p/2nqb1pn/3p4/4P3/2PP4/PP1NBPPP/R2QK1NR w KQkq - 1 5",
    "fen 3r1rk1/1pp1pn1p/p1n1q1p1/3p4/Q3P3/2P5/PP1NBPPP/4RRK1 w - - 0 12",
    "fen 5rk1/1pp1pn1p/p3Brp1/8/1n6/5N2/PP3PPP/2R2RK1 w - - 2 20",
    "fen 8/1p2pk1p/p1p1r1p1/3n4/8/5R2/PP3PPP/4R1K1 b - - 3 27",
    "fen 8/4pk2/1p1r2p1/p1p4p/Pn5P/3R4/1P3PP1/4RK2 w - - 1 33",
    "fen 8/5k2/1pnrp1p1/p1p4p/P6P/4R1PK/1P3P2/4R3 b - - 1 38",
    "fen 8/8/1p1kp1p1/p1pr1n1p/P6P/1R4P1/1P3PK1/1R6 b - - 15 45",
    "fen 8/8/1p1k2p1/p1prp2p/P2n3P/6P1/1P1R1PK1/4R3 b - - 5 49",
    "fen 8/8/1p4p1/p1p2k1p/P2npP1P/4K1P1/1P6/3R4 w - - 6 54",
    "fen 8/8/1p4p1/p1p2k1p/P2n1P1P/4K1P1/1P6/6R1 b - - 6 59",
    "fen 8/5k2/1p4p1/p1pK3p/P2n1P1P/6P1/1P6/4R3 b - - 14 63",
    "fen 8/1R6/1p1K1kp1/p6p/P1p2P1P/6P1/1Pn5/8 w - - 0 67",
    "fen 1rb1rn1k/p3q1bp/2p3p1/2p1p3/2P1P2N/PP1RQNP1/1B3P2/4R1K1 b - - 4 23",
    "fen 4rrk1/pp1n1pp1/q5p1/P1pP4/2n3P1/7P/1P3PB1/R1BQ1RK1 w - - 3 22",
    "fen r2qr1k1/pb1nbppp/1pn1p3/2ppP3/3P4/2PB1NN1/PP3PPP/R1BQR1K1 w - - 4 12",
    "fen 2r2k2/8/4P1R1/1p6/8/P4K1N/7b/2B5 b - - 0 55",
    "fen 6k1/5pp1/8/2bKP2P/2P5/p4PNb/B7/8 b - - 1 44",
    "fen 2rqr1k1/1p3p1p/p2p2p1/P1nPb3/2B1P3/5P2/1PQ2NPP/R1R4K w - - 3 25",
    "fen r1b2rk1/p1q1ppbp/6p1/2Q5/8/4BP2/PPP3PP/2KR1B1R b - - 2 14",
    "fen 6r1/5k2/p1b1r2p/1pB1p1p1/1Pp3PP/2P1R1K1/2P2P2/3R4 w - - 1 36",
    "fen rnbqkb1r/pppppppp/5n2/8/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 2",
    "fen 2rr2k1/1p4bp/p1q1p1p1/4Pp1n/2PB4/1PN3P1/P3Q2P/2RR2K1 w - f6 0 20",
    "fen 3br1k1/p1pn3p/1p3n2/5pNq/2P1p3/1PN3PP/P2Q1PB1/4R1K1 w - - 0 23",
    "fen 2r2b2/5p2/5k2/p1r1pP2/P2pB3/1P3P2/K1P3R1/7R w - - 23 93",
};

// Bench measures; it must not change the game: the position set up before it, with its records
// (the repetitions), is put back once its searches are over, however it ends. Bench changes no
// option.
class position_kept_t {
  public:
    // The record is taken in the body, not in the initialiser list, because the lock must be held
    // first.
    explicit position_kept_t(uci_session_t &session) : session_(session) {
        std::lock_guard<std::mutex> hold(session_.command_lock);
        saved_ = session_.engine.take_position();
    }
    ~position_kept_t() {
        // The wait comes before the lock: the position may change only while no search runs, and
        // holding the lock here would block other handlers for as long as the search lasts.
        session_.engine.wait();
        std::lock_guard<std::mutex> hold(session_.command_lock);
        session_.engine.restore_position(std::move(saved_));
    }
    // A copy would put the position back a second time.
    position_kept_t(const position_kept_t &) = delete;
    position_kept_t &operator=(const position_kept_t &) = delete;

  private:
    uci_session_t &session_;
    saved_position_t saved_;
};

// The bench searches' answers are told as theirs while it runs, and searches after it answer
// with "bestmove" again, however it ends.
class answers_told_t {
  public:
    explicit answers_told_t(uci_reporter_t &reporter) : reporter_(reporter) {}
    // 0 means no bench is running; the loop numbers its positions from 1.
    ~answers_told_t() { reporter_.bench_position = 0; }
    answers_told_t(const answers_told_t &) = delete;
    answers_told_t &operator=(const answers_told_t &) = delete;

  private:
    uci_reporter_t &reporter_;
};

} // namespace

// Must be called without the command lock held: the guard and the loop both take it, and a
// std::mutex cannot be locked twice by one thread.
void uci_bench(uci_session_t &session, const char *text) {
    if (session.quit) return;
    // The whole rest of the line reaches "go", so further limits apply to every search.
    std::string depth = (text && std::strtol(text, nullptr, 10) != 0) ? std::string(text) : "13";
    while (!depth.empty() && (depth.back() == '\n' || depth.back() == '\r')) depth.pop_back();
    // "12 nodes 50000" becomes "depth 12 nodes 50000", so both limits hold for each search. Empty
    // text, 0, or text that does not start with a number gives "depth 13".
    const std::string go = "depth " + depth;

    const auto start = std::chrono::steady_clock::now();
    uint64_t total = 0;
    {
        // Put back before the report, which tells the client that bench is over.
        const position_kept_t kept(session);
        // Declared after the position guard, so it is destroyed first: the number is back to 0
        // before the position is restored.
        const answers_told_t told(session.reporter);
        int number = 0;
        for (const char *position : BenchPositions) {
            // Leaving here skips the report, but both guards still run.
            if (session.quit) return; // the session is ending
            // A search started before bench, or between two rounds while the lock was free, must
            // end before the position changes.
            session.engine.wait();
            {
                std::lock_guard<std::mutex> hold(session.command_lock);
                // Set before the search starts, so that its answer is already told as this
                // position's.
                session.reporter.bench_position = ++number;
                session.engine.clear();
                uci_position(session, position);
                uci_go(session, go.c_str());
            }
            session.engine.wait();
            // Read after the wait, when the count is final.
            total += session.engine.nodes();
        }
    }
    // Covers the whole block, including set-up between searches and putting the game position
    // back.
    const uint64_t elapsed = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    // Nodes per second from whole milliseconds: 3000000 nodes in 1500 ms give 2000000. A run under
    // 1 ms reports 0 instead of dividing by zero.
    output_linef("Benchmark report:\nTIME:  %" PRIu64 " milliseconds\nNODES: %" PRIu64
                 "\nNPS:   %" PRIu64,
                 elapsed, total, elapsed ? total * 1000 / elapsed : 0);
}
