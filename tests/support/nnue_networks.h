// Networks for the tests of the learned evaluation, and an evaluation of a board computed
// straight from the file format's definition, independently of the engine's kernels.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "board/board.h"
#include "nnue/network.h"

// Weights drawn uniformly from [-range, range]; the full int16 range makes the hidden sums wrap.
std::unique_ptr<nnue::network_t> random_network(uint64_t seed, int range,
                                                nnue::activation_t activation = nnue::CRELU);
// The network file's bytes, of the version its activation names.
std::vector<uint8_t> network_file(const nnue::network_t &net);
// The embedded network, as loaded at start-up.
std::unique_ptr<nnue::network_t> embedded_network();
// Centipawns from the side to move's view, by the definition: int16 sums of the rows of every
// piece, clamp to [0, 255], the int32 dot product with the output weights (squared: of v with
// int16(v * weight), then over 255) plus the bias, scaled with truncation toward zero.
int32_t reference_cp(const nnue::network_t &net, const board_t *board);
