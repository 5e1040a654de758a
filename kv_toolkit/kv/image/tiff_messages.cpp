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

void tiff_line(const char* module, const char* kind, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    if (!*kind && module && std::strcmp(module, "TIFFFieldWithTag") == 0 &&
        std::strncmp(text, "Internal error, unknown tag", 27) == 0)
        return;
    if (module) error_lines() << module << ": ";
    error_lines() << kind << text << std::endl;
}

void tiff_error(const char* module, const char* format, va_list arguments) {
    tiff_line(module, "", format, arguments);
}

void tiff_warning(const char* module, const char* format, va_list arguments) {
    tiff_line(module, "Warning, ", format, arguments);
}

}  // namespace

void route_tiff_errors() {
    if (auto set = reinterpret_cast<set_tiff_handler>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler")))
        set(&tiff_error);
    if (auto set = reinterpret_cast<set_tiff_handler>(dlsym(RTLD_DEFAULT, "TIFFSetWarningHandler")))
        set(&tiff_warning);
}

}  // namespace kv::detail
