#pragma once

#include <FreeImage.h>

#include <ostream>
#include <sstream>
#include <string>

namespace kv {

// FreeImage's messages as image-layer lines.
void freeimage_error_handler(FREE_IMAGE_FORMAT fif, const char* message);

}  // namespace kv

namespace kv::detail {

// The image layer's standard error on the calling thread: std::cerr, or the text that an
// error_line_hold on this thread collects.
std::ostream& error_lines();

// While it lives, the image layer's lines for standard error on this thread are collected
// instead of written (a load ahead says nothing until its file's turn).
class error_line_hold {
public:
    error_line_hold();
    ~error_line_hold();
    error_line_hold(const error_line_hold&) = delete;
    error_line_hold& operator=(const error_line_hold&) = delete;

    std::string text() const { return held.str(); }

private:
    std::ostringstream held;
    std::ostream* previous;
};

// While it lives (the outermost one on this thread), FreeImage's messages on this thread are
// few: a message that repeats the one before it is counted, its count said in a line after it;
// past the first few messages the rest are counted, their count said in a line at its end.
class freeimage_message_run {
public:
    freeimage_message_run();
    ~freeimage_message_run();
    freeimage_message_run(const freeimage_message_run&) = delete;
    freeimage_message_run& operator=(const freeimage_message_run&) = delete;

private:
    bool outermost;
};

}  // namespace kv::detail
