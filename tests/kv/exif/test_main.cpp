/*
 * Starts the Qt application, then runs the bridge child when its flag comes first, else every
 * gtest test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>

#include "exif_fixtures.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], exif_test::bridge_child_flag) == 0) {
        return exif_test::run_bridge_child();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
