/*
 * Checks that a failing kv::assert_impl throws a std::string naming the expression, file, line and
 * function, and that KV_ASSERT fills these in from its call site. It also checks that
 * kv::exception writes its message to stderr when it is constructed. Because of that, even an
 * exception that ends the process from a worker thread leaves its text behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kv/foundation/assert.h"
#include "kv/foundation/exception.h"

namespace {

// Calls assert_impl with a fixed file, line and signature and returns whatever std::string it
// throws. A passing assert returns the placeholder, which differs from every real message.
std::string thrown_text(bool condition, const char* expression) {
    try {
        kv::assert_impl(condition, "../kv_toolkit/kv/image/image_simple.h", 1021,
                        "T& kv::image_freeimage::get(int, int)", expression);
    } catch (const std::string& text) {
        return text;
    }
    return "<nothing thrown>";
}

template <typename T>
int checked_size() {
    // For int this is 4 and the assert passes. The test below expects short to fail it.
    int bpp = sizeof(T);
    // The expression text is part of the message.
    // clang-format off
    KV_ASSERT(bpp==4);
    // clang-format on
    return bpp;
}

}  // namespace

TEST(assert_impl, true_condition_does_nothing) {
    EXPECT_NO_THROW(kv::assert_impl(true, "f", 1, "g", "x"));
    EXPECT_EQ(thrown_text(true, "bpp_==4"), "<nothing thrown>");
}

TEST(assert_impl, text_is_built_from_its_pieces) {
    EXPECT_EQ(thrown_text(false, "bpp_==4"),
              "assert \"bpp_==4\" failed at ../kv_toolkit/kv/image/image_simple.h:1021 in "
              "T& kv::image_freeimage::get(int, int)\n");
    // An empty expression still produces the pair of quotes, with nothing between them.
    EXPECT_EQ(thrown_text(false, ""),
              "assert \"\" failed at ../kv_toolkit/kv/image/image_simple.h:1021 in "
              "T& kv::image_freeimage::get(int, int)\n");
}

TEST(assert_impl, macro_passes_relative_path_signature_and_expression) {
    EXPECT_EQ(checked_size<int>(), 4);
    try {
        checked_size<short>();
        FAIL() << "no throw";
    } catch (const std::string& text) {
        // rfind with start position 0 can only match at index 0, so this checks that the message
        // begins with the exact expression text and this file's relative path. The line number
        // follows that prefix.
        EXPECT_EQ(
            text.rfind("assert \"bpp==4\" failed at ../tests/kv/foundation/assert_test.cpp:", 0),
            0u)
            << text;
        // The function part is the compiler's pretty signature, including the template argument.
        EXPECT_NE(text.find(" in int {anonymous}::checked_size() [with T = short int]\n"),
                  std::string::npos)
            << text;
    }
}

TEST(exception, message_goes_to_stderr_when_made) {
    struct case_t {
        std::string message, stderr_text;
    };
    const case_t cases[] = {{"x", "x\n"},
                            {"", "\n"},
                            {"This layout works different. Use add() instead.",
                             "This layout works different. Use add() instead.\n"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // Constructing the exception, not throwing it, is what writes the message and a newline to
        // stderr.
        kv::exception e(c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
        EXPECT_STREQ(e.what(), c.message.c_str());
        const std::exception& base = e;
        EXPECT_STREQ(base.what(), c.message.c_str());
    }
}

TEST(exception_death, uncaught_on_a_worker_thread_ends_the_process) {
    // The exception escapes the thread function, which ends the process. The death matcher finds
    // the text on stderr because the constructor already wrote it there.
    EXPECT_DEATH(
        {
            std::thread t([] { throw kv::exception("worker failed"); });
            t.join();
        },
        "worker failed");
}
