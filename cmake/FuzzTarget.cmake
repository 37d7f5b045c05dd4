# Fuzz targets: each is one LLVMFuzzerTestOneInput with a few seeds in
# corpus/<target>/ beside its source (or SEEDS). With GAUGE_FUZZ (the `fuzz`
# preset: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# each links libFuzzer and CTest replays its seeds and what earlier runs found
# (kept in the build tree), then fuzzes it for GAUGE_FUZZ_RUNS inputs
# (fuzz/short_run.sh); otherwise each links a replay main and CTest runs it
# once over its seeds. fuzz/ holds the shared targets, a module folder its own
# (gauges/<folder>/fuzz/).
option(GAUGE_FUZZ "Build the fuzz targets with libFuzzer (clang only)" OFF)
set(GAUGE_FUZZ_RUNS 500 CACHE STRING
    "Inputs CTest fuzzes each target with, after replaying its corpora")

add_custom_target(fuzz_targets)

# Without libFuzzer every target links the one replay main, compiled once.
if(NOT WIN32 AND NOT GAUGE_FUZZ)
    add_library(fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/fuzz/replay.cpp)
    project_warnings(fuzz_replay_main)
endif()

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
        add_test(NAME fuzz.${name}
                 COMMAND ${PROJECT_SOURCE_DIR}/fuzz/short_run.sh $<TARGET_FILE:${target}>
                         ${GAUGE_FUZZ_RUNS} ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name} ${seeds}
                         ${CMAKE_CURRENT_BINARY_DIR}/)
    else()
        add_executable(${target} ${source})
        target_link_libraries(${target} PRIVATE fuzz_replay_main)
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
