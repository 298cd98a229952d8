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
// A squared activation's output weights stay within what the loader takes.
std::unique_ptr<nnue::network_t> random_network(uint64_t seed, int range,
                                                nnue::activation_t activation = nnue::CRELU,
                                                int hidden = nnue::LEGACY_HIDDEN, int buckets = 1);
// The network file's bytes: version 3, or with `legacy` the version (1 or 2) its activation names,
// for the 256-unit, one-output shape those hold.
std::vector<uint8_t> network_file(const nnue::network_t &net, bool legacy = false);
// The embedded network, as loaded at start-up.
std::unique_ptr<nnue::network_t> embedded_network();
// Centipawns from the side to move's view, by the definition: int16 sums of the rows of every
// piece, clamp to [0, 255], the exact dot product with the output weights of the piece count's
// head (squared: of v with int16(v * weight), then over 255) plus its bias, scaled with
// truncation toward zero.
int64_t reference_cp(const nnue::network_t &net, const board_t *board);
