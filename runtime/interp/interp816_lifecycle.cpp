// Making, resetting and streaming an interpreter record.
#include <cstdlib>

#include "runtime/interp/interp816_access.h"
#include "runtime/state/state_stream.h"

Interp816Cpu *interp816_init(void *mem, Interp816ReadFn read, Interp816WriteFn write) {
  auto *cpu = static_cast<Interp816Cpu *>(std::calloc(1, sizeof(Interp816Cpu)));
  if (!cpu) return nullptr;
  cpu->mem = mem;
  cpu->read = read;
  cpu->write = write;
  cpu->brk_hook = 1;
  return cpu;
}

void interp816_free(Interp816Cpu *cpu) { std::free(cpu); }

void interp816_reset(Interp816Cpu *cpu) {
  cpu->A = cpu->X = cpu->Y = 0;
  cpu->S = 0x0100;
  cpu->D = 0;
  cpu->K = cpu->DB = 0;
  cpu->C = cpu->Z = cpu->V = cpu->N = 0;
  cpu->I = 1;
  cpu->Dflag = 0;
  cpu->Xf = cpu->M = 1;
  cpu->E = 1;
  cpu->irq_wanted = cpu->nmi_wanted = 0;
  cpu->waiting = cpu->stopped = 0;
  cpu->cycles = 0;
  uint8_t lo = interp816_read8(cpu, 0x00FFFC);
  uint8_t hi = interp816_read8(cpu, 0x00FFFD);
  cpu->PC = (uint16_t)(lo | hi << 8);
}

void interp816_set_brk_hook_enabled(Interp816Cpu *cpu, bool on) {
  if (cpu) cpu->brk_hook = on ? 1 : 0;
}

// The 28 bytes from A to the BRK switch lie packed in the record (checked in
// the header), so one transfer moves them; the format is little-endian, like
// every host this builds for.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "save block is streamed as it lies");

void interp816_saveload(Interp816Cpu *cpu, SaveLoadStream *stream) {
  sl_bytes(stream, &cpu->A, kInterp816SaveBlockSize);
}
