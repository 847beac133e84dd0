// The SuperFX record. The register block is the chip's whole running state
// and is streamed as it lies by the save state; everything after it is
// bookkeeping (step ring, hooks, replays) that a save does not carry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "snes/superfx/superfx.h"

enum : uint16_t {
  kSfrZ = 1 << 1,
  kSfrCy = 1 << 2,
  kSfrS = 1 << 3,
  kSfrOv = 1 << 4,
  kSfrGo = 1 << 5,
  kSfrR = 1 << 6,
  kSfrAlt1 = 1 << 8,
  kSfrAlt2 = 1 << 9,
  kSfrIl = 1 << 10,
  kSfrIh = 1 << 11,
  kSfrB = 1 << 12,
  kSfrIrq = 1 << 15,
};

struct SuperFxReg {
  uint16_t value;
  uint8_t modified;
  uint8_t unused;
};

// Eight pixels of one character row waiting to be written.
struct SuperFxPixelCache {
  uint16_t tag;        // y << 5 | x >> 3; 0xFFFF when empty
  uint8_t pending;     // bit 7 - (x & 7) per pixel
  uint8_t colour[8];   // index 7 - (x & 7)
  uint8_t unused;
};

struct SuperFxRegs {
  SuperFxReg r[16];
  uint16_t sfr;
  uint8_t pbr;
  uint8_t rombr;
  uint8_t rambr;
  uint8_t unused69;
  uint16_t cbr;
  uint8_t scbr;
  uint8_t scmr;
  uint8_t colr;
  uint8_t por;
  uint8_t bramr;
  uint8_t vcr;
  uint8_t cfgr;
  uint8_t clsr;
  uint8_t pipeline;
  uint8_t unused81;
  uint16_t ram_addr;  // address of the last word load or store
  uint8_t sreg;
  uint8_t dreg;
  uint8_t unused86[2];
  uint32_t rom_countdown;
  uint8_t rom_buffer;
  uint8_t unused93[3];
  uint32_t ram_countdown;
  uint16_t ram_write_addr;
  uint8_t ram_write_byte;
  uint8_t cache[512];
  uint8_t cache_valid[32];
  uint8_t unused647;
  SuperFxPixelCache pixcache[2];  // primary, secondary
  uint64_t last_clock;
  int64_t budget;
  uint8_t irq_latch;
  uint8_t unused689[7];
};
static_assert(offsetof(SuperFxRegs, sfr) == 64 && offsetof(SuperFxRegs, cbr) == 70 &&
                  offsetof(SuperFxRegs, pipeline) == 80 && offsetof(SuperFxRegs, rom_countdown) == 88 &&
                  offsetof(SuperFxRegs, ram_countdown) == 96 && offsetof(SuperFxRegs, cache) == 103 &&
                  offsetof(SuperFxRegs, cache_valid) == 615 && offsetof(SuperFxRegs, pixcache) == 648 &&
                  offsetof(SuperFxRegs, last_clock) == 672 && offsetof(SuperFxRegs, irq_latch) == 688,
              "register block offsets are the save layout");
static_assert(sizeof(SuperFxRegs) == 696, "register block is streamed whole");

struct SuperFxStep {
  uint64_t step;
  uint16_t r15;
  uint16_t sfr;
  uint8_t pbr;
  uint8_t opcode;
  uint8_t unused[2];
};
static_assert(sizeof(SuperFxStep) == 16, "step ring entry");

constexpr int kSuperFxWideMaxExtra = 288;
constexpr int kSuperFxWideMaxRows = 192;
constexpr size_t kSuperFxWideBufferSize = 153600;
constexpr int kSuperFxWideZeroWords = 8;

struct SuperFxWide {
  uint8_t *pixels;            // the replay draws here
  uint8_t *coverage;
  uint8_t *shown_pixels;      // latched for presentation
  uint8_t *shown_coverage;
  SuperFx *snapshot;          // the chip at GO
  uint8_t *ram_copy;          // game-pak RAM at GO
  uint16_t width;
  uint16_t extra;
  uint8_t rows;
  uint8_t capture_armed;
  uint8_t replay_requested;
  uint8_t capture_active;
  uint8_t frame_latched;
  uint8_t last_ok;
  uint8_t zero_count;
  uint16_t zero_offsets[kSuperFxWideZeroWords];
  uint16_t left_word, right_word;   // read from RAM at GO
  uint16_t start_pc_at_go;
  uint16_t expect_pc;
  uint8_t expect_pbr;
  uint16_t left_offset, right_offset;
};

struct SuperFxPresent;

struct SuperFx {
  uint8_t *rom;
  uint32_t rom_size;
  uint32_t rom_mask;
  uint8_t *ram;
  uint32_t ram_size;
  uint32_t ram_mask;
  SuperFxRegs reg;
  // Cleared by create and reset: the first catch-up then takes the machine's
  // clock as its start instead of charging everything since power-on.
  uint8_t clock_started;
  uint64_t steps;
  SuperFxStep ring[256];
  uint32_t insn_addr;  // PBR << 16 | PC of the instruction about to run; -1 none
  SuperFxPcHook *hooks;
  uint16_t hook_count;
  uint16_t hook_capacity;
  uint8_t redirect;
  uint16_t redirect_pc;
  uint8_t mode;  // 0 off, 1 widescreen replay, 2 presentation replay
  SuperFxWide wide;
  SuperFxPresent *present;
};

struct SuperFxPresent {
  SuperFx copy;
  uint8_t *ram_copy;
  uint8_t pbr;
  uint16_t pc;
  uint8_t armed;
  uint8_t pending;
  SuperFxPresentFn callback;
  void *user;
  uint64_t value;
};
