// The learned evaluation's network: 768 inputs per side (colour, piece, square from that side's
// view) into one hidden layer of 256 shared by both sides, clipped to [0, 255] (and squared, in
// the second version of the file), and one output. The file holds the quantised integers exactly
// as inference uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nnue {

// The two layouts are the same; the version names the activation.
constexpr uint32_t FILE_VERSION_CRELU = 1;
constexpr uint32_t FILE_VERSION_SCRELU = 2;
constexpr int INPUTS = 768;
constexpr int HIDDEN = 256;
constexpr int QA = 255;    // activation ceiling, and the scale of the first layer
constexpr int QB = 64;     // scale of the output weights
constexpr int SCALE = 400; // output units to centipawns
constexpr size_t HEADER_BYTES = 16;
constexpr size_t FILE_BYTES =
    HEADER_BYTES + 2 * size_t(INPUTS) * HIDDEN + 2 * HIDDEN + 2 * 2 * HIDDEN + 4;

enum activation_t : uint8_t {
    CRELU,  // clamp(x, 0, QA): file version 1
    SCRELU, // clamp(x, 0, QA) squared, over QA after the output sum: file version 2
};

struct alignas(64) network_t {
    int16_t feature_weights[INPUTS * HIDDEN]; // row = input, contiguous over the hidden layer
    int16_t feature_bias[HIDDEN];
    int16_t output_weights[2 * HIDDEN]; // side to move first, then the other side
    int32_t output_bias;
    activation_t activation;
};

enum load_error_t {
    LOAD_OK = 0,
    LOAD_UNREADABLE,  // the file cannot be opened or read
    LOAD_NOT_A_FILE,  // a FIFO, a device or a directory: `found` is its platform_file_kind_t
    LOAD_NO_MEMORY,   // no room for a second network while the first stays in use
    LOAD_TRUNCATED,   // shorter than its header says
    LOAD_TOO_LONG,    // bytes after the output bias
    LOAD_BAD_MAGIC,   // not a network file
    LOAD_BAD_VERSION, // a layout this engine does not read
    LOAD_BAD_INPUTS,  // another architecture
    LOAD_BAD_HIDDEN,  // another architecture
};

struct load_result_t {
    load_error_t error;
    uint64_t found; // the size, version, inputs or hidden count read, where that is the fault
};

// Fills `net` from the bytes of a network file after checking every field; on any fault `net`
// is left untouched.
load_result_t network_load(network_t *net, const uint8_t *bytes, size_t size);
// The reason in words, e.g. "version 3, this engine reads versions 1 and 2".
std::string load_error_text(const load_result_t &result);

} // namespace nnue
