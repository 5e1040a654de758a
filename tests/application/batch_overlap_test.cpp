// The job overlaps files: the next one loads while one is saved, and tag writes run in the
// metadata tool while the job goes on. What that must not change: the outputs, the failures
// counted before the job ends, Cancel waiting for the writes in flight, the order of the lines.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>

#include <map>

#include "../kv/image/fixtures.h"
#include "../kv/tag_probe.h"
#include "kv/widgets/buttons.h"
#include "main_window.h"
#include "window_support.h"

namespace {

// The decoded pixels of a JPEG.
QByteArray pixels_of(const QString& path) {
    kv::fi_bitmap bitmap(FreeImage_Load(FIF_JPEG, QFile::encodeName(path).constData(), 0));
    if (!bitmap) return {};
    QByteArray pixels;
    for (unsigned y = 0; y < FreeImage_GetHeight(bitmap.get()); ++y)
        pixels.append(reinterpret_cast<const char*>(FreeImage_GetScanLine(bitmap.get(), y)),
                      int(FreeImage_GetLine(bitmap.get())));
    return pixels;
}

// Every tag of an output but the time that Little CMS stamps into a profile it makes (the
// built-in sRGB).
std::map<QString, QString> output_tags(const QString& path) {
    std::map<QString, QString> tags = tag_probe::grouped_tags(path);
    tags.erase("ICC-header:ProfileDateTime");
    return tags;
}

// Removes the files of a folder; the folder stays, so the window keeps it as its choice.
void empty(const QString& folder) {
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(folder + "/" + name);
}

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets an environment variable while it lives.
class environment_setting {
public:
    environment_setting(const char* name, const char* value) : name(name) { qputenv(name, value); }
    ~environment_setting() { qunsetenv(name); }

private:
    const char* name;
};

class batch_overlap : public job_folders {
protected:
    QString in(const QString& name) const { return root.path() + "/in/" + name; }
    std::string broken(const QString& name) const {
        QFile file(in(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
        return in(name).toStdString();
    }
};

}  // namespace

// The job that overlaps files writes the files, byte for byte, that one taking them one after
// another (QUORVEL_SERIAL) writes: turned and tagged photos, transparency, a file without
// tags. QUORVEL_STEP_TIMES prints where each file's time went.
TEST_F(batch_overlap, outputs_are_those_of_one_file_after_another) {
    std::vector<std::string> paths = photos(2);
    ASSERT_TRUE(fixture::exiftool(QString::fromStdString(paths[0]),
                                  {"-Orientation#=6", "-Make=TestCam", "-Artist=Ann",
                                   "-GPSLatitude=48.1", "-XMP-dc:Subject=harbour"}));
    const QString clear = in("clear.png");
    kv::fi_bitmap bitmap =
        fixture::bitmap_32(40, 30, [](int x, int) { return (x * 6u) << 24 | 0x80c040u; });
    ASSERT_TRUE(fixture::save(bitmap.get(), FIF_PNG, clear));
    ASSERT_TRUE(fixture::exiftool(clear, {"-XMP-dc:Title=Clear", "-PNG:Comment=Misty"}));
    paths.push_back(clear.toStdString());
    const QString one_by_one = root.path() + "/serial";
    QDir().mkpath(one_by_one);

    {
        environment_setting steps("QUORVEL_STEP_TIMES", "1");
        stdout_capture output;
        MainWindow window;
        window.process_files(paths);
        EXPECT_EQ(window.time_label->text(), "Done");
        EXPECT_EQ(output.count("step times "), 3) << output.text();
        EXPECT_EQ(output.count(", write wait "), 3) << output.text();
    }
    {
        environment_setting serial("QUORVEL_SERIAL", "1");
        QSettings().setValue("save_dir", one_by_one);
        MainWindow window;
        window.process_files(paths);
        EXPECT_EQ(window.time_label->text(), "Done");
    }
    const std::set<QString> written = jpegs_in(out);
    EXPECT_EQ(written, (std::set<QString>{"p1_s.jpg", "p2_s.jpg", "clear_s.jpg"}));
    EXPECT_EQ(jpegs_in(one_by_one), written);
    for (const QString& name : written) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(pixels_of(out + "/" + name), pixels_of(one_by_one + "/" + name));
        EXPECT_EQ(output_tags(out + "/" + name), output_tags(one_by_one + "/" + name));
    }
    const std::map<QString, QString> turned = tag_probe::grouped_tags(out + "/p1_s.jpg");
    EXPECT_EQ(turned.at("IFD0:Orientation"), "1");
    EXPECT_EQ(turned.at("IFD0:Artist"), R"("Ann")");
    EXPECT_EQ(turned.at("ExifIFD:ExifImageWidth"), "24");
}

// A tag write that fails is counted, and its line printed, before the job ends: also that of
// the last file, and after a Cancel, which waits for the writes in flight.
TEST_F(batch_overlap, failed_tag_writes_count_before_the_job_ends) {
    const fixture::stand_in_tool tool(root.path(), fixture::stand_in_tool::failing::writes);
    const std::vector<std::string> paths = photos(5);
    const auto line = [&](int n) {
        return QStringLiteral(
                   "Can't write the tags of %1 into %2/p%3_s.jpg: the metadata tool could not "
                   "write the output.\n")
            .arg(in(QStringLiteral("p%1.jpg").arg(n)), out)
            .arg(n);
    };
    {
        stderr_capture errors;
        MainWindow window;
        window.process_files({paths[0], paths[1], paths[2]});
        EXPECT_EQ(window.time_label->text(), "Done, 3 failed");
        EXPECT_EQ(errors.text(), (line(1) + line(2) + line(3)).toStdString());
    }
    {
        stderr_capture errors;
        MainWindow window;
        window.show();
        at_count second(window, "2/5", [&] { window.cancel_button->click(); });
        window.process_files(paths);
        EXPECT_EQ(window.time_label->text(), "Canceled");
        EXPECT_EQ(errors.text(), (line(1) + line(2)).toStdString());
    }
}

// Cancel and closing the window end the job only once the tags of the files it wrote are in
// them.
TEST_F(batch_overlap, cancel_and_close_wait_for_the_tag_writes_in_flight) {
    const std::vector<std::string> paths = photos(6);
    {
        MainWindow window;
        window.show();
        at_count second(window, "2/6", [&] { window.cancel_button->click(); });
        window.process_files(paths);
        EXPECT_EQ(window.time_label->text(), "Canceled");
    }
    // Read at once: a write still under way would not have put its EXIF segment in yet.
    const bool tagged = bytes_of(out + "/p1_s.jpg").contains("Exif") &&
                        bytes_of(out + "/p2_s.jpg").contains("Exif");
    EXPECT_TRUE(tagged);
    EXPECT_EQ(jpegs_in(out), (std::set<QString>{"p1_s.jpg", "p2_s.jpg"}));
    for (const char* name : {"p1_s.jpg", "p2_s.jpg"})
        EXPECT_EQ(tag_probe::grouped_tags(out + "/" + name)["ExifIFD:ExifImageWidth"], "32")
            << name;

    empty(out);
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QPointer<MainWindow> alive(window);
    at_count first(*window, "1/6", [&] { window->close(); });
    when_idle(window, [window, paths] { window->process_files(paths); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    EXPECT_TRUE(bytes_of(out + "/p1_s.jpg").contains("Exif"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"p1_s.jpg"});
    EXPECT_EQ(tag_probe::grouped_tags(out + "/p1_s.jpg")["ExifIFD:ExifImageWidth"], "32");
}

// A file loaded ahead that fails or is refused in its turn counts as failed then, with its
// lines after those of the files before it; one that a Cancel leaves says nothing.
TEST_F(batch_overlap, a_file_loaded_ahead_fails_or_is_refused_in_its_turn) {
    std::vector<std::string> paths = photos(3);
    const std::string bad = broken("bad.jpg");
    const QString png = in("a.png"), tif = in("a.tif");
    kv::fi_bitmap red = fixture::bitmap_32(32, 24, [](int, int) { return 0xffff0000u; });
    kv::fi_bitmap blue = fixture::bitmap_32(32, 24, [](int, int) { return 0xff0000ffu; });
    ASSERT_TRUE(fixture::save(red.get(), FIF_PNG, png));
    ASSERT_TRUE(fixture::save(blue.get(), FIF_TIFF, tif));
    {
        stderr_capture errors;
        MainWindow window;
        window.process_files({paths[0], bad, png.toStdString(), tif.toStdString(), paths[1]});
        EXPECT_EQ(window.time_label->text(), "Done, 2 failed");
        EXPECT_EQ(window.count_label->text(), "5/5");
        const std::string text = errors.text();
        const size_t bad_line =
            text.find("Can't process " + bad + ": it did not load as an image.");
        const size_t refused =
            text.find("Can't write " + out.toStdString() + "/a_s.jpg from " + tif.toStdString() +
                      ": it is the same file as " + out.toStdString() +
                      "/a_s.jpg, written by this job from " + png.toStdString() + ".");
        EXPECT_NE(bad_line, std::string::npos) << text;
        EXPECT_NE(refused, std::string::npos) << text;
        EXPECT_LT(bad_line, refused);
    }
    EXPECT_EQ(jpegs_in(out), (std::set<QString>{"p1_s.jpg", "a_s.jpg", "p2_s.jpg"}));
    RGBQUAD colour{};
    kv::fi_bitmap written(FreeImage_Load(FIF_JPEG, QFile::encodeName(out + "/a_s.jpg"), 0));
    ASSERT_TRUE(written);
    FreeImage_GetPixelColor(written.get(), 16, 12, &colour);
    EXPECT_GT(colour.rgbRed, 200);  // the PNG's, not the TIFF's
    EXPECT_LT(colour.rgbBlue, 50);

    empty(out);
    stderr_capture errors;
    MainWindow window;
    window.show();
    at_count first(window, "1/3", [&] { window.cancel_button->click(); });
    window.process_files({paths[2], bad, paths[0]});
    EXPECT_EQ(window.time_label->text(), "Canceled");
    EXPECT_EQ(errors.text(), "");
}
