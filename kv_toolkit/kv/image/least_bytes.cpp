#include "kv/image/least_bytes.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "kv/image/declared_size_bytes.h"
#include "kv/image/size_limit.h"

namespace kv::detail {

namespace declared {

namespace {

using least = std::optional<coded_size>;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

least sized(std::uint64_t width, std::uint64_t height, std::uint64_t bytes) {
    return coded_size{{width, height}, bytes};
}

// A BMP's header as FreeImage reads it: the sides of its 16-bit (OS/2) or 32-bit fields.
struct bmp_header {
    std::uint64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0;
};

std::optional<bmp_header> bmp_read(const file_bytes& file) {
    if (!file.has(0, 30) || file.u8(0) != 'B' || file.u8(1) != 'M') return std::nullopt;
    const std::uint32_t header = file.le32(14);
    if (header == 12) return bmp_header{file.le16(18), file.le16(20), file.le16(24), 0};
    if (header >= 40 && file.has(14, 20))
        return bmp_header{int_side(file.le32(18)), int_side(file.le32(22)), file.le16(28),
                          file.le32(30)};
    return std::nullopt;
}

// BMP's raw layouts (and bit fields): the rows' bytes. Run-length BMPs have no bound: an
// end-of-bitmap mark in two bytes ends the image.
least bmp_least(const file_bytes& file) {
    const std::optional<bmp_header> read = bmp_read(file);
    if (!read) return std::nullopt;
    const auto [width, height, bits, compression] = *read;
    const bool raw = compression == 0 || (compression == 3 && (bits == 16 || bits == 32));
    if (!raw || !within_limit(width, height)) return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::nullopt;
    return sized(width, height, height * ceil_div(width * bits, 8));
}

// Raw, or run-length packets of at most 128 pixels behind a byte.
least tga_least(const file_bytes& file) {
    if (!file.has(0, 18)) return std::nullopt;
    const std::uint32_t type = file.u8(2), bits = file.u8(16);
    const std::uint64_t width = file.le16(12), height = file.le16(14);
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
    if (!within_limit(width, height)) return std::nullopt;
    const std::uint64_t pixel = ceil_div(bits, 8), pixels = width * height;
    if (type >= 1 && type <= 3) return sized(width, height, pixels * pixel);
    if (type >= 9 && type <= 11) return sized(width, height, ceil_div(pixels, 128) * (1 + pixel));
    return std::nullopt;
}

// Raw, or run-length pairs of a count byte (at most 63) and a value.
least pcx_least(const file_bytes& file) {
    if (!file.has(0, 128) || file.u8(0) != 0x0A) return std::nullopt;
    const std::uint32_t x0 = file.le16(4), y0 = file.le16(6), x1 = file.le16(8), y1 = file.le16(10);
    if (x1 < x0 || y1 < y0) return std::nullopt;
    const std::uint64_t width = x1 - x0 + 1, height = y1 - y0 + 1;
    const std::uint64_t bits = file.u8(3), planes = file.u8(65), line = file.le16(66);
    if (!bits || !planes || !within_limit(width, height)) return std::nullopt;
    // The fewer of the line's declared bytes and the pixels' own.
    const std::uint64_t row = planes * std::min(line, ceil_div(width * bits, 8));
    const std::uint64_t data = height * row;
    return sized(width, height, file.u8(2) == 1 ? ceil_div(data, 63) * 2 : data);
}

// The next number of a PNM or PFM header after white space and comments; none when a
// character other than a digit comes, or the file ends with it.
std::optional<std::uint64_t> pnm_number(const file_bytes& file, std::uint64_t& at) {
    for (;;) {
        if (!file.has(at, 1)) return std::nullopt;
        const std::uint32_t c = file.u8(at);
        if (c == '#') {
            while (file.has(at, 1) && file.u8(at) != '\n' && file.u8(at) != '\r') ++at;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++at;
        } else {
            break;
        }
    }
    std::uint64_t value = 0;
    const std::uint64_t begin = at;
    for (; file.has(at, 1) && file.u8(at) >= '0' && file.u8(at) <= '9' && at - begin < 10; ++at)
        value = value * 10 + (file.u8(at) - '0');
    // A number the file's end cuts may have lost digits.
    if (at == begin || !file.has(at, 1)) return std::nullopt;
    return value;
}

// Binary PNM and PFM: the samples' bytes. The text forms: a character a sample at least.
least pnm_least(const file_bytes& file) {
    if (!file.has(0, 2) || file.u8(0) != 'P') return std::nullopt;
    const std::uint32_t kind = file.u8(1);
    std::uint64_t at = 2;
    const auto width = pnm_number(file, at), height = pnm_number(file, at);
    if (!width || !height || !within_limit(*width, *height)) return std::nullopt;
    const std::uint64_t pixels = *width * *height;
    std::uint64_t bytes = 0;
    switch (kind) {
        case '1':
        case '2':
            bytes = pixels;
            break;
        case '3':
            bytes = pixels * 3;
            break;
        case '4':
            bytes = *height * ceil_div(*width, 8);
            break;
        case '5':
        case '6': {
            const auto most = pnm_number(file, at);
            if (!most) return std::nullopt;
            bytes = pixels * (kind == '6' ? 3 : 1) * (*most > 255 ? 2 : 1);
            break;
        }
        case 'f':
            bytes = pixels * 4;
            break;
        case 'F':
            bytes = pixels * 12;
            break;
        default:
            return std::nullopt;
    }
    return sized(*width, *height, bytes);
}

// Raw rows, or run-length triples (a mark, a count, a value) of at most 256 bytes.
least ras_least(const file_bytes& file) {
    if (!file.has(0, 32) || file.be32(0) != 0x59A66A95) return std::nullopt;
    const std::uint64_t width = file.be32(4), height = file.be32(8), bits = file.be32(12);
    const std::uint32_t type = file.be32(20);
    if ((bits != 1 && bits != 8 && bits != 24 && bits != 32) || !within_limit(width, height))
        return std::nullopt;
    const std::uint64_t data = height * ceil_div(width * bits, 8);
    if (type == 2) return sized(width, height, ceil_div(data, 256) * 3);
    if (type <= 3) return sized(width, height, data);
    return std::nullopt;
}

// Uncompressed RGB, or DXT blocks of 4x4 pixels in 8 (DXT1) or 16 bytes.
least dds_least(const QByteArray& bytes, const file_bytes& file) {
    const auto size = declared_size(bytes, FIF_DDS);
    if (!size || !within_limit(size->width, size->height)) return std::nullopt;
    const std::uint64_t pixels = size->width * size->height;
    if (file.le32(80) & 0x40) {
        const std::uint64_t bits = file.le32(88);
        if (!bits || bits > 32) return std::nullopt;
        return sized(size->width, size->height, pixels * ceil_div(bits, 8));
    }
    const std::uint64_t block = file.le32(84) == 0x31545844 ? 8 : 16;
    return sized(size->width, size->height, pixels / 16 * block);
}

// Radiance's rows: flat, in run-length rows (four bytes of row header, then each of the four
// components in runs of at most 127 behind a count byte, in rows of 8 to 32767 pixels), or in
// the older coding, which any row may use: a pixel 1,1,1,n repeats the one before it n times,
// shifted 8 bits further for each such pixel in a row, so k of them give up to 256^k - 1 pixels
// of the row. That is the densest: k four-byte pixels a row.
least hdr_least(const file_bytes& file) {
    const std::string_view head = file.text(0, std::min<std::uint64_t>(file.size(), 65536));
    if (head.compare(0, 2, "#?") != 0) return std::nullopt;
    const std::size_t end = head.find("\n\n");
    if (end == std::string_view::npos || head.compare(end + 2, 3, "-Y ") != 0) return std::nullopt;
    std::uint64_t at = end + 5;
    const auto height = pnm_number(file, at);
    if (!height || at > head.size() || head.compare(std::size_t(at), 4, " +X ") != 0)
        return std::nullopt;
    const auto width = pnm_number(file, at += 4);
    if (!width || !within_limit(*width, *height)) return std::nullopt;
    std::uint64_t repeats = 1;
    for (std::uint64_t most = 255; most < *width; most = most << 8 | 255) ++repeats;
    return sized(*width, *height, *height * 4 * repeats);
}

least wbmp_least(const QByteArray& bytes) {
    const auto size = declared_size(bytes, FIF_WBMP);
    if (!size || !within_limit(size->width, size->height)) return std::nullopt;
    return sized(size->width, size->height, size->height * ceil_div(size->width, 8));
}

// A PhotoCD's base image, as FreeImage reads it: from byte 0x30000 (after the header and the
// smaller images), for each two of its 512 rows of 768 pixels two rows of Y and one of Cb and Cr,
// a byte a sample.
least pcd_least(const QByteArray& bytes) {
    const auto size = declared_size(bytes, FIF_PCD);
    if (!size) return std::nullopt;
    return sized(size->width, size->height, 0x30000 + size->height / 2 * 3 * size->width);
}

// XPM: each row a string of width pixels of chars-per-pixel characters. The values string is
// the first quoted one after the first brace, its numbers read as sscanf's %d reads them.
least xpm_least(const file_bytes& file) {
    const std::string_view text = file.text(0, file.size());
    const std::size_t brace = text.find('{');
    const std::size_t open = text.find('"', brace == std::string_view::npos ? text.size() : brace);
    const std::size_t close =
        text.find('"', open == std::string_view::npos ? text.size() : open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view values = text.substr(open + 1, close - open - 1);
    std::size_t at = 0;
    std::uint64_t numbers[4] = {};
    for (std::uint64_t& number : numbers) {
        while (at < values.size() && std::isspace(static_cast<unsigned char>(values[at]))) ++at;
        if (at < values.size() && values[at] == '+') ++at;
        const std::size_t begin = at;
        for (; at < values.size() && values[at] >= '0' && values[at] <= '9' && at - begin < 10;
             ++at)
            number = number * 10 + std::uint64_t(values[at] - '0');
        // Digits beyond ten: a number other than sscanf's.
        if (at == begin || (at < values.size() && values[at] >= '0' && values[at] <= '9'))
            return std::nullopt;
    }
    const std::uint64_t width = numbers[0], height = numbers[1], per_pixel = numbers[3];
    if (!per_pixel || !within_limit(width, height)) return std::nullopt;
    return sized(width, height, width * height * per_pixel);
}

// XBM: each value of the array a number and a separator, at least two characters for a byte of
// a row (or for two, in the short words of X10). Loose: a character for a row's byte.
least xbm_least(const file_bytes& file) {
    const auto size = xbm_size(file);
    if (!size || !within_limit(size->width, size->height)) return std::nullopt;
    return sized(size->width, size->height, size->height * ceil_div(size->width, 8));
}

// Dr. Halo CUT: runs of a count byte (at most 127 pixels) and a value. Loose: a byte for 127
// pixels.
least cut_least(const file_bytes& file) {
    if (!file.has(0, 6)) return std::nullopt;
    const std::uint64_t width = file.le16(0), height = file.le16(2);
    if (!within_limit(width, height)) return std::nullopt;
    return sized(width, height, ceil_div(width * height, 127));
}

// ICO's first image, the one loaded: a PNG with its own bound, or a bitmap whose header, not
// the directory's byte sides, gives the size (half its height: the mask's rows follow the
// colour rows, left out here). FreeImage reads that header as 40 bytes whatever its size field
// says, and so does this.
least ico_least(const QByteArray& bytes, const file_bytes& file) {
    if (!file.has(0, 22) || file.le16(0) != 0 || file.le16(2) != 1 || !file.le16(4))
        return std::nullopt;
    const std::uint64_t at = file.le32(18);
    if (!file.has(at, 40)) return std::nullopt;
    if (file.be32(at) == 0x89504E47) {
        const QByteArray png =
            QByteArray::fromRawData(bytes.constData() + at, int(file.size() - at));
        return png_least(file_bytes(png));
    }
    const std::uint64_t width = int_side(file.le32(at + 4)),
                        height = int_side(file.le32(at + 8)) / 2;
    const std::uint32_t bits = file.le16(at + 14);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::nullopt;
    if (!within_limit(width, height)) return std::nullopt;
    return sized(width, height, height * ceil_div(width * bits, 8));
}

// The formats whose size declared_size gives as the largest of the bitmaps FreeImage allocates
// in its load, not as the one it decodes: every IFF header before the body, every JPEG 2000
// component, a JNG's alpha beside its JPEG (also within an MNG), a PICT's bitmaps.
bool largest_allocation(FREE_IMAGE_FORMAT format) {
    return format == FIF_IFF || format == FIF_J2K || format == FIF_JP2 || format == FIF_JNG ||
           format == FIF_MNG || format == FIF_PICT;
}

}  // namespace

bool within_limit(std::uint64_t width, std::uint64_t height) {
    return width && height && width <= max_image_pixels && height <= max_image_pixels &&
           width * height <= max_image_pixels;
}

}  // namespace declared

std::optional<header_size> header_declared_size(const QByteArray& file, FREE_IMAGE_FORMAT format) {
    using namespace declared;
    if (const auto size = declared_size(file, format))
        return header_size{*size, !largest_allocation(format)};
    const file_bytes bytes(file);
    std::optional<declared_dimensions> found;
    switch (format) {
        case FIF_BMP:
            if (const auto read = bmp_read(bytes))
                found = declared_dimensions{read->width, read->height};
            break;
        case FIF_TARGA:
            if (bytes.has(0, 18)) found = declared_dimensions{bytes.le16(12), bytes.le16(14)};
            break;
        case FIF_PSD:
            found = psd_size(bytes);
            break;
        case FIF_TIFF:
            found = tiff_size(bytes);
            break;
        case FIF_EXR:
            return exr_header_size(bytes);
        case FIF_WEBP:
            return webp_header_size(bytes);
        default:
            if (const auto least = least_coded_bytes(file, format)) found = least->size;
            break;
    }
    // FreeImage makes no bitmap with an empty side.
    if (!found || !found->width || !found->height) return std::nullopt;
    return header_size{*found, true};
}

std::optional<coded_size> least_coded_bytes(const QByteArray& file, FREE_IMAGE_FORMAT format) {
    using namespace declared;
    const file_bytes bytes(file);
    switch (format) {
        case FIF_BMP:
            return bmp_least(bytes);
        case FIF_TARGA:
            return tga_least(bytes);
        case FIF_PCX:
            return pcx_least(bytes);
        case FIF_PBM:
        case FIF_PBMRAW:
        case FIF_PGM:
        case FIF_PGMRAW:
        case FIF_PPM:
        case FIF_PPMRAW:
        case FIF_PFM:
            return pnm_least(bytes);
        case FIF_RAS:
            return ras_least(bytes);
        case FIF_DDS:
            return dds_least(file, bytes);
        case FIF_HDR:
            return hdr_least(bytes);
        case FIF_WBMP:
            return wbmp_least(file);
        case FIF_PCD:
            return pcd_least(file);
        case FIF_PNG:
            return png_least(bytes);
        case FIF_MNG:
            return mng_least(bytes);
        case FIF_PSD:
            return psd_least(bytes);
        case FIF_GIF:
            return gif_least(file);
        case FIF_IFF:
            return iff_least(bytes);
        case FIF_SGI:
            return sgi_least(bytes);
        case FIF_TIFF:
            return tiff_least(bytes);
        case FIF_XPM:
            return xpm_least(bytes);
        case FIF_XBM:
            return xbm_least(bytes);
        case FIF_CUT:
            return cut_least(bytes);
        case FIF_ICO:
            return ico_least(file, bytes);
        default:
            return std::nullopt;
    }
}

}  // namespace kv::detail
