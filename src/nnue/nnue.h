// The learned evaluation: the network in use (the one built in, or one loaded from a file) and
// the evaluation of a position with it, beside the designed one.
#pragma once

#include <memory>
#include <string>

#include "board/board.h"
#include "evaluate/pawns.h"
#include "nnue/accumulator.h"
#include "nnue/network.h"

namespace nnue {

// The name of the built-in network, "quarn-<hash>.nnue": EvalFile's default.
const char *default_name();
// Reads a network file into `net`; nothing changes on a fault.
load_result_t load_file(network_t *net, const char *path);

// The network in use and the text that names it, as EvalFile shows it. Its owner (the engine)
// changes it only while no search runs.
class network_slot_t {
  public:
    // Puts the built-in network in use; false only when its bytes are no network (a broken
    // build) or there is no memory for it.
    bool init();
    // Puts in use the network EvalFile names: the default name (or an empty text) for the
    // built-in one, any other text as the path of a network file. On any fault the network in
    // use stays.
    load_result_t select(const char *eval_file);
    const network_t *get() const { return net_.get(); }
    const std::string &name() const { return name_; }

  private:
    std::unique_ptr<network_t> net_;
    std::string name_;
};

// Static evaluation from the side to move's view: the designed evaluation where it knows the
// ending exactly, else the network on the stack's last accumulator (brought up to date).
score_t evaluate(const network_t *net, const board_t *board, accumulator_stack_t *stack,
                 pawn_table_t *pawns);
// The same from a fresh computation, for one-off evaluations ("d", tests).
score_t evaluate_fresh(const network_t *net, const board_t *board, pawn_table_t *pawns);

} // namespace nnue
