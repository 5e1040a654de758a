// Erosion from transparency: the AVX2 parts. Lanes count the zeros in their window.

#include "kv/filters/kernels_avx2.h"
#include "kv/filters/simd_avx2.h"

namespace kv::filters::avx2 {
namespace {

// -1 in each lane whose byte is 0.
KV_AVX2 inline __m256i is_zero(__m256i v) {
    // Compares whole 32-bit lanes, so bytes must first be widened to one per lane. Applied to
    // counts, it gives -1 exactly where a count is 0.
    return _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
}

KV_AVX2 inline __m256i load_8_bytes(const unsigned char* p) {
    // Reads 8 bytes and zero-extends each into its own int lane, one column per lane.
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

// Handles rows y through y + 7 together, one lane per row. start[k] counts the zeros in row k's
// first window, without its entering pixel.
KV_AVX2 void erode_rows_block(const plane& s, const plane& d, int y, int r) {
    const int width = s.width;
    alignas(32) int start[8] = {};
    for (int k = 0; k < 8; ++k) {
        const unsigned char* row = s.row(y + k);
        for_window_start(0, r, width,
                         [&](int p, int count) { start[k] += row[p] == 0 ? count : 0; });
    }
    __m256i zeros = load_lanes(start);
    const __m256i offsets = row_offsets(s.pitch), mark = _mm256_set1_epi32(255);
    const unsigned char* first = s.row(y);
    for (int x = 0; x < width; ++x) {
        const int in = clamp_to(x + std::int64_t(r), width);
        // Subtracting -1 adds one for each zero byte entering the window. For example, a count of
        // 2 with a zero entering becomes 3.
        zeros = _mm256_sub_epi32(zeros, is_zero(gather_bytes(first, offsets, s.pitch, in, width)));
        // Writes 255 where the window holds no zero and 0 otherwise, the same as row_marks.
        scatter_bytes(d, y, x, _mm256_and_si256(is_zero(zeros), mark));
        const int out = std::max(x - r, 0);
        // Adding -1 drops a zero as it leaves. Near the left edge the index clamps to 0, matching
        // the repeats counted in start.
        zeros = _mm256_add_epi32(zeros, is_zero(gather_bytes(first, offsets, s.pitch, out, width)));
    }
}

KV_AVX2 void erode_column_group(const plane& s, const plane& d, int x, int y1, int y2, int r) {
    alignas(32) int start[8] = {};
    for_window_start(y1, r, s.height, [&](int p, int count) {
        const unsigned char* row = s.row(p) + x;
        for (int j = 0; j < 8; ++j) start[j] += row[j] == 0 ? count : 0;
    });
    __m256i zeros = load_lanes(start);
    for (int y = y1; y <= y2; ++y) {
        const unsigned char* in = s.row(clamp_to(y + std::int64_t(r), s.height)) + x;
        zeros = _mm256_sub_epi32(zeros, is_zero(load_8_bytes(in)));
        // keep is -1 where the column window holds no zero.
        const __m256i keep = is_zero(zeros);
        const __m128i keep16 =
            _mm_packs_epi32(_mm256_castsi256_si128(keep), _mm256_extracti128_si256(keep, 1));
        // Signed saturation keeps -1 as 0xFF and 0 as 0, giving one byte per column.
        const __m128i keep8 = _mm_packs_epi16(keep16, keep16);
        auto* out = reinterpret_cast<__m128i*>(d.row(y) + x);
        // The AND clears each destination byte whose window held a zero and leaves the rest. Only
        // these 8 bytes are written.
        _mm_storel_epi64(out, _mm_and_si128(_mm_loadl_epi64(out), keep8));
        zeros = _mm256_add_epi32(zeros, is_zero(load_8_bytes(s.row(std::max(y - r, 0)) + x)));
    }
}

}  // namespace kv::filters::avx2
