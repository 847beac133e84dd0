// Interpreter throughput on a CPU-bound guest loop over flat memory: plain
// byte callbacks, then the same with the 16-bit fast paths. One core.
//   bench_interp [steps]   (default 200,000,000)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/interp/interp816.h"

namespace {

// Covers the full 24-bit guest address space, 256 banks of 64 KiB, so the callbacks index with the
// address as given and need it to stay below 1 << 24.
constexpr uint32_t kMemSize = 1u << 24;

uint8_t flatRead(void *mem, uint32_t adr) { return static_cast<uint8_t *>(mem)[adr]; }
void flatWrite(void *mem, uint32_t adr, uint8_t v) { static_cast<uint8_t *>(mem)[adr] = v; }

// The two byte addresses come separately, so hi need not be lo + 1; bytes 0x34 at lo and 0x12 at
// hi give 0x1234.
bool flatReadWord(void *mem, uint32_t lo, uint32_t hi, uint16_t *out) {
  const uint8_t *m = static_cast<uint8_t *>(mem);
  *out = (uint16_t)(m[lo] | m[hi] << 8);
  return true;
}

// high_first is ignored because plain memory has no side effects: with two distinct addresses,
// either order leaves the same bytes.
bool flatWriteWord(void *mem, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  uint8_t *m = static_cast<uint8_t *>(mem);
  m[lo] = (uint8_t)v;
  m[hi] = (uint8_t)(v >> 8);
  return true;
}

// LoROM: 32 KiB per bank at $8000, mirrored into the $80 half.
bool loadRom(std::vector<uint8_t> &mem, const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> rom;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) rom.insert(rom.end(), buf, buf + n);
  std::fclose(f);
  // Only whole 32 KiB banks are copied, so a shorter tail is dropped. Offset 0x8000 is bank 1 and
  // lands at $01:8000 and $81:8000.
  for (size_t off = 0; off + 0x8000 <= rom.size(); off += 0x8000) {
    uint32_t bank = (uint32_t)(off / 0x8000);
    std::memcpy(&mem[bank << 16 | 0x8000], &rom[off], 0x8000);
    std::memcpy(&mem[(bank | 0x80) << 16 | 0x8000], &rom[off], 0x8000);
  }
  return !rom.empty();
}

// Without fast_paths the word callbacks stay null from the zeroed struct. Set-up and reset happen
// before the clock starts, so only the opcode loop is timed.
double run(std::vector<uint8_t> &mem, bool fast_paths, uint64_t steps, uint64_t *cycles_out) {
  Interp816Cpu cpu{};
  cpu.mem = mem.data();
  cpu.read = flatRead;
  cpu.write = flatWrite;
  if (fast_paths) {
    cpu.read_word = flatReadWord;
    cpu.write_word = flatWriteWord;
  }
  interp816_reset(&cpu);
  uint64_t cycles = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < steps; i++) cycles += (uint64_t)interp816_runOpcode(&cpu);
  auto t1 = std::chrono::steady_clock::now();
  *cycles_out = cycles;
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  uint64_t steps = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000000ull;
  std::string path = std::string(KESTRUNE_ROM_DIR) + "/interp_bench.sfc";
  std::vector<uint8_t> mem(kMemSize, 0);
  if (!loadRom(mem, path.c_str())) {
    std::fprintf(stderr, "bench_interp: cannot read %s\n", path.c_str());
    return 1;
  }
  for (int pass = 0; pass < 2; pass++) {
    bool fast = pass == 1;
    // Each pass runs on its own copy, so what the guest writes in the first pass cannot change the
    // work of the second.
    std::vector<uint8_t> work = mem;
    uint64_t cycles = 0;
    double secs = run(work, fast, steps, &cycles);
    std::printf("interp (%s): %llu instructions in %.3f s = %.1f M instr/s (%.1f M guest cycles/s)\n",
                fast ? "byte callbacks + word fast paths" : "byte callbacks", (unsigned long long)steps, secs,
                steps / secs / 1e6, cycles / secs / 1e6);
  }
  return 0;
}
