# Builds small trees of two layers the way the terminal declares its own (ravlen_layer) and
# expects `cmake --build` to fail on each include against the layering and to pass the rest.
# Run as: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -DGENERATOR=<generator> -P <this file>

cmake_minimum_required(VERSION 3.25)

# Every case starts from foundation/clock.h and ui/dialog.h, which includes it: a tree that
# passes. A case adds or replaces files (path, then text) and says whether the build passes and,
# when it fails, a line the failure names.
set(layers "ravlen_layer(app_foundation DIRS zadodarazude/foundation)
ravlen_layer(app_ui DIRS zadodarazude/ui DEPS app_foundation)")
set(base_files
    zadodarazude/foundation/clock.h "#pragma once"
    zadodarazude/ui/dialog.h "#pragma once\n#include \"foundation/clock.h\"")

set(failures)
set(count 0)
function(layering_case name expect)
    cmake_parse_arguments(C "" "NAMES;LAYERS" "FILES" ${ARGN})
    math(EXPR n "${count} + 1")
    set(count ${n} PARENT_SCOPE)
    set(tree ${WORK_DIR}/case${n})
    file(REMOVE_RECURSE ${tree})
    if(NOT C_LAYERS)
        set(C_LAYERS "${layers}")
    endif()
    file(WRITE ${tree}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(layering LANGUAGES NONE)\n"
        "include(${SOURCE_DIR}/cmake/ravlen_layer.cmake)\n${C_LAYERS}\n")
    set(files ${base_files} ${C_FILES})
    list(LENGTH files size)
    math(EXPR last "${size} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET files ${i} path)
        list(GET files ${j} text)
        string(REPLACE "\\n" "\n" text "${text}")
        file(WRITE ${tree}/src/${path} "${text}\n")
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -G ${GENERATOR}
        RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT configured EQUAL 0)
        set(failures "${failures}\n${name}: the fixture does not configure:\n${out}" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree}/build
        RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(expect STREQUAL "passes" AND NOT built EQUAL 0)
        set(failures "${failures}\n${name}: the build failed:\n${out}" PARENT_SCOPE)
    elseif(expect STREQUAL "fails" AND built EQUAL 0)
        set(failures "${failures}\n${name}: the build passed" PARENT_SCOPE)
    elseif(expect STREQUAL "fails")
        string(FIND "${out}" "${C_NAMES}" at)
        if(at EQUAL -1)
            set(failures "${failures}\n${name}: the failure does not name \"${C_NAMES}\":\n${out}" PARENT_SCOPE)
        endif()
    endif()
endfunction()

layering_case("the base tree" passes)
layering_case("a lower layer's header included relative to the file" passes
    FILES zadodarazude/ui/dialog.h "#pragma once\n#include \"../foundation/clock.h\"")
layering_case("a header of a sub-folder included relative to the file" passes
    FILES zadodarazude/foundation/time/zone.h "#pragma once"
          zadodarazude/foundation/calendar.h "#pragma once\n#include \"time/zone.h\"")
layering_case("a higher layer's header included relative to the file" fails
    FILES zadodarazude/foundation/utils/alert.h "#pragma once\n#include \"../../ui/dialog.h\""
    NAMES "src/zadodarazude/foundation/utils/alert.h includes ../../ui/dialog.h, which is src/zadodarazude/ui/dialog.h")
layering_case("a higher layer's header reached through a sub-folder and back" fails
    FILES zadodarazude/foundation/utils/alert.h "#pragma once\n#include \"../utils/../../ui/./dialog.h\""
    NAMES "alert.h includes ../utils/../../ui/./dialog.h, which is src/zadodarazude/ui/dialog.h")
layering_case("a higher layer's header included from the root" fails
    FILES zadodarazude/foundation/alert.h "#pragma once\n#include \"ui/dialog.h\""
    NAMES "src/zadodarazude/foundation/alert.h includes ui/dialog.h")
layering_case("a higher layer's header in angle brackets" fails
    FILES zadodarazude/foundation/alert.h "#pragma once\n#include <ui/dialog.h>"
    NAMES "src/zadodarazude/foundation/alert.h includes ui/dialog.h")
layering_case("a file outside the sources included relative to the file" fails
    FILES ../outside.h "#pragma once"
          zadodarazude/foundation/alert.h "#pragma once\n#include \"../../../outside.h\""
    NAMES "alert.h includes ../../../outside.h, which is outside.h")
layering_case("a header in no library's folder included relative to the file" fails
    FILES loose.h "#pragma once"
          zadodarazude/foundation/alert.h "#pragma once\n#include \"../../loose.h\""
    NAMES "alert.h includes ../../loose.h, which is src/loose.h")
layering_case("a library named but not included" fails
    FILES zadodarazude/ui/dialog.h "#pragma once"
    NAMES "app_ui names app_foundation but includes none of its headers")
layering_case("a lower library included but not named" fails
    LAYERS "ravlen_layer(app_foundation DIRS zadodarazude/foundation)
ravlen_layer(app_ui DIRS zadodarazude/ui)"
    NAMES "src/zadodarazude/ui/dialog.h includes foundation/clock.h")

if(failures)
    message(FATAL_ERROR "Layering cases that went wrong:${failures}")
endif()
message(STATUS "${count} layering cases as expected")
