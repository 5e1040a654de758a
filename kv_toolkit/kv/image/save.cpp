/*
 * Writes images to files, then their metadata. A FreeImage store writes into a file_replacement's
 * descriptor, either through the toolkit's PNG encoder (codec 2 with 4-byte pixels) or through
 * FreeImage. The FreeImage route uses io functions that record the first failed write and the
 * close, and the replacement is committed only after a whole write. Other stores are copied into a
 * QImage, which Qt encodes into the same kind of replacement. image_unified::save then writes the
 * output tags with a tool_backup around them, or start_tag_write begins that tag writing for the
 * caller. Failures come back as text through the optional failure pointer, and errno carries write
 * causes between the steps.
 */
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "kv/exif/exif_pending.h"
#include "kv/image/file_replacement.h"
#include "kv/image/fpng.h"
#include "kv/image/image_unified.h"
#include "kv/image/output_tags.h"

namespace kv {

// Maps a quality to FreeImage flags. JPEG: 85 gives 4:2:2 at 85, -1 or 150 gives 100, and -5 gives
// 0. PNG: -1 gives best speed, 5 gives no compression, 55 gives level 5, and 100 or more gives
// level 9. TIFF is always LZW; other formats get 0.
int freeimage_save_flags(int format, int quality) {
    switch (format) {
        case FIF_JPEG:
            if (quality == -1 || quality > 100) return JPEG_SUBSAMPLING_422 | 100;
            return JPEG_SUBSAMPLING_422 | (quality < 0 ? 0 : quality);
        case FIF_PNG:
            if (quality == -1) return PNG_Z_BEST_SPEED;
            if (quality < 10) return PNG_Z_NO_COMPRESSION;
            return quality >= 100 ? 9 : quality / 10;
        case FIF_TIFF:
            return TIFF_LZW;
        default:
            return 0;
    }
}

namespace {

// Returns false, with the reason in *failure where the caller asks for one.
bool failed(std::string* failure, const std::string& why) {
    // A null failure pointer is allowed; the reason is then dropped.
    if (failure) *failure = why;
    return false;
}

// RGBA rows for the toolkit's PNG encoder: blue and red change places.
bool save_fast_png(const image_freeimage& image, int into, int quality) {
    const int w = image.width(), h = image.height();
    const std::size_t row_bytes = std::size_t(w) * 4;
    const std::size_t bytes = row_bytes * std::size_t(h);
    std::unique_ptr<unsigned char[]> packed(bytes ? new unsigned char[bytes] : nullptr);
    for (int y = 0; y < h; ++y) {
        const unsigned char* from = image.row(y);
        unsigned char* to = packed.get() + row_bytes * std::size_t(y);
        for (std::size_t x = 0; x < row_bytes; x += 4) {
            // Bytes 0 and 2 swap places, as from BGRA to RGBA; alpha stays where it is.
            to[x] = from[x + 2];
            to[x + 1] = from[x + 1];
            to[x + 2] = from[x];
            to[x + 3] = from[x + 3];
        }
    }
    std::vector<uint8_t> png;
    // A quality above 49 takes the single-pass encoding; 49 or less takes the two-pass one.
    if (!fpng::encode_to_memory(packed.get(), uint32_t(w), uint32_t(h), 4, png,
                                quality > 49 ? 0u : uint32_t(fpng::two_pass)))
        return false;
    for (std::size_t done = 0; done < png.size();) {
        // Loops until every byte is out, since write may take fewer bytes than asked.
        const ssize_t wrote = ::write(into, png.data() + done, png.size() - done);
        // An interrupted write is retried without counting anything as written.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write of nothing sets EIO, so the caller still finds a cause in errno.
            if (wrote == 0) errno = EIO;
            return false;
        }
        done += std::size_t(wrote);
    }
    return true;
}

// The file that FreeImage writes into through its io functions, with the cause of the first
// write that failed: FreeImage_Save checks neither the close that writes its last bytes nor
// whether a plugin checked its writes, and a full disk left a JPEG cut short as if whole.
struct checked_file {
    // save_checked opens and closes this around one save.
    std::FILE* file = nullptr;
    // Holds the errno of the first failed write or close; later failures do not overwrite it.
    int error = 0;
};

unsigned DLL_CALLCONV read_checked(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return unsigned(std::fread(buffer, size, count, static_cast<checked_file*>(handle)->file));
}

unsigned DLL_CALLCONV write_checked(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* out = static_cast<checked_file*>(handle);
    const std::size_t done = std::fwrite(buffer, size, count, out->file);
    // A short write with errno at 0 is recorded as EIO.
    if (done != count && out->error == 0) out->error = errno != 0 ? errno : EIO;
    return unsigned(done);
}

int DLL_CALLCONV seek_checked(fi_handle handle, long offset, int origin) {
    return std::fseek(static_cast<checked_file*>(handle)->file, offset, origin);
}

long DLL_CALLCONV tell_checked(fi_handle handle) {
    return std::ftell(static_cast<checked_file*>(handle)->file);
}

// FreeImage_Save with every write and the close checked; on failure errno holds the cause.
bool save_checked(FREE_IMAGE_FORMAT format, FIBITMAP* bitmap, int into, int flags) {
    // Takes a duplicate, closed on exec, so that fclose below closes the duplicate and leaves the
    // caller's descriptor open.
    const int own = ::fcntl(into, F_DUPFD_CLOEXEC, 0);
    checked_file out{own >= 0 ? ::fdopen(own, "wb") : nullptr};
    // If fdopen fails, the duplicate is closed here.
    if (!out.file && own >= 0) ::close(own);
    if (!out.file) return false;
    FreeImageIO io{read_checked, write_checked, seek_checked, tell_checked};
    const bool saved = FreeImage_SaveToHandle(format, bitmap, &io, &out, flags) != FALSE;
    // fclose flushes the stdio buffer, so a full disk may show up only here.
    if (std::fclose(out.file) != 0 && out.error == 0) out.error = errno != 0 ? errno : EIO;
    // errno carries the first cause out to the caller, which reads it right after the call.
    if (out.error != 0) errno = out.error;
    return saved && out.error == 0;
}

bool save_freeimage(const image_freeimage& image, const QString& path, int into, int quality) {
    // Linux: FreeImage's wide-path calls do nothing; the narrow ones take UTF-8.
    const FREE_IMAGE_FORMAT format =
        FreeImage_GetFIFFromFilename(QFile::encodeName(path).constData());
    FIBITMAP* own = image.get_bitmap();
    const unsigned bpp = FreeImage_GetBPP(own);
    // A 24-bit copy is made when the format cannot take this depth, and for a 32-bit non-CMYK
    // JPEG.
    const bool to_24_bits =
        !FreeImage_FIFSupportsExportBPP(format, int(bpp)) ||
        (format == FIF_JPEG && bpp == 32 && FreeImage_GetColorType(own) != FIC_CMYK);
    fi_bitmap copy;
    if (to_24_bits) {
        copy.reset(FreeImage_ConvertTo24Bits(own));
        if (!copy) return false;
        const FIICCPROFILE* profile = FreeImage_GetICCProfile(own);
        // The ICC record is copied onto the converted bitmap so the output keeps the profile.
        if (profile && profile->data && profile->size)
            FreeImage_CreateICCProfile(copy.get(), profile->data, long(profile->size));
    }
    FIBITMAP* written = copy ? copy.get() : own;
    // FreeImage writes its own bottom-up row order; the image's rows are top-down.
    FreeImage_FlipVertical(written);
    const bool ok = save_checked(format, written, into, freeimage_save_flags(format, quality));
    // errno is kept across the flip back, so the write cause survives it.
    const int write_error = errno;
    // The image's own bitmap is flipped back so its rows are top-down again; a converted copy is
    // discarded unflipped.
    if (written == own) FreeImage_FlipVertical(own);
    errno = write_error;
    return ok;
}

// The pixels of a plain or QImage store as the QImage that is saved.
template <typename Impl>
bool store_qimage(const image_unified<Impl>& image, std::shared_ptr<QImage>& out) {
    if constexpr (std::is_same_v<Impl, image_crossbreed>) {
        // This store is a QImage itself, so it is saved as a copy of that QImage.
        out = std::make_shared<QImage>(static_cast<const QImage&>(image));
        return true;
    } else {
        constexpr int n = Impl::bytes_per_pixel();
        const int w = image.width(), h = image.height();
        const QImage::Format format = n == 1   ? QImage::Format_Indexed8
                                      : n == 3 ? QImage::Format_RGB888
                                               : QImage::Format_ARGB32;
        make_qimage(out, QSize(w, h), format);
        if (!out || out->isNull()) return false;
        if (n == 1) {
            // Indexed8 needs a colour table. Entry i is the grey (i, i, i), so 1-byte pixels save
            // as grey.
            QVector<QRgb> grey(256);
            for (int i = 0; i < 256; ++i) grey[i] = qRgb(i, i, i);
            out->setColorTable(grey);
        }
        // Copies w * n bytes per row, leaving any padding of the QImage's scanlines aside.
        for (int y = 0; y < h; ++y) std::memcpy(out->scanLine(y), image.row(y), std::size_t(w) * n);
        return true;
    }
}

}  // namespace

bool image_freeimage::save(const QString& path, int quality, int codec,
                           std::string* failure) const {
    if (!bitmap) return failed(failure, "there is no image");
    file_replacement output(path);
    // commit runs only after a successful save_into, so a failed write never replaces the file at
    // path.
    return save_into(output, path, quality, codec, failure) &&
           (output.commit() || failed(failure, output.failure()));
}

bool image_freeimage::save_into(file_replacement& output, const QString& path, int quality,
                                int codec, std::string* failure) const {
    if (!bitmap) return failed(failure, "there is no image");
    if (!output.ok()) return failed(failure, output.failure());
    // The encoders write through the C library: a failed write leaves its reason in errno, and
    // the encoder's own line about it says no more than that reason.
    errno = 0;
    bool written = false;
    int write_error = 0;
    std::string encoder_lines;
    {
        // Encoder lines are held while the encoder runs, so they can be dropped when a write cause
        // explains the failure.
        const detail::error_line_hold hold;
        // codec 2 with 4-byte pixels takes the toolkit's PNG encoder; anything else goes through
        // FreeImage, which picks the format from path.
        written = codec == 2 && bytes_per_pixel() == 4
                      ? save_fast_png(*this, output.descriptor(), quality)
                      : save_freeimage(*this, path, output.descriptor(), quality);
        // errno was zeroed before the encoder ran, so a non-zero value here comes from this save.
        write_error = errno;
        encoder_lines = hold.text();
    }
    // With a write cause, the reason is strerror's text, such as No space left on device, and the
    // held encoder lines are not passed on.
    if (!written && write_error != 0) return failed(failure, std::strerror(write_error));
    detail::error_lines() << encoder_lines;
    // Without a cause, the encoder lines have gone to the error lines and the failure is reported
    // generically.
    if (!written) return failed(failure, "the encoder failed");
    return true;
}

bool image_freeimage::save(const QString& path, std::string, int quality, int codec,
                           std::string* failure) const {
    // The format argument is not used; FreeImage takes the format from the path.
    return save(path, quality, codec, failure);
}

template <typename Impl>
bool image_unified<Impl>::save(const QString& path, std::string format, int quality, int codec,
                               bool copy_own_tags, bool reset_orientation, bool skip_metadata,
                               bool* tags_ok, std::string* failure) const {
    // Cleared first, so every early return reports the tags as not written.
    if (tags_ok) *tags_ok = false;
    const int w = this->width(), h = this->height();
    if (w <= 0 && h <= 0) return failed(failure, "there is no image");
    bool written = false;
    if constexpr (std::is_same_v<Impl, image_freeimage>) {
        // The FreeImage store commits its own replacement.
        written = Impl::save(path, format, quality, codec, failure);
    } else {
        std::shared_ptr<QImage> image;
        file_replacement output(path);
        if (!output.ok()) return failed(failure, output.failure());
        // QImage takes the format from the name where none is given.
        const QByteArray named_format =
            format.empty() ? QFileInfo(path).suffix().toLatin1() : QByteArray(format.c_str());
        QFile into;
        // The QFile writes into the replacement's descriptor and leaves closing it to the
        // replacement; the flush makes Qt's buffered bytes reach it before the commit.
        if (!store_qimage(*this, image) ||
            !into.open(output.descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
            !image->save(&into, named_format.constData(), quality) || !into.flush())
            return failed(failure, "the encoder failed");
        // Committed only after encoding and flushing succeed.
        written = output.commit() || failed(failure, output.failure());
    }
    if (!written) return false;
    // skip_metadata counts as the tags being written.
    if (skip_metadata) {
        if (tags_ok) *tags_ok = true;
        return true;
    }
    // The backup made around writing the tags is removed afterwards, if one was made.
    const detail::tool_backup backup(path);
    const bool tags_written =
        detail::write_output_tags(metadata, path, copy_own_tags, reset_orientation, w, h);
    backup.remove_if_made();
    if (tags_ok) *tags_ok = tags_written;
    // A saved image returns true even when the tags failed; tags_ok carries that result.
    return true;
}

template <typename Impl>
tag_write image_unified<Impl>::start_tag_write(const QString& path, bool copy_own_tags,
                                               bool reset_orientation, const QString& tags_file,
                                               const exif_tag_map& file_tags,
                                               const QString& tags_reach,
                                               const QString& output_reach,
                                               const QString& output_folder) const {
    // Written through its descriptor the output has no backup beside it to remove, and its
    // folder's path may lead elsewhere by now.
    detail::tool_backup backup(output_reach.isEmpty() ? path : QString());
    // The backup travels with the tag_write, which owns it from here on.
    return tag_write(detail::start_output_tags(metadata, path, copy_own_tags, reset_orientation,
                                               this->width(), this->height(), tags_file, file_tags,
                                               tags_reach, output_reach, output_folder),
                     std::move(backup));
}

#define KV_INSTANTIATE(...)                                                                     \
    template bool image_unified<__VA_ARGS__>::save(const QString&, std::string, int, int, bool, \
                                                   bool, bool, bool*, std::string*) const;      \
    template tag_write image_unified<__VA_ARGS__>::start_tag_write(                             \
        const QString&, bool, bool, const QString&, const exif_tag_map&, const QString&,        \
        const QString&, const QString&) const;
// Instantiated for every store type.
KV_FOR_EACH_IMAGE_STORE(KV_INSTANTIATE)
#undef KV_INSTANTIATE

}  // namespace kv
