#include <gtest/gtest.h>

#include <FreeImage.h>
#include <QByteArray>

#include <string>
#include <vector>

#include "kv/image/declared_size.h"
#include "kv/image/png_chunks.h"
#include "png_files.h"

namespace {

QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), int(s.size()));
}

// "none", or the chunk refused: its type, length and why.
std::string refused(const std::string& file, std::uint64_t most_read_whole) {
    const auto chunk = kv::detail::png_chunk_refused(bytes(file), most_read_whole);
    if (!chunk) return "none";
    return chunk->type + " " + std::to_string(chunk->length) +
           (chunk->past_end ? " past the end" : " too long");
}

}  // namespace

// The walk refuses a chunk that runs past the end of the file, whatever its type, and one that
// libpng reads whole longer than the bound; image data, a chunk libpng skips or inflates piece by
// piece, and what follows IEND are not refused for their length.
TEST(png_chunks, chunks_past_the_end_or_read_whole_beyond_the_bound_are_refused) {
    using namespace png_files;
    const std::string good = made(chunk("tEXt", std::string("Comment\0x", 9)));
    const std::string text_20 = chunk("tEXt", std::string("Comment\0", 8) + std::string(12, 'x'));
    const std::string idat_cut = made().substr(0, made().size() - 16);
    const struct {
        const char* what;
        std::string file;
        std::uint64_t bound;
        std::string expected;
    } cases[] = {
        {"a whole PNG", good, 16, "none"},
        {"no PNG", "\xFF\xD8\xFF\xE1" + std::string(100, '\xFF'), 16, "none"},
        {"a text chunk of 1 GB in 57 bytes", huge_chunk("tEXt"), 1u << 30,
         "tEXt 1073741824 past the end"},
        {"image data cut short", idat_cut, 16, "IDAT 10 past the end"},
        {"the CRC of IEND cut", made().substr(0, made().size() - 1), 16, "IEND 0 past the end"},
        {"a chunk of no letters past the end",
         header() + std::string("\0\0\0\x40\x01\x02\x03\x04", 8), 16, " 64 past the end"},
        {"a chunk past the end after IEND", made() + huge_chunk("tEXt").substr(33), 16, "none"},
        {"an unknown chunk before IHDR", signature() + chunk("prIV", "x") + made().substr(8), 16,
         "none"},
        {"text beyond the bound", made(text_20), 19, "tEXt 20 too long"},
        {"text at the bound", made(text_20), 20, "none"},
        {"text beyond the bound after the image data",
         made().substr(0, made().size() - 12) + text_20 + chunk("IEND", ""), 19,
         "tEXt 20 too long"},
        {"Exif beyond the bound",
         made(chunk("eXIf", std::string("MM\0*", 4) + std::string(16, '\0'))), 19,
         "eXIf 20 too long"},
        {"a profile, an unknown chunk and image data beyond the bound",
         made(chunk("iCCP", std::string(20, 'p')) + chunk("prIV", std::string(20, 'p'))), 4,
         "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refused(c.file, c.bound), c.expected);
    }
    for (const char* type : huge_chunk_types) {
        SCOPED_TRACE(type);
        EXPECT_EQ(huge_chunk(type).size(), 57u);
        EXPECT_EQ(refused(huge_chunk(type), kv::detail::max_png_chunk_read_whole),
                  std::string(type) + " 1073741824 past the end");
    }
}

// A PNG's size is its first IHDR's; libpng skips an unknown chunk before it.
TEST(png_chunks, size_from_the_first_ihdr) {
    using namespace png_files;
    const struct {
        const char* what;
        std::string file;
        std::string expected;
    } cases[] = {
        {"1x1", made(), "1x1"},
        {"after an unknown chunk",
         signature() + chunk("prIV", "x") + header(60000, 70000).substr(8), "60000x70000"},
        {"IHDR of 14 bytes", signature() + chunk("IHDR", std::string(14, '\1')), "none"},
        {"IHDR cut", header(5, 7).substr(0, 28), "none"},
        {"an empty side", header(0, 7), "none"},
        {"no signature", header(5, 7).substr(1), "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto size = kv::detail::declared_size(bytes(c.file), FIF_PNG);
        EXPECT_EQ(size ? std::to_string(size->width) + "x" + std::to_string(size->height) : "none",
                  c.expected);
    }
}

// The bitmap FreeImage decodes a PNG to, read from its IHDR and a tRNS chunk before the image
// data, for every colour type and bit depth libpng takes, with and without transparency: the
// bits a pixel are FreeImage's own. A tRNS chunk after the image data changes nothing.
TEST(png_chunks, bitmap_bits_are_those_freeimage_decodes_to) {
    using namespace png_files;
    const struct {
        unsigned colour;
        std::vector<unsigned> depths;
        std::string transparency;  // a tRNS chunk's data for the colour type
    } types[] = {
        {0, {1, 2, 4, 8, 16}, std::string(2, '\0')},
        {2, {8, 16}, std::string(6, '\0')},
        {3, {1, 2, 4, 8}, std::string(1, '\0')},
        {4, {8, 16}, ""},
        {6, {8, 16}, ""},
    };
    for (const auto& t : types) {
        for (const unsigned depth : t.depths) {
            const std::string trns = t.transparency.empty() ? "" : chunk("tRNS", t.transparency);
            for (const std::string& before : {std::string(), trns}) {
                SCOPED_TRACE("colour " + std::to_string(t.colour) + ", depth " +
                             std::to_string(depth) + (before.empty() ? "" : ", tRNS"));
                const QByteArray file = bytes(of_type(5, 3, depth, t.colour, before));
                FIMEMORY* memory = FreeImage_OpenMemory(
                    reinterpret_cast<BYTE*>(const_cast<char*>(file.constData())),
                    DWORD(file.size()));
                FIBITMAP* decoded = FreeImage_LoadFromMemory(FIF_PNG, memory, 0);
                FreeImage_CloseMemory(memory);
                ASSERT_NE(decoded, nullptr);
                EXPECT_EQ(kv::detail::png_bitmap_bits(file), FreeImage_GetBPP(decoded));
                FreeImage_Unload(decoded);
                if (before.empty()) continue;
                // After the image data: as without.
                std::string after = of_type(5, 3, depth, t.colour);
                after.insert(after.size() - 12, trns);
                EXPECT_EQ(kv::detail::png_bitmap_bits(bytes(after)),
                          kv::detail::png_bitmap_bits(bytes(of_type(5, 3, depth, t.colour))));
            }
        }
    }
    // No PNG, no IHDR libpng takes: none.
    EXPECT_FALSE(kv::detail::png_bitmap_bits(bytes(made()).mid(1)));
    EXPECT_FALSE(kv::detail::png_bitmap_bits(bytes(of_type(5, 3, 16, 3))));
    EXPECT_FALSE(kv::detail::png_bitmap_bits(bytes(of_type(5, 3, 4, 2))));
    EXPECT_FALSE(kv::detail::png_bitmap_bits(bytes(signature() + chunk("IHDR", "short"))));
}
