// The console record: work-RAM owner pointer, part records, beam, timers,
// pads and the multiply/divide unit, with its life cycle and CPU-side bus.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct Snes;

// The machine's own 65816 register record (24 bytes). The live guest
// registers are in CpuState; this one is only reset and streamed.
struct Cpu {
  uint16_t a, x, y, sp, pc, dp;
  uint8_t k, db;                  // program bank, data bank
  uint8_t c, z, v, n, i, d, xf, mf, e;
  uint8_t spare;
};
static_assert(sizeof(Cpu) == 24, "Cpu record is streamed as it lies");

struct Snes {
  Cpu *cpu;
  Apu *apu;
  Ppu *ppu;
  Dma *dma;
  Cart *cart;
  uint16_t pad1_input, pad2_input;  // live 12-bit masks without a multitap
  uint8_t strobe;
  uint8_t serial_count1, serial_count2;
  uint16_t latched_pad1, latched_pad2;
  uint32_t wram_port_addr;          // 17 bits used
  uint8_t *ram;                     // caller-owned 128 KiB
  uint8_t beam_nmi_flag;
  uint8_t paced_read;
  uint8_t sync_guard;
  uint8_t ppu_beam;
  uint8_t field;
  uint64_t master_clock;

  // Timing block: streamed as one 96-byte transfer from `h`.
  uint16_t h;                       // master clock within the line
  uint16_t v;                       // line
  uint32_t reserved0;
  double apu_owed;                  // SPC cycles owed to the APU
  uint8_t h_irq_enable, v_irq_enable, nmi_enable;
  uint8_t pad_t19;
  uint16_t htime, vtime;
  uint8_t in_nmi;
  uint8_t irq_pending;
  uint8_t pad_t26[2];
  uint32_t irq_count;
  uint32_t frames_without_irq;
  uint16_t last_noirq_vtime;
  uint8_t irq_fired_this_frame;
  uint8_t pad_t39;
  uint32_t missed_irq_count;
  uint32_t last_missed_key;
  uint16_t missed_line, missed_lateness;
  uint32_t late_vtime_writes;
  uint16_t last_late_vtime, late_vtime_line;
  uint8_t reserved1[20];
  uint8_t in_vblank;
  uint8_t hdma_beam_off;            // stored inverted: 0 = HDMA beam on
  uint8_t auto_joypad_enable;
  uint8_t pad_t83;
  uint16_t auto_joypad_timer;
  uint8_t wrio_latch;
  uint8_t multiplicand;
  uint16_t product;                 // product or remainder (RDMPY)
  uint16_t dividend;
  uint16_t quotient;
  uint8_t pad_t94[2];

  // Not streamed: how far the beam may still move along the current line in
  // plain steps (no point ahead at which its step does anything), a pure
  // function of the beam and its settings, so copies of the record stay
  // right. 0 = work it out again. Everything that changes the beam position
  // or its settings other than that plain step clears it (the beam step, the
  // register writes, reset, loading); code that writes those fields directly
  // calls snes_beam_settings_changed.
  uint16_t beam_quiet_left;
  // Not streamed: a read of RDNMI whose bus cycle fell past the start of
  // vblank while the beam had not got there yet took that vblank's flag, so
  // the beam must not raise it again when it arrives. Cleared there and at
  // the end of vblank.
  uint8_t rdnmi_taken;
};

constexpr size_t kSnesTimingBlockSize = 96;
#define KESTRUNE_TIMING_AT(field, off) \
  static_assert(offsetof(Snes, field) - offsetof(Snes, h) == (off), "timing block layout: " #field)
KESTRUNE_TIMING_AT(apu_owed, 8);
KESTRUNE_TIMING_AT(h_irq_enable, 16);
KESTRUNE_TIMING_AT(htime, 20);
KESTRUNE_TIMING_AT(in_nmi, 24);
KESTRUNE_TIMING_AT(irq_count, 28);
KESTRUNE_TIMING_AT(last_noirq_vtime, 36);
KESTRUNE_TIMING_AT(missed_irq_count, 40);
KESTRUNE_TIMING_AT(missed_line, 48);
KESTRUNE_TIMING_AT(late_vtime_writes, 52);
KESTRUNE_TIMING_AT(late_vtime_line, 58);
KESTRUNE_TIMING_AT(reserved1, 60);
KESTRUNE_TIMING_AT(in_vblank, 80);
KESTRUNE_TIMING_AT(auto_joypad_timer, 84);
KESTRUNE_TIMING_AT(wrio_latch, 86);
KESTRUNE_TIMING_AT(product, 88);
KESTRUNE_TIMING_AT(quotient, 92);
#undef KESTRUNE_TIMING_AT
static_assert(offsetof(Snes, pad_t94) - offsetof(Snes, h) + 2 == kSnesTimingBlockSize, "timing block size");

constexpr uint32_t kSnesLineClocks = 1364;
constexpr uint32_t kSnesShortLineClocks = 1360;
constexpr uint32_t kSnesLinesPerFrame = 262;
constexpr uint64_t kSnesFrameClocks = uint64_t(kSnesLinesPerFrame) * kSnesLineClocks;  // 357,368
constexpr uint32_t kSnesWramSize = 0x20000;
constexpr uint32_t kSnesSaveloadVersion = 12;

extern Snes *g_snes;
// Last value written to HDMAEN ($420C); the frame driver replays HDMA from it.
extern uint8_t g_kestrune_last_hdmaen;
// Total master clocks charged for DMA.
extern uint64_t g_snes_dma_charged;

using SnesMasterClockChargeHook = void (*)(Snes *snes, uint64_t clocks);
using SnesWramWriteLogHook = void (*)(uint32_t addr17, uint8_t value, const char *tag);
using SnesDmaChargeFn = void (*)(Snes *snes, uint32_t clocks);

// ---- record life cycle and state stream ----
Snes *snes_init(uint8_t *ram);
void snes_free(Snes *snes);
void snes_reset(Snes *snes, bool hard);
void snes_saveload(Snes *snes, SaveLoadStream *stream);
void snes_saveload_set_version(uint32_t version);
uint32_t snes_saveload_get_version();

Cpu *cpu_init();
void cpu_free(Cpu *cpu);
void cpu_reset(Cpu *cpu);
void cpu_saveload(Cpu *cpu, SaveLoadStream *stream);
uint8_t cpu_getFlags(Cpu *cpu);
void cpu_setFlags(Cpu *cpu, uint8_t p);

// ---- beam and master clock ----
uint32_t snes_advance_beam(Snes *snes, uint32_t clocks, bool checks, uint64_t *hdma_sum);
uint32_t snes_advance_master_cycles(Snes *snes, uint32_t clocks);
void snes_sync_master_clock(Snes *snes, uint64_t target);
void snes_sync_master_clock_parked(Snes *snes, uint64_t target);
void snes_sync_master_clock_boundary(Snes *snes, uint64_t target);
void snes_beam_at_clock(Snes *snes, uint64_t clock, int64_t *out_h, int32_t *out_line, uint8_t *out_short);
uint32_t snes_line_clocks(Snes *snes, uint32_t line, uint32_t field);
uint64_t snes_next_refresh(Snes *snes, uint64_t clock);
bool snes_refresh_at_beam();
bool snes_next_irq_master(Snes *snes, uint64_t base, uint64_t *out_master);
uint64_t snes_master_clocks_until_line(Snes *snes, uint32_t line);
uint32_t snes_master_clocks_until_irq(Snes *snes);
void snes_beam_hold(uint32_t flag);
inline void snes_beam_settings_changed(Snes *snes) { snes->beam_quiet_left = 0; }
// Whether a line's HDMA point can do anything: some channel is on for HDMA
// with its table not yet ended (and the beam runs HDMA). With none the beam's
// walk over a line moves no clock but its own and writes nothing a CPU step
// reads.
bool snes_hdma_point_live(const Snes *snes);
// Whether moving the beam `clocks` on from where it stands (less than a line)
// meets HDMA that takes time: this line's HDMA point while it is live, or the
// tables' set-up at the top of the frame with a channel on.
bool snes_step_meets_hdma(const Snes *snes, uint64_t clocks);
// Set by snes_beam_hold: synchronisation leaves the beam where it is.
extern uint32_t g_snes_beam_hold;
// The step to a later target inside the quiet span (see quiet_span in the
// beam code), where the line step needs none of its tests; false when the
// target is not such a step and the full synchronisation has to run.
inline bool snes_beam_quiet_step(Snes *snes, uint64_t target) {
  const uint64_t delta = target - snes->master_clock;
  if (target <= snes->master_clock || delta >= snes->beam_quiet_left) return false;
  snes->beam_quiet_left = uint16_t(snes->beam_quiet_left - delta);
  // The auto-joypad timer runs only a few lines a frame.
  if (const uint16_t timer = snes->auto_joypad_timer) [[unlikely]]
    snes->auto_joypad_timer = uint16_t(timer > delta ? timer - delta : 0);
  // The line stays, and so does the vblank flag the line step stored with it
  // when the span was worked out.
  snes->h = uint16_t(snes->h + delta);
  snes->master_clock = target;
  return true;
}
// snes_sync_master_clock with its quiet step inline, for per-instruction
// callers.
inline void snes_sync_master_clock_inline(Snes *snes, uint64_t target) {
  if (!g_snes_beam_hold && !snes->sync_guard && snes_beam_quiet_step(snes, target)) return;
  snes_sync_master_clock(snes, target);
}
void snes_set_hdma_beam_enabled(Snes *snes, bool on);
void snes_set_ppu_beam_enabled(Snes *snes, bool on);
void snes_set_rdnmi_beam_enabled(bool on);
bool snes_rdnmi_beam_enabled();
void snes_set_raster_irq_beam_enabled(bool on);
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook hook);
void snes_set_wram_write_log_hook(SnesWramWriteLogHook hook);
void snes_latch_position(uint16_t *out_dot, uint16_t *out_line);
bool snes_ppu_beam(uint16_t address, uint16_t *out_h, uint16_t *out_line);
void snes_catchupApu(Snes *snes);
void snes_catchup_stats(uint64_t *out_calls, uint64_t *out_cycles);
// Charges clocks as DMA does: to the charge hook, else by advancing the beam.
void snes_charge_clocks(Snes *snes, uint64_t clocks);

// ---- CPU-side bus and registers ----
uint8_t snes_read(Snes *snes, uint32_t address);
void snes_write(Snes *snes, uint32_t address, uint8_t value);
uint8_t snes_readReg(Snes *snes, uint16_t address);
// Where a read of a status or joypad register ($4210-$4212, $4218-$421F)
// whose access clock is t is followed by reads up to (not at) the returned
// clock that return the same and move nothing; 0 where that is not known
// (and for every other address). ~0: for as long as nothing but the beam's
// quiet steps moves (TIMEUP) or the host leaves the pads (the joypad words).
uint64_t snes_read_steady_until(Snes *snes, uint16_t address, uint64_t t);
void snes_writeReg(Snes *snes, uint16_t address, uint8_t value);
uint8_t snes_readBBus(Snes *snes, uint8_t address);
void snes_writeBBus(Snes *snes, uint8_t address, uint8_t value);
void snes_charge_dma_slot(Snes *snes, uint32_t clocks);
void snes_regw_trace(Snes *snes, uint16_t address, uint8_t value);
uint16_t SwapInputBits(uint16_t word);
