#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../file_bytes.h"
#include "../image/forged_files.h"
#include "decoder_support.h"
#include "kv/decoder/decoder_process.h"
#include "kv/decoder/isolated_decode.h"
#include "kv/image/image_simple.h"
#include "kv/image/size_limit.h"

namespace {

QByteArray little_endian(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char(value >> 8 * i);
    return bytes;
}

// An uncompressed 32-bit DDS whose header declares width x height; its pixels are missing.
QByteArray dds_declaring(std::uint32_t width, std::uint32_t height) {
    QByteArray header = "DDS ";
    const std::uint32_t fields[] = {124, 0x100F, height, width, width * 4, 0, 1};
    for (std::uint32_t field : fields) header += little_endian(field);
    header += QByteArray(44, '\0');
    // The pixel format: 32 bytes, RGB with alpha, 32 bits, its masks.
    const std::uint32_t format[] = {32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    for (std::uint32_t field : format) header += little_endian(field);
    header += little_endian(0x1000);
    header += QByteArray(16, '\0');
    return header;
}

QByteArray little_endian_16(std::uint16_t value) {
    return QByteArray(1, char(value)) + char(value >> 8);
}

// A 32 x 24 16-bit grey TIFF, uncompressed, with a camera's Make (which has FreeImage read it as
// camera RAW, as Pillow's ifd_tag_type.tiff) and a DateTime: its reader asks for the local time.
QByteArray tiff_with_date_time() {
    const std::uint32_t width = 32, height = 24, pixel_bytes = width * height * 2;
    const QByteArray date("2020:01:02 03:04:05\0", 20);
    const std::uint32_t date_at = 8 + pixel_bytes, directory_at = date_at + 20;
    struct entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const entry entries[] = {
        {256, 3, 1, width},       {257, 3, 1, height},   {258, 3, 1, 16},
        {259, 3, 1, 1},           {262, 3, 1, 1},        {271, 2, 2, std::uint32_t('X')},
        {273, 4, 1, 8},           {277, 3, 1, 1},        {278, 3, 1, height},
        {279, 4, 1, pixel_bytes}, {306, 2, 20, date_at},
    };
    QByteArray file = "II*" + QByteArray(1, '\0') + little_endian(directory_at);
    for (std::uint32_t i = 0; i < pixel_bytes; ++i) file += char(i * 7);
    file += date;
    file += little_endian_16(std::uint16_t(std::size(entries)));
    for (const entry& e : entries)
        file += little_endian_16(e.tag) + little_endian_16(e.type) + little_endian(e.count) +
                little_endian(e.value);
    return file + little_endian(0);
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A decoder child of this process in the state, or 0.
pid_t decoder_child(char wanted) {
    const std::set<pid_t> found = decoder_children(wanted);
    return found.empty() ? 0 : *found.begin();
}

pid_t decoding_child() {
    return decoder_child('R');
}

// The decoder kept waiting for the next file, once it waits.
pid_t waiting_decoder() {
    for (int i = 0; i < 100; ++i) {
        if (const pid_t pid = decoder_child('S')) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// Whether the process has ended (a zombie until its parent reaps it).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
}

// One at work for a while: a decoder starting ahead runs for some milliseconds only.
pid_t busy_decoder() {
    const pid_t first = decoding_child();
    if (!first) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return decoding_child() == first ? first : 0;
}

struct decode_bound {
    explicit decode_bound(const char* seconds) { setenv("KV_DECODE_SECONDS", seconds, 1); }
    ~decode_bound() { unsetenv("KV_DECODE_SECONDS"); }
};

}  // namespace

// A decoder that dies costs its own file alone: the file gets one line naming it and the signal,
// the next file a sound decoder.
TEST(decoder, a_decoder_killed_mid_decode_costs_its_file_alone) {
    QTemporaryDir dir;
    const QString hanging = dir.filePath("hanging.xbm");
    const QString good = dir.filePath("good.tif");
    ASSERT_TRUE(write_file(hanging, endless_xbm()));
    {
        kv::image_freeimage picture(64, 48, kv::pixel_argb(0xff336699));
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, picture.get_bitmap(), good.toUtf8().constData(), 0));
    }
    const decode_bound bound("120");
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!killed && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (const pid_t pid = busy_decoder()) killed = kill(pid, SIGKILL) == 0;
        }
    });
    testing::internal::CaptureStderr();
    kv::image_freeimage image;
    EXPECT_FALSE(image.decode_file(hanging));
    const std::string lines = testing::internal::GetCapturedStderr();
    killer.join();
    ASSERT_TRUE(killed);
    EXPECT_EQ(lines, "Can't load " + hanging.toStdString() +
                         ". Its decoder was ended by signal SIGKILL.\n");

    ASSERT_TRUE(image.decode_file(good));
    EXPECT_EQ(image.width(), 64);
    EXPECT_EQ(image.height(), 48);
}

// A decoder that ends while it waits for the next file (the kernel's out-of-memory killer may
// end it while a JPEG decodes in the program) costs no file: a fresh one decodes the next,
// without a line, and the next again.
TEST(decoder, a_decoder_killed_while_it_waits_costs_no_file) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.tif");
    {
        kv::image_freeimage picture(64, 48, kv::pixel_argb(0xff336699));
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, picture.get_bitmap(), good.toUtf8().constData(), 0));
    }
    kv::image_freeimage first;
    ASSERT_TRUE(first.decode_file(good));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const pid_t waiting = waiting_decoder();
        ASSERT_NE(waiting, 0);
        ASSERT_EQ(kill(waiting, SIGKILL), 0);
        for (int i = 0; i < 200 && !ended(waiting); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(ended(waiting));

        testing::internal::CaptureStderr();
        kv::image_freeimage next;
        EXPECT_TRUE(next.decode_file(good));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(next.width(), 64);
    }
}

// A decoder that could not start is started again for a later file: the file whose decoder
// could not start says so, the next is decoded, and a decoder waits again after it.
TEST(decoder, a_decoder_that_could_not_start_is_started_again) {
    kv::image_freeimage picture(64, 48, kv::pixel_argb(0xff336699));
    const QByteArray tiff = saved(picture.get_bitmap(), FIF_TIFF);
    ASSERT_FALSE(tiff.isEmpty());
    kv::decoder::decode_request request;
    request.format = FIF_TIFF;
    request.max_pixels = std::uint64_t(1) << 29;
    request.max_bitmap_bytes = std::uint64_t(1) << 30;
    ASSERT_NE(kv::decoder::decode_isolated(tiff, request).bitmap, nullptr);
    const pid_t waiting = waiting_decoder();
    ASSERT_NE(waiting, 0);
    ASSERT_EQ(kill(waiting, SIGKILL), 0);
    for (int i = 0; i < 200 && !ended(waiting); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // No room for a decoder's memory while the kept one is replaced: every start fails.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
    const rlimit none{rlim_t(16) << 20, previous.rlim_max};
    setrlimit(RLIMIT_AS, &none);
    const kv::decoder::isolated_result unstarted = kv::decoder::decode_isolated(tiff, request);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    setrlimit(RLIMIT_AS, &previous);
    EXPECT_EQ(unstarted.failure.rfind("could not be started: ", 0), 0u) << unstarted.failure;

    EXPECT_NE(kv::decoder::decode_isolated(tiff, request).bitmap, nullptr);
    EXPECT_NE(waiting_decoder(), 0);
}

// A decode that passes its time bound is ended, with one line.
TEST(decoder, a_decode_past_its_time_bound_is_ended) {
    QTemporaryDir dir;
    const QString hanging = dir.filePath("hanging.xbm");
    ASSERT_TRUE(write_file(hanging, endless_xbm()));
    const decode_bound bound("1");
    testing::internal::CaptureStderr();
    kv::image_freeimage image;
    EXPECT_FALSE(image.decode_file(hanging));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't load " + hanging.toStdString() + ". Its decoder did not finish in 1 s.\n");
    EXPECT_EQ(busy_decoder(), 0);
}

// A decoder whose codec asks for more than its cap says so, with the cap, whether the codec then
// fails or crashes; the size the caller allows for bitmaps sets the cap, within the memory a
// load is held to.
TEST(decoder, a_decoder_out_of_memory_says_so) {
    kv::decoder::decode_request request;
    request.format = FIF_DDS;
    request.max_pixels = std::uint64_t(1) << 40;
    request.max_bitmap_bytes = std::uint64_t(64) << 20;
    const struct {
        std::uint64_t memory_bound;
        const char* failure;
    } cases[] = {
        // Six bitmaps of 64 MB and the 256 MB the decoder needs itself.
        {0, "ran out of memory (it may map 640 MB)"},
        {std::uint64_t(4) << 30, "ran out of memory (it may map 640 MB)"},
        {std::uint64_t(320) << 20, "ran out of memory (it may map 320 MB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory_bound);
        request.memory_bound = c.memory_bound;
        const kv::decoder::isolated_result result =
            kv::decoder::decode_isolated(dds_declaring(60000, 20000), request);
        EXPECT_EQ(result.bitmap, nullptr);
        EXPECT_EQ(result.failure, c.failure);
    }

    // The same decoder road gives a true DDS of that format.
    const kv::decoder::isolated_result small =
        kv::decoder::decode_isolated(dds_declaring(4, 2) + QByteArray(4 * 2 * 4, '\x7f'), request);
    ASSERT_NE(small.bitmap, nullptr) << small.failure << small.lines;
    EXPECT_EQ(FreeImage_GetWidth(small.bitmap.get()), 4u);
    EXPECT_EQ(FreeImage_GetHeight(small.bitmap.get()), 2u);
}

// A declared size beyond the limit stops the decoder after the header.
TEST(decoder, a_declared_size_beyond_the_limit_is_refused_after_the_header) {
    kv::image_freeimage picture(300, 200, kv::pixel_argb(0xff112233));
    const QByteArray psd = saved(picture.get_bitmap(), FIF_PSD);
    ASSERT_FALSE(psd.isEmpty());

    kv::decoder::decode_request request;
    request.format = FIF_PSD;
    request.max_pixels = 300 * 200 - 1;
    request.max_bitmap_bytes = std::uint64_t(1) << 30;
    const kv::decoder::isolated_result refused = kv::decoder::decode_isolated(psd, request);
    EXPECT_TRUE(refused.size_refused);
    EXPECT_EQ(refused.declared_width, 300u);
    EXPECT_EQ(refused.declared_height, 200u);
    EXPECT_EQ(refused.bitmap, nullptr);

    request.max_pixels = 300 * 200;
    const kv::decoder::isolated_result decoded = kv::decoder::decode_isolated(psd, request);
    EXPECT_FALSE(decoded.size_refused);
    ASSERT_NE(decoded.bitmap, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(decoded.bitmap.get()), 300u);
}

// Fault: a good TIFF that FreeImage reads as camera RAW ended its decoder with SIGSYS: the
// reader of its DateTime asks for the local time zone, which the lock-down would not let it
// open. The zone is read before the lock-down; the file loads.
TEST(decoder, a_reader_that_asks_for_the_local_time_decodes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dated.tif");
    ASSERT_TRUE(write_file(path, tiff_with_date_time()));
    kv::image_freeimage image;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(image.decode_file(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(image.width(), 32);
    EXPECT_EQ(image.height(), 24);
}

// The program ignores SIGXFSZ, so that a write past the file-size limit fails its file instead of
// ending it; a decoder it starts has the signal as by default, as its bound on its memory files
// has always had it.
TEST(decoder, has_the_file_size_signal_that_the_program_ignores) {
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    kv::decoder::decoder_process process;
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_TRUE(process.started()) << process.start_error();
    std::ifstream status("/proc/" + std::to_string(process.pid()) + "/status");
    std::string line;
    std::uint64_t ignored = ~std::uint64_t(0);
    while (std::getline(status, line))
        if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (std::uint64_t(1) << (SIGXFSZ - 1)), 0u) << std::hex << ignored;
}

// Fault: the program read a decoder's bitmap into its own memory and counted the load only then:
// a load past the bound was refused once its pixels were had twice, in the decoder and here. The
// caller's check is asked of a header of the answer, its type, bits and size without pixels;
// refused, nothing of the answer comes into this process, neither read from the decoder's memory
// nor copied through the shared memory (at a first read refused, and after one, when decoders
// copy their pixels before they answer). Taken, the pixels are read as ever.
TEST(decoder, an_answer_its_check_refuses_is_never_read) {
    QTemporaryDir dir;
    const QString path = dir.filePath("zeros.tif");
    constexpr unsigned side = 16384;  // 256 MB of 8-bit grey
    forged::zero_layout layout;
    layout.rows_per_strip = 256;
    ASSERT_TRUE(forged::deflate_tiff(path, side, side, layout));
    const QByteArray file = test_files::read_file(path);
    ASSERT_LT(file.size(), 4 << 20);

    kv::decoder::decode_request request;
    request.format = FIF_TIFF;
    request.max_pixels = kv::max_image_pixels;
    request.max_bitmap_bytes = request.memory_bound = kv::max_bitmap_bytes();
    struct header {
        FREE_IMAGE_TYPE type;
        unsigned bits, width, height;
        bool pixels;
    };
    std::vector<header> asked;
    bool allowed = false;
    request.answer_allowed = [&](FIBITMAP* answer) {
        asked.push_back({FreeImage_GetImageType(answer), FreeImage_GetBPP(answer),
                         FreeImage_GetWidth(answer), FreeImage_GetHeight(answer),
                         FreeImage_HasPixels(answer) != 0});
        return allowed;
    };
    const struct {
        const char* road;
        bool reads_refused;
        bool copied_ahead;
    } roads[] = {
        {"read from the decoder's memory", false, false},
        {"the read refused", true, false},
        {"copied before the answer, after a refused read", true, true},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        if (r.reads_refused)
            setenv("KV_DECODER_REMOTE_READS", "0", 1);
        else
            unsetenv("KV_DECODER_REMOTE_READS");
        if (r.copied_ahead) {
            kv::image_freeimage picture(64, 48, kv::pixel_argb(0xff336699));
            kv::decoder::decode_request plain = request;
            plain.answer_allowed = nullptr;
            ASSERT_NE(
                kv::decoder::decode_isolated(saved(picture.get_bitmap(), FIF_TIFF), plain).bitmap,
                nullptr);
        }
        asked.clear();
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = held_mb();
        const kv::decoder::isolated_result refused = kv::decoder::decode_isolated(file, request);
        EXPECT_LT(held_mb() - before, 64);
        EXPECT_TRUE(refused.answer_refused);
        EXPECT_EQ(refused.bitmap, nullptr);
        EXPECT_EQ(refused.failure, "");
        EXPECT_EQ(refused.lines, "");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].type, FIT_BITMAP);
        EXPECT_EQ(asked[0].bits, 8u);
        EXPECT_EQ(asked[0].width, side);
        EXPECT_EQ(asked[0].height, side);
        EXPECT_FALSE(asked[0].pixels);
    }
    unsetenv("KV_DECODER_REMOTE_READS");

    allowed = true;
    const kv::decoder::isolated_result taken = kv::decoder::decode_isolated(file, request);
    ASSERT_NE(taken.bitmap, nullptr) << taken.failure;
    EXPECT_FALSE(taken.answer_refused);
    EXPECT_EQ(FreeImage_GetWidth(taken.bitmap.get()), side);
    EXPECT_EQ(FreeImage_GetScanLine(taken.bitmap.get(), int(side) - 1)[side - 1], 0);
}
