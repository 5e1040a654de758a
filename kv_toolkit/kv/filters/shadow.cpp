// Artificial drop shadow: the two forms, their tasks and their scalar steps. The shadow S is
// the alpha, blurred and strengthened; the mask M is the alpha shifted towards row 0, smeared
// along rows, made opaque and blurred; S - M is added to the alpha.

#include <emmintrin.h>

#include <exception>
#include <memory>

#include "kv/filters/filter_frame.h"
#include "kv/filters/kernels_avx2.h"
#include "kv/foundation/thread_pool.h"
#include "kv/image/threaded_process.h"

namespace kv {
namespace filters {
namespace {

using gray_store = image_simple<1, unsigned char>;

// Runs step over the row bands of s on the 1-byte runner.
void for_bands(gray_image& s, const std::function<void(QRect)>& step) {
    image_threaded_process<gray_store, 0>(
        s, s.rect(), [&](gray_image&, QRect band) { step(band); }, false);
}

int lap_bytes(int w, int h, int per_pixel) {
    return int(std::min<std::int64_t>(std::int64_t(w) * h * per_pixel, INT_MAX));
}

// float(d) * fraction, truncated: none for NaN or 0 or less, the largest int beyond it.
int radius_of(int d, float fraction) {
    const float v = float(d) * fraction;
    return v > 0 ? (v < 2147483520.0f ? int(v) : INT_MAX) : 0;
}

// The mask's shift, clamped to the image's height before it becomes an int.
int shift_of(int d, float fraction, int h) {
    const float v = float(d) * fraction;
    return v >= float(h) ? h : v <= -float(h) ? -h : v == v ? int(v) : 0;
}

unsigned char strengthened(unsigned char b, float strength) {
    const float x = float(b) * strength;
    return x >= 255.0f ? 255 : x == x ? static_cast<unsigned char>(x) : 0;
}

void strength_bytes(unsigned char* p, std::int64_t n, float strength) {
    for (std::int64_t i = 0; i < n; ++i) p[i] = strengthened(p[i], strength);
}

void combine_bytes(unsigned char* s, const unsigned char* m, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) s[i] = s[i] > m[i] ? s[i] - m[i] : 0;
}

void apply_pixels(pixel_argb* p, const unsigned char* s, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
        const pixel_argb a = p[i] >> 24;
        pixel_argb out = std::min<pixel_argb>(255, a + s[i]) << 24;
        for (int shift = 0; shift < 24; shift += 8)
            out |= (((p[i] >> shift) & 0xff) * a / 255) << shift;
        p[i] = out;
    }
}

// A run of n units of unit bytes from address: the head up to the first 32-byte boundary after
// it (a whole 32 bytes where address lies on one), then whole 32-byte blocks (at most
// max_blocks), then the tail.
struct run_parts {
    std::int64_t head, blocks, tail;
};
run_parts split_run(const void* address, std::int64_t n, int unit, std::int64_t max_blocks) {
    const std::int64_t to_boundary =
        32 - std::int64_t(reinterpret_cast<std::uintptr_t>(address) % 32);
    const std::int64_t head = std::min<std::int64_t>(n, to_boundary / unit);
    const std::int64_t per_block = 32 / unit;
    const std::int64_t blocks = std::min((n - head) / per_block, max_blocks);
    return {head, blocks, n - head - blocks * per_block};
}

// A run of n units from first: the SSE2 form does all of it through scalar(offset, count); the
// AVX2 form its whole 32-byte blocks (at most max_blocks) through blocks(offset, count), the
// head and tail through scalar, and then fences its streaming stores.
template <isa set, typename Scalar, typename Blocks>
void run_parts_of(const void* first, std::int64_t n, int unit, std::int64_t max_blocks,
                  Scalar&& scalar, Blocks&& blocks) {
    if constexpr (set == isa::avx2) {
        const run_parts parts = split_run(first, n, unit, max_blocks);
        scalar(0, parts.head);
        blocks(parts.head, parts.blocks);
        scalar(n - parts.tail, parts.tail);
        _mm_sfence();
    } else {
        scalar(0, n);
    }
}

template <isa set>
void strength_run(unsigned char* p, std::int64_t n, float strength) {
    run_parts_of<set>(
        p, n, 1, n,
        [&](std::int64_t i, std::int64_t count) { strength_bytes(p + i, count, strength); },
        [&](std::int64_t i, std::int64_t blocks) {
            avx2::shadow_strength_blocks(p + i, blocks, strength);
        });
}

template <isa set>
void combine_run(unsigned char* s, const unsigned char* m, std::int64_t n) {
    run_parts_of<set>(
        s, n, 1, n, [&](std::int64_t i, std::int64_t count) { combine_bytes(s + i, m + i, count); },
        [&](std::int64_t i, std::int64_t blocks) {
            avx2::shadow_combine_blocks(s + i, m + i, blocks);
        });
}

// The AVX2 form takes n / 32 blocks of 8 pixels, a quarter of the whole blocks of the run.
template <isa set>
void apply_run(pixel_argb* p, const unsigned char* s, std::int64_t n) {
    run_parts_of<set>(
        p, n, 4, n / 32,
        [&](std::int64_t i, std::int64_t count) { apply_pixels(p + i, s + i, count); },
        [&](std::int64_t i, std::int64_t blocks) {
            avx2::shadow_apply_blocks(p + i, s + i, blocks);
        });
}

// Runs body on a worker of the pool, or at once without one; the caller waits for its own
// tasks only.
class task_group {
public:
    explicit task_group(int count) : latch(count), errors(std::size_t(count)) {}
    void run(thread_pool<void>* pool, int index, std::function<void()> body) {
        const auto task = [this, index, body] {
            try {
                body();
            } catch (...) {
                errors[std::size_t(index)] = std::current_exception();
            }
            latch.count_down();
        };
        if (pool)
            pool->enqueue([task](thread&) { task(); });
        else
            task();
    }
    // Rethrows the first task's failure.
    void wait() {
        latch.wait();
        for (const auto& e : errors)
            if (e) std::rethrow_exception(e);
    }

private:
    detail::strip_latch latch;
    std::vector<std::exception_ptr> errors;
};

template <isa set>
void shadow_form(image_access<pixel_argb> view, float strength, float shadow_blur, float mask_blur,
                 float mask_shift, float mask_smear) {
    const int w = view.width, h = view.height;
    if (!view.data || w <= 0 || h <= 0) return;
    const std::int64_t stride = std::int64_t(w) + view.row_padding;
    const bool packed = view.row_padding == 0;
    const auto pixel_row = [&](int y) { return view.data + y * stride; };

    timer main{"shadow_artificial", true, std::uint64_t(w) * std::uint64_t(h) * 4};
    gray_image s(w, h, false);
    main.lap("alloc", 0);
    for_bands(s, [&](QRect band) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            const pixel_argb* in = pixel_row(y);
            unsigned char* out = s.row(y);
            for (int x = 0; x < w; ++x) out[x] = static_cast<unsigned char>(in[x] >> 24);
        }
    });
    main.lap("copy alpha to create shadow image", lap_bytes(w, h, 4));

    const int d = std::max(w, h);
    const int shift = shift_of(d, mask_shift, h);
    gray_image m(w, h, false);
    for (int y = 0; y < h; ++y) {
        if (y + shift >= 0 && y + shift < h)
            std::memcpy(m.row(y), s.row(y + shift), std::size_t(w));
        else
            std::memset(m.row(y), 0, std::size_t(w));
    }
    main.lap("copy shifted mask", lap_bytes(w, h, 4));

    static const std::unique_ptr<thread_pool<void>> pool = detail::pool_of_up_to(2);
    task_group tasks(2);
    tasks.run(pool.get(), 0, [&] {
        timer t{"artificial shadow sub timer mask", true, std::uint64_t(w) * std::uint64_t(h) * 4};
        const int smear = radius_of(d, mask_smear);
        if (smear > 0) blur_box_bpp1(m, smear, true, false);
        t.lap("blur mask rows only", lap_bytes(w, h, 2));
        for (std::int64_t i = 0; i < m.pixel_count; ++i)
            if (m.data[i] != 0) m.data[i] = 255;
        t.lap("mask threshold", lap_bytes(w, h, 1));
        const int radius = radius_of(d, mask_blur);
        if (radius > 0)
            for (int i = 0; i < 3; ++i) blur_box_bpp1(m, radius, true, true);
        t.lap("blur mask", lap_bytes(w, h, 12));
    });
    tasks.run(pool.get(), 1, [&] {
        timer t{"artificial shadow sub timer shadow", true,
                std::uint64_t(w) * std::uint64_t(h) * 4};
        const int radius = radius_of(d, shadow_blur);
        if (radius > 0)
            for (int i = 0; i < 2; ++i) blur_box_bpp1(s, radius, true, true);
        t.lap("blur shadow", lap_bytes(w, h, 8));
        for_bands(s, [&](QRect band) {
            strength_run<set>(s.row(band.top()), std::int64_t(band.height()) * w, strength);
        });
        t.lap("shadow strength", lap_bytes(w, h, 1));
        if (radius > 0) blur_box_bpp1(s, radius, true, true);
        t.lap("blur shadow", lap_bytes(w, h, 4));
    });
    tasks.wait();
    main.lap("blur shadow and mask", 0);

    for_bands(s, [&](QRect band) {
        const std::int64_t first = std::int64_t(band.top()) * w;
        combine_run<set>(s.data + first, m.data + first, std::int64_t(band.height()) * w);
    });
    main.lap("combine shadow image with the mask", lap_bytes(w, h, 2));
    for_bands(s, [&](QRect band) {
        if (packed) {
            apply_run<set>(pixel_row(band.top()), s.row(band.top()),
                           std::int64_t(band.height()) * w);
        } else {
            for (int y = band.top(); y <= band.bottom(); ++y)
                apply_run<set>(pixel_row(y), s.row(y), w);
        }
    });
    main.lap("apply shadow to image", lap_bytes(w, h, 4));
}

}  // namespace
}  // namespace filters

void shadow_artificial_sse2(image_access<pixel_argb> view, float strength, float shadow_blur,
                            float mask_blur, float mask_shift, float mask_smear) {
    filters::shadow_form<filters::isa::sse2>(view, strength, shadow_blur, mask_blur, mask_shift,
                                             mask_smear);
}

void shadow_artificial_avx2(image_access<pixel_argb> view, float strength, float shadow_blur,
                            float mask_blur, float mask_shift, float mask_smear) {
    filters::shadow_form<filters::isa::avx2>(view, strength, shadow_blur, mask_blur, mask_shift,
                                             mask_smear);
}

}  // namespace kv
