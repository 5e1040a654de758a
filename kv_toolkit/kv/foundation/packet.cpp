/*
 * Writes a packet's lists into the tagged byte format and reads them back. for_each_number_vector
 * fixes one order for both directions: list index i has single tag i + 1, block tag i + 17 and
 * heading headings[i]. serialize writes the ten number lists in that order and then the strings.
 * parse resets the packet and then walks the bytes one entry at a time, dispatching on the tag
 * byte. Values and lengths are copied raw with memcpy, which is why the host must be
 * little-endian; hex and dump are built on serialize(false).
 */
#include "kv/foundation/packet.h"

#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace kv {

// Values and string lengths are memcpy'd to and from the bytes as they lie in memory, so only a
// little-endian host yields the documented byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte format is little-endian");

namespace {

constexpr int string_tag = 12;
constexpr int long_string_tag = 11;
constexpr int long_string_block_tag = 27;
// Block tags are the single tags plus 16, so they run from 17 to 26 and stay clear of 11, 12 and
// 27.
constexpr int block_tag_offset = 16;

// Indexed by list index in for_each_number_vector's order; dump prints a list's count right after
// its heading.
const char* const headings[] = {
    "8-Bit ints (",  "8-Bit unsigned ints (",
    "16-Bit ints (", "16-Bit unsigned ints (",
    "32-Bit ints (", "32-Bit unsigned ints (",
    "64-Bit ints (", "64-Bit unsigned ints (",
    "floats (",      "doubles (",
};

// Calls f(index, vector) for the ten number lists in tag order.
template <typename Packet, typename F>
void for_each_number_vector(Packet& p, F&& f) {
    f(0, p.ints8);
    f(1, p.uints8);
    f(2, p.ints16);
    f(3, p.uints16);
    f(4, p.ints32);
    f(5, p.uints32);
    f(6, p.ints64);
    f(7, p.uints64);
    f(8, p.floats);
    f(9, p.doubles);
}

// The lambdas take their lists as auto parameters, which are references and sometimes const; decay
// gives the plain vector, whose value_type is the element.
template <typename T>
using element_of = typename std::decay_t<T>::value_type;

// Fills the low bytes of a zeroed 64-bit value, so width must be at most 8; on this little-endian
// host the bytes 05 00 00 00 with width 4 give 5.
uint64_t read_le(const char* data, size_t width) {
    uint64_t value = 0;
    std::memcpy(&value, data, width);
    return value;
}

}  // namespace

// parse's result is dropped here, so a truncated input is not reported.
packet::packet(const std::string& bytes) {
    parse(bytes);
}

std::string packet::serialize(bool single_values) const {
    std::string out;
    for_each_number_vector(*this, [&](int index, const auto& values) {
        using T = element_of<decltype(values)>;
        const size_t n = values.size();
        const char* data = reinterpret_cast<const char*>(values.data());
        // The count byte holds at most 255, and a single value is cheaper as a single entry. For
        // example, uints16 {1, 2, 3} becomes tag 20, count 3 and 6 value bytes. A list of 300
        // values is written as 300 single entries.
        if (!single_values && n >= 2 && n <= 255) {
            out += char(index + 1 + block_tag_offset);
            out += char(n);
            out.append(data, n * sizeof(T));
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            out += char(index + 1);
            out.append(data + i * sizeof(T), sizeof(T));
        }
    });
    for (const std::string& s : strings) {
        if (s.size() > std::numeric_limits<uint32_t>::max())
            throw std::length_error("kv::packet: a string of 4 GiB or more cannot be written");
        const uint32_t length = uint32_t(s.size());
        out += char(string_tag);
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        out += s;
    }
    return out;
}

bool packet::parse(const std::string& bytes) {
    *this = packet();
    const char* const data = bytes.data();
    const uint64_t size = bytes.size();
    uint64_t p = 0;
    while (p < size) {
        const int tag = uint8_t(data[p]);
        // p < size here, so this does not underflow.
        const uint64_t left = size - p - 1;  // bytes after the tag
        const char* const payload = data + p + 1;
        bool fits = true;
        // The lambda is called for all ten lists but acts only on the one whose index matches the
        // tag; p advances only there.
        if (tag >= 1 && tag <= 10) {
            for_each_number_vector(*this, [&](int index, auto& values) {
                using T = element_of<decltype(values)>;
                if (index != tag - 1) return;
                if (left < sizeof(T)) {
                    fits = false;
                    return;
                }
                T value;
                std::memcpy(&value, payload, sizeof(T));
                values.push_back(value);
                p += 1 + sizeof(T);
            });
        } else if (tag >= 1 + block_tag_offset && tag <= 10 + block_tag_offset) {
            for_each_number_vector(*this, [&](int index, auto& values) {
                using T = element_of<decltype(values)>;
                if (index != tag - 1 - block_tag_offset) return;
                const uint64_t n = left < 1 ? 0 : uint8_t(payload[0]);
                // Comparing against left - 1 rather than adding to n keeps the test from
                // overflowing. Tag 21 with count 3 needs 12 bytes after the count byte.
                if (left < 1 || left - 1 < n * sizeof(T)) {
                    fits = false;
                    return;
                }
                values.resize(n);
                // A block with count 0 passes and empties the list; memcpy is skipped because
                // data() of an empty vector need not point anywhere.
                if (n > 0) std::memcpy(values.data(), payload + 1, n * sizeof(T));
                p += 2 + n * sizeof(T);
            });
        } else if (tag == string_tag || tag == long_string_tag || tag == long_string_block_tag) {
            const uint64_t width = tag == string_tag ? 4 : 8;
            fits = left >= width;
            const uint64_t length = fits ? read_le(payload, width) : 0;
            // "ab" under tag 12 is 0C 02 00 00 00 61 62, which needs left >= 4 + 2.
            fits = fits && length <= left - width;
            if (fits) {
                strings.emplace_back(payload + width, size_t(length));
                p += 1 + width + length;
            }
        } else {
            // Tags 0, 13 to 16 and 28 to 255 are skipped one byte at a time.
            ++p;
        }
        if (!fits) return false;
    }
    return true;
}

std::string packet::hex() const {
    static const char digits[] = "0123456789ABCDEF";
    const std::string bytes = serialize(false);
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        text += digits[uint8_t(byte) >> 4];
        text += digits[uint8_t(byte) & 0xF];
        text += ' ';
    }
    return text;
}

uint32_t packet::count() const {
    uint32_t n = uint32_t(strings.size());
    for_each_number_vector(*this, [&](int, const auto& values) { n += uint32_t(values.size()); });
    return n;
}

std::string packet::dump(bool shorten_strings, bool without_hex) const {
    std::ostringstream out;
    // With the classic locale, numbers are printed without the global locale's grouping marks.
    out.imbue(std::locale::classic());
    out << "packet data:";
    if (!without_hex) out << ' ' << hex();
    out << '\n';
    for_each_number_vector(*this, [&](int index, const auto& values) {
        // The lists are separated by line ends; the strings heading brings its own.
        if (index > 0) out << '\n';
        out << headings[index] << values.size() << "): ";
        // Unary plus prints 8-bit values as numbers; floats print as doubles.
        for (const auto value : values) out << ' ' << +value;
    });
    out << "\nstrings (" << strings.size() << "): ";
    for (const std::string& s : strings) {
        // Strings are printed as raw bytes between quotes, with no escaping.
        if (shorten_strings && s.size() > 100)
            out << " [string with " << s.size() << " bytes skipped]";
        else
            out << " \"" << s << '"';
    }
    return out.str();
}

}  // namespace kv
