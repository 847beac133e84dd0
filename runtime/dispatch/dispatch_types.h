// Records of the generated program's tables.
#pragma once
#include <cstdint>

struct CpuState;
using GeneratedFn = int32_t (*)(CpuState *cpu);

struct DispatchEntry {
  uint32_t pc24;
  GeneratedFn fn[4];  // by (M&1)*2 + (X&1): M0X0, M0X1, M1X0, M1X1
  uint8_t inline_arg_bytes;
};

struct RamRoutineGuard {
  uint32_t pc24;
  uint32_t length;
  uint32_t hash;  // FNV-1a-32 of the bytes the body was compiled from
};

struct AotResumeRecord {
  uint32_t pc24;
  uint8_t width_pair;
  GeneratedFn fn;
};
