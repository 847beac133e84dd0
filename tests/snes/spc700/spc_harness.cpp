#include "spc_harness.h"

#include <cstdio>

#include "snes/spc700/spc_tables.h"

namespace spctest {
namespace {

Flat *flat_of(Apu *apu) { return reinterpret_cast<Flat *>(apu); }

uint8_t flat_read(Apu *apu, uint16_t adr) {
  Flat *f = flat_of(apu);
  uint8_t v;
  if (f->ipl && adr >= 0xFFC0) v = bootRom[adr - 0xFFC0];
  else if (f->io && adr >= 0xF4 && adr <= 0xF7) v = f->in[adr - 0xF4];
  else if (f->io && adr >= 0xFD && adr <= 0xFF) {
    v = f->counter[adr - 0xFD];
    f->counter[adr - 0xFD] = 0;
  } else v = f->mem[adr];
  if (f->logging) f->log.push_back({'R', adr, v, f->spc ? f->spc->accessCycle : uint8_t(0)});
  return v;
}

void flat_write(Apu *apu, uint16_t adr, uint8_t val) {
  Flat *f = flat_of(apu);
  if (f->logging) f->log.push_back({'W', adr, val, f->spc->accessCycle});
  if (f->io && adr >= 0xF4 && adr <= 0xF7) f->out[adr - 0xF4] = val;
  else f->mem[adr] = val;
}

uint8_t flat_input_port(Apu *apu, uint8_t port) {
  Flat *f = flat_of(apu);
  f->input_port_looks++;
  return f->io ? f->in[port & 3] : f->mem[0xF4 + (port & 3)];
}

const SpcBus kFlatBus = {flat_read, flat_write, flat_input_port};

}  // namespace

const SpcBus &flatBus() { return kFlatBus; }

FlatSpc::FlatSpc() {
  spc = spc_init(reinterpret_cast<Apu *>(&flat), &kFlatBus);
  flat.spc = spc;
}

FlatSpc::~FlatSpc() { spc_free(spc); }

void FlatSpc::load(uint16_t adr, const std::vector<uint8_t> &bytes) {
  for (uint8_t b : bytes) flat.mem[adr++] = b;
}

void FlatSpc::regs(uint8_t a, uint8_t x, uint8_t y, uint8_t sp, uint8_t psw, uint16_t pc) {
  spc->a = a;
  spc->x = x;
  spc->y = y;
  spc->sp = sp;
  spc_setFlags(spc, psw);
  spc->pc = pc;
}

std::vector<Access> FlatSpc::stepLogged() {
  flat.log.clear();
  flat.logging = true;
  step();
  flat.logging = false;
  return flat.log;
}

std::string describe(const std::vector<Access> &log) {
  std::string s;
  char buf[32];
  for (const Access &a : log) {
    std::snprintf(buf, sizeof buf, "%c %04X=%02X@%u; ", a.kind, a.adr, a.val, a.cycle);
    s += buf;
  }
  return s;
}

// Rows are the high nibble of the opcode, columns the low nibble.
const int kExpectedCycles[256] = {
    2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  5,  4,  5,  4,  6,  8,  // 0_
    2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  6,  5,  2,  2,  4,  6,  // 1_
    2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  5,  4,  5,  4,  5,  4,  // 2_
    2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  6,  5,  2,  2,  3,  8,  // 3_
    2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  4,  4,  5,  4,  6,  6,  // 4_
    2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  4,  5,  2,  2,  4,  3,  // 5_
    2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  4,  4,  5,  4,  5,  5,  // 6_
    2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2,  3,  6,  // 7_
    2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  5,  4,  5,  2,  4,  5,  // 8_
    2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2, 12,  5,  // 9_
    2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  4,  4,  5,  2,  4,  4,  // A_
    2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2,  3,  4,  // B_
    2,  8,  4,  5,  4,  5,  4,  7,  2,  5,  6,  4,  5,  2,  4,  9,  // C_
    2,  8,  4,  5,  5,  6,  6,  7,  4,  5,  5,  5,  2,  2,  6,  3,  // D_
    2,  8,  4,  5,  3,  4,  3,  6,  2,  4,  5,  3,  4,  3,  4,  3,  // E_
    2,  8,  4,  5,  4,  5,  5,  6,  3,  4,  5,  4,  2,  2,  4,  3,  // F_
};

}  // namespace spctest
