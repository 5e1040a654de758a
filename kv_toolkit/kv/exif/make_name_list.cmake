# Turns a list of tag names (one a line, in ascending byte order) into a C++ array of views,
# <NAME>_names, and its length, <NAME>_count.
# cmake -DINPUT=<names.txt> -DOUTPUT=<source.cpp> -DNAME=<name> -P make_name_list.cmake
file(STRINGS "${INPUT}" names)
list(LENGTH names count)
set(body "")
foreach(name IN LISTS names)
    if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9_-]*$")
        message(FATAL_ERROR "Not a tag name: '${name}'")
    endif()
    string(APPEND body "    \"${name}\"sv,\n")
endforeach()
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${input_name}; do not edit.
#include <cstddef>
#include <string_view>

namespace kv {

using namespace std::string_view_literals;

extern const std::string_view ${NAME}_names[];
extern const std::size_t ${NAME}_count;

const std::string_view ${NAME}_names[] = {
${body}};
const std::size_t ${NAME}_count = ${count};

}  // namespace kv
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
