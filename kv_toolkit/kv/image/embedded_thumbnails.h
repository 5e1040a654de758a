#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace kv::detail {

// The file's bytes as FreeImage is handed them, without the embedded thumbnails it would
// decode at whatever size they declare while it reads the main image's header, nor the
// metadata it would parse itself: in a JPEG the signatures of its Exif and XMP APP1 and JFXX
// APP0 segments changed and its APP13 segments made APP15, in a WebP the signature of its EXIF
// chunk changed, in a PNG its text chunks (which libpng would inflate) made private ones, so
// that FreeImage passes them by; in a TIFF (classic or BigTIFF) the link from its first
// directory to the next one cut, its SubIFDs counted as none, the thumbnail of its Photoshop
// resources given another ID, as in a PSD's image resources, and its IPTC tag another number
// (FreeImage's reader of it writes past its block). The program never uses those thumbnails,
// nor FreeImage's reading of the tags (the metadata tool reads them from the file); the main
// image, its ICC profile and pixels stay as they are. Other bytes are returned as they are.
// Bytes that no one else holds are changed in place; shared ones are copied at the first
// change. The positions of the bytes changed are added to *changed.
QByteArray without_embedded_thumbnails(QByteArray data,
                                       std::vector<std::uint64_t>* changed = nullptr);

}  // namespace kv::detail
