// Making, resetting and probing the SPC700 record.
#include "snes/spc700/spc.h"

#include <array>
#include <cstdlib>

#include "snes/spc700/spc_tables.h"

Spc *spc_init(Apu *apu, const SpcBus *bus) {
  if (!bus || !bus->read || !bus->write || !bus->inputPort) return nullptr;
  auto *spc = static_cast<Spc *>(std::calloc(1, sizeof(Spc)));
  if (!spc) return nullptr;
  spc->apu = apu;
  spc->bus = *bus;
  spc->probePortReadCycle = -1;
  return spc;
}

void spc_free(Spc *spc) { std::free(spc); }

void spc_reset(Spc *spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = 0;
  spc->stopped = 0;
  spc->instrCycles = spc->accessCounter = spc->accessCycle = 0;
  spc->instrAddr = 0;
  spc->opcode = 0;
  spc->probeMode = 0;
  spc->probePortReadCycle = -1;
  spc->probeWriteCounter = 0;
  spc->probePortWritePos[0] = spc->probePortWritePos[1] = 0;
  spc->probePortWritePos[2] = spc->probePortWritePos[3] = 0;
  spc->probePortWriteCount = 0;
  // The vector comes through the bus, so after an APU reset it is the boot
  // ROM's ($FFC0).
  const uint8_t lo = spc->bus.read(spc->apu, 0xFFFE);
  const uint8_t hi = spc->bus.read(spc->apu, 0xFFFF);
  spc->pc = (uint16_t)(lo | hi << 8);
}

// While probing, port reads see the input ports as they stand (no queued CPU
// write is applied and nothing is traced), timer counters are neither read
// nor cleared, and no write leaves the processor.
uint8_t spc_probeRead(Spc *spc, uint16_t adr, uint8_t n) {
  if (adr >= 0xF4 && adr <= 0xF7) {
    const int8_t k = n > 127 ? 127 : (int8_t)n;
    if (k > spc->probePortReadCycle) spc->probePortReadCycle = k;
    return spc->bus.inputPort(spc->apu, (uint8_t)(adr - 0xF4));
  }
  if (adr >= 0xFD && adr <= 0xFF) return 0;
  uint8_t v;
  if (spc_directRead(spc, adr, &v)) return v;
  return spc->bus.read(spc->apu, adr);
}

// Outside the probe, the instruction code takes plain memory itself whenever
// the record has it, so what arrives here is for the bus.
uint8_t spc_busRead(Spc *spc, uint16_t adr, uint8_t k) {
  spc->accessCycle = k;
  return spc->bus.read(spc->apu, adr);
}

void spc_busWrite(Spc *spc, uint16_t adr, uint8_t val, uint8_t k) {
  spc->accessCycle = k;
  spc->bus.write(spc->apu, adr, val);
}

uint8_t spc_readSlow(Spc *spc, uint16_t adr, uint8_t n) {
  const uint8_t k = spc_accessCycleOf(spc->opcode, n);
  if (spc->probeMode) return spc_probeRead(spc, adr, k);
  return spc_busRead(spc, adr, k);
}

void spc_writeSlow(Spc *spc, uint16_t adr, uint8_t val, uint8_t n) {
  if (spc->probeMode) {
    spc->accessCycle = n;
    spc_probeWrite(spc, adr);
    return;
  }
  spc_busWrite(spc, adr, val, n);
}

void spc_probeWrite(Spc *spc, uint16_t adr) {
  if (adr >= 0xF4 && adr <= 0xF7 && spc->probePortWriteCount < 4)
    spc->probePortWritePos[spc->probePortWriteCount++] = spc->probeWriteCounter;
  spc->probeWriteCounter++;
}

namespace {

// Instructions whose one data access is a read of the direct-page byte named
// by their last operand (a port poll is one of them): that operand's offset
// from the opcode (0: not one of them) and the number of the access reading
// the byte.
struct SpcDpRead {
  uint8_t operand;
  uint8_t access;
};
constexpr std::array<SpcDpRead, 256> kSpcDpRead = [] {
  std::array<SpcDpRead, 256> t{};
  // OR/AND/EOR/CMP/ADC/SBC A,dp; MOV A,dp; MOV X,dp; MOV Y,dp; CMP X,dp; CMP Y,dp
  for (uint8_t op : {0x04, 0x24, 0x44, 0x64, 0x84, 0xA4, 0xE4, 0xF8, 0xEB, 0x3E, 0x7E}) t[op] = {1, 2};
  t[0x78] = {2, 3};  // CMP dp,#imm: the immediate is fetched first
  return t;
}();

// The dry run's answer for such an instruction, worked out from its
// operands; -2 where only the dry run can tell (an operand or the byte in
// the I/O page away from the ports).
int32_t probe_dp_read(const Spc *spc, uint8_t op) {
  const SpcDpRead d = kSpcDpRead[op];
  uint8_t operand = 0;
  for (uint8_t k = 1; k <= d.operand; k++) {
    if (!spc_directRead(spc, uint16_t(spc->pc + k), &operand)) return -2;
  }
  const uint16_t adr = uint16_t((spc->p ? 0x100 : 0) | operand);
  if ((adr & 0xFFF0) != 0x00F0) return -1;
  if (adr < 0xF4 || adr > 0xF7) return -2;
  const int32_t k = spc_accessCycleOf(op, d.access);
  const int32_t last = int32_t(spc700::cyclesPerOpcode[op]) - 1;
  return k < last ? k : last;
}

// The dry run itself, apart: the record's copy and the instruction code are
// out of the way of the answers worked out without it.
[[gnu::noinline]] int32_t probe_dry_run(Spc *spc) {
  const Spc saved = *spc;
  spc->probeMode = 1;
  spc->probePortReadCycle = -1;
  spc->accessCounter = 0;
  spc->probeWriteCounter = 0;
  spc->probePortWriteCount = 0;
  const uint16_t at = spc->pc;
  SpcCore<kSpcProbe> core(spc);
  spc->opcode = spc_read(&core, at);
  core.accessCounter = 0;
  core.pc = (uint16_t)(at + 1);
  const uint8_t op = spc_read(&core, at);
  core.instrCycles = (uint8_t)spc700::cyclesPerOpcode[op];
  core.store();
  spc_doOpcode(spc, op);

  const int32_t cycles = spc->instrCycles;
  int32_t r = -1;
  if (spc->probePortReadCycle >= 0) r = spc->probePortReadCycle < cycles - 1 ? spc->probePortReadCycle : cycles - 1;
  // Writes are taken to occupy the instruction's last cycles, one per cycle,
  // in program order.
  for (uint8_t k = 0; k < spc->probePortWriteCount; k++) {
    const int32_t at_cycle = cycles - spc->probeWriteCounter + spc->probePortWritePos[k];
    if (at_cycle > r) r = at_cycle;
  }
  *spc = saved;
  spc->probeMode = 0;
  return r;
}

}  // namespace

int32_t spc_probePortCycle(Spc *spc) {
  if (spc->stopped) return -1;
  // Most instructions of a polling loop touch nothing beyond their own bytes
  // and the stack; outside the I/O page (where the opcode could not be read
  // straight) their dry run could only find -1. The poll itself reads one
  // direct-page byte its operand names, which settles its answer too.
  uint8_t first;
  if (spc_directRead(spc, spc->pc, &first)) {
    if (kSpcOperandOnly[first]) return -1;
    if (kSpcDpRead[first].operand) {
      const int32_t r = probe_dp_read(spc, first);
      if (r != -2) return r;
    }
  }
  return probe_dry_run(spc);
}
