# add_gauge_module(NAME RC file.rc SOURCES ... [LIBRARIES ...] [DEFINITIONS ...])
#
# One deliverable. Native builds make NAME.so in <build>/modules with the
# .rc's bitmaps embedded (rc_embed) and exported as GaugeResources; Windows
# builds make NAME.gau with the bitmaps as PE resources and the runtime linked
# statically. Modules use no exceptions or RTTI and export only their records.
# Windows builds compile each module's .rc with windres.
if(WIN32)
    enable_language(RC)
endif()

function(add_gauge_module name)
    cmake_parse_arguments(ARG "" "RC" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
    get_filename_component(rc_path ${ARG_RC} ABSOLUTE)
    get_filename_component(rc_dir ${rc_path} DIRECTORY)
    file(GLOB bitmaps CONFIGURE_DEPENDS ${rc_dir}/art/*.bmp)
    if(WIN32)
        # A DLL without an import library; windres compiles the .rc.
        add_library(${name} MODULE ${ARG_SOURCES} ${rc_path})
        set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".gau"
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
        set_source_files_properties(${rc_path} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
        # Runtime linked in; only the dllexport'ed records exported; stripped;
        # no link time stamp, so that one source always gives the same bytes.
        target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
            -Wl,--exclude-all-symbols -Wl,--no-insert-timestamp -s)
        install(TARGETS ${name} LIBRARY DESTINATION .)
    else()
        set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.cpp)
        add_custom_command(OUTPUT ${generated}
            COMMAND rc_embed ${rc_path} ${generated}
            DEPENDS rc_embed ${rc_path} ${bitmaps}
            COMMENT "Embedding bitmaps of ${name}")
        add_library(${name} MODULE ${ARG_SOURCES} ${generated})
        set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
        # Every symbol resolves at link time, except in sanitized clang builds:
        # their sanitizer and coverage runtimes live in the loading executable.
        if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize"))
            target_link_options(${name} PRIVATE -Wl,--no-undefined)
        endif()
    endif()
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    target_link_libraries(${name} PRIVATE gauge_framework ${ARG_LIBRARIES})
    module_options(${name})
    project_warnings(${name})
    set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
endfunction()

# Module code: no exceptions, no RTTI.
function(module_options target)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
