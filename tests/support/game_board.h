// A game kept in the test process with the engine's own rules, to check what an engine plays.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "board/board.h"

class game_board_t {
  public:
    explicit game_board_t(const std::string &fen = StartFen);
    static const char *const StartFen;

    // Plays a move given in coordinate notation; false (and nothing changes) if it is not legal.
    bool play(const std::string &text);
    std::vector<std::string> legal_moves() const;
    bool is_legal(const std::string &text) const;
    bool in_check() const { return ::in_check(&board_); }
    int rule50() const { return board_.stack->rule50; }
    // How often the current position (by key) has occurred in the game so far, this time included.
    int occurrences() const;
    const std::vector<std::string> &moves() const { return moves_; }

  private:
    board_t board_;
    std::deque<boardstack_t> stacks_; // never moves its elements, so the chain stays valid
    std::vector<hashkey_t> keys_;
    std::vector<std::string> moves_;
};
