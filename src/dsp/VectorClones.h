#pragma once

// The engine's hot loops are compiled twice, for AVX2 (eight floats at a time) and for the x86-64
// baseline (SSE2, four), and the dynamic loader picks one once per process by the CPU it runs on,
// so the plug-in still loads on any x86-64 machine. The two versions compute bit-identical results:
// neither may contract a multiplication and an addition into one FMA (the AVX2 version is not
// allowed FMA instructions), and without -ffast-math the compiler keeps the order of every
// floating-point operation of each element, vector or not.
//
// A member function's definition carries TVN_VECTOR_CLONES and its declaration in the class
// TVN_VECTOR_CLONES_DECLARATION. Clang (target_clones from version 14) needs the attribute on the
// first declaration: it names the dispatching symbol apart from the plain function, so every file
// that calls the function must see the attribute, and a file that uses the function before its
// definition cannot make it multiversioned after that. GCC dispatches through the plain symbol and,
// given the attribute on a declaration, makes a resolver in every calling file for clones that only
// the defining file has, so there the declaration stays plain.
//
// Sanitiser builds, other compilers and other targets get one version. GCC says that a sanitiser is
// on by __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang only by __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)             \
    || __has_feature(undefined_behavior_sanitizer)
#define TVN_SANITIZED_BUILD 1
#endif
#endif

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && ! defined(__SANITIZE_THREAD__)                     \
    && ! defined(__SANITIZE_ADDRESS__) && ! defined(TVN_SANITIZED_BUILD) && ! defined(TVN_NO_VECTOR_CLONES)
#if defined(__has_attribute)
#if __has_attribute(target_clones)
#define TVN_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif
#endif
#endif

#ifndef TVN_VECTOR_CLONES
#define TVN_VECTOR_CLONES
#endif

#if defined(__clang__)
#define TVN_VECTOR_CLONES_DECLARATION TVN_VECTOR_CLONES
#else
#define TVN_VECTOR_CLONES_DECLARATION
#endif

// Loops of relaxed atomic stores (the published display values) cannot be vectorised; unrolled, they
// run at about two stores per cycle instead of one.
#if defined(__GNUC__)
#define TVN_UNROLL_8 _Pragma ("GCC unroll 8")
#else
#define TVN_UNROLL_8
#endif
