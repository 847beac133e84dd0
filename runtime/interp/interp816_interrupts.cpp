// Interrupt entry (NMI, IRQ) and the interrupt-like instructions BRK and COP.
//
// The stack frame follows the hardware in both modes: native mode pushes K,
// PC and P; emulation mode pushes only PC and P (no program-bank byte, and RTI
// pulls none), so an emulation-mode handler leaves S where it found it.
// Emulation mode also takes its own vectors, and a hardware interrupt there
// pushes P with bit 4 (B) clear so a handler on the shared $FFFE vector can
// tell it from a BRK.
#include "runtime/interp/interp816_interrupts.h"

#include <cstdio>

#include "runtime/interp/interp816_access.h"
#include "runtime/switches/switches.h"

namespace {

int s_brk_reports;  // process-wide, at most 8 lines

constexpr int kMaxBrkReports = 8;

// Pushes the return frame, masks IRQs, leaves decimal mode and jumps through
// the vector (bank 0).
void enter(Interp816Cpu *cpu, uint8_t pushed_p, uint32_t native_vec, uint32_t emu_vec) {
  uint32_t vec;
  if (cpu->E) {
    interp816_pushWord(cpu, cpu->PC);
    interp816_pushByte(cpu, pushed_p);
    vec = emu_vec;
  } else {
    interp816_pushByte(cpu, cpu->K);
    interp816_pushWord(cpu, cpu->PC);
    interp816_pushByte(cpu, pushed_p);
    cpu->cycles++;  // the program-bank push
    vec = native_vec;
  }
  cpu->I = 1;
  cpu->Dflag = 0;
  cpu->K = 0;
  cpu->PC = interp816_readWord(cpu, vec, vec + 1);
}

}  // namespace

void interp816_doInterrupt(Interp816Cpu *cpu, bool is_irq) {
  uint8_t p = interp816_getFlags(cpu);
  if (cpu->E) p &= (uint8_t)~0x10;
  if (is_irq)
    enter(cpu, p, kInterp816VecNativeIrq, kInterp816VecEmuIrqBrk);
  else
    enter(cpu, p, kInterp816VecNativeNmi, kInterp816VecEmuNmi);
}

void interp816_brk(Interp816Cpu *cpu) {
  if (cpu->brk_hook == 1 && s_brk_reports < kMaxBrkReports) {
    s_brk_reports++;
    std::fprintf(stderr,
                 "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that "
                 "reaches BRK is off the rails\n",
                 cpu->K, (uint16_t)(cpu->PC - 1), cpu->M, cpu->Xf, cpu->E, cpu->S);
  }
  interp816_readOpcode(cpu);  // signature byte
  uint8_t p = interp816_getFlags(cpu);
  if (cpu->E) p |= 0x10;
  enter(cpu, p, kInterp816VecNativeBrk, kInterp816VecEmuIrqBrk);
}

void interp816_cop(Interp816Cpu *cpu) {
  interp816_readOpcode(cpu);  // signature byte
  enter(cpu, interp816_getFlags(cpu), kInterp816VecNativeCop, kInterp816VecEmuCop);
}

void interp816_jsrTrace(Interp816Cpu *cpu, uint16_t target) {
  if (!switch_on(SwitchId::JsrAfc7Trace)) return;
  std::fprintf(stderr,
               "[jsr_afc7] from=%02X:%04X N=%d V=%d M=%d X=%d D=%d DB=%02X A=%04X X=%04X Y=%04X SP=%04X\n",
               cpu->K, (uint16_t)(cpu->PC - 3), cpu->N, cpu->V, cpu->M, cpu->Xf, cpu->Dflag, cpu->DB, cpu->A,
               cpu->X, cpu->Y, cpu->S);
  (void)target;
}
