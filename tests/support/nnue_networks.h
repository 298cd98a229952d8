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
// A squared activation's output weights stay within what the loader takes. With king buckets, a
// random layout of them.
std::unique_ptr<nnue::network_t> random_network(uint64_t seed, int range,
                                                nnue::activation_t activation = nnue::CRELU,
                                                int hidden = nnue::LEGACY_HIDDEN, int buckets = 1,
                                                int king_buckets = 0);
// The network file's bytes: version 3 (4 with king buckets), or with `legacy` the version (1 or 2)
// its activation names, for the 256-unit, one-output shape those hold.
std::vector<uint8_t> network_file(const nnue::network_t &net, bool legacy = false);
// The embedded network, as loaded at start-up.
std::unique_ptr<nnue::network_t> embedded_network();
// A network file of tests/data/nnue, loaded (null if it does not load).
std::unique_ptr<nnue::network_t> data_network(const char *name);
// The trainer's untrained export with king buckets ("four": 4 buckets, 32 hidden units, 4 output
// heads, SCReLU), which trainer-kings-34c94e45c527.txt evaluates.
constexpr const char *KING_BUCKETS_NETWORK = "quarn-34c94e45c527.nnue";
// Centipawns from the side to move's view, by the definition: int16 sums of the rows of every
// piece, clamp to [0, 255], the exact dot product with the output weights of the piece count's
// head (squared: of v with int16(v * weight), then over 255) plus its bias, scaled with
// truncation toward zero. Inputs by piece and square only: king-bucketed networks are checked
// against the trainer's own inference (tests/data/nnue).
int64_t reference_cp(const nnue::network_t &net, const board_t *board);
