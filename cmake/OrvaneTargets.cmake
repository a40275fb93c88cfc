set (TVN_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)

# The product's own sources (not the framework's, which are compiled alongside them) are held to
# the framework's recommended warnings, as errors, so that CI stops on the first new one.
get_target_property (TVN_PRODUCT_WARNING_FLAGS juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
list (APPEND TVN_PRODUCT_WARNING_FLAGS -Werror)

function (tvn_set_warnings target)
    target_compile_options (${target} PRIVATE ${TVN_WARNING_FLAGS})
endfunction()

# A program that links the product's static library (the plug-in's shared code) the way the
# plug-in formats do: it sees the same JUCE module headers and configuration, and compiles no
# JUCE module source of its own.
function (tvn_link_product target)
    target_include_directories (${target} PRIVATE
        $<TARGET_PROPERTY:TarnvikOrvane,INCLUDE_DIRECTORIES>)
    target_link_libraries (${target} PRIVATE TarnvikOrvane)
    tvn_set_warnings (${target})
    tvn_instrument_own_sources (${target})
endfunction()

# In the sanitizer builds, instruments the sources a program lists itself (not the framework
# modules it may compile). Source properties come last on the command line, so the sanitizers'
# -O1 wins over the framework's recommended -O3; a source that two programs share is marked once.
function (tvn_instrument_own_sources target)
    if (NOT (TVN_ASAN_UBSAN OR TVN_FUZZ))
        return()
    endif()
    get_target_property (sources ${target} SOURCES)
    foreach (source IN LISTS sources)
        get_source_file_property (instrumented "${source}" TVN_INSTRUMENTED)
        if (NOT instrumented)
            set_property (SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS ${TVN_SANITIZER_FLAGS})
            set_property (SOURCE "${source}" PROPERTY TVN_INSTRUMENTED ON)
        endif()
    endforeach()
endfunction()

# Which framework module sources the sanitizer builds instrument. TVN_ASAN_UBSAN runs every test that
# can run under the sanitizers, so the plug-in's copy of every module is instrumented: a component
# or listener that our code frees and the framework's code still uses is reported only where the
# framework's code is instrumented. Left out are the third-party libraries compiled into the
# graphics module (HarfBuzz for text shaping, SheenBidi), which our code never calls. TVN_FUZZ's
# programs run the state and preset code alone, so there only the modules of strings, XML, files
# and streams, value trees, messages and parameters are. The host tests pass their own list for
# their own copy of the framework. Every other module is compiled without instrumentation, at -O0:
# that halves its compile against -O3 (the components module: 26 s against 55 s; instrumented at
# -O1, 170 s), and the sanitizer build's tests ran no longer with the graphics and component
# modules at -O0 (31 s) than with them instrumented (37 s).
if (TVN_FUZZ)
    set (TVN_INSTRUMENTED_JUCE_MODULES juce_core juce_data_structures juce_events juce_audio_processors)
else()
    set (TVN_INSTRUMENTED_JUCE_MODULES ${TVN_JUCE_MODULES})
endif()
set (TVN_UNINSTRUMENTED_JUCE_FLAGS -O0)

# Source properties hold per folder, so each folder whose targets compile framework module sources
# applies the split: tvn_split_juce_sources (folder [module ...]), by default with the list above.
function (tvn_split_juce_sources directory)
    if (NOT (TVN_ASAN_UBSAN OR TVN_FUZZ))
        return()
    endif()
    set (modules ${ARGN})
    if (NOT modules)
        set (modules ${TVN_INSTRUMENTED_JUCE_MODULES})
    endif()

    set (instrumented)
    foreach (module IN LISTS modules)
        file (GLOB sources "${JUCE_MODULES_DIR}/${module}/juce_*.cpp" "${JUCE_MODULES_DIR}/${module}/juce_*.c")
        list (APPEND instrumented ${sources})
    endforeach()
    list (REMOVE_ITEM instrumented
        "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Harfbuzz.cpp"
        "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Sheenbidi.c")
    file (GLOB uninstrumented "${JUCE_MODULES_DIR}/*/juce_*.cpp" "${JUCE_MODULES_DIR}/*/juce_*.c")
    list (REMOVE_ITEM uninstrumented ${instrumented})

    set_property (SOURCE ${instrumented} DIRECTORY "${directory}" APPEND PROPERTY COMPILE_OPTIONS ${TVN_SANITIZER_FLAGS})
    set_property (SOURCE ${uninstrumented} DIRECTORY "${directory}" APPEND PROPERTY COMPILE_OPTIONS ${TVN_UNINSTRUMENTED_JUCE_FLAGS})
endfunction()
