/*
 * Holds the two suffix pattern lists as function-local statics, built once on the first call and
 * returned by reference. is_raw_suffix tells whether a bare suffix is a camera-RAW one by matching
 * it against the RAW list.
 */
#include "kv/image/name_filters.h"

namespace kv {

const QStringList& image_name_filters() {
    static const QStringList filters = {
        "*.png", "*.jpg", "*.jpeg", "*.jif",  "*.jfif", "*.jfi",   "*.jpe", "*.gif",
        "*.bmp", "*.tif", "*.tiff", "*.psd",  "*.tga",  "*.targa", "*.jp2", "*.j2k",
        "*.j2c", "*.ico", "*.hdr",  "*.cut",  "*.dds",  "*.exr",   "*.g3",  "*.iff",
        "*.lbm", "*.jng", "*.jxr",  "*.wdp",  "*.hdp",  "*.koa",   "*.mng", "*.pbm",
        "*.pcd", "*.pcx", "*.pfm",  "*.pgm",  "*.pct",  "*.pict",  "*.pic", "*.ppm",
        "*.ras", "*.sgi", "*.wap",  "*.wbmp", "*.wbm",  "*.webp",  "*.xbm", "*.xpm"};
    return filters;
}

const QStringList& raw_image_name_filters() {
    static const QStringList filters = {
        "*.3fr", "*.arw", "*.bay", "*.bmq", "*.cap", "*.cine", "*.cr2", "*.crw", "*.cs1",
        "*.dc2", "*.dcr", "*.dng", "*.drf", "*.dsc", "*.erf",  "*.fff", "*.hdr", "*.ia",
        "*.iiq", "*.k25", "*.kc2", "*.kdc", "*.mdc", "*.mef",  "*.mos", "*.mrw", "*.nef",
        "*.nrw", "*.orf", "*.pef", "*.ptx", "*.pxn", "*.qtk",  "*.raf", "*.raw", "*.rdc",
        "*.rw2", "*.rwz", "*.sr2", "*.srf", "*.sti", "*.x3f"};
    return filters;
}

bool is_raw_suffix(const QString& suffix) {
    // mid(2) drops the "*.", so "*.nef" compares as "nef"; the match is case-sensitive, so "NEF"
    // matches only once lowered, as take_suffix_flags does, and "hdr" counts as RAW.
    for (const QString& pattern : raw_image_name_filters())
        if (pattern.mid(2) == suffix) return true;
    return false;
}

}  // namespace kv
