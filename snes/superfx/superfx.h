// The SuperFX (GSU): the RISC graphics processor behind map type 3. It runs
// its own program from ROM, game-pak RAM or its 512-byte instruction cache,
// plots pixels into bit-planar characters in game-pak RAM through two pixel
// caches, and raises the S-CPU's IRQ when it stops. It spends a master-clock
// budget instruction by instruction; the cartridge owns it and catches it up.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct SuperFx;

// One GSU job: from the start through $301F (or GO through SFR) to STOP.
struct SuperFxJob {
  uint64_t start_master;
  uint64_t stop_master;  // 0 while the job runs
  uint32_t pc24;         // PBR << 16 | start PC
};

// A PC hook sees the chip about to run the instruction at `pc24`.
using SuperFxPcHookFn = void (*)(SuperFx *chip, uint32_t pc24, void *user, const struct SuperFxPcHook *hooks);
struct SuperFxPcHook {
  uint32_t pc24;
  SuperFxPcHookFn callback;
  void *user;
};

// The presentation replay's callback: at GO with `copy_ram` it answers
// whether to arm; after the replay it receives the finished copy (null when
// the copy did not stop in time) with `ram` null.
using SuperFxPresentFn = int (*)(void *user, SuperFx *chip, uint8_t *ram);

// ---- life cycle (the cartridge's side) ----
// The memory stays the cartridge's. Null when memory runs out.
SuperFx *superfx_create(uint8_t *rom, uint32_t rom_size, uint8_t *ram, uint32_t ram_size);
void superfx_reset(SuperFx *chip);
void superfx_destroy(SuperFx *chip);
// Spends the master clocks since the last catch-up. The first catch-up after
// create or reset only takes `master_clock` as the chip's start.
void superfx_sync(SuperFx *chip, uint64_t master_clock);
void superfx_saveload(SuperFx *chip, SaveLoadStream *stream);

// ---- the S-CPU's side ----
uint8_t superfx_cpu_read_io(SuperFx *chip, uint16_t address);
void superfx_cpu_write_io(SuperFx *chip, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx *chip, uint32_t rom_offset, uint8_t open_bus);
uint8_t superfx_cpu_read_ram(SuperFx *chip, uint32_t ram_offset, uint8_t open_bus);
void superfx_cpu_write_ram(SuperFx *chip, uint32_t ram_offset, uint8_t value);
// The IRQ latch the cartridge ORs into the S-CPU's IRQ line.
bool superfx_irq_pending(const SuperFx *chip);
bool superfx_is_running(const SuperFx *chip);

// ---- job log, hooks, accessors ----
// The most recent min(capacity, jobs logged, 4,096) jobs, oldest first.
size_t superfx_job_log(SuperFxJob *out, size_t capacity);
int superfx_set_pc_hook(SuperFx *chip, uint32_t pc24, SuperFxPcHookFn callback, void *user);
void superfx_clear_pc_hooks(SuperFx *chip);
void superfx_hook_redirect(SuperFx *chip, uint16_t pc);
uint8_t superfx_ram_peek(const SuperFx *chip, uint16_t address);
uint16_t superfx_reg(const SuperFx *chip, int n);
void superfx_set_reg(SuperFx *chip, int n, uint16_t value);

// ---- replays and enhancement modes (off unless a caller turns them on) ----
// Runs a copy of the chip over `ram` (not the chip's own) until it stops;
// true when it stopped within the guard.
bool superfx_replay_snapshot(SuperFx *chip, uint8_t *ram, SuperFx *copy);
bool superfx_replay_snapshot_with_hooks(SuperFx *chip, uint8_t *ram, SuperFx *copy, const SuperFxPcHook *hooks,
                                        size_t count);
void superfx_set_presentation_replay(SuperFx *chip, uint8_t pbr, uint16_t pc, SuperFxPresentFn callback, void *user,
                                     uint64_t value);
void superfx_set_enhancement_mode(SuperFx *chip, int mode);
int superfx_get_enhancement_mode(const SuperFx *chip);
void superfx_set_widescreen(SuperFx *chip, uint16_t extra_columns, uint8_t pbr, uint16_t start_pc,
                            uint16_t left_word_offset, uint16_t right_word_offset, uint8_t rows);
void superfx_set_widescreen_replay_zero_words(SuperFx *chip, const uint16_t *offsets, size_t count);
int superfx_get_widescreen_frame(SuperFx *chip, const uint8_t **pixels, const uint8_t **coverage, uint16_t *width,
                                 uint8_t *rows);
void superfx_latch_widescreen_frame(SuperFx *chip);
