#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <sstream>
#include <string>

#include "fixtures.h"
#include "kv/image/image_simple.h"

// Text that a file holds reaches the loader's lines escaped: a profile's description, the words
// that Little CMS and FreeImage say of a file's bytes, the file's name. Escape codes that clear
// or colour a terminal, line breaks and bidi overrides stay within their line.

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;

// What a file may say: it clears the screen, turns red, starts a line of its own that forges
// the job's, and turns what follows right to left.
const wchar_t forged_wide[] = L"\x1b[2J\x1b[31mred\r\nWritten 2 of 2 files.\u202E";
const char forged_shown[] = "\\x1B[2J\\x1B[31mred\\x0D\\x0AWritten 2 of 2 files.\\xE2\\x80\\xAE";

// Little CMS's sRGB profile of that version (its own is 4.3), described by text: in version 2 a
// 'desc' tag holding text's bytes (bytes: one a character, Latin-1 from 0x80 up), in version 4 an
// 'mluc' holding its UTF-16 code units (one a character).
QByteArray described_srgb(double version, const std::wstring& text, bool bytes) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(profile, version);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (bytes) {
        std::string narrow;
        for (const wchar_t c : text) narrow += char(c);
        cmsMLUsetASCII(mlu, "en", "US", narrow.c_str());
    } else {
        cmsMLUsetWide(mlu, "en", "US", text.c_str());
    }
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    return fixture::profile_bytes(profile);
}

// An sRGB profile with an A-to-B table of curves whose first curve's type is "\x1b[2J": Little
// CMS opens it and names that type when it reads the table.
QByteArray profile_with_forged_curve_type() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsWriteTag(profile, cmsSigAToB0Tag, table);
    cmsPipelineFree(table);
    cmsFreeToneCurve(curve);
    QByteArray bytes = fixture::profile_bytes(profile);
    const int table_at = bytes.indexOf("mAB ");
    const int curve_at = bytes.indexOf("para", table_at);
    if (table_at < 0 || curve_at < 0) return {};
    std::memcpy(bytes.data() + curve_at, "\x1b[2J", 4);
    return bytes;
}

// The file loaded as the batch job loads it; its lines, standard output then standard error.
std::string load(fi_image& image, const QString& path) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    image.load(path, false, false, true);
    const std::string log = testing::internal::GetCapturedStdout();
    return log + testing::internal::GetCapturedStderr();
}

// The lines of text that contain part.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// Nothing of the forged text acts: no escape code, no carriage return, no right-to-left
// override, no line that starts as the job's does.
void expect_inert(const std::string& log) {
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    EXPECT_EQ(log.find("\xe2\x80\xae"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nWritten"), std::string::npos) << log;
}

}  // namespace

// Fault: a profile's description was printed as it stands, for a JPEG or PNG loaded in process
// as for a TIFF from the decoder, and a name's right-to-left override with it. The loader's
// line is one line, the description and the name escaped; the profile itself is kept as it is.
TEST(file_text, a_profile_description_is_one_escaped_line) {
    const QByteArray profile = described_srgb(4.3, forged_wide, false);
    ASSERT_EQ(fixture::description(profile), QString::fromWCharArray(forged_wide));
    const struct {
        const char* suffix;
        FREE_IMAGE_FORMAT format;
    } cases[] = {{"jpg", FIF_JPEG}, {"png", FIF_PNG}, {"tif", FIF_TIFF}};
    QTemporaryDir dir;
    kv::fi_bitmap bitmap = fixture::bitmap_32(8, 6, [](int x, int y) {
        return 0xff000000u | std::uint32_t(30 * x) << 16 | std::uint32_t(40 * y) << 8 | 90u;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        kv::fi_bitmap stored(FreeImage_ConvertTo24Bits(bitmap.get()));
        fixture::attach_profile(stored.get(), profile);
        const QString path = dir.filePath(QString::fromUtf8("photo\u202egpj.") + c.suffix);
        ASSERT_TRUE(fixture::save(stored.get(), c.format, path));
        fi_image image;
        const std::string log = load(image, path);
        EXPECT_EQ(lines_with(log, "Description:"),
                  std::vector<std::string>{
                      QFile::encodeName(dir.path()).toStdString() + "/photo\\xE2\\x80\\xAEgpj." +
                      c.suffix + " has embedded ICC profile. Description: " + forged_shown})
            << log;
        expect_inert(log);
        ASSERT_TRUE(image.is_valid());
        EXPECT_EQ(kv::monitor_profile_helper::profile_description(image.get_icc_profile_handle()),
                  QString::fromWCharArray(forged_wide));
    }
}

// Fault: a version-2 description's bytes from 0x80 up came out each as a Hangul syllable and a
// "?", and a description of 100,000 characters as a line of 100 KB. Each is decoded as its tag's
// encoding says (Latin-1 bytes; UTF-16, a surrogate pair one character) and shown on its one
// line, cut past 300 bytes before a character, for a JPEG loaded in process as for a TIFF from
// the decoder.
TEST(file_text, a_profile_description_is_decoded_and_cut_on_its_line) {
    const std::string cut(300, 'A');
    std::string two_bytes_each = "x";
    for (int i = 0; i < 149; ++i) two_bytes_each += "\u00e9";
    const struct {
        const char* what;
        double version;
        std::wstring text;
        bool bytes;
        std::string shown;
    } cases[] = {
        {"version 2, Latin-1 bytes", 2.1, L"Caf\xe9 \xa9 Fran\xe7ois", true,
         "Caf\u00e9 \u00a9 Fran\u00e7ois"},
        {"version 2, 100,000 characters", 2.1, std::wstring(100000, L'A'), true, cut + "..."},
        {"version 4, UTF-16 with a surrogate pair", 4.3,
         std::wstring(L"Caf\u00e9 ") + wchar_t(0xD83D) + wchar_t(0xDE00) + L" \u65e5\u672c", false,
         "Caf\u00e9 \U0001F600 \u65e5\u672c"},
        {"version 4, 100,000 characters", 4.3, L"x" + std::wstring(99999, L'\u00e9'), false,
         two_bytes_each + "..."},
    };
    QTemporaryDir dir;
    kv::fi_bitmap stored(FreeImage_ConvertTo24Bits(
        fixture::bitmap_32(4, 4, [](int, int) { return 0xff808080u; }).get()));
    for (const auto& c : cases) {
        const QByteArray profile = described_srgb(c.version, c.text, c.bytes);
        ASSERT_FALSE(profile.isEmpty());
        fixture::attach_profile(stored.get(), profile);
        for (const auto& [suffix, format] : {std::pair{"jpg", FIF_JPEG}, {"tif", FIF_TIFF}}) {
            SCOPED_TRACE(std::string(c.what) + " " + suffix);
            const QString path = dir.filePath(QString("described.") + suffix);
            ASSERT_TRUE(fixture::save(stored.get(), format, path));
            fi_image image;
            const std::string log = load(image, path);
            EXPECT_EQ(
                lines_with(log, "Description:"),
                std::vector<std::string>{QFile::encodeName(path).toStdString() +
                                         " has embedded ICC profile. Description: " + c.shown})
                << log.substr(0, 1000);
            EXPECT_TRUE(image.is_valid());
        }
    }
}

// What Little CMS says of a profile's bytes (a curve's type, as the file has it) and what
// FreeImage says of a file come out escaped, each in its one line.
TEST(file_text, the_libraries_words_about_a_file_are_escaped) {
    const QByteArray profile = profile_with_forged_curve_type();
    ASSERT_FALSE(profile.isEmpty());
    QTemporaryDir dir;
    kv::fi_bitmap stored(FreeImage_ConvertTo24Bits(
        fixture::bitmap_32(4, 4, [](int, int) { return 0xff808080u; }).get()));
    fixture::attach_profile(stored.get(), profile);
    const QString path = dir.filePath("curves.jpg");
    ASSERT_TRUE(fixture::save(stored.get(), FIF_JPEG, path));
    fi_image image;
    const std::string log = load(image, path);
    // Said once for each transform the loader tries.
    const std::vector<std::string> curve_lines = lines_with(log, "Unknown curve type");
    EXPECT_FALSE(curve_lines.empty()) << log;
    for (const std::string& line : curve_lines)
        EXPECT_EQ(line, "LCMS2 Error (8): Unknown curve type '\\x1B[2J'");
    expect_inert(log);

    // FreeImage's reader quotes no file text that this test could make it say: its handler is
    // called as a reader calls it, the line break that ends a reader's message left out.
    testing::internal::CaptureStderr();
    kv::freeimage_error_handler(FIF_PNG,
                                "bad chunk \x1b[2J\r\nWritten 2 of 2 files.\xe2\x80\xae\n");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_with(said, "FreeImage Error"),
              std::vector<std::string>{"FreeImage Error (fif=13, format=PNG Format): 'bad chunk "
                                       "\\x1B[2J\\x0D\\x0AWritten 2 of 2 files.\\xE2\\x80\\xAE'"})
        << said;
    expect_inert(said);
}
