#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../image/store_bytes.h"
#include "kv/filters/filters.h"
#include "kv/foundation/cpu.h"
#include "kv/foundation/exception.h"

// Images for the filter tests, made from packed pixel bytes and read back the same way.
namespace fixture {

using bytes = std::vector<std::uint8_t>;
using kv::filters::bgra_image;
using kv::filters::crossbreed_image;
using kv::filters::freeimage_image;
using kv::filters::gray_image;

using store_bytes::make;
using store_bytes::pixels_of;
using store_bytes::random_bytes;
using store_bytes::worker_count;

inline bool has_avx2() {
    return kv::simd_support::instance().avx2;
}

#define SKIP_WITHOUT_AVX2() \
    if (!fixture::has_avx2()) GTEST_SKIP() << "no AVX2 on this processor"

// Every pixel's bytes repeated from one pixel.
inline bytes repeat(const bytes& pixel, int count) {
    bytes v;
    for (int i = 0; i < count; ++i) v.insert(v.end(), pixel.begin(), pixel.end());
    return v;
}

// One 4-byte form of a filter, for each store.
template <typename... Args>
struct bgra_forms {
    const char* name;
    bool avx2;
    void (*plain)(bgra_image&, Args...);
    void (*bitmap)(freeimage_image&, Args...);
    void (*qt)(crossbreed_image&, Args...);
};

// The form run on a plain, a FreeImage and a Qt image of the pixels gives expected in each.
template <typename... Args>
void expect_in_every_store(const bgra_forms<Args...>& form, int w, int h, const bytes& pixels,
                           const bytes& expected, Args... args) {
    bgra_image plain = make<bgra_image>(w, h, 4, pixels);
    form.plain(plain, args...);
    EXPECT_EQ(pixels_of(plain), expected) << "plain";
    freeimage_image bitmap = make<freeimage_image>(w, h, 4, pixels);
    form.bitmap(bitmap, args...);
    EXPECT_EQ(pixels_of(bitmap), expected) << "FreeImage";
    crossbreed_image qt = make<crossbreed_image>(w, h, 4, pixels);
    form.qt(qt, args...);
    EXPECT_EQ(pixels_of(qt), expected) << "QImage";
}

struct size_case {
    int w, h;
};

struct band {
    int first, last;
};

// One band per worker along n lines, the last taking the remainder.
inline std::vector<band> bands_of(int n, int workers) {
    std::vector<band> bands;
    const int extent = n / workers;
    for (int k = 0; k < workers; ++k)
        bands.push_back({k * extent, k == workers - 1 ? n - 1 : (k + 1) * extent - 1});
    return bands;
}

// Calls check(form, size, r, workers) with the workers set, for each form the processor runs
// and each size, radius and worker count (1, 3, 8); stops at the first failure.
template <typename Form, std::size_t forms, std::size_t sizes, typename Check>
void for_each_case(const Form (&form_list)[forms], const size_case (&size_list)[sizes],
                   std::initializer_list<int> radii, Check&& check) {
    for (const Form& form : form_list) {
        if (form.avx2 && !has_avx2()) continue;
        for (const size_case& size : size_list)
            for (int r : radii)
                for (int workers : {1, 3, 8}) {
                    SCOPED_TRACE(testing::Message() << form.name << " " << size.w << "x" << size.h
                                                    << " r " << r << ", " << workers << " workers");
                    worker_count count(workers);
                    check(form, size, r, workers);
                    if (testing::Test::HasFailure()) return;
                }
    }
}

}  // namespace fixture
