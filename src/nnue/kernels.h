// The integer kernels of the network, in a plain version and in SSE2 and AVX2 versions picked at
// compile time. Sums wrap at 16 bits in the hidden layer and at 32 bits in the output, and the
// squared activation's v * weight at 16 bits, in every version, so all of them give the same
// integers whatever the weights: a build's node counts do not depend on its instruction set.
#pragma once

#include <cstdint>

#include "nnue/network.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace nnue {

// The rows of the inputs that a refresh or an update adds and subtracts.
struct row_list_t {
    const int16_t *rows[32];
    int count;
};

struct plain {

    static int16_t wrap16(int v) { return int16_t(uint16_t(unsigned(v))); }

    // out = bias + every row of `adds`.
    static void refresh(int16_t *out, const int16_t *bias, const row_list_t &adds) {
        for (int i = 0; i < HIDDEN; ++i) {
            int16_t v = bias[i];
            for (int k = 0; k < adds.count; ++k) v = wrap16(v + adds.rows[k][i]);
            out[i] = v;
        }
    }

    // out = in + the rows of `adds` - the rows of `subs`.
    static void update(int16_t *out, const int16_t *in, const row_list_t &adds,
                       const row_list_t &subs) {
        for (int i = 0; i < HIDDEN; ++i) {
            int16_t v = in[i];
            for (int k = 0; k < adds.count; ++k) v = wrap16(v + adds.rows[k][i]);
            for (int k = 0; k < subs.count; ++k) v = wrap16(v - subs.rows[k][i]);
            out[i] = v;
        }
    }

    // Sum of clamp(us, 0, QA) * weights[0..H) + clamp(them, 0, QA) * weights[H..2H), wrapping at 32
    // bits.
    static int32_t output(const int16_t *us, const int16_t *them, const int16_t *weights) {
        uint32_t sum = 0;
        for (int i = 0; i < HIDDEN; ++i) {
            const int a = us[i] < 0 ? 0 : us[i] > QA ? QA : us[i];
            const int b = them[i] < 0 ? 0 : them[i] > QA ? QA : them[i];
            sum += uint32_t(a * weights[i]) + uint32_t(b * weights[HIDDEN + i]);
        }
        return int32_t(sum);
    }

    // Sum of v * int16(v * weight) over v = clamp(us, 0, QA) with weights[0..H) and v =
    // clamp(them, 0, QA) with weights[H..2H), wrapping at 32 bits. The trainer keeps |weight| <=
    // 127, so that v * weight fits 16 bits and v^2 * weight needs no wider lanes than CReLU's.
    static int32_t output_screlu(const int16_t *us, const int16_t *them, const int16_t *weights) {
        uint32_t sum = 0;
        for (int i = 0; i < HIDDEN; ++i) {
            const int a = us[i] < 0 ? 0 : us[i] > QA ? QA : us[i];
            const int b = them[i] < 0 ? 0 : them[i] > QA ? QA : them[i];
            sum += uint32_t(a * wrap16(a * weights[i])) +
                   uint32_t(b * wrap16(b * weights[HIDDEN + i]));
        }
        return int32_t(sum);
    }
};

#if defined(__SSE2__)
struct sse2 {

    static constexpr int LANES = 8;

    static void refresh(int16_t *out, const int16_t *bias, const row_list_t &adds) {
        for (int c = 0; c < HIDDEN; c += LANES) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bias + c));
            for (int k = 0; k < adds.count; ++k)
                v = _mm_add_epi16(
                    v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(adds.rows[k] + c)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), v);
        }
    }

    static void update(int16_t *out, const int16_t *in, const row_list_t &adds,
                       const row_list_t &subs) {
        for (int c = 0; c < HIDDEN; c += LANES) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + c));
            for (int k = 0; k < adds.count; ++k)
                v = _mm_add_epi16(
                    v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(adds.rows[k] + c)));
            for (int k = 0; k < subs.count; ++k)
                v = _mm_sub_epi16(
                    v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(subs.rows[k] + c)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), v);
        }
    }

    static int32_t output(const int16_t *us, const int16_t *them, const int16_t *weights) {
        __m128i sum = _mm_setzero_si128();
        for (int c = 0; c < HIDDEN; c += LANES) {
            const __m128i a = clamped(us + c), b = clamped(them + c);
            // Pairs of products of at most 255 * 32768 each: the pair sums fit 32 bits.
            sum = _mm_add_epi32(
                sum,
                _mm_madd_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + c))));
            sum = _mm_add_epi32(sum,
                                _mm_madd_epi16(b, _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                                                      weights + HIDDEN + c))));
        }
        return horizontal_sum(sum);
    }

    static int32_t output_screlu(const int16_t *us, const int16_t *them, const int16_t *weights) {
        __m128i sum = _mm_setzero_si128();
        for (int c = 0; c < HIDDEN; c += LANES) {
            const __m128i a = clamped(us + c), b = clamped(them + c);
            // v * weight in 16 bits, then pairs of products of at most 255 * 32768 each.
            const __m128i aw =
                _mm_mullo_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + c)));
            const __m128i bw = _mm_mullo_epi16(
                b, _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + HIDDEN + c)));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(a, aw));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(b, bw));
        }
        return horizontal_sum(sum);
    }

    // The activations clamp(acc, 0, QA) of one block of the hidden layer.
    static __m128i clamped(const int16_t *acc) {
        return _mm_min_epi16(_mm_max_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(acc)),
                                           _mm_setzero_si128()),
                             _mm_set1_epi16(QA));
    }

    static int32_t horizontal_sum(__m128i sum) {
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(sum);
    }
};
#endif

#if defined(__AVX2__)
struct avx2 {

    static constexpr int LANES = 16;

    static void refresh(int16_t *out, const int16_t *bias, const row_list_t &adds) {
        for (int c = 0; c < HIDDEN; c += LANES) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bias + c));
            for (int k = 0; k < adds.count; ++k)
                v = _mm256_add_epi16(
                    v, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(adds.rows[k] + c)));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + c), v);
        }
    }

    static void update(int16_t *out, const int16_t *in, const row_list_t &adds,
                       const row_list_t &subs) {
        for (int c = 0; c < HIDDEN; c += LANES) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + c));
            for (int k = 0; k < adds.count; ++k)
                v = _mm256_add_epi16(
                    v, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(adds.rows[k] + c)));
            for (int k = 0; k < subs.count; ++k)
                v = _mm256_sub_epi16(
                    v, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(subs.rows[k] + c)));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + c), v);
        }
    }

    static int32_t output(const int16_t *us, const int16_t *them, const int16_t *weights) {
        __m256i sum = _mm256_setzero_si256();
        for (int c = 0; c < HIDDEN; c += LANES) {
            const __m256i a = clamped(us + c), b = clamped(them + c);
            sum = _mm256_add_epi32(
                sum, _mm256_madd_epi16(
                         a, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + c))));
            sum = _mm256_add_epi32(
                sum, _mm256_madd_epi16(b, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(
                                              weights + HIDDEN + c))));
        }
        return horizontal_sum(sum);
    }

    static int32_t output_screlu(const int16_t *us, const int16_t *them, const int16_t *weights) {
        __m256i sum = _mm256_setzero_si256();
        for (int c = 0; c < HIDDEN; c += LANES) {
            const __m256i a = clamped(us + c), b = clamped(them + c);
            const __m256i aw = _mm256_mullo_epi16(
                a, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + c)));
            const __m256i bw = _mm256_mullo_epi16(
                b, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + HIDDEN + c)));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(a, aw));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(b, bw));
        }
        return horizontal_sum(sum);
    }

    // The activations clamp(acc, 0, QA) of one block of the hidden layer.
    static __m256i clamped(const int16_t *acc) {
        return _mm256_min_epi16(
            _mm256_max_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(acc)),
                             _mm256_setzero_si256()),
            _mm256_set1_epi16(QA));
    }

    static int32_t horizontal_sum(__m256i sum) {
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(s);
    }
};
#endif

// The kernels this build evaluates with.
#if defined(__AVX2__)
using simd = avx2;
constexpr const char *SIMD_NAME = "AVX2";
#elif defined(__SSE2__)
using simd = sse2;
constexpr const char *SIMD_NAME = "SSE2";
#else
using simd = plain;
constexpr const char *SIMD_NAME = "plain";
#endif

} // namespace nnue
