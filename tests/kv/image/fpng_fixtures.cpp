#include "fpng_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kv/image/fpng.h"

namespace fpng_fixture {

namespace {

const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

}  // namespace

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::vector<chunk> chunks_of(const std::vector<uint8_t>& png) {
    std::vector<chunk> chunks;
    EXPECT_GE(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const uint32_t length = be32(&png[pos]);
        EXPECT_LE(pos + 12 + length, png.size());
        chunk c{std::string(png.begin() + pos + 4, png.begin() + pos + 8),
                std::vector<uint8_t>(png.begin() + pos + 8, png.begin() + pos + 8 + length)};
        EXPECT_EQ(be32(&png[pos + 8 + length]), fpng::crc32(&png[pos + 4], length + 4, 0))
            << c.type;
        chunks.push_back(std::move(c));
        pos += 12 + length;
        EXPECT_TRUE(pos <= png.size());
    }
    return chunks;
}

std::vector<uint8_t> encode(const picture& p, uint32_t flags) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(fpng::encode_to_memory(p.pixels.data(), p.width, p.height, p.channels, out, flags));
    return out;
}

void for_each_encoding(const std::vector<std::pair<uint32_t, uint32_t>>& sizes,
                       const encoding_check& check) {
    const pattern patterns[] = {pattern::noise, pattern::flat, pattern::gradient, pattern::runs,
                                pattern::stripes};
    for (uint32_t channels : {3u, 4u})
        for (auto [w, h] : sizes)
            for (pattern kind : patterns) {
                const picture p = make_picture(w, h, channels, kind);
                for (uint32_t flags : {0u, 1u, 2u, 3u}) {
                    SCOPED_TRACE(testing::Message()
                                 << channels << " channels " << w << "x" << h << " pattern "
                                 << int(kind) << " flags " << flags);
                    check(p, kind, flags, encode(p, flags));
                }
            }
}

std::vector<uint8_t> file_of(const std::vector<chunk>& chunks) {
    std::vector<uint8_t> out(signature, signature + 8);
    for (const chunk& c : chunks) {
        put_be32(out, uint32_t(c.data.size()));
        const size_t type_at = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        put_be32(out, fpng::crc32(&out[type_at], out.size() - type_at, 0));
    }
    return out;
}

std::vector<uint8_t> with_channels(const picture& p, uint32_t desired) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < p.pixels.size(); i += p.channels) {
        out.insert(out.end(), &p.pixels[i], &p.pixels[i] + 3);
        if (desired == 4) out.push_back(p.channels == 4 ? p.pixels[i + 3] : 255);
    }
    return out;
}

std::vector<uint8_t> header(uint32_t width, uint32_t height, uint8_t colour_type) {
    std::vector<uint8_t> out;
    put_be32(out, width);
    put_be32(out, height);
    out.insert(out.end(), {8, colour_type, 0, 0, 0});
    return out;
}

std::vector<uint8_t> file_with_stream(uint32_t width, uint32_t height, uint8_t colour_type,
                                      const std::vector<uint8_t>& stream) {
    return file_of({{"IHDR", header(width, height, colour_type)},
                    {"fdEC", {0x52, 0x24, 0x93, 0xE3, 0x00}},
                    {"IDAT", stream},
                    {"IEND", {}}});
}

crafted_stream::crafted_stream(uint32_t channels)
    : code_(channels == 3 ? fpng::detail::rgb_code : fpng::detail::rgba_code),
      out_(code_.start, code_.start + code_.start_bytes) {
    put(code_.start_bits, code_.start_bit_count);
}

void crafted_stream::symbol(uint32_t s) {
    EXPECT_NE(code_.length[s], 0) << "symbol " << s << " has no code";
    put(code_.code[s], code_.length[s]);
}

void crafted_stream::literals(const std::vector<uint8_t>& values) {
    for (uint8_t v : values) symbol(v);
}

void crafted_stream::run(uint32_t run_bytes, uint32_t distance_bit) {
    symbol(fpng::detail::length_codes.symbol[run_bytes]);
    const uint32_t extra = fpng::detail::length_codes.extra_bits[run_bytes];
    put((run_bytes - 3) & ((1u << extra) - 1), extra);
    put(distance_bit, 1);
}

std::vector<uint8_t> crafted_stream::finish(uint32_t stray_bytes) {
    if (count_) out_.push_back(uint8_t(bits_));
    out_.insert(out_.end(), stray_bytes + 4, 0);
    return out_;
}

void crafted_stream::put(uint32_t value, uint32_t length) {
    bits_ |= uint64_t(value) << count_;
    for (count_ += length; count_ >= 8; count_ -= 8, bits_ >>= 8) out_.push_back(uint8_t(bits_));
}

}  // namespace fpng_fixture
