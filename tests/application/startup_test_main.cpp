// Runs the start-up tests in the program's own application object, in a temporary home folder.
#include <gtest/gtest.h>

#include "application.h"
#include "main_window.h"
#include "test_environment.h"

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    use_test_home(home);
    ::testing::InitGoogleTest(&argc, argv);
    kv::application<MainWindow> app(argc, argv);
    return RUN_ALL_TESTS();
}
