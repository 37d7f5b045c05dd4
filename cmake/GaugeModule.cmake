# add_gauge_module(NAME RC file.rc SOURCES ... [LIBRARIES ...] [DEFINITIONS ...]
#                  [FIXTURE])
#
# One deliverable, listed in the global property GAUGE_MODULES (the list of
# modules the runners go over); FIXTURE makes a test's own module instead,
# built the same way and not listed. Native builds make NAME.so in
# <build>/modules with the .rc's bitmaps embedded (rc_embed) and exported as
# GaugeResources; Windows builds make NAME.gau with the bitmaps as PE
# resources: 32-bit ones for the simulator's P5 machines with msvcrt.dll as
# their only C runtime, 64-bit ones (tests) with the compiler's runtime
# linked statically. Modules use no exceptions or RTTI and export only their
# records. Windows builds compile each module's .rc with windres.
if(WIN32)
    enable_language(RC)
endif()
# 32-bit modules link no runtime but the system's (see add_gauge_module):
# every link ends with the import libraries of the DLLs a module may use.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CMAKE_CXX_STANDARD_LIBRARIES "-lmsvcrt -lkernel32 -luser32 -ladvapi32")
endif()

# The install component of what the pilot's package holds (PilotPackage.cmake):
# the modules, their sounds and the guide.
set(gauge_package_component gauges)

function(add_gauge_module name)
    cmake_parse_arguments(ARG "FIXTURE" "RC" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
    get_filename_component(rc_path ${ARG_RC} ABSOLUTE)
    get_filename_component(rc_dir ${rc_path} DIRECTORY)
    file(GLOB bitmaps CONFIGURE_DEPENDS ${rc_dir}/art/*.bmp)
    if(WIN32)
        # A DLL without an import library; windres compiles the .rc.
        add_library(${name} MODULE ${ARG_SOURCES} ${rc_path})
        set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".gau"
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
        set_source_files_properties(${rc_path} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
        # Only the dllexport'ed records exported; stripped; no link time
        # stamp, so that one source always gives the same bytes.
        target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols
            -Wl,--no-insert-timestamp -s)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            # The simulator's machines: none of the MinGW runtime's start-up
            # or static libraries (built for later processors, and bringing a
            # TLS directory), but an entry point of our own; the C runtime is
            # msvcrt.dll (CMAKE_CXX_STANDARD_LIBRARIES above).
            target_link_libraries(${name} PRIVATE gauge_module_entry)
            set(no_constructors ${PROJECT_SOURCE_DIR}/platform/no_constructors.ld)
            target_link_options(${name} PRIVATE -nostdlib -Wl,--entry,_module_entry@12
                ${no_constructors})
            set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${no_constructors})
        else()
            # The 64-bit test modules keep the compiler's runtime, linked in.
            target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
        endif()
        install(TARGETS ${name} LIBRARY DESTINATION . COMPONENT ${gauge_package_component})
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
    if(NOT ARG_FIXTURE)
        set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
    endif()
endfunction()

# Module code: no exceptions, no RTTI. On 32-bit Windows it is for the
# simulator's P5 Pentiums (no instruction of the Pentium Pro or later: CMOV,
# FCMOV, FCOMI; no SSE), and without unwind tables: no unwinder is linked.
function(module_options target)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
        target_compile_options(${target} PRIVATE -march=i586 -mno-sse
            -fno-asynchronous-unwind-tables)
    endif()
endfunction()
