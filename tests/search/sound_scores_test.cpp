// Scores no position has. With no tables loaded, no score lies in the tablebase band; a mate is
// shown only where a line shows it, within the distance it claims.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/engine_process.h"
#include "support/game_board.h"
#include "support/uci_text.h"

namespace {

// A position as the GUI sends it: a FEN and the moves played from it.
struct game_position_t {
    std::string fen;
    std::vector<std::string> moves;

    std::string command() const {
        std::string text = "position fen " + fen;
        if (!moves.empty()) text += " moves";
        for (const std::string &m : moves) text += " " + m;
        return text;
    }
};

// Checks one "info" line of a search of `at`. Every score: outside the tablebase band. An exact
// mate in N: its line, played out, is a legal line; if it is as long as the 2N - 1 plies (or
// 2N when mated, 0 for a root that is mated) the score claims, it ends in checkmate there, and
// if it ends in checkmate sooner, the side mated is the one the score says.
void expect_sound_line(const std::string &info, const game_position_t &at) {
    SCOPED_TRACE(at.command() + "\n" + info);
    const std::string kind = word_after(info, "score");
    const int value = std::stoi(word_after(info, kind));
    if (kind == "cp") {
        EXPECT_LT(std::abs(value), TB_WIN_FOUND) << "a tablebase-band score without tables";
        return;
    }
    ASSERT_EQ(kind, "mate");
    if (has_word(info, "upperbound") || has_word(info, "lowerbound")) return;
    const size_t claimed = value > 0 ? size_t(2 * value - 1) : size_t(-2 * value);
    game_board_t game(at.fen);
    for (const std::string &m : at.moves) ASSERT_TRUE(game.play(m));
    const std::vector<std::string> pv = pv_of(info);
    size_t played = 0;
    for (; played < pv.size() && played < claimed; ++played)
        ASSERT_TRUE(game.play(pv[played]))
            << "move " << played + 1 << " of the line, " << pv[played];
    const bool mated = game.in_check() && game.legal_moves().empty();
    if (played == claimed) {
        EXPECT_TRUE(mated) << "the line runs to the claimed distance without a mate";
        EXPECT_EQ(pv.size(), claimed) << "the line goes on after the mate";
    } else if (mated) {
        EXPECT_EQ(played % 2 == 1, value > 0) << "the other side is mated";
    }
}

// Searches every position of the game in one engine and checks every line; returns the lines of
// the last search.
std::vector<std::string> search_game(engine_process_t &engine, const game_position_t &game,
                                     const std::string &go) {
    std::vector<std::string> last;
    game_position_t at{game.fen, {}};
    for (size_t k = 0; k <= game.moves.size(); ++k) {
        if (k > 0) at.moves.push_back(game.moves[k - 1]);
        engine.send(at.command());
        const search_reply_t reply = run_search(engine, go);
        EXPECT_TRUE(reply.answered()) << at.command();
        last = reply.infos();
        for (const std::string &info : last) expect_sound_line(info, at);
    }
    return last;
}

std::vector<std::string> split(const std::string &text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) {
        const size_t first = part.find_first_not_of(' '), last = part.find_last_not_of(' ');
        parts.push_back(first == std::string::npos ? "" : part.substr(first, last - first + 1));
    }
    return parts;
}

// The games of tests/data/search/score-sequences.txt, which once showed a false mate and
// tablebase-band scores. A last position with a known mate shows no mate sooner than it, nor one
// beyond the reach of these searches, and with the designed evaluation (with which the games
// were found) the deepest search finds it.
TEST(SoundScores, GamesThatShowedScoresNoPositionHas) {
    std::ifstream file(std::string(QUARN_DATA_DIR) + "/search/score-sequences.txt");
    ASSERT_TRUE(file.is_open());
    int games = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = split(line, '|');
        ASSERT_EQ(fields.size(), 4u) << line;
        SCOPED_TRACE(line);
        ++games;
        const std::string depth = fields[0];
        const game_position_t game{fields[1], uci_words(fields[2])};
        // The games were found with the designed evaluation; the network must be as sound,
        // though its deepest search may not reach the fastest mate.
        for (const bool network : {false, true}) {
            SCOPED_TRACE(network ? "network" : "designed evaluation");
            engine_process_t engine;
            engine.send(std::string("setoption name Use NNUE value ") +
                        (network ? "true" : "false"));
            const std::vector<std::string> last = search_game(engine, game, "go depth " + depth);
            ASSERT_FALSE(last.empty());
            if (fields[3] == "-") continue;
            const int mate = std::stoi(word_after(fields[3], "mate"));
            if (!network) {
                EXPECT_EQ(word_after(last.back(), "mate"), std::to_string(mate)) << last.back();
            }
            for (const std::string &info : last) {
                if (word_after(info, "score") != "mate") continue;
                const int said = std::stoi(word_after(info, "mate"));
                // A mate sooner than the true one is false, and none of these depth-D searches
                // has a line to a mate more than D moves away (the false one was mate -89).
                EXPECT_TRUE(said * mate > 0 && std::abs(said) >= std::abs(mate) &&
                            std::abs(said) <= std::stoi(depth))
                    << info;
            }
        }
    }
    EXPECT_EQ(games, 2);
}

// A legal position: the two kings and `extra` more men, pawns off the first and last ranks.
std::string random_endgame(std::mt19937 &rng, int extra) {
    const char men[] = "PPPNBRQpppnbrq";
    for (;;) {
        char squares[64] = {};
        auto place = [&](char man) {
            for (;;) {
                const unsigned s = rng() % 64;
                const bool edge = s < 8 || s >= 56;
                if (squares[s] || ((man == 'P' || man == 'p') && edge)) continue;
                squares[s] = man;
                return;
            }
        };
        place('K');
        place('k');
        for (int i = 0; i < extra; ++i) place(men[rng() % (sizeof men - 1)]);
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                const char man = squares[8 * rank + file];
                if (!man) {
                    ++empty;
                    continue;
                }
                if (empty) fen += char('0' + empty);
                empty = 0;
                fen += man;
            }
            if (empty) fen += char('0' + empty);
            if (rank) fen += '/';
        }
        fen += rng() % 2 ? " w - - 0 1" : " b - - 0 1";
        if (fen_is_valid(fen.c_str(), false, nullptr)) return fen;
    }
}

// Many searches of random endgames in one engine, a few moves of each played as the engine
// chooses, so that the hash table carries results from search to search as in a game. (With
// this seed, builds with each of the faults mended here failed.)
TEST(SoundScores, RandomEndgamesWithoutTables) {
    constexpr int GAMES = 60, PLIES = 4;
    std::mt19937 rng(5);
    engine_process_t engine;
    for (int g = 0; g < GAMES; ++g) {
        game_position_t at{random_endgame(rng, 2 + int(rng() % 4)), {}};
        for (int ply = 0; ply < PLIES; ++ply) {
            engine.send(at.command());
            const search_reply_t reply = run_search(engine, "go depth 12");
            ASSERT_TRUE(reply.answered()) << at.command();
            for (const std::string &info : reply.infos()) expect_sound_line(info, at);
            if (reply.best() == "0000") break;
            at.moves.push_back(reply.best());
        }
    }
}

} // namespace
