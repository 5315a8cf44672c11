# Every library takes all sources under its folders (under src/), so a new file needs no edit
# to the build. DEPS names every library whose headers the library includes, each declared
# before it: a library may include only its own folders and those of the libraries it names, and
# names none whose headers it does not include, so each call reads as what the library uses and
# the links follow the includes. The build checks every include before the library compiles, so
# an include against the layering fails the build (check_layer_includes.cmake beside this file).
function(ravlen_layer name)
    cmake_parse_arguments(L "" "" "DIRS;DEPS;LIBS" ${ARGN})
    set(files)
    foreach(dir IN LISTS L_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.h)
        list(APPEND files ${found})
    endforeach()
    set(depFolders)
    foreach(dep IN LISTS L_DEPS)
        get_property(dirs GLOBAL PROPERTY RAVLEN_LAYER_${dep})
        if(NOT dirs)
            message(FATAL_ERROR "${name} names ${dep}, which is no library declared before it")
        endif()
        string(APPEND depFolders "set(DIRS_${dep} \"${dirs}\")\n")
    endforeach()
    set_property(GLOBAL PROPERTY RAVLEN_LAYER_${name} ${L_DIRS})

    set(config ${CMAKE_BINARY_DIR}/layers/${name}.cmake)
    set(stamp ${CMAKE_BINARY_DIR}/layers/${name}.checked)
    set(check ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layer_includes.cmake)
    file(CONFIGURE OUTPUT ${config} CONTENT
        "set(LAYER ${name})\nset(SRC_ROOT ${CMAKE_SOURCE_DIR}/src)\nset(FILES \"${files}\")\nset(OWN \"${L_DIRS}\")\nset(DEPS \"${L_DEPS}\")\n${depFolders}set(STAMP ${stamp})\n")
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DCONFIG=${config} -P ${check}
        DEPENDS ${files} ${config} ${check}
        COMMENT "Checking the includes of ${name}" VERBATIM)
    add_custom_target(${name}_layering ALL DEPENDS ${stamp})

    # Headers stay among the sources: AUTOMOC finds a header-only QObject only there.
    set(compiled ${files})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(compiled)
        add_library(${name} STATIC ${files})
        target_link_libraries(${name} PUBLIC ${L_DEPS} ${L_LIBS})
        target_compile_options(${name} PRIVATE ${RAVLEN_WARNINGS})
        add_dependencies(${name} ${name}_layering)
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${L_DEPS} ${L_LIBS})
    endif()
endfunction()
