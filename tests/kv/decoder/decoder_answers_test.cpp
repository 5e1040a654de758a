// The program's side of the decoder against a decoder that lies in its answer, as one taken
// over by its file could: the stand-in decoder (stand_in_lies.h) lies beside this test, where
// the program looks for its decoder first.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "../../address_space_cap.h"
#include "../image/cmyk_fixtures.h"
#include "decoder_support.h"
#include "kv/decoder/decoder_process.h"
#include "kv/decoder/isolated_decode.h"
#include "kv/image/image_simple.h"
#include "kv/image/size_limit.h"

namespace {

const std::string not_holding = "gave an answer that does not hold together";

QByteArray tiff(int w, int h) {
    kv::image_freeimage picture(w, h, kv::pixel_argb(0xff336699));
    return saved(picture.get_bitmap(), FIF_TIFF);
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

QByteArray lying(const QByteArray& file, const char* lie) {
    return file + "kv-lie:" + lie + ";";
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

kv::decoder::decode_request request_for(FREE_IMAGE_FORMAT format) {
    kv::decoder::decode_request request;
    request.format = format;
    request.max_pixels = kv::max_image_pixels;
    request.max_bitmap_bytes = std::uint64_t(256) << 20;
    return request;
}

}  // namespace

// Each lie in one field of the answer fails its file with the decoder's one failure, ends the
// decoder that told it, and takes nothing from it beyond the limits; the next file is decoded
// by a sound decoder.
TEST(decoder_answers, a_lie_in_any_field_fails_its_file_and_ends_its_decoder) {
    const address_space_cap cap(rlim_t(768) << 20);
    struct lie_case {
        const char* lie;
        QByteArray file;
        bool header_asked = false;
        std::uint64_t max_pixels = kv::max_image_pixels;
        std::uint64_t max_bitmap_bytes = std::uint64_t(256) << 20;
    };
    const QByteArray photo = tiff(64, 48);
    const lie_case cases[] = {
        {"pixels-missing", photo},
        {"pixels-unasked", photo, true},
        {"size-beyond-limits", photo, false, 1000000},
        {"size-beyond-limits", photo, false, kv::max_image_pixels, 4000000},
        {"size-unlike-header", dds_4x2()},
        {"profile-past-file", photo},
        {"pixel-offset-moved", photo},
        {"refusal-unconfirmed", photo},
        {"outcome-unknown", photo},
        {"palette-too-long", photo},
        {"pitch-wrong", photo},
        {"type-unknown", photo},
    };
    for (const lie_case& c : cases) {
        SCOPED_TRACE(c.lie);
        const bool dds = c.file.startsWith("DDS ");
        kv::decoder::decode_request request = request_for(dds ? FIF_DDS : FIF_TIFF);
        request.max_pixels = c.max_pixels;
        request.max_bitmap_bytes = c.max_bitmap_bytes;
        if (c.header_asked) request.flags = FIF_LOAD_NOPIXELS;
        // The program reads a DDS's header itself, as freeimage_decode does.
        if (dds) request.declared_width = 4, request.declared_height = 2;

        const kv::decoder::isolated_result truth = kv::decoder::decode_isolated(c.file, request);
        ASSERT_NE(truth.bitmap, nullptr) << truth.failure << truth.lines;
        const std::set<pid_t> teller = kept_decoder();
        ASSERT_FALSE(teller.empty());

        const kv::decoder::isolated_result lie =
            kv::decoder::decode_isolated(lying(c.file, c.lie), request);
        EXPECT_EQ(lie.bitmap, nullptr);
        EXPECT_FALSE(lie.size_refused);
        EXPECT_EQ(lie.failure, not_holding);
        for (const pid_t pid : teller) EXPECT_NE(kill(pid, 0), 0) << "the decoder lives on";

        const kv::decoder::isolated_result next = kv::decoder::decode_isolated(c.file, request);
        EXPECT_NE(next.bitmap, nullptr) << next.failure;
        EXPECT_EQ(next.failure, "");
    }
}

// Lines past the bound are cut with a mark: 64 MB of them give 64 KB, the bitmap stays.
TEST(decoder_answers, the_decoders_lines_are_cut_past_their_bound) {
    const address_space_cap cap(rlim_t(768) << 20);
    const kv::decoder::isolated_result answer =
        kv::decoder::decode_isolated(lying(tiff(64, 48), "lines-long"), request_for(FIF_TIFF));
    ASSERT_NE(answer.bitmap, nullptr) << answer.failure;
    EXPECT_EQ(FreeImage_GetWidth(answer.bitmap.get()), 64u);
    const std::string mark =
        "(The decoder's lines are cut here, 67043328 bytes before their end.)\n";
    ASSERT_EQ(answer.lines.size(), (64u << 10) + mark.size());
    EXPECT_EQ(answer.lines.substr(answer.lines.size() - mark.size()), mark);
    EXPECT_EQ(answer.lines.substr(0, 1024), std::string(1023, 'x') + "\n");
}

// Through the load the program makes: a lying answer, on the first decode or on the CMYK
// samples' decode again, costs its file one line naming it, and the next file loads.
TEST(decoder_answers, a_lie_costs_its_file_one_line_and_the_next_file_loads) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.tif");
    ASSERT_TRUE(write_file(good, tiff(64, 48)));
    struct load_case {
        const char* lie;
        QString path;
    };
    std::vector<load_case> cases;
    for (const char* lie :
         {"pixels-missing", "profile-past-file", "refusal-unconfirmed", "outcome-unknown"}) {
        const QString path = dir.filePath(QString(lie) + ".tif");
        ASSERT_TRUE(write_file(path, lying(tiff(64, 48), lie)));
        cases.push_back({lie, path});
    }
    if (fixture::imagemagick_missing().isEmpty()) {
        const QString cmyk = dir.filePath("cmyk.tif");
        ASSERT_TRUE(fixture::cmyk_picture(cmyk));
        QFile file(cmyk);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("kv-lie:pixels-missing-cmyk;");
        file.close();
        cases.push_back({"pixels-missing-cmyk", cmyk});
    }
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.lie);
        kv::image_freeimage image;
        testing::internal::CaptureStderr();
        const bool loaded = image.decode_file(c.path);
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(image.failure_said());
        EXPECT_EQ(lines,
                  "Can't load " + c.path.toStdString() + ". Its decoder " + not_holding + ".\n");

        kv::image_freeimage next;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(next.decode_file(good));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(next.width(), 64);
    }
}
