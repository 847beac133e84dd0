// The guest bus of generated code: byte and word accessors that route a
// 24-bit address to work RAM, CPU-side registers, cartridge SRAM or ROM and
// keep the CPU's open-bus byte; paced forms that also charge the access's
// master clocks; per-instruction clock and boundary entry points.
#pragma once
#include <cstdint>

#include "runtime/bus/write_log.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/regio/regio.h"

using CpuAotMasterCreditHook = void (*)(CpuState *cpu, uint64_t clocks);
using CpuAotInstructionBoundaryHook = void (*)(CpuState *cpu);
using CpuStageWindowStoreHook = void (*)(uint32_t wram_offset, uint32_t interp_pc24);

// Installed by the execution bridge at every run.
extern CpuAotMasterCreditHook g_cpu_aot_master_credit_hook;
extern CpuAotInstructionBoundaryHook g_cpu_aot_instruction_boundary_hook;
extern CpuStageWindowStoreHook g_stage_window_store_hook;

// ---- unpaced accessors ----
uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t addr);
void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value);

// What cpu_read8 counts for a read of a CPU-side register (the catch-up
// estimates), for a caller that stands in for a read it knows the answer to.
void cpu_note_register_read(uint16_t addr);
void cpu_note_register_reads(uint16_t addr, uint64_t n);  // the same, n times

// ---- paced accessors: charge the access's master clocks first ----
uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t addr);
void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value);

// Master clocks of one bus access at a 24-bit address: 6, 8 or 12.
inline uint32_t cpu_region_speed(uint32_t addr24) {
  const uint32_t bank = (addr24 >> 16) & 0xFF;
  const uint32_t a = addr24 & 0xFFFF;
  if (bank >= 0x40 && bank <= 0x7F) return 8;
  if (bank >= 0xC0) return g_memsel ? 6 : 8;
  if (a >= 0x8000) return (bank >= 0x80 && g_memsel) ? 6 : 8;
  if (a < 0x2000) return 8;
  if (a < 0x4000) return 6;
  if (a < 0x4200) return 12;
  if (a < 0x6000) return 6;
  return 8;
}

// Offset into g_sram for a CPU address, or -1.
int32_t cpu_sram_offset(uint8_t bank, uint16_t addr);

inline void cpu_add_aot_master_cycles(CpuState *cpu, uint64_t clocks) {
  cpu->master += clocks;
  if (g_cpu_aot_master_credit_hook) g_cpu_aot_master_credit_hook(cpu, clocks);
}

inline void cpu_aot_instruction_boundary(CpuState *cpu) {
  if (g_cpu_aot_instruction_boundary_hook) g_cpu_aot_instruction_boundary_hook(cpu);
}

// The ROM word at bank:addr as the image holds it: returns high * $100 + 1
// with the word in *out, or 0 when it cannot say (no open-bus or bus-note
// side effects).
int cpu_preview_code16(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t *out);
// A plain ROM byte: 1 with the byte in *out (and on the open bus), else 0.
int cpu_read8_plain_rom(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t *out);
void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook fn);
inline void cpu_dbg_funcname(const char *name) { (void)name; }
