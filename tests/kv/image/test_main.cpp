#include <gtest/gtest.h>

#include <QApplication>

#include "kv/exif/exiftool.h"
#include "kv/image/store_crossbreed.h"

// Too-large images must fail cleanly: under AddressSanitizer a refused malloc returns null as
// libc's does (ASAN_OPTIONS still overrides this default).
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

// A QApplication for the Qt-backed stores; no test may wait on a modal box.
int main(int argc, char** argv) {
    // Test discovery runs the executable without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::set_image_out_of_memory_reporter([](int, int) {});
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    kv::exiftool::shutdown_if_started();
    return result;
}
