# Fails when a source of one library includes a header of a library it does not name, or names a
# library none of whose headers it includes. Run by the build before the library compiles (see
# ravlen_layer.cmake); CONFIG names a file that sets LAYER, SRC_ROOT, FILES, OWN (the library's
# folders under SRC_ROOT), DEPS (the libraries it names), DIRS_<dep> (each one's folders) and STAMP.
cmake_minimum_required(VERSION 3.25)
include(${CONFIG})

# Whether `header` (relative to SRC_ROOT) lies in one of `folders`.
function(folder_holds header folders out)
    set(${out} FALSE PARENT_SCOPE)
    foreach(prefix IN LISTS folders)
        string(FIND "${header}" "${prefix}/" at)
        if(at EQUAL 0)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

set(violations)
set(used)
foreach(file IN LISTS FILES)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    get_filename_component(dir ${file} DIRECTORY)
    file(RELATIVE_PATH shown ${SRC_ROOT}/.. ${file})
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" target "${line}")
        # Where the compiler finds it: a quoted include first beside the including file (also
        # "../x.h" or "sub/x.h"), then application headers under src/zadodarazude and the service
        # core's under src.
        set(candidates)
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"")
            list(APPEND candidates ${dir}/${target})
        endif()
        list(APPEND candidates ${SRC_ROOT}/zadodarazude/${target} ${SRC_ROOT}/${target})
        set(header)
        foreach(candidate IN LISTS candidates)
            if(EXISTS ${candidate} AND NOT IS_DIRECTORY ${candidate})
                cmake_path(NORMAL_PATH candidate OUTPUT_VARIABLE header)
                break()
            endif()
        endforeach()
        if(NOT header)
            continue()  # system, Qt, generated
        endif()
        cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${SRC_ROOT} OUTPUT_VARIABLE resolved)

        folder_holds("${resolved}" "${OWN}" own)
        if(own)
            continue()
        endif()
        set(owner)
        foreach(dep IN LISTS DEPS)
            folder_holds("${resolved}" "${DIRS_${dep}}" holds)
            if(holds)
                set(owner ${dep})
                break()
            endif()
        endforeach()
        if(owner)
            list(APPEND used ${owner})
        elseif(resolved STREQUAL target OR resolved STREQUAL "zadodarazude/${target}")
            list(APPEND violations "  ${shown} includes ${target}")
        else()
            file(RELATIVE_PATH where ${SRC_ROOT}/.. ${header})
            list(APPEND violations "  ${shown} includes ${target}, which is ${where}")
        endif()
    endforeach()
endforeach()

foreach(dep IN LISTS DEPS)
    if(NOT dep IN_LIST used)
        list(APPEND violations "  ${LAYER} names ${dep} but includes none of its headers")
    endif()
endforeach()

if(violations)
    list(JOIN violations "\n" text)
    if(DEPS)
        string(REPLACE ";" ", " deps "${DEPS}")
    else()
        set(deps "none")
    endif()
    message(FATAL_ERROR "Includes against the layering in ${LAYER}:\n${text}\n"
        "${LAYER} may include only from its own folders and from the libraries it names (${deps}), "
        "and names exactly the libraries whose headers it includes (DEPS of its ravlen_layer call).\n"
        "A lower layer that needs a higher one declares an interface the composition root (app/) fills.")
endif()
file(TOUCH ${STAMP})
