#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "evaluate/evaluate.h"
#include "nnue/nnue.h"
#include "support/helpers.h"
#include "uci/engine.h"
#include "uci/handlers.h"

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
std::string learned_part(const engine_t &engine) {
    char text[64];
    snprintf(text, sizeof(text), " NNUE %+.2lf (",
             nnue::evaluate_fresh(engine.network.get(), &engine.board, test_pawns()) / 100.0);
    return text + engine.network.name() + ")";
}

std::string run_d(engine_t &engine) {
    testing::internal::CaptureStdout();
    uci_d(engine, nullptr);
    return testing::internal::GetCapturedStdout();
}

TEST(DisplayTest, StartPosition) {
    engine_t engine;
    const char *ranks[8] = {"rnbqkbnr", "pppppppp", "        ", "        ",
                            "        ", "        ", "PPPPPPPP", "RNBQKBNR"};
    char key[64];
    snprintf(key, sizeof(key), "\nKey: 0x%llx\n",
             (unsigned long long)engine.board.stack->board_key);
    EXPECT_EQ(run_d(engine), diagram(ranks) + key + "Eval (from White's POV): +0.17" +
                                 learned_part(engine) + "\n\n");
}

TEST(DisplayTest, BlackToMoveAfterAMove) {
    engine_t engine;
    uci_position(engine, "startpos moves e2e4");
    const std::string out = run_d(engine);
    char eval[64];
    snprintf(eval, sizeof(eval), "Eval (from Black's POV): %+.2lf",
             evaluate(&engine.board, test_pawns()) / 100.0);
    const std::string expected = eval + learned_part(engine) + "\n\n";
    EXPECT_NE(out.find("|   |   |   |   | P |   |   |   |\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
}

} // namespace
