# Fails when a source of one library includes a header of a library it does not depend on.
# Run by the build before the library compiles (see ravlen_layer in the top CMakeLists.txt);
# CONFIG names a file that sets LAYER, SRC_ROOT, FILES, ALLOWED (folders under SRC_ROOT the
# library may include from) and STAMP.
include(${CONFIG})

set(violations)
foreach(file IN LISTS FILES)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    get_filename_component(dir ${file} DIRECTORY)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" target "${line}")
        # A header beside the including file is its own folder's.
        if(EXISTS ${dir}/${target} AND NOT target MATCHES "/")
            continue()
        endif()
        # Application headers are included from src/zadodarazude, the service core's from src.
        if(EXISTS ${SRC_ROOT}/zadodarazude/${target} AND NOT IS_DIRECTORY ${SRC_ROOT}/zadodarazude/${target})
            set(resolved zadodarazude/${target})
        elseif(EXISTS ${SRC_ROOT}/${target} AND NOT IS_DIRECTORY ${SRC_ROOT}/${target})
            set(resolved ${target})
        else()
            continue()  # system, Qt, generated
        endif()
        set(ok FALSE)
        foreach(prefix IN LISTS ALLOWED)
            string(FIND "${resolved}" "${prefix}/" at)
            if(at EQUAL 0)
                set(ok TRUE)
                break()
            endif()
        endforeach()
        if(NOT ok)
            file(RELATIVE_PATH shown ${SRC_ROOT}/.. ${file})
            list(APPEND violations "  ${shown} includes ${target}")
        endif()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n" text)
    string(REPLACE ";" ", " allowed "${ALLOWED}")
    message(FATAL_ERROR "Includes against the layering in ${LAYER}:\n${text}\n"
        "${LAYER} may include only from: ${allowed}.\n"
        "A lower layer that needs a higher one declares an interface the composition root (app/) fills.")
endif()
file(TOUCH ${STAMP})
