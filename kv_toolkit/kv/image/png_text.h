#pragma once

// A PNG's chunks as the metadata tool reads them: what its compressed chunks inflate to, and its
// XMP packet.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kv::detail {

// The most bytes that one compressed chunk of a PNG may inflate to (libpng's own bound on a
// chunk it inflates), and all of them together, before the metadata tool is handed the file. The
// tool inflates each whole, at the tags' read and again at their copy: its read takes some 2
// bytes of memory for each byte inflated, its copy 20 (into XMP) to 60 (into a JPEG comment),
// and 0.6 s a MB.
constexpr std::uint64_t max_png_inflated_chunk = 8000000;
constexpr std::uint64_t max_png_inflated_text = 16000000;

// A file's bytes read where they are needed: from an open file (its size when made), or from
// bytes in memory, which outlive this.
class file_pieces {
public:
    explicit file_pieces(int descriptor);
    explicit file_pieces(const QByteArray& bytes);

    std::uint64_t size() const { return length; }
    // The n bytes at `at` into `into`; false when they are not all there.
    bool read(std::uint64_t at, void* into, std::size_t n) const;
    // How many reads were asked of it: what a walk of the file costs.
    std::uint64_t reads() const { return reads_asked; }

private:
    mutable std::uint64_t reads_asked = 0;
    int descriptor = -1;
    const QByteArray* bytes = nullptr;
    std::uint64_t length = 0;
};

// The compressed chunk that takes what the file's compressed chunks inflate to past a bound.
struct png_inflation {
    std::string type;     // its 4 letters
    bool in_all = false;  // past the bound on all the chunks; else on the one
};

// The metadata tool walks a PNG (an MNG or JNG too) from its signature to the end of the file,
// past IEND and whatever the CRCs, and inflates every zTXt, iCCP, compressed iTXt and
// compressed eXIf chunk whole (in its read and again in its copy), and inflates compressed
// eXIf again where what it inflated to is compressed eXIf itself, at every level: the first
// chunk whose inflated bytes (at one level) pass most_a_chunk, or take those of all of them past
// most_in_all. Each is inflated here piece by piece, up to the bound. None for a file of no such
// signature. *text_bytes (unless null) receives the bytes of the text and Exif chunks (tEXt, zTXt,
// iTXt, iCCP, eXIf) that the tool reads whole, those it inflates as inflated (of one refused, up
// to the bound); its other chunks add nothing.
std::optional<png_inflation> png_inflation_refused(
    const file_pieces& file, std::uint64_t most_a_chunk = max_png_inflated_chunk,
    std::uint64_t most_in_all = max_png_inflated_text, std::uint64_t* text_bytes = nullptr);

// False, after one line naming who, for a file whose compressed chunks png_inflation_refused
// refuses; read from the open file, or from path where it is -1. *text_bytes (unless null) as
// png_inflation_refused gives it.
bool png_text_taken(const QString& path, int descriptor, const QString& who,
                    std::uint64_t* text_bytes = nullptr);

// The XMP packet of the first text chunk of the keyword "XML:com.adobe.xmp" (an iTXt, or a tEXt
// or zTXt) that the tool walks to (png_inflation_refused) and whose text can be had: as stored,
// or inflated whole where compressed, whatever an iTXt's language field says (the tool reads no
// XMP of one whose language is not empty). Empty for none, and for one longer than most.
// *read_by_tool (unless null) tells whether the tool reads that chunk's packet as XMP itself:
// it is not an iTXt of a language.
QByteArray png_xmp_packet(const file_pieces& file, std::uint64_t most = max_png_inflated_chunk,
                          bool* read_by_tool = nullptr);

}  // namespace kv::detail
