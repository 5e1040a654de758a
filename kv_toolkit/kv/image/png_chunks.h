#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::detail {

// The most bytes of one of the ancillary chunks that libpng reads whole (see png_chunk_refused)
// that FreeImage is handed: far above any metadata (an XMP packet swollen by an editor's
// document history, tens of MB; an ICC profile, a few MB). libpng itself takes such a chunk
// of any size up to 2^31 bytes.
constexpr std::uint64_t max_png_chunk_read_whole = std::uint64_t(256) << 20;

// A chunk of a PNG that FreeImage's reader is not handed.
struct png_chunk {
    std::string type;  // its 4 letters, or empty when they are no letters
    std::uint64_t length = 0;
    bool past_end = false;  // runs past the end of the file; else larger than allowed
};

// The first chunk of the PNG that file is, in the order libpng reads them up to IEND, that runs
// past the end of the file, or that is one of the ancillary chunks libpng reads whole into a
// buffer of its declared length (tEXt, zTXt, iTXt, pCAL, sCAL, sPLT, eXIf) and longer than
// most_read_whole. libpng allocates and clears such a chunk before it finds the file short:
// 57 bytes may declare 1 GB. A PNG cut short fails in FreeImage anyway, wherever it is cut;
// image data (IDAT) within the file is read piece by piece, whatever its length. None for a file
// that is no PNG. Reads chunk headers only, within the bytes.
std::optional<png_chunk> png_chunk_refused(
    const QByteArray& file, std::uint64_t most_read_whole = max_png_chunk_read_whole);

// Where each text chunk (tEXt, zTXt, iTXt) that libpng reads of the PNG that file is starts (its
// length field), in the file's order: those after the first IHDR (libpng refuses one before it)
// up to IEND whose data and CRC lie within the file. libpng inflates a compressed one up to 8 MB
// and keeps up to 1,000; FreeImage copies each into its bitmap. None for a file that is no PNG.
std::vector<std::uint64_t> png_text_chunks(const QByteArray& file);

// The bits a pixel of the bitmap FreeImage's PNG reader makes of the file, from its first IHDR
// and whether a tRNS chunk comes before the image data: 1, 4 or 8 (grey or a palette; 2 bits
// and transparency widened to 8), 16 (16-bit grey), 24 or 32 (RGB, with alpha or
// transparency), 48 or 64 (16-bit RGB, with alpha or transparency; grey of 16 bits with
// either). None for a file that is no PNG, or whose IHDR libpng would refuse.
std::optional<unsigned> png_bitmap_bits(const QByteArray& file);

}  // namespace kv::detail
