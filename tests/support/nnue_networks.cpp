/*
 * Makes networks from seeded draws or loaded bytes, writes them out as file bytes, and evaluates a
 * board in plain scalar arithmetic. Both loading functions return null unless nnue::network_load
 * reports LOAD_OK. The writer and reference_cp rely on the same layout: `hidden` weights per
 * input, then for each output head 2 * hidden weights and one bias.
 */
#include "support/nnue_networks.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"

// One generator feeds every draw in a fixed order, so a build gives the same network for the same
// arguments. Reordering the loops or adding a draw changes the networks that existing seeds stand
// for.
std::unique_ptr<nnue::network_t> random_network(uint64_t seed, int range,
                                                nnue::activation_t activation, int hidden,
                                                int buckets, int king_buckets) {
    auto net = std::make_unique<nnue::network_t>();
    net->shape(hidden, buckets, activation, king_buckets);
    std::mt19937_64 rng(seed);
    // Buckets scattered over the squares: most king moves change them.
    if (king_buckets)
        for (uint8_t &b : net->king_layout) b = uint8_t(rng() % uint64_t(king_buckets));
    std::uniform_int_distribution<int> weight(-range, range);
    for (int16_t &w : net->feature_weights) w = int16_t(weight(rng));
    for (int16_t &w : net->feature_bias) w = int16_t(weight(rng));
    // Squared activation stores v * weight in an int16: at v = 255 a weight of 129 gives 32895,
    // which wraps to -32641.
    const int outputRange =
        activation == nnue::SCRELU ? std::min(range, nnue::SCRELU_MAX_OUTPUT_WEIGHT) : range;
    std::uniform_int_distribution<int> output(-outputRange, outputRange);
    for (int16_t &w : net->output_weights) w = int16_t(output(rng));
    for (int32_t &b : net->output_bias)
        b = int32_t(std::uniform_int_distribution<int>(-100000, 100000)(rng));
    return net;
}

namespace {

// Low byte first on any host: 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

void put_i16s(std::vector<uint8_t> *out, const std::vector<int16_t> &v) {
    for (const int16_t x : v) {
        out->push_back(uint8_t(uint16_t(x)));
        out->push_back(uint8_t(uint16_t(x) >> 8));
    }
}

} // namespace

// The legacy header is 16 bytes and has no field for the head count or input kind. The newer one
// is 32 bytes, followed by the king layout if there are king buckets.
std::vector<uint8_t> network_file(const nnue::network_t &net, bool legacy) {
    std::vector<uint8_t> out = {'Q', 'N', 'N', 'U'};
    const bool squared = net.activation == nnue::SCRELU;
    if (legacy) {
        put_u32(&out, squared ? nnue::FILE_VERSION_SCRELU : nnue::FILE_VERSION_CRELU);
        put_u32(&out, nnue::INPUTS);
        put_u32(&out, uint32_t(net.hidden));
    } else {
        const bool kings = net.input_kind == nnue::INPUT_KIND_KING_BUCKETS;
        put_u32(&out, kings ? nnue::FILE_VERSION_KING_BUCKETS : nnue::FILE_VERSION_SHAPED);
        put_u32(&out, uint32_t(net.input_kind));
        put_u32(&out, nnue::INPUTS);
        put_u32(&out, uint32_t(net.hidden));
        put_u32(&out, uint32_t(net.buckets));
        put_u32(&out, squared ? nnue::ACTIVATION_SCRELU : nnue::ACTIVATION_CRELU);
        if (kings) {
            put_u32(&out, uint32_t(net.king_buckets));
            out.insert(out.end(), std::begin(net.king_layout), std::end(net.king_layout));
        } else {
            // The king bucket count keeps its place in the header even when there is none, so the
            // weights start at byte 32.
            put_u32(&out, 0);
        }
    }
    put_i16s(&out, net.feature_weights);
    put_i16s(&out, net.feature_bias);
    put_i16s(&out, net.output_weights);
    for (const int32_t b : net.output_bias) put_u32(&out, uint32_t(b));
    return out;
}

std::unique_ptr<nnue::network_t> embedded_network() {
    auto net = std::make_unique<nnue::network_t>();
    const platform_blob_t blob = platform_embedded_network();
    if (nnue::network_load(net.get(), blob.bytes, blob.size).error != nnue::LOAD_OK) return nullptr;
    return net;
}

std::unique_ptr<nnue::network_t> data_network(const char *name) {
    std::ifstream file(std::string(QUARN_DATA_DIR) + "/nnue/" + name, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty vector, which goes to the loader like any other.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    auto net = std::make_unique<nnue::network_t>();
    if (nnue::network_load(net.get(), bytes.data(), bytes.size()).error != nnue::LOAD_OK)
        return nullptr;
    return net;
}

int64_t reference_cp(const nnue::network_t &net, const board_t *board) {
    const int h = net.hidden;
    std::vector<int64_t> hidden[2] = {std::vector<int64_t>(size_t(h)),
                                      std::vector<int64_t>(size_t(h))};
    int pieces = 0;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < h; ++i) hidden[side][size_t(i)] = net.feature_bias[size_t(i)];
        for (int s = 0; s < 64; ++s) {
            const int piece = board->squares[s];
            if (!piece) continue;
            // Both passes visit every piece, so only the first one counts.
            pieces += side == 0;
            const int colour = piece >> 3, type = (piece & 7) - 1;
            // Side 1 sees the board with its ranks flipped: square 12 becomes 52.
            const int square = side == 0 ? s : (7 - s / 8) * 8 + s % 8;
            // A side's own pieces take inputs 0 to 383, the other side's 384 to 767. For side 1, a
            // piece of code 1 on square 12 is input 384 + 0 + 52 = 436.
            const int input = (colour == side ? 0 : 384) + type * 64 + square;
            for (int i = 0; i < h; ++i)
                hidden[side][size_t(i)] =
                    int16_t(hidden[side][size_t(i)] + net.feature_weights[size_t(input * h + i)]);
        }
    }
    // Equal ranges of the piece count from 2 to 33 per head, written out apart from the engine's.
    const int bucket = std::clamp((pieces - 2) * net.buckets / 32, 0, net.buckets - 1);
    // With 4 heads, ten pieces pick head (10 - 2) * 4 / 32 = 1, whose weights start at 2 * h. The
    // first h belong to the side to move.
    const int16_t *o = net.output_weights.data() + size_t(bucket) * 2 * size_t(h);
    const int us = board->side_to_move, them = 1 - us;
    const bool squared = net.activation == nnue::SCRELU;
    int64_t sum = 0;
    for (int i = 0; i < h; ++i) {
        const int64_t a = std::clamp<int64_t>(hidden[us][size_t(i)], 0, 255);
        const int64_t b = std::clamp<int64_t>(hidden[them][size_t(i)], 0, 255);
        if (squared)
            sum += a * int16_t(a * o[i]) + b * int16_t(b * o[h + i]);
        else
            sum += a * o[i] + b * o[h + i];
    }
    // Squared terms carry one more factor of 255, which must go before the bias is added.
    if (squared) sum /= 255;
    sum += net.output_bias[size_t(bucket)];
    // A sum of 255 * 64 = 16320 is 400 centipawns; -40 gives 0, not -1.
    return sum * 400 / (255 * 64);
}
