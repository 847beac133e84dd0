// The CX4 record, shared by the chip's own files and its tests.
#pragma once
#include <cstdint>

#include "snes/cx4/cx4.h"

constexpr uint32_t kCx4DataRamSize = 3072;
constexpr uint32_t kCx4DataRomEntries = 1024;
constexpr uint32_t kCx4RunRingSize = 4096;
constexpr uint32_t kCx4ChipHz = 20000000;
constexpr uint32_t kCx4MasterHz = 21477272;
// A cache tag no 24-bit page address can equal: an emptied page never hits.
constexpr uint32_t kCx4NoTag = 0xFFFFFFFFu;

// Streamed as it lies: 112 bytes.
struct Cx4Regs {
  uint16_t pb;  // program page, 15 bits
  uint8_t pc;   // word within the page
  uint8_t n, z, c, v, i;
  uint32_t a;
  uint16_t p;  // page register, 15 bits
  uint16_t unused0;
  uint64_t mul;  // 48 bits
  uint32_t mdr;
  uint32_t rom;
  uint32_t ram;
  uint32_t mar;
  uint32_t dpr;
  uint32_t gpr[16];
  uint32_t unused1;
};
static_assert(sizeof(Cx4Regs) == 112, "processor block is streamed as it lies");

// Streamed as it lies: 84 bytes.
struct Cx4Control {
  uint8_t locked;
  uint8_t halted;
  uint8_t irq_disabled;  // $7F51 bit 0
  uint8_t r7f52;
  uint8_t vectors[32];  // $7F60-$7F7F
  uint8_t rom_wait;
  uint8_t ram_wait;
  uint8_t suspended;
  uint8_t suspend_length;  // 0 = until resumed
  uint8_t cache_pending;
  uint8_t cache_page;  // the page instructions come from
  uint8_t page_lock[2];
  uint32_t page_tag[2];
  uint32_t rom_base;
  uint16_t start_page;
  uint8_t start_pc;
  uint8_t unused0;
  uint8_t dma_running;
  uint8_t unused1[3];
  uint32_t dma_source;
  uint32_t dma_target;
  uint16_t dma_length;
  uint16_t unused2;
  uint8_t bus_pending;
  uint8_t bus_read;
  uint8_t bus_write;
  uint8_t bus_countdown;
  uint32_t bus_address;
};
static_assert(sizeof(Cx4Control) == 84, "control block is streamed as it lies");

struct Cx4 {
  uint16_t cache[2][256];
  uint32_t data_rom[kCx4DataRomEntries];
  uint8_t data_ram[kCx4DataRamSize];
  Cx4Regs r;
  Cx4Control ctl;
  uint32_t stack[8];  // PB << 8 | PC, newest first
  const uint8_t *rom;
  uint32_t rom_size;
  uint8_t *ram;
  uint32_t ram_size;
  uint8_t ram_mapping;  // 0: cartridge RAM at banks $70-$77
  uint8_t irq_pending;
  uint32_t data_rom_ready;
  uint64_t last_clock;
  int64_t pending;
  uint32_t remainder;
  uint8_t in_sync;
  uint8_t clock_started;  // the first catch-up after create or reset only records the clock
  Cx4RamWriteObserver observer;
  void *observer_user;
  int32_t code_address;  // ROM address of the instruction being executed
  Cx4RunEntry run_ring[kCx4RunRingSize];
  uint32_t run_count;
  uint64_t executed;
  uint32_t rdrom_reads;
  uint8_t rdrom_warned;
  uint32_t rdrom_map[kCx4DataRomEntries / 32];
  uint32_t rdrom_block[4];
  uint32_t rdrom_low, rdrom_high;
  uint8_t rdrom_any;
};

// Shared between the chip's files.
// Register byte by its offset in the $7C00-$7FFF window (address & 0x3FF).
uint8_t cx4_reg_read(Cx4 *chip, uint32_t reg);
void cx4_reg_write(Cx4 *chip, uint32_t reg, uint8_t value);
void cx4_halt(Cx4 *chip);
void cx4_notify_ram_write(Cx4 *chip, int32_t code_address, uint32_t offset, uint32_t byte_index, uint32_t value);
// Runs one instruction; the cycles it costs are charged to the chip's pending count.
void cx4_execute(Cx4 *chip);
// Brings the cache to the page of PB; false when both pages are locked.
bool cx4_cache(Cx4 *chip);
// Runs the requested DMA as far as it goes.
void cx4_dma(Cx4 *chip);
// Lets cycles pass, counting down a pending bus access.
void cx4_pass(Cx4 *chip, int64_t cycles);
