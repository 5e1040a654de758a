// Makes the hostile files of bench/forged.sh in a folder: two good photos and files whose
// headers declare sizes their data do not hold (tests/kv/image/forged_files.h).
#include <FreeImage.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

#include "forged_files.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    FreeImage_Initialise(FALSE);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const bool made =
        forged::jpeg_with_thumbnail(folder.filePath("good_a.jpg"), 2560, 1600, 0, 0) &&
        forged::jpeg_with_thumbnail(folder.filePath("good_b.jpg"), 2560, 1600, 0, 0) &&
        forged::jpeg_with_thumbnail(folder.filePath("thumbnail_65476.jpg"), 800, 500, 65476,
                                    65402) &&
        forged::jpeg_with_thumbnail(folder.filePath("thumbnail_30000.jpg"), 800, 500, 30000,
                                    30000) &&
        forged::jpeg_declaring(folder.filePath("sof_65000.jpg"), 800, 500, 65000, 65000) &&
        forged::tiff_declaring(folder.filePath("header_25000.tif"), 25000, 25000) &&
        forged::deflate_tiff(folder.filePath("strip_40000.tif"), 40000, 40000);
    FreeImage_DeInitialise();
    if (!made) std::fprintf(stderr, "could not make the files\n");
    return made ? 0 : 1;
}
