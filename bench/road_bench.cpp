// The per-image road of the batch job over the files on the command line, one after another.
//
//   quorvel_bench_road -w WIDTH -h HEIGHT -q QUALITY -o FOLDER [-v] FILE...
//
// -v prints where each file's time went, and the heap's size, to standard error.
#include <QCoreApplication>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kv/image/memory_reuse.h"
#include "road.h"

int main(int argc, char** argv) {
    // Runs before any image is allocated, so each file's buffers can reuse memory freed by the
    // previous file.
    kv::keep_freed_image_memory();
    QCoreApplication app(argc, argv);
    int box_w = 1500, box_h = 1500, quality = 60;
    bool verbose = false;
    QString folder;
    std::vector<QString> files;
    // A flag with no value after it falls through to the file list; for example, a trailing -o
    // becomes a file named "-o". Here -h is the box height, not help.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-v") {
            verbose = true;
        } else if (i + 1 < argc && (arg == "-w" || arg == "-h" || arg == "-q" || arg == "-o")) {
            const char* value = argv[++i];
            if (arg == "-w") box_w = std::atoi(value);
            if (arg == "-h") box_h = std::atoi(value);
            if (arg == "-q") quality = std::atoi(value);
            if (arg == "-o") folder = QString::fromUtf8(value);
        } else {
            files.push_back(QString::fromUtf8(argv[i]));
        }
    }
    // Only the folder, the file list and the box sizes are checked. A non-numeric -w or -h turns
    // into 0 through atoi and gets the usage line.
    if (folder.isEmpty() || files.empty() || box_w < 1 || box_h < 1) {
        std::fprintf(stderr, "usage: %s -w WIDTH -h HEIGHT -q QUALITY -o FOLDER [-v] FILE...\n",
                     argv[0]);
        return 2;
    }

    road::step_times total;
    int written = 0;
    for (const QString& path : files) {
        road::step_times s;
        const QString output = road::run(path, box_w, box_h, quality, folder, &s);
        // A failed file is reported, left out of the totals, and makes the exit status 1.
        if (output.isEmpty()) {
            std::fprintf(stderr, "not written: %s\n", qPrintable(path));
            continue;
        }
        ++written;
        if (verbose)
            std::fprintf(stderr,
                         "%s: load %.1f ms, 32 bits %.1f ms, scale %.1f ms, white %.1f ms, "
                         "save %.1f ms, heap %zu MB\n",
                         qPrintable(output), s.load * 1e3, s.convert * 1e3, s.scale * 1e3,
                         s.composite * 1e3, s.save * 1e3, mallinfo2().arena >> 20);
        total.load += s.load, total.convert += s.convert, total.scale += s.scale;
        total.composite += s.composite, total.save += s.save;
    }
    if (verbose)
        std::fprintf(
            stderr, "total: load %.2f s, 32 bits %.2f s, scale %.2f s, white %.2f s, save %.2f s\n",
            total.load, total.convert, total.scale, total.composite, total.save);
    // Exits 0 only if every file was written.
    return written == int(files.size()) ? 0 : 1;
}
