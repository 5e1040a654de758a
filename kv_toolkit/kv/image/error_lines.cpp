#include "kv/image/error_lines.h"

#include <iostream>

#include "kv/foundation/escaped_name.h"

namespace kv {

void freeimage_error_handler(FREE_IMAGE_FORMAT fif, const char* message) {
    const char* name = fif == FIF_UNKNOWN ? "Unknown" : FreeImage_GetFormatFromFIF(fif);
    detail::error_lines() << std::endl
                          << "FreeImage Error (fif=" << int(fif)
                          << ", format=" << (name ? name : "Unknown") << " Format): '"
                          << escaped_message(message ? message : "") << "'" << std::endl;
}

}  // namespace kv

namespace kv::detail {

namespace {

thread_local std::ostream* holding = nullptr;

}  // namespace

std::ostream& error_lines() {
    return holding ? *holding : std::cerr;
}

error_line_hold::error_line_hold() : previous(holding) {
    holding = &held;
}

error_line_hold::~error_line_hold() {
    holding = previous;
}

}  // namespace kv::detail
