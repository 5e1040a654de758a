// The program's side of the decoder against a decoder that lies in its answer, as one taken
// over by its file could: the stand-in decoder (stand_in_lies.h) lies beside this test, where
// the program looks for its decoder first.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "../../address_space_cap.h"
#include "../../photo_cd.h"
#include "../image/cmyk_fixtures.h"
#include "decoder_support.h"
#include "kv/decoder/decoder_process.h"
#include "kv/decoder/isolated_decode.h"
#include "kv/image/image_simple.h"
#include "kv/image/least_bytes.h"
#include "kv/image/size_limit.h"

namespace {

const std::string not_holding = "gave an answer that does not hold together";

QByteArray picture_as(FREE_IMAGE_FORMAT format, int w, int h) {
    kv::image_freeimage picture(w, h, kv::pixel_argb(0xff336699));
    return saved(picture.get_bitmap(), format);
}

QByteArray tiff(int w, int h) {
    return picture_as(FIF_TIFF, w, h);
}

// An OpenEXR of RGBA floats, as FreeImage writes it (it writes no 8-bit picture as one).
QByteArray exr(int w, int h) {
    kv::image_freeimage picture(w, h, kv::pixel_argb(0xff336699));
    const kv::fi_bitmap floats(FreeImage_ConvertToRGBAF(picture.get_bitmap()));
    return saved(floats.get(), FIF_EXR);
}

// The file of a case: a picture in the format, an OpenEXR of floats.
QByteArray picture_or_exr(FREE_IMAGE_FORMAT format, int w, int h) {
    return format == FIF_EXR ? exr(w, h) : picture_as(format, w, h);
}

QByteArray little_endian(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char(value >> 8 * i);
    return bytes;
}

// An uncompressed 32-bit 4 x 2 DDS: a format whose header the program reads itself.
QByteArray dds_4x2() {
    QByteArray file = "DDS ";
    for (std::uint32_t field : {124u, 0x100Fu, 2u, 4u, 16u, 0u, 1u}) file += little_endian(field);
    file += QByteArray(44, '\0');
    for (std::uint32_t field : {32u, 0x41u, 0u, 32u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u})
        file += little_endian(field);
    file += little_endian(0x1000);
    file += QByteArray(16, '\0');
    return file + QByteArray(4 * 2 * 4, '\x7f');
}

// The file with its lie named in its last bytes: a WebP's in a chunk of its own at the end of
// its RIFF form, as its reader takes no bytes after the form.
QByteArray lying(const QByteArray& file, const char* lie) {
    QByteArray said = QByteArray("kv-lie:") + lie + ";";
    if (!file.startsWith("RIFF")) return file + said;
    if (said.size() % 2) said += ' ';
    const QByteArray form = file.mid(8) + "KVLI" + little_endian(std::uint32_t(said.size())) + said;
    return "RIFF" + little_endian(std::uint32_t(form.size())) + form;
}

// The file with its lie named in its last bytes in place of its own: its size stays.
QByteArray lying_in_place(QByteArray file, const char* lie) {
    const QByteArray said = QByteArray("kv-lie:") + lie + ";";
    return file.replace(file.size() - said.size(), said.size(), said);
}

// A camera RAW as the program meets one by its content: 786,432 bytes, a size LibRaw takes for a
// headerless 1024 x 768 sensor's.
QByteArray sensor_dump() {
    return QByteArray(786432, '\0');
}

// bytes that begin like a little-endian TIFF whose first directory lies past their end, then
// noise: a file whose size the program cannot read.
QByteArray tiff_without_directory(int bytes) {
    QByteArray file("II*\0\xF0\xFF\xFF\x7F", 8);
    std::mt19937 noise(49);
    while (file.size() < bytes) file.append(char(noise() & 0xFF));
    return file;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The decoder children of this process that wait for a file (asleep), by pid.
std::set<pid_t> waiting_decoders() {
    return decoder_children('S');
}

// The decoder kept for the next file, once it waits.
std::set<pid_t> kept_decoder() {
    for (int i = 0; i < 100; ++i) {
        const std::set<pid_t> found = waiting_decoders();
        if (!found.empty()) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// Whether the process ends within a few seconds: decoders are ended off the decoding thread.
bool ends_soon(pid_t pid) {
    for (int i = 0; i < 500 && kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return kill(pid, 0) != 0;
}

struct decode_bound {
    explicit decode_bound(const char* seconds) { setenv("KV_DECODE_SECONDS", seconds, 1); }
    ~decode_bound() { unsetenv("KV_DECODE_SECONDS"); }
};

// The request as the program makes it: with the size it reads from the file's header itself.
kv::decoder::decode_request request_for(FREE_IMAGE_FORMAT format, const QByteArray& file) {
    kv::decoder::decode_request request;
    request.format = format;
    request.max_pixels = kv::max_image_pixels;
    request.max_bitmap_bytes = std::uint64_t(256) << 20;
    if (const auto declared = kv::detail::header_declared_size(file, format)) {
        request.declared_width = declared->size.width;
        request.declared_height = declared->size.height;
        request.declared_exact = declared->exact;
        request.known_pixels = declared->size.width * declared->size.height;
    }
    return request;
}

// The lines of a failed load: the file's one line, naming it and the lie's failure.
std::string one_line(const QString& path) {
    return "Can't load " + path.toStdString() + ". Its decoder " + not_holding + ".\n";
}

// The good 64 x 48 file, after a lie: it loads and is written as output, with no failure said.
void expect_written(const QString& good, const QString& output) {
    testing::internal::CaptureStderr();
    const kv::image_freeimage next(good, false, exif_tag_map());
    EXPECT_TRUE(next.is_valid());
    EXPECT_EQ(next.width(), 64);
    EXPECT_TRUE(next.is_valid() && next.save(output, 90, 0));
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines.find("Can't"), std::string::npos) << lines;
    EXPECT_TRUE(QFile::exists(output));
}

}  // namespace

// Each lie in one field of the answer fails its file with the decoder's one failure, ends the
// decoder that told it, and takes nothing from it beyond the limits; the next file is decoded
// by a sound decoder.
TEST(decoder_answers, a_lie_in_any_field_fails_its_file_and_ends_its_decoder) {
    const address_space_cap cap(rlim_t(200) << 20);
    struct lie_case {
        const char* lie;
        QByteArray file;
        bool header_asked = false;
        std::uint64_t max_pixels = kv::max_image_pixels;
        std::uint64_t max_bitmap_bytes = std::uint64_t(256) << 20;
        FREE_IMAGE_FORMAT format = FIF_TIFF;
    };
    const QByteArray photo = tiff(64, 48);
    const lie_case cases[] = {
        // A size other than the one the header read here declares.
        {"size-unlike-header", photo},
        {"size-under-header", photo},
        {"size-unlike-header", picture_as(FIF_PSD, 64, 48), false, kv::max_image_pixels,
         std::uint64_t(256) << 20, FIF_PSD},
        {"size-unlike-header", picture_as(FIF_BMP, 64, 48), false, kv::max_image_pixels,
         std::uint64_t(256) << 20, FIF_BMP},
        {"size-unlike-header", picture_as(FIF_TARGA, 64, 48), false, kv::max_image_pixels,
         std::uint64_t(256) << 20, FIF_TARGA},
        // 16 bytes a pixel where the limit allows the picture 8.
        {"bits-128", photo, false, kv::max_image_pixels, 64 * 48 * 8},
        {"lines-rejected", photo},
        {"answer-twice", photo},
        {"refusal-unlike-header", photo},
        {"pixels-missing", photo},
        {"pixels-unasked", photo, true},
        {"size-beyond-limits", photo, false, 1000000},
        {"size-beyond-limits", photo, false, kv::max_image_pixels, 4000000},
        {"size-unlike-header", dds_4x2(), false, kv::max_image_pixels, std::uint64_t(256) << 20,
         FIF_DDS},
        {"profile-past-file", photo},
        {"pixel-offset-moved", photo},
        {"refusal-unconfirmed", photo},
        {"outcome-unknown", photo},
        {"palette-too-long", photo},
        {"pitch-wrong", photo},
        {"type-unknown", photo},
        // A type the format's reader never gives (BMP: 8 to 32 bits); bits that are not the
        // type's (128-bit floats told as 8 bits, which the limit would let pass).
        {"bits-128", picture_as(FIF_BMP, 64, 48), false, kv::max_image_pixels,
         std::uint64_t(256) << 20, FIF_BMP},
        {"bpp-unlike-type", photo, false, kv::max_image_pixels, 64 * 48 * 8},
        // EXR and WebP at another size than the header read here, or refused at one.
        {"size-unlike-header-typed", exr(64, 48), false, kv::max_image_pixels,
         std::uint64_t(256) << 20, FIF_EXR},
        {"size-unlike-header-typed", picture_as(FIF_WEBP, 64, 48), false, kv::max_image_pixels,
         std::uint64_t(256) << 20, FIF_WEBP},
        {"refusal-unlike-header", exr(64, 48), false, kv::max_image_pixels,
         std::uint64_t(256) << 20, FIF_EXR},
        // The result memory grown past what the answer needs.
        {"result-grown-little", photo},
        // An answer byte with no outcome in the page.
        {"answer-none", photo},
    };
    for (const lie_case& c : cases) {
        SCOPED_TRACE(c.lie);
        ASSERT_FALSE(c.file.isEmpty());
        kv::decoder::decode_request request = request_for(c.format, c.file);
        request.max_pixels = c.max_pixels;
        request.max_bitmap_bytes = c.max_bitmap_bytes;
        if (c.header_asked) request.flags = FIF_LOAD_NOPIXELS;

        const kv::decoder::isolated_result truth = kv::decoder::decode_isolated(c.file, request);
        ASSERT_NE(truth.bitmap, nullptr) << truth.failure << truth.lines;
        const std::set<pid_t> teller = kept_decoder();
        ASSERT_FALSE(teller.empty());

        const kv::decoder::isolated_result lie =
            kv::decoder::decode_isolated(lying(c.file, c.lie), request);
        EXPECT_EQ(lie.bitmap, nullptr);
        EXPECT_FALSE(lie.size_refused);
        EXPECT_EQ(lie.failure, not_holding);
        EXPECT_EQ(lie.lines, "");
        for (const pid_t pid : teller) EXPECT_TRUE(ends_soon(pid)) << "the decoder lives on";

        const kv::decoder::isolated_result next = kv::decoder::decode_isolated(c.file, request);
        EXPECT_NE(next.bitmap, nullptr) << next.failure;
        EXPECT_EQ(next.failure, "");
    }
}

// The decoder's words reach a file that failed only, as one line marked as the decoder's: its
// last, cut short, its controls and format characters escaped (a right-to-left override, a
// zero-width space, a BOM), however much it wrote. A file that decoded gets none of them.
TEST(decoder_answers, the_decoders_words_are_one_escaped_line_of_a_failed_file) {
    const address_space_cap cap(rlim_t(768) << 20);
    const struct {
        const char* lie;
        bool decoded;
        std::string words;
    } cases[] = {
        {"lines-long", true, ""},
        {"lines-program-like", true, ""},
        {"lines-long-failed", false, "the decoder said: " + std::string(300, 'x') + "..."},
        {"lines-control", false, "the decoder said: 6"},
        {"lines-program-like-failed", false,
         "the decoder said: \\xE2\\x80\\xAEWritten 1 of 2 files.\\xE2\\x80\\x8B\\xEF\\xBB\\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lie);
        const kv::decoder::isolated_result answer = kv::decoder::decode_isolated(
            lying(tiff(64, 48), c.lie), request_for(FIF_TIFF, tiff(64, 48)));
        EXPECT_EQ(answer.bitmap != nullptr, c.decoded) << answer.failure;
        EXPECT_EQ(answer.failure, "");
        EXPECT_EQ(answer.lines, c.words);
    }
}

// A byte the decoder sends after its answer, while the program goes on, is not taken for the
// next file's answer: that file is decoded by another decoder.
TEST(decoder_answers, a_byte_after_the_answer_is_no_next_answer) {
    const address_space_cap cap(rlim_t(200) << 20);
    const QByteArray photo = tiff(64, 48);
    const kv::decoder::decode_request request = request_for(FIF_TIFF, photo);
    ASSERT_NE(kv::decoder::decode_isolated(photo, request).bitmap, nullptr);
    const std::set<pid_t> teller = kept_decoder();
    ASSERT_FALSE(teller.empty());
    const kv::decoder::isolated_result first =
        kv::decoder::decode_isolated(lying(photo, "answer-late-byte"), request);
    ASSERT_NE(first.bitmap, nullptr) << first.failure;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    // A TIFF of another size: taken from a stale byte, its answer would be the last one's.
    const kv::decoder::isolated_result next =
        kv::decoder::decode_isolated(tiff(32, 16), request_for(FIF_TIFF, tiff(32, 16)));
    ASSERT_NE(next.bitmap, nullptr) << next.failure;
    EXPECT_EQ(FreeImage_GetWidth(next.bitmap.get()), 32u);
    for (const pid_t pid : teller) EXPECT_TRUE(ends_soon(pid)) << "the decoder lives on";
}

// Through the load the program makes, within 200 MB of a normal run: a size other than the
// header's (TIFF, PSD, BMP, TGA), a refusal of another size, lines of a rejected answer, two
// answer bytes: each costs its file one line, and the next file loads and is written.
TEST(decoder_answers, lies_against_the_header_and_the_pipe_cost_one_line_each) {
    const address_space_cap cap(rlim_t(200) << 20);
    QTemporaryDir dir;
    const QString good = dir.filePath("good.tif");
    ASSERT_TRUE(write_file(good, tiff(64, 48)));
    const struct {
        const char* lie;
        FREE_IMAGE_FORMAT format;
        const char* suffix;
    } cases[] = {
        {"size-unlike-header", FIF_TIFF, "tif"}, {"size-unlike-header", FIF_PSD, "psd"},
        {"size-unlike-header", FIF_BMP, "bmp"},  {"size-unlike-header", FIF_TARGA, "tga"},
        {"size-under-header", FIF_BMP, "bmp"},   {"refusal-unlike-header", FIF_TIFF, "tif"},
        {"lines-rejected", FIF_TIFF, "tif"},     {"answer-twice", FIF_TIFF, "tif"},
    };
    int written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lie) + " " + c.suffix);
        const QString path = dir.filePath(QString("%1.%2").arg(c.lie, c.suffix));
        const QByteArray file = picture_as(c.format, 64, 48);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_TRUE(write_file(path, lying(file, c.lie)));
        kv::image_freeimage image;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(image.decode_file(path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), one_line(path));
        EXPECT_TRUE(image.failure_said());

        expect_written(good, dir.filePath(QString("out%1.jpg").arg(++written)));
    }
}

// Through the load the program makes: a lying answer, on the first decode or on the CMYK
// samples' decode again, costs its file one line naming it, and the next file loads. Where the
// decoder's lock-down or a bound ends it, the line says so, not a bare signal: a system call
// the lock-down does not allow (SIGSYS), result memory grown past its bound (SIGXFSZ; 64 MB of
// lines and the bitmap), a lock-down that the kernel refused. No decoder here waits for its
// time bound, which is generous for a busy machine. Fault: a CMYK decode again, for the file's
// profile, answered in a wider pixel type than its first decode counted (96-bit RGB floats for
// 32-bit CMYK) was read whole, uncounted, and then dropped with the profile, the file written
// without it and without a word; it fails in one line before a pixel of it is read.
TEST(decoder_answers, a_lie_costs_its_file_one_line_and_the_next_file_loads) {
    const decode_bound bound("60");
    QTemporaryDir dir;
    const QString good = dir.filePath("good.tif");
    ASSERT_TRUE(write_file(good, tiff(64, 48)));
    struct load_case {
        const char* lie;
        QString path;
        std::string ending = not_holding;  // what the line says ended the decoder
        std::string said = {};             // the line after the name, where it is another
    };
    std::vector<load_case> cases;
    const std::pair<const char*, std::string> lies[] = {
        {"pixels-missing", not_holding},
        {"profile-past-file", not_holding},
        {"refusal-unconfirmed", not_holding},
        {"outcome-unknown", not_holding},
        {"system-call",
         "was ended by its lock-down, at a system call that the lock-down does not allow "
         "(SIGSYS)"},
        {"result-grown", "was ended at its bound on the memory it answers in, 64 MB (SIGXFSZ)"},
        {"lock-down-refused", "could not lock itself down (it needs a Linux kernel with seccomp)"},
    };
    for (const auto& [lie, ending] : lies) {
        const QString path = dir.filePath(QString(lie) + ".tif");
        ASSERT_TRUE(write_file(path, lying(tiff(64, 48), lie)));
        cases.push_back({lie, path, ending});
    }
    if (fixture::imagemagick_missing().isEmpty()) {
        for (const char* lie : {"pixels-missing-cmyk", "cmyk-wider"}) {
            const QString cmyk = dir.filePath(QString(lie) + ".tif");
            ASSERT_TRUE(fixture::cmyk_picture(cmyk));
            QFile file(cmyk);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(QByteArray("kv-lie:") + lie + ";");
            file.close();
            cases.push_back({lie, cmyk});
        }
        cases.back().said =
            "Its decoder answered the decode of its CMYK samples for its profile with 70x46 "
            "pixels of 96 bits (pixel type 11), not the 70x46 of 32 bits counted with its first "
            "decode.";
    }
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.lie);
        kv::image_freeimage image;
        testing::internal::CaptureStderr();
        const bool loaded = image.decode_file(c.path);
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(image.failure_said());
        EXPECT_EQ(lines, "Can't load " + c.path.toStdString() + ". " +
                             (c.said.empty() ? "Its decoder " + c.ending + "." : c.said) + "\n");

        kv::image_freeimage next;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(next.decode_file(good));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(next.width(), 64);
    }
}

// Through the load the program makes: a type the reader never gives, bits unlike the type,
// an EXR or a WebP of another size than its header, result memory grown past the answer, each
// cost their file one line; memory past the file's bound is not had, and the file is decoded as
// an honest decoder decodes it. The next file is written; the program stays within 200 MB.
TEST(decoder_answers, lies_of_type_size_and_memory_cost_their_file_one_line_at_most) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.tif");
    ASSERT_TRUE(write_file(good, tiff(64, 48)));
    const struct {
        const char* lie;
        FREE_IMAGE_FORMAT format;
        const char* suffix;
        bool loads;
    } cases[] = {
        {"bits-128", FIF_BMP, "bmp", false},
        {"bpp-unlike-type", FIF_TIFF, "tif", false},
        {"size-unlike-header-typed", FIF_EXR, "exr", false},
        {"size-unlike-header-typed", FIF_WEBP, "webp", false},
        {"refusal-unlike-header", FIF_EXR, "exr", false},
        {"result-grown", FIF_TIFF, "tif", false},
        {"result-grown-little", FIF_TIFF, "tif", false},
        {"memory-past-bound", FIF_BMP, "bmp", true},
    };
    const long before = held_mb();
    int written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lie) + " " + c.suffix);
        const QString path = dir.filePath(QString("%1.%2").arg(c.lie, c.suffix));
        const QByteArray file = picture_or_exr(c.format, 64, 48);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_TRUE(write_file(path, lying(file, c.lie)));
        kv::image_freeimage image;
        testing::internal::CaptureStderr();
        EXPECT_EQ(image.decode_file(path), c.loads);
        const std::string lines = testing::internal::GetCapturedStderr();
        if (c.loads) {
            EXPECT_EQ(lines, "");
            EXPECT_EQ(image.width(), 64);
        } else {
            const std::string named = "Can't load " + path.toStdString() + ". ";
            EXPECT_EQ(lines.rfind(named, 0), 0u) << lines;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
            EXPECT_EQ(lines.find("100000"), std::string::npos) << lines;
        }

        expect_written(good, dir.filePath(QString("out%1.jpg").arg(++written)));
    }
    EXPECT_LT(held_mb() - before, 200);
}

// A decoder of an EXR or a WebP that tells a header of 2^29 pixels and then stalls is ended by
// the time bound of the size read here (3 s for 64 x 48), not by that of its word (515 s);
// the next file is decoded.
TEST(decoder_answers, a_stalled_decoder_is_ended_by_the_bound_of_the_size_read_here) {
    const address_space_cap cap(rlim_t(200) << 20);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<kv::decoder::isolated_result>> stalled;
    for (const FREE_IMAGE_FORMAT format : {FIF_EXR, FIF_WEBP}) {
        const QByteArray file = picture_or_exr(format, 64, 48);
        ASSERT_FALSE(file.isEmpty());
        stalled.push_back(std::async(std::launch::async, [file, format] {
            return kv::decoder::decode_isolated(lying(file, "stalled"), request_for(format, file));
        }));
    }
    for (auto& result : stalled) {
        const kv::decoder::isolated_result answer = result.get();
        EXPECT_EQ(answer.bitmap, nullptr);
        EXPECT_EQ(answer.failure, "did not finish in 3 s");
        EXPECT_EQ(answer.lines, "");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    const QByteArray next = exr(64, 48);
    const kv::decoder::isolated_result decoded =
        kv::decoder::decode_isolated(next, request_for(FIF_EXR, next));
    ASSERT_NE(decoded.bitmap, nullptr) << decoded.failure;
    EXPECT_EQ(FreeImage_GetWidth(decoded.bitmap.get()), 64u);
}

// A decoder taken over by its file costs that file at most one line, within its time bound, and
// decides nothing of the next file, which a fresh decoder decodes as an honest one does: one
// that closes its answer pipe and lives on, before its answer or after it; one that answered
// soundly and would lie of the next file it is given (its picture black, another size, a byte
// sent late, landing in the next file's wait); lines of its own that read as the program's.
TEST(decoder_answers, a_decoder_taken_over_costs_its_own_file_alone) {
    const address_space_cap cap(rlim_t(200) << 20);
    const decode_bound bound("1");
    QTemporaryDir dir;
    const QString good = dir.filePath("good.tif");
    ASSERT_TRUE(write_file(good, tiff(64, 48)));
    kv::image_freeimage truth;
    ASSERT_TRUE(truth.decode_file(good));
    RGBQUAD true_pixel{};
    ASSERT_TRUE(FreeImage_GetPixelColor(truth.get_bitmap(), 5, 5, &true_pixel));
    const struct {
        const char* lie;
        std::string line;  // the lying file's line, where it fails
    } cases[] = {
        {"pipe-closed", ". Its decoder closed its answer pipe and did not end in 1 s."},
        {"pipe-closed-after-answer", ""},
        {"answer-none", ". Its decoder " + not_holding + "."},
        {"then-black", ""},
        {"then-other-size", ""},
        {"then-late-byte", ""},
        {"lines-program-like", ""},
        {"lines-program-like-failed",
         ". Its decoder failed; the decoder said: \\xE2\\x80\\xAEWritten 1 of 2 files."
         "\\xE2\\x80\\x8B\\xEF\\xBB\\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lie);
        const QString path = dir.filePath(QString(c.lie) + ".tif");
        ASSERT_TRUE(write_file(path, lying(tiff(64, 48), c.lie)));
        kv::image_freeimage image;
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        const bool loaded = image.decode_file(path);
        const std::string lines = testing::internal::GetCapturedStderr();
        // The bound of 1 s, and room for a loaded machine: not a wait for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(loaded, c.line.empty());
        EXPECT_EQ(lines, c.line.empty() ? "" : "Can't load " + path.toStdString() + c.line + "\n");

        kv::image_freeimage next;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(next.decode_file(good));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(next.is_valid());
        EXPECT_EQ(next.width(), 64);
        EXPECT_EQ(next.height(), 48);
        RGBQUAD pixel{};
        ASSERT_TRUE(FreeImage_GetPixelColor(next.get_bitmap(), 5, 5, &pixel));
        EXPECT_EQ(std::make_tuple(pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue),
                  std::make_tuple(true_pixel.rgbRed, true_pixel.rgbGreen, true_pixel.rgbBlue));
        const QString output = dir.filePath(QString(c.lie) + ".jpg");
        EXPECT_TRUE(next.save(output, 90, 0));
        EXPECT_TRUE(QFile::exists(output));
    }
}

// Formats whose header the program does not read are bounded from its side too: a PhotoCD by its
// fixed 768 x 512 (3 s), a camera RAW by the most pixels its bytes may hold (16 a byte: 15 s for
// 786,432 bytes), a JPEG XR not at all, as no decoder is started for it. Through the program's
// load: a decoder that tells a header of 2^29 pixels and stalls is ended at that bound, not at
// its word's 515 s; one that takes 3 GB is refused it, and the file decodes as an honest decoder
// decodes it; one that refuses a size beyond its bytes' bound has the file refused by it. The next
// file loads.
TEST(decoder_answers, formats_without_a_header_read_here_have_their_bounds_from_the_file) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.tif");
    ASSERT_TRUE(write_file(good, tiff(64, 48)));
    const QByteArray photo_cd = photo_cd::made(), raw = sensor_dump();
    const struct {
        const char* lie;
        QByteArray file;
        const char* suffix;
        std::string line;  // the file's line, where it fails
        int width;         // its width, where it loads
    } cases[] = {
        {"stalled", lying(photo_cd, "stalled"), "pcd", ". Its decoder did not finish in 3 s.", 0},
        {"stalled", lying_in_place(raw, "stalled"), "raw", ". Its decoder did not finish in 15 s.",
         0},
        {"memory-past-bound", lying(photo_cd, "memory-past-bound"), "pcd", "", 768},
        {"memory-past-bound", lying_in_place(raw, "memory-past-bound"), "raw", "", 1024},
        // A refusal of a size beyond what the file's bytes are allowed, as a header read there
        // would be.
        {"refusal-beyond-bytes", lying_in_place(raw, "refusal-beyond-bytes"), "raw",
         ". The program cannot read its size, and the 5000x5000 pixels its decoder found are more "
         "than the 12582912 its 786432 bytes allow (16 a byte).",
         0},
        {"stalled", lying("II\xBC\x01" + QByteArray(4092, '\0'), "stalled"), "jxr",
         ". Its format (JPEG-XR) is not one that the system's FreeImage decodes.", 0},
    };
    const long before = held_mb();
    int written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lie) + " " + c.suffix);
        const QString path = dir.filePath(QString("%1.%2").arg(c.lie, c.suffix));
        ASSERT_TRUE(write_file(path, c.file));
        kv::image_freeimage image;
        testing::internal::CaptureStderr();
        EXPECT_EQ(image.decode_file(path), c.line.empty());
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines, c.line.empty() ? "" : "Can't load " + path.toStdString() + c.line + "\n");
        if (c.line.empty()) EXPECT_EQ(image.width(), c.width);

        expect_written(good, dir.filePath(QString("out%1.jpg").arg(++written)));
    }
    EXPECT_LT(held_mb() - before, 200);
}

// A small file whose size the program cannot read has its decoder's bounds from its bytes, 16
// pixels a byte: 128 KB that begin like a TIFF get 2^21 pixels, 5 s and a few hundred MB; 16 KB
// get 3 s. A decoder that loops on such a file, telling no size, is ended at that bound (at 4,096
// pixels a byte, 515 s and 67 s); one that takes 1 GB is refused it, and the file fails with the
// decoder's own words. Each costs its file one line; the next file loads.
TEST(decoder_answers, a_small_file_whose_size_is_not_read_costs_seconds) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.tif");
    ASSERT_TRUE(write_file(good, tiff(64, 48)));
    const struct {
        const char* lie;
        int bytes;
        std::string line;  // the file's line, or its start where the decoder's words follow
        bool whole;
    } cases[] = {
        {"looping", 128 << 10, ". Its decoder did not finish in 5 s.", true},
        {"looping", 16 << 10, ". Its decoder did not finish in 3 s.", true},
        {"memory-then-loop", 128 << 10, ". Its decoder failed; the decoder said: ", false},
    };
    const auto started = std::chrono::steady_clock::now();
    int written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lie) + " " + std::to_string(c.bytes));
        const QByteArray file = lying_in_place(tiff_without_directory(c.bytes), c.lie);
        ASSERT_FALSE(kv::detail::header_declared_size(file, FIF_TIFF));
        const QString path = dir.filePath(QString("%1-%2.tif").arg(c.lie).arg(c.bytes));
        ASSERT_TRUE(write_file(path, file));
        kv::image_freeimage image;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(image.decode_file(path));
        const std::string lines = testing::internal::GetCapturedStderr();
        const std::string named = "Can't load " + path.toStdString() + c.line;
        if (c.whole) {
            EXPECT_EQ(lines, named + "\n");
        } else {
            EXPECT_EQ(lines.rfind(named, 0), 0u) << lines;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        }

        expect_written(good, dir.filePath(QString("out%1.jpg").arg(++written)));
    }
    // Bounds of seconds, and room for a loaded machine: not minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// Fault: a TIFF's decoder was capped at six bitmaps of 16 bytes a pixel, the largest type of the
// TIFF reader, whatever its header said: a decoder taken over by an 8-bit RGBA TIFF of 4000 x
// 3000 could map 1.4 GB, and took 1 GB, then looped. The cap follows the 4 bytes a pixel its
// header gives (some 550 MB): the gigabyte is refused, and the file decodes as an honest
// decoder decodes it.
TEST(decoder_answers, a_tiffs_decoder_is_capped_by_the_pixel_type_its_header_gives) {
    QTemporaryDir dir;
    const QString path = dir.filePath("taken_over.tif");
    ASSERT_TRUE(write_file(path, lying(tiff(4000, 3000), "memory-then-loop")));
    const decode_bound bound("5");
    kv::image_freeimage image;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(image.decode_file(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(image.width(), 4000);
}
