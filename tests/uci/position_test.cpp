/*
 * Drives the handler of the UCI "position" command through a session and compares the board it
 * leaves with one built directly from a FEN. The tests tell two outcomes apart: a command whose
 * position part is refused leaves the old board alone, while a bad move in the list only ends the
 * list and keeps the moves before it. Boards are compared by FEN text, hash key and number of
 * played moves, since any one of these could match while another is wrong. Tests on the fixture
 * reuse one session across their rows, so state left by an earlier command would show up in a
 * later one. The last test needs no session and checks how a move is written as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fen_writer.h"
#include "support/helpers.h"
#include "uci/handlers.h"
#include "uci/session.h"

namespace {

const char *const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Nothing stands between kings and rooks, so both sides can castle either way at once.
const char *const Rooks = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
// The pawn on e7 is one step from promoting and e8 is empty; the black king on a2 is out of the
// way.
const char *const Promotion = "8/4P3/8/8/8/8/k7/4K3 w - - 0 1";

// Follows the links from the current record back to the one without a predecessor. That first
// record belongs to the set-up position and is not counted, so a board with no move played gives
// 0.
int moves_played(const board_t &board) {
    int n = 0;
    for (const boardstack_t *st = board.stack; st->prev; st = st->prev) ++n;
    return n;
}

struct case_t {
    bool chess960;
    std::string command;  // text after the word "position"
    const char *expected; // FEN of the resulting position
    int moves;            // records played behind the initial one
};

// A list stops at the first bad move: "e2e4 junk e7e5" leaves one move and Black to play, although
// e7e5 would be legal there. A promotion needs its letter, in either case, so a bare e7e8 plays
// nothing. Castling depends on the mode: standard chess takes e1g1 and refuses e1h1, Chess960 the
// reverse. In the last row g1h1 names the king's own rook: the king ends on g1 and the rook on f1.
const case_t Cases[] = {
    {false, "startpos", Start, 0},
    {false, "startpos moves e2e4 e7e5",
     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", 2},
    {false, "startpos moves", Start, 0},
    {false, "startpos moves e2e4 e7e5 e1e3 g1f3",
     "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", 2},
    {false, "startpos moves e2e4 junk e7e5",
     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 1},
    {false, std::string("fen ") + Start + " moves g1f3",
     "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1", 1},
    {false,
     "fen  rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR \t w   KQkq  -  0 1 \t moves   g1f3  ",
     "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1", 1},
    {false, std::string("fen ") + Rooks, Rooks, 0},
    {false, std::string("fen ") + Promotion + " moves e7e8Q", "4Q3/8/8/8/8/8/k7/4K3 b - - 0 1", 1},
    {false, std::string("fen ") + Promotion + " moves e7e8q", "4Q3/8/8/8/8/8/k7/4K3 b - - 0 1", 1},
    {false, std::string("fen ") + Promotion + " moves e7e8n", "4N3/8/8/8/8/8/k7/4K3 b - - 0 1", 1},
    {false, std::string("fen ") + Promotion + " moves e7e8 a2a3", Promotion, 0},
    {false, std::string("fen ") + Rooks + " moves e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1", 1},
    {false, std::string("fen ") + Rooks + " moves e1c1 e8g8", "r4rk1/8/8/8/8/8/8/2KR3R w - - 2 2",
     2},
    {false, std::string("fen ") + Rooks + " moves e1h1", Rooks, 0},
    {true, std::string("fen ") + Rooks + " moves e1h1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1", 1},
    {true, std::string("fen ") + Rooks + " moves e1a1 e8h8", "r4rk1/8/8/8/8/8/8/2KR3R w - - 2 2",
     2},
    {true, std::string("fen ") + Rooks + " moves e1g1", Rooks, 0},
    {true, "fen 1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1 moves g1h1 g8h8",
     "1r3rk1/8/8/8/8/8/8/1R3RK1 w - - 2 2", 2},
};

// GoogleTest builds a new fixture for each test, so a session is shared by the rows of one test
// but not between tests.
class PositionCommand : public testing::Test {
  protected:
    uci_session_t session;
};

TEST_F(PositionCommand, CommandLines) {
    for (const case_t &c : Cases) {
        // Set before the command, because the mode decides how castling moves are read and the
        // board is expected to carry the same flag.
        session.options.chess960 = c.chess960;
        uci_position(session,
                     "startpos moves d2d4"); // something else first: every command starts afresh
        uci_position(session, c.command.c_str());
        test_position_t expected(c.expected, c.chess960);
        // Both sides go through the same writer, so the comparison is of positions and not of how
        // the table spells its FEN.
        EXPECT_EQ(board_fen(&session.engine.position()), board_fen(&expected.board)) << c.command;
        // The key reached by playing moves must equal the key of the same position set up from
        // scratch.
        EXPECT_EQ(session.engine.position().stack->board_key, expected.root.board_key) << c.command;
        EXPECT_EQ(moves_played(session.engine.position()), c.moves) << c.command;
        EXPECT_EQ(session.engine.position().chess960, c.chess960) << c.command;
    }
}

// Were the second command played on top of the first, the count would not be 3 again.
TEST_F(PositionCommand, RepeatingACommandGivesTheSameBoard) {
    uci_position(session, "startpos moves e2e4 e7e5 g1f3");
    const std::string fen = board_fen(&session.engine.position());
    const hashkey_t key = session.engine.position().stack->board_key;
    uci_position(session, "startpos moves e2e4 e7e5 g1f3");
    EXPECT_EQ(board_fen(&session.engine.position()), fen);
    EXPECT_EQ(session.engine.position().stack->board_key, key);
    EXPECT_EQ(moves_played(session.engine.position()), 3);
}

// Commands that must leave the position as it was; each says so in one line.
TEST_F(PositionCommand, CommandsThatKeepThePosition) {
    // Closes the parenthesis that each refusal opens around its reason, so it is appended straight
    // after the reason.
    const std::string kept = "): the position stays as it was\n";
    const std::string no_start = "info string position refused (it takes startpos or fen" + kept;
    struct case_t {
        const char *text;  // null: the handler gets no text
        std::string reply; // empty: the FEN refusal, with the reason standard error gives
    };
    // The keyword must match as a whole word and in lower case. The FEN rows fail for different
    // reasons: no kings, "moves" where the move counters belong, the side not to move standing in
    // check, and no text at all.
    const case_t cases[] = {
        {nullptr, no_start},
        {"", no_start},
        {"moves e2e4", no_start},
        {"startposition", no_start},
        {"Startpos", no_start},
        // Moves without "moves" before them would be dropped without a word.
        {"startpos e2e4", "info string position refused (\"e2e4\" where \"moves\" belongs" + kept},
        {"startpos e2e4 moves e7e5",
         "info string position refused (\"e2e4\" where \"moves\" belongs" + kept},
        {"fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 e2e4",
         "info string position refused (\"e2e4\" where \"moves\" belongs" + kept},
        {"fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 e2e4 moves e8d8",
         "info string position refused (\"e2e4\" where \"moves\" belongs" + kept},
        {"fen 8/8/8/8/8/8/8/8 w - - 0 1", ""},
        {"fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq moves e2e4", ""},
        {"fen 4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", ""},
        {"fen", ""},
    };
    for (const case_t &c : cases) {
        // Set again for every row, so a row that changed the board cannot affect the next. Two
        // played moves also tell a kept position from one reset to the start.
        uci_position(session, "startpos moves e2e4 e7e5");
        const std::string fen = board_fen(&session.engine.position());
        const hashkey_t key = session.engine.position().stack->board_key;
        // Capturing starts after the set-up command, so only the output of the command under test
        // is compared.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        uci_position(session, c.text);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // A std::string must not be built from a null pointer, so the null row gets a printable
        // name.
        const std::string what = c.text ? c.text : "(null)";
        EXPECT_EQ(board_fen(&session.engine.position()), fen) << what;
        EXPECT_EQ(session.engine.position().stack->board_key, key) << what;
        EXPECT_EQ(moves_played(session.engine.position()), 2) << what;
        const bool refused_fen = c.reply.empty();
        // The reason is cut from standard error between its first "(" and first ")": with these at
        // 2 and 6, three characters are taken from 3 on. Standard output must give the same
        // reason, so the wording need not be repeated in the table.
        if (refused_fen)
            EXPECT_EQ(out, "info string FEN refused (" +
                               err.substr(err.find('(') + 1, err.find(')') - err.find('(') - 1) +
                               kept)
                << what;
        else
            EXPECT_EQ(out, c.reply) << what;
        if (refused_fen) {
            // One newline in total, and that one at the end, means exactly one complete line.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << ": " << err;
            EXPECT_EQ(err.back(), '\n') << what;
        } else {
            EXPECT_EQ(err, "") << what;
        }
    }
    uci_position(session, "startpos moves e2e4 e7e5");
    const std::string fen = board_fen(&session.engine.position());
    testing::internal::CaptureStdout();
    // A new game by itself prints nothing and leaves the board and its played moves alone until
    // another position command comes.
    uci_ucinewgame(session, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(board_fen(&session.engine.position()), fen);
    EXPECT_EQ(moves_played(session.engine.position()), 2);
}

// A move that is not legal where it comes ends the list; the note counts the moves that stand.
TEST_F(PositionCommand, RefusedMovesAreTold) {
    struct case_t {
        const char *text;
        int moves;
        std::string reply;
    };
    // Kept in a named string because the table stores only a pointer to its text, which must stay
    // valid while the rows run.
    const std::string LongMove = "startpos moves " + std::string(100000, 'x');
    // Two reasons are told apart: e1e3 is well formed but illegal, while e4, e7e8k and a second
    // "moves" are not moves at all. The count is worded for none, one or several moves. Of the
    // 100000 characters in the long move 100 are shown, which leaves the 99900 reported.
    const case_t cases[] = {
        {"startpos moves e2e4 e7e5", 2, ""},
        {"startpos moves", 0, ""},
        {"startpos moves e7e5 e2e4", 0,
         "info string move e7e5 refused (not legal here): the position stays as set up, with no "
         "move played\n"},
        {"startpos moves e2e4 e2e4", 1,
         "info string move e2e4 refused (not legal here): the position stays after the 1 move "
         "before it\n"},
        {"startpos moves e2e4 e7e5 e1e3 g1f3", 2,
         "info string move e1e3 refused (not legal here): the position stays after the 2 moves "
         "before it\n"},
        // Text that is no move in coordinate notation is told as such, and cut when long.
        {"startpos moves e2e4 moves e7e5", 1,
         "info string move moves refused (not a move in coordinate notation, such as e2e4 or "
         "e7e8q): the position stays after the 1 move before it\n"},
        {"startpos moves e4", 0,
         "info string move e4 refused (not a move in coordinate notation, such as e2e4 or e7e8q): "
         "the position stays as set up, with no move played\n"},
        {"startpos moves e7e8k", 0,
         "info string move e7e8k refused (not a move in coordinate notation, such as e2e4 or "
         "e7e8q): the position stays as set up, with no move played\n"},
        {LongMove.c_str(), 0,
         "info string move " + std::string(100, 'x') +
             "... (99900 more characters) refused (not a move in coordinate notation, such as e2e4 "
             "or e7e8q): the position stays as set up, with no move played\n"},
    };
    // No reset is needed between rows, since every command here names startpos and so replaces
    // what the row before it left.
    for (const case_t &c : cases) {
        testing::internal::CaptureStdout();
        uci_position(session, c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.reply) << c.text;
        EXPECT_EQ(moves_played(session.engine.position()), c.moves) << c.text;
    }
}

TEST(MoveText, Notation) {
    struct case_t {
        move_t move;
        bool chess960;
        const char *text;
    };
    // Castling is stored as the king's square and the rook's square. Chess960 text writes those
    // two, so e1 with h1 gives e1h1; standard text writes where the king lands, e1g1. The landing
    // file does not depend on where the king starts: from b1 with the rook on a1 it is still the
    // c-file, hence b1c1.
    const case_t cases[] = {
        {NO_MOVE, false, "none"},
        {NULL_MOVE, false, "0000"},
        {create_move(SQ_E2, SQ_E4), false, "e2e4"},
        {create_promotion(SQ_A7, SQ_B8, KNIGHT), false, "a7b8n"},
        {create_promotion(SQ_H2, SQ_H1, QUEEN), true, "h2h1q"},
        {create_castling(SQ_E1, SQ_H1), false, "e1g1"},
        {create_castling(SQ_E8, SQ_A8), false, "e8c8"},
        {create_castling(SQ_E1, SQ_H1), true, "e1h1"},
        {create_castling(SQ_B1, SQ_A1), false, "b1c1"},
        {create_castling(SQ_G8, SQ_H8), true, "g8h8"},
    };
    for (const case_t &c : cases) EXPECT_EQ(move_text(c.move, c.chess960), c.text) << c.text;
}

} // namespace
