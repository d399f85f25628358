// Private to the passes: how a function asks for wider instructions than the
// build's baseline. On x86 each wide loop carries its own target and runs
// only where MachineVectorLevel() allows; in WebAssembly the module is built
// with 128-bit SIMD, whose SSE translations the 16-byte loops use as they are.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define TARVIK_X86 1
#define TARVIK_TARGET(isa) __attribute__((target(isa)))
#else
#define TARVIK_TARGET(isa)
#endif

#if defined(TARVIK_X86) || defined(__SSE2__)
#define TARVIK_SSE2 1
#include <emmintrin.h>
#endif
#if defined(TARVIK_X86) || defined(__SSSE3__)
#define TARVIK_SSSE3 1
#include <tmmintrin.h>
#endif
#if defined(TARVIK_X86)
#define TARVIK_AVX 1
#include <immintrin.h>
#endif
