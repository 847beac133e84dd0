/*
 * Keeps recent machine states in a fixed ring and moves the game back to a chosen one. Configuring
 * allocates the slot table; from then on pictures handed in are reduced to one live thumbnail, and
 * at each interval a snapshot and that thumbnail go into the slot at s_head. Opening the filmstrip
 * halts recording, stepping moves s_sel, an age counted back from the newest snapshot, and
 * committing loads that age and drops the newer ones. Shutdown frees the ring and lets
 * configuration run again.
 */
#include "host/rewind/rewind.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/services/ovl/ovl_kit.h"
#include "host/states/savestate.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/switches/switches.h"

namespace {

// The table comes from calloc, so all-zero must keep meaning an empty slot. The buffer is
// allocated on first use and then reused until shutdown; used is the length of the snapshot inside
// capacity.
struct RingSlot {
  uint8_t *buffer;
  size_t used;
  size_t capacity;
  uint32_t thumb[kThumbW * kThumbH];
  uint32_t has_thumb;
  uint32_t valid;
};

constexpr size_t kMeasureBytes = 2097152;

int s_host_enabled = 1;
// 0 means the host expressed no wish, and configuring then takes the built-in default.
int s_host_depth, s_host_interval;
bool s_configured, s_disabled;
RingSlot *s_ring;
int s_depth = kRewindDefaultDepth, s_interval = kRewindDefaultInterval;
// s_head is the slot written next, so the newest snapshot lies just before it. s_count grows to
// s_depth and stays there once the ring wraps.
int s_head, s_count, s_frame_tick;
size_t s_blob_size;
uint32_t s_live_thumb[kThumbW * kThumbH];
bool s_have_live_thumb;
bool s_open;
int s_sel;
uint32_t s_strip[kRewindStripW * kRewindStripH];

bool recording() { return !s_disabled && s_ring; }

// The second modulo is needed because C++ remainders keep the sign. With depth 60, head 2 and age
// 5, -4 % 60 is -4, and adding 60 gives slot 56.
int slot_of_age(int age) { return ((s_head - 1 - age) % s_depth + s_depth) % s_depth; }

// The first snapshot of a configuration tells how big they are.
bool measure() {
  // The scratch snapshot is made only for its length and thrown away; the caller then takes the
  // real one into a slot.
  uint8_t *scratch = static_cast<uint8_t *>(std::malloc(kMeasureBytes));
  if (!scratch) return false;
  const size_t size = RtlSaveSnapshotToMemory(scratch, kMeasureBytes);
  std::free(scratch);
  if (size == 0) return false;
  s_blob_size = size;
  std::fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size,
               double(s_depth) * double(size) / 1048576.0);
  return true;
}

// One film cell: the thumbnail of snapshot age `age`, framed.
void draw_cell(int k, int age) {
  const int fx = 11 + 78 * k, fy = 41;
  const RingSlot &slot = s_ring[slot_of_age(age)];
  for (int y = 0; y < 63; y++)
    for (int x = 0; x < 72; x++) {
      // Nearest-pixel scaling from 128 x 112 to 72 x 63. The last column reads 128 * 71 / 72 = 126
      // and the last row 110, so the index stays inside the thumbnail. Alpha is forced to opaque.
      const uint32_t p = slot.has_thumb ? slot.thumb[(112 * y / 63) * kThumbW + 128 * x / 72] | 0xFF000000u
                                        : 0xFF202028u;
      s_strip[(42 + y) * kRewindStripW + 12 + 78 * k + x] = p;
    }
  snes_ovl_stroke_rect(s_strip, kRewindStripW, kRewindStripH, fx, fy, 74, 65, 0xFF404048u);
  if (age == s_sel) {
    // Two nested outlines make a border two pixels thick; the inner one covers the edge of the
    // picture.
    snes_ovl_stroke_rect(s_strip, kRewindStripW, kRewindStripH, fx, fy, 74, 65, 0xFFFFFFFFu);
    snes_ovl_stroke_rect(s_strip, kRewindStripW, kRewindStripH, fx + 1, fy + 1, 72, 63, 0xFFFFFFFFu);
  }
}

void draw_strip() {
  uint32_t *px = s_strip;
  const int w = kRewindStripW, h = kRewindStripH;
  snes_ovl_fill_rect(px, w, h, 0, 0, w, h, 0xE0101014u);
  snes_ovl_draw_text(px, w, h, 12, 10, "REWIND", 0xFFFFD24Du, 2);
  const float t = float(s_interval) * float(s_sel) / 60.0f;
  // Rounding to tenths can reach 10, which must carry. Interval 7 and selection 17 give 1.983 s:
  // whole 1, tenths 10, shown as "-2.0S".
  int whole = int(t);
  int tenths = int((t - float(whole)) * 10.0f + 0.5f);
  if (tenths >= 10) whole++, tenths = 0;
  char back[32];
  std::snprintf(back, sizeof back, "-%d.%dS", whole, tenths);
  snes_ovl_draw_text(px, w, h, 500 - 16 * snes_ovl_text_len(back), 10, back, 0xFFE2E5EBu, 2);
  snes_ovl_fill_rect(px, w, h, 12, 30, 488, 4, 0xFF303030u);
  // The bar is full at the newest snapshot and shrinks to 2 pixels at the oldest. With 11
  // snapshots and selection 5 it is 488 - 244 = 244 wide. The count test also keeps the divisor
  // above zero.
  if (s_count > 1) snes_ovl_fill_rect(px, w, h, 12, 30, std::max(2, 488 - s_sel * 488 / (s_count - 1)), 4, 0xFFE0E0E0u);
  // Picks six consecutive ages around the selection, held inside the ring at both ends. With 60
  // snapshots, selection 10 shows ages 7 to 12, and selection 59 shows 54 to 59.
  const int centre = std::max(s_sel, 3);
  const int first = std::max(0, centre + 3 <= s_count ? centre - 3 : s_count - 6);
  for (int k = 0; k < 6; k++) {
    // The oldest age is drawn leftmost. With fewer than six snapshots the left cells stay blank.
    const int age = first + 5 - k;
    if (age >= 0 && age < s_count) draw_cell(k, age);
  }
  snes_ovl_fill_rect(px, w, h, 0, 132, 512, 44, 0xFF171B25u);
  snes_ovl_draw_button(px, w, h, 12, 145, 'A', 0xFF6BE06Bu);
  snes_ovl_draw_text(px, w, h, 36, 150, "SELECT", 0xFFE2E5EBu, 1);
  snes_ovl_draw_button(px, w, h, 120, 145, 'B', 0xFFFF6B6Bu);
  snes_ovl_draw_text(px, w, h, 144, 150, "BACK", 0xFFE2E5EBu, 1);
  // The badges name pad buttons; the keyboard's own keys go beside them.
  snes_ovl_draw_text(px, w, h, 212, 150, "ARROWS SCRUB  ENTER SELECT  ESC BACK", 0xFF7F8796u, 1);
}

}  // namespace

// Only stores the wishes; they take effect at the next configuration that actually runs. A depth
// or interval of 0 or less keeps the value stored earlier.
void snes_rewind_set_defaults(int enabled, int depth, int interval) {
  s_host_enabled = enabled != 0;
  // The ring's limits, the same as for the environment's values: a depth
  // from a settings file must not ask for thousands of slots.
  if (depth > 0) s_host_depth = std::clamp(depth, kRewindMinDepth, kRewindMaxDepth);
  if (interval > 0) s_host_interval = std::clamp(interval, 1, kRewindMaxInterval);
}

void snes_rewind_configure() {
  if (s_configured) return;
  // Set before anything can fail, so a disabled or failed setup is not retried until shutdown
  // clears the flag.
  s_configured = true;
  if (!s_host_enabled || !switch_on(SwitchId::Rewind)) {
    s_disabled = true;
    return;
  }
  s_depth = s_host_depth > 0 ? s_host_depth : kRewindDefaultDepth;
  // A set switch wins over the host's wish, which wins over the built-in default.
  if (switch_set(SwitchId::RewindDepth)) s_depth = int(switch_int(SwitchId::RewindDepth));
  s_interval = s_host_interval > 0 ? s_host_interval : kRewindDefaultInterval;
  if (switch_set(SwitchId::RewindInterval)) s_interval = int(switch_int(SwitchId::RewindInterval));
  s_ring = static_cast<RingSlot *>(std::calloc(size_t(s_depth), sizeof(RingSlot)));
  if (!s_ring) {
    std::fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", s_depth);
    s_disabled = true;
    return;
  }
  std::fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s_depth, s_interval,
               double(s_depth) * s_interval / 60.0);
}

void snes_rewind_shutdown() {
  if (s_ring) {
    // s_depth must still be the value the table was allocated with. Slots never filled hold null,
    // which free ignores.
    for (int i = 0; i < s_depth; i++) std::free(s_ring[i].buffer);
    std::free(s_ring);
  }
  s_ring = nullptr;
  s_head = s_count = s_sel = s_frame_tick = 0;
  s_blob_size = 0;
  s_have_live_thumb = false;
  s_disabled = s_open = s_configured = false;
}

int snes_rewind_enabled() { return recording() ? 1 : 0; }

void snes_rewind_note_frame() {
  if (!recording() || s_open) return;
  if (++s_frame_tick < s_interval) return;
  // Reset before the attempt, so a failure below waits a whole interval instead of retrying on the
  // next frame.
  s_frame_tick = 0;
  if (s_blob_size == 0 && !measure()) return;
  RingSlot &slot = s_ring[s_head];
  if (!slot.buffer) {
    // Leaves room for later snapshots to grow: a measured 400000 bytes gets 400000 + 50000 + 4096
    // = 454096.
    const size_t capacity = s_blob_size + s_blob_size / 8 + 4096;
    slot.buffer = static_cast<uint8_t *>(std::malloc(capacity));
    slot.capacity = slot.buffer ? capacity : 0;
    if (!slot.buffer) return;
  }
  const size_t used = RtlSaveSnapshotToMemory(slot.buffer, slot.capacity);
  if (used == 0) {
    // Outgrown: the slot is tried again at the next interval.
    slot.valid = 0;
    return;
  }
  slot.used = used;
  slot.valid = 1;
  slot.has_thumb = s_have_live_thumb;
  if (s_have_live_thumb) std::memcpy(slot.thumb, s_live_thumb, sizeof slot.thumb);
  // Advanced only after a successful snapshot. In a full ring this slot held the oldest one, which
  // has just been overwritten.
  s_head = (s_head + 1) % s_depth;
  s_count = std::min(s_count + 1, s_depth);
}

void snes_rewind_note_framebuffer(const uint32_t *pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0 || !recording() || s_open) return;
  savestate_downscale(pixels, width, height, width, s_live_thumb);
  s_have_live_thumb = true;
}

int snes_rewind_open() {
  // With a single snapshot there would be nothing to scrub to.
  if (!recording() || s_count < 2) return 0;
  s_open = true;
  s_sel = 0;
  return 1;
}

int snes_rewind_is_open() { return s_open ? 1 : 0; }

void snes_rewind_close() {
  s_open = false;
  s_sel = 0;
}

void snes_rewind_step(int dir) {
  if (!s_open) return;
  // Going back raises the age. The inner max keeps the upper bound from dropping below 0 when the
  // ring is empty, as clamp requires ordered bounds.
  s_sel = std::clamp(dir < 0 ? s_sel + 1 : s_sel - 1, 0, std::max(0, s_count - 1));
}

float snes_rewind_selected_seconds() { return float(s_interval) * float(s_sel) / 60.0f; }

int snes_rewind_commit() {
  if (s_sel < 0 || s_sel >= s_count) {
    if (s_open) snes_rewind_close();
    return 0;
  }
  const int target = slot_of_age(s_sel);
  s_open = false;
  // A slot can be counted and still be invalid: in a full ring, a failed overwrite spoils the
  // oldest snapshot without changing s_count.
  if (!s_ring || !s_ring[target].valid) {
    s_sel = 0;
    return 0;
  }
  if (!RtlLoadSnapshotFromMemory(s_ring[target].buffer, s_ring[target].used)) {
    std::fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", s_sel);
    return 0;
  }
  // Forgets the snapshots newer than the loaded one, so recording continues from it. With depth
  // 60, head 10, count 60 and selection 4, slot 5 was loaded; count becomes 56 and head 6, making
  // slot 5 the newest.
  s_count -= s_sel;
  s_head = ((s_head - s_sel) % s_depth + s_depth) % s_depth;
  s_sel = 0;
  s_frame_tick = 0;
  return 1;
}

int snes_rewind_overlay_image(uint32_t **pixels, int *width, int *height) {
  if (!s_open || !s_ring) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  draw_strip();
  // The image stays owned here and is redrawn by the next call, so the caller must not free it.
  if (pixels) *pixels = s_strip;
  if (width) *width = kRewindStripW;
  if (height) *height = kRewindStripH;
  return 1;
}

RewindInfo snes_rewind_info() {
  return {s_depth, s_interval, s_head, s_count, s_sel, s_frame_tick, s_blob_size};
}

int snes_rewind_slot_of_age(int age) {
  if (!s_ring || age < 0 || age >= s_count) return -1;
  return slot_of_age(age);
}

// The bytes belong to the ring and last until the slot is recorded over or the ring is shut down.
// Size is zeroed first, so a null result comes with 0.
const uint8_t *snes_rewind_slot_bytes(int slot, size_t *size) {
  if (size) *size = 0;
  if (!s_ring || slot < 0 || slot >= s_depth || !s_ring[slot].valid) return nullptr;
  if (size) *size = s_ring[slot].used;
  return s_ring[slot].buffer;
}
