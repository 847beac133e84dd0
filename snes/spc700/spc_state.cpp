// The SPC700's share of the machine state stream: 15 bytes of registers and
// flags, then 7 bytes of instruction state. The probe fields are not streamed.
#include "runtime/state/state_stream.h"
#include "snes/spc700/spc.h"

// Each block is packed into bytes, handed to the stream (which fills it when
// loading, reads it when saving) and unpacked again, so one function serves
// both directions. Loaded flags are kept to 0 or 1, since the status byte is
// built by shifting them.
void spc_saveload(Spc *spc, SaveLoadStream *stream) {
  uint8_t regs[kSpcSaveRegsSize] = {
      spc->a, spc->x, spc->y, spc->sp, (uint8_t)spc->pc, (uint8_t)(spc->pc >> 8), spc->c, spc->z,
      spc->v, spc->n, spc->i, spc->h,  spc->p,          spc->b,                   spc->stopped,
  };
  sl_bytes(stream, regs, sizeof regs);
  spc->a = regs[0];
  spc->x = regs[1];
  spc->y = regs[2];
  spc->sp = regs[3];
  spc->pc = (uint16_t)(regs[4] | regs[5] << 8);
  spc->c = regs[6] != 0;
  spc->z = regs[7] != 0;
  spc->v = regs[8] != 0;
  spc->n = regs[9] != 0;
  spc->i = regs[10] != 0;
  spc->h = regs[11] != 0;
  spc->p = regs[12] != 0;
  spc->b = regs[13] != 0;
  spc->stopped = regs[14] != 0;

  uint8_t instr[kSpcSaveInstrSize] = {
      spc->instrCycles, spc->accessCounter, 0, (uint8_t)spc->instrAddr, (uint8_t)(spc->instrAddr >> 8),
      spc->opcode,      spc->accessCycle,
  };
  sl_bytes(stream, instr, sizeof instr);
  spc->instrCycles = instr[0];
  spc->accessCounter = instr[1];
  spc->instrAddr = (uint16_t)(instr[3] | instr[4] << 8);
  spc->opcode = instr[5];
  spc->accessCycle = instr[6];
}
