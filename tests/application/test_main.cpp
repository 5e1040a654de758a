// Runs the application tests in a QApplication whose settings, desktop and cache folders live in
// a temporary home folder.
#include <gtest/gtest.h>

#include <QApplication>

#include "test_environment.h"

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    use_test_home(home);
    // GoogleTest takes its own flags first: the main window reads what is left as files.
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
