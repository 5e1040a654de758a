// Makes the hostile files of bench/forged.sh in a folder: two good photos, files whose headers
// declare sizes their data do not hold (tests/kv/image/forged_files.h, damaged_files.h), beyond
// the size limit or within it, PNGs of compressed text, and
// the folder "damaged" of damaged variants of a small file of each legacy format.
#include <FreeImage.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

#include "../tests/file_bytes.h"
#include "damaged_files.h"
#include "forged_files.h"
#include "format_samples.h"
#include "png_files.h"

namespace {

// One suffix a format decoded outside the JPEG and PNG road.
const char* const legacy_formats[] = {"psd", "pct",  "gif", "dds", "xbm", "ico", "exr", "sgi",
                                      "mng", "jng",  "iff", "tga", "bmp", "tif", "pcx", "j2k",
                                      "jp2", "wbmp", "ras", "cut", "hdr", "pfm", "ppm", "pgm",
                                      "pbm", "xpm",  "koa", "pcd", "webp"};

// The sample of the suffix with its sizes forged to side, written as name.
bool forge_sample(const std::vector<samples::format_sample>& made, const QString& suffix,
                  unsigned side, const QString& path) {
    const samples::format_sample* sample = samples::find_sample(made, suffix);
    if (!sample) return false;
    const QByteArray bytes = test_files::read_file(sample->path);
    const QByteArray forged = damaged::forged_size(bytes, suffix, side);
    return forged != bytes && test_files::write_file(path, forged);
}

// The formats whose codings bound the pixels a byte gives: each sample declaring 20000 x 20000,
// within the size limit, in a few hundred bytes (as "<suffix>_20000.<suffix>").
const char* const bounded_formats[] = {"bmp",  "tga", "gif", "pcx", "pbm", "pgm", "ppm",
                                       "pfm",  "png", "psd", "ras", "hdr", "dds", "iff",
                                       "wbmp", "xpm", "xbm", "cut", "ico", "mng"};

bool write_bounded(const std::vector<samples::format_sample>& made, const QDir& folder) {
    for (const char* format : bounded_formats) {
        const QString suffix = QString::fromLatin1(format);
        if (!forge_sample(made, suffix, 20000, folder.filePath(suffix + "_20000." + suffix)))
            return false;
    }
    return true;
}

// Every fourth of each legacy sample's damaged variants (some ten a format: cut short, bytes
// changed, sizes forged), flat in one folder as "<suffix>_<variant>.<suffix>": the outputs'
// names stay apart.
bool write_damaged_folder(const std::vector<samples::format_sample>& made, const QDir& folder) {
    for (const char* format : legacy_formats) {
        const QString suffix = QString::fromLatin1(format);
        const samples::format_sample* sample = samples::find_sample(made, suffix);
        if (!sample) return false;
        const QByteArray bytes = test_files::read_file(sample->path);
        const std::vector<damaged::damaged_file> variants = damaged::all_damaged(bytes, suffix);
        for (std::size_t i = 0; i < variants.size(); i += 4) {
            const damaged::damaged_file& f = variants[i];
            if (!test_files::write_file(folder.filePath(suffix + "_" + f.name + "." + suffix),
                                        f.bytes))
                return false;
        }
    }
    return true;
}

// A 64x64 PNG of compressed text chunks, each inflating to the bytes: a comment, or as many
// chunks each of its own keyword.
bool write_compressed_text(const QString& path, int chunk_count, std::size_t bytes) {
    const std::string inflating = png_files::deflated(std::string(bytes, 'a'));
    std::string chunks;
    for (int i = 0; i < chunk_count; ++i) {
        const std::string keyword = chunk_count == 1 ? "Comment" : "Key" + std::to_string(i);
        chunks += png_files::chunk("zTXt", keyword + std::string("\0\0", 2) + inflating);
    }
    return test_files::write_file(
        path, QByteArray::fromStdString(png_files::of_type(64, 64, 8, 2, chunks)));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    FreeImage_Initialise(FALSE);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    bool made = forged::jpeg_with_thumbnail(folder.filePath("good_a.jpg"), 2560, 1600, 0, 0) &&
                forged::jpeg_with_thumbnail(folder.filePath("good_b.jpg"), 2560, 1600, 0, 0) &&
                forged::jpeg_with_thumbnail(folder.filePath("thumbnail_65476.jpg"), 800, 500, 65476,
                                            65402) &&
                forged::jpeg_with_thumbnail(folder.filePath("thumbnail_30000.jpg"), 800, 500, 30000,
                                            30000) &&
                forged::jpeg_declaring(folder.filePath("sof_65000.jpg"), 800, 500, 65000, 65000) &&
                forged::tiff_declaring(folder.filePath("header_25000.tif"), 25000, 25000) &&
                forged::deflate_tiff(folder.filePath("strip_40000.tif"), 40000, 40000);

    const QString sample_folder = folder.filePath("samples");
    const std::vector<samples::format_sample> made_samples =
        samples::write_format_samples(sample_folder);
    // SGI's size is forged in an uncompressed file: its decoder reads rows straight into the
    // bitmap the header asked for.
    QProcess convert;
    convert.start("/usr/bin/convert", {sample_folder + "/sample.sgi", "-compress", "none",
                                       "SGI:" + sample_folder + "/plain.sgi"});
    made =
        made && !made_samples.empty() && convert.waitForFinished(60000) && convert.exitCode() == 0;
    // The TGA sample runs in run-length packets; the plain one is raw.
    convert.start("/usr/bin/convert", {sample_folder + "/sample.tga", "-compress", "none",
                                       "TGA:" + sample_folder + "/plain.tga"});
    made = made && convert.waitForFinished(60000) && convert.exitCode() == 0;
    std::vector<samples::format_sample> plain = {{"sgi", sample_folder + "/plain.sgi"},
                                                 {"tga", sample_folder + "/plain.tga"}};
    made = made && forge_sample(made_samples, "gif", 65535, folder.filePath("gif_65535.gif")) &&
           forge_sample(made_samples, "dds", 60000, folder.filePath("dds_60000.dds")) &&
           forge_sample(made_samples, "mng", 60000, folder.filePath("mng_60000.mng")) &&
           forge_sample(plain, "sgi", 60000, folder.filePath("sgi_60000.sgi")) &&
           forge_sample(made_samples, "xbm", 60000, folder.filePath("xbm_60000.xbm")) &&
           forge_sample(made_samples, "pct", 60000, folder.filePath("pict_60000.pct")) &&
           write_bounded(made_samples, folder) &&
           forge_sample(plain, "sgi", 20000, folder.filePath("sgi_20000.sgi")) &&
           forge_sample(plain, "tga", 20000, folder.filePath("tga_raw_20000.tga")) &&
           forged::tiff_declaring(folder.filePath("tif_20000.tif"), 20000, 20000) &&
           // 30 chunks just under libpng's bound of 8 MB (234 KB), past the bound on all; a
           // comment of 50 MB (51 KB); two chunks within both bounds.
           write_compressed_text(folder.filePath("ztxt_30.png"), 30, 7999000) &&
           write_compressed_text(folder.filePath("ztxt_50m.png"), 1, std::size_t(50) << 20) &&
           write_compressed_text(folder.filePath("ztxt_2.png"), 2, 7900000);
    QDir().mkpath(folder.filePath("damaged"));
    made = made && write_damaged_folder(made_samples, QDir(folder.filePath("damaged")));
    FreeImage_DeInitialise();
    if (!made) std::fprintf(stderr, "could not make the files\n");
    return made ? 0 : 1;
}
