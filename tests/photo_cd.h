#pragma once

#include <QByteArray>

// A PhotoCD as FreeImage reads its base image: 0x30000 bytes of header and smaller images, then
// 768 x 512 pixels, for each two rows two rows of Y and one row of Cb (384 bytes) and Cr, then
// the larger images' data (here a sector of it: a file of the base image's length exactly is
// taken for a camera RAW by its size). The header's first sector is filled with 0xFF but for
// its orientation byte (72: 8 for a portrait, whose rows FreeImage turns), as real ones are; Y
// rises along each row over a flat Cb and Cr.
namespace photo_cd {

constexpr int base_offset = 0x30000;
constexpr int width = 768, height = 512;
constexpr int length = base_offset + height / 2 * 3 * width;
constexpr int sector = 2048;

inline QByteArray made(bool portrait = false) {
    QByteArray file(length + sector, '\0');
    file.replace(0, sector, QByteArray(sector, '\xFF'));
    file.replace(sector, 7, "PCD_IPI");
    file[72] = portrait ? 8 : 0;
    for (int pair = 0; pair < height / 2; ++pair) {
        char* rows = file.data() + base_offset + pair * 3 * width;
        for (int x = 0; x < width; ++x) rows[x] = rows[width + x] = char(x / 3);
        for (int x = 0; x < width / 2; ++x) {
            rows[2 * width + x] = char(110);
            rows[2 * width + width / 2 + x] = char(160);
        }
    }
    return file;
}

}  // namespace photo_cd
