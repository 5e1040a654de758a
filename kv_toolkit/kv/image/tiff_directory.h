#pragma once

#include <QByteArray>

#include <cstdint>

namespace kv::detail {

// The first directory of a TIFF file's bytes: its byte order, where it lies and how many entries
// it counts. Numbers are read in the file's byte order; what lies beyond the bytes reads as
// none (valid() false, or an entry left out of entry_count()).
class tiff_first_directory {
public:
    explicit tiff_first_directory(const QByteArray& file) : file(file) {
        little = file.startsWith(QByteArray("II*\0", 4));
        if (file.size() < 8 || (!little && !file.startsWith(QByteArray("MM\0*", 4)))) return;
        offset = number(4, 4);
        if (offset > std::uint32_t(file.size()) - 2) return;
        found = true;
        count = number(offset, 2);
    }

    bool valid() const { return found; }
    // The entries that lie whole within the bytes.
    std::uint32_t entry_count() const {
        const std::uint64_t room = (std::uint64_t(file.size()) - offset - 2) / 12;
        return found ? std::uint32_t(room < count ? room : count) : 0;
    }
    // Where entry i starts: its tag, then its type, count and value or offset.
    std::uint32_t entry(std::uint32_t i) const { return offset + 2 + 12 * i; }
    // Where the offset of the next directory lies, after the last entry.
    std::uint32_t next_link() const { return entry(count); }
    // The number of bytes (1 to 4) at a position within the file.
    std::uint32_t number(std::uint32_t at, int bytes) const {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint32_t(static_cast<unsigned char>(file[int(at) + i]))
                     << 8 * (little ? i : bytes - 1 - i);
        return value;
    }

private:
    const QByteArray& file;
    bool little = false;
    bool found = false;
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
};

}  // namespace kv::detail
