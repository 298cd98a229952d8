// Small helpers shared by the tests.
#pragma once

#include <string>
#include <vector>

#include "board/board.h"

// A board set from FEN with its own state record.
struct test_position_t {
    board_t board;
    boardstack_t root;
    explicit test_position_t(const std::string &fen, bool chess960 = false);
};

// Square from text such as "e4".
square_t sq(const char *name);

// Lines of an EPD perft suite from tests/data: FEN and the reference counts by depth.
struct perft_case_t {
    std::string fen;
    std::vector<uint64_t> counts; // counts[d - 1] is the count at depth d
};
std::vector<perft_case_t> load_perft_suite(const std::string &file);

struct pawn_table_t;
// A pawn cache for evaluations made by the test thread.
pawn_table_t *test_pawns();
// The move's coordinate text.
std::string move_text(move_t move, bool chess960 = false);
