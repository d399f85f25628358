/*
 * Picks the widest vector level the processor, or the WebAssembly build, allows, keeps it for the
 * process, and names each level for messages and tests.
 */
#include "vector_level.h"

namespace tarvik {

namespace {

VectorLevel Detect() {
#if defined(__x86_64__) || defined(__i386__)
  // Fills in the processor feature data that the supports checks read.
  __builtin_cpu_init();
  // AVX-512 is chosen only when all four subsets and BMI2 are present; lacking any one of them
  // drops to the AVX2 check.
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2"))
    return VectorLevel::kAvx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return VectorLevel::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return VectorLevel::kSsse3;
  return VectorLevel::kSse2;
#elif defined(__wasm_simd128__) && defined(__SSSE3__)
  return VectorLevel::kSsse3;
#elif defined(__wasm_simd128__) && defined(__SSE2__)
  return VectorLevel::kSse2;
#else
  return VectorLevel::kPortable;
#endif
}

}  // namespace

VectorLevel MachineVectorLevel() {
  // A fact about the processor, fixed for the life of the process.
  static const VectorLevel level = Detect();
  return level;
}

const char* VectorLevelName(VectorLevel level) {
  switch (level) {
    case VectorLevel::kPortable: return "portable";
    case VectorLevel::kSse2: return "sse2";
    case VectorLevel::kSsse3: return "ssse3";
    case VectorLevel::kAvx2: return "avx2";
    case VectorLevel::kAvx512: return "avx512";
  }
  // Reached only for a value outside the enumerators, such as one cast from an int.
  return "?";
}

}  // namespace tarvik
