/*
 * Helpers that encode test pictures with the toolkit's PNG encoder and take PNG files apart and
 * back together. for_each_encoding builds each picture with make_picture, encodes it through
 * encode and hands the picture, pattern, flags and file to the caller's check. chunks_of walks a
 * file chunk by chunk and checks each CRC with fpng::crc32. file_of writes the same layout from a
 * chunk list, so a test can edit chunks and still get a file whose CRCs are correct.
 */
#include "fpng_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kv/image/fpng.h"

namespace fpng_fixture {

namespace {

const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    // Most significant byte first, as PNG stores lengths and CRCs: 13 becomes 00 00 00 0D.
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
    // Each chunk takes 12 bytes besides its data (4 of length, 4 of type, 4 of CRC); trailing
    // bytes too short for a chunk are left unread.
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const uint32_t length = be32(&png[pos]);
        EXPECT_LE(pos + 12 + length, png.size());
        chunk c{std::string(png.begin() + pos + 4, png.begin() + pos + 8),
                std::vector<uint8_t>(png.begin() + pos + 8, png.begin() + pos + 8 + length)};
        // The CRC covers the type and the data, hence length + 4 bytes starting at the type; the
        // type is streamed so that a failure names its chunk.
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
                // The picture is built once and shared by the four encodings below.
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
        // The CRC must span type and data only, so the type's offset is kept before both are
        // appended.
        const size_t type_at = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        put_be32(out, fpng::crc32(&out[type_at], out.size() - type_at, 0));
    }
    return out;
}

}  // namespace fpng_fixture
