#include "runtime/cpu/cpu_state.h"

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

void cpu_mirrors_to_p(CpuState *cpu) {
  cpu->P = (cpu->N ? 0x80 : 0) | (cpu->V ? 0x40 : 0) | (cpu->M ? 0x20 : 0) | (cpu->Xf ? 0x10 : 0) |
           (cpu->Dflag ? 0x08 : 0) | (cpu->I ? 0x04 : 0) | (cpu->Z ? 0x02 : 0) | (cpu->C ? 0x01 : 0);
}

void cpu_p_to_mirrors(CpuState *cpu) {
  const uint8_t p = cpu->P;
  cpu->N = (p >> 7) & 1;
  cpu->V = (p >> 6) & 1;
  cpu->M = (p >> 5) & 1;
  cpu->Xf = (p >> 4) & 1;
  cpu->Dflag = (p >> 3) & 1;
  cpu->I = (p >> 2) & 1;
  cpu->Z = (p >> 1) & 1;
  cpu->C = p & 1;
  if (cpu->Xf) {
    cpu->X &= 0x00FF;
    cpu->Y &= 0x00FF;
  }
}
