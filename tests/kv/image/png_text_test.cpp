#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "../../file_bytes.h"
#include "kv/image/png_text.h"
#include "png_files.h"

namespace {

using namespace png_files;

QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), int(s.size()));
}

std::string big_endian(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

// n bytes of text, deflated.
std::string deflated_text(std::size_t n) {
    return deflated(std::string(n, 'a'));
}

std::string ztxt(std::size_t n, char method = 0) {
    return chunk("zTXt", std::string("Comment\0", 8) + method + deflated_text(n));
}

// A compressed iTXt of the keyword and language.
std::string itxt(std::size_t n, const std::string& language = "UTF-8", char method = 0) {
    return chunk("iTXt", std::string("Comment\0\1", 9) + method + language +
                             std::string("\0\0", 2) + deflated_text(n));
}

std::string exif_chunk(const std::string& type, std::size_t n, const std::string& before = "") {
    return chunk(type, before + compressed_exif(std::string(n, 'a')));
}

// Compressed Exif whose inflated bytes are compressed Exif again, levels deep, the last n bytes.
std::string nested_exif(int levels, std::size_t n, const std::string& before = "") {
    std::string exif(n, 'a');
    for (int level = 0; level < levels; ++level) exif = compressed_exif(exif);
    return chunk("eXIf", before + exif);
}

std::string end_chunk() {
    return chunk("IEND", "");
}

// made() up to its image data, without IEND.
std::string without_end(const std::string& chunks = "") {
    const std::string whole = made(chunks);
    return whole.substr(0, whole.size() - 12);
}

// "none", or the chunk refused and whether for the bound on all; read from memory and from an
// open file alike, by the bounds of 1000 bytes a chunk and 2500 in all.
std::string refused(const std::string& file, const QString& folder) {
    const auto say = [](const std::optional<kv::detail::png_inflation>& found) {
        return !found ? std::string("none") : found->type + (found->in_all ? " in all" : "");
    };
    const QByteArray in_memory = bytes(file);
    const std::string from_memory =
        say(kv::detail::png_inflation_refused(kv::detail::file_pieces(in_memory), 1000, 2500));
    const QString path = folder + "/file.png";
    if (!test_files::write_file(path, in_memory)) return "not written";
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const std::string from_file =
        say(kv::detail::png_inflation_refused(kv::detail::file_pieces(descriptor), 1000, 2500));
    ::close(descriptor);
    return from_memory == from_file ? from_memory : from_memory + " / from the file " + from_file;
}

}  // namespace

// The tool inflates every compressed chunk it walks to, wherever libpng would stop: after IEND,
// with a bad CRC, an iTXt of any language, an iCCP, compressed Exif of any case, in an MNG or
// JNG. The first that passes the bound on a chunk, or takes them all past the bound on all, is
// refused; what the tool does not inflate is not counted.
TEST(png_text, compressed_chunks_past_the_bounds_are_refused) {
    const std::string bad_crc = [] {
        std::string c = ztxt(1001);
        c.back() ^= 1;
        return c;
    }();
    // The tool reads IEND's CRC right after its type and takes what follows for the next chunk.
    const std::string inside_end = without_end() +
                                   big_endian(std::uint32_t(4 + ztxt(1001).size())) + "IEND" +
                                   std::string(4, '\0') + ztxt(1001) + std::string(4, '\0');
    const std::string cut_stream = [] {
        const std::string stream = deflated(std::string(4000, 'a') + std::string(4000, 'b'));
        return chunk("zTXt", std::string("Comment\0\0", 9) + stream.substr(0, stream.size() - 8));
    }();
    const std::string mng =
        std::string("\x8AMNG\r\n\x1A\n", 8) + chunk("MHDR", std::string(28, '\0'));
    const std::string jng =
        std::string("\x8BJNG\r\n\x1A\n", 8) + chunk("JHDR", std::string(16, '\0'));
    const struct {
        const char* what;
        std::string file;
        std::string expected;
    } cases[] = {
        {"zTXt at the bound", made(ztxt(1000)), "none"},
        {"zTXt past the bound", made(ztxt(1001)), "zTXt"},
        {"zTXt of another method", made(ztxt(5000, 1)), "none"},
        {"zTXt without a keyword's end", made(chunk("zTXt", "Comment" + deflated_text(5000))),
         "none"},
        {"zTXt cut within its stream", made(cut_stream), "zTXt"},
        {"iTXt of language UTF-8", made(itxt(1001)), "iTXt"},
        {"iTXt of no language", made(itxt(1001, "")), "iTXt"},
        {"iTXt of another method", made(itxt(5000, "", 1)), "none"},
        {"iTXt uncompressed",
         made(chunk("iTXt", std::string("Comment\0\0\0\0\0", 12) + std::string(5000, 'a'))),
         "none"},
        {"iCCP", made(chunk("iCCP", std::string("ICC\0\0", 5) + deflated_text(1001))), "iCCP"},
        {"eXIf compressed", made(exif_chunk("eXIf", 1001)), "eXIf"},
        {"EXIF compressed after its signature",
         made(exif_chunk("EXIF", 1001, std::string("Exif\0\0", 6))), "EXIF"},
        {"zxIf compressed", made(exif_chunk("zxIf", 1001)), "zxIf"},
        {"eXIf uncompressed", made(chunk("eXIf", "MM" + std::string(5000, '\0'))), "none"},
        // The tool inflates compressed Exif again, as often as it inflates to compressed Exif.
        {"eXIf compressed twice, at the bound", made(nested_exif(2, 1000)), "none"},
        {"eXIf compressed twice, past the bound at its second level", made(nested_exif(2, 1001)),
         "eXIf"},
        {"eXIf compressed three times, past the bound at its third level",
         made(nested_exif(3, 1001)), "eXIf"},
        {"eXIf compressed twice, its second level after its signature",
         made(chunk("eXIf", compressed_exif("Exif" + std::string(2, '\0') +
                                            compressed_exif(std::string(1001, 'a'))))),
         "eXIf"},
        {"eXIf compressed twice, its first level cut short",
         made(
             chunk("eXIf", compressed_exif(compressed_exif(std::string(1001, 'a'))).substr(0, 12))),
         "none"},
        {"levels of eXIf past the bound on all", made(ztxt(900) + nested_exif(2, 900) + ztxt(700)),
         "zTXt in all"},
        {"levels of eXIf within the bound on all", made(ztxt(900) + nested_exif(2, 900)), "none"},
        {"zTXt after IEND", made() + ztxt(1001), "zTXt"},
        {"zTXt with a bad CRC", made(bad_crc), "zTXt"},
        {"zTXt in IEND's data", inside_end, "zTXt"},
        {"zTXt cut short", made().substr(0, made().size() - 12) + ztxt(1001).substr(0, 30), "none"},
        {"three chunks past the bound on all", made(ztxt(900) + itxt(900) + ztxt(900)),
         "zTXt in all"},
        {"chunks at the bound on all", made(ztxt(1000) + ztxt(1000) + ztxt(500)), "none"},
        {"MNG", mng + ztxt(1001) + chunk("MEND", ""), "zTXt"},
        {"MNG past its end", mng + chunk("MEND", "") + ztxt(1001), "zTXt"},
        {"JNG", jng + ztxt(1001) + end_chunk(), "zTXt"},
        {"no PNG", "\xFF\xD8\xFF\xE0" + ztxt(1001), "none"},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refused(c.file, folder.path()), c.expected);
    }
}

// By the bounds the program uses: 20 MB of text in 20 KB are refused for the chunk.
TEST(png_text, a_small_file_of_much_text_is_refused_by_its_chunk) {
    const std::string file = made(ztxt(std::size_t(20) << 20));
    ASSERT_LT(file.size(), 40000u);
    const QByteArray in_memory = bytes(file);
    const auto found = kv::detail::png_inflation_refused(kv::detail::file_pieces(in_memory));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->type, "zTXt");
    EXPECT_FALSE(found->in_all);
}

// Fault: the bytes that lengthen the tool's answer time counted every chunk the tool walks past,
// a private chunk's or an animation's frames as much as text: a tool that hung held the job 90 s
// on a PNG of a 3 MB private chunk. Only text and Exif count, inflated where compressed.
TEST(png_text, the_text_bytes_are_those_of_text_and_exif_alone) {
    const std::string frame = chunk("fdAT", std::string(4, '\0') + std::string(200000, 'f'));
    const std::string text = chunk("tEXt", std::string("Comment\0", 8) + std::string(5000, 't'));
    const struct {
        const char* what;
        std::string file;
        std::uint64_t expected;
    } cases[] = {
        {"a private chunk", made(chunk("prVt", std::string(1000000, 'p'))), 0},
        {"animation frames",
         made(chunk("acTL", std::string(8, '\0')) + chunk("fcTL", std::string(26, '\0')) + frame +
              frame + frame + frame),
         0},
        {"tEXt", made(text), 5008},
        {"zTXt, inflated", made(ztxt(100000)), 100000},
        {"iCCP, inflated", made(chunk("iCCP", std::string("ICC\0\0", 5) + deflated_text(3000))),
         3000},
        {"eXIf as stored", made(chunk("eXIf", "MM" + std::string(3998, '\0'))), 4000},
        {"text beside a private chunk and frames",
         made(chunk("prVt", std::string(1000000, 'p')) + text + frame + ztxt(100000)), 105008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray in_memory = bytes(c.file);
        std::uint64_t text_bytes = 1;
        EXPECT_FALSE(kv::detail::png_inflation_refused(
            kv::detail::file_pieces(in_memory), kv::detail::max_png_inflated_chunk,
            kv::detail::max_png_inflated_text, &text_bytes));
        EXPECT_EQ(text_bytes, c.expected);
    }
}

// The packet is that of the first text chunk of the XMP keyword whose text can be had, as stored
// or inflated, whatever its language, wherever the tool walks to it.
TEST(png_text, the_xmp_packet_as_stored) {
    const std::string packet = "<?xpacket begin=''?><x:xmpmeta/><?xpacket end='w'?>";
    const std::string key("XML:com.adobe.xmp\0", 18);
    const std::string plain = chunk("iTXt", key + std::string(4, '\0') + packet);
    const std::string compressed =
        chunk("iTXt", key + std::string("\1\0UTF-8\0\0", 9) + deflated(packet));
    const std::string other_method =
        chunk("iTXt", key + std::string("\1\1\0\0", 4) + deflated("<other/>"));
    const std::string cut = [&] {
        const std::string stream = deflated(packet);
        return chunk("iTXt", key + std::string("\1\0\0\0", 4) + stream.substr(0, 10));
    }();
    const struct {
        const char* what;
        std::string file;
        std::string expected;
    } cases[] = {
        {"plain iTXt", made(plain), packet},
        {"compressed iTXt of language UTF-8", made(compressed), packet},
        {"tEXt", made(chunk("tEXt", key + packet)), packet},
        {"zTXt", made(chunk("zTXt", key + '\0' + deflated(packet))), packet},
        {"the first of two", made(compressed + chunk("iTXt", key + std::string(4, '\0') + "b")),
         packet},
        {"after one of another method", made(other_method + plain), packet},
        {"after one cut short", made(cut + plain), packet},
        {"after IEND", made() + plain, packet},
        {"another keyword",
         made(chunk("iTXt",
                    std::string("XML:com.adobe.xmpX\0", 19) + std::string(4, '\0') + packet)),
         ""},
        {"none", made(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray in_memory = bytes(c.file);
        EXPECT_EQ(kv::detail::png_xmp_packet(kv::detail::file_pieces(in_memory)).toStdString(),
                  c.expected);
    }
    // Longer than the most asked for, stored or compressed: none.
    for (const std::string& file : {made(plain), made(compressed)}) {
        const QByteArray in_memory = bytes(file);
        const kv::detail::file_pieces pieces(in_memory);
        EXPECT_EQ(kv::detail::png_xmp_packet(pieces, packet.size()).toStdString(), packet);
        EXPECT_EQ(kv::detail::png_xmp_packet(pieces, packet.size() - 1).toStdString(), "");
    }
}
