#include "kv/image/tiff_messages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kv/image/error_lines.h"

namespace kv::detail {

namespace {

// libtiff's handler type and the call that sets it, found at run time in the library that
// FreeImage brought into the process: the program does not link libtiff itself.
using tiff_handler = void (*)(const char* module, const char* format, va_list arguments);
using set_tiff_handler = tiff_handler (*)(tiff_handler);

void tiff_error(const char* module, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    if (module && std::strcmp(module, "TIFFFieldWithTag") == 0 &&
        std::strncmp(text, "Internal error, unknown tag", 27) == 0)
        return;
    error_lines() << "TIFF error";
    if (module) error_lines() << " (" << module << ")";
    error_lines() << ": " << text << std::endl;
}

}  // namespace

void route_tiff_errors() {
    if (auto set = reinterpret_cast<set_tiff_handler>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler")))
        set(&tiff_error);
}

}  // namespace kv::detail
