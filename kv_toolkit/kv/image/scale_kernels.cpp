#include "kv/image/scale_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kv::scale_kernels {
namespace {

inline uint8_t round_low_byte(float x) {
    return uint8_t(int(std::roundf(x)) & 0xFF);
}

// The walk of one line over result samples [first, end). State: r = units the current result
// sample still needs, j = next source sample. add(j) adds sample j whole, add_part(j, w) times
// w, emit(k) finishes result sample k, carry(j, w) starts the next one with sample j times w,
// clear() empties it. Before first the walk only counts, then starts sample first as the whole
// walk would (carried part or empty), so walks over bands of samples join up exactly.
template <typename Add, typename AddPart, typename Emit, typename Carry, typename Clear>
inline void walk(int source_count, int result_count, int first, int end, Add&& add,
                 AddPart&& add_part, Emit&& emit, Carry&& carry, Clear&& clear) {
    const int64_t s = source_count, n = result_count;
    int64_t r = s;
    int j = 0;
    clear();
    for (int k = 0; k < first; ++k) {
        j += int(r / n);
        r %= n;
        if (r > 0) {
            if (k == first - 1) carry(j, float(n - r) / float(n));
            ++j;
            r = s - (n - r);
        } else {
            r = s;
        }
    }
    for (int k = first; k < end; ++k) {
        while (r >= n) add(j++), r -= n;
        if (r > 0) {
            add_part(j, float(r) / float(n));
            emit(k);
            carry(j++, float(n - r) / float(n));
            r = s - (n - r);
        } else {
            emit(k);
            clear();
            r = s;
        }
    }
}

// 4 bytes to 4 floats.
inline __m128 load4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(v);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
}

// Rounds 4 non-negative floats half away from zero, as roundf does, and stores their low
// bytes. Truncation and the exact fraction test replace roundf.
inline void store4(uint8_t* p, __m128 x) {
    __m128i t = _mm_cvttps_epi32(x);
    const __m128 fraction = _mm_sub_ps(x, _mm_cvtepi32_ps(t));
    t = _mm_sub_epi32(t, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
    t = _mm_and_si128(t, _mm_set1_epi32(0xFF));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(t, t), t);
    const int32_t v = _mm_cvtsi128_si32(bytes);
    std::memcpy(p, &v, 4);
}

void reduce_row_bpp4(const uint8_t* source, int source_count, uint8_t* result, int result_count) {
    const __m128 factor = _mm_set1_ps(float(result_count) / float(source_count));
    __m128 acc = _mm_setzero_ps();
    walk(
        source_count, result_count, 0, result_count,
        [&](int j) { acc = _mm_add_ps(acc, load4(source + 4 * j)); },
        [&](int j, float w) {
            acc = _mm_add_ps(acc, _mm_mul_ps(load4(source + 4 * j), _mm_set1_ps(w)));
        },
        [&](int k) { store4(result + 4 * k, _mm_mul_ps(acc, factor)); },
        [&](int j, float w) { acc = _mm_mul_ps(load4(source + 4 * j), _mm_set1_ps(w)); },
        [&] { acc = _mm_setzero_ps(); });
}

}  // namespace

void reduce_line(const uint8_t* source, int source_count, ptrdiff_t source_step, uint8_t* result,
                 int result_count, ptrdiff_t result_step, int bytes_per_sample) {
    const int channels = bytes_per_sample;
    const float factor = float(result_count) / float(source_count);
    float acc[4] = {};
    auto sample = [&](int j) { return source + j * source_step; };
    walk(
        source_count, result_count, 0, result_count,
        [&](int j) {
            for (int c = 0; c < channels; ++c) acc[c] += float(sample(j)[c]);
        },
        [&](int j, float w) {
            for (int c = 0; c < channels; ++c) acc[c] += float(sample(j)[c]) * w;
        },
        [&](int k) {
            for (int c = 0; c < channels; ++c)
                result[k * result_step + c] = round_low_byte(acc[c] * factor);
        },
        [&](int j, float w) {
            for (int c = 0; c < channels; ++c) acc[c] = float(sample(j)[c]) * w;
        },
        [&] {
            for (float& a : acc) a = 0;
        });
}

void reduce_row(const uint8_t* source, int source_count, uint8_t* result, int result_count,
                int bytes_per_sample) {
    if (bytes_per_sample == 4)
        reduce_row_bpp4(source, source_count, result, result_count);
    else
        reduce_line(source, source_count, bytes_per_sample, result, result_count, bytes_per_sample,
                    bytes_per_sample);
}

void reduce_rows(int source_count, int result_count, int first, int end, int bytes,
                 const std::function<const uint8_t*(int)>& row,
                 const std::function<uint8_t*(int)>& out) {
    if (bytes <= 0 || first >= end) return;
    const int vector_bytes = bytes & ~3;
    const float factor = float(result_count) / float(source_count);
    const __m128 factor4 = _mm_set1_ps(factor);
    // One float per byte column, padded to whole vectors, 16-byte aligned.
    const size_t lanes = size_t((bytes + 3) & ~3);
    std::unique_ptr<float[]> storage(new float[lanes + 4]);
    float* const acc = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(storage.get()) + 15) &
                                                ~uintptr_t(15));

    auto add = [&](int j) {
        const uint8_t* s = row(j);
        int i = 0;
        for (; i < vector_bytes; i += 4)
            _mm_store_ps(acc + i, _mm_add_ps(_mm_load_ps(acc + i), load4(s + i)));
        for (; i < bytes; ++i) acc[i] += float(s[i]);
    };
    auto add_part = [&](int j, float w) {
        const uint8_t* s = row(j);
        const __m128 w4 = _mm_set1_ps(w);
        int i = 0;
        for (; i < vector_bytes; i += 4)
            _mm_store_ps(acc + i, _mm_add_ps(_mm_load_ps(acc + i), _mm_mul_ps(load4(s + i), w4)));
        for (; i < bytes; ++i) acc[i] += float(s[i]) * w;
    };
    auto emit = [&](int k) {
        uint8_t* d = out(k);
        int i = 0;
        for (; i < vector_bytes; i += 4) store4(d + i, _mm_mul_ps(_mm_load_ps(acc + i), factor4));
        for (; i < bytes; ++i) d[i] = round_low_byte(acc[i] * factor);
    };
    auto carry = [&](int j, float w) {
        const uint8_t* s = row(j);
        const __m128 w4 = _mm_set1_ps(w);
        int i = 0;
        for (; i < vector_bytes; i += 4) _mm_store_ps(acc + i, _mm_mul_ps(load4(s + i), w4));
        for (; i < bytes; ++i) acc[i] = float(s[i]) * w;
    };
    auto clear = [&] { std::memset(acc, 0, sizeof(float) * lanes); };

    walk(source_count, result_count, first, end, add, add_part, emit, carry, clear);
}

std::vector<tap> taps_bpp4(int source_count, int result_count) {
    std::vector<tap> taps(static_cast<size_t>(result_count));
    const float ratio = float(source_count) / float(result_count);
    for (int i = 0; i < result_count; ++i) {
        const float f = float(i) * ratio;
        int first = int(f);
        const int weight = int((f - float(first)) * 256.0f);
        if (first > source_count - 1) first = source_count - 1;  // float rounding at the end
        taps[size_t(i)] = {first, first < source_count - 1 ? first + 1 : first, weight};
    }
    return taps;
}

std::vector<tap> taps_bpp1(int source_count, int result_count) {
    std::vector<tap> taps(static_cast<size_t>(result_count));
    const float factor = float(double(source_count) * 1024.0 / double(result_count));
    const int offset = result_count / source_count;
    for (int i = 0; i < result_count; ++i) {
        int64_t q = int64_t(offset) + int64_t(float(i) * factor) - 480;
        if (q < 0) q = 0;
        // Enlarging a line of a few samples many times over moves the position past the
        // last sample: it stays there.
        const int first = int(std::min<int64_t>(q >> 10, source_count - 1));
        taps[size_t(i)] = {first, first < source_count - 1 ? first + 1 : first,
                           int((q % 1024) >> 2)};
    }
    return taps;
}

}  // namespace kv::scale_kernels
