// Writes the seeds of the file readers' fuzzing into the folder given: small files of every
// kind the readers walk, each with the parts they look for (thumbnails, metadata, profiles).
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

#include "tiff_bytes.h"

namespace {

QByteArray big_endian(std::uint32_t v, int bytes = 4) {
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i) out.append(char(v >> 8 * i & 0xFF));
    return out;
}

QByteArray segment(unsigned marker, const QByteArray& body) {
    return QByteArray(1, '\xFF') + char(marker) + big_endian(std::uint32_t(body.size() + 2), 2) +
           body;
}

// A progressive JPEG's outline: every segment the hiding looks at, scans with stuffed bytes
// and restart markers.
QByteArray jpeg() {
    const QByteArray scan =
        segment(0xDA, QByteArray(8, '\1')) + QByteArray("\x12\xFF\x00\x34\xFF\xD0\x56", 7);
    return QByteArray("\xFF\xD8", 2) + segment(0xE0, QByteArray("JFIF\0\1\2", 7)) +
           segment(0xE0, QByteArray("JFXX\0\x10\xFF\xD8\xFF\xD9", 10)) +
           segment(0xE1, QByteArray("Exif\0\0II*\0\x08\0\0\0", 14)) +
           segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33)) +
           segment(0xE1, QByteArray("http://ns.adobe.com/xmp/extension/\0", 35)) +
           segment(0xE2, QByteArray("ICC_PROFILE\0\1\1", 14)) +
           segment(0xED, QByteArray("Photoshop 3.0\0"
                                    "8BIM\x04\x04\0\0\0\0\0\4\x1C\x02\x05\0",
                                    30)) +
           segment(0xC2, QByteArray(9, '\1')) + scan + segment(0xE1, QByteArray("Exif\0\0", 6)) +
           scan + QByteArray("\xFF\xD9", 2);
}

QByteArray resources() {
    QByteArray thumbnail =
        tiff_bytes::thumbnail_resource(1036, 4, 2, QByteArray("\xFF\xD8\xFF\xD9", 4));
    return QByteArray("8BIM\x03\xED\0\0\0\0\0\x10", 12) + QByteArray(16, '\1') + thumbnail +
           tiff_bytes::thumbnail_resource(1033, 4, 2, QByteArray("\xFF\xD8", 2));
}

QByteArray psd() {
    const QByteArray r = resources();
    return QByteArray("8BPS\0\1", 6) + QByteArray(20, '\0') + big_endian(2) + "\1\2" +
           big_endian(std::uint32_t(r.size())) + r + QByteArray(8, '\0');
}

// A TIFF with every link the hiding follows: an Exif directory and the next directory after it,
// a SubIFD, Photoshop resources, an IPTC block; and a CMYK tiled first directory.
QByteArray tiff(bool big, bool big_endian_order) {
    tiff_bytes::layout l;
    l.big = big;
    l.big_endian = big_endian_order;
    l.blobs = {QByteArray(8, '\x80'), resources(), QByteArray(4, '\x40'),
               // Two IPTC datasets, longer than a BigTIFF entry holds in its own field.
               QByteArray("\x1C\x02\x00\x00\x02\x00\x02\x1C\x02\x05\x00\x00", 12)};
    auto main = tiff_bytes::grey_image(4, 2, 0, 8);
    main[4] = {262, 3, 1, 5};
    main.push_back({322, 3, 1, 16});
    main.push_back({330, std::uint16_t(big ? 18 : 13), 1, tiff_bytes::directory(1)});
    main.push_back({33723, 4, 3, tiff_bytes::blob(3)});
    main.push_back({34377, 7, std::uint64_t(l.blobs[1].size()), tiff_bytes::blob(1)});
    main.push_back({34665, 4, 1, tiff_bytes::directory(2)});
    l.directories = {main, tiff_bytes::grey_image(2, 2, 2, 4), {{40962, 4, 1, 4}}};
    l.chained = {true};
    return tiff_bytes::file(l);
}

QByteArray webp() {
    const QByteArray exif("Exif\0\0II*\0", 10);
    return QByteArray("RIFF\0\0\0\0WEBPVP8 \4\0\0\0\1\2\3\4EXIF\x0A\0\0\0", 28) + exif;
}

// An ICC header's worth: its size first.
QByteArray profile() {
    QByteArray p = big_endian(132) + QByteArray(128, '\0');
    p.replace(16, 4, "CMYK");
    return p;
}

QByteArray png_chunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type, 4) + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
    return big_endian(std::uint32_t(data.size())) + typed + big_endian(std::uint32_t(crc));
}

QByteArray deflated(const QByteArray& bytes) {
    uLongf length = compressBound(uLong(bytes.size()));
    QByteArray compressed(int(length), '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &length,
             reinterpret_cast<const Bytef*>(bytes.constData()), uLong(bytes.size()));
    compressed.truncate(int(length));
    return compressed;
}

QByteArray png() {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) +
           png_chunk("IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\2\0\0\0", 13)) +
           png_chunk("iCCP", QByteArray("icc\0\0", 5) + deflated(profile())) +
           png_chunk("IDAT", QByteArray(2, '\0')) + png_chunk("IEND", {});
}

// Every kind of chunk the metadata tool inflates, and an XMP packet compressed with a language,
// the last after an IEND whose CRC the tool reads right after its type.
QByteArray png_text() {
    const QByteArray text = deflated(QByteArray(3000, 'a'));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) +
           png_chunk("IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13)) +
           png_chunk("iTXt", QByteArray("Comment\0\1\0en\0\0", 13) + text) +
           png_chunk("eXIf", QByteArray("\0\0\0\x0b\xb8", 5) + text) +
           png_chunk("EXIF", QByteArray("Exif\0\0\0\0\0\x0b\xb8", 11) + text) +
           png_chunk("IDAT", QByteArray(2, '\0')) + big_endian(4) + "IEND" + big_endian(0) +
           png_chunk("iTXt",
                     QByteArray("XML:com.adobe.xmp\0\1\0UTF-8\0\0", 26) + deflated("<x:xmpmeta/>"));
}

// Every kind of chunk the PNG walk tells apart: unknown before IHDR, read whole, inflated,
// image data, after IEND.
QByteArray png_chunks() {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("prIV", "x") +
           png_chunk("IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13)) +
           png_chunk("tEXt", QByteArray("Comment\0text", 12)) +
           png_chunk("zTXt", QByteArray("Comment\0\0\x78\x9C\3\0\0\0\0\1", 15)) +
           png_chunk("IDAT", QByteArray(2, '\0')) + png_chunk("eXIf", QByteArray("MM\0*", 4)) +
           png_chunk("IEND", {}) + png_chunk("sPLT", "x");
}

QByteArray box(const char* type, const QByteArray& content) {
    return big_endian(std::uint32_t(content.size() + 8)) + QByteArray(type, 4) + content;
}

QByteArray jp2() {
    const QByteArray header =
        box("ihdr", QByteArray(14, '\1')) + box("colr", QByteArray("\2\0\0", 3) + profile());
    return QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12) + box("ftyp", "jp2 \0\0\0\0jp2 ") +
           box("jp2h", header) + box("jp2c", QByteArray(4, '\0'));
}

QByteArray little_endian(std::uint32_t v) {
    QByteArray out;
    for (int i = 0; i < 4; ++i) out.append(char(v >> 8 * i & 0xFF));
    return out;
}

QByteArray exr_attribute(const char* name, const char* type, const QByteArray& value) {
    return QByteArray(name) + '\0' + type + '\0' + little_endian(std::uint32_t(value.size())) +
           value;
}

// An OpenEXR header with a value of each kind its reader tells apart: fixed, a channel list, a
// string, a string vector, a float vector, a preview, an ID manifest, an unknown type; a float
// whose size field spans a second data window; then one line's offset.
QByteArray exr() {
    const QByteArray window =
        little_endian(0) + little_endian(0) + little_endian(3) + little_endian(1);
    const QByteArray second = exr_attribute("dataWindow", "box2i", window);
    QByteArray spanning = exr_attribute("pixelAspectRatio", "float", little_endian(0x3F800000));
    spanning.replace(spanning.size() - 8, 4, little_endian(std::uint32_t(4 + second.size())));
    const QByteArray header =
        exr_attribute("channels", "chlist",
                      QByteArray("R\0", 2) + little_endian(1) + QByteArray(4, '\0') +
                          little_endian(1) + little_endian(1) + '\0') +
        exr_attribute("compression", "compression", QByteArray(1, '\0')) +
        exr_attribute("dataWindow", "box2i", window) +
        exr_attribute("displayWindow", "box2i", window) +
        exr_attribute("comments", "string", "seed") +
        exr_attribute("names", "stringvector", little_endian(1) + "a") +
        exr_attribute("weights", "floatvector", QByteArray(8, '\0')) +
        exr_attribute("preview", "preview", little_endian(1) + little_endian(1) + "\1\2\3\4") +
        exr_attribute("manifest", "idmanifest", QByteArray(4, '\0')).append(QByteArray(4, '\0')) +
        exr_attribute("notes", "blob", "xy") + spanning + second;
    return little_endian(20000630) + little_endian(2) + header + '\0' + QByteArray(8, '\0');
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    const struct {
        const char* name;
        QByteArray bytes;
    } seeds[] = {{"jpeg", jpeg()},
                 {"webp", webp()},
                 {"psd", psd()},
                 {"tiff", tiff(false, false)},
                 {"tiff mm", tiff(false, true)},
                 {"bigtiff", tiff(true, false)},
                 {"bigtiff mm", tiff(true, true)},
                 {"png", png()},
                 {"png chunks", png_chunks()},
                 {"png text", png_text()},
                 {"jp2", jp2()},
                 {"exr", exr()}};
    for (const auto& s : seeds)
        if (!write(folder + s.name, s.bytes)) return 1;
    return 0;
}
