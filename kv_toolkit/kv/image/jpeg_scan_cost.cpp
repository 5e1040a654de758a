/*
 * Limits the work of libjpeg's arithmetic decoder on a walked JPEG. jpeg_decodes counts how many
 * times the pixels are decoded. jpeg_arithmetic_scans_allowed multiplies the walk's scan blocks by
 * that count, and refuses the file only when the product exceeds both the floor and
 * max_arithmetic_passes times the frame's blocks. Huffman-coded files and walks without a frame
 * always pass.
 */
#include "kv/image/jpeg_scan_cost.h"

#include <ostream>

#include "kv/image/embedded_profile.h"
#include "kv/image/error_lines.h"
#include "kv/image/store_freeimage.h"

namespace kv::detail {

std::uint64_t jpeg_decodes(const jpeg_markers& walked, const QByteArray& file) {
    return walked.frame && walked.frame->components == 4 && jpeg_holds_cmyk_profile(file, walked)
               ? 2
               : 1;
}

bool jpeg_arithmetic_scans_allowed(const jpeg_markers& walked, const QByteArray& file,
                                   const QString& who, std::uint64_t floor) {
    if (!walked.frame || !arithmetic_coded(*walked.frame)) return true;
    const std::uint64_t decodes = jpeg_decodes(walked, file);
    const std::uint64_t blocks = walked.scan_blocks * decodes;
    const std::uint64_t frame_blocks = jpeg_frame_blocks(*walked.frame);
    // Either bound alone lets the file through. For example, a 1000-block frame whose scans decode
    // 20,000,000 blocks is over the default floor of 16,777,216 and over 12,000, so it is refused.
    if (blocks <= floor || blocks <= max_arithmetic_passes * frame_blocks) return true;
    // The pass count is rounded up, so the example reports (20,000,000 + 999) / 1000 = 20000
    // times.
    cant_load_line(who) << ". Its " << walked.scans << " arithmetic-coded scans"
                        << (decodes > 1 ? ", decoded twice for its CMYK profile," : "")
                        << " would decode its " << frame_blocks << " blocks "
                        << (blocks + frame_blocks - 1) / frame_blocks
                        << " times over, more than the " << max_arithmetic_passes
                        << " the JPEG decoder takes." << std::endl;
    return false;
}

}  // namespace kv::detail
