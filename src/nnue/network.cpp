/*
 * Turns the raw bytes of a network file into a network_t, and faults into text. network_load works
 * from the header inwards: it settles the version, checks each header field against its limits,
 * derives the one file size that shape allows, and only then allocates and reads the arrays. Each
 * fault comes back as an error code with one number, whose meaning depends on the code, and
 * load_error_text decodes that number again. The network is assembled in a local object and moved
 * to the caller as the last step, so the caller's network changes only on success.
 */
#include "nnue/network.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>

#include "platform/platform.h"

namespace nnue {

namespace {

// Little-endian fields, read byte by byte so that the host's order does not matter.
uint32_t read_u32(const uint8_t *p) {
    // Each byte is widened before its shift: left as int, a top byte of 128 or more shifted by 24
    // would reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The two bytes make 0 to 65535, and the final cast restores the sign: FF FF is 65535, then -1.
int16_t read_i16(const uint8_t *p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// Returns the position after the last value, so that consecutive arrays are read by chaining
// calls. It checks no bounds: network_load must have matched the file's size first.
const uint8_t *read_i16s(const uint8_t *p, int16_t *out, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 2) out[i] = read_i16(p);
    return p;
}

// Version 4's layout table follows the fields it shares with version 3.
constexpr size_t LAYOUT_AT = SHAPED_HEADER_BYTES;
static_assert(LAYOUT_AT + KING_LAYOUT_SQUARES == KING_BUCKETS_HEADER_BYTES);

// Compares unsigned, so a header value too large for int is refused here, before anything casts
// it.
bool hidden_fits(uint32_t h) {
    return h >= uint32_t(MIN_HIDDEN) && h <= uint32_t(MAX_HIDDEN) && h % HIDDEN_STEP == 0;
}

} // namespace

// May throw std::bad_alloc with the scalar fields already changed and only some arrays sized, so
// network_load calls it on a network not yet in use.
void network_t::shape(int hidden_units, int output_buckets, activation_t act,
                      int king_bucket_count) {
    hidden = hidden_units;
    buckets = output_buckets;
    activation = act;
    input_kind = king_bucket_count ? INPUT_KIND_KING_BUCKETS : INPUT_KIND_PIECE_SQUARE;
    // One block of rows even without king buckets, so the sizes below need no special case.
    king_buckets = king_bucket_count ? king_bucket_count : 1;
    std::fill(std::begin(king_layout), std::end(king_layout), uint8_t(0));
    // Widened before multiplying, so the product is not computed in int.
    feature_weights.assign(size_t(INPUTS) * size_t(king_buckets) * size_t(hidden), 0);
    feature_bias.assign(size_t(hidden), 0);
    output_weights.assign(size_t(buckets) * 2 * size_t(hidden), 0);
    output_bias.assign(size_t(buckets), 0);
}

size_t file_bytes(int version, int hidden, int buckets, int king_buckets) {
    const size_t header = version == FILE_VERSION_KING_BUCKETS ? KING_BUCKETS_HEADER_BYTES
                          : version == FILE_VERSION_SHAPED     ? SHAPED_HEADER_BYTES
                                                               : LEGACY_HEADER_BYTES;
    const size_t h = size_t(hidden), b = size_t(buckets);
    // Weights and hidden biases take 2 bytes each; an output bucket has 2 * h weights and one
    // 4-byte bias. With 768 inputs, h = 512, 8 buckets and one king bucket: 786432 + 1024 + 8 *
    // 2052 = 803872 bytes after the header.
    return header + 2 * size_t(INPUTS) * size_t(king_buckets) * h + 2 * h + b * (2 * 2 * h + 4);
}

size_t max_file_bytes() {
    return file_bytes(FILE_VERSION_KING_BUCKETS, MAX_HIDDEN, MAX_OUTPUT_BUCKETS, MAX_KING_BUCKETS);
}

load_result_t network_load(network_t *net, const uint8_t *bytes, size_t size) {
    // Must precede the reads of the magic and version. The longer headers get their own check once
    // the version is known.
    if (size < size_t(LEGACY_HEADER_BYTES)) return {LOAD_TRUNCATED, size};
    if (bytes[0] != 'Q' || bytes[1] != 'N' || bytes[2] != 'N' || bytes[3] != 'U')
        return {LOAD_BAD_MAGIC, 0};
    const uint32_t version = read_u32(bytes + 4);
    // A king_buckets of 0 also marks the kind further down: file_bytes is then given 1, shape
    // picks the piece-square kind and no layout is copied.
    uint32_t hidden = LEGACY_HIDDEN, buckets = 1, king_buckets = 0; // 0: by piece and square
    activation_t activation = version == FILE_VERSION_SCRELU ? SCRELU : CRELU;
    size_t header = LEGACY_HEADER_BYTES;
    if (version == FILE_VERSION_CRELU || version == FILE_VERSION_SCRELU) {
        // The old layout names its inputs and hidden size, which must be the fixed ones.
        if (const uint32_t v = read_u32(bytes + 8); v != uint32_t(INPUTS))
            return {LOAD_BAD_INPUTS, v};
        if (const uint32_t v = read_u32(bytes + 12); v != uint32_t(LEGACY_HIDDEN))
            return {LOAD_BAD_HIDDEN, v};
    } else if (version == FILE_VERSION_SHAPED || version == FILE_VERSION_KING_BUCKETS) {
        const bool bucketed = version == FILE_VERSION_KING_BUCKETS;
        header = bucketed ? KING_BUCKETS_HEADER_BYTES : SHAPED_HEADER_BYTES;
        if (size < header) return {LOAD_TRUNCATED, size};
        // kind, inputs, hidden, buckets, activation, then a reserved zero (version 3) or the
        // king buckets and their layout (version 4)
        if (const uint32_t v = read_u32(bytes + 8);
            v != uint32_t(bucketed ? INPUT_KIND_KING_BUCKETS : INPUT_KIND_PIECE_SQUARE))
            return {LOAD_BAD_INPUT_KIND, v};
        if (const uint32_t v = read_u32(bytes + 12); v != uint32_t(INPUTS))
            return {LOAD_BAD_INPUTS, v};
        hidden = read_u32(bytes + 16);
        if (!hidden_fits(hidden)) return {LOAD_BAD_HIDDEN, hidden};
        buckets = read_u32(bytes + 20);
        if (buckets < 1 || buckets > uint32_t(MAX_OUTPUT_BUCKETS))
            return {LOAD_BAD_BUCKETS, buckets};
        const uint32_t act = read_u32(bytes + 24);
        if (act != uint32_t(ACTIVATION_CRELU) && act != uint32_t(ACTIVATION_SCRELU))
            return {LOAD_BAD_ACTIVATION, act};
        activation = act == uint32_t(ACTIVATION_SCRELU) ? SCRELU : CRELU;
        if (!bucketed) {
            if (const uint32_t v = read_u32(bytes + 28); v != 0) return {LOAD_BAD_VERSION, version};
        } else {
            king_buckets = read_u32(bytes + 28);
            if (king_buckets < 1 || king_buckets > uint32_t(MAX_KING_BUCKETS))
                return {LOAD_BAD_KING_BUCKETS, king_buckets};
            // Each entry must be below the bucket count. Square 5 naming bucket 9 is reported as 5
            // * 256 + 9 = 1289.
            for (int s = 0; s < KING_LAYOUT_SQUARES; ++s)
                if (const uint8_t b = bytes[LAYOUT_AT + s]; b >= king_buckets)
                    return {LOAD_BAD_KING_LAYOUT, uint64_t(s) * 256 + b};
        }
    } else {
        return {LOAD_BAD_VERSION, version};
    }
    // The casts to int are lossless, as every value has passed its limit by now. The size must
    // match exactly, which is what lets the reads below go without bounds checks.
    const size_t expected =
        file_bytes(int(version), int(hidden), int(buckets), king_buckets ? int(king_buckets) : 1);
    if (size < expected) return {LOAD_TRUNCATED, size};
    if (size > expected) return {LOAD_TOO_LONG, size};

    const uint8_t *p = bytes + header;
    network_t fresh;
    try {
        fresh.shape(int(hidden), int(buckets), activation, int(king_buckets));
    } catch (const std::bad_alloc &) { return {LOAD_NO_MEMORY, 0}; }
    // Has to follow shape, which zeroes the layout.
    if (king_buckets)
        std::copy(bytes + LAYOUT_AT, bytes + LAYOUT_AT + KING_LAYOUT_SQUARES, fresh.king_layout);
    // The file's order is fixed: feature weights, feature biases, output weights, output biases,
    // with p carried from one to the next.
    p = read_i16s(p, fresh.feature_weights.data(), fresh.feature_weights.size());
    p = read_i16s(p, fresh.feature_bias.data(), fresh.feature_bias.size());
    p = read_i16s(p, fresh.output_weights.data(), fresh.output_weights.size());
    for (int32_t &b : fresh.output_bias) {
        b = int32_t(read_u32(p));
        p += 4;
    }
    // v * weight is a 16-bit product in the squared activation's kernels: a file whose weights
    // would make it wrap evaluates to nonsense, so it is refused.
    if (activation == SCRELU)
        for (const int16_t w : fresh.output_weights)
            if (std::abs(int(w)) > SCRELU_MAX_OUTPUT_WEIGHT)
                return {LOAD_BAD_WEIGHTS, uint64_t(int64_t(w))};
    *net = std::move(fresh);
    return {LOAD_OK, 0};
}

// The texts built in the local buffer are copied into the returned string, and snprintf cuts a
// longer one at the buffer's size.
std::string load_error_text(const load_result_t &r) {
    char text[160];
    // Matches %llu on platforms where uint64_t is another type.
    const unsigned long long found = r.found;
    switch (r.error) {
    case LOAD_OK: return "loaded";
    case LOAD_UNREADABLE: return "the file cannot be read";
    case LOAD_NOT_A_FILE: return platform_file_kind_text(platform_file_kind_t(r.found));
    case LOAD_NO_MEMORY: return "no memory to load it";
    case LOAD_TRUNCATED:
        snprintf(text, sizeof text, "truncated: %llu bytes, fewer than its header needs", found);
        return text;
    case LOAD_TOO_LONG:
        snprintf(text, sizeof text, "wrong size: %llu bytes, more than its header says", found);
        return text;
    case LOAD_BAD_MAGIC: return "not a Quarn network (wrong magic)";
    case LOAD_BAD_VERSION:
        snprintf(text, sizeof text, "version %llu, this engine reads versions %d to %d", found,
                 FILE_VERSION_CRELU, FILE_VERSION_KING_BUCKETS);
        return text;
    case LOAD_BAD_INPUTS:
        snprintf(text, sizeof text,
                 "inputs %llu, this engine reads %d inputs by piece and square (per king bucket)",
                 found, INPUTS);
        return text;
    case LOAD_BAD_INPUT_KIND:
        snprintf(text, sizeof text,
                 "input kind %llu, this engine reads kind %d (by piece and square) in version %d "
                 "and kind %d (by king bucket) in version %d",
                 found, INPUT_KIND_PIECE_SQUARE, FILE_VERSION_SHAPED, INPUT_KIND_KING_BUCKETS,
                 FILE_VERSION_KING_BUCKETS);
        return text;
    case LOAD_BAD_KING_BUCKETS:
        snprintf(text, sizeof text, "%llu king buckets, this engine reads 1 to %d", found,
                 MAX_KING_BUCKETS);
        return text;
    // Undoes the packing of network_load: 1289 gives entry 5 and bucket 9.
    case LOAD_BAD_KING_LAYOUT:
        snprintf(text, sizeof text,
                 "king layout entry %llu names bucket %llu, beyond the file's king buckets",
                 found / 256, found % 256);
        return text;
    case LOAD_BAD_HIDDEN:
        snprintf(text, sizeof text,
                 "%llu hidden units, this engine reads %d to %d in steps of %d (%d in versions "
                 "1 and 2)",
                 found, MIN_HIDDEN, MAX_HIDDEN, HIDDEN_STEP, LEGACY_HIDDEN);
        return text;
    case LOAD_BAD_BUCKETS:
        snprintf(text, sizeof text, "%llu output buckets, this engine reads 1 to %d", found,
                 MAX_OUTPUT_BUCKETS);
        return text;
    case LOAD_BAD_ACTIVATION:
        snprintf(text, sizeof text, "activation %llu, this engine reads %d (CReLU) and %d (SCReLU)",
                 found, ACTIVATION_CRELU, ACTIVATION_SCRELU);
        return text;
    case LOAD_BAD_WEIGHTS:
        // The weight was sign-extended into the unsigned field, so casting back recovers a
        // negative one such as -300.
        snprintf(text, sizeof text, "SCReLU output weight %lld beyond +-%d", (long long)r.found,
                 SCRELU_MAX_OUTPUT_WEIGHT);
        return text;
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown fault";
}

std::string shape_text(const network_t &net) {
    char text[80];
    const int n = snprintf(text, sizeof text, "%dx2-%d-%d %s", INPUTS, net.hidden, net.buckets,
                           net.activation == SCRELU ? "SCReLU" : "CReLU");
    // The suffix starts at n, over the first part's terminator. Three integers of 11 characters
    // would make n 44 and the whole text 70, so both fit the 80 bytes.
    if (net.input_kind == INPUT_KIND_KING_BUCKETS)
        snprintf(text + n, sizeof text - size_t(n), ", %d king buckets", net.king_buckets);
    return text;
}

} // namespace nnue
