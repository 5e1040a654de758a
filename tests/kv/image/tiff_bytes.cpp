/*
 * Builds TIFF bytes for tests. file() first computes where each blob and then each directory will
 * lie after the 8- or 16-byte header, then writes header, blobs and directories in that order, so
 * values made by blob() or directory() resolve to those offsets. A small writer appends
 * fixed-width unsigned values in a chosen byte order. thumbnail_resource uses it big-endian for a
 * Photoshop resource block.
 */
#include "tiff_bytes.h"

#include <algorithm>

namespace tiff_bytes {

namespace {

// High bits mark a value as a blob or directory index, so plain values must stay below 2^61; the
// index is read from the low 16 bits.
constexpr std::uint64_t blob_mark = std::uint64_t(1) << 62;
constexpr std::uint64_t directory_mark = std::uint64_t(1) << 61;

int type_width(std::uint16_t type) {
    switch (type) {
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 13:
            return 4;
        case 16:
        case 17:
        case 18:
            return 8;
        default:
            return 1;
    }
}

class writer {
public:
    explicit writer(bool big_endian) : big_endian(big_endian) {}
    // Appends the low `bytes` bytes of value, most significant first when big-endian: put(0x0102,
    // 2) gives 01 02 for MM and 02 01 for II.
    void put(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char(value >> 8 * (big_endian ? bytes - 1 - i : i) & 0xFF));
    }
    QByteArray out;

private:
    bool big_endian;
};

}  // namespace

std::uint64_t blob(int k) {
    return blob_mark | std::uint64_t(k);
}

std::uint64_t directory(int k) {
    return directory_mark | std::uint64_t(k);
}

QByteArray file(const layout& l) {
    const int link = l.big ? 8 : 4, count_size = l.big ? 8 : 2, entry_size = l.big ? 20 : 12;
    std::vector<std::uint64_t> blob_at, directory_at;
    // Blobs start right after the header, each padded to an even length; directories follow them,
    // each taking its count, its entries and the next-directory link.
    std::uint64_t at = l.big ? 16 : 8;
    for (const QByteArray& b : l.blobs) {
        blob_at.push_back(at);
        at += std::uint64_t(b.size() + (b.size() & 1));
    }
    for (const auto& d : l.directories) {
        directory_at.push_back(at);
        at += std::uint64_t(count_size + entry_size * int(d.size()) + link);
    }
    auto resolved = [&](std::uint64_t v) {
        if (v & blob_mark) return blob_at[v & 0xFFFF];
        if (v & directory_mark) return directory_at[v & 0xFFFF];
        return v;
    };

    writer w(l.big_endian);
    w.out.append(l.big_endian ? "MM" : "II");
    if (l.big) {
        w.put(43, 2);
        w.put(8, 2);
        w.put(0, 2);
    } else {
        w.put(42, 2);
    }
    // The first directory's offset, or 0 when there is none.
    w.put(directory_at.empty() ? 0 : directory_at[0], link);
    for (const QByteArray& b : l.blobs) {
        w.out.append(b);
        if (b.size() & 1) w.out.append('\0');
    }
    for (std::size_t k = 0; k < l.directories.size(); ++k) {
        w.put(l.directories[k].size(), count_size);
        for (const entry& e : l.directories[k]) {
            w.put(e.tag, 2);
            w.put(e.type, 2);
            w.put(e.count, link);
            const int width = type_width(e.type);
            // Values go inline when they fit the link width: two SHORTs fill a classic entry's 4
            // bytes, while three need an offset.
            if (e.count * std::uint64_t(width) <= std::uint64_t(link)) {
                // A count of 0 still writes one value; every inline slot repeats the same resolved
                // value, and the rest of the slot is zero-filled.
                const int values = int(std::max<std::uint64_t>(e.count, 1));
                for (int i = 0; i < values; ++i) w.put(resolved(e.value), width);
                w.put(0, link - values * width);
            } else {
                w.put(resolved(e.value), link);
            }
        }
        // Links only when chained[k] is set and a next directory exists; otherwise writes 0, which
        // ends the chain.
        const bool chained = k < l.chained.size() && l.chained[k] && k + 1 < l.directories.size();
        w.put(chained ? directory_at[k + 1] : 0, link);
    }
    return w.out;
}

std::vector<entry> grey_image(std::uint32_t w, std::uint32_t h, int strip_blob,
                              std::uint32_t strip_bytes) {
    return {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8},
            {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, blob(strip_blob)},
            {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, strip_bytes},
            {284, 3, 1, 1}};
}

QByteArray thumbnail_resource(std::uint16_t id, std::uint32_t w, std::uint32_t h,
                              const QByteArray& jpeg) {
    writer r(true);
    r.out.append("8BIM");
    r.put(id, 2);
    r.put(0, 2);  // an empty name, padded
    // The 28 bytes are six 4-byte fields plus two 2-byte fields ahead of the JPEG data.
    const std::uint64_t size = 28 + std::uint64_t(jpeg.size());
    r.put(size, 4);
    // Format 1 (JPEG), width, height, bytes a row, their total, the JPEG's size, 24 bits, 1
    // plane.
    for (std::uint64_t v :
         {std::uint64_t(1), std::uint64_t(w), std::uint64_t(h), std::uint64_t(w) * 3,
          std::uint64_t(w) * 3 * h, std::uint64_t(jpeg.size())})
        r.put(v, 4);
    r.put(24, 2);
    r.put(1, 2);
    r.out.append(jpeg);
    // Pads the resource data to an even length; the padding is not counted in size.
    if (size & 1) r.out.append('\0');
    return r.out;
}

}  // namespace tiff_bytes
