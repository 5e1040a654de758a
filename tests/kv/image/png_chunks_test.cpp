#include <gtest/gtest.h>

#include <FreeImage.h>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sstream>
#include <string>

#include "../../address_space_cap.h"
#include "../../file_bytes.h"
#include "kv/image/declared_size.h"
#include "kv/image/image_simple.h"
#include "kv/image/png_chunks.h"
#include "png_files.h"

namespace {

const char* const read_whole[] = {"tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT"};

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

// The loader's own lines.
std::string load_lines(const std::string& text) {
    std::istringstream in(text);
    std::string lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Can't load ", 0) == 0) lines += line + "\n";
    return lines;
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
    for (const char* type : read_whole) {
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

// libpng's test files of a huge chunk: a 1x1 PNG of 57 bytes with one chunk declaring 1 GB, which
// libpng would allocate and clear before it finds the file short. Each is refused in one line,
// from a file and from memory, within 200 MB.
TEST(png_chunks, a_huge_chunk_in_57_bytes_is_refused_in_one_line) {
    KV_SKIP_WITHOUT_ADDRESS_CAP();
    QTemporaryDir dir;
    for (const char* type : read_whole) {
        SCOPED_TRACE(type);
        const QString path = dir.filePath(QString("huge_%1_chunk.png").arg(type));
        ASSERT_TRUE(test_files::write_file(path, bytes(png_files::huge_chunk(type))));
        const std::string line = std::string(". It is damaged: its ") + type +
                                 " chunk of 1073741824 bytes runs past the end of the file.\n";

        const address_space_cap cap(200 << 20);
        testing::internal::CaptureStderr();
        kv::image_freeimage image(path, false, exif_tag_map());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()),
                  "Can't load " + QFile::encodeName(path).toStdString() + line);
        EXPECT_EQ(image.get_bitmap(), nullptr);
        EXPECT_TRUE(image.failure_said());

        testing::internal::CaptureStderr();
        kv::image_freeimage from_memory;
        from_memory.loadFromData(bytes(png_files::huge_chunk(type)), exif_tag_map());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't load image" + line);
        EXPECT_EQ(from_memory.get_bitmap(), nullptr);
    }
}

// Text, XMP and Exif longer than libpng's own bound on what it inflates (8 MB) load with their
// image: libpng reads them whole, and so does the program.
TEST(png_chunks, metadata_beyond_libpng_inflate_bound_loads) {
    using namespace png_files;
    const std::string nine_mb(9 << 20, 'm');
    const struct {
        const char* what;
        std::string chunk;
        FREE_IMAGE_MDMODEL model;
    } cases[] = {
        {"text", chunk("tEXt", std::string("Comment\0", 8) + nine_mb), FIMD_COMMENTS},
        {"XMP", chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + nine_mb), FIMD_XMP},
        {"Exif", chunk("eXIf", std::string("MM\0*", 4) + nine_mb), FIMD_EXIF_MAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        kv::image_freeimage image;
        image.loadFromData(bytes(made(c.chunk)), exif_tag_map());
        EXPECT_EQ(load_lines(testing::internal::GetCapturedStderr()), "");
        ASSERT_NE(image.get_bitmap(), nullptr);
        EXPECT_EQ(image.width(), 1);
        if (c.model != FIMD_EXIF_MAIN) {
            EXPECT_EQ(FreeImage_GetMetadataCount(c.model, image.get_bitmap()), 1u);
        }
    }
}
