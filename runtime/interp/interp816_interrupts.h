// Interrupt-like entries shared by the step and the opcode switch.
#pragma once
#include "runtime/interp/interp816.h"

// Vectors. Native mode has one per source; emulation mode shares $FFFE
// between IRQ and BRK like the 6502.
constexpr uint32_t kInterp816VecNativeCop = 0xFFE4;
constexpr uint32_t kInterp816VecNativeBrk = 0xFFE6;
constexpr uint32_t kInterp816VecNativeNmi = 0xFFEA;
constexpr uint32_t kInterp816VecNativeIrq = 0xFFEE;
constexpr uint32_t kInterp816VecEmuCop = 0xFFF4;
constexpr uint32_t kInterp816VecEmuNmi = 0xFFFA;
constexpr uint32_t kInterp816VecEmuIrqBrk = 0xFFFE;

// BRK and COP after their opcode fetch (the signature byte is still ahead).
void interp816_brk(Interp816Cpu *cpu);
void interp816_cop(Interp816Cpu *cpu);
// The trace line of a JSR to the watched routine (before its pushes).
void interp816_jsrTrace(Interp816Cpu *cpu, uint16_t target);
