#include "kv/image/error_lines.h"

#include <iostream>

namespace kv::detail {

namespace {

thread_local std::ostream* holding = nullptr;

}  // namespace

std::ostream& error_lines() {
    return holding ? *holding : std::cerr;
}

error_line_hold::error_line_hold() : previous(holding) {
    holding = &held;
}

error_line_hold::~error_line_hold() {
    holding = previous;
}

}  // namespace kv::detail
