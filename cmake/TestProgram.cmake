# GoogleTest programs build for a short compile rather than a fast program:
# what they test (the libraries, the host, the modules) is built as the preset
# says, while their own code is compiled without optimization and reads
# GoogleTest's header precompiled once for all of them. Native builds only.
#
# The precompiled header is made by an object library of an empty source with
# the flags of a test program (position-independent executable code, no
# optimization): the compiler takes it only when those match.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_header.cpp
     CONTENT "// The precompiled GoogleTest header's own compile; nothing else.\n")
add_library(test_header OBJECT ${CMAKE_BINARY_DIR}/test_header.cpp)
set_target_properties(test_header PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(test_header PRIVATE -fPIE -O0)
target_link_libraries(test_header PRIVATE GTest::gtest)
target_precompile_headers(test_header PRIVATE <gtest/gtest.h>)
project_warnings(test_header)

# test_program(TARGET): a GoogleTest program of ours: every warning an error,
# no optimization, the shared precompiled header.
function(test_program target)
    project_warnings(${target})
    target_compile_options(${target} PRIVATE -O0)
    target_precompile_headers(${target} REUSE_FROM test_header)
endfunction()
