# add_gauge_module(NAME SHORT short [RC file.rc] [SOURCES ...] [LIBRARIES ...]
#                  [DEFINITIONS ...])
# add_gauge_module(NAME FIXTURE RC file.rc SOURCES ...)
#
# One deliverable, called from its folder gauges/<folder>/ (a folder may
# declare several). gauges/CMakeLists.txt lists the folders, once; everything
# else finds what a module brings by the folder's layout:
#
#   <folder>.cpp            records and callbacks (SOURCES' default)
#   <module>.rc             its bitmaps (RC's default), art/*.bmp
#   <module>.expected.json  the records gauge-inspect must find in the win32 file
#   art.cpp                 the folder's art, drawn by tools/art (never in the module)
#   scenarios/panel.cfg     a panel of the folder's gauges, and scenarios/*.scn on it
#                           (scenarios/wine/*.scn: the Wine tiers' own)
#   pilot.txt               how a pilot works the folder's gauges, for the package's
#                           guide: paragraphs, "- " starting a list item
#   fuzz/corpus/module_<short>/  seeds of the module's fuzz target (fuzz/module_fuzz.cpp)
#   tests/                  its tests (declared in the folder's CMakeLists.txt),
#                           tests/wine/*.sh: scripts of the Wine tiers
#
# A declared module that lacks one of the required files (but art/*.bmp,
# which the art tool built here draws) stops the configuration, naming the
# module and the file and saying how to make it. What a module brings is
# recorded for the consumers: the global property GAUGE_MODULES (the modules
# in declaration order), GAUGE_FOLDERS (their folders), the target property
# GAUGE_SHORT_NAME (the name its tests and fuzz targets go by: flaps, adf),
# GAUGE_PILOT_TEXT (its folder's pilot.txt), and the aggregate target
# gauge_modules builds every module and fixture.
#
# FIXTURE makes a test's own module instead: built the same way (and by
# gauge_modules), in none of those lists, into <build>/fixtures (the tests
# name that folder; the host's own search and the live panel's palette never
# see it). Native builds make NAME.so in <build>/modules with the .rc's
# bitmaps embedded (rc_embed) and exported as GaugeResources; Windows builds
# make NAME.gau with the bitmaps as PE resources: 32-bit ones for the
# simulator's P5 machines with no C runtime at all (memory and formatted
# printing come from KERNEL32 and USER32: platform/heap.h, platform/format.h),
# 64-bit ones (tests) with the compiler's runtime linked statically. Modules use no
# exceptions or RTTI and export only their records. Windows builds compile
# each module's .rc with windres.
if(WIN32)
    enable_language(RC)
endif()
# 32-bit modules link no runtime but the system's (see add_gauge_module):
# every link ends with the import libraries of the DLLs a module may use, so
# that a call into any other DLL (a C runtime's memcpy) fails the link.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CMAKE_CXX_STANDARD_LIBRARIES "-lkernel32 -luser32 -ladvapi32")
endif()

# The install component of what the pilot's package holds (PilotPackage.cmake):
# the modules, their sounds and the guide.
set(gauge_package_component gauges)
# Where the tests' own modules go, apart from the deliverables.
set(gauge_fixture_dir ${CMAKE_BINARY_DIR}/fixtures)

add_custom_target(gauge_modules)

function(add_gauge_module name)
    cmake_parse_arguments(ARG "FIXTURE" "RC;SHORT" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
    if(ARG_FIXTURE)
        set(output_dir ${gauge_fixture_dir})
    else()
        set(output_dir ${CMAKE_BINARY_DIR}/modules)
        gauge_module_layout(${name} "${ARG_SHORT}")
        get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
        if(NOT ARG_RC)
            set(ARG_RC ${name}.rc)
        endif()
        if(NOT ARG_SOURCES)
            set(ARG_SOURCES ${folder}.cpp)
        endif()
    endif()
    get_filename_component(rc_path ${ARG_RC} ABSOLUTE)
    get_filename_component(rc_dir ${rc_path} DIRECTORY)
    file(GLOB bitmaps CONFIGURE_DEPENDS ${rc_dir}/art/*.bmp)
    if(WIN32)
        # A DLL without an import library; windres compiles the .rc.
        add_library(${name} MODULE ${ARG_SOURCES} ${rc_path})
        set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".gau"
            LIBRARY_OUTPUT_DIRECTORY ${output_dir})
        set_source_files_properties(${rc_path} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
        # Only the dllexport'ed records exported; stripped; no link time
        # stamp, so that one source always gives the same bytes.
        target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols
            -Wl,--no-insert-timestamp -s)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            # The simulator's machines: none of the MinGW runtime's start-up
            # or static libraries (built for later processors, and bringing a
            # TLS directory), but an entry point of our own; the system's DLLs
            # only (CMAKE_CXX_STANDARD_LIBRARIES above).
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
            LIBRARY_OUTPUT_DIRECTORY ${output_dir})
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
    add_dependencies(gauge_modules ${name})
    if(NOT ARG_FIXTURE)
        set_target_properties(${name} PROPERTIES GAUGE_SHORT_NAME ${ARG_SHORT}
            GAUGE_PILOT_TEXT ${CMAKE_CURRENT_SOURCE_DIR}/pilot.txt)
        set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
    endif()
endfunction()

# The files a deliverable NAME must bring in its folder (the current source
# directory); the folder is recorded in GAUGE_FOLDERS on its first module. A
# missing one stops the configuration with the way to make it (the order from
# nothing is docs/new-gauge.md's). The bitmaps of art/ are not among them: the
# art tool that draws them is built by this configuration (rc_embed says how
# to make a missing one).
function(gauge_module_layout name short)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT short)
        message(FATAL_ERROR "gauge module ${name}: no SHORT name given (add_gauge_module(${name} "
            "SHORT short): the name its tests and fuzz targets go by)")
    endif()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    set(missing)
    set(how "")
    # A file (or glob) the folder needs, then how to make it (the rest of the
    # arguments, joined: no semicolons in them) when it lacks it.
    macro(needs file)
        file(GLOB found ${dir}/${file})
        if(NOT found)
            list(APPEND missing ${file})
            string(CONCAT make ${ARGN})
            string(APPEND how "\n${file}: ${make}")
        endif()
    endmacro()
    # The expected records come from the module's win32 build, which needs the
    # file to configure: a first "{}" (which the artifact test fails).
    needs(${name}.expected.json
        "start it as {}, draw the bitmaps, build the win32 module, "
        "write its records from that build, and read them against the module's source:\n"
        "  echo '{}' > ${folder}/${name}.expected.json\n"
        "  scripts/build.sh native art gauge-inspect gauge-guide\n"
        "  build/native/bin/art .\n"
        "  cmake --preset win32 && cmake --build --preset win32 --target ${name}\n"
        "  build/native/bin/gauge-inspect --expected build/win32/modules/${name}.gau > "
        "${folder}/${name}.expected.json")
    needs(art.cpp "the folder's drawing code for the art tool, ending with "
        "its table (docs/new-gauge.md, \"The art\")")
    needs(scenarios/panel.cfg "a panel placing the folder's gauges, "
        "[Window00] and a line gauge00=${name}!GAUGE NAME, 0, 0")
    needs(pilot.txt "how a pilot works the folder's gauges, for the package's "
        "guide (paragraphs of plain text, \"- \" starting a list item)")
    needs(scenarios/*.scn "a scenario on that panel (\"panel panel.cfg\", "
        "then set, frame and expect lines, as the README's \"Scenario scripts\" says)")
    needs(fuzz/corpus/module_${short} "the seeds of the module's fuzz target, any bytes to start:\n"
        "  mkdir -p ${folder}/fuzz/corpus/module_${short} && "
        "echo seed > ${folder}/fuzz/corpus/module_${short}/first")
    if(missing)
        list(JOIN missing ", " missing)
        message(FATAL_ERROR "gauge module ${name} lacks in ${dir}: ${missing}\n"
            "To make them, from ${PROJECT_SOURCE_DIR}:${how}")
    endif()
    get_property(folders GLOBAL PROPERTY GAUGE_FOLDERS)
    if(NOT dir IN_LIST folders)
        set_property(GLOBAL APPEND PROPERTY GAUGE_FOLDERS ${dir})
    endif()
endfunction()

# gauge_module_paths(VARIABLE MODULE...): the compile definitions that name
# each MODULE's built file to a program as <SHORT>_MODULE ("FLAPS_MODULE").
function(gauge_module_paths variable)
    set(definitions)
    foreach(module ${ARGN})
        get_target_property(short ${module} GAUGE_SHORT_NAME)
        string(TOUPPER ${short} short)
        list(APPEND definitions ${short}_MODULE="$<TARGET_FILE:${module}>")
    endforeach()
    set(${variable} ${definitions} PARENT_SCOPE)
endfunction()

# add_gauge_test(TARGET SOURCES ... MODULES ... [LIBRARIES ...] [DEFINITIONS ...]
#                [LABELS ...]):
# a module folder's GoogleTest program through the host core (native builds
# only), each of MODULES named to it as <SHORT>_MODULE and the folder as
# GAUGE_FOLDER; its tests carry LABELS (windows_builds: they read the
# installed win32 files).
function(add_gauge_test target)
    if(WIN32)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;MODULES;LIBRARIES;DEFINITIONS;LABELS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE gaugehost_core ${ARG_LIBRARIES} GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    gauge_module_paths(paths ${ARG_MODULES})
    target_compile_definitions(${target} PRIVATE ${paths} GAUGE_FOLDER="${CMAKE_CURRENT_SOURCE_DIR}"
        ${ARG_DEFINITIONS})
    add_dependencies(${target} ${ARG_MODULES})
    test_program(${target})
    # Drawing tests load the font stack, whose caches live to the end: the
    # render tests' leak suppressions serve them too.
    gtest_discover_tests(${target} PROPERTIES ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/render/lsan.supp"
        LABELS "${ARG_LABELS}")
endfunction()

# add_registry_round_trip(NAME PANEL FIRST SECOND [LINE...]): the CTest test
# NAME (native builds only) runs gaugehost on the folder's PANEL with the
# script FIRST, then SECOND, on one hive file that then holds each LINE
# (tests/scenarios/registry_round_trip.sh): what a module saves in one run,
# the next reads back. The scripts are text, "\\n" between lines.
function(add_registry_round_trip name panel first second)
    if(WIN32)
        return()
    endif()
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/scenarios/registry_round_trip.sh
                     $<TARGET_FILE:gaugehost> ${CMAKE_CURRENT_SOURCE_DIR}/${panel}
                     "${first}" "${second}" ${ARGN})
endfunction()

# Module code: no exceptions, no RTTI. On 32-bit Windows it is for the
# simulator's P5 Pentiums (no instruction of the Pentium Pro or later: CMOV,
# FCMOV, FCOMI; no SSE), without unwind tables (no unwinder is linked), and
# with its loops kept as loops rather than made into calls of a C runtime's
# memset, memcpy or memcmp, which the modules don't link.
function(module_options target)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
        target_compile_options(${target} PRIVATE -march=i586 -mno-sse
            -fno-asynchronous-unwind-tables -fno-tree-loop-distribute-patterns)
    endif()
endfunction()
