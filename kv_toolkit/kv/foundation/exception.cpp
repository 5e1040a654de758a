/*
 * Stores the message, writes it with a line end to standard error, and answers what() from that
 * stored copy, so the pointer it returns lives only as long as the exception.
 */
#include "kv/foundation/exception.h"

#include <iostream>

namespace kv {

exception::exception(const std::string& message) : message(message) {
    std::cerr << message << std::endl;
}

exception::~exception() = default;

const char* exception::what() const noexcept {
    return message.c_str();
}

}  // namespace kv
