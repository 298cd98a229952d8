#include "support/nnue_networks.h"

#include <cstring>

#include "nnue/embedded.h"

std::unique_ptr<nnue::network_t> random_network(uint64_t seed, int range,
                                                nnue::activation_t activation) {
    auto net = std::make_unique<nnue::network_t>();
    net->activation = activation;
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> weight(-range, range);
    for (int16_t &w : net->feature_weights) w = int16_t(weight(rng));
    for (int16_t &w : net->feature_bias) w = int16_t(weight(rng));
    for (int16_t &w : net->output_weights) w = int16_t(weight(rng));
    net->output_bias = int32_t(std::uniform_int_distribution<int>(-100000, 100000)(rng));
    return net;
}

namespace {

void put_u32(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

void put_i16s(std::vector<uint8_t> *out, const int16_t *v, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out->push_back(uint8_t(uint16_t(v[i])));
        out->push_back(uint8_t(uint16_t(v[i]) >> 8));
    }
}

} // namespace

std::vector<uint8_t> network_file(const nnue::network_t &net) {
    std::vector<uint8_t> out = {'Q', 'N', 'N', 'U'};
    put_u32(&out, net.activation == nnue::SCRELU ? 2 : 1);
    put_u32(&out, 768);
    put_u32(&out, 256);
    put_i16s(&out, net.feature_weights, 768 * 256);
    put_i16s(&out, net.feature_bias, 256);
    put_i16s(&out, net.output_weights, 512);
    put_u32(&out, uint32_t(net.output_bias));
    return out;
}

std::unique_ptr<nnue::network_t> embedded_network() {
    auto net = std::make_unique<nnue::network_t>();
    if (nnue::network_load(net.get(), QuarnEmbeddedNetwork, QuarnEmbeddedNetworkSize).error !=
        nnue::LOAD_OK)
        return nullptr;
    return net;
}

int32_t reference_cp(const nnue::network_t &net, const board_t *board) {
    int64_t hidden[2][256];
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 256; ++i) hidden[side][i] = net.feature_bias[i];
        for (int s = 0; s < 64; ++s) {
            const int piece = board->squares[s];
            if (!piece) continue;
            const int colour = piece >> 3, type = (piece & 7) - 1;
            const int square = side == 0 ? s : (7 - s / 8) * 8 + s % 8;
            const int input = (colour == side ? 0 : 384) + type * 64 + square;
            for (int i = 0; i < 256; ++i)
                hidden[side][i] = int16_t(hidden[side][i] + net.feature_weights[input * 256 + i]);
        }
    }
    const int us = board->side_to_move, them = 1 - us;
    const bool squared = net.activation == nnue::SCRELU;
    int64_t sum = 0;
    for (int i = 0; i < 256; ++i) {
        const int64_t a = hidden[us][i] < 0 ? 0 : hidden[us][i] > 255 ? 255 : hidden[us][i];
        const int64_t b = hidden[them][i] < 0 ? 0 : hidden[them][i] > 255 ? 255 : hidden[them][i];
        if (squared)
            sum += a * int16_t(a * net.output_weights[i]) +
                   b * int16_t(b * net.output_weights[256 + i]);
        else
            sum += a * net.output_weights[i] + b * net.output_weights[256 + i];
    }
    int64_t out = int64_t(int32_t(uint32_t(uint64_t(sum))));
    if (squared) out /= 255;
    out += net.output_bias;
    return int32_t(out * 400 / (255 * 64));
}
