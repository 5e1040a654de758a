// libFuzzer target of the program's own readers of file bytes, which run on every file before
// (or instead of) a decoder: the thumbnail hiding, the TIFF directory reader and what the CMYK
// check takes from it, the embedded-profile reader of PNG and JPEG 2000, the readers of the
// sizes that headers declare, the walks of a PNG's chunks, what its compressed chunks inflate to
// and its XMP packet, the bytes of a JPEG's XMP. Whatever the bytes, none of them reads outside
// them; the hiding keeps the size, and leaves bytes it was handed shared (a caller's) as they are.
#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "kv/image/declared_size.h"
#include "kv/image/embedded_profile.h"
#include "kv/image/embedded_thumbnails.h"
#include "kv/image/error_lines.h"
#include "kv/image/jpeg_xmp.h"
#include "kv/image/least_bytes.h"
#include "kv/image/png_chunks.h"
#include "kv/image/png_text.h"
#include "kv/image/tiff_directory.h"
#include "qstring_output_stub.h"

namespace {

void read_tiff_directory(const QByteArray& bytes) {
    const kv::detail::tiff_first_directory directory(bytes);
    std::uint64_t sum = directory.number(directory.next_link(), directory.link_size());
    for (std::uint64_t i = 0; i < directory.entry_count(); ++i) {
        sum += directory.tag(i) + directory.type(i);
        const std::uint64_t count = directory.value_count(i);
        const std::uint64_t at = directory.values_at(i, count);
        if (at != kv::detail::tiff_first_directory::none && !directory.within(at, count))
            std::abort();
        sum += directory.number(at, 8);
    }
    const kv::detail::tiff_samples samples = kv::detail::first_directory_samples(bytes);
    // A tag left out, or of a type libtiff does not read it from, has its default.
    if (samples.samples == kv::detail::tiff_first_directory::none ||
        samples.bits == kv::detail::tiff_first_directory::none ||
        samples.format == kv::detail::tiff_first_directory::none)
        std::abort();
    if (sum == 1 && samples.separated && samples.tiled) std::abort();  // keeps the reads
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t(1) << 24)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    // Shared with this copy: the hiding changes its own copy only.
    const QByteArray fed = kv::detail::without_embedded_thumbnails(bytes);
    if (fed.size() != bytes.size() || std::memcmp(bytes.constData(), data, size) != 0) std::abort();
    // Handed over alone: changed in place, to the same bytes.
    if (kv::detail::without_embedded_thumbnails(QByteArray(bytes.constData(), bytes.size())) != fed)
        std::abort();

    read_tiff_directory(bytes);
    read_tiff_directory(fed);

    // The sizes the headers declare, as every format; and those the program reads before a
    // decode, with the bytes bound's readers.
    for (int format = 0; format <= FIF_JXR; ++format) {
        if (const auto size = kv::detail::declared_size(bytes, FREE_IMAGE_FORMAT(format)))
            if (size->width == 0 || size->height == 0) std::abort();
        if (const auto read = kv::detail::header_declared_size(bytes, FREE_IMAGE_FORMAT(format)))
            if (read->size.width == 0 || read->size.height == 0) std::abort();
    }

    // A chunk refused within the file is one read whole, longer than the bound (a small one
    // too, for the fuzzer to reach it).
    for (const std::uint64_t bound : {std::uint64_t(16), kv::detail::max_png_chunk_read_whole})
        if (const auto chunk = kv::detail::png_chunk_refused(bytes, bound))
            if (!chunk->past_end && (chunk->length <= bound || chunk->type.size() != 4))
                std::abort();

    // The text chunks found follow one another, each whole within the file.
    std::uint64_t after_last = 8;
    for (const std::uint64_t at : kv::detail::png_text_chunks(bytes)) {
        if (at < after_last || at + 12 > std::uint64_t(size)) std::abort();
        const auto* chunk = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
        const std::uint64_t length =
            std::uint64_t(chunk[0]) << 24 | chunk[1] << 16 | chunk[2] << 8 | chunk[3];
        const bool text = std::memcmp(chunk + 4, "tEXt", 4) == 0 ||
                          std::memcmp(chunk + 4, "zTXt", 4) == 0 ||
                          std::memcmp(chunk + 4, "iTXt", 4) == 0;
        if (at + 12 + length > std::uint64_t(size) || !text) std::abort();
        after_last = at + 12 + length;
    }

    // The compressed chunks inflated up to the bounds (small ones too, for the fuzzer to pass
    // them); a chunk refused is one the tool inflates, the XMP packet no longer than asked for.
    const kv::detail::file_pieces pieces(bytes);
    for (const std::uint64_t bound : {std::uint64_t(16), std::uint64_t(4096)}) {
        if (const auto refused = kv::detail::png_inflation_refused(pieces, bound, 2 * bound))
            if (refused->type.size() != 4 || std::memchr("zieIEZ", refused->type[0], 6) == nullptr)
                std::abort();
        if (std::uint64_t(kv::detail::png_xmp_packet(pieces, bound).size()) > bound) std::abort();
    }

    // The segments of a JPEG that the tool parses as XMP lie within it.
    if (kv::detail::jpeg_xmp_bytes(pieces) > std::uint64_t(size)) std::abort();

    // The pixel type FreeImage decodes a PNG to: one of its bitmaps' depths.
    if (const auto bits = kv::detail::png_bitmap_bits(bytes))
        if (*bits == 0 || *bits > 64 || (64 % *bits != 0 && *bits != 24 && *bits != 48))
            std::abort();

    // A damaged profile is reported in a line; the lines are held, not written.
    const kv::detail::error_line_hold hold;
    for (FREE_IMAGE_FORMAT format : {FIF_PNG, FIF_JP2}) {
        const QByteArray profile = kv::detail::embedded_icc_profile(bytes, format, "fuzz");
        if (!profile.isEmpty() && profile.size() < 132) std::abort();
    }
    return 0;
}
