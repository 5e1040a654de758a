// The response is what the caller's thread and the worker's thread share: its flags order the
// hand-over of the output, and its holds decide which thread deletes it.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

#include "kv/exif/exif_response.h"

TEST(exif_response_threads, answer_from_another_thread) {
    for (int i = 0; i < 200; ++i) {
        kv::exif_response response;
        std::thread worker([&] {
            response.output = QByteArray("-Comment=") + QByteArray::number(i) + "\n";
            response.emit_ready();
        });
        ASSERT_TRUE(response.wait(60000));
        EXPECT_EQ(response.output, QByteArray("-Comment=") + QByteArray::number(i) + "\n");
        worker.join();
    }
}

TEST(exif_response_threads, failure_from_another_thread) {
    kv::exif_response response;
    std::thread worker([&] { response.fail(); });
    EXPECT_FALSE(response.wait(60000));
    worker.join();
    EXPECT_TRUE(response.failed);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
