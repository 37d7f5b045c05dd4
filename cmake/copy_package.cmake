# CPack's post-build script: copies the package it made to dist/.
foreach(package ${CPACK_PACKAGE_FILES})
    file(COPY ${package} DESTINATION ${CPACK_GAUGES_DIST_DIR})
    get_filename_component(name ${package} NAME)
    message(STATUS "The package for the simulator: ${CPACK_GAUGES_DIST_DIR}/${name}")
endforeach()
