#pragma once

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include <functional>

#include "kv/decoder/file_origin.h"
#include "kv/image/handles.h"

namespace kv::detail {

// Whether FreeImage decodes the format in this process: JPEG and PNG, whose codecs are
// maintained and fuzzed. Every other format is decoded in a decoder process of its own, where a
// damaged or forged file can crash, hang or exhaust only that process.
bool decoded_in_process(FREE_IMAGE_FORMAT format);

// The file's bytes decoded by FreeImage with the flags, as FreeImage_LoadFromMemory gives them
// (rows bottom-up; top-down when flipped, as FreeImage_FlipVertical turns them), or none. The size
// the file declares is checked first, with one line naming who when it is refused (*refused set
// then), as is whether the file's bytes can hold it (bytes_hold_declared). The codec's lines go to
// the image layer's standard error; a decoder process that is ended gets one line naming who and
// what ended it. *said is set where a line named who (a refusal, a damaged file, an ended decoder).
// A decoder process maps the file of origin where one is given, in place of a copy of the bytes.
// A decoder process's bitmap is handed to answer_allowed, where given, as a header without
// pixels before any of them is read into this process: false refuses it after answer_allowed's
// own line (*refused and *said set).
fi_bitmap decode_with_freeimage(const QByteArray& file, FREE_IMAGE_FORMAT format, int flags,
                                bool flipped, const QString& who, bool* refused = nullptr,
                                bool* said = nullptr, const decoder::file_origin* origin = nullptr,
                                const std::function<bool(FIBITMAP*)>& answer_allowed = {});

}  // namespace kv::detail
