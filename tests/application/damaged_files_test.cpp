// The real program's command line over folders of damaged files, one format a run: cut short,
// bytes changed, sizes forged. No file may take the job down, hang it or exhaust the memory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../file_bytes.h"
#include "../kv/image/damaged_files.h"
#include "../kv/image/format_samples.h"
#include "../kv/image/jpeg_encoded.h"
#include "../kv/image/jpeg_frames.h"
#include "../kv/image/jpeg_thumbnails.h"
#include "../kv/image/png_files.h"
#include "../kv/tag_probe.h"
#include "program_support.h"

namespace {

constexpr int run_seconds = 120;
constexpr long peak_kb_bound = 1L << 20;  // 1 GB
// A ceiling on the program's address space that keeps a regression from taking the machine
// (a forged size makes a decoder ask for tens of GB); the program itself (threads, heaps, Qt)
// maps about 1 GB. Soft only: a decode helper may set its own.
constexpr rlim_t address_space_ceiling = rlim_t(4) << 30;

struct measured_run {
    bool finished = false;  // false: stopped after run_seconds
    int exit_code = -1;     // -1 when a signal ended it
    int signal_number = 0;
    long peak_kb = 0;  // the program's and its waited-for children's peak resident memory
    QByteArray standard_error;
};

std::vector<std::string> to_strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The program started in a process group of its own and waited for with wait4, whose usage
// covers the children it waited for (the metadata tool, decode helpers). A run past the time
// bound is killed, group and all.
measured_run run_measured(const QStringList& arguments, const QProcessEnvironment& env,
                          const QString& error_file) {
    std::vector<std::string> argv_strings = to_strings(QStringList{QUORVEL_BINARY} + arguments);
    std::vector<std::string> env_strings = to_strings(env.toStringList());
    std::vector<char*> argv = pointers(argv_strings), envp = pointers(env_strings);
    const std::string error_path = QFile::encodeName(error_file).toStdString();
    measured_run result;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const rlimit core = {0, 0};
        setrlimit(RLIMIT_CORE, &core);
        rlimit space;
        getrlimit(RLIMIT_AS, &space);
        space.rlim_cur = address_space_ceiling;
        setrlimit(RLIMIT_AS, &space);
        const int err = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(nothing, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) return result;
    setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run_seconds);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            result.finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whatever the program left running in its group goes too.
    kill(-pid, SIGKILL);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal_number = WTERMSIG(status);
    result.peak_kb = usage.ru_maxrss;
    QFile err(error_file);
    if (err.open(QIODevice::ReadOnly)) result.standard_error = err.readAll();
    return result;
}

// The lines of standard error that open with "Can't " and name the file: its path followed by
// the end of the line or the punctuation after a name (". ", ": ", "; ", ",").
int failure_lines_naming(const QStringList& lines, const QString& path) {
    int n = 0;
    for (const QString& line : lines) {
        if (!line.startsWith("Can't ")) continue;
        for (int at = line.indexOf(path); at >= 0; at = line.indexOf(path, at + 1)) {
            const int end = at + path.size();
            if (end == line.size() || QStringLiteral(".:;, ").contains(line[end])) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// One suffix a format; JPEG and PNG too, whose in-process decoders stay.
const char* const formats[] = {"psd", "pct",  "gif", "dds", "xbm",  "ico", "exr", "sgi",
                               "mng", "jng",  "iff", "tga", "bmp",  "tif", "pcx", "j2k",
                               "jp2", "wbmp", "ras", "cut", "hdr",  "pfm", "ppm", "pgm",
                               "pbm", "xpm",  "koa", "pcd", "webp", "jpg", "png"};

class damaged_files : public program, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        program::SetUp();
        set_box(64);
    }

    // The program over the folder or file, by default a job that refuses some files and writes
    // the others: it ends by itself, by no signal, with that exit status, within peak_mb. The
    // lines of its standard error.
    QStringList run_refusing(const QString& in, int exit_code = 1, int peak_mb = 200) {
        const measured_run run = run_measured({in}, environment(), home.path() + "/stderr.txt");
        const std::string error_text = run.standard_error.left(6000).toStdString();
        EXPECT_TRUE(run.finished) << "still running after " << run_seconds << " s";
        EXPECT_EQ(run.signal_number, 0) << "ended by signal " << run.signal_number << " ("
                                        << strsignal(run.signal_number) << ")";
        EXPECT_LT(run.peak_kb, peak_mb * 1024)
            << "peak resident memory " << run.peak_kb / 1024 << " MB";
        EXPECT_EQ(run.exit_code, exit_code) << error_text;
        return QString::fromUtf8(run.standard_error).split('\n');
    }
};

}  // namespace

// Every file of the folder is written or named in exactly one line; no signal ends the job, it
// ends within the time bound with exit status 1 (0 when every file was written and none named),
// and its memory stays under 1 GB.
TEST_P(damaged_files, each_costs_only_itself) {
    const QString suffix = QString::fromLatin1(GetParam());
    const std::vector<samples::format_sample> made =
        samples::write_format_samples(home.path() + "/samples");
    const samples::format_sample* sample = samples::find_sample(made, suffix);
    ASSERT_NE(sample, nullptr) << "no sample of " << GetParam();
    const QString in = home.path() + "/in";
    const QStringList files = damaged::write_damaged(sample->path, suffix, in);
    ASSERT_GE(files.size(), 30);

    QProcessEnvironment env = environment();
    env.insert("KV_DECODE_SECONDS", "3");
    const measured_run run = run_measured({in}, env, home.path() + "/stderr.txt");
    const std::string error_text = run.standard_error.left(6000).toStdString();

    EXPECT_TRUE(run.finished) << "still running after " << run_seconds << " s";
    EXPECT_EQ(run.signal_number, 0)
        << "ended by signal " << run.signal_number << " (" << strsignal(run.signal_number) << ")";
    EXPECT_LT(run.peak_kb, peak_kb_bound) << "peak resident memory " << run.peak_kb / 1024 << " MB";
    if (!run.finished || run.signal_number) return;

    const QStringList lines = QString::fromUtf8(run.standard_error).split('\n');
    bool all_done = true;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const bool written =
            QFile::exists(out + "/" + QFileInfo(file).completeBaseName() + "_s.jpg");
        const int named = failure_lines_naming(lines, file);
        all_done = all_done && written && named == 0;
        // A written file may still carry one line (its tags could not be read or copied).
        EXPECT_LE(named, 1) << "named in " << named << " lines";
        EXPECT_TRUE(written || named > 0) << "neither written nor named";
    }
    // Some formats' decoders take every damaged file (a PCD's changed bytes are still pixels).
    EXPECT_EQ(run.exit_code, all_done ? 0 : 1) << error_text;
}

namespace {

using huge_png_chunks = damaged_files;

}  // namespace

// libpng's test files of a huge chunk, each a 1x1 PNG of 57 bytes with one chunk declaring 1 GB
// (which libpng would allocate and clear before it finds the file short), between good PNGs.
// Each is refused in one line; the job goes on to the next file, within 200 MB.
TEST_F(huge_png_chunks, are_refused_in_one_line_each) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const auto& types = png_files::huge_chunk_types;
    QStringList huge;
    for (const char* type : types) {
        const QString name = QString::fromLatin1(type);
        huge << in + "/" + name + "_huge.png";
        ASSERT_TRUE(test_files::write_file(huge.back(),
                                           QByteArray::fromStdString(png_files::huge_chunk(type))));
        ASSERT_TRUE(test_files::write_file(in + "/" + name + "_good.png",
                                           QByteArray::fromStdString(png_files::made())));
    }

    const QStringList lines = run_refusing(in);
    const std::string error_text = lines.join('\n').left(6000).toStdString();
    for (int i = 0; i < huge.size(); ++i) {
        SCOPED_TRACE(types[i]);
        EXPECT_EQ(failure_lines_naming(lines, huge[i]), 1) << error_text;
        EXPECT_TRUE(lines.contains("Can't load " + huge[i] + ". It is damaged: its " +
                                   QString::fromLatin1(types[i]) +
                                   " chunk of 1073741824 bytes runs past the end of the file."))
            << error_text;
        EXPECT_FALSE(QFile::exists(out + "/" + QString::fromLatin1(types[i]) + "_huge_s.jpg"));
        EXPECT_TRUE(QFile::exists(out + "/" + QString::fromLatin1(types[i]) + "_good_s.jpg"));
    }
}

namespace {

using png_text = damaged_files;

}  // namespace

// A 64x64 PNG as a hostile user writes it within the bounds on compressed text: two chunks, each
// of its own keyword and 7.6 KB that inflate to just under the bound on one (7.9 MB), beside a
// comment of 100 KB, a title, a copyright and XMP. It is written with those tags, the comment
// whole, exit status 0 and no line, within 400 MB: the metadata tool, which reads the text at
// the load and again at the copy, takes some 60 MB in its own process, and the program's own
// stays small (before, 12 such chunks took it 900 MB).
TEST_F(png_text, compressed_text_is_written_with_its_tags) {
    using namespace png_files;
    const std::string xmp =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag><rdf:li>harbour</rdf:li>"
        "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>";
    std::string comment;
    for (int i = 0; comment.size() < 100000; ++i)
        comment += "Line " + std::to_string(i) + " of the photographer's notes.\n";
    std::string chunks = chunk("tEXt", std::string("Title\0A title", 13)) +
                         chunk("tEXt", std::string("Copyright\0(c) Ann", 17)) +
                         chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp) +
                         chunk("zTXt", std::string("Comment\0\0", 9) + deflated(comment));
    const std::string inflating = deflated(std::string(7900000, 'a'));
    for (int i = 0; i < 2; ++i)
        chunks += chunk("zTXt", "Key" + std::to_string(i) + std::string("\0\0", 2) + inflating);
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const QString path = in + "/text.png";
    ASSERT_TRUE(
        test_files::write_file(path, QByteArray::fromStdString(of_type(64, 64, 8, 2, chunks))));

    const QStringList lines = run_refusing(path, 0, 400);
    EXPECT_EQ(failure_lines_naming(lines, path), 0) << lines.join('\n').left(6000).toStdString();
    std::map<QString, QString> tags = tag_probe::grouped_tags(out + "/text_s.jpg");
    EXPECT_EQ(tags["XMP-dc:Title"], R"("A title")");
    EXPECT_EQ(tags["IFD0:Copyright"], R"("(c) Ann")");
    EXPECT_EQ(tags["XMP-dc:Subject"], R"("harbour")");
    QProcess tool;
    // The comment's JPEG segments, each of 64 KB at most, one after the other.
    tool.start("exiftool", {"-a", "-b", "-Comment", out + "/text_s.jpg"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_TRUE(tool.readAllStandardOutput().toStdString() == comment) << "the comment, whole";
}

namespace {

// A big-endian TIFF of one directory holding the artist (of more than 3 letters, stored after
// the directory), as an eXIf chunk holds Exif.
std::string exif_of_artist(const std::string& artist) {
    const auto u16 = [](unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
    const auto u32 = [&](unsigned v) { return u16(v >> 16) + u16(v & 0xFFFF); };
    const unsigned count = unsigned(artist.size()) + 1;
    return "MM" + u16(42) + u32(8) + u16(1) + u16(0x013B) + u16(2) + u32(count) + u32(26) + u32(0) +
           artist + '\0';
}

}  // namespace

// A PNG of 51 KB whose zTXt inflates to 50 MB took the metadata tool 3 GB, and its output was a
// 52 MB JPEG; 110 chunks of 7.9 MB took 47 s; a 7 KB eXIf compressed twice, 200 MB at its second
// level, took it 700 MB. Such text, also where the tool reads it and libpng does not (after
// IEND, with a bad CRC, in an iTXt, compressed Exif inflated again), and text past the bound on
// all in chunks each under the bound on one, is refused in one line each before the tool reads
// the file; the good files beside them are written, Exif compressed once with its tags, within
// 200 MB, the tool's memory counted.
TEST_F(png_text, text_past_the_bounds_is_refused_before_the_tool_reads_it) {
    using namespace png_files;
    const std::string bomb = chunk(
        "zTXt", std::string("Comment\0\0", 9) + deflated(std::string(std::size_t(50) << 20, 'a')));
    const std::string near_bound = deflated(std::string(7900000, 'a'));
    std::string many;
    for (int i = 0; i < 3; ++i)
        many += chunk("zTXt", "Key" + std::to_string(i) + std::string("\0\0", 2) + near_bound);
    std::string bad_crc = bomb;
    bad_crc.back() ^= 1;
    const std::string image = of_type(64, 64, 8, 2);
    const struct {
        const char* name;
        std::string file;
        const char* reason;  // the chunk refused, "all" past the bound on all, none for a good one
    } files[] = {
        {"a_one", of_type(64, 64, 8, 2, bomb), "zTXt"},
        {"b_after_end", image + bomb, "zTXt"},
        {"c_bad_crc", of_type(64, 64, 8, 2, bad_crc), "zTXt"},
        {"d_itxt",
         of_type(64, 64, 8, 2,
                 chunk("iTXt", std::string("Comment\0\1\0UTF-8\0\0", 17) +
                                   bomb.substr(8 + 9, bomb.size() - 12 - 9))),
         "iTXt"},
        {"e_many", of_type(64, 64, 8, 2, many), "all"},
        {"f_good",
         of_type(64, 64, 8, 2,
                 chunk("zTXt", std::string("Comment\0\0", 9) + deflated("A comment"))),
         nullptr},
        {"g_nested_exif",
         of_type(64, 64, 8, 2,
                 chunk("eXIf", compressed_exif(
                                   compressed_exif(std::string(std::size_t(200) << 20, '\0'))))),
         "eXIf"},
        {"h_compressed_exif",
         of_type(64, 64, 8, 2, chunk("eXIf", compressed_exif(exif_of_artist("Ann Example")))),
         nullptr},
    };
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    for (const auto& f : files) {
        ASSERT_LT(f.file.size(), 100000u) << f.name;
        ASSERT_TRUE(
            test_files::write_file(in + "/" + f.name + ".png", QByteArray::fromStdString(f.file)));
    }

    const QStringList lines = run_refusing(in);
    const std::string error_text = lines.join('\n').left(6000).toStdString();
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString path = in + "/" + f.name + ".png";
        EXPECT_EQ(QFile::exists(out + "/" + f.name + "_s.jpg"), f.reason == nullptr);
        if (!f.reason) {
            EXPECT_EQ(failure_lines_naming(lines, path), 0) << error_text;
            continue;
        }
        EXPECT_EQ(failure_lines_naming(lines, path), 1) << error_text;
        const QString reason = QString::fromLatin1(f.reason);
        EXPECT_TRUE(lines.contains(
            reason == "all"
                ? "Can't load " + path +
                      ". Its compressed chunks inflate to more than 16000000 bytes in all (past "
                      "that at its zTXt chunk), the most the metadata tool is given."
                : "Can't load " + path + ". Its " + reason +
                      " chunk inflates to more than 8000000 bytes, the most the metadata tool "
                      "is given of one chunk."))
            << error_text;
    }
    EXPECT_EQ(tag_probe::grouped_tags(out + "/h_compressed_exif_s.jpg")["IFD0:Artist"],
              R"("Ann Example")");
}

namespace {

using forged_jpeg_frames = damaged_files;

bool write_bytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

}  // namespace

// The two JPEGs that FreeImage's JPEG plug-in cannot take, each ahead of a good one: a frame
// of 9 components it would write past its bitmap with, and a progressive frame declaring
// 64250x64250, whose coefficients libjpeg would allocate (16 GB) as it starts. Each is refused
// in one line; the job goes on to the next file, within 200 MB.
TEST_F(forged_jpeg_frames, are_refused_in_one_line_each) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    jpeg_frames::frame good;
    good.width = 64;
    good.height = 48;
    const QString components = in + "/a_components.jpg", size = in + "/c_size.jpg";
    ASSERT_TRUE(write_bytes(components, jpeg_frames::nine_components()));
    ASSERT_TRUE(write_bytes(in + "/b_good.jpg", jpeg_frames::made(good)));
    ASSERT_TRUE(write_bytes(size, jpeg_frames::progressive_64250()));
    ASSERT_TRUE(write_bytes(in + "/d_good.jpg", jpeg_frames::made(good)));

    const QStringList lines = run_refusing(in);
    const std::string error_text = lines.join('\n').left(6000).toStdString();
    EXPECT_EQ(failure_lines_naming(lines, components), 1) << error_text;
    EXPECT_EQ(failure_lines_naming(lines, size), 1) << error_text;
    EXPECT_TRUE(lines.contains("Can't load " + components +
                               ". Its JPEG frame of 9 components is not one the JPEG decoder "
                               "takes (1, 3 or 4)."))
        << error_text;
    EXPECT_TRUE(lines.contains("Can't load " + size +
                               ". Its size of 64250x64250 pixels is too large: more than "
                               "536870912 pixels."))
        << error_text;
    EXPECT_TRUE(QFile::exists(out + "/b_good_s.jpg"));
    EXPECT_TRUE(QFile::exists(out + "/d_good_s.jpg"));
    EXPECT_FALSE(QFile::exists(out + "/a_components_s.jpg"));
    EXPECT_FALSE(QFile::exists(out + "/c_size_s.jpg"));
}

// A progressive JPEG of 3,000 empty scans declaring 4000x3000 (libjpeg would decode each over
// the whole image) and a JPEG of 200,000 COM segments (libjpeg would keep each at the end of a
// list it walks) are refused in one line each; a progressive JPEG of 4 KB with 1,000 marks
// libjpeg does not know between its scans is written with a handful of lines of FreeImage's.
// (The metadata tool reads the 200,000 segments for some seconds, which the job waits for.)
TEST_F(forged_jpeg_frames, many_scans_or_segments_are_refused_and_marks_say_few_lines) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    jpeg_frames::frame f;
    f.marker = 0xC2;
    f.width = 4000;
    f.height = 3000;
    const QString scans = in + "/a_scans.jpg", comments = in + "/b_comments.jpg",
                  marks = in + "/c_marks.jpg";
    ASSERT_TRUE(write_bytes(scans, jpeg_frames::repeated_scans(f, 3000)));
    f.width = 64;
    f.height = 48;
    ASSERT_TRUE(write_bytes(comments, jpeg_frames::with_comments(jpeg_frames::made(f), 200000)));
    std::string unknown;
    for (int i = 0; i < 1000; ++i) unknown += "\xFF\x02";
    const std::string marked = jpeg_frames::repeated_scans(f, 2, unknown, 18);
    ASSERT_LT(marked.size(), 4096u);
    ASSERT_TRUE(write_bytes(marks, marked));

    const QStringList lines = run_refusing(in);
    const std::string error_text = lines.join('\n').left(6000).toStdString();
    EXPECT_TRUE(lines.contains("Can't load " + scans +
                               ". Its 3000 scans are more than the 100 the JPEG decoder takes."))
        << error_text;
    EXPECT_TRUE(lines.contains("Can't load " + comments +
                               ". Its 200000 APPn and COM segments are more than the 4096 the "
                               "JPEG decoder takes."))
        << error_text;
    EXPECT_EQ(failure_lines_naming(lines, scans), 1) << error_text;
    EXPECT_EQ(failure_lines_naming(lines, comments), 1) << error_text;
    EXPECT_EQ(failure_lines_naming(lines, marks), 0) << error_text;
    EXPECT_TRUE(QFile::exists(out + "/c_marks_s.jpg"));
    EXPECT_FALSE(QFile::exists(out + "/a_scans_s.jpg"));
    EXPECT_FALSE(QFile::exists(out + "/b_comments_s.jpg"));
    EXPECT_EQ(lines.filter("FreeImage").size(), 2) << error_text;
    EXPECT_LT(lines.size(), 20) << error_text;
}

// Progressive arithmetic-coded JPEGs of a few kilobytes declaring 8000x8000, each of 100 DC
// scans of all its components without a byte of data: CMYK with Adobe's APP14, the same with a
// CMYK profile (decoded twice), grey. libjpeg would decode every block of every scan from zero
// data, minutes of work. Each is refused in one line; libjpeg's own arithmetic-coded JPEGs beside
// them (progressive YCbCr, progressive CMYK with its profile, sequential YCbCr) are written; the
// job ends by itself within 200 MB.
TEST_F(forged_jpeg_frames, empty_arithmetic_scans_are_refused_and_real_ones_written) {
    const QByteArray profile =
        test_files::read_file("/usr/share/color/icc/ghostscript/ps_cmyk.icc");
    if (profile.isEmpty()) GTEST_SKIP() << "ghostscript's CMYK profile is not installed";
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const std::string in_app2 = jpeg_frames::icc_segment(profile.toStdString());
    const struct {
        QString name;
        std::string file;
        const char* line;  // after "Can't load <path>. Its "; none: written
    } files[] = {
        {"a_cmyk", jpeg_frames::empty_arithmetic_scans(8000, 8000, 4, 100),
         "100 arithmetic-coded scans would decode its 4000000 blocks 100 times over, more than "
         "the 12 the JPEG decoder takes."},
        {"b_profile", jpeg_frames::empty_arithmetic_scans(8000, 8000, 4, 100, in_app2),
         "100 arithmetic-coded scans, decoded twice for its CMYK profile, would decode its "
         "4000000 blocks 200 times over, more than the 12 the JPEG decoder takes."},
        {"c_grey", jpeg_frames::empty_arithmetic_scans(8000, 8000, 1, 100),
         "100 arithmetic-coded scans would decode its 1000000 blocks 100 times over, more than "
         "the 12 the JPEG decoder takes."},
        {"d_progressive", jpeg_encoded::noise({640, 480, 3, true, true, false, ""}), nullptr},
        {"e_cmyk", jpeg_encoded::noise({640, 480, 4, true, true, false, profile.toStdString()}),
         nullptr},
        {"f_sequential", jpeg_encoded::noise({640, 480, 3, false, true, false, ""}), nullptr},
    };
    for (const auto& f : files) {
        if (f.line) {
            ASSERT_LT(f.file.size(), 8000u);
        }
        ASSERT_TRUE(write_bytes(in + "/" + f.name + ".jpg", f.file));
    }

    const QStringList lines = run_refusing(in);
    const std::string error_text = lines.join('\n').left(6000).toStdString();
    for (const auto& f : files) {
        SCOPED_TRACE(f.name.toStdString());
        const QString path = in + "/" + f.name + ".jpg";
        EXPECT_EQ(failure_lines_naming(lines, path), f.line ? 1 : 0) << error_text;
        if (f.line) {
            EXPECT_TRUE(lines.contains("Can't load " + path + ". Its " + f.line)) << error_text;
        }
        EXPECT_EQ(QFile::exists(out + "/" + f.name + "_s.jpg"), !f.line);
    }
}

// Photos carrying a JFXX or an Exif thumbnail (both byte orders) that FreeImage would load
// nested and cannot take (a frame of 9 or 7 components, a progressive one declaring
// 64250x64250), behind each mark that libjpeg passes without a segment, ahead of the frame or
// between the scans of a progressive photo. The thumbnails are hidden: each photo is written,
// with at most one line (the metadata tool refuses some of the marks), and the job ends by
// itself within 200 MB.
TEST_F(forged_jpeg_frames, thumbnails_behind_passed_marks_are_hidden) {
    const QString in = home.path() + "/in";
    ASSERT_TRUE(QDir().mkpath(in));
    const std::vector<std::string> thumbnails = jpeg_thumbnails::hostile_thumbnails();
    QStringList files;
    for (const bool between : {false, true})
        for (const std::string& mark : jpeg_thumbnails::passed_marks())
            for (std::size_t t = 0; t < thumbnails.size(); ++t)
                for (const int container : {0, 1, 2}) {
                    const std::string segment =
                        container == 0 ? jpeg_thumbnails::jfxx(thumbnails[t])
                                       : jpeg_thumbnails::exif(thumbnails[t], container == 2);
                    const QString name = QString("%1/%2_%3_%4_%5.jpg")
                                             .arg(in)
                                             .arg(between ? "between" : "ahead")
                                             .arg(int(std::uint8_t(mark[1])), 2, 16, QChar('0'))
                                             .arg(t)
                                             .arg(container);
                    ASSERT_TRUE(
                        write_bytes(name, jpeg_thumbnails::inserted(jpeg_thumbnails::photo(between),
                                                                    mark + segment, between)));
                    files << name;
                }

    const measured_run run = run_measured({in}, environment(), home.path() + "/stderr.txt");
    const std::string error_text = run.standard_error.left(6000).toStdString();
    ASSERT_TRUE(run.finished) << "still running after " << run_seconds << " s";
    ASSERT_EQ(run.signal_number, 0)
        << "ended by signal " << run.signal_number << " (" << strsignal(run.signal_number) << ")";
    EXPECT_LT(run.peak_kb, 200 * 1024) << "peak resident memory " << run.peak_kb / 1024 << " MB";
    const QStringList lines = QString::fromUtf8(run.standard_error).split('\n');
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_LE(failure_lines_naming(lines, file), 1) << error_text;
        EXPECT_TRUE(QFile::exists(out + "/" + QFileInfo(file).completeBaseName() + "_s.jpg"));
    }
}

INSTANTIATE_TEST_SUITE_P(formats, damaged_files, ::testing::ValuesIn(formats),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
