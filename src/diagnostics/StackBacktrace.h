#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

class DiagnosticsPlatform;

/** The backtrace section of the crash log for the calling thread: "[diag] " lines about the symbol
    handler and the plug-in's module, then one line per frame, starting in the caller of this
    function. Every line ends in "\n".
*/
juce::String buildStackBacktrace();

/** The same text built on the given platform layer; extraFramesToSkip drops that many frames
    beyond this function's caller.
*/
juce::String buildStackBacktrace (DiagnosticsPlatform& platform, int extraFramesToSkip = 0);

/** The debug-help name of a module's symbol type, "(unknown)" for values it does not define. */
juce::String symbolTypeName (int symType);

/** Lower-case hex digits without prefix or leading zeros; zero is "0". */
juce::String toHexDigits (std::uint64_t value);
