/*
 * Builds damaged copies of a sample image file for loader tests: truncations, bytes flipped at
 * seeded random places, and copies whose width and height are forged to 60000 or 65535.
 * all_damaged gathers all three kinds under names such as cut_0000016, changed_03 and
 * forged_60000, and write_damaged writes them into a folder with the original suffix. Header
 * fields are read and written through bounds-checked helpers, so a short or damaged header is
 * skipped field by field rather than touched out of range. The suffix alone decides which header
 * layout is assumed, and a suffix not handled here yields no forged copies.
 */
#include "damaged_files.h"

#include <zlib.h>

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>

#include "../../file_bytes.h"

namespace damaged {

namespace {

// 0 past the end: a header read from damaged bytes may point anywhere.
std::uint32_t byte_at(const QByteArray& b, int at) {
    return at >= 0 && at < b.size() ? static_cast<unsigned char>(b[at]) : 0;
}

// Bytes are widened to unsigned 32 bits before shifting, so a byte with its top bit set never
// sign-extends.
std::uint32_t get_16le(const QByteArray& b, int at) {
    return byte_at(b, at) | byte_at(b, at + 1) << 8;
}
std::uint32_t get_16be(const QByteArray& b, int at) {
    return byte_at(b, at) << 8 | byte_at(b, at + 1);
}
std::uint32_t get_32le(const QByteArray& b, int at) {
    return get_16le(b, at) | get_16le(b, at + 2) << 16;
}
std::uint32_t get_32be(const QByteArray& b, int at) {
    return get_16be(b, at) << 16 | get_16be(b, at + 2);
}

// Fields written only where they lie within the file.
void set_16le(QByteArray& b, int at, std::uint32_t v) {
    // at + 2 > size covers both short files and offsets read from damaged headers; a 16-bit field
    // is skipped whole, never half written.
    if (at < 0 || at + 2 > b.size()) return;
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8 & 0xFF);
}
void set_16be(QByteArray& b, int at, std::uint32_t v) {
    if (at < 0 || at + 2 > b.size()) return;
    b[at] = char(v >> 8 & 0xFF);
    b[at + 1] = char(v & 0xFF);
}
void set_32le(QByteArray& b, int at, std::uint32_t v) {
    set_16le(b, at, v & 0xFFFF);
    set_16le(b, at + 2, v >> 16);
}
void set_32be(QByteArray& b, int at, std::uint32_t v) {
    set_16be(b, at, v >> 16);
    set_16be(b, at + 2, v & 0xFFFF);
}

// A PNG-style chunk's CRC (MNG, JNG, PNG) computed anew over its type and data.
void fix_chunk_crc(QByteArray& b, int type_at) {
    // The length sits 4 bytes before the type, and the CRC follows the data and covers type plus
    // data.
    const int length = int(get_32be(b, type_at - 4));
    // A chunk whose declared length runs past the file keeps its old CRC.
    if (type_at + 4 + length + 4 > b.size()) return;
    const auto* data = reinterpret_cast<const Bytef*>(b.constData() + type_at);
    // crc32 with 0 starts a fresh zlib CRC.
    set_32be(b, type_at + 4 + length, std::uint32_t(crc32(0, data, uInt(4 + length))));
}

// Every chunk of the type: its width and height (big-endian 32-bit, first in its data) set.
void forge_chunks(QByteArray& b, const char* type, std::uint32_t side) {
    // at >= 4 leaves room for the length field; indexOf's -1 or a match in the first four bytes
    // ends the search, and restarting at at + 4 skips past this type name.
    for (int at = b.indexOf(type); at >= 4; at = b.indexOf(type, at + 4)) {
        set_32be(b, at + 4, side);
        set_32be(b, at + 8, side);
        fix_chunk_crc(b, at);
    }
}

// GIF: the logical screen and every image descriptor.
void forge_gif(QByteArray& b, std::uint32_t side) {
    // The logical screen's width and height lie at 6 and 8, little-endian.
    set_16le(b, 6, side);
    set_16le(b, 8, side);
    int at = 13;
    // Bit 7 of the packed byte flags a global colour table of 3 * 2^(n+1) bytes, n being its low
    // three bits; n = 7 gives 768 bytes to skip.
    if (b.size() > 10 && byte_at(b, 10) & 0x80) at += 3 << ((byte_at(b, 10) & 7) + 1);
    while (at < b.size()) {
        const std::uint32_t kind = byte_at(b, at);
        if (kind == 0x21) {  // extension: label, then sub-blocks up to an empty one
            at += 2;
            while (at < b.size() && byte_at(b, at) != 0) at += 1 + int(byte_at(b, at));
            ++at;
        } else if (kind == 0x2C) {
            // Width and height follow the separator byte and two 16-bit position fields, at +5 and
            // +7.
            set_16le(b, at + 5, side);
            set_16le(b, at + 7, side);
            // The walk stops at the first image descriptor, and at any byte that is neither an
            // extension nor a descriptor.
            return;
        } else {
            return;
        }
    }
}

// JPEG 2000 code stream: the SIZ segment's image size, and its tile size, else the image
// would count more tiles than the standard allows.
void forge_siz(QByteArray& b, std::uint32_t side) {
    // The code stream's start marker must be followed at once by the SIZ marker.
    const int siz = b.indexOf(QByteArray("\xFF\x4F\xFF\x51", 4));
    if (siz < 0) return;
    // From the marker, 8 and 12 hold the image width and height, 24 and 28 the tile width and
    // height.
    for (const int field : {8, 12, 24, 28}) set_32be(b, siz + field, side);
}

// Classic TIFF: ImageWidth and ImageLength of the first directory, SHORT or LONG.
void forge_tiff(QByteArray& b, std::uint32_t side) {
    if (b.size() < 8) return;
    // "II" means little-endian; anything else is read as big-endian.
    const bool little = b.startsWith("II");
    auto get16 = [&](int at) { return little ? get_16le(b, at) : get_16be(b, at); };
    auto get32 = [&](int at) { return little ? get_32le(b, at) : get_32be(b, at); };
    // The first directory's offset is at byte 4.
    const std::uint32_t ifd = get32(4);
    if (ifd + 2 > std::uint32_t(b.size())) return;
    const int entries = int(get16(int(ifd)));
    for (int i = 0; i < entries; ++i) {
        // Entries are 12 bytes each after the 2-byte count: tag, type and count, then the value at
        // +8.
        const int entry = int(ifd) + 2 + 12 * i;
        if (entry + 12 > b.size()) return;
        const std::uint32_t tag = get16(entry), type = get16(entry + 2);
        if (tag != 256 && tag != 257) continue;
        // Type 3, SHORT, holds its value in the field's first 2 bytes; any other type is written
        // as 32 bits.
        if (type == 3)
            little ? set_16le(b, entry + 8, side) : set_16be(b, entry + 8, side);
        else
            little ? set_32le(b, entry + 8, side) : set_32be(b, entry + 8, side);
    }
}

// JPEG: the first SOF of the stream whose SOI is at start.
void forge_jpeg(QByteArray& b, std::uint32_t side, int start = 0) {
    // at + 9 <= size keeps the SOF's height and width, which end at at + 9, within the file.
    for (int at = start + 2; at + 9 <= b.size();) {
        if (byte_at(b, at) != 0xFF) return;
        const std::uint32_t marker = byte_at(b, at + 1);
        // SOF markers are C0..CF apart from C4, C8 and CC, which are not frame headers.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            // Height at +5 and width at +7, after the marker, the length and the precision byte.
            set_16be(b, at + 5, side);
            set_16be(b, at + 7, side);
            return;
        }
        // Reaching the start of scan means no frame header came before the coded data.
        if (marker == 0xDA) return;
        // The segment length counts itself but not the marker, hence + 2; a length read past the
        // end makes byte_at give 0 and stops the walk.
        at += 2 + int(get_16be(b, at + 2));
    }
}

// WBMP: type 0, a fixed header byte, then width and height as multi-byte integers.
void forge_wbmp(QByteArray& b, std::uint32_t side) {
    int at = 2;
    for (int field = 0; field < 2; ++field)
        while (at < b.size() && byte_at(b, at++) & 0x80) {
        }
    QByteArray encoded;
    // Encodes 7 bits at a time, most significant first, with bit 7 set on all but the last byte;
    // 60000 becomes 0x83 0xD4 0x60, and last makes side 0 still give one byte.
    for (std::uint32_t v = side, last = 1; v || last; v >>= 7, last = 0)
        encoded.prepend(char((v & 0x7F) | (last ? 0 : 0x80)));
    // Both fields get the same encoding, which may change the file's length.
    b = b.left(2) + encoded + encoded + b.mid(at);
}

// PICT: every rectangle (top, left, bottom, right) of the picture's own size, at 0, 0.
void forge_pict(QByteArray& b, std::uint32_t side, std::uint32_t w, std::uint32_t h) {
    // Every rectangle of exactly 0, 0, h, w is found by its bytes and replaced, wherever it lies.
    QByteArray rect(8, '\0'), forged(8, '\0');
    set_16be(rect, 4, h);
    set_16be(rect, 6, w);
    set_16be(forged, 4, side);
    set_16be(forged, 6, side);
    b.replace(rect, forged);
}

// EXR: the data and display windows (box2i: x min, y min, x max, y max).
void forge_exr(QByteArray& b, std::uint32_t side) {
    for (const char* name : {"dataWindow", "displayWindow"}) {
        const QByteArray key = QByteArray(name) + QByteArray("\0box2i\0", 7);
        const int at = b.indexOf(key);
        if (at < 0) continue;
        // The attribute's 4-byte size follows name and type; minimums stay, and the maximums at +8
        // and +12 become side - 1, giving side pixels across.
        const int box = at + key.size() + 4;
        set_32le(b, box + 8, side - 1);
        set_32le(b, box + 12, side - 1);
    }
}

// Text headers: the first match's captured numbers replaced by side.
void forge_text(QByteArray& b, const QString& pattern, std::uint32_t side) {
    // Only the first 4096 bytes are searched, read as Latin-1 so character offsets equal byte
    // offsets.
    const QString text = QString::fromLatin1(b.left(4096));
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    if (!m.hasMatch()) return;
    // Groups are replaced from the last back, so earlier offsets stay valid when a number's length
    // changes.
    for (int group = m.lastCapturedIndex(); group >= 1; --group)
        b.replace(m.capturedStart(group), m.capturedLength(group), QByteArray::number(side));
}

// The file with its sizes set to side; the file itself where the format is not known here.
QByteArray forged(QByteArray b, const QString& suffix, std::uint32_t side) {
    if (suffix == "gif") {
        forge_gif(b, side);
    } else if (suffix == "dds") {
        set_32le(b, 12, side);
        set_32le(b, 16, side);
    } else if (suffix == "sgi") {
        set_16be(b, 6, side);
        set_16be(b, 8, side);
    } else if (suffix == "mng") {
        forge_chunks(b, "MHDR", side);
        forge_chunks(b, "IHDR", side);
    } else if (suffix == "jng") {
        forge_chunks(b, "JHDR", side);
        const int data = b.indexOf("JDAT");
        if (data >= 4) {
            forge_jpeg(b, side, data + 4);
            fix_chunk_crc(b, data);
        }
    } else if (suffix == "png") {
        forge_chunks(b, "IHDR", side);
    } else if (suffix == "iff" || suffix == "lbm") {
        const int at = b.indexOf("BMHD");
        if (at >= 0) {
            set_16be(b, at + 8, side);
            set_16be(b, at + 10, side);
        }
    } else if (suffix == "j2k" || suffix == "j2c") {
        forge_siz(b, side);
    } else if (suffix == "jp2") {
        const int at = b.indexOf("ihdr");
        if (at >= 0) {
            set_32be(b, at + 4, side);
            set_32be(b, at + 8, side);
        }
        forge_siz(b, side);
    } else if (suffix == "pct" || suffix == "pict" || suffix == "pic") {
        // The frame at 512 + 2 tells the picture's own size.
        if (b.size() < 522) return b;
        // Width is right minus left (520, 516) and height bottom minus top (518, 514).
        forge_pict(b, side, get_16be(b, 520) - get_16be(b, 516),
                   get_16be(b, 518) - get_16be(b, 514));
    } else if (suffix == "psd") {
        set_32be(b, 14, side);
        set_32be(b, 18, side);
    } else if (suffix == "bmp") {
        set_32le(b, 18, side);
        set_32le(b, 22, side);
    } else if (suffix == "tga" || suffix == "targa") {
        set_16le(b, 12, side);
        set_16le(b, 14, side);
    } else if (suffix == "pcx") {
        // PCX stores the last pixel's coordinates, so max = min + side - 1.
        set_16le(b, 8, get_16le(b, 4) + side - 1);
        set_16le(b, 10, get_16le(b, 6) + side - 1);
    } else if (suffix == "ras") {
        set_32be(b, 4, side);
        set_32be(b, 8, side);
    } else if (suffix == "ico") {
        // The first image's bitmap header (its height counts the mask's rows too).
        if (b.size() < 22) return b;
        const int bitmap = int(get_32le(b, 18));
        // Only a 40-byte bitmap info header is forged; any other header is left as it is.
        if (get_32le(b, bitmap) == 40) {
            set_32le(b, bitmap + 4, side);
            set_32le(b, bitmap + 8, side * 2);
        }
    } else if (suffix == "cut") {
        set_16le(b, 0, side);
        set_16le(b, 2, side);
    } else if (suffix == "tif" || suffix == "tiff") {
        forge_tiff(b, side);
    } else if (suffix == "jpg" || suffix == "jpeg" || suffix == "jpe" || suffix == "jif" ||
               suffix == "jfif" || suffix == "jfi") {
        forge_jpeg(b, side);
    } else if (suffix == "wbmp" || suffix == "wap" || suffix == "wbm") {
        forge_wbmp(b, side);
    } else if (suffix == "exr") {
        forge_exr(b, side);
    } else if (suffix == "xbm") {
        forge_text(b, R"(_width (\d+)\s+#define \S+_height (\d+))", side);
    } else if (suffix == "hdr") {
        forge_text(b, R"(\n-Y (\d+) \+X (\d+)\n)", side);
    } else if (suffix == "pbm" || suffix == "pgm" || suffix == "ppm" || suffix == "pfm") {
        forge_text(b, R"(^P[1-6Ff]\s+(\d+)\s+(\d+)\s)", side);
    } else if (suffix == "xpm") {
        forge_text(b, R"("(\d+) (\d+) \d+ \d+")", side);
    }
    return b;
}

}  // namespace

std::vector<damaged_file> cut_short(const QByteArray& file) {
    std::set<int> lengths;
    // Lengths 1, 2, 4, ..., 32 cut through the first header bytes.
    for (int n = 1; n <= 32; n *= 2) lengths.insert(n);
    // Twelve cuts at i/13 of the length, computed in 64 bits so size * 12 cannot overflow int; the
    // set drops duplicates.
    for (int i = 1; i <= 12; ++i) lengths.insert(int(std::int64_t(file.size()) * i / 13));
    std::vector<damaged_file> cuts;
    for (const int n : lengths) {
        // Lengths of 0 or of the whole file are dropped, so a small file gives fewer cuts.
        if (n <= 0 || n >= file.size()) continue;
        // Lengths padded to 7 digits make the names sort by length.
        cuts.push_back({QStringLiteral("cut_%1").arg(n, 7, 10, QLatin1Char('0')), file.left(n)});
    }
    return cuts;
}

std::vector<damaged_file> bytes_changed(const QByteArray& file, int count, unsigned seed) {
    std::vector<damaged_file> changed;
    if (file.isEmpty()) return changed;
    std::mt19937 random(seed);
    // Drawn through the generator's raw output, not a distribution, whose results the standard
    // leaves to the library.
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = file;
        // Each copy has 1 to 8 bytes changed.
        const int n = 1 + int(random() % 8);
        for (int k = 0; k < n; ++k) {
            const int at = int(random() % std::uint32_t(bytes.size()));
            // Each XOR with 1..255 changes the byte it hits; the same position may be drawn again.
            bytes[at] = char(byte_at(bytes, at) ^ (1 + random() % 255));
        }
        changed.push_back({QStringLiteral("changed_%1").arg(i, 2, 10, QLatin1Char('0')), bytes});
    }
    return changed;
}

std::vector<damaged_file> forged_sizes(const QByteArray& file, const QString& suffix) {
    std::vector<damaged_file> files;
    // 65535 is the largest value a 16-bit field holds.
    for (const std::uint32_t side : {60000u, 65535u}) {
        QByteArray bytes = forged(file, suffix, side);
        // Copies the forging left unchanged are dropped, so unhandled formats add none.
        if (bytes != file) files.push_back({QStringLiteral("forged_%1").arg(side), bytes});
    }
    return files;
}

QByteArray forged_size(const QByteArray& file, const QString& suffix, std::uint32_t side) {
    return forged(file, suffix, side);
}

std::vector<damaged_file> all_damaged(const QByteArray& file, const QString& suffix) {
    std::vector<damaged_file> files = cut_short(file);
    for (auto& f : bytes_changed(file)) files.push_back(std::move(f));
    for (auto& f : forged_sizes(file, suffix)) files.push_back(std::move(f));
    return files;
}

QStringList write_damaged(const QString& path, const QString& suffix, const QString& folder) {
    const QByteArray file = test_files::read_file(path);
    // An empty or unreadable file or a folder that cannot be made gives an empty list, as does any
    // failed write, even after some files were written.
    if (file.isEmpty() || !QDir().mkpath(folder)) return {};
    QStringList written;
    for (const damaged_file& f : all_damaged(file, suffix)) {
        const QString target = folder + "/" + f.name + "." + suffix;
        if (!test_files::write_file(target, f.bytes)) return {};
        written << target;
    }
    return written;
}

}  // namespace damaged
