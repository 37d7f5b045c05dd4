# cmake -DSOURCE_DIR=... -DNAMES=... -DFOLDERS=... -P module_names.cmake
#
# No file of the work tree outside a module's folder names a module (in its
# path or, for text files, its content, in any letter case), tracked or not
# yet added (untracked files git does not ignore), but for the files that
# combine modules by nature, listed here. NAMES are the modules' and their
# folders' names and FOLDERS the folders, relative to SOURCE_DIR, as the
# build declares them (gauges/CMakeLists.txt), each list comma-separated.
string(REPLACE "," ";" NAMES "${NAMES}")
string(REPLACE "," ";" FOLDERS "${FOLDERS}")
set(exceptions
    # The one list of the module folders.
    gauges/CMakeLists.txt
    # The whole panels, their flight and other whole-panel scenarios.
    panels/demo/
    panels/real-style/
    scenarios/demo-flight.scn
    scenarios/parked-at-start.scn
    scenarios/real-style-panel.scn
    # The host's aircraft model: tokens, events, digit selections, help texts.
    host/core/tokens.h
    host/core/tokens.cpp
    host/core/help_texts.h
    host/core/help_texts.cpp
    # The live panel's tests and its press latency, on the demo panel.
    tests/web/
    bench/press_latency.mjs
    # The live panel linked to FlightGear, on the demo panel: its tier and bench.
    tests/flightgear/live.test.mjs
    bench/flightgear_latency.mjs
    # Shared fuzz seeds: scripts and panels of every module, and module files
    # for the reader.
    fuzz/corpus/scenario/
    fuzz/corpus/panel_cfg/
    fuzz/corpus/gauge_inspect/
    # Documentation, and usage examples in help texts.
    README.md
    docs/
    tools/gauge-inspect/main.cpp)

set(pathspecs .)
foreach(path ${FOLDERS} ${exceptions})
    list(APPEND pathspecs ":(exclude)${path}")
endforeach()

set(patterns)
foreach(name ${NAMES})
    list(APPEND patterns -e ${name})
endforeach()
execute_process(COMMAND git grep --untracked -l -I -i -F ${patterns} -- ${pathspecs}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status
                OUTPUT_VARIABLE by_content ERROR_VARIABLE error)
if(status GREATER 1)
    message(FATAL_ERROR "git grep failed: ${error}")
endif()
execute_process(COMMAND git ls-files --cached --others --exclude-standard -- ${pathspecs}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE files ERROR_VARIABLE error)
if(status)
    message(FATAL_ERROR "git ls-files failed: ${error}")
endif()

string(REPLACE "\n" ";" by_content "${by_content}")
string(REPLACE "\n" ";" files "${files}")
set(by_path)
foreach(file ${files})
    string(TOLOWER "${file}" lower_file)
    foreach(name ${NAMES})
        string(TOLOWER "${name}" lower_name)
        string(FIND "${lower_file}" "${lower_name}" at)
        if(at GREATER -1)
            list(APPEND by_path ${file})
            break()
        endif()
    endforeach()
endforeach()
set(offending ${by_content} ${by_path})
list(REMOVE_DUPLICATES offending)
list(REMOVE_ITEM offending "")
if(offending)
    list(SORT offending)
    list(JOIN offending "\n  " offending)
    list(JOIN NAMES ", " names)
    message(FATAL_ERROR "these files outside the module folders name a module (${names}):\n"
        "  ${offending}\n"
        "Move what a module owns into its folder (docs/new-gauge.md); whole-panel files "
        "are listed in tests/layout/module_names.cmake.")
endif()
message(STATUS "no file outside the module folders names a module")
