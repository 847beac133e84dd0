/*
 * Sets up the guest CPU record and moves its status between the packed byte P and the separate
 * flag fields, which must be brought into step by hand.
 */
#include "runtime/cpu/cpu_state.h"

#include "runtime/cpu/status_flags.h"

CpuState g_cpu;

void cpu_state_init(CpuState *cpu, uint8_t *wram) {
  *cpu = CpuState{};
  cpu->S = 0x01FF;
  cpu->P = 0x34;
  cpu->M = 1;
  cpu->Xf = 1;
  cpu->E = 1;
  cpu->I = 1;
  cpu->wram = wram;
}

void cpu_mirrors_to_p(CpuState *cpu) { cpu->P = status_pack(*cpu); }

void cpu_p_to_mirrors(CpuState *cpu) {
  status_unpack(*cpu, cpu->P);
  // Emulation mode holds both widths at 8 bits whatever P says.
  if (cpu->E) {
    cpu->M = 1;
    cpu->Xf = 1;
    cpu->P |= 0x30;
  }
  // Narrow index registers lose their high byte: X = 0x1234 becomes 0x0034.
  if (cpu->Xf) {
    cpu->X &= 0x00FF;
    cpu->Y &= 0x00FF;
  }
}
