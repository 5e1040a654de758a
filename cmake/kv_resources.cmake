# Compiled-in Qt resources and translations.

find_package(Qt5 REQUIRED COMPONENTS Core)
get_target_property(_kv_qmake Qt5::qmake IMPORTED_LOCATION)
get_filename_component(_kv_qt_bin "${_kv_qmake}" DIRECTORY)
find_program(KV_LRELEASE lrelease HINTS "${_kv_qt_bin}" REQUIRED)

# kv_compile_translations(<out_var> <file.ts> ...): one .qm per .ts in the build folder.
function(kv_compile_translations out_var)
    set(qm_files)
    foreach(ts IN LISTS ARGN)
        get_filename_component(ts "${ts}" ABSOLUTE)
        get_filename_component(base "${ts}" NAME_WE)
        set(qm "${CMAKE_CURRENT_BINARY_DIR}/${base}.qm")
        add_custom_command(OUTPUT "${qm}"
            COMMAND "${KV_LRELEASE}" -silent "${ts}" -qm "${qm}"
            DEPENDS "${ts}"
            VERBATIM)
        list(APPEND qm_files "${qm}")
    endforeach()
    set(${out_var} ${qm_files} PARENT_SCOPE)
endfunction()

# kv_add_resources(<name> FILES <resource path> <file> [<resource path> <file> ...])
# Compiles the files into a resource collection. <name> is an interface library: whatever links
# it gets the collection's object file on its link line, so the collection registers itself
# at start-up even from inside a static library.
function(kv_add_resources name)
    cmake_parse_arguments(R "" "" "FILES" ${ARGN})
    set(body "<RCC>\n<qresource prefix=\"/\">\n")
    set(deps)
    list(LENGTH R_FILES count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET R_FILES ${i} alias)
        list(GET R_FILES ${j} file)
        get_filename_component(file "${file}" ABSOLUTE)
        string(APPEND body "  <file alias=\"${alias}\">${file}</file>\n")
        list(APPEND deps "${file}")
    endforeach()
    string(APPEND body "</qresource>\n</RCC>\n")
    set(qrc "${CMAKE_CURRENT_BINARY_DIR}/${name}.qrc")
    file(CONFIGURE OUTPUT "${qrc}" CONTENT "${body}" @ONLY)
    set(cpp "${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}.cpp")
    add_custom_command(OUTPUT "${cpp}"
        COMMAND Qt5::rcc --name "${name}" --output "${cpp}" "${qrc}"
        DEPENDS "${qrc}" ${deps}
        VERBATIM)
    add_library(${name}_objects OBJECT "${cpp}")
    target_link_libraries(${name}_objects PRIVATE Qt5::Core)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE $<TARGET_OBJECTS:${name}_objects>)
    add_dependencies(${name} ${name}_objects)
endfunction()
