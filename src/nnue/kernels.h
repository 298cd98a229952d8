// The integer kernels of the network, in a plain version and in SSE2, AVX2, AVX-512 and AVX-512
// VNNI versions picked at compile time by the instruction set the build targets (`-march=native`
// takes the host's; a portable build has SSE2). The hidden layer's sums wrap at 16 bits in every
// version; the output sums are exact (32-bit lanes over blocks small enough never to overflow, then
// 64 bits), so all versions give the same integers whatever the weights: a build's node counts do
// not depend on its instruction set. The hidden size is a multiple of HIDDEN_STEP, which every
// block divides.
#pragma once

#include <cstdint>

#include "nnue/shape.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace nnue {

// The rows of the inputs that a refresh or an update adds and subtracts.
struct row_list_t {
    const int16_t *rows[32];
    int count;
};

// One 32-bit lane of an output block takes at most 4 products of 255 * 32768 per step (two
// madd pairs, one per side): 32 steps stay below 2^31.
constexpr int OUTPUT_BLOCK_STEPS = 32;

struct plain {

    static constexpr const char *NAME = "plain";

    static int16_t wrap16(int v) { return int16_t(uint16_t(unsigned(v))); }
    static int clamp(int v) { return v < 0 ? 0 : v > QA ? QA : v; }

    // out = bias + every row of `adds`.
    static void refresh(int16_t *out, const int16_t *bias, const row_list_t &adds, int hidden) {
        for (int i = 0; i < hidden; ++i) {
            int16_t v = bias[i];
            for (int k = 0; k < adds.count; ++k) v = wrap16(v + adds.rows[k][i]);
            out[i] = v;
        }
    }

    // out = in + the rows of `adds` - the rows of `subs`.
    static void update(int16_t *out, const int16_t *in, const row_list_t &adds,
                       const row_list_t &subs, int hidden) {
        for (int i = 0; i < hidden; ++i) {
            int16_t v = in[i];
            for (int k = 0; k < adds.count; ++k) v = wrap16(v + adds.rows[k][i]);
            for (int k = 0; k < subs.count; ++k) v = wrap16(v - subs.rows[k][i]);
            out[i] = v;
        }
    }

    // Sum of clamp(us) * weights[0..H) + clamp(them) * weights[H..2H), exact.
    static int64_t output(const int16_t *us, const int16_t *them, const int16_t *weights,
                          int hidden) {
        int64_t sum = 0;
        for (int i = 0; i < hidden; ++i)
            sum += clamp(us[i]) * weights[i] + clamp(them[i]) * weights[hidden + i];
        return sum;
    }

    // Sum of v * int16(v * weight) over v = clamp(us) with weights[0..H) and v = clamp(them) with
    // weights[H..2H), exact. The loader keeps |weight| <= SCRELU_MAX_OUTPUT_WEIGHT, so that the
    // 16-bit product never wraps in a loaded network.
    static int64_t output_screlu(const int16_t *us, const int16_t *them, const int16_t *weights,
                                 int hidden) {
        int64_t sum = 0;
        for (int i = 0; i < hidden; ++i) {
            const int a = clamp(us[i]), b = clamp(them[i]);
            sum += a * wrap16(a * weights[i]) + b * wrap16(b * weights[hidden + i]);
        }
        return sum;
    }
};

// The output sum of a SIMD kernel set K: K's 32-bit lanes over blocks of OUTPUT_BLOCK_STEPS
// steps, which cannot overflow, added up in 64 bits.
template <class K, bool SQUARED>
int64_t blocked_output(const int16_t *us, const int16_t *them, const int16_t *weights, int hidden) {
    constexpr int BLOCK = OUTPUT_BLOCK_STEPS * K::LANES;
    int64_t total = 0;
    for (int block = 0; block < hidden; block += BLOCK) {
        const int end = block + BLOCK < hidden ? block + BLOCK : hidden;
        auto s = K::zero();
        for (int c = block; c < end; c += K::LANES)
            s = K::template step<SQUARED>(s, us, them, weights, hidden, c);
        total += K::lanes_sum(s);
    }
    return total;
}

// No rows: what a refresh subtracts.
inline constexpr row_list_t NO_ROWS{};

// The hidden sums of a SIMD kernel set K, K::LANES units at a time: `from` plus the rows of `adds`
// minus the rows of `subs`. ADDS and SUBS (when not -1) fix the counts, so that the loops over
// the rows unroll.
template <class K, int ADDS = -1, int SUBS = -1>
void blocked_sums(int16_t *out, const int16_t *from, const row_list_t &adds, const row_list_t &subs,
                  int hidden) {
    const int add_count = ADDS < 0 ? adds.count : ADDS;
    const int sub_count = SUBS < 0 ? subs.count : SUBS;
    for (int c = 0; c < hidden; c += K::LANES) {
        auto v = K::load(from + c);
        for (int k = 0; k < add_count; ++k) v = K::add16(v, K::load(adds.rows[k] + c));
        for (int k = 0; k < sub_count; ++k) v = K::sub16(v, K::load(subs.rows[k] + c));
        K::store(out + c, v);
    }
}

// Most updates are a piece moved (one row added, one subtracted) or a capture (one and two): they
// have loops of their own.
template <class K>
void blocked_update(int16_t *out, const int16_t *in, const row_list_t &adds, const row_list_t &subs,
                    int hidden) {
    if (adds.count == 1 && subs.count == 1)
        blocked_sums<K, 1, 1>(out, in, adds, subs, hidden);
    else if (adds.count == 1 && subs.count == 2)
        blocked_sums<K, 1, 2>(out, in, adds, subs, hidden);
    else
        blocked_sums<K>(out, in, adds, subs, hidden);
}

#if defined(__SSE2__)
struct sse2 {

    static constexpr const char *NAME = "SSE2";
    static constexpr int LANES = 8;
    static_assert(HIDDEN_STEP % LANES == 0);

    static __m128i load(const int16_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }

    static void store(int16_t *p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    static __m128i add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }

    static void refresh(int16_t *out, const int16_t *bias, const row_list_t &adds, int hidden) {
        blocked_sums<sse2, -1, 0>(out, bias, adds, NO_ROWS, hidden);
    }

    static void update(int16_t *out, const int16_t *in, const row_list_t &adds,
                       const row_list_t &subs, int hidden) {
        blocked_update<sse2>(out, in, adds, subs, hidden);
    }

    // One step of the output: the products of one block of LANES hidden units of both sides,
    // added to the sums s.
    template <bool SQUARED>
    static __m128i step(__m128i s, const int16_t *us, const int16_t *them, const int16_t *weights,
                        int hidden, int c) {
        const __m128i a = clamped(us + c), b = clamped(them + c);
        __m128i wa = load(weights + c), wb = load(weights + hidden + c);
        if constexpr (SQUARED) {
            // v * weight in 16 bits, then v times that.
            wa = _mm_mullo_epi16(a, wa);
            wb = _mm_mullo_epi16(b, wb);
        }
        return _mm_add_epi32(s, _mm_add_epi32(_mm_madd_epi16(a, wa), _mm_madd_epi16(b, wb)));
    }

    static __m128i zero() { return _mm_setzero_si128(); }

    static int64_t output(const int16_t *us, const int16_t *them, const int16_t *weights,
                          int hidden) {
        return blocked_output<sse2, false>(us, them, weights, hidden);
    }

    static int64_t output_screlu(const int16_t *us, const int16_t *them, const int16_t *weights,
                                 int hidden) {
        return blocked_output<sse2, true>(us, them, weights, hidden);
    }

    // The activations clamp(acc, 0, QA) of one block of the hidden layer.
    static __m128i clamped(const int16_t *acc) {
        return _mm_min_epi16(_mm_max_epi16(load(acc), _mm_setzero_si128()), _mm_set1_epi16(QA));
    }

    // The four 32-bit lanes added in 64 bits, where their sum may exceed 32.
    static int64_t lanes_sum(__m128i s) {
        alignas(16) int32_t lane[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lane), s);
        return int64_t(lane[0]) + lane[1] + lane[2] + lane[3];
    }
};
#endif

#if defined(__AVX2__)
struct avx2 {

    static constexpr const char *NAME = "AVX2";
    static constexpr int LANES = 16;
    static_assert(HIDDEN_STEP % LANES == 0);

    static __m256i load(const int16_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }

    static void store(int16_t *p, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    static __m256i add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    static __m256i sub16(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }

    static void refresh(int16_t *out, const int16_t *bias, const row_list_t &adds, int hidden) {
        blocked_sums<avx2, -1, 0>(out, bias, adds, NO_ROWS, hidden);
    }

    static void update(int16_t *out, const int16_t *in, const row_list_t &adds,
                       const row_list_t &subs, int hidden) {
        blocked_update<avx2>(out, in, adds, subs, hidden);
    }

    template <bool SQUARED>
    static __m256i step(__m256i s, const int16_t *us, const int16_t *them, const int16_t *weights,
                        int hidden, int c) {
        const __m256i a = clamped(us + c), b = clamped(them + c);
        __m256i wa = load(weights + c), wb = load(weights + hidden + c);
        if constexpr (SQUARED) {
            wa = _mm256_mullo_epi16(a, wa);
            wb = _mm256_mullo_epi16(b, wb);
        }
        return _mm256_add_epi32(
            s, _mm256_add_epi32(_mm256_madd_epi16(a, wa), _mm256_madd_epi16(b, wb)));
    }

    static __m256i zero() { return _mm256_setzero_si256(); }

    static int64_t output(const int16_t *us, const int16_t *them, const int16_t *weights,
                          int hidden) {
        return blocked_output<avx2, false>(us, them, weights, hidden);
    }

    static int64_t output_screlu(const int16_t *us, const int16_t *them, const int16_t *weights,
                                 int hidden) {
        return blocked_output<avx2, true>(us, them, weights, hidden);
    }

    static __m256i clamped(const int16_t *acc) {
        return _mm256_min_epi16(_mm256_max_epi16(load(acc), _mm256_setzero_si256()),
                                _mm256_set1_epi16(QA));
    }

    static int64_t lanes_sum(__m256i s) {
        alignas(32) int32_t lane[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lane), s);
        int64_t total = 0;
        for (const int32_t v : lane) total += v;
        return total;
    }
};
#endif

// AVX-512 needs its BW part for 16-bit lanes.
#if defined(__AVX512F__) && defined(__AVX512BW__)
struct avx512 {

    static constexpr const char *NAME = "AVX-512";
    static constexpr int LANES = 32;
    static_assert(HIDDEN_STEP % LANES == 0);

    static __m512i load(const int16_t *p) { return _mm512_loadu_si512(p); }

    static void store(int16_t *p, __m512i v) { _mm512_storeu_si512(p, v); }
    static __m512i add16(__m512i a, __m512i b) { return _mm512_add_epi16(a, b); }
    static __m512i sub16(__m512i a, __m512i b) { return _mm512_sub_epi16(a, b); }

    static void refresh(int16_t *out, const int16_t *bias, const row_list_t &adds, int hidden) {
        blocked_sums<avx512, -1, 0>(out, bias, adds, NO_ROWS, hidden);
    }

    static void update(int16_t *out, const int16_t *in, const row_list_t &adds,
                       const row_list_t &subs, int hidden) {
        blocked_update<avx512>(out, in, adds, subs, hidden);
    }

    // The activations of both sides and their weights (times the activations when SQUARED).
    template <bool SQUARED>
    static void operands(const int16_t *us, const int16_t *them, const int16_t *weights, int hidden,
                         int c, __m512i *a, __m512i *wa, __m512i *b, __m512i *wb) {
        *a = clamped(us + c);
        *b = clamped(them + c);
        *wa = load(weights + c);
        *wb = load(weights + hidden + c);
        if constexpr (SQUARED) {
            *wa = _mm512_mullo_epi16(*a, *wa);
            *wb = _mm512_mullo_epi16(*b, *wb);
        }
    }

    template <bool SQUARED>
    static __m512i step(__m512i s, const int16_t *us, const int16_t *them, const int16_t *weights,
                        int hidden, int c) {
        __m512i a, wa, b, wb;
        operands<SQUARED>(us, them, weights, hidden, c, &a, &wa, &b, &wb);
        return _mm512_add_epi32(
            s, _mm512_add_epi32(_mm512_madd_epi16(a, wa), _mm512_madd_epi16(b, wb)));
    }

    static __m512i zero() { return _mm512_setzero_si512(); }

    static int64_t output(const int16_t *us, const int16_t *them, const int16_t *weights,
                          int hidden) {
        return blocked_output<avx512, false>(us, them, weights, hidden);
    }

    static int64_t output_screlu(const int16_t *us, const int16_t *them, const int16_t *weights,
                                 int hidden) {
        return blocked_output<avx512, true>(us, them, weights, hidden);
    }

    static __m512i clamped(const int16_t *acc) {
        return _mm512_min_epi16(_mm512_max_epi16(load(acc), _mm512_setzero_si512()),
                                _mm512_set1_epi16(QA));
    }

    static int64_t lanes_sum(__m512i s) {
        int32_t lane[16];
        _mm512_storeu_si512(lane, s);
        int64_t total = 0;
        for (const int32_t v : lane) total += v;
        return total;
    }
};
#endif

// VNNI adds the pair products into the sums in one instruction (vpdpwssd: exact, without
// saturation, like madd and add). Its latency would bound one chain of sums, so there are four:
// two steps at a time, each side its own.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VNNI__)
struct avx512vnni : avx512 {

    static constexpr const char *NAME = "AVX-512 VNNI";
    // The widest network is one output block: the four chains add up in 32 bits.
    static_assert(MAX_HIDDEN <= OUTPUT_BLOCK_STEPS * LANES);

    template <bool SQUARED>
    static void add_step(__m512i *us_sum, __m512i *them_sum, const int16_t *us, const int16_t *them,
                         const int16_t *weights, int hidden, int c) {
        __m512i a, wa, b, wb;
        operands<SQUARED>(us, them, weights, hidden, c, &a, &wa, &b, &wb);
        *us_sum = _mm512_dpwssd_epi32(*us_sum, a, wa);
        *them_sum = _mm512_dpwssd_epi32(*them_sum, b, wb);
    }

    template <bool SQUARED>
    static int64_t dot(const int16_t *us, const int16_t *them, const int16_t *weights, int hidden) {
        __m512i s0 = zero(), s1 = zero(), s2 = zero(), s3 = zero();
        int c = 0;
        for (; c + 2 * LANES <= hidden; c += 2 * LANES) {
            add_step<SQUARED>(&s0, &s1, us, them, weights, hidden, c);
            add_step<SQUARED>(&s2, &s3, us, them, weights, hidden, c + LANES);
        }
        if (c < hidden) add_step<SQUARED>(&s0, &s1, us, them, weights, hidden, c);
        return lanes_sum(_mm512_add_epi32(_mm512_add_epi32(s0, s1), _mm512_add_epi32(s2, s3)));
    }

    static int64_t output(const int16_t *us, const int16_t *them, const int16_t *weights,
                          int hidden) {
        return dot<false>(us, them, weights, hidden);
    }

    static int64_t output_screlu(const int16_t *us, const int16_t *them, const int16_t *weights,
                                 int hidden) {
        return dot<true>(us, them, weights, hidden);
    }
};
#endif

// The kernels this build evaluates with: the widest its instruction set has.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VNNI__)
using simd = avx512vnni;
#elif defined(__AVX512F__) && defined(__AVX512BW__)
using simd = avx512;
#elif defined(__AVX2__)
using simd = avx2;
#elif defined(__SSE2__)
using simd = sse2;
#else
using simd = plain;
#endif
constexpr const char *SIMD_NAME = simd::NAME;

} // namespace nnue
