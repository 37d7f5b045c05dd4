# The package a pilot installs (32-bit Windows build): `cmake --build --preset
# win32 --target package` makes dist/gauges-<version>-win32.zip holding the
# modules, their sounds (Sound/), the guide README.txt and ClearRadios.inf,
# under one folder gauges-<version>-win32. The guide is written by the native
# tool gauge-guide from the built modules, so the native build comes first;
# the win32 preset names the tool. The guide says how each gauge is worked
# from its module folder's pilot.txt.
set(GAUGE_GUIDE "" CACHE FILEPATH "the native build's gauge-guide (build/native/bin/gauge-guide)")
if(NOT EXISTS "${GAUGE_GUIDE}")
    message(FATAL_ERROR "The package's guide is written by the native tool gauge-guide, and "
        "GAUGE_GUIDE='${GAUGE_GUIDE}' names no file. Build it first (cmake --preset native && "
        "cmake --build --preset native --target gauge-guide), or give its path with "
        "-DGAUGE_GUIDE=PATH.")
endif()

get_property(modules GLOBAL PROPERTY GAUGE_MODULES)
get_property(sounds GLOBAL PROPERTY GAUGE_SOUNDS)
set(guide_dir ${CMAKE_BINARY_DIR}/guide)
file(MAKE_DIRECTORY ${guide_dir})
set(guide ${guide_dir}/README.txt)
set(clear ${guide_dir}/ClearRadios.inf)
set(module_files)
set(pilot_options)
set(pilot_texts)
foreach(module ${modules})
    list(APPEND module_files $<TARGET_FILE:${module}>)
    get_target_property(pilot_text ${module} GAUGE_PILOT_TEXT)
    list(APPEND pilot_options --pilot ${pilot_text})
    list(APPEND pilot_texts ${pilot_text})
endforeach()
set(sound_options)
foreach(sound ${sounds})
    list(APPEND sound_options --sound Sound/${sound})
endforeach()
add_custom_command(OUTPUT ${guide} ${clear}
    COMMAND ${GAUGE_GUIDE} --version ${PROJECT_VERSION} --guide ${guide} --clear ${clear}
        ${sound_options} ${pilot_options} ${module_files}
    DEPENDS ${GAUGE_GUIDE} ${modules} ${pilot_texts}
    COMMENT "Writing the pilot's guide of the package")
add_custom_target(pilot_guide ALL DEPENDS ${guide} ${clear})
install(FILES ${guide} ${clear} DESTINATION . COMPONENT ${gauge_package_component})

# CPack stages and packs in the build tree; the zip is then copied to dist/.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME gauges-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Only the component of the modules, their sounds and the guide, whatever else
# the build installs: (build tree, project, component, folder in the package).
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};${gauge_package_component};/")
set(CPACK_GAUGES_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/copy_package.cmake)
include(CPack)
