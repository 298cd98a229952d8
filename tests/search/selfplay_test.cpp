// Two engine processes play a whole fast game; the test keeps the game with the engine's own rules
// and checks every answer: legal, on time, and "0000" only when the game is over.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/game_board.h"
#include "support/uci_text.h"

namespace {

constexpr int MAX_PLIES = 400;

// Why the game is over, or nullptr while it goes on.
const char *game_result(const game_board_t &game) {
    if (game.legal_moves().empty()) return game.in_check() ? "checkmate" : "stalemate";
    if (game.rule50() >= 100) return "fifty-move rule";
    if (game.occurrences() >= 3) return "threefold repetition";
    if (int(game.moves().size()) >= MAX_PLIES) return "move cap";
    return nullptr;
}

struct player_t {
    const char *setup; // options of this engine
    const char *go;    // its limits for every move
};

void play_game(const player_t &white, const player_t &black) {
    engine_process_t engines[2];
    const player_t *players[2] = {&white, &black};
    for (int side = 0; side < 2; ++side) {
        if (*players[side]->setup) engines[side].send(players[side]->setup);
        engines[side].send("ucinewgame");
        ASSERT_TRUE(ready(engines[side]));
    }

    game_board_t game;
    std::string position = "position startpos moves";
    const char *result;
    while (!(result = game_result(game))) {
        const int side = int(game.moves().size() % 2);
        engines[side].send(position);
        const search_reply_t reply = run_search(engines[side], players[side]->go);
        ASSERT_TRUE(reply.answered())
            << "no answer at ply " << game.moves().size() << " after " << position;
        EXPECT_LE(reply.elapsed_ms, 3000) << position;
        const std::string ponder = reply.ponder();
        ASSERT_TRUE(game.play(reply.best())) << reply.bestmove_line << " after " << position;
        if (!ponder.empty()) {
            EXPECT_TRUE(game.is_legal(ponder)) << reply.bestmove_line << " after " << position;
        }
        position.append(" ").append(reply.best());
    }
    for (engine_process_t &engine : engines) {
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
        expect_clean_stderr(engine);
    }
    std::cout << "[ result   ] " << result << " after " << game.moves().size() << " plies\n";
}

TEST(SelfPlay, NodeLimitAgainstClock) {
    // Black plays on a short clock without overhead; white plays with a node limit.
    play_game({"", "go nodes 2000"},
              {"setoption name Move Overhead value 0", "go wtime 400 btime 400"});
}

TEST(SelfPlay, MoveTimeWithTwoThreadsAgainstNodeLimit) {
    play_game({"setoption name Threads value 2", "go movetime 110"}, {"", "go nodes 3000"});
}

} // namespace
