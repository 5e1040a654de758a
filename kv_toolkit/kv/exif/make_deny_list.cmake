# Turns deny_list.txt (one tag name a line) into a C++ array of views.
# cmake -DINPUT=<deny_list.txt> -DOUTPUT=<source.cpp> -P make_deny_list.cmake
file(STRINGS "${INPUT}" names)
list(LENGTH names count)
set(body "")
foreach(name IN LISTS names)
    if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9_-]*$")
        message(FATAL_ERROR "Not a tag name: '${name}'")
    endif()
    string(APPEND body "    \"${name}\"sv,\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from deny_list.txt; do not edit.
#include <cstddef>
#include <string_view>

namespace kv {

using namespace std::string_view_literals;

extern const std::string_view exif_tag_deny_list_names[];
extern const std::size_t exif_tag_deny_list_count;

const std::string_view exif_tag_deny_list_names[] = {
${body}};
const std::size_t exif_tag_deny_list_count = ${count};

}  // namespace kv
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
