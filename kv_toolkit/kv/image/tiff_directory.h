#pragma once

#include <QByteArray>

#include <cstdint>

namespace kv::detail {

// The bytes of one value of a TIFF field of an integer type that libtiff reads a count or a code
// from (BYTE, SHORT, LONG, LONG8 and their signed kinds); 0 for another type.
inline int tiff_integer_width(std::uint32_t type) {
    return type == 1 || type == 6     ? 1
           : type == 3 || type == 8   ? 2
           : type == 4 || type == 9   ? 4
           : type == 16 || type == 17 ? 8
                                      : 0;
}

// Whether the value read, of that integer type, is below 0: libtiff refuses such a count.
inline bool tiff_integer_negative(std::uint32_t type, std::uint64_t value) {
    const int width = tiff_integer_width(type);
    return (type == 6 || type == 8 || type == 9 || type == 17) && value >> (8 * width - 1) != 0;
}

// The first directory of a TIFF file's bytes, classic or BigTIFF: its byte order, where it lies
// and how many entries it counts. Numbers are read in the file's byte order; what lies beyond
// the bytes reads as none (valid() false, an entry left out of entry_count(), a number 0).
// Positions are 64-bit: an offset from the file plus a length never wraps.
class tiff_first_directory {
public:
    explicit tiff_first_directory(const QByteArray& file) : file(file) {
        little = file.startsWith("II");
        const bool classic =
            file.startsWith(little ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4));
        big = file.startsWith(little ? QByteArray("II+\0", 4) : QByteArray("MM\0+", 4));
        // A BigTIFF header goes on with the size of its offsets (8) and a 0.
        if (big && (number(4, 2) != 8 || number(6, 2) != 0)) return;
        if (!classic && !big) return;
        offset = number(big ? 8 : 4, link_size());
        if (offset < 8 || !within(offset, count_size())) return;
        found = true;
        count = number(offset, count_size());
    }

    bool valid() const { return found; }
    bool bigtiff() const { return big; }
    bool little_endian() const { return little; }
    // The size of an offset, of a count in an entry and of the link to the next directory.
    int link_size() const { return big ? 8 : 4; }
    // The entries that lie whole within the bytes.
    std::uint64_t entry_count() const {
        if (!found) return 0;
        const std::uint64_t room =
            (size() - offset - std::uint64_t(count_size())) / std::uint64_t(entry_size());
        return room < count ? room : count;
    }
    // Where entry i starts: its tag (2 bytes), type (2), count (link_size()), then its value
    // or the offset of its values (link_size()).
    std::uint64_t entry(std::uint64_t i) const {
        return offset + std::uint64_t(count_size()) + std::uint64_t(entry_size()) * i;
    }
    std::uint32_t tag(std::uint64_t i) const { return std::uint32_t(number(entry(i), 2)); }
    std::uint32_t type(std::uint64_t i) const { return std::uint32_t(number(entry(i) + 2, 2)); }
    std::uint64_t value_count(std::uint64_t i) const { return number(entry(i) + 4, link_size()); }
    // Where entry i's values lie, n bytes of them: within the entry when they fit, else at the
    // offset it holds. None (beyond the bytes) when they do not lie whole within the file.
    std::uint64_t values_at(std::uint64_t i, std::uint64_t n) const {
        const std::uint64_t field = entry(i) + 4 + std::uint64_t(link_size());
        const std::uint64_t at =
            n <= std::uint64_t(link_size()) ? field : number(field, link_size());
        return within(at, n) ? at : none;
    }
    // Where the offset of the next directory lies, after the last entry (or beyond the bytes).
    std::uint64_t next_link() const { return entry(count); }
    // The first value of entry i, of an integer type as libtiff reads a count or a code from
    // (BYTE, SHORT, LONG, LONG8 or their signed kinds); none for another type, no value, a
    // negative one or values beyond the bytes.
    std::uint64_t first_integer(std::uint64_t i) const {
        const int width = tiff_integer_width(type(i));
        const std::uint64_t values = value_count(i);
        if (!width || !values || values > size()) return none;
        const std::uint64_t at = values_at(i, values * std::uint64_t(width));
        if (at == none) return none;
        const std::uint64_t value = number(at, width);
        return tiff_integer_negative(type(i), value) ? none : value;
    }
    // The number of 1 to 8 bytes at a position; 0 when they do not lie whole within the file.
    std::uint64_t number(std::uint64_t at, int bytes) const {
        if (!within(at, std::uint64_t(bytes))) return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(file[int(at) + i]))
                     << 8 * (little ? i : bytes - 1 - i);
        return value;
    }
    // Whether n bytes from a position lie within the file.
    bool within(std::uint64_t at, std::uint64_t n) const {
        return at <= size() && n <= size() - at;
    }

    static constexpr std::uint64_t none = ~std::uint64_t(0);

private:
    int count_size() const { return big ? 8 : 2; }
    int entry_size() const { return big ? 20 : 12; }
    std::uint64_t size() const { return std::uint64_t(file.size()); }

    const QByteArray& file;
    bool little = false;
    bool big = false;
    bool found = false;
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
};

// What a TIFF's first directory, the image FreeImage decodes, says of its samples; a tag left
// out (or unreadable, as libtiff skips it) has its default.
struct tiff_samples {
    bool separated = false;  // PhotometricInterpretation 5: CMYK
    bool tiled = false;
    std::uint64_t photometric = tiff_first_directory::none;  // none where left out
    std::uint64_t samples = 1;                               // SamplesPerPixel
    std::uint64_t bits = 1;                                  // BitsPerSample, the first
    std::uint64_t format = 1;  // SampleFormat, the first: 1 unsigned, 2 signed, 3 floating point
};

inline tiff_samples first_directory_samples(const QByteArray& file) {
    tiff_samples found;
    const tiff_first_directory directory(file);
    constexpr std::uint64_t none = tiff_first_directory::none;
    // libtiff keeps the first of a tag written twice.
    std::uint64_t samples = none, bits = none, format = none;
    for (std::uint64_t i = 0; i < directory.entry_count(); ++i) {
        const std::uint32_t tag = directory.tag(i);
        std::uint64_t* value = tag == 262   ? &found.photometric
                               : tag == 277 ? &samples
                               : tag == 258 ? &bits
                               : tag == 339 ? &format
                                            : nullptr;
        if (value && *value == none) *value = directory.first_integer(i);
        if (tag == 322) found.tiled = true;  // TileWidth
    }
    found.separated = found.photometric == 5;
    if (samples != none) found.samples = samples;
    if (bits != none) found.bits = bits;
    if (format != none) found.format = format;
    return found;
}

}  // namespace kv::detail
