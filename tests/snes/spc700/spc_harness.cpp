/*
 * Provides a machine of 64 KB flat memory that stands in for the sound unit behind the processor's
 * bus callbacks. Two switches lay the I/O registers and the boot ROM over that memory, and
 * accesses are logged while logging is on. The published cycle table is read from a text file for
 * comparison.
 */
#include "spc_harness.h"

#include <cstdio>
#include <sstream>

#include "snes/spc700/spc_tables.h"
#include "support/test_support.h"

namespace spctest {
namespace {

// Undoes the cast in the constructor; the Apu pointer is only a handle here.
Flat *flat_of(Apu *apu) { return reinterpret_cast<Flat *>(apu); }

uint8_t flat_read(Apu *apu, uint16_t adr) {
  Flat *f = flat_of(apu);
  uint8_t v;
  // The first match wins: boot ROM, input ports, counters, then memory. Reading a counter clears
  // it.
  if (f->ipl && adr >= 0xFFC0) v = bootRom[adr - 0xFFC0];
  else if (f->io && adr >= 0xF4 && adr <= 0xF7) v = f->in[adr - 0xF4];
  else if (f->io && adr >= 0xFD && adr <= 0xFF) {
    v = f->counter[adr - 0xFD];
    f->counter[adr - 0xFD] = 0;
  } else v = f->mem[adr];
  // flat.spc is filled in only after spc_init returns, hence the null check.
  if (f->logging) f->log.push_back({'R', adr, v, f->spc ? f->spc->accessCycle : uint8_t(0)});
  return v;
}

void flat_write(Apu *apu, uint16_t adr, uint8_t val) {
  Flat *f = flat_of(apu);
  if (f->logging) f->log.push_back({'W', adr, val, f->spc->accessCycle});
  if (f->io && adr >= 0xF4 && adr <= 0xF7) f->out[adr - 0xF4] = val;
  else f->mem[adr] = val;
}

// Counts the look and does not log it, so tests can tell it from a bus read.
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

// Writes the memory directly, even beneath ports, and the address wraps from $FFFF to $0000.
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

// An entry reads like "R 00F4=00@2; ".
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
std::vector<unsigned> readPublishedTable(const std::string &name, int base) {
  const auto bytes = testsupport::read_file(std::string(KESTRUNE_SOURCE_DIR) + "/snes/spc700/data/" + name);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<unsigned> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string w;
    while (words >> w) values.push_back((unsigned)std::stoul(w, nullptr, base));
  }
  return values;
}

int expectedCycles(uint8_t op) {
  // The published table, except EI and DI, which take 2 cycles here.
  static const std::vector<unsigned> table = readPublishedTable("spc700-cycles.txt", 10);
  if (op == 0xA0 || op == 0xC0) return 2;
  // A table of the wrong size gives -1, which no step returns, instead of an index out of range.
  return table.size() == 256 ? int(table[op]) : -1;
}

}  // namespace spctest
