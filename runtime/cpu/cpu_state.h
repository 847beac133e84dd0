// The guest CPU record that generated code and the bridge run on.
#pragma once
#include <cstdint>

struct CpuState {
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB;
  uint8_t ret_kind;  // 2 entered by JSR, 3 by JSL, 0 neither
  uint8_t P;         // packed N V M X D I Z C
  uint8_t M, Xf, E;  // width mirrors and the emulation flag (never in P)
  uint8_t N, V, Z, C, I, Dflag;
  uint8_t open_bus;
  uint8_t *wram;     // 128 KiB work RAM: bank $7E at 0, $7F at $10000
  uint64_t cycles;
  uint64_t master;
  uint64_t master_insn_start;
  // 1 once STP has run: the CPU executes nothing and takes no interrupt
  // until a reset. Kept apart from the fields above so their layout stays.
  uint8_t stopped;
};

extern CpuState g_cpu;

// Generated-code results: 0 return, N>0 skip N-1 more frames, or the unwind marker.
constexpr int32_t kZazuroYieldUnwind = 0x40000000;

void cpu_state_init(CpuState *cpu, uint8_t *wram);
void cpu_mirrors_to_p(CpuState *cpu);
void cpu_p_to_mirrors(CpuState *cpu);
