/*
 * Runs every 16-bit move code through move_is_pseudo_legal and compares the answer with the
 * generated list. The positions come from both perft suites and four extra FENs, and each is swept
 * in full, so codes that describe no sensible move are tried as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movegen/movegen.h"
#include "support/helpers.h"

namespace {

// Out of check every 16-bit code is pseudo-legal exactly when the generator lists it; in check
// the same holds for all but king moves, which are tested against the attacked squares.
TEST(Legality, PseudoLegalAgreesWithTheGenerators) {
    // The flag beside each FEN says whether it is read under Chess960 rules; it is taken from the
    // suite's file name.
    std::vector<std::pair<std::string, bool>> positions;
    for (const char *file : {"perft-standard.epd", "perft-chess960.epd"})
        for (const perft_case_t &c : load_perft_suite(file))
            positions.emplace_back(c.fen, std::string(file).find("960") != std::string::npos);
    for (const char *fen :
         {"4k3/8/8/8/8/3n4/8/r3K2R w - - 0 1", "8/8/8/3pP3/4K3/8/8/k7 w - d6 0 1",
          "4k3/8/8/8/1b6/8/3P4/R3K2R w KQ - 0 1", "r3k3/1P6/8/8/8/8/8/4K2r w - - 0 1"})
        positions.emplace_back(fen, false);

    for (const auto &[fen, chess960] : positions) {
        test_position_t t(fen, chess960);
        movelist_t list;
        list.end = in_check(&t.board) ? generate_evasions(list.moves, &t.board)
                                      : generate_classic(list.moves, &t.board);
        // Indexed by the raw code, so each of the 65536 lookups is direct instead of a search
        // through the list.
        std::vector<bool> listed(65536, false);
        for (const extmove_t *e = list.moves; e < list.end; ++e) listed[e->move] = true;
        const square_t k = get_king_square(&t.board, t.board.side_to_move);
        for (int code = 0; code < 65536; ++code) {
            const move_t m = move_t(code);
            const bool pseudo = move_is_pseudo_legal(&t.board, m);
            if (in_check(&t.board) && move_type(m) == NORMAL_MOVE && from_sq(m) == k) {
                // A king step accepted while in check must have been generated. The reverse need
                // not hold: a generated step onto an attacked square is refused, so for listed
                // steps the answer must equal move_is_legal.
                ASSERT_TRUE(!pseudo || listed[code]) << fen << " code " << code;
                if (listed[code]) {
                    ASSERT_EQ(pseudo, move_is_legal(&t.board, m)) << fen << " code " << code;
                }
            } else {
                ASSERT_EQ(pseudo, bool(listed[code])) << fen << " code " << code;
            }
        }
    }
}

} // namespace
