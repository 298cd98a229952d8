// The learned evaluation: the network in use (the one built in, or one loaded from a file) and
// the evaluation of a position with it, beside the designed one.
#pragma once

#include <string>

#include "board/board.h"
#include "evaluate/pawns.h"
#include "nnue/accumulator.h"
#include "nnue/network.h"

namespace nnue {

// Puts the built-in network in use; false only when its bytes are no network (a broken build).
bool init();
// The network in use. It changes only while no search runs.
const network_t *network();
// The name of the built-in network, "quarn-<hash>.nnue": EvalFile's default.
const char *default_name();
// EvalFile's text as it stands for the network in use: the default name or the file's path.
const std::string &network_name();

// Puts in use the network EvalFile names: the default name (or an empty text) for the built-in
// one, any other text as the path of a network file. On any fault the network in use stays.
load_result_t select(const char *eval_file);
// Reads a network file into `net`; nothing changes on a fault.
load_result_t load_file(network_t *net, const char *path);

// Static evaluation from the side to move's view: the designed evaluation where it knows the
// ending exactly, else the network on the stack's last accumulator (brought up to date).
score_t evaluate(const board_t *board, accumulator_stack_t *stack, pawn_table_t *pawns);
// The same from a fresh computation, for one-off evaluations ("d", tests).
score_t evaluate_fresh(const board_t *board, pawn_table_t *pawns);

} // namespace nnue
