#pragma once

// Sizes shared by the ducking engine, the processor and the editor's displays. The key frame, the
// STFT frame, the dry delay and the reported latency are all fftSize samples long.
inline constexpr int fftOrder = 10;
inline constexpr int fftSize = 1 << fftOrder;
inline constexpr int hopSize = 256;
inline constexpr int numBins = fftSize / 2 + 1;

inline constexpr int displayFftOrder = 12;
inline constexpr int displayFftSize = 1 << displayFftOrder;
inline constexpr int displayHopSize = 1024;
inline constexpr int displayNumBins = displayFftSize / 2 + 1;

// The arrays the real transforms read and write are aligned for FFTW's SIMD kernels.
inline constexpr int fftBufferAlignment = 64;
