// Reads the tags of one small JPEG many times through the metadata bridge and reports the
// request rate and the resident memory as it goes: memory must stay flat.
//   exif_bench [requests, default 5000]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include "kv/exif/exiftool.h"

namespace {

// Parses the VmRSS line of /proc/self/status, whose value is in kB; for example "VmRSS:   12345
// kB" gives 12345. Returns -1 when the file can't be opened or has no such line.
long resident_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.jpg"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // QProcess::execute returns a negative value when exiftool can't be started or crashes, so any
    // nonzero result means the tags were not written.
    if (!image.save(path, "JPG") ||
        QProcess::execute(QStringLiteral("exiftool"),
                          {"-q", "-overwrite_original", "-Comment=bench", "-Artist=bench", path}) !=
            0) {
        std::fprintf(stderr, "could not make the test image\n");
        return 1;
    }

    // This warm-up request runs before the baseline memory is read, so starting the tool doesn't
    // count as growth.
    kv::exiftool::read_tags(path, false, false);  // start the tool
    const long start_kib = resident_kib();
    std::printf("%8s %10s %12s\n", "requests", "rss KiB", "requests/s");
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= requests; ++i) {
        // The image was given a Comment and an Artist tag, so fewer than two tags means the
        // request failed.
        if (kv::exiftool::read_tags(path, false, false).size() < 2) {
            std::fprintf(stderr, "request %d got no tags\n", i);
            return 1;
        }
        // The rate is cumulative since the clock started; for example, 500 requests in 250 ms
        // print 2000.
        if (i % 500 == 0 || i == requests) {
            std::printf("%8d %10ld %12.0f\n", i, resident_kib(), i * 1000.0 / clock.elapsed());
            std::fflush(stdout);
        }
    }
    std::printf("resident memory grew by %ld KiB over %d requests\n", resident_kib() - start_kib,
                requests);
    // Ends the tool started by the first request before the process exits.
    kv::exiftool::shutdown_if_started();
    return 0;
}
