// The output folder found at its name after the job's start: made meanwhile by the user, by
// another job or by this one through another spelling of its path; and a link at its name,
// there before the start, in a folder that all may write to.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "../file_bytes.h"
#include "road_fixtures.h"

using namespace road_test;

namespace {

const batch_parameters small = pixels(40, 40, 60, "_s");

// Photos p<first> .. p<first + count - 1> in folder, made there; their paths.
std::vector<QString> photos_in(const QString& folder, int first, int count) {
    EXPECT_TRUE(QDir().mkpath(folder));
    std::vector<QString> made;
    for (int i = first; i < first + count; ++i)
        made.push_back(make_image(QStringLiteral("%1/p%2.jpg").arg(folder).arg(i), 64, 48));
    return made;
}

// The names of the sources' outputs with suffix "_s", sorted.
QStringList outputs_of(const std::vector<QString>& sources) {
    QStringList names;
    for (const QString& source : sources) names << QFileInfo(source).completeBaseName() + "_s.jpg";
    names.sort();
    return names;
}

// Runs each source in the job: each written, with no line.
void expect_written(const std::vector<QString>& sources, output_place place, const QString& out,
                    batch_job_files& files) {
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        const run_result r = run(source, small, place, out, files);
        EXPECT_TRUE(r.report.written);
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{}) << r.err;
    }
}

}  // namespace

// Fault: the job took a folder at the output folder's name only where its own mkdir made it
// there, with nothing in it: one made by the user after the job's start failed every file that
// needed it, "replaced by another during the job". A folder of the user's found there is taken,
// whatever it holds, and every output is written into it; a folder of another user's, or a link,
// found there is not, and nothing is written.
TEST(output_folder_found, a_folder_made_at_its_name_after_the_start) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        output_place place;
        const char* out;  // below the temporary folder
        std::function<bool(const QString& dir, const QString& out)> change;
        QStringList kept;  // the user's entries left in the output folder besides the outputs
        bool taken;
        bool as_root = false;  // another user's folder needs the test to run as root
    } cases[] = {
        {"the sub-folder, empty",
         output_place::subfolder,
         "photos/Quorvel",
         [](const QString&, const QString& out) { return QDir().mkdir(out); },
         {},
         true},
        {"the sub-folder, a file of the user's in it",
         output_place::subfolder,
         "photos/Quorvel",
         [](const QString&, const QString& out) {
             return QDir().mkdir(out) && test_files::write_file(out + "/notes.txt", "notes");
         },
         {"notes.txt"},
         true},
        {"the chosen folder and the one above it",
         output_place::chosen_folder,
         "a/b",
         [](const QString&, const QString& out) { return QDir().mkpath(out); },
         {},
         true},
        {"the folder above the chosen one",
         output_place::chosen_folder,
         "a/b",
         [](const QString& dir, const QString&) { return QDir().mkdir(dir + "/a"); },
         {},
         true},
        {"a link of the user's to a folder of theirs",
         output_place::subfolder,
         "photos/Quorvel",
         [](const QString& dir, const QString& out) {
             return QDir().mkdir(dir + "/mine") && QFile::link(dir + "/mine", out);
         },
         {},
         false},
        {"a folder of another user's",
         output_place::subfolder,
         "photos/Quorvel",
         [](const QString&, const QString& out) {
             return QDir().mkdir(out) &&
                    ::chown(QFile::encodeName(out).constData(), 65534, 65534) == 0;
         },
         {},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.as_root && !root) continue;
        QTemporaryDir dir;
        const std::vector<QString> sources = photos_in(dir.filePath("photos"), 0, 3);
        const QString out = dir.filePath(c.out);
        batch_job_files files;
        start_job(files, sources, c.place, out);
        ASSERT_TRUE(c.change(dir.path(), out));
        if (c.taken) {
            expect_written(sources, c.place, out, files);
            QStringList entries = outputs_of(sources) + c.kept;
            entries.sort();
            EXPECT_EQ(tree(out), entries);
            continue;
        }
        const std::map<std::string, std::string> before = files_under(dir.path());
        for (const QString& source : sources) {
            const run_result r = run(source, small, c.place, out, files);
            EXPECT_FALSE(r.report.written);
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{replaced_line(source, out)})
                << r.err;
        }
        EXPECT_EQ(files_under(dir.path()), before);
        EXPECT_EQ(tree(dir.filePath("mine")), QStringList{});
    }
}

// Fault: two jobs started together on one folder, as a script that splits a folder between two
// runs starts them, each expected to make the output folder; the one that did not failed every
// file. Their outputs interleaved: every file of both is written into the one folder.
TEST(output_folder_found, two_jobs_started_together_on_one_folder) {
    const struct {
        const char* what;
        output_place place;
        const char* out;
    } places[] = {{"the sub-folder beside the sources", output_place::subfolder, "photos/Quorvel"},
                  {"the chosen folder, not there yet", output_place::chosen_folder, "Pictures"},
                  {"the chosen folder, two levels not there yet", output_place::chosen_folder,
                   "home/Pictures"}};
    for (const auto& p : places) {
        SCOPED_TRACE(p.what);
        QTemporaryDir dir;
        const std::vector<QString> first = photos_in(dir.filePath("photos"), 0, 3);
        const std::vector<QString> second = photos_in(dir.filePath("photos"), 3, 3);
        const QString out = dir.filePath(p.out);
        batch_job_files one, two;
        start_job(one, first, p.place, out);
        start_job(two, second, p.place, out);
        for (std::size_t i = 0; i < first.size(); ++i) {
            expect_written({first[i]}, p.place, out, one);
            expect_written({second[i]}, p.place, out, two);
        }
        std::vector<QString> all = first;
        all.insert(all.end(), second.begin(), second.end());
        EXPECT_EQ(tree(out), outputs_of(all));
    }
}

// Fault: the sources' folder named two ways in one job (itself and through a link of the user's
// to it) gave two output folders by name, each expected to make the one "Quorvel" folder: the
// files of the spelling that came second failed. Both spellings reach the one folder: every
// output is written into it, and a source whose output would take the name of another's from
// the other spelling is refused. A folder that one spelling makes again after the first was
// moved away is the other's too.
TEST(output_folder_found, one_sources_folder_named_two_ways) {
    const struct {
        const char* what;
        bool there_at_start;
        bool moved;  // away, after the first outputs (kept, so the next one is not given its inode)
    } cases[] = {{"not there at the start", false, false},
                 {"there at the start", true, false},
                 {"not there at the start, moved away during the job", false, true},
                 {"there at the start, moved away during the job", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), lnk = dir.filePath("lnk");
        photos_in(src, 0, 4);
        make_image(src + "/p0.png", 64, 48, FIF_PNG);
        ASSERT_TRUE(QFile::link(src, lnk));
        ASSERT_TRUE(!c.there_at_start || QDir().mkdir(src + "/Quorvel"));
        const std::vector<QString> before = {src + "/p0.jpg", lnk + "/p1.jpg"};
        const std::vector<QString> after = {src + "/p2.jpg", lnk + "/p3.jpg"};
        const QString twin = lnk + "/p0.png";
        std::vector<QString> written = before;
        written.insert(written.end(), after.begin(), after.end());
        std::vector<QString> sources = written;
        sources.push_back(twin);
        batch_job_files files;
        start_job(files, sources, output_place::subfolder, {});

        expect_written(before, output_place::subfolder, {}, files);
        const run_result refused = run(twin, small, output_place::subfolder, {}, files);
        EXPECT_EQ(
            failure_lines(refused.err),
            std::vector<std::string>{"Can't write " + (lnk + "/Quorvel/p0_s.jpg").toStdString() +
                                     " from " + twin.toStdString() + ": it is the same file as " +
                                     (src + "/Quorvel/p0_s.jpg").toStdString() +
                                     ", written by this job from " + before[0].toStdString() + "."})
            << refused.err;
        ASSERT_TRUE(!c.moved || QDir().rename(src + "/Quorvel", dir.filePath("moved")));
        expect_written(after, output_place::subfolder, {}, files);
        EXPECT_EQ(tree(src + "/Quorvel"), outputs_of(c.moved ? after : written));
    }
}

// Fault: a "Quorvel" link that another user had put beside the sources, in a sticky folder that
// all may write to, was followed where the system lets links there be followed, and the user's
// files at its target named like the outputs were replaced, with no line. As Linux's
// protected_symlinks rule has it whatever the system's setting, such a link is followed only
// where this user or the folder's owner owns it, or the folder is not sticky: else each file
// fails with its line and the link's target is left as it was.
TEST(output_folder_found, a_link_at_its_name_in_a_folder_all_may_write_to) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs the test to run as root";
    const uid_t me = ::geteuid(), other = 65534;
    const struct {
        const char* what;
        output_place place;
        bool sticky;
        uid_t folder_owner, link_owner;
        bool followed;
    } cases[] = {
        {"another user's, beside the sources", output_place::subfolder, true, me, other, false},
        {"another user's, the chosen folder", output_place::chosen_folder, true, me, other, false},
        {"this user's, in another's folder", output_place::subfolder, true, other, me, true},
        {"the folder owner's", output_place::subfolder, true, other, other, true},
        {"another user's, the folder not sticky", output_place::subfolder, false, me, other, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString shared = dir.filePath("shared"), mine = dir.filePath("mine");
        const std::vector<QString> sources = photos_in(shared, 0, 3);
        ASSERT_TRUE(files_named_like_outputs(mine, 3));
        const QString out = shared + (c.place == output_place::subfolder ? "/Quorvel" : "/chosen");
        ASSERT_TRUE(QFile::link(mine, out));
        ASSERT_EQ(::lchown(QFile::encodeName(out).constData(), c.link_owner, c.link_owner), 0);
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), c.folder_owner, c.folder_owner),
                  0);
        ASSERT_TRUE(shared_folder(shared, c.sticky));
        const std::map<std::string, std::string> before = files_under(dir.path());

        batch_job_files files;
        start_job(files, sources, c.place, out);
        if (c.followed) {
            expect_written(sources, c.place, out, files);
            EXPECT_EQ(tree(mine), outputs_of(sources));
            EXPECT_EQ(image_size(mine + "/p0_s.jpg"), QSize(40, 30));
            continue;
        }
        for (const QString& source : sources) {
            const run_result r = run(source, small, c.place, out, files);
            EXPECT_FALSE(r.report.written);
            EXPECT_EQ(failure_lines(r.err),
                      std::vector<std::string>{"Can't process " + source.toStdString() +
                                               ": the output folder " + out.toStdString() +
                                               " is another user's link in a folder that "
                                               "others can write to."})
                << r.err;
        }
        EXPECT_EQ(files_under(dir.path()), before);
    }
}
