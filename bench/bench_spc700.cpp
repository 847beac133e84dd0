// SPC700 throughput on a tight sound-driver-like loop over a flat 64 KiB bus:
// instructions per second, and the cost of one emulated frame's worth of SPC
// time (17,088 cycles), in the thread's processor time. One core.
//   bench_spc700 [instructions [flat|paged|direct]]   (default 100,000,000, all)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_clock.h"
#include "runtime/rtl/rtl.h"
#include "snes/spc700/spc.h"

namespace {

constexpr uint32_t kFrameCycles = kSpcCyclesPerFrame;

struct Ram {
  uint8_t mem[0x10000];
  uint8_t ports[4];
};

Ram *ram_of(Apu *apu) { return reinterpret_cast<Ram *>(apu); }

uint8_t flatRead(Apu *apu, uint16_t adr) { return ram_of(apu)->mem[adr]; }
void flatWrite(Apu *apu, uint16_t adr, uint8_t v) { ram_of(apu)->mem[adr] = v; }
uint8_t flatPort(Apu *apu, uint8_t port) { return ram_of(apu)->ports[port & 3]; }

// The shape of the sound unit's bus: a test for the I/O page on every access.
uint8_t pagedRead(Apu *apu, uint16_t adr) {
  Ram *r = ram_of(apu);
  if ((adr & 0xFFF0) == 0x00F0) [[unlikely]] {
    if (adr >= 0xF4 && adr <= 0xF7) return r->ports[adr - 0xF4];
    return 0;
  }
  return r->mem[adr];
}
void pagedWrite(Apu *apu, uint16_t adr, uint8_t v) {
  Ram *r = ram_of(apu);
  r->mem[adr] = v;
}

// X counts through a table; A accumulates; a word add and store, a port read
// and a compare close each pass.
const uint8_t kProgram[] = {
    0xCD, 0x00,              // $0200 MOV X,#$00
    0xE8, 0x10,              // $0202 MOV A,#$10
    0x84, 0x20,              //       ADC A,$20
    0xC4, 0x20,              //       MOV $20,A
    0xF5, 0x00, 0x03,        //       MOV A,!$0300+X
    0x3D,                    //       INC X
    0x8F, 0x01, 0x21,        //       MOV $21,#$01
    0x7A, 0x20,              //       ADDW YA,$20
    0xDA, 0x22,              //       MOVW $22,YA
    0xE4, 0xF4,              //       MOV A,$F4
    0x68, 0xCC,              //       CMP A,#$CC
    0xD0, 0xE9,              //       BNE $0202
    0x2F, 0xFE,              //       BRA $
};

struct Result {
  double seconds;
  uint64_t cycles;
};

Result run(const SpcBus &bus, uint64_t count, bool direct_ram = false) {
  auto *ram = static_cast<Ram *>(std::calloc(1, sizeof(Ram)));
  std::memcpy(&ram->mem[0x0200], kProgram, sizeof kProgram);
  for (int k = 0; k < 256; k++) ram->mem[0x0300 + k] = (uint8_t)(k * 7);
  ram->mem[0xFFFE] = 0x00;
  ram->mem[0xFFFF] = 0x02;
  Spc *spc = spc_init(reinterpret_cast<Apu *>(ram), &bus);
  if (direct_ram) spc->ram = ram->mem;
  spc_reset(spc);
  uint64_t cycles = 0;
  const double t0 = bench_thread_seconds();
  for (uint64_t k = 0; k < count; k++) cycles += spc_runOpcode(spc);
  const double t1 = bench_thread_seconds();
  if (spc->pc < 0x0200 || spc->pc >= 0x0200 + sizeof kProgram) std::printf("loop escaped: pc=%04X\n", spc->pc);
  spc_free(spc);
  std::free(ram);
  return {t1 - t0, cycles};
}

void report(const char *name, const Result &r, uint64_t count) {
  const double ips = (double)count / r.seconds;
  const double cpi = (double)r.cycles / (double)count;
  const double frame_us = r.seconds / (double)r.cycles * kFrameCycles * 1e6;
  std::printf("%-10s %12.0f instructions/s  %.2f cycles/instruction  %.1f us per frame (%u SPC cycles)\n", name, ips,
              cpi, frame_us, kFrameCycles);
}

}  // namespace

int main(int argc, char **argv) {
  const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
  const char *only = argc > 2 ? argv[2] : "";
  auto wanted = [only](const char *name) { return !*only || std::strcmp(only, name) == 0; };
  const SpcBus flat = {flatRead, flatWrite, flatPort};
  const SpcBus paged = {pagedRead, pagedWrite, flatPort};
  run(flat, count / 10);  // warm-up
  if (wanted("flat")) report("flat bus", run(flat, count), count);
  if (wanted("paged")) report("paged bus", run(paged, count), count);
  // As the sound unit runs it: plain ARAM straight from the record, the I/O
  // page through the bus.
  if (wanted("direct")) report("direct ram", run(paged, count, true), count);
  return 0;
}
