// The network's shape: its limits, its integer scales and its file layout. This is the one place
// they are stated; the trainer and the placeholder tool read the `constexpr int` lines of this
// file (tools/nnue/shape.py), so keep each of them on one line with a plain number.
#pragma once

namespace nnue {

// Inputs, one set per side: colour (own, other) x piece type x square from that side's view. The
// input kind, as the file header names it: by piece and square alone, or with one such set of
// INPUTS per bucket of the own king's square, the board mirrored so that the king stands on files
// a-d (a layout table of KING_LAYOUT_SQUARES entries, relative rank * 4 + file, gives the bucket).
constexpr int INPUTS = 768;
constexpr int INPUT_KIND_PIECE_SQUARE = 1;
constexpr int INPUT_KIND_KING_BUCKETS = 2;
constexpr int MAX_KING_BUCKETS = 16;
constexpr int KING_LAYOUT_SQUARES = 32;

// The integer scales: activations clamp to [0, QA], output weights carry QB, and the output is
// SCALE centipawns per unit of the trained (win-probability) logit.
constexpr int QA = 255;
constexpr int QB = 64;
constexpr int SCALE = 400;

// The hidden layer's size is a multiple of HIDDEN_STEP (every kernel's block) within these bounds.
constexpr int HIDDEN_STEP = 32;
constexpr int MIN_HIDDEN = 32;
constexpr int MAX_HIDDEN = 1024;
// The output is one of this many heads, chosen by the piece count (output_bucket).
constexpr int MAX_OUTPUT_BUCKETS = 8;
// With the squared activation, v * weight must fit 16 bits for every v in [0, QA].
constexpr int SCRELU_MAX_OUTPUT_WEIGHT = 128;

// File versions: 1 (clipped ReLU) and 2 (squared) hold 256 hidden units and one output; version 3
// states its shape in its header; version 4 is version 3 with king buckets, its header adding
// their count and layout table (docs/network-format.md).
constexpr int FILE_VERSION_CRELU = 1;
constexpr int FILE_VERSION_SCRELU = 2;
constexpr int FILE_VERSION_SHAPED = 3;
constexpr int FILE_VERSION_KING_BUCKETS = 4;
constexpr int LEGACY_HIDDEN = 256;
constexpr int LEGACY_HEADER_BYTES = 16;
constexpr int SHAPED_HEADER_BYTES = 32;
constexpr int KING_BUCKETS_HEADER_BYTES = 64;
// Version 3's activation field.
constexpr int ACTIVATION_CRELU = 0;
constexpr int ACTIVATION_SCRELU = 1;

// The output head of a position with `pieces` pieces (kings included): equal ranges of the piece
// count from 2 to 33, the last head taking any more a lenient set-up may hold.
constexpr int output_bucket(int pieces, int buckets) {
    const int b = (pieces - 2) * buckets / 32;
    return b < 0 ? 0 : b >= buckets ? buckets - 1 : b;
}

} // namespace nnue
