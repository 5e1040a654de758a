/*
 * Tests how image paths enter the program. collect_image_files lists a folder, paths_from_urls
 * turns URLs into local paths, and MainWindow turns drops, Ctrl+V pastes and file-open events into
 * jobs. The fixture extends job_folders: its root folder holds the test trees, and its out folder
 * holds the JPEGs a job writes. Window tests read count_label as done over total and time_label
 * beginning with "Done" to see that a job ran, while an empty count_label means no job started.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFileOpenEvent>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <set>

#include "file_intake.h"
#include "main_window.h"
#include "window_support.h"

namespace {

// Listings are compared as sets, so their order does not matter.
std::set<std::string> as_set(const std::vector<std::string>& paths) {
    return std::set<std::string>(paths.begin(), paths.end());
}

// Waits for the end of the first job of a fresh window.
bool job_done(MainWindow& window) {
    // Polls for up to 20 s until the stop flag is set and the time label reads "Done".
    return QTest::qWaitFor(
        [&] { return window.stop_flag && window.time_label->text().startsWith("Done"); }, 20000);
}

class file_intake : public job_folders {
protected:
    // Qt cannot name what is not UTF-8, so QTemporaryDir's removal would leave the folder: its
    // tree goes by its bytes first.
    void TearDown() override {
        ::nftw(
            QFile::encodeName(root.path()).constData(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
        // FTW_DEPTH visits each folder's entries before the folder itself, so remove finds it
        // empty, and FTW_PHYS removes links rather than following them; the base teardown runs
        // afterwards.
        job_folders::TearDown();
    }

    // a.jpg, E.JPG, b.txt, sub/d.jpg, x.png/c.png, .hidden.jpg and link.jpg -> a.jpg.
    QString make_folder() {
        const QString in = root.path() + "/in";
        make_jpeg(in + "/a.jpg", 40, 30);
        make_jpeg(in + "/E.JPG", 40, 30);
        make_jpeg(in + "/sub/d.jpg", 40, 30);
        // x.png is a folder whose name has an image extension.
        make_jpeg(in + "/x.png/c.png", 40, 30);
        make_jpeg(in + "/.hidden.jpg", 40, 30);
        QFile text(in + "/b.txt");
        EXPECT_TRUE(text.open(QIODevice::WriteOnly));
        EXPECT_TRUE(QFile::link(in + "/a.jpg", in + "/link.jpg"));
        return in;
    }
};

}  // namespace

// With recursion on, only folders named like images are entered, so x.png/c.png is listed but
// sub/d.jpg is not. Hidden files, b.txt and the link stay out, uppercase E.JPG counts, and a
// missing folder gives an empty list.
TEST_F(file_intake, a_folder_gives_its_visible_image_files_and_matching_folders) {
    const QString in = make_folder();
    const std::string base = in.toStdString();
    EXPECT_EQ(as_set(collect_image_files(base, true)),
              (std::set<std::string>{base + "/a.jpg", base + "/E.JPG", base + "/x.png/c.png"}));
    EXPECT_EQ(as_set(collect_image_files(base, false)),
              (std::set<std::string>{base + "/a.jpg", base + "/E.JPG"}));
    EXPECT_TRUE(collect_image_files(base + "/nothing", true).empty());
}

// Qt lists neither a name that is not UTF-8 nor, with its Readable filter, a file the user may
// not read: both come to the job, which names them.
TEST_F(file_intake, a_folder_gives_names_that_are_not_utf8_and_unreadable_files) {
    const QString in = make_folder();
    const std::string base = in.toStdString();
    // These names are made through POSIX calls with raw bytes. Only n\xe9.jpg is expected: the
    // .txt name, the hidden name and the file inside sub stay out, as they do for plain names.
    for (const char* name : {"/n\xe9.jpg", "/n\xe9.txt", "/.n\xe9.jpg", "/sub/d\xff.jpg"}) {
        const int fd = ::open((base + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    // This folder named like an image is expected as an entry of its own, but only in the
    // recursive listing.
    ASSERT_EQ(::mkdir((base + "/f\xe9.png").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((base + "/a.jpg").c_str(), (base + "/l\xe9.jpg").c_str()), 0);
    // E.JPG loses all permissions and is still expected in both listings.
    ASSERT_TRUE(QFile::setPermissions(in + "/E.JPG", QFileDevice::Permissions()));
    EXPECT_EQ(as_set(collect_image_files(base, true)),
              (std::set<std::string>{base + "/a.jpg", base + "/E.JPG", base + "/x.png/c.png",
                                     base + "/n\xe9.jpg", base + "/f\xe9.png"}));
    EXPECT_EQ(as_set(collect_image_files(base, false)),
              (std::set<std::string>{base + "/a.jpg", base + "/E.JPG", base + "/n\xe9.jpg"}));
}

// Fault: FIFOs, devices and sockets with an image name were left out of a folder's listing
// without a word. They come to the job, which names them; links stay out, also those that lead
// nowhere.
TEST_F(file_intake, a_folder_gives_fifos_and_sockets_but_no_links) {
    const QString in = make_folder();
    const std::string base = in.toStdString();
    for (const char* name : {"/pipe.png", "/pipe.txt", "/p\xe9.tif"})
        ASSERT_EQ(::mkfifo((base + name).c_str(), 0644), 0) << name;
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sock_path = base + "/sock.jpg";
    // The path must leave room for the terminating zero, which the zero-initialised address
    // supplies.
    ASSERT_LT(sock_path.size(), sizeof(address.sun_path));
    sock_path.copy(address.sun_path, sock_path.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(sock);
    // A link to nowhere and a link to a FIFO both stay out, and pipe.txt stays out by its
    // extension.
    ASSERT_EQ(::symlink((base + "/nowhere").c_str(), (base + "/dangling.jpg").c_str()), 0);
    ASSERT_EQ(::symlink((base + "/pipe.png").c_str(), (base + "/pipe-link.png").c_str()), 0);
    EXPECT_EQ(as_set(collect_image_files(base, false)),
              (std::set<std::string>{base + "/a.jpg", base + "/E.JPG", base + "/pipe.png",
                                     base + "/sock.jpg", base + "/p\xe9.tif"}));
}

// The web URL is left out, b.txt and the missing file pass through as given, and the x.png folder
// expands by the folder rule to its c.png.
TEST_F(file_intake, urls_give_local_paths_and_expanded_folders) {
    const QString in = make_folder();
    const std::string base = in.toStdString();
    const std::vector<std::string> paths = paths_from_urls(
        {QUrl::fromLocalFile(in + "/b.txt"), QUrl("https://example.com/a.jpg"),
         QUrl::fromLocalFile(in + "/x.png"), QUrl::fromLocalFile(in + "/missing.jpg")});
    EXPECT_EQ(paths, (std::vector<std::string>{base + "/b.txt", base + "/x.png/c.png",
                                               base + "/missing.jpg"}));
}

TEST_F(file_intake, a_dropped_folder_runs_its_images_with_the_stored_settings) {
    const QString in = make_folder();
    MainWindow window;
    window.suffix->setText("_unsaved");  // an unfinished edit: the drop reloads the settings
    drop_urls_on(window, {QUrl::fromLocalFile(in)});
    EXPECT_EQ(window.suffix->text(), "_s");
    // Three images: a.jpg, E.JPG and x.png/c.png, each written with the stored suffix "_s".
    EXPECT_EQ(window.count_label->text(), "3/3");
    EXPECT_EQ(window.time_label->text(), "Done");
    EXPECT_EQ(jpegs_in(out), (std::set<QString>{"a_s.jpg", "E_s.jpg", "c_s.jpg"}));
}

// A web link alone still starts a job with zero files.
TEST_F(file_intake, a_web_link_alone_runs_an_empty_job_and_text_runs_none) {
    MainWindow window;
    drop_urls_on(window, {QUrl("https://example.com/photo.jpg")});
    EXPECT_EQ(window.count_label->text(), "0/0");
    EXPECT_EQ(window.time_label->text(), "Done");

    MainWindow other;
    QMimeData text;
    text.setText("/some/photo.jpg");
    // Plain text holding a path is not taken as a path, so no job starts and count_label stays
    // empty.
    drop_on(other, text);
    EXPECT_EQ(other.count_label->text(), "");
}

TEST_F(file_intake, paste_runs_the_urls_on_the_clipboard_and_stores_the_settings) {
    const QString photo = make_jpeg(root.path() + "/in/p.jpg", 40, 30);
    MainWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // QClipboard takes ownership of the QMimeData it is given, so it is not deleted here.
    auto* text = new QMimeData;
    text->setText("no urls here");
    QGuiApplication::clipboard()->setMimeData(text);
    window.suffix->setText("_first");
    // A paste without URLs starts no job but still stores the edited suffix.
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(window.count_label->text(), "");
    EXPECT_EQ(QSettings().value("suffix").toString(), "_first");

    auto* urls = new QMimeData;
    urls->setUrls({QUrl::fromLocalFile(photo)});
    QGuiApplication::clipboard()->setMimeData(urls);
    window.suffix->setText("_pasted");
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(window.count_label->text(), "1/1");
    EXPECT_EQ(window.time_label->text(), "Done");
    EXPECT_EQ(jpegs_in(out), std::set<QString>{"p_pasted.jpg"});
    EXPECT_EQ(QSettings().value("suffix").toString(), "_pasted");
}

// Three events 50 ms apart are gathered into one job.
TEST_F(file_intake, file_open_events_in_a_burst_make_one_job) {
    MainWindow window;
    window.show();
    QStringList photos;
    for (const char* name : {"f1", "f2", "f3"}) {
        photos << make_jpeg(root.path() + "/in/" + name + ".jpg", 40, 30);
    }
    stdout_capture output;
    for (const QString& photo : photos) {
        QFileOpenEvent event(photo);
        EXPECT_TRUE(QCoreApplication::sendEvent(&window, &event));
        QTest::qWait(50);
    }
    EXPECT_EQ(window.count_label->text(), "");  // nothing yet: the burst is still gathering
    ASSERT_TRUE(job_done(window));
    EXPECT_EQ(window.count_label->text(), "3/3");
    EXPECT_EQ(jpegs_in(out), (std::set<QString>{"f1_s.jpg", "f2_s.jpg", "f3_s.jpg"}));
    QTest::qWait(300);
    // After a further 300 ms exactly one "timer time: " line must have been printed, so no second
    // job followed.
    EXPECT_EQ(output.count("timer time: "), 1) << output.text();
}

TEST_F(file_intake, file_open_events_of_a_hidden_window_are_dropped) {
    const QString photo = make_jpeg(root.path() + "/in/h.jpg", 40, 30);
    MainWindow window;
    QFileOpenEvent event(photo);
    // The window is not shown yet, so this path is dropped rather than kept for later.
    QCoreApplication::sendEvent(&window, &event);
    QTest::qWait(400);
    EXPECT_EQ(window.count_label->text(), "");
    window.show();
    QFileOpenEvent later(photo);
    QCoreApplication::sendEvent(&window, &later);
    ASSERT_TRUE(job_done(window));
    // Only the path sent after show counts toward this job.
    EXPECT_EQ(window.count_label->text(), "1/1");  // the earlier path is gone
}
