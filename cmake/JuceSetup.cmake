# Makes the JUCE modules available, either from a full JUCE checkout (TVN_JUCE_DIR) or from
# Debian's juce-modules-source packages unpacked into .deps/ by scripts/setup.sh.
#
# The Debian package's JUCEConfig.cmake is not used: it hard-codes /usr and imports prebuilt
# juceaide and VST3 helper binaries that need a newer glibc than bookworm has. Including the two
# module scripts directly lets JUCE build its VST3 manifest helper from source instead.

set (TVN_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_processors juce_audio_devices juce_audio_utils
    juce_audio_plugin_client juce_dsp)

if (TVN_JUCE_DIR)
    add_subdirectory ("${TVN_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
    return()
endif()

set (TVN_DEBIAN_JUCE_ROOT "${CMAKE_SOURCE_DIR}/.deps/juce" CACHE PATH "Root of the unpacked Debian JUCE packages")
set (_juce_cmake_dir "${TVN_DEBIAN_JUCE_ROOT}/usr/lib/x86_64-linux-gnu/cmake/JUCE-8.0.6")
set (JUCE_MODULES_DIR "${TVN_DEBIAN_JUCE_ROOT}/usr/share/juce/modules" CACHE INTERNAL "The path to JUCE modules")

if (NOT EXISTS "${_juce_cmake_dir}/JUCEUtils.cmake" OR NOT EXISTS "${JUCE_MODULES_DIR}/juce_core")
    message (FATAL_ERROR "JUCE 8 was not found in ${TVN_DEBIAN_JUCE_ROOT}. Run scripts/setup.sh first, "
                         "or pass -DTVN_JUCE_DIR=/path/to/JUCE to use your own checkout.")
endif()

# juceaide is only needed for binary data, generated JuceHeader.h and web-browser plug-ins, none of
# which this project uses. A stand-in makes any accidental use fail loudly instead of running the
# prebuilt binary that cannot start here.
if (NOT TARGET juce::juceaide)
    add_executable (juce::juceaide IMPORTED GLOBAL)
    set_target_properties (juce::juceaide PROPERTIES
        IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/juceaide-unavailable.sh")
endif()

include ("${_juce_cmake_dir}/JUCEModuleSupport.cmake")
include ("${_juce_cmake_dir}/JUCEUtils.cmake")

foreach (_module IN LISTS TVN_JUCE_MODULES)
    juce_add_module ("${JUCE_MODULES_DIR}/${_module}" ALIAS_NAMESPACE juce)
endforeach()
