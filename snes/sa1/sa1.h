// The SA-1: a second 65816 behind map-type-7 cartridges with its own 2 KiB
// I-RAM, a ROM bank mapper, the cartridge's battery RAM (BW-RAM) shared with
// the S-CPU, message and interrupt registers both ways, a timer, a DMA unit
// with two character conversions, an arithmetic unit and a bit reader.
//
// Its processor is our interpreter (one Interp816Cpu record of its own) and
// reaches memory only through sa1_bus_read/sa1_bus_write; it runs one cycle
// per two master clocks when the cartridge catches it up.
#pragma once
#include <cstddef>
#include <climits>
#include <cstdint>

struct Interp816Cpu;
struct SaveLoadStream;

// The register block, byte for byte as it is streamed (multi-byte fields
// little-endian, flags 0 or 1).
struct Sa1Regs {
  uint8_t sa1_irq_req;        // 0   $2200 bit 7
  uint8_t sa1_wait;           // 1   $2200 bit 6
  uint8_t sa1_held;           // 2   $2200 bit 5
  uint8_t sa1_nmi_req;        // 3   $2200 bit 4
  uint8_t msg_to_sa1;         // 4   $2200 bits 0-3
  uint8_t cpu_irq_enable;     // 5   $2201 bit 7
  uint8_t cpu_cdma_enable;    // 6   $2201 bit 5
  uint8_t unused7;
  uint16_t sa1_reset_vector;  // 8   $2203-$2204
  uint16_t sa1_nmi_vector;    // 10  $2205-$2206
  uint16_t sa1_irq_vector;    // 12  $2207-$2208
  uint8_t cpu_irq_written;    // 14  $2209 bit 7
  uint8_t cpu_irq_switched;   // 15  $2209 bit 6
  uint8_t cpu_nmi_switched;   // 16  $2209 bit 4
  uint8_t msg_to_cpu;         // 17  $2209 bits 0-3
  uint8_t irq_enable;         // 18  $220A bit 7
  uint8_t timer_irq_enable;   // 19  $220A bit 6
  uint8_t dma_irq_enable;     // 20  $220A bit 5
  uint8_t nmi_enable;         // 21  $220A bit 4
  uint16_t cpu_nmi_vector;    // 22  $220C-$220D
  uint16_t cpu_irq_vector;    // 24  $220E-$220F
  uint8_t timer_linear;       // 26  $2210 bit 7
  uint8_t vtimer_enable;      // 27  $2210 bit 1
  uint8_t htimer_enable;      // 28  $2210 bit 0
  uint8_t unused29;
  uint16_t htimer_target;     // 30  $2212-$2213
  uint16_t vtimer_target;     // 32  $2214-$2215
  uint8_t rom_map_bit[4];     // 34  $2220-$2223 bit 7
  uint8_t rom_bank[4];        // 38  $2220-$2223 bits 0-2
  uint8_t cpu_bw_bank;        // 42  $2224 bits 0-4
  uint8_t sa1_bw_bitmap;      // 43  $2225 bit 7
  uint8_t sa1_bw_bank;        // 44  $2225 bits 0-6
  uint8_t cpu_bw_write;       // 45  $2226 bit 7
  uint8_t sa1_bw_write;       // 46  $2227 bit 7
  uint8_t bw_protect;         // 47  $2228 bits 0-3
  uint8_t cpu_iram_write;     // 48  $2229
  uint8_t sa1_iram_write;     // 49  $222A
  uint8_t dma_enable;         // 50  $2230 bit 7
  uint8_t dma_priority;       // 51  $2230 bit 6
  uint8_t char_conv;          // 52  $2230 bit 5
  uint8_t conv_type1;         // 53  $2230 bit 4
  uint8_t dma_to_bwram;       // 54  $2230 bit 2
  uint8_t dma_source;         // 55  $2230 bits 0-1
  uint8_t conv_end;           // 56  $2231 bit 7
  uint8_t virtual_width;      // 57  $2231 bits 2-4 (at most 5)
  uint8_t depth;              // 58  $2231 bits 0-1 (0 8bpp, 1 4bpp, 2 2bpp)
  uint8_t unused59;
  uint32_t dma_src;           // 60  $2232-$2234
  uint32_t dma_dst;           // 64  $2235-$2237
  uint16_t dma_count;         // 68  $2238-$2239
  uint8_t bitmap_2bpp;        // 70  $223F bit 7
  uint8_t brf[16];            // 71  $2240-$224F
  uint8_t acc_mode;           // 87  $2250 bit 1
  uint8_t div_mode;           // 88  $2250 bit 0
  uint8_t unused89;
  uint16_t op_a;              // 90  $2251-$2252
  uint16_t op_b;              // 92  $2253-$2254
  uint8_t unused94[2];
  uint64_t result;            // 96  $2306-$230A (40 bits)
  uint8_t overflow;           // 104 $230B bit 7
  uint8_t vbr_auto;           // 105 $2258 bit 7
  uint8_t vbr_width;          // 106 1..16
  uint8_t vbr_offset;         // 107 0..7
  uint32_t vbr_addr;          // 108 $2259-$225B
  uint8_t cpu_irq_flag;       // 112
  uint8_t cpu_cdma_flag;      // 113
  uint8_t sa1_irq_flag;       // 114
  uint8_t sa1_timer_flag;     // 115
  uint8_t sa1_dma_flag;       // 116
  uint8_t sa1_nmi_flag;       // 117
  uint16_t h_latch;           // 118 $2302-$2303
  uint16_t v_latch;           // 120 $2304-$2305
  uint8_t unused122[6];
};
static_assert(sizeof(Sa1Regs) == 128, "the register block is streamed whole");
static_assert(offsetof(Sa1Regs, rom_map_bit) == 34 && offsetof(Sa1Regs, dma_src) == 60, "register block layout");
static_assert(offsetof(Sa1Regs, brf) == 71 && offsetof(Sa1Regs, result) == 96, "register block layout");
static_assert(offsetof(Sa1Regs, vbr_addr) == 108 && offsetof(Sa1Regs, v_latch) == 120, "register block layout");

constexpr uint32_t kSa1IramSize = 2048;
constexpr int32_t kSa1RomSlow = INT32_MIN;
constexpr int kSa1MaxWatched = 4;

// What the PC observer is handed when the SA-1 is about to run a watched
// instruction.
struct Sa1ObserverRecord {
  uint32_t pc;
  uint32_t zero;
  uint64_t clock;
  uint8_t *iram;
  uint8_t *bwram;
  uint64_t iram_size;
  uint64_t bwram_size;
  uint16_t x;
  uint8_t pad[6];
};
using Sa1ObserverFn = void (*)(void *user, const Sa1ObserverRecord *record);

struct Sa1 {
  const uint8_t *rom;  // the cartridge's image, not owned
  uint32_t rom_size;
  uint8_t *bwram;      // the cartridge's battery RAM, not owned
  uint32_t bwram_size;
  uint8_t iram[kSa1IramSize];
  Interp816Cpu *cpu;   // owned
  Sa1Regs r;
  uint64_t clock;      // master clocks
  uint64_t instructions;
  uint32_t h_count;    // master clocks into the timer line
  uint16_t v_count;
  uint8_t cc2_line;    // type-2 conversion row counter, 0..15
  uint8_t cc1_active;
  uint8_t last_bus;
  uint8_t vector_mode; // 0 none, 1 NMI, 2 IRQ
  uint32_t extra_cycles;
  uint32_t cpu_bus_address;
  // Set by create and reset: the first catch-up adopts the machine's clock
  // instead of replaying every master clock since power-on.
  uint8_t clock_unset;
  // Per bank, where the mapper puts the bank's ROM window: the byte of
  // address a lies at rom[rom_base[bank] + a]. kSa1RomSlow where the window
  // wraps around the image's end or the bank has no ROM. Rebuilt from the
  // bank registers; not saved.
  int32_t rom_base[256];
  Sa1ObserverFn observer;
  void *observer_user;
  uint32_t watched[kSa1MaxWatched];
  int watched_count;
};

// ---- life cycle ----
Sa1 *sa1_create(const uint8_t *rom, uint32_t rom_size, uint8_t *bw_ram, uint32_t bw_ram_size);
void sa1_reset(Sa1 *chip);
void sa1_destroy(Sa1 *chip);
void sa1_saveload(Sa1 *chip, SaveLoadStream *stream);

// ---- catch-up ----
void sa1_set_cpu_bus_address(Sa1 *chip, uint32_t address);
void sa1_sync(Sa1 *chip, uint64_t master_clock);

// ---- the S-CPU's side ----
uint8_t sa1_cpu_read(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t open_bus);
void sa1_cpu_write(Sa1 *chip, uint8_t bank, uint16_t address, uint8_t value);
uint8_t *sa1_cpu_memory_ptr(Sa1 *chip, uint8_t bank, uint16_t address);
int sa1_cpu_irq_pending(const Sa1 *chip);

// ---- the SA-1's own bus (the interpreter's callbacks; context = the chip) ----
uint8_t sa1_bus_read(void *chip, uint32_t address24);
void sa1_bus_write(void *chip, uint32_t address24, uint8_t value);

// ---- counters and the PC observer ----
uint64_t sa1_instructions_executed(const Sa1 *chip);
uint64_t sa1_master_clock(const Sa1 *chip);
bool sa1_set_observer(Sa1 *chip, const uint32_t *addresses, int count, Sa1ObserverFn callback, void *user);
