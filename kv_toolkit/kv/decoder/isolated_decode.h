#pragma once

#include <FreeImage.h>

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <string>

#include "kv/decoder/file_origin.h"
#include "kv/image/handles.h"

namespace kv::decoder {

// The size limit the decoder applies to the size a header declares, and the pixels of a size
// read from the header before the start (0 where none was), from which the time bound follows;
// without one, from max_pixels, which the program then bounds by the file's bytes. Nothing the
// decoder reads itself moves a bound.
struct decode_request {
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    int flags = 0;
    std::uint64_t max_pixels = 0;
    std::uint64_t max_bitmap_bytes = 0;
    std::uint64_t known_pixels = 0;
    // The size read from the header before the start, where this process reads the format's
    // header (0 where it does not): the decoder's bitmap has that size where it is exact, else
    // (the largest bitmap the format's load allocates) it is no larger.
    std::uint64_t declared_width = 0;
    std::uint64_t declared_height = 0;
    bool declared_exact = false;
    // The most bytes a pixel of the decoder's bitmap takes, where the header read here gives its
    // pixel type (a TIFF's samples, bits and sample format), within the largest of the format's
    // reader; 0 where it does not: that largest counts.
    std::uint64_t pixel_bytes = 0;
    // The memory a load is held to, half of the machine's: the decoder's address space is
    // capped within it. 0 for none.
    std::uint64_t memory_bound = 0;
    // The bitmap's rows top-down, as FreeImage_FlipVertical turns FreeImage's.
    bool flipped = false;
    file_origin origin;
    // Asked of an answer with pixels that holds together, before any of them is read or copied
    // into this process: a header without pixels of the answer's type, bits and size. False
    // refuses the answer (answer_refused); none takes every answer.
    std::function<bool(FIBITMAP* header)> answer_allowed;
};

struct isolated_result {
    // The bitmap as FreeImage's load gives it (rows bottom-up unless flipped was asked for),
    // with its palette, transparency,
    // resolution and ICC profile; a header without pixels for FIF_LOAD_NOPIXELS. None when the
    // decode failed.
    fi_bitmap bitmap;
    // The decoder's words where it gave no bitmap and no other failure: "the decoder said: "
    // and its last line (FreeImage's or libtiff's), cut short and escaped; empty otherwise.
    std::string lines;
    // The header declared a size beyond the limit; the decoder stopped there.
    bool size_refused = false;
    // answer_allowed refused the answer: none of its pixels was read, and the decoder is ended.
    bool answer_refused = false;
    std::uint64_t declared_width = 0;
    std::uint64_t declared_height = 0;
    // What ended a decoder that gave no answer: "was ended by signal SIGSEGV", "ran out of
    // memory (it may map 448 MB)", "was ended by its lock-down, at a system call ... (SIGSYS)",
    // "did not finish in 40 s", "was ended as the program stopped" (stop_within), "could not be
    // started: ...", "gave an answer that does not hold together" (one that failed a check; the
    // decoder is ended); empty when it answered.
    std::string failure;
};

// Decodes the file's bytes in a decoder process of its own: locked down, its mapped memory
// and result memory capped by the size read from the header before the start, in the pixel type
// the header gives or else the largest the format's reader gives (without a size, by max_pixels
// in that type), and what it needs itself, its mapped memory never past memory_bound; ended
// when it passes its time bound. Its answer is held to a pixel type the format's reader gives.
// Thread-safe; decodes of several threads run side by side.
isolated_result decode_isolated(const QByteArray& file, const decode_request& request);

// The program is stopping: a decode not answered within ms from now is ended then, and fails
// ("was ended as the program stopped"), as does every decode begun after that. The earliest
// stop counts. Thread-safe.
void stop_within(int ms);

// Starts the decoders that decode_isolated takes ahead, where it has not: a batch calls it at
// its start, so that its first file finds a decoder whose libraries are loaded.
void start_decoders_ahead();

// The time bound of a decode of a file whose header declares that many pixels (0 where it
// declares none), in seconds: more than any real file of that size needs in the slowest format.
// KV_DECODE_SECONDS in the environment sets it for every decode.
int decode_seconds(std::uint64_t pixels);

}  // namespace kv::decoder
