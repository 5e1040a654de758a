// libFuzzer target of the PNG reader: any bytes, as they come and with every chunk's CRC made
// right (so that mutations reach the checks behind the CRC), both desired channel counts.
// Whatever the reader answers, its general row decoder alone must answer the same, byte for
// byte; and where libpng (through FreeImage) reads the file too, its pixels must be the same.
#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kv/image/fpng.h"
#include "kv/image/fpng_inflate.h"

namespace {

// Images whose pixels would take more than this are only checked, not decoded: their output
// buffer is what the header asks for, however short the file.
constexpr uint64_t max_decoded_bytes = uint64_t(16) << 20;

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The image data inflated by the general row decoder alone, as decode_memory inflates it.
bool decode_general(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height,
                    uint32_t channels, uint32_t desired, std::vector<uint8_t>& out) {
    uint64_t pos = 33;  // the walk of read_info, which took the file
    while (data[pos + 4] != 'I' || data[pos + 5] != 'D' || data[pos + 6] != 'A' ||
           data[pos + 7] != 'T')
        pos += be32(data + pos) + 12;
    out.assign(size_t(width) * height * desired, 0);
    return fpng::detail::inflate_image(data + pos + 8, be32(data + pos), data + size, width, height,
                                       channels, desired, out.data(),
                                       fpng::detail::row_decoder::general);
}

struct bitmap_free {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
struct memory_close {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};

// Whether libpng reads the file, through FreeImage's PNG loader (without gamma correction),
// to the pixels in out, rows of width * desired bytes from the top. Colour is compared; alpha
// only where the file has it (a transparency chunk gives a 3-channel file one of libpng's).
bool same_as_libpng(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height,
                    uint32_t channels, uint32_t desired, const std::vector<uint8_t>& out) {
    const std::unique_ptr<FIMEMORY, memory_close> memory(
        FreeImage_OpenMemory(const_cast<BYTE*>(data), size));
    const std::unique_ptr<FIBITMAP, bitmap_free> bitmap(
        FreeImage_LoadFromMemory(FIF_PNG, memory.get(), PNG_IGNOREGAMMA));
    if (!bitmap) return true;  // libpng refuses it: nothing to compare
    const unsigned bpp = FreeImage_GetBPP(bitmap.get());
    if (FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP || (bpp != 24 && bpp != 32) ||
        FreeImage_GetWidth(bitmap.get()) != width || FreeImage_GetHeight(bitmap.get()) != height)
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(bitmap.get(), int(height - 1 - y));
        const uint8_t* row = out.data() + size_t(y) * width * desired;
        for (uint32_t x = 0; x < width; ++x, line += bpp / 8, row += desired) {
            if (row[0] != line[FI_RGBA_RED] || row[1] != line[FI_RGBA_GREEN] ||
                row[2] != line[FI_RGBA_BLUE])
                return false;
            if (desired == 4 && channels == 4 && row[3] != line[FI_RGBA_ALPHA]) return false;
        }
    }
    return true;
}

void decode(const uint8_t* data, uint32_t size) {
    uint32_t width, height, channels;
    const int info = fpng::read_info(data, size, width, height, channels);
    if (info == fpng::decode_ok && uint64_t(width) * height * 4 > max_decoded_bytes) return;
    std::vector<uint8_t> out, general;
    for (uint32_t desired : {3u, 4u}) {
        const int result = fpng::decode_memory(data, size, out, width, height, channels, desired);
        if (info != fpng::decode_ok) continue;
        const bool ok = decode_general(data, size, width, height, channels, desired, general);
        if (ok != (result == fpng::decode_ok) || out != general) std::abort();
        if (ok && !same_as_libpng(data, size, width, height, channels, desired, out)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FreeImage_Initialise(FALSE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    decode(data, uint32_t(size));

    std::vector<uint8_t> fixed(data, data + size);
    for (size_t pos = 8; pos + 12 <= size;) {
        const uint64_t length = be32(&fixed[pos]);
        if (pos + 12 + length > size) break;
        const uint32_t crc = fpng::crc32(&fixed[pos + 4], size_t(length) + 4);
        for (int k = 0; k < 4; ++k) fixed[pos + 8 + length + k] = uint8_t(crc >> (24 - 8 * k));
        pos += size_t(length) + 12;
    }
    decode(fixed.data(), uint32_t(size));
    return 0;
}
