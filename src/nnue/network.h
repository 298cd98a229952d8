// The learned evaluation's network: INPUTS per side (per king bucket, in the king-bucketed kind)
// into one hidden layer shared by both sides, clipped to [0, QA] (and squared, with SCReLU), and
// one output head per piece-count bucket over the side to move's half and the other side's. The
// sizes come from the file (nnue/shape.h says within which limits); the network holds the quantised
// integers exactly as inference uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nnue/shape.h"

namespace nnue {

enum activation_t : uint8_t {
    CRELU,  // clamp(x, 0, QA)
    SCRELU, // clamp(x, 0, QA) squared, over QA after the output sum
};

struct network_t {
    int hidden = LEGACY_HIDDEN;
    int buckets = 1;
    activation_t activation = CRELU;
    int input_kind = INPUT_KIND_PIECE_SQUARE;
    // The king-bucketed kind's buckets (1 in the other kind) and the bucket of each square of the
    // own king seen from its side, the board mirrored to put it on files a-d: relative rank * 4 +
    // file.
    int king_buckets = 1;
    uint8_t king_layout[KING_LAYOUT_SQUARES] = {};
    // INPUTS rows per king bucket, bucket by bucket, each row contiguous over the hidden layer.
    std::vector<int16_t> feature_weights;
    std::vector<int16_t> feature_bias;   // hidden
    std::vector<int16_t> output_weights; // per bucket: side to move's hidden, then the other's
    std::vector<int32_t> output_bias;    // per bucket

    // Sizes the arrays for this shape, all zero; `king_bucket_count` 0 for inputs by piece and
    // square, else that many king buckets (the layout all bucket 0, for the caller to fill).
    void shape(int hidden_units, int output_buckets, activation_t act, int king_bucket_count = 0);
    const int16_t *bucket_weights(int bucket) const {
        return output_weights.data() + size_t(bucket) * 2 * size_t(hidden);
    }
};

// The bytes of a file of this shape.
size_t file_bytes(int version, int hidden, int buckets, int king_buckets = 1);
// The largest file the limits allow: a reader need never take more (plus one, to tell a longer
// file).
size_t max_file_bytes();

enum load_error_t {
    LOAD_OK = 0,
    LOAD_UNREADABLE,     // the file cannot be opened or read
    LOAD_NOT_A_FILE,     // a FIFO, a device or a directory: `found` is its platform_file_kind_t
    LOAD_NO_MEMORY,      // no room for a second network while the first stays in use
    LOAD_TRUNCATED,      // shorter than its header says
    LOAD_TOO_LONG,       // bytes after the output bias
    LOAD_BAD_MAGIC,      // not a network file
    LOAD_BAD_VERSION,    // a layout this engine does not read
    LOAD_BAD_INPUTS,     // another input count
    LOAD_BAD_INPUT_KIND, // an input kind this engine lacks, or one the version cannot hold
    LOAD_BAD_HIDDEN,     // a hidden size outside the limits or off the kernels' step
    LOAD_BAD_BUCKETS,    // an output bucket count outside the limits
    LOAD_BAD_ACTIVATION,
    LOAD_BAD_WEIGHTS,      // a squared activation's output weight whose products would not fit
    LOAD_BAD_KING_BUCKETS, // a king bucket count outside the limits
    LOAD_BAD_KING_LAYOUT,  // a layout entry naming no bucket: `found` is square * 256 + entry
};

struct load_result_t {
    load_error_t error;
    uint64_t found; // the size, version, count or weight read, where that is the fault
};

// Fills `net` from the bytes of a network file of any version after checking every field; on any
// fault `net` is left untouched.
load_result_t network_load(network_t *net, const uint8_t *bytes, size_t size);
// The reason in words, e.g. "version 5, this engine reads versions 1 to 4".
std::string load_error_text(const load_result_t &result);
// The shape in words, e.g. "768x2-512-8 SCReLU", "768x2-256-1 CReLU, 4 king buckets".
std::string shape_text(const network_t &net);

} // namespace nnue
