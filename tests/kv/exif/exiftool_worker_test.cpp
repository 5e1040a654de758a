#include <gtest/gtest.h>

#include "exif_fixtures.h"
#include "kv/exif/exiftool_worker.h"

TEST(exiftool_worker, markers) {
    EXPECT_EQ(kv::exiftool_worker::execute_marker(0), QByteArray("\n-execute0\n"));
    EXPECT_EQ(kv::exiftool_worker::execute_marker(1234), QByteArray("\n-execute1234\n"));
    EXPECT_EQ(kv::exiftool_worker::execute_marker(-7), QByteArray("\n-execute-7\n"));
    EXPECT_EQ(kv::exiftool_worker::ready_marker(42), QByteArray("{ready42}"));
}

// The marker ends a command only as a line of its own, with or without a carriage return.
TEST(exiftool_worker, ready_marker_table) {
    struct case_t {
        QByteArray buffer;
        int position;
        int end;
    };
    const case_t cases[] = {
        {"{ready3}\n", 0, 9},
        {"{ready3}\r\n", 0, 10},
        {"-A=1\n{ready3}\n", 5, 14},
        {"-A=1\r\n{ready3}\r\nrest", 6, 16},
        {"-Comment={ready3}\n", -1, 0},             // inside a value
        {"-Comment={ready3}\n{ready3}\n", 18, 27},  // the real one follows
        {"{ready3}x\n", -1, 0},
        {"{ready3} \n", -1, 0},
        {"{ready3}", -1, 0},     // its line end has not arrived
        {"{ready3}\r", -1, 0},   // nor here
        {"{ready33}\n", -1, 0},  // another command's marker
        {"{ready}\n{ready\n3}\n", -1, 0},
        {"", -1, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.buffer.toStdString());
        int end = 0;
        EXPECT_EQ(kv::exiftool_worker::find_ready_marker(c.buffer, "{ready3}", &end), c.position);
        if (c.position >= 0) {
            EXPECT_EQ(end, c.end);
        }
    }
}
