// Flat 16 MiB memory behind the interpreter's callbacks, with an optional log
// of every bus call and switchable 16-bit fast paths.
#pragma once
#include <cstdint>
#include <sys/mman.h>
#include <initializer_list>
#include <vector>

#include "runtime/interp/interp816.h"

namespace interptest {

enum class Bus : uint8_t { Read, Write, ReadWord, WriteWord };

struct BusEvent {
  Bus kind;
  uint32_t lo, hi;  // hi only for word events
  uint16_t value;
  bool high_first;
  bool operator==(const BusEvent &o) const {
    return kind == o.kind && lo == o.lo && hi == o.hi && value == o.value && high_first == o.high_first;
  }
};

struct FlatBus {
  // Fresh anonymous pages: untouched ones are never materialised, so a bus
  // per test case costs only the pages the case touches.
  uint8_t *mem = static_cast<uint8_t *>(
      mmap(nullptr, 1u << 24, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  FlatBus() = default;
  FlatBus(const FlatBus &) = delete;
  FlatBus &operator=(const FlatBus &) = delete;
  ~FlatBus() { munmap(mem, 1u << 24); }
  bool logging = false;
  std::vector<BusEvent> events;
  // When a fast path is installed, whether it accepts the access.
  bool accept_read_word = true;
  bool accept_write_word = true;

  uint8_t peek(uint32_t a) const { return mem[a & 0xFFFFFF]; }
  uint16_t peek16(uint32_t a) const { return (uint16_t)(peek(a) | peek(a + 1) << 8); }
  void poke(uint32_t a, uint8_t v) { mem[a & 0xFFFFFF] = v; }
  void poke16(uint32_t a, uint16_t v) {
    poke(a, (uint8_t)v);
    poke(a + 1, (uint8_t)(v >> 8));
  }
  void put(uint32_t a, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) poke(a++, b);
  }
};

uint8_t flat_read(void *ctx, uint32_t adr);
void flat_write(void *ctx, uint32_t adr, uint8_t v);
bool flat_read_word(void *ctx, uint32_t lo, uint32_t hi, uint16_t *out);
bool flat_write_word(void *ctx, uint32_t lo, uint32_t hi, uint16_t v, bool high_first);

// A record wired to the bus: native mode, 8-bit widths unless changed, PC at
// $01:9000, S = $1FF0, everything else zero.
Interp816Cpu make_cpu(FlatBus *bus, bool fast_paths = false);

// Runs steps until the CPU executes STP or `cap` steps have run; returns the
// number of steps. The bus word at $7F:FF00 holds the cycles of the steps
// completed so far (the ROMs' cycle probe); a byte written to $7F:FF10 raises
// NMI (1) or IRQ (2) before the next step and is cleared.
struct RomRun {
  uint64_t steps = 0;
  uint64_t cycles = 0;
  bool stopped = false;
};
RomRun run_until_stop(Interp816Cpu *cpu, FlatBus *bus, uint64_t cap);

// Loads a LoROM image (32 KiB per bank at $8000, also mirrored at $80+bank).
bool load_lorom(FlatBus *bus, const std::vector<uint8_t> &image);

constexpr uint32_t kCycleProbe = 0x7FFF00;
constexpr uint32_t kDoorbell = 0x7FFF10;
constexpr uint32_t kMailboxResult = 0x7E0010;
constexpr uint32_t kMailboxCase = 0x7E0012;

}  // namespace interptest
