#include "nnue/network.h"

#include <cstdio>

#include "platform/platform.h"

namespace nnue {

namespace {

// Little-endian fields, read byte by byte so that the host's order does not matter.
uint32_t read_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int16_t read_i16(const uint8_t *p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

const uint8_t *read_i16s(const uint8_t *p, int16_t *out, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 2) out[i] = read_i16(p);
    return p;
}

} // namespace

load_result_t network_load(network_t *net, const uint8_t *bytes, size_t size) {
    if (size < HEADER_BYTES) return {LOAD_TRUNCATED, size};
    if (bytes[0] != 'Q' || bytes[1] != 'N' || bytes[2] != 'N' || bytes[3] != 'U')
        return {LOAD_BAD_MAGIC, 0};
    const uint32_t version = read_u32(bytes + 4);
    if (version != FILE_VERSION_CRELU && version != FILE_VERSION_SCRELU)
        return {LOAD_BAD_VERSION, version};
    if (const uint32_t v = read_u32(bytes + 8); v != uint32_t(INPUTS)) return {LOAD_BAD_INPUTS, v};
    if (const uint32_t v = read_u32(bytes + 12); v != uint32_t(HIDDEN)) return {LOAD_BAD_HIDDEN, v};
    if (size < FILE_BYTES) return {LOAD_TRUNCATED, size};
    if (size > FILE_BYTES) return {LOAD_TOO_LONG, size};

    const uint8_t *p = bytes + HEADER_BYTES;
    p = read_i16s(p, net->feature_weights, size_t(INPUTS) * HIDDEN);
    p = read_i16s(p, net->feature_bias, HIDDEN);
    p = read_i16s(p, net->output_weights, 2 * HIDDEN);
    net->output_bias = int32_t(read_u32(p));
    net->activation = version == FILE_VERSION_SCRELU ? SCRELU : CRELU;
    return {LOAD_OK, 0};
}

std::string load_error_text(const load_result_t &r) {
    char text[128];
    const unsigned long long found = r.found;
    switch (r.error) {
    case LOAD_OK: return "loaded";
    case LOAD_UNREADABLE: return "the file cannot be read";
    case LOAD_NOT_A_FILE: return platform_file_kind_text(platform_file_kind_t(r.found));
    case LOAD_NO_MEMORY: return "no memory to load it";
    case LOAD_TRUNCATED:
        snprintf(text, sizeof text, "truncated: %llu bytes, a network has %llu", found,
                 (unsigned long long)FILE_BYTES);
        return text;
    case LOAD_TOO_LONG:
        snprintf(text, sizeof text, "wrong size: more than the %llu bytes of a network",
                 (unsigned long long)FILE_BYTES);
        return text;
    case LOAD_BAD_MAGIC: return "not a Quarn network (wrong magic)";
    case LOAD_BAD_VERSION:
        snprintf(text, sizeof text, "version %llu, this engine reads versions %u and %u", found,
                 FILE_VERSION_CRELU, FILE_VERSION_SCRELU);
        return text;
    case LOAD_BAD_INPUTS:
        snprintf(text, sizeof text, "architecture with %llu inputs, not %d", found, INPUTS);
        return text;
    case LOAD_BAD_HIDDEN:
        snprintf(text, sizeof text, "architecture with %llu hidden units, not %d", found, HIDDEN);
        return text;
    }
    return "unknown fault";
}

} // namespace nnue
