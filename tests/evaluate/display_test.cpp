#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "evaluate/evaluate.h"
#include "nnue/nnue.h"
#include "support/helpers.h"
#include "uci/handlers.h"
#include "uci/session.h"

namespace {

std::string diagram(const char *ranks[8]) {
    const std::string separator = "+---+---+---+---+---+---+---+---+\n";
    std::string out = separator;
    for (int r = 0; r < 8; ++r) {
        for (int f = 0; f < 8; ++f) out += std::string("| ") + ranks[r][f] + " ";
        out += "|\n" + separator;
    }
    return out;
}

// The network's evaluation of the engine's position beside the designed one, and its name.
std::string learned_part(const uci_session_t &session) {
    char text[64];
    snprintf(
        text, sizeof(text), " NNUE %+.2lf (",
        nnue::evaluate_fresh(session.engine.network(), &session.engine.position(), test_pawns()) /
            100.0);
    return text + session.engine.network_name() + ")";
}

std::string run_d(uci_session_t &session) {
    testing::internal::CaptureStdout();
    uci_d(session, nullptr);
    return testing::internal::GetCapturedStdout();
}

TEST(DisplayTest, StartPosition) {
    uci_session_t session;
    const char *ranks[8] = {"rnbqkbnr", "pppppppp", "        ", "        ",
                            "        ", "        ", "PPPPPPPP", "RNBQKBNR"};
    char key[64];
    snprintf(key, sizeof(key), "\nKey: 0x%llx\n",
             (unsigned long long)session.engine.position().stack->board_key);
    EXPECT_EQ(run_d(session), diagram(ranks) + key + "Eval (from White's POV): +0.17" +
                                  learned_part(session) + "\n\n");
}

TEST(DisplayTest, BlackToMoveAfterAMove) {
    uci_session_t session;
    uci_position(session, "startpos moves e2e4");
    const std::string out = run_d(session);
    char eval[64];
    snprintf(eval, sizeof(eval), "Eval (from Black's POV): %+.2lf",
             evaluate(&session.engine.position(), test_pawns()) / 100.0);
    const std::string expected = eval + learned_part(session) + "\n\n";
    EXPECT_NE(out.find("|   |   |   |   | P |   |   |   |\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
}

} // namespace
