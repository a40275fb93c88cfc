#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TarnvikOrvaneProcessor;

// Each target feeds one input to the code under test and aborts when the outcome is neither "no
// change" nor a valid state. They expect a JUCE initialiser and a private HOME around them.
namespace FuzzTargets
{
void stateBlock (const std::uint8_t* data, std::size_t size);
void presetFile (const std::uint8_t* data, std::size_t size);

// The first byte picks a kind of folder entry, the rest is a name: made as a file name in the
// presets folder, listed and loaded; then typed into "Save Preset", saved, listed and loaded.
void presetName (const std::uint8_t* data, std::size_t size);

// The targets share one processor, made on first use. Release it while the JUCE initialiser is
// still there.
void createProcessor();
void releaseProcessor();

// Builds the processor, then faults: "heap" (a write past a heap block), "stack" (unbounded
// recursion) or anything else (a write to an unmapped page: SIGSEGV). Shows that a fault inside a target
// reaches the sanitizer and libFuzzer rather than the plug-in's crash handler.
// `beforeTheFault` runs once the processor is built, just before the fault: the report ends the
// program without running a destructor.
[[noreturn]] void faultOnPurpose (const char* kind, const std::function<void()>& beforeTheFault = {});

// Prints the input in progress, for a failure or a hang.
void printLastInput();

// Inputs that reach the interesting paths, for a first corpus.
const char* const* seeds (std::size_t& count);
const std::vector<std::string>& nameSeeds();

// For targets in other files: the shared processor, the input in progress, a failure that prints
// it, the known starting point (factory row 3, then mix changed) and the parameter values.
TarnvikOrvaneProcessor& processor();
void noteInput (const std::uint8_t* data, std::size_t size);
[[noreturn]] void failInput (const char* what);
void resetProcessor (TarnvikOrvaneProcessor& p);
std::array<float, 11> parameterValues (TarnvikOrvaneProcessor& p);
} // namespace FuzzTargets
