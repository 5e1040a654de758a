// The toolkit's PNG reader against libpng (FreeImage's PNG load) on a 24 MP image written by
// the toolkit's encoder, 3 and 4 channels: paired rounds in one process, the two decoders
// taking turns, in MB/s of decoded pixels and the median of the per-round ratios.
//
//     quorvel_bench_png_decode [ROUNDS [PHOTO]]
//
// The image is made up (photo-like: a sky, then texture) or, given PHOTO, that file scaled
// to 6000 x 4000 by FreeImage.
#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kv/image/fpng.h"
#include "kv/image/store_freeimage.h"

namespace {

// A sky of a smooth vertical gradient, then texture of two strengths over a slow diagonal
// gradient: runs, short codes and long ones, as in a photo.
std::vector<uint8_t> photo(uint32_t width, uint32_t height, uint32_t channels) {
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    std::mt19937 rng(7);
    uint8_t* p = pixels.data();
    for (uint32_t y = 0; y < height; ++y) {
        const int noise = y < height / 4 ? 0 : y < height * 3 / 4 ? 6 : 2;
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                int v = c == 3 ? 255 : int(60 + 40 * c + (x + 2 * y) * 100 / (width + height));
                if (noise && c < 3) v += int(rng() % (2 * noise + 1)) - noise;
                *p++ = uint8_t(std::clamp(v, 0, 255));
            }
    }
    return pixels;
}

// The photo scaled to width x height, rows top-down, R G B (A 255).
std::vector<uint8_t> scaled_photo(const char* path, uint32_t width, uint32_t height,
                                  uint32_t channels) {
    FIBITMAP* file = FreeImage_Load(FreeImage_GetFileType(path, 0), path, 0);
    FIBITMAP* rgb = file ? FreeImage_ConvertTo24Bits(file) : nullptr;
    FIBITMAP* scaled =
        rgb ? FreeImage_Rescale(rgb, int(width), int(height), FILTER_BILINEAR) : nullptr;
    if (!scaled) std::abort();
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(width) * height * channels);
    for (uint32_t y = 0; y < height; ++y) {
        const BYTE* row = FreeImage_GetScanLine(scaled, int(height - 1 - y));
        for (uint32_t x = 0; x < width; ++x, row += 3) {
            pixels.insert(pixels.end(), {row[FI_RGBA_RED], row[FI_RGBA_GREEN], row[FI_RGBA_BLUE]});
            if (channels == 4) pixels.push_back(255);
        }
    }
    FreeImage_Unload(scaled);
    FreeImage_Unload(rgb);
    FreeImage_Unload(file);
    return pixels;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ours(const std::vector<uint8_t>& png, uint32_t channels) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> out;
    uint32_t w, h, c;
    if (fpng::decode_memory(png.data(), uint32_t(png.size()), out, w, h, c, channels) != 0)
        std::abort();
    return seconds_since(start);
}

double libpng(const std::vector<uint8_t>& png) {
    const auto start = std::chrono::steady_clock::now();
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(png.data()), DWORD(png.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
    FreeImage_CloseMemory(memory);
    if (!bitmap) std::abort();
    FreeImage_Unload(bitmap);
    return seconds_since(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const char* photo_path = argc > 2 ? argv[2] : nullptr;
    kv::freeimage_initialise_once();  // FreeImage, and the heap kept as the program keeps it
    const uint32_t width = 6000, height = 4000;
    std::printf("PNG decode: %ux%u %s, %d paired rounds, MB/s of decoded pixels\n", width, height,
                photo_path ? photo_path : "photo-like", rounds);
    for (uint32_t channels : {3u, 4u}) {
        std::vector<uint8_t> png;
        const std::vector<uint8_t> pixels = photo_path
                                                ? scaled_photo(photo_path, width, height, channels)
                                                : photo(width, height, channels);
        fpng::encode_to_memory(pixels.data(), width, height, channels, png);
        const double mb = double(width) * height * channels / 1e6;
        ours(png, channels), libpng(png);  // warm
        std::vector<double> our_rates, peer_rates, ratios;
        for (int r = 0; r < rounds; ++r) {
            double a, b;
            if (r % 2) {
                a = ours(png, channels);
                b = libpng(png);
            } else {
                b = libpng(png);
                a = ours(png, channels);
            }
            our_rates.push_back(mb / a);
            peer_rates.push_back(mb / b);
            ratios.push_back(b / a);
        }
        std::printf(
            "  %u channels (file %.1f MB): ours %.0f MB/s, libpng %.0f MB/s, "
            "ours/libpng %.2f (median of ratios; min %.2f, max %.2f)\n",
            channels, png.size() / 1e6, median(our_rates), median(peer_rates), median(ratios),
            *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end()));
    }
    return 0;
}
