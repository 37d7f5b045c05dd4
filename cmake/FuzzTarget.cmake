# Fuzz targets: each is one LLVMFuzzerTestOneInput with a few seeds in
# corpus/<target>/ beside its source (or SEEDS). With GAUGE_FUZZ (the `fuzz`
# preset: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# each links libFuzzer and CTest fuzzes it for GAUGE_FUZZ_SECONDS from its
# seeds, keeping what it finds in the build tree; otherwise each links a
# replay main and CTest runs it once over its seeds. fuzz/ holds the shared
# targets, a module folder its own (gauges/<folder>/fuzz/).
option(GAUGE_FUZZ "Build the fuzz targets with libFuzzer (clang only)" OFF)
set(GAUGE_FUZZ_SECONDS 15 CACHE STRING "Seconds CTest fuzzes each target for")

add_custom_target(fuzz_targets)

# add_fuzz_target(NAME SOURCE [SEEDS DIR] [LIBRARIES ...] [MODULES ...]):
# MODULES are gauge modules the target loads, named to it as <SHORT>_MODULE
# paths (gauge_module_paths) and their folder as MODULE_DIR. Native builds
# only: elsewhere it does nothing.
function(add_fuzz_target name source)
    if(WIN32)
        return()
    endif()
    cmake_parse_arguments(ARG "" "SEEDS" "LIBRARIES;MODULES" ${ARGN})
    set(target fuzz_${name})
    get_filename_component(source ${source} ABSOLUTE)
    get_filename_component(source_dir ${source} DIRECTORY)
    set(seeds ${source_dir}/corpus/${name})
    if(ARG_SEEDS)
        set(seeds ${ARG_SEEDS})
    endif()
    if(GAUGE_FUZZ)
        add_executable(${target} ${source})
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        set(found ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
        file(MAKE_DIRECTORY ${found})
        add_test(NAME fuzz.${name}
                 COMMAND ${target} -max_total_time=${GAUGE_FUZZ_SECONDS} -timeout=10
                         -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/
                         ${found} ${seeds})
    else()
        add_executable(${target} ${source} ${PROJECT_SOURCE_DIR}/fuzz/replay.cpp)
        add_test(NAME fuzz_replay.${name} COMMAND ${target} ${seeds})
    endif()
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} ${CMAKE_DL_LIBS})
    if(ARG_MODULES)
        gauge_module_paths(paths ${ARG_MODULES})
        list(GET ARG_MODULES 0 first)
        target_compile_definitions(${target} PRIVATE ${paths}
            MODULE_DIR="$<TARGET_FILE_DIR:${first}>")
        add_dependencies(${target} ${ARG_MODULES})
    endif()
    project_warnings(${target})
    add_dependencies(fuzz_targets ${target})
endfunction()
