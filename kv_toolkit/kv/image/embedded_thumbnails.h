#pragma once

#include <QByteArray>

namespace kv::detail {

// The file's bytes as FreeImage is handed them: in a JPEG the signatures of its Exif APP1 and
// JFXX APP0 segments, in a WebP that of its EXIF chunk, changed so that FreeImage passes them
// by; in a TIFF the link from its first directory to the next one cut. FreeImage decodes the
// thumbnail they carry (a TIFF's second page) at whatever size it declares, while it reads the
// main image's header; the program never uses that thumbnail, nor FreeImage's own reading of the
// tags (the metadata tool reads them). Other bytes are returned as they are. Bytes that no one
// else holds are changed in place; shared ones are copied at the first change.
QByteArray without_embedded_thumbnails(QByteArray data);

}  // namespace kv::detail
