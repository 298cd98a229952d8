/*
 * Sets up boards from FEN, reads perft suites and prints moves for the tests. The perft reader
 * turns each line into a FEN and a list of node counts, skipping lines without a semicolon.
 */
#include "support/helpers.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "evaluate/pawns.h"
#include "uci/words.h"

test_position_t::test_position_t(const std::string &fen, bool chess960) {
    std::vector<char> text(fen.begin(), fen.end());
    text.push_back('\0');
    set_board(&board, text.data(), chess960, &root);
}

square_t sq(const char *name) { return create_sq(name[0] - 'a', name[1] - '1'); }

std::vector<perft_case_t> load_perft_suite(const std::string &file) {
    std::vector<perft_case_t> cases;
    std::ifstream in(std::string(QUARN_DATA_DIR) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        perft_case_t c;
        c.fen = line.substr(0, semi);
        while (!c.fen.empty() && c.fen.back() == ' ') c.fen.pop_back();
        // The rest starts at the semicolon, so the first token is empty and fails to parse. A
        // token "D1 20" then adds 20.
        std::stringstream rest(line.substr(semi));
        std::string tok;
        while (std::getline(rest, tok, ';')) {
            std::stringstream f(tok);
            std::string depth;
            uint64_t n;
            // The depth label is dropped and counts go by position, so a line must list depths
            // from 1 without gaps.
            if (f >> depth >> n) c.counts.push_back(n);
        }
        cases.push_back(c);
    }
    return cases;
}

pawn_table_t *test_pawns() {
    // Created on the first call and never freed; every caller shares it.
    static pawn_table_t *table = new pawn_table_t();
    return table;
}

std::string move_text(move_t move, bool chess960) {
    char buffer[MOVE_TEXT_SIZE];
    return move_to_str(move, chess960, buffer);
}
