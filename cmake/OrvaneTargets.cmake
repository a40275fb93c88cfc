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
endfunction()
