set (TVN_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)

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
