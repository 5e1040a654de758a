// Another process renaming names and folders during the job: the road writes no original and
// leaves nothing behind, wherever the race lands.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../file_bytes.h"
#include "../file_size_limit.h"
#include "../kv/image/fixtures.h"
#include "kv/exif/exiftool.h"
#include "road_fixtures.h"

using namespace road_test;

namespace {

// The bytes of every file in folder, by name.
QMap<QString, QByteArray> contents(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = test_files::read_file(folder + "/" + name);
    return files;
}

// Tagged photos in folder (tagged by one run of the tool); their paths.
std::vector<QString> photos(const QString& folder, int count) {
    std::vector<QString> made;
    std::vector<std::pair<QString, QStringList>> tagged;
    EXPECT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < count; ++i) {
        made.push_back(make_image(QStringLiteral("%1/p%2.jpg").arg(folder).arg(i), 320, 200));
        tagged.push_back({made.back(), {"-Artist=race", "-XMP-dc:Title=race"}});
    }
    EXPECT_TRUE(fixture::exiftool_each(tagged));
    return made;
}

// A thread that watches folder and, as soon as a name that wanted() takes appears (made or
// renamed there), renames a symbolic link over it, whose target link_to() gives.
class link_racer {
public:
    link_racer(const QString& folder, std::function<bool(const QString&)> wanted,
               std::function<QString(const QString&)> link_to)
        : folder(folder), wanted(std::move(wanted)), link_to(std::move(link_to)) {
        watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        EXPECT_GE(watch, 0);
        EXPECT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(),
                                      IN_CREATE | IN_MOVED_TO),
                  0);
        racer = std::thread([this] { race(); });
    }
    ~link_racer() {
        stop = true;
        racer.join();
        ::close(watch);
    }
    // The names swapped, once at least expected of them are or a few seconds have passed: the
    // last output's name may appear as its job ends, before this thread has seen it.
    int swapped(int expected) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count < expected && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return count;
    }

private:
    void race() {
        alignas(inotify_event) char buffer[4096];
        std::set<QString> done;
        while (!stop) {
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                const QString name = QFile::decodeName(event->name);
                if (!event->len || done.count(name) || !wanted(name)) continue;
                done.insert(name);
                const QByteArray link = QFile::encodeName(folder + "/~link");
                if (::symlink(QFile::encodeName(link_to(name)).constData(), link.constData()) ==
                        0 &&
                    std::rename(link.constData(),
                                QFile::encodeName(folder + "/" + name).constData()) == 0)
                    ++count;
            }
        }
    }

    QString folder;
    std::function<bool(const QString&)> wanted;
    std::function<QString(const QString&)> link_to;
    int watch = -1;
    std::atomic<bool> stop{false};
    std::atomic<int> count{0};
    std::thread racer;
};

}  // namespace

// Fault: the tool wrote an output's tags by its name after the output had taken it, so a link
// to the original renamed over the output meanwhile made it rewrite the original's tags. Outputs
// beside their sources: each output's name, as soon as it appears, is taken by a link to its
// source. The name appears only once the output is whole and tagged: no source changes, no
// temporary file is left and no file fails.
TEST(output_races, a_link_renamed_over_an_output_as_it_appears) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("photos");
    const std::vector<QString> sources = photos(folder, 4);
    const QMap<QString, QByteArray> before = contents(folder);
    batch_job_files files;
    for (const QString& source : sources) files.add_inputs({source.toStdString()});
    std::vector<run_result> results;
    int swapped = 0;
    {
        const link_racer racer(
            folder, [](const QString& name) { return name.endsWith("_40x25.jpg"); },
            [&](const QString& name) { return folder + "/" + name.section('_', 0, 0) + ".jpg"; });
        for (const QString& source : sources)
            results.push_back(run(source, pixels(40, 40), output_place::source_folder, {}, files));
        swapped = racer.swapped(4);
    }
    EXPECT_EQ(swapped, 4);
    for (const run_result& r : results) {
        EXPECT_TRUE(r.report.written);
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{}) << r.err;
    }
    const QMap<QString, QByteArray> after = contents(folder);
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(tree(folder), QStringList({"p0.jpg", "p0_40x25.jpg", "p1.jpg", "p1_40x25.jpg",
                                         "p2.jpg", "p2_40x25.jpg", "p3.jpg", "p3_40x25.jpg"}));
}

// Fault: with an empty suffix, the chosen output folder exchanged for a link to the sources'
// folder (one atomic rename) made the road replace an original with its copy or rewrite its
// tags, with no line; the check that an output is not a source passed while the folder was still
// the real one. A thread exchanges the two again and again during a job: every source stays as
// it was, each output is whole and tagged in the real output folder or its file fails with one
// line, and no file is left anywhere else.
TEST(output_races, the_output_folder_exchanged_for_a_link_to_the_sources) {
    QTemporaryDir dir;
    const QString source_folder = dir.filePath("photos");
    const std::vector<QString> sources = photos(source_folder, 8);
    const QString out = dir.filePath("out"), decoy = dir.filePath("decoy");
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(QFile::link(source_folder, decoy));
    const QMap<QString, QByteArray> before = contents(source_folder);
    batch_job_files files;
    for (const QString& source : sources) files.add_inputs({source.toStdString()});
    // The job's first file finds the real folder.
    std::vector<run_result> results{
        run(sources[0], pixels(40, 40, 60, ""), output_place::chosen_folder, out, files)};
    std::atomic<bool> stop{false};
    int exchanges = 0;
    std::thread exchanger([&] {
        const QByteArray a = QFile::encodeName(out), b = QFile::encodeName(decoy);
        while (!stop) {
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                ++exchanges;
            ::usleep(300);
        }
        // The real folder back under its name.
        if (exchanges % 2)
            ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
    });
    for (std::size_t i = 1; i < sources.size(); ++i)
        results.push_back(
            run(sources[i], pixels(40, 40, 60, ""), output_place::chosen_folder, out, files));
    stop = true;
    exchanger.join();
    ASSERT_TRUE(QFileInfo(decoy).isSymLink());
    EXPECT_GT(exchanges, 10);

    EXPECT_EQ(contents(source_folder), before);
    EXPECT_EQ(tree(source_folder).size(), int(sources.size()));
    QStringList expected;
    int failed = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        const run_result& r = results[i];
        const std::vector<std::string> lines = failure_lines(r.err);
        EXPECT_LE(lines.size(), 1u) << r.err;
        EXPECT_EQ(r.report.failed, !lines.empty()) << r.err;
        const QString name = QFileInfo(sources[i]).fileName();
        if (r.report.failed) {
            ++failed;
            continue;
        }
        expected << name;
        EXPECT_EQ(image_size(out + "/" + name), QSize(40, 25));
        EXPECT_EQ(tags(out + "/" + name)["Artist"], "race");
    }
    expected.sort();
    EXPECT_EQ(tree(out), expected);
    std::printf("%d exchanges, %d of %zu files failed\n", exchanges, failed, sources.size());
}

// Fault: where the tool could not make the tag write ("Error writing output file", "Couldn't
// overwrite in place"), the copy tag by tag that follows a failed block copy wrote the tags that
// fitted, and the file counted as written. The source's thumbnail travels in its EXIF block,
// which the block copy writes whole (the thumbnail is dropped after it), the copy tag by tag
// not. In a child whose files may grow by less than that thumbnail, the file fails with one line
// naming the tool's words; the output is kept, as after any failed tag write, and nothing else
// is left.
TEST(output_races, a_tag_write_the_tool_cannot_make_fails_its_file) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child checks its own folder
    EXPECT_EXIT(
        {
            QTemporaryDir here;
            const QString thumbnail = make_image(here.filePath("thumbnail.jpg"), 1200, 900);
            const qint64 thumbnail_size = QFileInfo(thumbnail).size();
            const QString source = make_image(here.filePath("a.jpg"), 640, 480, FIF_JPEG,
                                              {"-Artist=kept", "-ThumbnailImage<=" + thumbnail});
            const QString one = here.filePath("one");
            run(source, pixels(640, 640, 90, "_s"), output_place::chosen_folder, one);
            QFile::copy(one + "/a_s.jpg", here.filePath("bare.jpg"));
            fixture::exiftool(here.filePath("bare.jpg"), {"-all="});
            const qint64 bare_size = QFileInfo(here.filePath("bare.jpg")).size();
            // The tool that runs now keeps the limits it started with.
            kv::exiftool::shutdown_if_started();
            if (thumbnail_size < 16384 || thumbnail_size > 60000 ||
                !limit_file_size(rlim_t(bare_size + thumbnail_size / 2)))
                std::_Exit(3);
            const QString out = here.filePath("two");
            const run_result r =
                run(source, pixels(640, 640, 90, "_s"), output_place::chosen_folder, out);
            const std::vector<std::string> lines = failure_lines(r.err);
            const bool said = lines.size() == 1 &&
                              lines[0].rfind("Can't write the tags of " + source.toStdString() +
                                                 " into " + (out + "/a_s.jpg").toStdString() +
                                                 ": the metadata tool could not write the output: ",
                                             0) == 0;
            const bool counted = r.report.failed && r.report.written;
            const bool clean = tree(out) == QStringList{"a_s.jpg"};
            std::fprintf(stderr, "said %d, failed %d, folder clean %d\n%s", said, counted, clean,
                         r.err.c_str());
            kv::exiftool::shutdown_if_started();
            here.remove();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "said 1, failed 1, folder clean 1\n");
}

namespace {

// Whether every folder on the path to folder may be entered by other users.
bool others_reach(const QString& folder) {
    for (QDir at(folder);; at.cdUp()) {
        if (!QFileInfo(at.path()).permission(QFile::ExeOther)) return false;
        if (at.isRoot()) return true;
    }
}

// The real tool, which at the start of each write lets another user (nobody, where the test runs
// as root and nobody can reach folder; else the same user) take every private folder of links in
// folder: renamed away, and a folder of the same name put in its place whose link leads to one
// of victims, in turn. The swaps it made are counted, a line each, in count.
QString tool_with_folder_thief(const QString& script, const QString& folder,
                               const QStringList& victims, const QString& count) {
    QString list;
    for (const QString& victim : victims) list += "'" + victim + "', ";
    const QString other_user = others_reach(folder) ? "1" : "0";
    return fixture::write_script(script, QStringLiteral(R"(#!/usr/bin/perl
use POSIX ();
use Image::ExifTool;
require 'Image/ExifTool/Writer.pl';
my ($folder, $count, $other_user, @victims) = ('%1', '%2', %4, %3);
sub thief {
    if ($other_user && $> == 0) {
        $) = '65534 65534';
        POSIX::setgid(65534) or return -1;
        POSIX::setuid(65534) or return -1;
    }
    opendir(my $dir, $folder) or return -1;
    my $swapped = 0;
    for my $name (sort grep { /^\.kv-exif-/ } readdir $dir) {
        next if -e "$folder/stolen$name";
        my @stolen = glob("$folder/stolen.kv-exif-*");
        rename("$folder/$name", "$folder/stolen$name") or next;
        mkdir("$folder/$name", 0777) or next;
        symlink($victims[scalar(@stolen) % scalar(@victims)], "$folder/$name/file.jpg") and ++$swapped;
    }
    return $swapped;
}
{
    no warnings 'redefine';
    my $write = \&Image::ExifTool::WriteInfo;
    *Image::ExifTool::WriteInfo = sub ($$;$$) {
        my $pid = fork();
        POSIX::_exit(thief() & 0xff) if defined $pid && $pid == 0;
        waitpid($pid, 0) if $pid;
        if (open(my $log, '>>', $count)) { print $log (($? >> 8) == 255 ? -1 : $? >> 8), "\n"; }
        goto &$write;
    };
}
do '/usr/bin/exiftool';
die $@ if $@;
)")
                                             .arg(folder, count, list, other_user)
                                             .toUtf8());
}

// The swaps counted, -1 where the thief could not start.
int swaps(const QString& count) {
    int total = 0;
    for (const QByteArray& line : test_files::read_file(count).split('\n')) {
        if (line.isEmpty()) continue;
        if (line.toInt() < 0) return -1;
        total += line.toInt();
    }
    return total;
}

}  // namespace

// Fault: the tool was given its output's link by a path through the output folder's private
// folder by name, so another user of a shared output folder (all may write, not sticky) who
// renamed that folder away and put one in its place whose link led to an original made the tool
// write the output's tags into the original, at status 0 and with no line. Just as each write
// starts, another user takes every private folder: the tool writes into the output only, no
// source changes, and each output is written whole with its tags.
TEST(output_races, a_private_folder_taken_by_another_user) {
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
    const QString source_folder = dir.filePath("photos");
    const std::vector<QString> sources = photos(source_folder, 3);
    const QString out = dir.filePath("out"), count = dir.filePath("swaps");
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0777), 0);
    QStringList victims;
    for (const QString& source : sources) victims << source;
    const QString thief =
        tool_with_folder_thief(dir.filePath("thief-exiftool"), out, victims, count);
    ASSERT_FALSE(thief.isEmpty());
    const QMap<QString, QByteArray> before = contents(source_folder);
    std::vector<run_result> results;
    {
        const fixture::tool_in_place tool(thief);
        batch_job_files files;
        for (const QString& source : sources) files.add_inputs({source.toStdString()});
        for (const QString& source : sources)
            results.push_back(
                run(source, pixels(40, 40, 60, "_s"), output_place::chosen_folder, out, files));
    }
    EXPECT_GE(swaps(count), int(sources.size()));
    EXPECT_EQ(contents(source_folder), before);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        const run_result& r = results[i];
        EXPECT_TRUE(r.report.written);
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{}) << r.err;
        const QString output = out + "/" + QFileInfo(sources[i]).completeBaseName() + "_s.jpg";
        EXPECT_EQ(image_size(output), QSize(40, 25));
        EXPECT_EQ(tags(output)["Artist"], "race");
    }
    // The folders put in place of the private ones stay, theirs; the private folders, renamed
    // away, are left empty; nothing else is there.
    QStringList rest;
    for (const QString& entry : tree(out))
        if (!entry.startsWith(".kv-exif-") || entry.contains('/')) rest << entry;
    EXPECT_EQ(rest.filter(QRegularExpression("^stolen[^/]*$")).size(), int(sources.size()));
    rest = rest.filter(QRegularExpression("^(?!stolen)"));
    EXPECT_EQ(rest.filter(QRegularExpression("^\\.kv-exif-[^/]*/file\\.jpg$")).size(),
              int(sources.size()));
    EXPECT_EQ(rest.filter(QRegularExpression("^p\\d_s\\.jpg$")).size(), int(sources.size()));
    EXPECT_EQ(rest.size(), 2 * int(sources.size())) << rest.join(' ').toStdString();
}

// Fault: where the tool could not copy its result into the output through the link it was given
// ("Couldn't overwrite in place"), it renamed that result over the link, and the output, never
// tagged, counted as written. The tool's copy back in place is given the file open for reading
// only: the file fails with one line, and no link nor folder of the tool's is left.
TEST(output_races, a_tag_write_that_does_not_reach_the_output_fails) {
    QTemporaryDir dir;
    const QString source = make_image(dir.filePath("a.jpg"), 64, 48, FIF_JPEG, {"-Artist=kept"});
    const QString tool =
        fixture::write_script(dir.filePath("read-only-exiftool"), R"(#!/usr/bin/perl
use Image::ExifTool;
{
    no warnings 'redefine';
    my $open = \&Image::ExifTool::Open;
    *Image::ExifTool::Open = sub ($*$;$) {
        @_ = ($_[0], $_[1], $_[2], '<') if defined $_[3] && $_[3] eq '+<';
        goto &$open;
    };
}
do '/usr/bin/exiftool';
die $@ if $@;
)");
    ASSERT_FALSE(tool.isEmpty());
    const QString out = dir.filePath("out");
    run_result r;
    {
        const fixture::tool_in_place read_only(tool);
        r = run(source, pixels(64, 64, 90, "_s"), output_place::chosen_folder, out);
    }
    EXPECT_TRUE(r.report.failed);
    EXPECT_EQ(failure_lines(r.err),
              std::vector<std::string>{"Can't write the tags of " + source.toStdString() +
                                       " into " + (out + "/a_s.jpg").toStdString() +
                                       ": the metadata tool's write did not reach the output."})
        << r.err;
    EXPECT_EQ(tree(out), QStringList{"a_s.jpg"});
    EXPECT_EQ(tags(out + "/a_s.jpg").count("Artist"), 0u);
}

// Fault: an output folder deleted during the job was made again by the next file, which then
// failed, as did every later one, for "the output folder was replaced by another"; the file whose
// output was not yet in place was said to have had its temporary file replaced, though it was
// deleted. Deleted after each file of a job: the folder the job makes again is its own, and
// later files are written into it. Deleted, or its temporary file deleted or replaced, once a
// file's tags are written and before it takes its name: the file fails with a line that says
// which, and the next file is written.
TEST(output_races, an_output_folder_deleted_during_the_job) {
    QTemporaryDir dir;
    const std::vector<QString> sources = photos(dir.filePath("photos"), 4);
    const auto temporary = [](const QString& out) {
        // The only hidden file there: the private folder of the tool's link is a folder.
        const QStringList names = QDir(out).entryList({".*"}, QDir::Files | QDir::Hidden);
        return names.size() == 1 ? out + "/" + names[0] : QString();
    };
    const struct {
        const char* what;
        std::function<bool(const QString& out)> change;
        const char* cause;
    } changes[] = {
        {"folder deleted", [](const QString& out) { return QDir(out).removeRecursively(); },
         "its folder was deleted"},
        {"temporary file deleted",
         [&](const QString& out) { return QFile::remove(temporary(out)); },
         "its temporary file was deleted"},
        {"temporary file replaced",
         [&](const QString& out) {
             return test_files::write_file(out + "/other", "other") &&
                    std::rename(QFile::encodeName(out + "/other").constData(),
                                QFile::encodeName(temporary(out)).constData()) == 0;
         },
         "its temporary file was replaced by another"},
    };
    const struct {
        const char* what;
        output_place place;
    } places[] = {{"chosen folder", output_place::chosen_folder},
                  {"subfolder", output_place::subfolder}};
    for (const auto& p : places) {
        SCOPED_TRACE(p.what);
        const QString out = p.place == output_place::subfolder ? dir.filePath("photos/Quorvel")
                                                               : dir.filePath("out/chosen");
        batch_job_files files;
        for (const QString& source : sources) files.add_inputs({source.toStdString()});
        for (const QString& source : sources) {
            SCOPED_TRACE(source.toStdString());
            const run_result r = run(source, pixels(40, 40, 60, "_s"), p.place, out, files);
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{}) << r.err;
            const QString output = out + "/" + QFileInfo(source).completeBaseName() + "_s.jpg";
            EXPECT_EQ(tree(out), QStringList{QFileInfo(output).fileName()});
            EXPECT_EQ(tags(output)["Artist"], "race");
            ASSERT_TRUE(QDir(p.place == output_place::subfolder ? out : dir.filePath("out"))
                            .removeRecursively());
        }
        for (const auto& c : changes) {
            SCOPED_TRACE(c.what);
            batch_job_files job;
            for (const QString& source : sources) job.add_inputs({source.toStdString()});
            testing::internal::CaptureStderr();
            std::optional<road_file> in_hand(sources[0].toStdString());
            in_hand->load();
            in_hand->write_output(pixels(40, 40, 60, "_s"), p.place, out, job);
            // The tool answers in order: once a later read is answered, the write is done.
            kv::exiftool::read_tags(sources[1], false, false);
            EXPECT_TRUE(in_hand->tags_answered());
            const bool changed = c.change(out);
            const file_report report = in_hand->finish();
            in_hand.reset();
            const std::string err = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(changed);
            EXPECT_TRUE(report.failed);
            EXPECT_FALSE(report.written);
            EXPECT_EQ(failure_lines(err),
                      std::vector<std::string>{"Can't save " + (out + "/p0_s.jpg").toStdString() +
                                               " from " + sources[0].toStdString() + ": " +
                                               c.cause + "."})
                << err;
            // Into the folder that the change left, or the one made again.
            const run_result next = run(sources[1], pixels(40, 40, 60, "_s"), p.place, out, job);
            EXPECT_EQ(failure_lines(next.err), std::vector<std::string>{}) << next.err;
            EXPECT_TRUE(tree(out).contains("p1_s.jpg"));
            ASSERT_TRUE(QDir(out).removeRecursively());
        }
    }
}

namespace {

// A change another user makes to names: a link made, two names exchanged (renameat2), a folder
// made. Paths encoded beforehand: the child that makes it, forked from a threaded process, makes
// system calls only.
struct name_change {
    enum { link, exchange, make_folder } kind;
    QByteArray first, second;  // link: its target, then its name
};

name_change link_to(const QString& target, const QString& name) {
    return {name_change::link, QFile::encodeName(target), QFile::encodeName(name)};
}
name_change exchange(const QString& first, const QString& second) {
    return {name_change::exchange, QFile::encodeName(first), QFile::encodeName(second)};
}
name_change make_folder(const QString& name) {
    return {name_change::make_folder, QFile::encodeName(name), {}};
}

// Makes the changes as another user (nobody, where the test runs as root and others can reach
// folder; else this user); whether all were made.
bool as_another_user(const QString& folder, const std::vector<name_change>& changes) {
    const bool other = ::geteuid() == 0 && others_reach(folder);
    const pid_t child = ::fork();
    if (child == 0) {
        if (other && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        for (const name_change& c : changes) {
            const char* first = c.first.constData();
            const char* second = c.second.constData();
            const int made = c.kind == name_change::link ? ::symlink(first, second)
                             : c.kind == name_change::exchange
                                 ? ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE)
                                 : ::mkdir(first, 0777);
            if (made != 0) ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

// Fault: the output folder was taken when the job's first output was written, following links,
// whoever owned it: whatever stood at its name by then took the outputs, status 0, no line. The
// job takes it at its start; then another user puts something else at its name: a link to a
// folder of the user's files named like the outputs (exchanged for the folder, or put there as
// its owner deletes it in a sticky folder), a link to the sources' folder with an empty suffix,
// a folder of their own, a link where the sub-folder beside the sources is to be made, or a link
// to a copy of the sources' folder, whose sub-folder holds the user's files, in place of the
// sources' folder. Each file fails with its line, and no file anywhere is written or changed.
TEST(output_races, the_output_folder_taken_by_another_before_the_first_output) {
    struct folders {
        QString photos, shared, out, mine;
    };
    const struct {
        const char* what;
        output_place place;
        bool sticky;
        const char* suffix;
        std::function<bool(const folders&)> change;
    } races[] = {
        {"exchanged for a link to the user's files", output_place::chosen_folder, false, "_s",
         [](const folders& f) {
             const QString decoy = f.shared + "/decoy";
             return as_another_user(f.shared, {link_to(f.mine, decoy), exchange(f.out, decoy)});
         }},
        {"exchanged for a link to the sources, no suffix", output_place::chosen_folder, false, "",
         [](const folders& f) {
             const QString decoy = f.shared + "/decoy";
             return as_another_user(f.shared, {link_to(f.photos, decoy), exchange(f.out, decoy)});
         }},
        {"deleted by its owner, a link put in its place", output_place::chosen_folder, true, "_s",
         [](const folders& f) {
             return QDir().rmdir(f.out) && as_another_user(f.shared, {link_to(f.mine, f.out)});
         }},
        {"deleted by its owner, a folder put in its place", output_place::chosen_folder, true, "_s",
         [](const folders& f) {
             return QDir().rmdir(f.out) && as_another_user(f.shared, {make_folder(f.out)});
         }},
        {"the sub-folder not there yet, a link put in its place", output_place::subfolder, false,
         "_s",
         [](const folders& f) { return as_another_user(f.photos, {link_to(f.mine, f.out)}); }},
        {"the sources' folder exchanged for a link to a copy", output_place::subfolder, false, "_s",
         [](const folders& f) {
             const QString copy = f.mine + "/copy", decoy = f.shared + "/decoy";
             bool copied = files_named_like_outputs(copy + "/Quorvel", 3);
             for (const QString& name : QDir(f.photos).entryList(QDir::Files))
                 copied &= QFile::copy(f.photos + "/" + name, copy + "/" + name);
             return copied &&
                    as_another_user(f.shared, {link_to(copy, decoy), exchange(f.photos, decoy)});
         }},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.what);
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        folders f;
        f.shared = dir.filePath("shared");
        f.photos = f.shared + "/photos";
        f.mine = dir.filePath("mine");
        const std::vector<QString> sources = photos(f.photos, 3);
        ASSERT_TRUE(files_named_like_outputs(f.mine, 3));
        ASSERT_TRUE(shared_folder(f.shared, race.sticky));
        if (race.place == output_place::subfolder) {
            ASSERT_TRUE(shared_folder(f.photos, false));
            f.out = f.photos + "/Quorvel";
        } else {
            f.out = f.shared + "/out";
            ASSERT_TRUE(QDir().mkpath(f.out));
        }

        batch_job_files files;
        start_job(files, sources, race.place, f.out);
        ASSERT_TRUE(race.change(f));
        const std::map<std::string, std::string> before = files_under(dir.path());
        for (const QString& source : sources) {
            const run_result r =
                run(source, pixels(40, 40, 60, race.suffix), race.place, f.out, files);
            EXPECT_TRUE(r.report.failed);
            EXPECT_FALSE(r.report.written);
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{replaced_line(source, f.out)})
                << r.err;
        }
        EXPECT_EQ(files_under(dir.path()), before);
    }
}

// Fault: a folder made again was made through whatever its parent's path led to by then: after
// two outputs, another user moved the output folder's parent away and put a link to another
// folder in its place, and the job made the output folder there (or found one there) and wrote
// the rest of its outputs into it, status 0, no line. Each later file fails with its line; the
// folder the link leads to is left as it was.
TEST(output_races, the_output_folders_parent_replaced_by_a_link_after_the_first_outputs) {
    const struct {
        const char* what;
        bool holds_out;  // the folder the link leads to holds an "out" of the user's files
    } races[] = {{"no output folder there", false}, {"an output folder of the user's there", true}};
    for (const auto& race : races) {
        SCOPED_TRACE(race.what);
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const std::vector<QString> sources = photos(dir.filePath("photos"), 4);
        const QString shared = dir.filePath("shared"), elsewhere = dir.filePath("elsewhere");
        const QString out = shared + "/parent/out";
        ASSERT_TRUE(shared_folder(shared, false));
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        ASSERT_TRUE(test_files::write_file(elsewhere + "/kept.txt", "kept"));
        ASSERT_TRUE(!race.holds_out || files_named_like_outputs(elsewhere + "/out", 4));
        const std::map<std::string, std::string> untouched = files_under(elsewhere);

        batch_job_files files;
        start_job(files, sources, output_place::chosen_folder, out);
        for (int i = 0; i < 2; ++i) {
            const run_result r =
                run(sources[i], pixels(40, 40, 60, "_s"), output_place::chosen_folder, out, files);
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{}) << r.err;
        }
        const QString moved = shared + "/moved";
        ASSERT_TRUE(as_another_user(
            shared, {link_to(elsewhere, moved), exchange(shared + "/parent", moved)}));
        for (int i = 2; i < 4; ++i) {
            const run_result r =
                run(sources[i], pixels(40, 40, 60, "_s"), output_place::chosen_folder, out, files);
            EXPECT_TRUE(r.report.failed);
            EXPECT_EQ(failure_lines(r.err),
                      std::vector<std::string>{replaced_line(sources[i], out)})
                << r.err;
        }
        EXPECT_EQ(files_under(elsewhere), untouched);
        EXPECT_EQ(tree(moved), QStringList({"out", "out/p0_s.jpg", "out/p1_s.jpg"}));
    }
}

// The sub-folders beside the sources of a job are taken at its start, but a job may have
// thousands of source folders and a desktop allows 1,024 descriptors: only the folders of the
// output in hand are held open.
TEST(output_races, a_job_over_many_source_folders_holds_few_open) {
    const auto open_descriptors = [] {
        return QDir("/proc/self/fd").entryList(QDir::System).size();
    };
    QTemporaryDir dir;
    std::vector<QString> sources;
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        const QString folder = dir.filePath(QStringLiteral("f%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        if (i < 3) sources.push_back(make_image(folder + "/p.jpg", 64, 48));
        paths.push_back((folder + "/p.jpg").toStdString());
    }
    batch_job_files files;
    files.add_inputs(paths);
    const int before = open_descriptors();
    files.hold_output_folders(output_place::subfolder, {}, paths);
    EXPECT_EQ(open_descriptors(), before);
    // After the first output, the tool's pipes are open too.
    int after_first = 0;
    for (const QString& source : sources) {
        const run_result r = run(source, pixels(40, 40), output_place::subfolder, {}, files);
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{}) << r.err;
        EXPECT_EQ(tree(QFileInfo(source).path()),
                  QStringList({"Quorvel", "Quorvel/p_40x30.jpg", "p.jpg"}));
        if (after_first == 0) after_first = open_descriptors();
    }
    EXPECT_EQ(open_descriptors(), after_first);
}

// The sub-folders beside the sources are let go while the job is in other folders. One deleted
// meanwhile and made again at its name by another user is not taken when the job comes back to
// its sources' folder, though the new one may have been given its inode: played here by handing
// the folder, its inode kept, to that user.
TEST(output_races, a_sub_folder_let_go_and_made_again_by_another_is_not_taken) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs the test to run as root";
    const struct {
        const char* what;
        std::function<bool(const QString& out)> change;
    } changes[] = {
        {"deleted, made again by another",
         [](const QString& out) {
             return QDir(out).removeRecursively() &&
                    as_another_user(QFileInfo(out).path(), {make_folder(out)});
         }},
        {"emptied, given to another",
         [](const QString& out) {
             bool emptied = true;
             for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden))
                 emptied &= QFile::remove(out + "/" + name);
             return emptied && ::chown(QFile::encodeName(out).constData(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString shared = dir.filePath("shared"), other = dir.filePath("other");
        ASSERT_TRUE(shared_folder(shared, false));
        ASSERT_TRUE(QDir().mkpath(other));
        const QString out = shared + "/Quorvel";
        const std::vector<QString> sources = {make_image(shared + "/p0.jpg", 64, 48),
                                              make_image(other + "/p1.jpg", 64, 48),
                                              make_image(shared + "/p2.jpg", 64, 48)};
        batch_job_files files;
        start_job(files, sources, output_place::subfolder, {});
        for (int i = 0; i < 2; ++i) {
            const run_result r =
                run(sources[i], pixels(40, 40, 60, "_s"), output_place::subfolder, {}, files);
            EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{}) << r.err;
        }
        ASSERT_TRUE(c.change(out));
        const run_result r =
            run(sources[2], pixels(40, 40, 60, "_s"), output_place::subfolder, {}, files);
        EXPECT_EQ(failure_lines(r.err), std::vector<std::string>{replaced_line(sources[2], out)})
            << r.err;
        EXPECT_EQ(tree(out), QStringList{});
    }
}
