// Around the SuperFX: the process-wide log of GSU jobs, PC hooks and
// register accessors, and the replays that rerun a finished job on a copy
// of the chip (for a presentation callback, or wider than the console's
// screen). Nothing turns the hooks or replays on unless a caller asks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/superfx/superfx.h"
#include "snes/superfx/superfx_internal.h"

using namespace superfx_detail;

namespace {

constexpr uint32_t kJobRing = 4096;
constexpr uint32_t kWideStride = 800;

SuperFxJob s_jobs[kJobRing];
// Counts jobs without a cap; the slot is this count modulo the ring size, so job 4096 reuses slot
// 0.
uint32_t s_job_count;
// The chip that started the newest job. It is only compared, never followed, so that a stop on
// another chip cannot close this job.
const SuperFx *s_job_chip;

// A runnable copy of `src` over `ram`, without hooks or replays of its own.
void make_copy(SuperFx *dst, const SuperFx *src, uint8_t *ram) {
  // The widescreen replay passes its snapshot as both source and target, to have only the fields
  // below reset.
  if (dst != src) std::memcpy(dst, src, sizeof(SuperFx));
  dst->ram = ram;
  // After the raw copy these pointers still name the original's hook array and buffers. Clearing
  // them keeps the copy from changing or freeing them, and with mode 0 and no presentation record
  // its own stop asks for no further replay.
  dst->hooks = nullptr;
  dst->hook_count = dst->hook_capacity = 0;
  dst->redirect = 0;
  dst->mode = 0;
  std::memset(&dst->wide, 0, sizeof dst->wide);
  dst->present = nullptr;
}

// Little-endian read from either the live RAM or a copy; the chip supplies only size and mask.
// Each byte is masked separately, so a word at the end of RAM takes its high byte from the start.
uint16_t ram_word(const SuperFx *c, const uint8_t *ram, uint16_t offset) {
  if (!c->ram_size) return 0;
  return uint16_t(ram[offset & c->ram_mask] | ram[(offset + 1u) & c->ram_mask] << 8);
}

void put_ram_word(const SuperFx *c, uint8_t *ram, uint16_t offset, uint16_t v) {
  if (!c->ram_size) return;
  ram[offset & c->ram_mask] = uint8_t(v);
  ram[(offset + 1u) & c->ram_mask] = uint8_t(v >> 8);
}

void free_wide_buffers(SuperFxWide &w) {
  for (void *p : {static_cast<void *>(w.pixels), static_cast<void *>(w.coverage), static_cast<void *>(w.shown_pixels),
                  static_cast<void *>(w.shown_coverage), static_cast<void *>(w.snapshot),
                  static_cast<void *>(w.ram_copy)})
    std::free(p);
  w.pixels = w.coverage = w.shown_pixels = w.shown_coverage = w.ram_copy = nullptr;
  w.snapshot = nullptr;
}

bool alloc_wide_buffers(SuperFx *c) {
  SuperFxWide &w = c->wide;
  // The buffers are allocated all together or not at all, so `pixels` stands for the whole set.
  if (w.pixels) return true;
  w.pixels = static_cast<uint8_t *>(std::calloc(1, kSuperFxWideBufferSize));
  w.coverage = static_cast<uint8_t *>(std::calloc(1, kSuperFxWideBufferSize));
  w.shown_pixels = static_cast<uint8_t *>(std::calloc(1, kSuperFxWideBufferSize));
  w.shown_coverage = static_cast<uint8_t *>(std::calloc(1, kSuperFxWideBufferSize));
  w.snapshot = static_cast<SuperFx *>(std::calloc(1, sizeof(SuperFx)));
  w.ram_copy = static_cast<uint8_t *>(std::calloc(1, c->ram_size ? c->ram_size : 1));
  if (w.pixels && w.coverage && w.shown_pixels && w.shown_coverage && w.snapshot && w.ram_copy) return true;
  free_wide_buffers(w);
  return false;
}

void run_widescreen_replay(SuperFx *c) {
  SuperFxWide &w = c->wide;
  // Cleared before the early return too, so a request is tried once and not repeated at every
  // service call.
  w.replay_requested = 0;
  if (!w.pixels || !w.snapshot) return;
  std::memset(w.pixels, 0, kSuperFxWideBufferSize);
  std::memset(w.coverage, 0, kSuperFxWideBufferSize);
  SuperFx *copy = w.snapshot;
  // The snapshot was stored as a raw copy whose `ram` is the live chip's; it must be pointed at
  // the saved RAM before anything runs on it.
  make_copy(copy, copy, w.ram_copy);
  for (uint8_t i = 0; i < w.zero_count; i++) put_ram_word(c, w.ram_copy, w.zero_offsets[i], 0);
  // Pixels still waiting in the pixel caches at GO have to reach the RAM copy before the picture
  // is read back from it.
  flush_pixel_caches(copy);
  for (uint32_t y = 0; y < w.rows; y++)
    for (uint32_t x = 0; x <= w.right_word && x < 256; x++) {
      // The picture present at GO is placed `extra` columns to the right as a background. With
      // extra 32 and right word 223, x 0 lands in column 32 and x 223 in column 255 of a
      // 288-column frame. Coverage stays 0 for these pixels.
      const uint32_t col = x + w.extra;
      if (col < w.width) w.pixels[y * kWideStride + col] = peek_pixel(copy, uint8_t(x), uint8_t(y));
    }
  // The limits are widened only in the RAM copy, so the game never sees them. With extra 32,
  // limits 0 and 223 become 32 and 287, and 287 is the last column of the 288-wide frame.
  put_ram_word(c, w.ram_copy, w.left_offset, uint16_t(w.left_word + w.extra));
  put_ram_word(c, w.ram_copy, w.right_offset, uint16_t(w.right_word + 2 * w.extra));
  // make_copy wiped these fields, so the output buffers are lent to the copy again here; wide_plot
  // then draws straight into the live chip's frame.
  copy->wide.pixels = w.pixels;
  copy->wide.coverage = w.coverage;
  copy->wide.width = w.width;
  copy->wide.extra = w.extra;
  copy->wide.rows = w.rows;
  copy->wide.capture_active = 1;
  // superfx_latch_widescreen_frame refuses the frame unless this is set, so a replay cut off by
  // the guard is not shown.
  w.last_ok = run_until_stop(copy) ? 1 : 0;
  copy->wide.capture_active = 0;
  if (!w.last_ok) std::fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
}

void run_presentation_replay(SuperFx *c) {
  SuperFxPresent *p = c->present;
  p->pending = 0;
  SuperFx &copy = p->copy;
  copy.ram = p->ram_copy;
  const bool ok = run_until_stop(&copy);
  // The null `ram` marks this as the second call; a null chip tells the callback that the replay
  // did not finish.
  if (p->callback) p->callback(p->user, ok ? &copy : nullptr, nullptr);
}

}  // namespace

namespace superfx_detail {

void job_started(SuperFx *c) {
  SuperFxJob &j = s_jobs[s_job_count % kJobRing];
  // The caller must have stored R15 and PBR already. Bank 0x01 with R15 0x8000 is logged as
  // 0x018000.
  j.start_master = c->reg.last_clock;
  j.stop_master = 0;
  j.pc24 = uint32_t(c->reg.pbr) << 16 | c->reg.r[15].value;
  s_job_count++;
  s_job_chip = c;
}

void job_stopped(SuperFx *c) {
  if (s_job_chip != c || s_job_count == 0) return;
  SuperFxJob &j = s_jobs[(s_job_count - 1) % kJobRing];
  // Budget left over is time the chip had not used when it stopped: last clock 10000 with 300 left
  // gives 9700. A negative budget counts as 0. A stop time already recorded is kept.
  if (j.stop_master == 0) j.stop_master = c->reg.last_clock - uint64_t(std::max<int64_t>(c->reg.budget, 0));
}

// Replays need the registers and RAM as they were before the job's first instruction, so both are
// saved here at GO, although the replay itself runs after the real job has stopped.
void replay_capture_at_go(SuperFx *c) {
  const uint16_t pc = c->reg.r[15].value;
  if (c->mode == 2 && c->present && c->present->callback && c->present->pbr == c->reg.pbr && c->present->pc == pc) {
    SuperFxPresent *p = c->present;
    make_copy(&p->copy, c, p->ram_copy);
    if (c->ram_size) std::memcpy(p->ram_copy, c->ram, c->ram_size);
    // The RAM copy is filled before the callback runs, so the callback can change what the replay
    // will see. A zero answer leaves this job without a replay.
    p->armed = p->callback(p->user, c, p->ram_copy) ? 1 : 0;
  }
  SuperFxWide &w = c->wide;
  if (c->mode == 1 && w.extra && w.pixels && w.expect_pbr == c->reg.pbr && w.expect_pc == pc) {
    w.start_pc_at_go = pc;
    const uint16_t left = ram_word(c, c->ram, w.left_offset), right = ram_word(c, c->ram, w.right_offset);
    // The widened right edge must fit in one 800-byte row: right 255 with extra 272 gives column
    // 799, the last that passes. Jobs with reversed limits are not captured either.
    if (uint32_t(right) + 2u * w.extra < kWideStride && right >= left) {
      w.left_word = left;
      w.right_word = right;
      w.width = uint16_t(right + 2 * w.extra + 1);
      std::memcpy(w.snapshot, c, sizeof(SuperFx));
      if (c->ram_size) std::memcpy(w.ram_copy, c->ram, c->ram_size);
      w.capture_armed = 1;
    }
  }
}

// Turns a capture into a request and runs nothing itself; replay_services does the work later.
void replay_note_stop(SuperFx *c) {
  if (c->present && c->present->armed) {
    c->present->armed = 0;
    c->present->pending = 1;
  }
  if (c->mode == 1 && c->wide.capture_armed) {
    c->wide.capture_armed = 0;
    c->wide.replay_requested = 1;
  }
}

void replay_services(SuperFx *c) {
  if (c->present && c->present->pending) run_presentation_replay(c);
  if (c->wide.replay_requested) run_widescreen_replay(c);
}

void wide_plot(SuperFx *c, uint16_t x, uint16_t y) {
  // The extra columns are taken off again before the coordinates are combined, so a colour choice
  // that depends on position stays aligned with the unwidened picture. With extra 33, column 33
  // counts as x 0.
  const int colour = plot_colour(c, y ^ uint16_t(x - c->wide.extra));
  const SuperFxWide &w = c->wide;
  // A negative colour means there is nothing to plot, and the old pixel stays.
  if (colour < 0 || x >= w.width || y >= w.rows) return;
  w.pixels[y * kWideStride + x] = uint8_t(colour);
  // Colour 0 overwrites the pixel but does not mark it, and a mark set earlier stays set.
  if (colour) w.coverage[y * kWideStride + x] = 1;
}

uint8_t wide_rpix(SuperFx *c, uint16_t x, uint16_t y) {
  const SuperFxWide &w = c->wide;
  if (x >= w.width || y >= w.rows) return 0;
  return w.pixels[y * kWideStride + x];
}

}  // namespace superfx_detail

size_t superfx_job_log(SuperFxJob *out, size_t capacity) {
  if (!out) return 0;
  size_t n = std::min<size_t>(capacity, std::min<size_t>(s_job_count, kJobRing));
  // With 5000 jobs logged and room for 10, this copies jobs 4990 to 4999, starting at slot 4990 %
  // 4096 = 894.
  for (size_t i = 0; i < n; i++) out[i] = s_jobs[(s_job_count - n + i) % kJobRing];
  return n;
}

// A null callback removes the hook at that address. The result is 1 when the request holds
// afterwards, including removal of a hook that was not there, and 0 for a null chip, a full table
// or failed allocation.
int superfx_set_pc_hook(SuperFx *chip, uint32_t pc24, SuperFxPcHookFn callback, void *user) {
  if (!chip) return 0;
  pc24 &= 0xFFFFFF;
  for (uint16_t i = 0; i < chip->hook_count; i++) {
    if (chip->hooks[i].pc24 != pc24) continue;
    if (!callback) {
      // The last hook fills the gap, so the table's order is not kept.
      chip->hooks[i] = chip->hooks[--chip->hook_count];
    } else {
      chip->hooks[i].callback = callback;
      chip->hooks[i].user = user;
    }
    return 1;
  }
  if (!callback) return 1;
  if (chip->hook_count == chip->hook_capacity) {
    if (chip->hook_capacity == 0xFFFF) return 0;
    // Capacity runs 8, 16, 32 and so on, and is capped at 65535 because the count has 16 bits.
    const uint32_t grown = chip->hook_capacity ? std::min<uint32_t>(chip->hook_capacity * 2u, 0xFFFF) : 8;
    void *p = std::realloc(chip->hooks, grown * sizeof(SuperFxPcHook));
    // A failed realloc leaves the old block valid, so the existing hooks keep working.
    if (!p) return 0;
    chip->hooks = static_cast<SuperFxPcHook *>(p);
    chip->hook_capacity = uint16_t(grown);
  }
  chip->hooks[chip->hook_count++] = SuperFxPcHook{pc24, callback, user};
  return 1;
}

void superfx_clear_pc_hooks(SuperFx *chip) {
  // The array and its capacity are kept for later hooks.
  if (chip) chip->hook_count = 0;
}

void superfx_hook_redirect(SuperFx *chip, uint16_t pc) {
  if (!chip) return;
  chip->redirect = 1;
  chip->redirect_pc = pc;
}

uint8_t superfx_ram_peek(const SuperFx *chip, uint16_t address) {
  if (!chip) return 0;
  const SuperFxRegs &g = chip->reg;
  // A byte still in the write buffer is newer than the one in RAM, so it is returned first.
  if (g.ram_countdown && g.ram_write_addr == address) return g.ram_write_byte;
  if (!chip->ram_size) return 0;
  return chip->ram[(uint32_t(g.rambr & 1) << 16 | address) & chip->ram_mask];
}

uint16_t superfx_reg(const SuperFx *chip, int n) { return chip ? chip->reg.r[n & 15].value : 0; }

void superfx_set_reg(SuperFx *chip, int n, uint16_t value) {
  if (!chip) return;
  chip->reg.r[n & 15].value = value;
  chip->reg.r[n & 15].modified = 1;
  // R14 addresses the ROM buffer, so setting it must start a fetch, just as a write through the
  // S-CPU's registers does.
  if ((n & 15) == 14) start_rom_load(chip);
}

bool superfx_replay_snapshot_with_hooks(SuperFx *chip, uint8_t *ram, SuperFx *copy, const SuperFxPcHook *hooks,
                                        size_t count) {
  // Needs mode 2, and separate RAM so that the replay cannot alter the live game. The caller fills
  // `ram` beforehand, since only the chip state is copied here. False means either a refused call
  // or a run that hit the guard.
  if (!chip || !ram || !copy || ram == chip->ram || chip->mode != 2 || count > 0xFFFF) return false;
  for (size_t i = 0; i < count; i++)
    if (!hooks[i].callback) return false;
  make_copy(copy, chip, ram);
  // The caller's hook array is only borrowed for the run.
  copy->hooks = const_cast<SuperFxPcHook *>(hooks);
  copy->hook_count = uint16_t(count);
  const bool ok = run_until_stop(copy);
  // The copy outlives this call but the caller's array may not, so the pointer is dropped.
  copy->hooks = nullptr;
  copy->hook_count = 0;
  return ok;
}

bool superfx_replay_snapshot(SuperFx *chip, uint8_t *ram, SuperFx *copy) {
  return superfx_replay_snapshot_with_hooks(chip, ram, copy, nullptr, 0);
}

void superfx_set_presentation_replay(SuperFx *chip, uint8_t pbr, uint16_t pc, SuperFxPresentFn callback, void *user,
                                     uint64_t value) {
  if (!chip) return;
  if (!chip->present) {
    SuperFxPresent *p = static_cast<SuperFxPresent *>(std::calloc(1, sizeof(SuperFxPresent)));
    if (!p) return;
    p->ram_copy = static_cast<uint8_t *>(std::calloc(1, chip->ram_size ? chip->ram_size : 1));
    if (!p->ram_copy) {
      std::free(p);
      return;
    }
    // Attached only once its RAM copy exists, so a non-null `present` always has one.
    chip->present = p;
  }
  SuperFxPresent *p = chip->present;
  // A capture made under other settings must not be replayed for the new ones; repeating the same
  // settings leaves it armed.
  if (p->pbr != pbr || p->pc != pc || p->callback != callback || p->user != user || p->value != value) p->armed = 0;
  p->pbr = pbr;
  p->pc = pc;
  p->callback = callback;
  p->user = user;
  p->value = value;
}

void superfx_set_enhancement_mode(SuperFx *chip, int mode) {
  if (!chip) return;
  if (mode < 0 || mode > 2) mode = 0;
  // Setting the current mode again must not throw away a capture in progress.
  if (chip->mode == mode) return;
  chip->mode = uint8_t(mode);
  if (chip->present) chip->present->armed = 0;
  chip->wide.capture_armed = chip->wide.replay_requested = chip->wide.capture_active = 0;
  chip->wide.width = 0;
}

int superfx_get_enhancement_mode(const SuperFx *chip) { return chip ? chip->mode : 0; }

void superfx_set_widescreen(SuperFx *chip, uint16_t extra_columns, uint8_t pbr, uint16_t start_pc,
                            uint16_t left_word_offset, uint16_t right_word_offset, uint8_t rows) {
  if (!chip) return;
  SuperFxWide &w = chip->wide;
  // Mode 1 must be set before this call; in another mode the request turns widescreen off.
  if (chip->mode != 1) extra_columns = 0;
  w.extra = std::min<uint16_t>(extra_columns, kSuperFxWideMaxExtra);
  w.rows = std::min<uint8_t>(rows, kSuperFxWideMaxRows);
  w.expect_pbr = pbr;
  w.expect_pc = start_pc;
  w.left_offset = left_word_offset;
  w.right_offset = right_word_offset;
  // If the buffers cannot be allocated, widescreen is switched off and the chip runs on as normal.
  if (w.extra && !alloc_wide_buffers(chip)) w.extra = 0;
  if (!w.extra) {
    w.capture_armed = 0;
    w.frame_latched = 0;
  }
}

void superfx_set_widescreen_replay_zero_words(SuperFx *chip, const uint16_t *offsets, size_t count) {
  if (!chip) return;
  const size_t n = offsets ? std::min<size_t>(count, kSuperFxWideZeroWords) : 0;
  for (size_t i = 0; i < n; i++) chip->wide.zero_offsets[i] = offsets[i];
  // A null list or a count of 0 removes the earlier offsets.
  chip->wide.zero_count = uint8_t(n);
}

int superfx_get_widescreen_frame(SuperFx *chip, const uint8_t **pixels, const uint8_t **coverage, uint16_t *width,
                                 uint8_t *rows) {
  if (!chip || chip->mode != 1 || !chip->wide.frame_latched) return 0;
  // The buffers stay the chip's, and each latch exchanges them, so callers should fetch the
  // pointers again after latching.
  if (pixels) *pixels = chip->wide.shown_pixels;
  if (coverage) *coverage = chip->wide.shown_coverage;
  if (width) *width = chip->wide.width;
  if (rows) *rows = chip->wide.rows;
  return 1;
}

void superfx_latch_widescreen_frame(SuperFx *chip) {
  if (!chip || !chip->wide.last_ok || !chip->wide.pixels) return;
  SuperFxWide &w = chip->wide;
  // Swapping shows the finished replay without copying it; the buffers shown before become the
  // target that the next replay clears and draws into.
  std::swap(w.pixels, w.shown_pixels);
  std::swap(w.coverage, w.shown_coverage);
  w.frame_latched = 1;
}
