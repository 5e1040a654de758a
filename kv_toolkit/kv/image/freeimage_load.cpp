#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "kv/foundation/escaped_name.h"
#include "kv/image/cmyk_conversion.h"
#include "kv/image/embedded_profile.h"
#include "kv/image/embedded_thumbnails.h"
#include "kv/image/error_lines.h"
#include "kv/image/freeimage_decode.h"
#include "kv/image/jpeg_xmp.h"
#include "kv/image/png_text.h"
#include "kv/image/profile_choice.h"
#include "kv/image/store_freeimage.h"
#include "kv/image/threaded_process.h"
#include "kv/image/tiff_layouts.h"
#include "kv/image/upright_places.h"

namespace kv {

std::ostream& operator<<(std::ostream& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return out.write(utf8.constData(), utf8.size());
}

namespace {

// 16 bits per channel, saturated: 0.5 gives 32767, 1.0 and above 65535, NaN and below 0 give 0.
std::uint16_t float_to_16(float v) {
    const float scaled = v * 65535.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 65535.0f) return 65535;
    return std::uint16_t(scaled);
}

FIBITMAP* float_to_rgba16(FIBITMAP* src) {
    const bool has_alpha = FreeImage_GetImageType(src) == FIT_RGBAF;
    const int w = int(FreeImage_GetWidth(src)), h = int(FreeImage_GetHeight(src));
    FIBITMAP* dst = FreeImage_AllocateT(FIT_RGBA16, w, h, 64);
    if (!dst) return nullptr;
    for (int y = 0; y < h; ++y) {
        const float* in = reinterpret_cast<const float*>(FreeImage_GetScanLine(src, y));
        auto* out = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(dst, y));
        for (int x = 0; x < w; ++x, in += has_alpha ? 4 : 3) {
            out[x].red = float_to_16(in[0]);
            out[x].green = float_to_16(in[1]);
            out[x].blue = float_to_16(in[2]);
            out[x].alpha = has_alpha ? float_to_16(in[3]) : 65535;
        }
    }
    return dst;
}

// Grey of wider samples as 32-bit grey, each sample's bits (read unsigned) made a byte.
template <typename Bits, typename ToByte>
FIBITMAP* grey_to_32(FIBITMAP* src, ToByte to_byte) {
    const int w = int(FreeImage_GetWidth(src)), h = int(FreeImage_GetHeight(src));
    FIBITMAP* dst = allocate_bitmap_32(w, h);
    if (!dst) return nullptr;
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const Bits*>(FreeImage_GetScanLine(src, y));
        auto* out = reinterpret_cast<std::uint32_t*>(FreeImage_GetScanLine(dst, y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t g = to_byte(in[x]) & 0xFFu;
            out[x] = 0xff000000u | (g << 16) | (g << 8) | g;
        }
    }
    return dst;
}

// The decoded bitmap in the layout the image operations serve: 32-bit BGRA or 64-bit RGBA16;
// a 24-bit one turned upright by the orientation code turn as it is widened (another is turned
// before). Returns the bitmap itself when it already is, none when it cannot be converted.
FIBITMAP* normalised(FIBITMAP* decoded, int turn) {
    switch (FreeImage_GetImageType(decoded)) {
        case FIT_BITMAP:
            switch (FreeImage_GetBPP(decoded)) {
                case 32:
                    return decoded;
                case 24:
                    return detail::widened_24_to_32(decoded, turn);
                default:
                    return FreeImage_ConvertTo32Bits(decoded);
            }
        case FIT_RGB16:
            return FreeImage_ConvertToRGBA16(decoded);
        case FIT_RGBA16:
            return decoded;
        case FIT_RGBF:
        case FIT_RGBAF:
            return float_to_rgba16(decoded);
        // Grey keeps its high byte. Signed grey is shown as ImageMagick shows it (8-bit signed
        // samples come as FIT_BITMAP, their bytes as they are, as ImageMagick has them too):
        // 16-bit offset by half its range, 32-bit read as unsigned.
        case FIT_UINT16:
            return grey_to_32<std::uint16_t>(decoded, [](std::uint16_t v) { return v >> 8; });
        case FIT_INT16:
            return grey_to_32<std::uint16_t>(decoded,
                                             [](std::uint16_t v) { return (v ^ 0x8000u) >> 8; });
        case FIT_INT32:
            return grey_to_32<std::uint32_t>(decoded, [](std::uint32_t v) { return v >> 24; });
        case FIT_UINT32:
        case FIT_FLOAT:
        case FIT_DOUBLE:
        case FIT_COMPLEX: {
            fi_bitmap standard(FreeImage_ConvertToStandardType(decoded, TRUE));
            return standard ? FreeImage_ConvertTo32Bits(standard.get()) : nullptr;
        }
        default:
            return nullptr;
    }
}

}  // namespace

detail::load_pixels detail::bitmap_load_pixels(FIBITMAP* decoded) {
    return type_load_pixels(FreeImage_GetImageType(decoded), FreeImage_GetBPP(decoded));
}

namespace {

bool depth_accepted(int depth) {
    switch (depth) {
        case 8:
        case 16:
        case 24:
        case 32:
        case 48:
        case 64:
        case 96:
        case 128:
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace {

// A descriptor of the file read, kept open for a decoder process to map the file.
struct kept_file {
    int descriptor = -1;
    kept_file() = default;
    kept_file(const kept_file&) = delete;
    kept_file& operator=(const kept_file&) = delete;
    ~kept_file() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

// The whole file, or an empty array (after a line on standard error for one too large, with *said
// set). A file of the file system stays open in *kept. Read from the open file held when given
// (from its start), else opened by path; path names it in the line.
QByteArray read_whole_file(const QString& path, bool* said, kept_file* kept = nullptr,
                           int held = -1) {
    QFile file(path);
    if (held < 0 && path.startsWith(QLatin1Char(':'))) {
        if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    } else {
        // Linux: opened without blocking (a FIFO would wait for a writer) and read only when
        // it is a regular file (after links). The held file's duplicate shares its position,
        // which nothing else reads by.
        const int fd = held >= 0 ? fcntl(held, F_DUPFD_CLOEXEC, 0)
                                 : ::open(QFile::encodeName(path).constData(),
                                          O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return QByteArray();
        if (held >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return QByteArray();
        }
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return QByteArray();
        }
    }
    if (file.size() >= INT_MAX) {
        detail::error_lines() << "Can't load " << detail::line_name(path)
                              << ". The file is too large." << std::endl;
        *said = true;
        return QByteArray();
    }
    if (kept && file.handle() >= 0) kept->descriptor = fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    return file.readAll();
}

}  // namespace

QString detail::line_name(const QString& path) {
    return QString::fromStdString(escaped_name(QFile::encodeName(path).toStdString()));
}

void image_freeimage::load(QString path, const exif_tag_map& tags) {
    const QByteArray name = QFile::encodeName(path);
    release();
    kept_file file;
    QByteArray bytes = read_whole_file(path, &said_failure, &file);
    if (bytes.isEmpty()) return;
    load_bytes(std::move(bytes), name.constData(), detail::line_name(path), tags, load_function,
               file.descriptor);
}

bool image_freeimage::decode_file(const QString& path, int held) {
    release();
    kept_file file;
    QByteArray bytes = read_whole_file(path, &said_failure, &file, held);
    return !bytes.isEmpty() && decode_bytes(std::move(bytes), QFile::encodeName(path).constData(),
                                            detail::line_name(path), file.descriptor);
}

// load's own signature text (its __PRETTY_FUNCTION__), also for the front end's two steps.
const char* const image_freeimage::load_function =
    "void kv::image_freeimage::load(QString, const exif_tag_map&)";

void image_freeimage::loadFromData(const QByteArray& data, const exif_tag_map& tags) {
    release();
    if (data.isEmpty()) return;
    load_bytes(data, nullptr, QString(), tags, __PRETTY_FUNCTION__);
}

void image_freeimage::load_bytes(QByteArray data, const char* name_for_guess, const QString& who,
                                 const exif_tag_map& tags, const char* function, int file) {
    if (decode_bytes(std::move(data), name_for_guess, who, file)) finish_load(tags, who, function);
}

bool image_freeimage::decode_bytes(QByteArray data, const char* name_for_guess, const QString& who,
                                   int file) {
    // The embedded profile is read from these bytes too: hiding the thumbnails leaves it be.
    decoder::file_origin origin;
    origin.descriptor = file;
    const QByteArray fed =
        detail::without_embedded_thumbnails(std::move(data), file >= 0 ? &origin.changed : nullptr);
    file_bytes = std::uint64_t(fed.size());
    FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
    {
        fi_memory memory(FreeImage_OpenMemory(
            reinterpret_cast<BYTE*>(const_cast<char*>(fed.constData())), DWORD(fed.size())));
        if (!memory) return false;
        fif = FreeImage_GetFileTypeFromMemory(memory.get(), 0);
    }
    if (fif == FIF_UNKNOWN && name_for_guess) fif = FreeImage_GetFIFFromFilename(name_for_guess);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) return false;
    const int flags = fif == FIF_JPEG ? JPEG_ACCURATE : fif == FIF_RAW ? 0x140 : 0;
    // A decoder process's bitmap is the first of the load that this process holds: the whole
    // load is counted once its answer tells the pixel type, before a pixel of it is read here.
    const auto answer_allowed = [&](FIBITMAP* header) {
        detail::load_pixels pixels = detail::bitmap_load_pixels(header);
        pixels.cmyk = fif == FIF_TIFF ? detail::tiff_cmyk_decode_bytes(fed, header) : 0;
        pixels.file_bytes = file_bytes;
        return detail::load_size_allowed(FreeImage_GetWidth(header), FreeImage_GetHeight(header),
                                         pixels, who);
    };
    // Rows top-down: the decoder process's copy of them is the flip.
    bitmap = detail::decode_with_freeimage(fed, fif, flags, true, who, &refused_size, &said_failure,
                                           &origin, answer_allowed);
    if (!bitmap) return false;
    // FreeImage hands over no profile of some formats, nor a TIFF's own one truly: it is read
    // from the file's bytes, and a TIFF's replaces what FreeImage gave.
    const FIICCPROFILE* record = FreeImage_GetICCProfile(bitmap.get());
    if (fif == FIF_TIFF || !record || !record->data || !record->size) {
        QByteArray profile =
            detail::embedded_icc_profile(fed, fif, who.isEmpty() ? QString("Image") : who);
        if (fif == FIF_TIFF) FreeImage_DestroyICCProfile(bitmap.get());
        if (!profile.isEmpty())
            FreeImage_CreateICCProfile(bitmap.get(), profile.data(), long(profile.size()));
    }
    bool cmyk_failed = false;
    if (FIBITMAP* rgb = detail::cmyk_converted(fed, fif, flags, bitmap.get(), who, &cmyk_failed))
        bitmap.reset(rgb);
    // A line said why the file is not loaded (a decode again failed, or FreeImage's samples are
    // no picture of it): nothing of the bitmap decoded is written.
    if (cmyk_failed || (fif == FIF_TIFF && !detail::tiff_bitmap_settled(fed, bitmap.get(), who))) {
        bitmap.reset();
        said_failure = true;
        return false;
    }

    const int depth = int(FreeImage_GetBPP(bitmap.get()));
    if (!depth_accepted(depth)) {
        detail::cant_load_line(who) << ". Unsupported bits per pixel " << depth << std::endl;
        said_failure = true;
        return false;
    }
    return true;
}

bool image_freeimage::turn_allowed(const QString& who, std::uint64_t memory_bound) {
    if (!bitmap) return true;
    // The room of the file's bytes, freed, holds no bitmap made of the one decoded.
    detail::load_pixels pixels = detail::bitmap_load_pixels(bitmap.get());
    pixels.file_bytes = file_bytes;
    if (detail::turned_size_allowed(FreeImage_GetWidth(bitmap.get()),
                                    FreeImage_GetHeight(bitmap.get()), pixels, who, memory_bound))
        return true;
    release();
    refused_size = said_failure = true;
    return false;
}

bool image_freeimage::text_allowed(const QString& path, int held, std::uint64_t* text_bytes) {
    if (detail::png_text_taken(path, held, detail::line_name(path), text_bytes)) {
        if (text_bytes) *text_bytes += detail::jpeg_xmp_bytes(path, held);
        return true;
    }
    release();
    said_failure = true;
    return false;
}

void image_freeimage::finish_load(const exif_tag_map& tags, const QString& who,
                                  const char* function, int turn) {
    detail::chosen_profile chosen = detail::choose_profile(
        bitmap.get(), tags, who.isEmpty() ? QString("Image") : who, function);

    FIBITMAP* converted = normalised(bitmap.get(), turn);
    if (!converted) {
        // Every pixel type that FreeImage decodes has a conversion: one that fails found no
        // memory for its new bitmap.
        const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap.get());
        detail::cant_load_line(who)
            << (type == FIT_UNKNOWN ? ". Can't convert pixel type "
                                    : ". Out of memory while converting pixel type ")
            << int(type) << " to RGB." << std::endl;
        release();
        said_failure = true;
        return;
    }
    if (converted != bitmap.get()) bitmap.reset(converted);

    settle_profile(std::move(chosen.bytes), std::move(chosen.handle));
}

// FreeImage_ConvertTo32Bits of a 24-bit bitmap, its rows spread over the image workers: the
// same pixels (blue, green, red, 255), masks, resolution and metadata. Turned, it is the turned
// copy that correct_orientation makes, widened: without the bitmap's metadata or resolution.
FIBITMAP* detail::widened_24_to_32(FIBITMAP* src, int turn) {
    const int w = int(FreeImage_GetWidth(src)), h = int(FreeImage_GetHeight(src));
    const bool turned = turn >= 2 && turn <= 8;
    const bool swapped = turned && upright_swaps_sides(turn);
    FIBITMAP* dst = allocate_bitmap_32(swapped ? h : w, swapped ? w : h);
    if (!dst) return nullptr;
    const int rows = int(FreeImage_GetHeight(dst)), columns = int(FreeImage_GetWidth(dst));
    const auto widen = [](const BYTE* in, BYTE* out) {
        out[FI_RGBA_BLUE] = in[FI_RGBA_BLUE];
        out[FI_RGBA_GREEN] = in[FI_RGBA_GREEN];
        out[FI_RGBA_RED] = in[FI_RGBA_RED];
        out[FI_RGBA_ALPHA] = 0xFF;
    };
    const BYTE* first = FreeImage_GetBits(src);
    const std::ptrdiff_t pitch = std::ptrdiff_t(FreeImage_GetPitch(src));
    for_row_ranges(rows, [=](row_range range) {
        for (int y = range.first; y < range.end; ++y) {
            BYTE* out = FreeImage_GetScanLine(dst, y);
            if (!turned) {
                const BYTE* in = FreeImage_GetScanLine(src, y);
                for (int x = 0; x < columns; ++x, in += 3, out += 4) widen(in, out);
                continue;
            }
            for (int x = 0; x < columns; ++x, out += 4) {
                const QPoint at = upright_source_place(turn, x, y, w, h);
                widen(first + pitch * at.y() + 3 * at.x(), out);
            }
        }
    });
    if (!turned) FreeImage_CloneMetadata(dst, src);
    return dst;
}

int freeimage_format_from_suffix(const QString& path) {
    // Linux: FreeImage's wide-path calls do nothing; the narrow one takes the encoded name.
    const int ret = int(FreeImage_GetFileType(QFile::encodeName(path).constData(), 0));
    if (ret >= 0) return ret;
    const QString lower = path.toLower();
    const int dot = lower.lastIndexOf('.');
    const QString suffix = dot < 0 ? lower : lower.mid(dot + 1);
    std::cout << "ending"
              << ": " << suffix << " "
              << "(int)ret"
              << ": " << ret << " " << std::endl;
    struct entry {
        const char* suffixes[8];
        FREE_IMAGE_FORMAT format;
    };
    static const entry table[] = {
        {{"bmp"}, FIF_BMP},
        {{"ico"}, FIF_ICO},
        {{"jpg", "jpeg", "jpe", "jfif"}, FIF_JPEG},
        {{"jng"}, FIF_JNG},
        {{"koala", "koa"}, FIF_KOALA},
        {{"lbm", "iff"}, FIF_LBM},
        {{"mng"}, FIF_MNG},
        {{"pbm", "pnm"}, FIF_PBM},
        {{"pbmraw"}, FIF_PBMRAW},
        {{"pcd"}, FIF_PCD},
        {{"pcx"}, FIF_PCX},
        {{"pgm"}, FIF_PGM},
        {{"pgmraw"}, FIF_PGMRAW},
        {{"png"}, FIF_PNG},
        {{"ppm"}, FIF_PPM},
        {{"ppmraw"}, FIF_PPMRAW},
        {{"ras"}, FIF_RAS},
        {{"tga", "icb", "vda", "vst"}, FIF_TARGA},
        {{"tiff", "tif"}, FIF_TIFF},
        {{"wbmp"}, FIF_WBMP},
        {{"psd"}, FIF_PSD},
        {{"cut"}, FIF_CUT},
        {{"xbm", "bm"}, FIF_XBM},
        {{"xpm", "pm"}, FIF_XPM},
        {{"dds"}, FIF_DDS},
        {{"gif"}, FIF_GIF},
        {{"hdr"}, FIF_HDR},
        {{"faxg3", "g3"}, FIF_FAXG3},
        {{"sgi", "bw", "rgb", "rgba"}, FIF_SGI},
        {{"exr"}, FIF_EXR},
        {{"j2k", "j2c"}, FIF_J2K},
        {{"jp2", "jpf", "jpm", "jpg2", "jpx", "jpc", "mj2"}, FIF_JP2},
        {{"pfm"}, FIF_PFM},
        {{"pict", "pic", "pct"}, FIF_PICT},
        {{"raw"}, FIF_RAW},
        {{"webp"}, FIF_WEBP},
        {{"jxr", "hdp", "wdp"}, FIF_JXR},
    };
    for (const entry& e : table)
        for (const char* s : e.suffixes)
            if (s && suffix == QLatin1String(s)) return int(e.format);
    return ret;
}

}  // namespace kv
