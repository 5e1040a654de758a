// The real program under the user's limits: too few threads and processes, a file-size limit, a
// CPU-time limit. Every file of the job is written or has its line, and no signal ends the
// program.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>

#include "../file_bytes.h"
#include "../kv/decoder/decoder_support.h"
#include "../kv/image/forged_files.h"
#include "../kv/image/jpeg_frames.h"
#include "../kv/image/png_files.h"
#include "../kv/image/tiff_bytes.h"
#include "program_support.h"
#include "road_fixtures.h"

namespace {

// A photo that compresses badly: noise, so that its output at the box below is large (a PNG or
// an uncompressed TIFF of it as large as its 24-bit pixels).
QString make_noise(const QString& path, int w, int h, FREE_IMAGE_FORMAT format = FIF_JPEG) {
    kv::fi_bitmap bitmap(FreeImage_Allocate(w, h, 24));
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap.get(), y);
        for (int x = 0; x < w * 3; ++x) row[x] = BYTE(random());
    }
    const int flags = format == FIF_JPEG ? 90 : format == FIF_PNG ? PNG_Z_BEST_SPEED : TIFF_NONE;
    EXPECT_TRUE(fixture::save(bitmap.get(), format, path, flags));
    return path;
}

// A 4-component (CMYK) JPEG of flat blocks whose profile, ghostscript's CMYK one, is cut after
// its first 10 bytes; empty where that profile is not installed.
QString make_cmyk_with_cut_profile(const QString& path, int w, int h) {
    const std::string profile =
        test_files::read_file("/usr/share/color/icc/ghostscript/default_cmyk.icc").toStdString();
    if (profile.size() != 187484) return {};
    jpeg_frames::frame f;
    f.width = std::uint16_t(w);
    f.height = std::uint16_t(h);
    f.components = 4;
    std::string cut;
    for (const auto& [number, from, length] :
         {std::tuple(1, 0, 10), std::tuple(2, 10, 62490), std::tuple(3, 62500, 62492),
          std::tuple(4, 124992, 62492)})
        cut += jpeg_frames::icc_segment(profile.substr(std::size_t(from), std::size_t(length)),
                                        number, 4);
    EXPECT_TRUE(test_files::write_file(
        path, QByteArray::fromStdString(jpeg_frames::made(f).insert(2, cut))));
    return path;
}

// A TIFF structure whose IFD0 holds that many ImageDescription entries, all pointing at one value
// of 80,000 bytes, and the Artist "limits": with an 8x8 grey image, a TIFF file; without, a PNG's
// Exif. The metadata tool makes a value for each entry: some 80 KB of memory an entry.
QByteArray shared_description(int entries, bool image) {
    tiff_bytes::layout layout;
    layout.blobs = {QByteArray(64, '\0'), QByteArray(79999, 'd') + '\0', QByteArray("limits", 7)};
    std::vector<tiff_bytes::entry> directory;
    if (image) directory = tiff_bytes::grey_image(8, 8, 0, 64);
    // In the order of their tags: after the image's 262, before its 273.
    const auto at = directory.begin() + (image ? 5 : 0);
    directory.insert(at, std::size_t(entries), {270, 2, 80000, tiff_bytes::blob(1)});
    directory.push_back({315, 2, 7, tiff_bytes::blob(2)});
    layout.directories = {directory};
    return tiff_bytes::file(layout);
}

class limits : public program {
protected:
    // The most memory the program and any one of its decoders or metadata tools held, in MB; and
    // the most the program and its decoders held together of their own at one look, with the
    // pages of their memory files, each once.
    struct peaks {
        long program = 0;
        long decoders = 0;
        long tools = 0;
        long together = 0;
    };

    // The program run as run() runs it, the memory it and its decoders hold looked at every
    // 10 ms meanwhile; the exit code, or -1 when it did not end normally.
    int run_sampled(const QStringList& arguments, const QProcessEnvironment& env, peaks* seen) {
        group_leader process;
        start(process, arguments, env);
        const auto pid = pid_t(process.processId());
        const QDeadlineTimer deadline(120000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            seen->program = std::max(seen->program, held_mb(pid));
            std::set<ino_t> files;
            long together = own_mb(pid) + memory_files_mb(pid, files);
            for (const pid_t decoder : decoder_children(0, pid)) {
                seen->decoders = std::max(seen->decoders, held_mb(decoder));
                together += own_mb(decoder) + memory_files_mb(decoder, files);
            }
            seen->together = std::max(seen->together, together);
            for (const pid_t tool : children_named("exiftool", 0, pid))
                seen->tools = std::max(seen->tools, held_mb(tool));
            process.waitForFinished(10);
        }
        EXPECT_EQ(process.state(), QProcess::NotRunning) << "the program did not end by itself";
        process.kill();
        process.waitForFinished(10000);
        standard_output = process.readAllStandardOutput();
        standard_error = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The output of source, as the stored settings name it.
    QString output_of(const QString& source) const {
        return out + "/" + QFileInfo(source).completeBaseName() + "_s.jpg";
    }

    // Each source has its output, with its tags, or a line on standard error that names it; the
    // names of those with a line.
    QStringList written_or_said(const QStringList& sources) {
        const QStringList lines = QString::fromUtf8(standard_error).split('\n');
        const std::map<QString, QString> written = artists(out);
        QStringList said;
        for (const QString& source : sources) {
            SCOPED_TRACE(source.toStdString());
            const QRegularExpression named(QRegularExpression::escape(source) + "[:;. ]");
            const bool has_line = std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
                return named.match(l + " ").hasMatch();
            });
            if (has_line) {
                said << QFileInfo(source).fileName();
                continue;
            }
            const auto output = written.find(QFileInfo(output_of(source)).fileName());
            EXPECT_NE(output, written.end()) << "neither written nor said";
            if (output != written.end()) EXPECT_EQ(output->second, "limits");
        }
        return said;
    }
};

}  // namespace

// Fault: a thread that could not be started (std::system_error from the look-ahead load) aborted
// the program, with no line for any file. Run as another user with few processes allowed: no
// thread or process of the program that cannot start ends it; the files go on with fewer, or
// fail with a line each.
TEST_F(limits, too_few_threads_or_processes_end_no_job) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    QStringList sources;
    std::vector<std::pair<QString, QStringList>> tagged;
    for (int i = 0; i < 40; ++i) {
        const FREE_IMAGE_FORMAT format = i % 8 == 3 ? FIF_TIFF : i % 8 == 5 ? FIF_PNG : FIF_JPEG;
        const char* suffix = format == FIF_TIFF ? "tif" : format == FIF_PNG ? "png" : "jpg";
        sources << road_test::make_image(
            in + QStringLiteral("/n%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(suffix), 320, 240,
            format);
        tagged.push_back({sources.last(), {"-Artist=limits"}});
    }
    ASSERT_TRUE(fixture::exiftool_each(tagged));

    // Root is not held to the limit: the program runs as nobody, in a home it owns.
    QStringList as_user;
    if (::geteuid() == 0) {
        as_user = QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        if (QProcess::execute("setpriv",
                              as_user.mid(1) + QStringList{"test", "-x", QUORVEL_BINARY}) != 0)
            GTEST_SKIP() << "the program cannot be run as nobody here";
        ASSERT_EQ(QProcess::execute("chown", {"-R", "nobody:nogroup", home.path()}), 0);
    }
    for (const int processes : {1, 2, 3, 4, 6, 10}) {
        SCOPED_TRACE(processes);
        for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(out + "/" + name);
        const QStringList command = QStringList{QStringLiteral("--nproc=%1").arg(processes)} +
                                    as_user + QStringList{QUORVEL_BINARY} + sources;
        const int status = run(command, environment(), "prlimit");
        EXPECT_TRUE(status == 0 || status == 1) << status << standard_error.data();
        EXPECT_FALSE(standard_error.contains("terminate called")) << standard_error.data();
        written_or_said(sources);
    }
}

// Fault: SIGXFSZ killed the program at the first output past the file-size limit; that file had
// no line and the later ones were lost. A write past the limit fails its file: a save, and the
// tool's write of a file whose tags make it too large. The decoder of a TIFF keeps its own bound
// and decodes.
TEST_F(limits, a_file_size_limit_fails_the_files_past_it) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    set_box(400);
    // Flat photos give outputs of a few KB; noise gives more than the limit.
    QByteArray description(60000, 'x');
    const QString text = home.path() + "/description.txt";
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(description) == description.size());
    file.close();
    QStringList sources = {
        make_noise(in + "/a_noise.jpg", 640, 480),
        road_test::make_image(in + "/b_flat.jpg", 80, 60),
        road_test::make_image(in + "/c_flat.tif", 80, 60, FIF_TIFF),
        road_test::make_image(in + "/d_tags.jpg", 80, 60),
        make_noise(in + "/e_noise.jpg", 640, 480),
        road_test::make_image(in + "/f_flat.jpg", 80, 60),
    };
    std::vector<std::pair<QString, QStringList>> tagged;
    for (const QString& source : sources) tagged.push_back({source, {"-Artist=limits"}});
    tagged[3].second << "-XMP-dc:Description<=" + text;
    ASSERT_TRUE(fixture::exiftool_each(tagged));

    const int status =
        run(QStringList{"--fsize=20000", QUORVEL_BINARY} + sources, environment(), "prlimit");
    EXPECT_EQ(status, 1) << standard_error.data();
    EXPECT_EQ(written_or_said(sources), (QStringList{"a_noise.jpg", "d_tags.jpg", "e_noise.jpg"}))
        << standard_error.data();
    for (const int noise : {0, 4}) {
        EXPECT_TRUE(standard_error.contains(("Can't save " + output_of(sources[noise]) + " from " +
                                             sources[noise] + ": File too large.\n")
                                                .toUtf8()))
            << standard_error.data();
        EXPECT_FALSE(QFile::exists(output_of(sources[noise])));
    }
    EXPECT_TRUE(standard_error.contains(
        ("Can't write the tags of " + sources[3] + " into " + output_of(sources[3]) + ": ")
            .toUtf8()))
        << standard_error.data();
    // The TIFF went through the decoder process.
    EXPECT_EQ(road_test::image_size(output_of(sources[2])), QSize(400, 300));
}

// Fault: the decoder inherited the soft CPU-time limit, and its SIGXCPU ended the decode in hand
// ("ended by signal SIGXCPU") where the program's own stop would have let it finish. It keeps to
// its own time bound, and to the hard limit alone, whose SIGKILL its line tells apart by the time
// used. The file before it is written.
TEST_F(limits, a_decoder_keeps_its_own_bounds_under_a_cpu_time_limit) {
    struct row {
        const char* limit;
        const char* decode_seconds;
        const char* ending;
    };
    const row rows[] = {
        {"--cpu=1:600", "5", R"(did not finish in 5 s)"},
        {"--cpu=1:3", "120",
         R"(was ended by signal SIGKILL after [0-9]+\.[0-9] s of CPU time; its CPU-time limit )"
         R"(is 3 s)"},
    };
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const QString tiff = road_test::make_image(in + "/a.tif", 80, 60, FIF_TIFF, {"-Artist=limits"});
    const QString spinning = in + "/b.xbm";
    ASSERT_TRUE(test_files::write_file(spinning, endless_xbm()));
    for (const row& r : rows) {
        SCOPED_TRACE(r.limit);
        for (const QString& name : QDir(out).entryList(QDir::Files))
            QFile::remove(out + "/" + name);
        QProcessEnvironment env = environment();
        env.insert("KV_DECODE_SECONDS", r.decode_seconds);
        const int status = run({r.limit, QUORVEL_BINARY, tiff, spinning}, env, "prlimit");
        EXPECT_EQ(status, 1) << standard_error.data();
        EXPECT_TRUE(QRegularExpression("^Can't load " + QRegularExpression::escape(spinning) +
                                       "\\. Its decoder " + r.ending + "\\.\\n$")
                        .match(QString::fromUtf8(standard_error))
                        .hasMatch())
            << standard_error.data();
        EXPECT_EQ(written_or_said({tiff}), QStringList());
    }
}

// Fault: the memory check counted a JPEG of one scan by its 32-bit bitmap alone, and no load's
// turn upright: on a machine of 128 MB (64 MB allowed), a 4000x3000 JPEG (45 MB at 4 bytes a
// pixel, 80 MB with the 24-bit bitmap FreeImage decodes it to) was decoded, and a 3000x3000 RGBA
// PNG turned by its Orientation (34 MB, 68 MB with its turned copy) turned. Fault: the file's own
// bytes, read whole beside the decode, were counted nowhere, and a CMYK JPEG whose profile's
// first segment holds 10 bytes was counted without its second decode: a PNG and an uncompressed
// TIFF of 3000x2500 noise (21 MB of file, 50 MB counted) and that JPEG (50 MB counted, 78 with
// its CMYK decode) loaded. Each fails in one line before its decode, turned or not, the TIFF in
// the pixel type its header tells; the PNG upright and a small turned JPEG are written. The
// machine is a preloaded stand-in for sysconf's page count.
TEST_F(limits, a_machine_of_little_memory_refuses_what_a_load_would_take) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const auto rgba_png = [](const QString& path) {
        kv::fi_bitmap bitmap = fixture::bitmap_32(
            3000, 3000, [](int x, int y) { return 0x80000000u | kv::pixel_argb(x + y); });
        EXPECT_TRUE(fixture::save(bitmap.get(), FIF_PNG, path));
        return path;
    };
    const QStringList sources = {
        road_test::make_image(in + "/a_baseline.jpg", 4000, 3000),
        road_test::make_image(in + "/b_turned.jpg", 4000, 3000),
        rgba_png(in + "/c_turned.png"),
        rgba_png(in + "/d_upright.png"),
        road_test::make_image(in + "/e_small.jpg", 640, 480),
        make_cmyk_with_cut_profile(in + "/f_cut_profile.jpg", 3000, 2500),
        make_noise(in + "/g_noise.png", 3000, 2500, FIF_PNG),
        make_noise(in + "/h_noise.tif", 3000, 2500, FIF_TIFF),
    };
    if (sources[5].isEmpty()) GTEST_SKIP() << "ghostscript's CMYK profile is not installed";
    std::vector<std::pair<QString, QStringList>> tagged;
    for (const QString& source : sources.mid(0, 5)) tagged.push_back({source, {"-Artist=limits"}});
    for (const int turned : {1, 2, 4}) tagged[turned].second << "-Orientation#=6";
    ASSERT_TRUE(fixture::exiftool_each(tagged));

    QProcessEnvironment env = environment();
    env.insert("LD_PRELOAD", SMALL_MEMORY_LIBRARY);
    env.insert("KV_TEST_MEMORY_MB", "128");
    EXPECT_EQ(run(sources, env), 1) << standard_error.data();
    EXPECT_EQ(written_or_said(sources),
              (QStringList{"a_baseline.jpg", "b_turned.jpg", "c_turned.png", "f_cut_profile.jpg",
                           "g_noise.png", "h_noise.tif"}))
        << standard_error.data();
    const QString too_large = " pixels is too large: ";
    const QString allowed = ", more than the 64 MB allowed, half of the memory.";
    const QString made =
        " (the file's bytes, the bitmap it is decoded to and the 32-bit one made of it)";
    const QString jpeg = "4000x3000" + too_large + "its decode would take 80 MB" + made + allowed;
    const QString png = "3000x3000" + too_large +
                        "turned upright, its load would take 68 MB (the file's bytes, the bitmap "
                        "it is decoded to and its copy turned upright)" +
                        allowed;
    const QString cmyk = "3000x2500" + too_large +
                         "its decode would take 78 MB (the file's bytes, the bitmap it is decoded "
                         "to, its CMYK decode and the bitmap converted from that through its "
                         "profile)" +
                         allowed;
    const QString noise = "3000x2500" + too_large + "its decode would take 71 MB" + made + allowed;
    const QStringList lines = QString::fromUtf8(standard_error).split('\n', Qt::SkipEmptyParts);
    for (const auto& [source, line] :
         {std::pair(sources[0], jpeg), std::pair(sources[1], jpeg), std::pair(sources[2], png),
          std::pair(sources[5], cmyk), std::pair(sources[6], noise),
          std::pair(sources[7], noise)}) {
        SCOPED_TRACE(source.toStdString());
        EXPECT_EQ(lines.filter(source).size(), 1) << standard_error.data();
        EXPECT_TRUE(lines.contains("Can't load " + source + ". Its size of " + line))
            << standard_error.data();
    }
    EXPECT_EQ(road_test::image_size(output_of(sources[4])), QSize(24, 32));
}

// Fault: a decoder's address space was capped at six bitmaps of the declared size in the largest
// pixel type of the format's reader (16 bytes for TIFF) and 256 MB, whatever the machine's
// memory: on a machine of 512 MB (256 MB allowed), a TIFF of 7000x7000 gave its decoder 4.8 GB.
// The cap is never more than the half of the memory a load is held to: an 8-bit RGBA TIFF of one
// strip, whose load is counted at 187 MB but whose decode takes its bitmap and its strip (some
// 370 MB), fails with the decoder's memory line, naming that cap; its grey twin, which needs
// less, is decoded under it and written. Its RGB twin, counted with the 32-bit bitmap made of its
// 24-bit one, is refused before its decoder starts.
TEST_F(limits, a_decoders_memory_is_capped_at_half_of_the_machines) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const QString rgb = in + "/rgb.tif", rgba = in + "/rgba.tif", grey = in + "/grey.tif";
    ASSERT_TRUE(forged::deflate_tiff(rgb, 7000, 7000, 3));
    forged::zero_layout layout;
    layout.samples = 4;
    layout.photometric = 2;
    ASSERT_TRUE(forged::deflate_tiff(rgba, 7000, 7000, layout));
    ASSERT_TRUE(forged::deflate_tiff(grey, 7000, 7000));

    QProcessEnvironment env = environment();
    env.insert("LD_PRELOAD", SMALL_MEMORY_LIBRARY);
    env.insert("KV_TEST_MEMORY_MB", "512");
    EXPECT_EQ(run({rgb, rgba, grey}, env), 1) << standard_error.data();
    const QStringList lines = QString::fromUtf8(standard_error).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 2) << standard_error.data();
    EXPECT_TRUE(lines.contains("Can't load " + rgba +
                               ". Its decoder ran out of memory (it may map 256 MB)."))
        << standard_error.data();
    EXPECT_TRUE(lines.contains(
        "Can't load " + rgb +
        ". Its size of 7000x7000 pixels is too large: its decode would take 327 MB (the file's "
        "bytes, the bitmap it is decoded to and the 32-bit one made of it), more than the 256 MB "
        "allowed, half of the memory."))
        << standard_error.data();
    EXPECT_EQ(road_test::image_size(output_of(grey)), QSize(32, 32));
}

// Fault: the decoder road counted a load only once the program held the decoder's bitmap: a float
// or 16-bit TIFF past the bound was decoded, its bitmap copied into the program (each of them some
// 300 MB here, together past the 512 MB its line names), and then refused. On a machine of 1 GB,
// a 16-bit RGB TIFF is refused in the pixel type its header tells, before its decoder starts: no
// decoder makes its bitmap. One of half-float RGB, whose bitmap (96-bit float RGB) only its decode
// tells, is refused at its decoder's answer, before the program reads a pixel of it from the
// decoder's memory or has it copied through the shared memory. Each line counts the whole load:
// the file's bytes, the bitmap and a 64-bit one made of it. On a machine of 2 GB, the 16-bit RGB
// one is written.
TEST_F(limits, the_decoder_road_counts_a_load_before_it_holds_its_pixels) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const QString rgb = in + "/rgb16.tif", half = in + "/half.tif";
    forged::zero_layout layout;
    layout.samples = 3;
    layout.bits = 16;
    layout.photometric = 2;
    layout.rows_per_strip = 50;
    ASSERT_TRUE(forged::deflate_tiff(rgb, 6000, 8000, layout));
    layout.sample_format = 3;
    ASSERT_TRUE(forged::deflate_tiff(half, 5000, 6000, layout));

    const struct {
        const QString& file;
        const char* size;
        std::uint64_t bitmaps;  // the bitmap decoded and the one made of it, in bytes
        const char* remote_reads;
    } runs[] = {{rgb, "6000x8000", 14 * 6000 * 8000, "1"},
                {half, "5000x6000", 20 * 5000 * 6000, "1"},
                {half, "5000x6000", 20 * 5000 * 6000, "0"}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.file.toStdString() + " " + r.remote_reads);
        QProcessEnvironment env = environment();
        env.insert("LD_PRELOAD", SMALL_MEMORY_LIBRARY);
        env.insert("KV_TEST_MEMORY_MB", "1024");
        env.insert("KV_DECODER_REMOTE_READS", r.remote_reads);
        peaks seen;
        EXPECT_EQ(run_sampled({r.file}, env, &seen), 1);
        const std::uint64_t load = std::uint64_t(QFileInfo(r.file).size()) + r.bitmaps;
        EXPECT_EQ(standard_error.toStdString(),
                  "Can't load " + r.file.toStdString() + ". Its size of " + r.size +
                      " pixels is too large: its decode would take " + std::to_string(load >> 20) +
                      " MB (the file's bytes, the bitmap it is decoded to and the 32-bit one made "
                      "of it), more than the 512 MB allowed, half of the memory.\n");
        // Either bitmap takes some 300 MB.
        EXPECT_LT(seen.program, 150);
        if (&r.file == &rgb) {
            EXPECT_LT(seen.decoders, 150);
        }
    }

    QProcessEnvironment env = environment();
    env.insert("LD_PRELOAD", SMALL_MEMORY_LIBRARY);
    env.insert("KV_TEST_MEMORY_MB", "2048");
    EXPECT_EQ(run({rgb}, env), 0) << standard_error.data();
    EXPECT_EQ(road_test::image_size(output_of(rgb)), QSize(24, 32));
}

// Fault: the metadata tool's memory had no bound: small files took it gigabytes, as it makes a
// value for every entry that points at one shared value (a PNG's eXIf of 500 such entries over
// 3 MB, 10 KB of file, took it 1.5 GB; a TIFF's IFD0 of 3,000 over 2 MB took the program and the
// tool 4.9 GB on a machine read as 2 GB). Its address space is capped at the memory a load is held
// to: on a machine of 400 MB (200 MB allowed), a PNG and a TIFF whose 3,000 entries take the tool
// some 250 MB fail in one line each, the tool ended once for each (not tried again); every other
// file of the job is written with its tags: their one-entry twins, and a JPEG after them.
TEST_F(limits, the_metadata_tools_memory_is_capped_at_half_of_the_machines) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        EXPECT_TRUE(test_files::write_file(in + "/" + name, bytes));
        return in + "/" + name;
    };
    const auto png = [](int entries) {
        return QByteArray::fromStdString(png_files::of_type(
            8, 8, 8, 0,
            png_files::chunk("eXIf", shared_description(entries, false).toStdString())));
    };
    const QStringList sources = {
        write("a_shared.png", png(3000)),
        write("b_once.png", png(1)),
        write("c_shared.tif", shared_description(3000, true)),
        write("d_once.tif", shared_description(1, true)),
        road_test::make_image(in + "/e_after.jpg", 80, 60),
    };
    ASSERT_TRUE(fixture::exiftool(sources[4], {"-Artist=limits"}));

    QProcessEnvironment env = environment();
    env.insert("LD_PRELOAD", SMALL_MEMORY_LIBRARY);
    env.insert("KV_TEST_MEMORY_MB", "400");
    peaks seen;
    EXPECT_EQ(run_sampled(sources, env, &seen), 1) << standard_error.data();
    const QString words =
        ": the metadata tool ran out of memory (it may map 200 MB); its output "
        "carries none of them.";
    EXPECT_EQ(QString::fromUtf8(standard_error).split('\n', Qt::SkipEmptyParts),
              (QStringList{"Can't read the tags of " + sources[0] + words,
                           "Can't read the tags of " + sources[2] + words}));
    EXPECT_EQ(standard_output.count("exiftool ran out of memory (it may map 200 MB)"), 2)
        << standard_output.data();
    const std::map<QString, QString> written = artists(out);
    EXPECT_EQ(written, (std::map<QString, QString>{{"a_shared_s.jpg", ""},
                                                   {"b_once_s.jpg", "limits"},
                                                   {"c_shared_s.jpg", ""},
                                                   {"d_once_s.jpg", "limits"},
                                                   {"e_after_s.jpg", "limits"}}));
    EXPECT_LT(seen.tools, 210);
}

// Fault: the decoder held its bitmap while the program made its copy of it (on the copy road the
// result memory held it a third time), where the count takes it once: a float RGBA TIFF counted
// just under the bound was written with the program and its decoder together at 1.4 times the
// bound, twice it where the decoder's memory may not be read; an 8-bit RGBA one, whose 32-bit
// bitmap the program keeps as it is, at twice and three times what it counts. The decoder gives
// back what the program has read of its pixels (on the copy road, what it has copied into the
// result memory, which the program gives back as it reads), and the program's copy takes its
// pages as it is read. On a machine of 1 GB, each is written on both roads with the program, its
// decoders and their memory files together within the 512 MB allowed, beside what they hold for
// a small file.
TEST_F(limits, a_decoder_answer_under_the_bound_keeps_the_program_and_decoder_within_it) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const QString small = in + "/small.tif";
    forged::zero_layout layout;
    layout.samples = 4;
    layout.photometric = 2;
    layout.rows_per_strip = 20;
    ASSERT_TRUE(forged::deflate_tiff(small, 60, 40, layout));
    // Counted with their bytes a pixel: the 128-bit bitmap and the 64-bit one made of it, 24
    // (484 MB); the 32-bit one, 4 (421 MB).
    const struct {
        const char* name;
        unsigned side, bits, sample_format;
    } files[] = {{"float.tif", 4600, 32, 3}, {"rgba.tif", 10500, 8, 1}};
    QStringList large;
    layout.rows_per_strip = 100;
    for (const auto& f : files) {
        layout.bits = f.bits;
        layout.sample_format = f.sample_format;
        large << in + "/" + f.name;
        ASSERT_TRUE(forged::deflate_tiff(large.last(), f.side, f.side, layout));
    }

    for (const char* remote_reads : {"1", "0"}) {
        QProcessEnvironment env = environment();
        env.insert("LD_PRELOAD", SMALL_MEMORY_LIBRARY);
        env.insert("KV_TEST_MEMORY_MB", "1024");
        env.insert("KV_DECODER_REMOTE_READS", remote_reads);
        peaks base;
        EXPECT_EQ(run_sampled({small}, env, &base), 0) << standard_error.data();
        for (const QString& file : large) {
            SCOPED_TRACE(file.toStdString() + " " + remote_reads);
            peaks seen;
            EXPECT_EQ(run_sampled({file}, env, &seen), 0) << standard_error.data();
            EXPECT_EQ(road_test::image_size(output_of(file)), QSize(32, 32));
            EXPECT_LE(seen.together - base.together, 512)
                << "the program " << seen.program << " MB, its decoder " << seen.decoders << " MB";
            QFile::remove(output_of(file));
        }
    }
}
