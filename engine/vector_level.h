// The vector instructions a pass may use. Each pass has a portable loop and
// wider ones; the widest this processor runs is chosen once per process, and
// every width gives the same bytes (the tests run each one the machine has
// against the others).
#pragma once

#include "byte_stream.h"
#include "code_page.h"

namespace tarvik {

enum class VectorLevel {
  kPortable,  // plain C++, byte by byte where it must
  kSse2,      // 16-byte compares (every x86-64 processor)
  kSsse3,     // and 16-byte table lookups (pshufb)
  kAvx2,      // 32-byte compares, and BMI2's bit scatter and gather
  kAvx512,    // 64-byte compares into mask registers, byte permutes (VBMI), byte compaction (VBMI2)
};

// The widest level this processor runs; in WebAssembly, what the module was
// built with (128-bit SIMD, which counts as SSSE3).
VectorLevel MachineVectorLevel();
const char* VectorLevelName(VectorLevel level);

// The passes at a chosen level, no wider than MachineVectorLevel(); the
// plain CompressPass and EncodePass use the widest.
void CompressPassAt(ByteSource& in, ByteSink& out, VectorLevel level, bool keep_pre = false);
void EncodePassAt(ByteSource& in, ByteSink& out, CodePage code_page, VectorLevel level, bool keep_pre = false);

}  // namespace tarvik
