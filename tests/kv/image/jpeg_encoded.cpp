/*
 * Encodes a picture of noise with libjpeg into a memory buffer, under the coding options given,
 * and returns the file as a string. The colour space is set first and jpeg_set_defaults is called
 * on it; quality, arithmetic coding, progression and restarts then override those defaults before
 * compression starts. The ICC profile is written after jpeg_start_compress and before the first
 * scanline.
 */
#include "jpeg_encoded.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// libjpeg's header needs stdio's FILE first.
#include <jpeglib.h>

namespace jpeg_encoded {

std::string noise(const coding& c) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard error manager ends the process on a libjpeg error, so no recovery path follows.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(c.width);
    info.image_height = JDIMENSION(c.height);
    info.input_components = c.components;
    info.in_color_space = c.components == 1   ? JCS_GRAYSCALE
                          : c.components == 4 ? JCS_CMYK
                                              : JCS_RGB;
    // jpeg_set_defaults depends on in_color_space, so the colour space is set before it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    info.arith_code = c.arithmetic ? TRUE : FALSE;
    if (c.progressive) jpeg_simple_progression(&info);
    // restart_interval counts MCUs, so 1 puts a marker after every MCU.
    if (c.restarts) info.restart_interval = 1;
    jpeg_start_compress(&info, TRUE);
    if (!c.icc.empty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(c.icc.data()),
                               unsigned(c.icc.size()));
    std::mt19937 random(7);
    std::vector<JSAMPLE> row(std::size_t(c.width) * std::size_t(c.components));
    while (info.next_scanline < info.image_height) {
        for (JSAMPLE& sample : row) sample = JSAMPLE(random());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The encoded bytes are copied into the string before the buffer that libjpeg allocated
    // through jpeg_mem_dest is freed.
    const std::string file(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return file;
}

}  // namespace jpeg_encoded
