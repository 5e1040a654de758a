/*
 * Decodes only the PNGs this toolkit's encoder writes. check_file checks the signature and IHDR,
 * then walks the chunks from offset 33, requiring one fdEC chunk of the expected content before a
 * single IDAT, and answering decode_not_ours for any other layout; decode_memory then sizes out
 * and hands the IDAT data to the inflater, whose failure is also reported as not ours. decode_file
 * reads a regular file whole into memory and passes it to decode_memory.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "kv/image/fpng.h"
#include "kv/image/fpng_inflate.h"

namespace fpng {
namespace {

constexpr uint32_t min_file_bytes = 58;  // signature, header chunk, private chunk, IDAT head
constexpr uint32_t max_side = 1u << 24;
constexpr uint64_t max_pixels = 1u << 30;
constexpr uint8_t private_data[5] = {0x52, 0x24, 0x93, 0xE3, 0x00};

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool is_letter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct image_data {
    uint64_t offset;  // of the image-data chunk's first data byte
    uint32_t length;
};

// The header checks and the chunk walk. Offsets and chunk ends are 64-bit: a length near 2^32
// must not wrap past the end of the data.
int check_file(const uint8_t* p, uint32_t size, uint32_t& width, uint32_t& height,
               uint32_t& channels_in_file, image_data& idat) {
    // Outputs are zeroed first, so a failure before the header leaves zeros.
    width = height = channels_in_file = 0;
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The IHDR length must be 13; min_file_bytes makes every fixed offset below 58 readable.
    if (!p || size < min_file_bytes || std::memcmp(p, signature, 8) != 0 || be32(p + 8) != 13)
        return decode_not_png;
    if (crc32(p + 12, 17) != be32(p + 29)) return decode_bad_crc;
    width = be32(p + 16);
    height = be32(p + 20);
    // 32,768 by 32,768 is exactly 2^30 pixels and passes; one column more fails.
    if (!width || !height || width > max_side || height > max_side ||
        uint64_t(width) * height > max_pixels)
        return decode_bad_dimensions;
    // Bit depth 8 and all other methods 0; any other value is another PNG kind, not ours.
    if (p[24] != 8 || p[26] || p[27] || p[28]) return decode_not_ours;
    if (p[25] != 2 && p[25] != 6) return decode_not_ours;
    channels_in_file = p[25] == 2 ? 3 : 4;

    bool seen_private = false, seen_idat = false;
    for (uint64_t pos = 33;;) {
        const uint32_t length = be32(p + pos);
        // In 64 bits, a length near 2^32 cannot wrap pos + 12 + length below size.
        if (pos + 12 + length > size) return decode_bad_chunks;
        const uint8_t* type = p + pos + 4;
        if (!is_letter(type[0]) || !is_letter(type[1]) || !is_letter(type[2]) ||
            !is_letter(type[3]))
            return decode_bad_chunks;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            // Only one IDAT, and only after fdEC; its CRC is not checked here.
            if (seen_idat || !seen_private) return decode_not_ours;
            seen_idat = true;
            idat = {pos + 8, length};
            if (length <= 6) return decode_short_image_data;
        } else {
            if (crc32(type, size_t(length) + 4) != be32(type + 4 + length)) return decode_bad_crc;
            if (std::memcmp(type, "IEND", 4) == 0) break;
            if (std::memcmp(type, "fdEC", 4) == 0) {
                if (length != 5 || seen_private || std::memcmp(type + 4, private_data, 5) != 0)
                    return decode_not_ours;
                seen_private = true;
            } else if (type[0] <= 'Z') {
                return decode_not_ours;  // a critical chunk the fast path does not know
            }
        }
        pos += uint64_t(length) + 12;
        // Fewer than 12 bytes left cannot hold the next chunk's length, type and CRC, so data
        // ending without IEND fails here.
        if (pos >= size || size - pos < 12) return decode_bad_chunks;
    }
    return seen_private && seen_idat ? decode_ok : decode_not_ours;
}

struct file_close {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int read_info(const void* data, uint32_t size, uint32_t& width, uint32_t& height,
              uint32_t& channels_in_file) {
    image_data idat;
    return check_file(static_cast<const uint8_t*>(data), size, width, height, channels_in_file,
                      idat);
}

int decode_memory(const void* data, uint32_t size, std::vector<uint8_t>& out, uint32_t& width,
                  uint32_t& height, uint32_t& channels_in_file, uint32_t desired_channels) {
    out.clear();
    width = height = channels_in_file = 0;
    if (!data || !size || (desired_channels != 3 && desired_channels != 4))
        return decode_bad_arguments;
    const auto* p = static_cast<const uint8_t*>(data);
    image_data idat;
    if (const int result = check_file(p, size, width, height, channels_in_file, idat))
        return result;
    // 4 channels of 2^30 pixels are 2^32 bytes, refused; 3 channels of the same image pass.
    const uint64_t bytes = uint64_t(desired_channels) * width * height;
    if (bytes > 0xFFFFFFFFu) return decode_too_large;
    out.resize(size_t(bytes));
    const bool decoded =
        detail::inflate_image(p + idat.offset, idat.length, p + size, width, height,
                              channels_in_file, desired_channels, out.data());
    return decoded ? decode_ok : decode_not_ours;
}

int decode_file(const char* path, std::vector<uint8_t>& out, uint32_t& width, uint32_t& height,
                uint32_t& channels_in_file, uint32_t desired_channels) {
    out.clear();
    width = height = channels_in_file = 0;
    // The deleter closes the file on every return.
    std::unique_ptr<std::FILE, file_close> file(std::fopen(path, "rb"));
    // Linux opens a directory for reading and then tells its position as 2^63 - 1.
    struct stat status;
    if (!file || fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode))
        return decode_file_not_opened;
    if (fseeko(file.get(), 0, SEEK_END) != 0) return decode_file_seek_failed;
    const off_t end = ftello(file.get());
    if (fseeko(file.get(), 0, SEEK_SET) != 0) return decode_file_seek_failed;
    // The size must fit the 32-bit size decode_memory takes.
    if (end < 0 || uint64_t(end) > 0xFFFFFFFFu) return decode_file_too_large;
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    // An empty file skips the read; decode_memory then returns decode_bad_arguments for size 0.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return decode_file_not_read;
    // Closed before decoding, which needs only the bytes.
    file.reset();
    return decode_memory(bytes.data(), uint32_t(bytes.size()), out, width, height, channels_in_file,
                         desired_channels);
}

}  // namespace fpng
