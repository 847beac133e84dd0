// The S-DD1's diagnostic lines. Each kind prints only its first few lines
// (the per-bit decoder lines excepted), so a whole game run stays readable.
#include "snes/sdd1/sdd1_trace.h"

#include <cstdio>

#include "runtime/switches/switches.h"
#include "snes/sdd1/sdd1.h"

namespace {

// Read once (again after a switch reload): -1 not read yet, 0 off, 1 on.
int8_t s_debug = -1;
int8_t s_mmc_map = -1;

// Lines printed so far, per kind.
struct Counts {
  // A count rises only while the debug switch is on, since each caller tests the switch before it
  // calls within().
  int write, channel_write, cpu_read, cpu_block, dma_block, mmc_read, test;
};
Counts s_counts;

// Runs on a switch reload: with both caches back at -1 the next trace call reads its switch again,
// and the zeroed counts let each limited kind print its first lines anew.
void forget() {
  s_debug = s_mmc_map = -1;
  s_counts = Counts{};
}

bool read_switch(int8_t *cached, SwitchId id) {
  // A switch found off is cached as 0, which also counts as read, so later calls cost one
  // comparison.
  if (*cached < 0) {
    switches_on_reload(forget);
    *cached = switch_on(id) ? 1 : 0;
  }
  return *cached > 0;
}

bool debug_on() { return read_switch(&s_debug, SwitchId::Sdd1Debug); }
bool mmc_map_on() { return read_switch(&s_mmc_map, SwitchId::MmcMap); }

// True for the first `limit` calls of one kind.
bool within(int *count, int limit) { return (*count)++ < limit; }

// Ends the line its caller began: a block shorter than 16 bytes prints just what it has, an empty
// one only the newline.
void first16(const uint8_t *bytes, uint32_t size) {
  for (uint32_t i = 0; i < size && i < 16; i++) std::fprintf(stderr, "%02X ", bytes[i]);
  std::fprintf(stderr, "\n");
}

}  // namespace

bool sdd1_trace_on() { return debug_on(); }

void sdd1_trace_write(uint16_t address, uint8_t value) {
  // The count is tested last, so writes above $4801 use up none of the 30 lines.
  if (!debug_on() || address > 0x4801 || !within(&s_counts.write, 30)) return;
  std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", address & 0xF, value, address);
}

void sdd1_trace_channel_write(int channel, uint16_t address, uint8_t value) {
  if (!debug_on() || !within(&s_counts.channel_write, 30)) return;
  std::fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", channel, address, value);
}

void sdd1_trace_cpu_read(const Sdd1 *chip, uint32_t address24) {
  if (!debug_on() || !within(&s_counts.cpu_read, 20)) return;
  std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address24,
               chip->enable & chip->arm, chip->enable, chip->arm);
}

void sdd1_trace_block(int channel, uint32_t address24, int64_t remaining, uint32_t size, const uint8_t *bytes) {
  if (!debug_on()) return;
  // A negative count marks a CPU read. The two kinds are counted apart, so neither can use up the
  // other's ten lines.
  if (remaining < 0) {
    if (!within(&s_counts.cpu_block, 10)) return;
    std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", channel, address24, size);
  } else {
    if (!within(&s_counts.dma_block, 10)) return;
    std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, address24,
                 unsigned(remaining), size);
  }
  first16(bytes, size);
}

void sdd1_trace_mmc_read(const Sdd1 *chip, uint32_t address24, int64_t offset) {
  if (!debug_on() || !within(&s_counts.mmc_read, 50)) return;
  // A negative offset has no ROM byte behind it; the line then shows FF and the ROM is not
  // touched.
  const unsigned byte = offset >= 0 ? chip->rom[offset] : 255;
  // linear_off is worked out here from the bank registers, not taken from `offset`: address bits
  // 20-21 pick the register, whose low four bits replace the address's top four. With bank[1] =
  // $03, $D23456 gives $323456.
  std::fprintf(stderr,
               "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
               "r4806=%02X r4807=%02X)\n",
               address24, unsigned((uint32_t(chip->bank[(address24 >> 20) & 3] & 0x0F) << 20) | (address24 & 0xFFFFF)),
               chip->rom_size, byte, chip->bank[0], chip->bank[1], chip->bank[2], chip->bank[3]);
}

void sdd1_trace_mmc_map(const Sdd1 *chip, uint32_t address24, int64_t offset) {
  if (!mmc_map_on()) return;
  // Dropping the low 12 bits compares whole 4 KB pages, so $C2D123 matches $C2D000. Only this page
  // filter bounds the output; no count applies.
  const uint32_t page = address24 & 0xFFF000;
  if (page != 0xC20000 && page != 0xC2D000 && page != 0xCA6000) return;
  std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address24,
               unsigned(offset < 0 ? 0xFFFFFF : offset), chip->bank[0], chip->bank[1], chip->bank[2], chip->bank[3]);
}

void sdd1_trace_test(uint32_t length, const uint8_t *bytes) {
  if (!debug_on() || !within(&s_counts.test, 10)) return;
  std::fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", int(length));
  first16(bytes, length);
}
