/*
 * Checks what uci_d prints for the engine's position: the diagram, the FEN and key lines, and the
 * line that gives both evaluations and names the one a search would use. The tests run the command
 * on a fresh session, capture stdout and compare it with text put together here, partly from that
 * same session. So the position and options must be set before run_d is called. The last test also
 * asks options_t directly which evaluation and level it picks.
 */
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

// The first string is the top line of the diagram, so ranks[0] is rank 8. Each string needs eight
// characters, with a space for an empty square.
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
    // The score is divided by 100 and printed with its sign, so 17 reads +0.17. The name is
    // appended outside the buffer, so its length cannot cut the text short.
    snprintf(
        text, sizeof(text), " designed, %+.2lf NNUE (",
        nnue::evaluate_fresh(session.engine.network(), &session.engine.position(), test_pawns()) /
            100.0);
    return text + session.engine.network_name() + "); the search uses " +
           (session.options.search_uses_network() ? "NNUE" : "the designed evaluation");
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
    snprintf(key, sizeof(key), "Key: 0x%llx\n",
             (unsigned long long)session.engine.position().stack->board_key);
    // The whole output is compared, so a changed space or line order fails too. The +0.17 is
    // written out, which pins the designed evaluation of the start position.
    EXPECT_EQ(run_d(session),
              diagram(ranks) + "\nFen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n" +
                  key + "Eval (from White's POV): +0.17" + learned_part(session) + "\n\n");
}

TEST(DisplayTest, BlackToMoveAfterAMove) {
    uci_session_t session;
    uci_position(session, "startpos moves e2e4");
    const std::string out = run_d(session);
    char eval[64];
    // The score goes in without a change of sign, since evaluate already counts from the side to
    // move, here Black.
    snprintf(eval, sizeof(eval), "Eval (from Black's POV): %+.2lf",
             evaluate(&session.engine.position(), test_pawns()) / 100.0);
    const std::string expected = eval + learned_part(session) + "\n\n";
    EXPECT_NE(out.find("|   |   |   |   | P |   |   |   |\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
}

// The line names the evaluation a search would use: the network by default, the designed one
// when Use NNUE is off or a weakened level (calibrated with it) plays.
TEST(DisplayTest, NamesTheEvaluationTheSearchUses) {
    struct case_t {
        bool use_nnue;
        int64_t skill;
        bool limit_strength;
        int64_t elo;
        const char *uses;
    };
    // With limit_strength on, the Elo decides and not the skill: skill 0 at the top Elo still
    // expects the network. Each text ends in a newline, so it must close its line.
    const case_t cases[] = {
        {true, 20, false, SKILL_MIN_ELO, "the search uses NNUE\n"},
        {false, 20, false, SKILL_MIN_ELO, "the search uses the designed evaluation\n"},
        {true, 10, false, SKILL_MIN_ELO, "the search uses the designed evaluation\n"},
        {true, 20, true, SKILL_MIN_ELO, "the search uses the designed evaluation\n"},
        // The top of the UCI_Elo scale was calibrated with the network.
        {true, 0, true, SKILL_MAX_ELO, "the search uses NNUE\n"},
        {false, 0, true, SKILL_MAX_ELO, "the search uses the designed evaluation\n"},
    };
    for (const case_t &c : cases) {
        uci_session_t session;
        session.options.use_nnue = c.use_nnue;
        session.options.skill_level = c.skill;
        session.options.limit_strength = c.limit_strength;
        session.options.elo = c.elo;
        const std::string out = run_d(session);
        EXPECT_NE(out.find(c.uses), std::string::npos) << out;
    }
    // Without the network, a UCI_Elo calibrated with it gets the designed evaluation's best.
    options_t options;
    options.use_nnue = false;
    options.limit_strength = true;
    options.elo = SKILL_MAX_ELO;
    EXPECT_EQ(options.level(), double(SKILL_MAX_LEVEL));
    options.use_nnue = true;
    EXPECT_TRUE(options.strength().network);
}

} // namespace
