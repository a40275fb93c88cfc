#pragma once

// Texts a user types for a parameter, and what the parameter shows after it. Typed into the host's
// parameter field (tests/host) and into the knobs' text boxes (tests/ui): one table for both, since
// both must read a text the same way. Each case first puts the parameter at `before`, so a text
// that must change nothing shows `before` again.
namespace typedtexts
{
struct Case
{
    const char* parameter; // the name the host shows
    const char* before;
    const char* typed;
    const char* shown;
};

// clang-format off
inline constexpr Case cases[] = {
    // The value texts themselves, and numbers without a unit.
    {"Active Range Low", "20 Hz", "700 Hz", "700 Hz"},
    {"Active Range Low", "20 Hz", "700", "700 Hz"},
    {"Active Range Low", "700 Hz", "1 Hz", "20 Hz"},
    {"Active Range High", "20.0 kHz", "1.3 kHz", "1.3 kHz"},
    {"Sensitivity", "-50.0 dBFS", "-33.3 dBFS", "-33.3 dBFS"},
    {"Sensitivity", "-50.0 dBFS", "-33.3", "-33.3 dBFS"},
    {"Depth", "24.0 dB", "12 dB", "12.0 dB"},
    {"Depth", "24.0 dB", "9", "9.0 dB"},
    {"Attack", "5.0 ms", "0.5 ms", "0.5 ms"},
    {"Release", "100 ms", "250 ms", "250 ms"},
    {"Release", "250 ms", "100", "100 ms"},
    {"Mix", "100 %", "42 %", "42 %"},
    {"Mix", "100 %", "42", "42 %"},
    {"Output Gain", "0.0 dB", "+3.5 dB", "+3.5 dB"},
    {"Output Gain", "0.0 dB", "-3.5", "-3.5 dB"},
    {"Output Gain", "0.0 dB", "3,5 dB", "+3.5 dB"},
    // Thousands of hertz, as people write them.
    {"Active Range Low", "20 Hz", "2 kHz", "2.0 kHz"},
    {"Active Range Low", "20 Hz", "2k", "2.0 kHz"},
    {"Active Range Low", "20 Hz", "2 k", "2.0 kHz"},
    {"Active Range Low", "20 Hz", "2K", "2.0 kHz"},
    {"Active Range High", "20.0 kHz", "25k", "20.0 kHz"},
    {"Active Range High", "20.0 kHz", "12,000", "12.0 kHz"},
    {"Active Range Low", "20 Hz", "1,000 Hz", "1.0 kHz"},
    {"Active Range High", "20.0 kHz", "1,5 kHz", "1.5 kHz"},
    // Silence as the meters write it, and the typographic minus.
    {"Output Gain", "+3.5 dB", "-inf", "-24.0 dB"},
    {"Output Gain", "+3.5 dB", "-inf dB", "-24.0 dB"},
    {"Output Gain", "0.0 dB", "\u22126 dB", "-6.0 dB"},
    // Seconds for the times shown in milliseconds.
    {"Release", "100 ms", "1 s", "1000 ms"},
    {"Release", "100 ms", "0.5 s", "500 ms"},
    {"Attack", "5.0 ms", "0.02 s", "20.0 ms"},
    {"Attack", "5.0 ms", "20 ms", "20.0 ms"},
    // The spaces that pasted text and many locales put before a unit (no-break, thin, narrow
    // no-break, ideographic), and before the number.
    {"Active Range Low", "20 Hz", "5\u00a0kHz", "5.0 kHz"},
    {"Active Range Low", "20 Hz", "5\u2009kHz", "5.0 kHz"},
    {"Active Range High", "20.0 kHz", "5\u202fkHz", "5.0 kHz"},
    {"Active Range High", "20.0 kHz", "\u00a0\u3000" "5\u3000k", "5.0 kHz"},
    {"Release", "100 ms", "0.5\u00a0s", "500 ms"},
    {"Release", "100 ms", "0.5\u202fs", "500 ms"},
    {"Attack", "5.0 ms", "0.02\u2009s", "20.0 ms"},
    {"Output Gain", "0.0 dB", "\u2003\u22126\u2009dB", "-6.0 dB"},
    {"Mix", "100 %", "\u205f42\u00a0%", "42 %"},
    // No number: the value stays as it was.
    {"Mix", "37 %", "", "37 %"},
    {"Mix", "37 %", "abc", "37 %"},
    {"Active Range Low", "700 Hz", "nan", "700 Hz"},
    {"Output Gain", "+3.5 dB", "--", "+3.5 dB"},
    {"Mix", "37 %", "\u00a0\u2009", "37 %"},
    {"Release", "250 ms", "s", "250 ms"},
    // The framework's own texts for the toggles and the choice.
    {"Auto Sensitivity", "Off", "On", "On"},
    {"Auto Release", "On", "Off", "Off"},
    {"Sidechain Mode", "Stereo", "Max", "Max"},
};
// clang-format on
} // namespace typedtexts
