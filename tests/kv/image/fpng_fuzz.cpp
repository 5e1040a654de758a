// libFuzzer target of the PNG reader: any bytes, as they come and with every chunk's CRC made
// right (so that mutations reach the checks behind the CRC), both desired channel counts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kv/image/fpng.h"

namespace {

// Images whose pixels would take more than this are only checked, not decoded: their output
// buffer is what the header asks for, however short the file.
constexpr uint64_t max_decoded_bytes = uint64_t(16) << 20;

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void decode(const uint8_t* data, uint32_t size) {
    uint32_t width, height, channels;
    if (fpng::read_info(data, size, width, height, channels) == fpng::decode_ok &&
        uint64_t(width) * height * 4 > max_decoded_bytes)
        return;
    std::vector<uint8_t> out;
    for (uint32_t desired : {3u, 4u})
        fpng::decode_memory(data, size, out, width, height, channels, desired);
}

}  // namespace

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
