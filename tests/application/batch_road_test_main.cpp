// Runs the road tests in a QApplication (the metadata bridge waits in its event loop), with the
// real exiftool, headless.
#include <gtest/gtest.h>

#include <QApplication>

#include "kv/exif/exiftool.h"

int main(int argc, char** argv) {
    // Headless also when the test list is read without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    kv::exiftool::shutdown_if_started();
    return result;
}
