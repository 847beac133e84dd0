/*
 * Keeps the state behind the frame-rate line, turbo marker, toast and volume bar in one static
 * record and draws it lazily into two ARGB buffers inside that record. Setters change the state
 * and mark an image stale; the image getters first expire what has timed out, then rebuild a stale
 * image and hand out a pointer to it. ComposeOsd runs both getters, blits the results and ends the
 * present. No timer runs, so expiry is noticed only when a getter or snes_osd_needs_present is
 * called. The record has no lock, so calls must not overlap.
 */
#include "host/services/ovl/osd.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "host/services/ovl/ovl_font.h"
#include "host/services/ovl/ovl_kit.h"
#include "platform/posix/platform.h"

namespace {

// Cutting to 32 bits lets the value wrap, so expiry times must be compared through reached(), not
// with a plain less-than.
uint32_t host_ms() { return uint32_t(platform_monotonic_ms()); }
uint64_t host_counter() { return platform_monotonic_ns(); }
uint64_t host_frequency() { return 1000000000u; }
constexpr OsdClock kHostClock = {host_ms, host_counter, host_frequency};

constexpr int kFpsSlots = 64;
// Room for 64 characters of 16 pixels with a 4-pixel margin on each side, and for two 16-pixel
// rows with a 2-pixel gap and the same margins: 2 * 16 + 2 + 8 = 42.
constexpr int kPanelMaxW = 64 * 16 + 8, kPanelMaxH = 42;
constexpr int kVolW = 60, kVolH = 160;

struct Osd {
  OsdClock clock = kHostClock;
  bool fps_visible;
  float fps_history[kFpsSlots];  // seconds each of the last frames took
  int fps_pos;
  bool fps_filled;
  float fps_average;  // the sum of fps_history
  uint64_t fps_last_tick;
  bool turbo;
  char status[64];
  bool status_active;
  char msg[64];
  uint32_t expire_ms;
  bool msg_active;
  // Outside the 0..100 that snes_osd_note_volume stores, so the first volume noted counts as a
  // change and gets drawn.
  int vol_percent = -1;
  bool vol_active;
  uint32_t vol_expire_ms;
  bool vol_dirty;
  uint32_t vol_img[kVolW * kVolH];
  uint32_t img[kPanelMaxW * kPanelMaxH];
  int img_w, img_h;
  bool img_current;
  bool needs_clear;
};
Osd s_osd;

// The signed difference survives the wrap: with expiry 0xFFFFFFF0 and now 5 it is 21, so the time
// is reached. It holds while the two times are less than 2^31 ms apart.
bool reached(uint32_t now, uint32_t expiry) { return int32_t(now - expiry) >= 0; }
uint32_t now_ms() { return s_osd.clock.now_ms(); }

float displayed_rate() {
  // Frames over the time they took: the mean of per-frame rates would let
  // a few very short frames (turbo's undrawn ones) inflate the figure.
  const int frames = s_osd.fps_filled ? kFpsSlots : s_osd.fps_pos;
  // 30 frames that took 0.5 s in total give 60. Until the ring has wrapped once, only the fps_pos
  // slots written so far count.
  return frames && s_osd.fps_average > 0 ? float(frames) / s_osd.fps_average : 0.0f;
}

// Formats the status row and compares it with the one on show. It runs after each timed frame
// while the rate is visible, so an unchanged text must leave the cached panel image alone.
void status_refresh() {
  char text[64] = "";
  const int fps = int(displayed_rate() + 0.5f);
  if (s_osd.fps_visible && s_osd.turbo)
    std::snprintf(text, sizeof text, "%d FPS  TURBO", fps);
  else if (s_osd.fps_visible)
    std::snprintf(text, sizeof text, "%d FPS", fps);
  else if (s_osd.turbo)
    std::snprintf(text, sizeof text, "TURBO");
  if (std::strcmp(text, s_osd.status) == 0) return;
  const bool was_shown = s_osd.status_active;
  std::memcpy(s_osd.status, text, sizeof text);
  s_osd.status_active = text[0] != 0;
  // A row that vanishes needs one more present to remove it from the screen; a changed row is
  // still active and asks for presents by itself.
  if (was_shown && !s_osd.status_active) s_osd.needs_clear = true;
  s_osd.img_current = false;
}

// Leaves fps_last_tick alone, so the very next frame already yields a sample.
void clear_fps_history() {
  std::memset(s_osd.fps_history, 0, sizeof s_osd.fps_history);
  s_osd.fps_pos = 0;
  s_osd.fps_filled = false;
  s_osd.fps_average = 0;
}

void toast_expiry_check() {
  if (!s_osd.msg_active || !reached(now_ms(), s_osd.expire_ms)) return;
  s_osd.msg_active = false;
  s_osd.msg[0] = 0;
  s_osd.needs_clear = true;
  s_osd.img_current = false;
}

// FONT8X8 text at scale 2 with rows 2p, clipped to the image.
void panel_text(uint32_t *img, int w, int h, int x0, int y0, const char *text, uint32_t colour) {
  // Works by byte, not by UTF-8 character: a two-byte letter shows as two question marks. The
  // unsigned cast keeps bytes above 127 from becoming negative table indexes.
  for (int i = 0; text[i]; i++) {
    int c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c > 126) c = '?';
    const uint8_t *g = FONT8X8[c - kFont8x8First];
    for (int j = 0; j < 8; j++)
      for (int k = 0; k < 8; k++)
        if (g[j] >> k & 1) snes_ovl_fill_rect(img, w, h, x0 + 16 * i + 2 * k, y0 + 2 * j, 2, 2, colour);
  }
}

// Puts the status row above the toast and sizes the image to the longer one. The pixels are packed
// at img_w per row, so "60 FPS" alone gives a 104 x 24 image at the start of the larger buffer.
void rebuild_panel() {
  const char *rows[2];
  int r = 0;
  if (s_osd.status_active) rows[r++] = s_osd.status;
  if (s_osd.msg_active) rows[r++] = s_osd.msg;
  int n = 0;
  for (int i = 0; i < r; i++) {
    const int len = int(std::strlen(rows[i]));
    if (len > n) n = len;
  }
  if (n > 64) n = 64;
  s_osd.img_w = n * 16 + 8;
  s_osd.img_h = r * 16 + (r & 2) + 8;
  snes_ovl_fill_rect(s_osd.img, s_osd.img_w, s_osd.img_h, 0, 0, s_osd.img_w, s_osd.img_h, 0xFF202020u);
  // Row tops in half pixels: 4 and 22 after doubling, which leaves the 2-pixel gap counted in
  // img_h.
  const int row_pos[2] = {2, 11};
  for (int i = 0; i < r; i++) panel_text(s_osd.img, s_osd.img_w, s_osd.img_h, 4, 2 * row_pos[i], rows[i], 0xFFFFFFFFu);
  s_osd.img_current = true;
}

void rebuild_volume() {
  uint32_t *img = s_osd.vol_img;
  const int v = s_osd.vol_percent;
  snes_ovl_fill_rect(img, kVolW, kVolH, 0, 0, kVolW, kVolH, 0xC0202020u);
  snes_ovl_fill_rect(img, kVolW, kVolH, 22, 4, 16, 128, 0xFF505050u);
  // Rounds to 64 double-pixel steps: 50 percent gives 32, a bar from y 68 down to 132. One percent
  // still gives one step.
  const int d = (64 * v + 50) / 100;
  if (v >= 1) snes_ovl_fill_rect(img, kVolW, kVolH, 22, 132 - 2 * d, 16, 2 * d, 0xFFFFFFFFu);
  // Tick marks on both sides of the bar at 75, 50 and 25 percent of its height.
  for (int row : {36, 68, 100}) {
    snes_ovl_fill_rect(img, kVolW, kVolH, 20, row, 2, 2, 0xFFC0C0C0u);
    snes_ovl_fill_rect(img, kVolW, kVolH, 38, row, 2, 2, 0xFFC0C0C0u);
  }
  char label[16];
  const int len = std::snprintf(label, sizeof label, "%d%%", v);
  // Centres the label on x 30, half of its 16-pixel cells to each side. "100%" starts at -2 and
  // relies on the clipping in snes_ovl_fill_rect.
  panel_text(img, kVolW, kVolH, 30 - 8 * len, 138, label, 0xFFFFFFFFu);
  s_osd.vol_dirty = false;
}

// Writes an optional out parameter. Calls that pass nullptr or a pixel array must name T, since
// the two arguments would deduce different types.
template <typename T>
void put(T *out, T value) {
  if (out) *out = value;
}

}  // namespace

void snes_osd_set_clock(const OsdClock *clock) { s_osd.clock = clock ? *clock : kHostClock; }

// The installed clock survives, so a test can set its clock once and reset between cases.
void snes_osd_reset() {
  const OsdClock clock = s_osd.clock;
  s_osd = Osd{};
  s_osd.clock = clock;
}

void snes_osd_toggle_fps() { snes_osd_set_fps_visible(!s_osd.fps_visible); }

// The history restarts only on a change from hidden to visible; repeating the same value keeps the
// samples. Just after showing, the text reads "0 FPS" until a frame is timed.
void snes_osd_set_fps_visible(bool on) {
  if (on != s_osd.fps_visible) {
    s_osd.fps_visible = on;
    if (on) clear_fps_history();
  }
  status_refresh();
}

bool snes_osd_fps_visible() { return s_osd.fps_visible; }

void snes_osd_note_frame() {
  const uint64_t t = s_osd.clock.counter(), f = s_osd.clock.frequency();
  // A last tick of 0 means no frame has been seen, so the first call only sets the starting point.
  // Two calls on the same tick add no sample.
  if (s_osd.fps_last_tick != 0 && f != 0 && t != s_osd.fps_last_tick) {
    const float seconds = float(double(t - s_osd.fps_last_tick) / double(f));
    // Swaps the oldest sample out of the running sum, so this must come before the slot is
    // overwritten. Slots not used yet hold 0 and subtract nothing.
    s_osd.fps_average += seconds - s_osd.fps_history[s_osd.fps_pos];
    s_osd.fps_history[s_osd.fps_pos] = seconds;
    s_osd.fps_pos = (s_osd.fps_pos + 1) % kFpsSlots;
    if (s_osd.fps_pos == 0) s_osd.fps_filled = true;
    if (s_osd.fps_visible) status_refresh();
  }
  s_osd.fps_last_tick = t;
}

float snes_osd_fps() { return displayed_rate(); }

void snes_osd_set_turbo(bool on) {
  s_osd.turbo = on;
  status_refresh();
}

bool snes_osd_turbo() { return s_osd.turbo; }

// Replaces the toast on show, if there is one; null or empty text leaves it running. The text goes
// through "%s", so percent signs in it stay literal.
void snes_osd_push(const char *text, int milliseconds) {
  if (!text || !*text) return;
  std::snprintf(s_osd.msg, sizeof s_osd.msg, "%s", text);
  s_osd.expire_ms = now_ms() + uint32_t(milliseconds > 0 ? milliseconds : 2000);
  s_osd.msg_active = true;
  // An active toast already makes snes_osd_needs_present return true, and its expiry sets the flag
  // again.
  s_osd.needs_clear = false;
  s_osd.img_current = false;
}

void snes_osd_push_slot_saved(int slot) {
  char text[32];
  std::snprintf(text, sizeof text, "Slot %d saved", slot);
  snes_osd_push(text, 2000);
}

void snes_osd_push_slot_loaded(int slot) {
  char text[32];
  std::snprintf(text, sizeof text, "Slot %d loaded", slot);
  snes_osd_push(text, 2000);
}

void snes_osd_push_slot_empty(int slot) {
  char text[32];
  std::snprintf(text, sizeof text, "Slot %d empty", slot);
  snes_osd_push(text, 2000);
}

// Clamps to 0..100 and restarts the 1.5 s display time on each call, but redraws only when the
// value differs.
void snes_osd_note_volume(int percent) {
  const int v = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  if (v != s_osd.vol_percent) s_osd.vol_dirty = true;
  s_osd.vol_percent = v;
  s_osd.vol_active = true;
  s_osd.vol_expire_ms = now_ms() + 1500;
}

// The returned pixels belong to the static record and are overwritten by a later rebuild or reset,
// so use them before changing the display again.
bool snes_osd_image(const uint32_t **pixels, int *w, int *h) {
  toast_expiry_check();
  if (!s_osd.msg_active && !s_osd.status_active) {
    put<const uint32_t *>(pixels, nullptr), put(w, 0), put(h, 0);
    return false;
  }
  if (!s_osd.img_current) rebuild_panel();
  put<const uint32_t *>(pixels, s_osd.img), put(w, s_osd.img_w), put(h, s_osd.img_h);
  return true;
}

bool snes_osd_volume_image(const uint32_t **pixels, int *w, int *h) {
  if (s_osd.vol_active && reached(now_ms(), s_osd.vol_expire_ms)) {
    s_osd.vol_active = false;
    s_osd.needs_clear = true;
  }
  if (!s_osd.vol_active) {
    put<const uint32_t *>(pixels, nullptr), put(w, 0), put(h, 0);
    return false;
  }
  if (s_osd.vol_dirty) rebuild_volume();
  put<const uint32_t *>(pixels, s_osd.vol_img), put(w, kVolW), put(h, kVolH);
  return true;
}

void snes_osd_present_done() { s_osd.needs_clear = false; }

// Also stays true after the last element has gone, until snes_osd_present_done, so that one frame
// without it gets presented.
bool snes_osd_needs_present() {
  toast_expiry_check();
  if (s_osd.msg_active || s_osd.status_active) return true;
  if (!s_osd.vol_active) return s_osd.needs_clear;
  // The poll that notices the bar's expiry still returns true; needs_clear carries the request on
  // to later polls.
  if (reached(now_ms(), s_osd.vol_expire_ms)) {
    s_osd.vol_active = false;
    s_osd.needs_clear = true;
  }
  return true;
}

void ComposeOsd(uint32_t *pixels, int pitch_bytes, int width, int height, unsigned divisor, int hscale,
                OsdRectSink sink) {
  // Zero or negative factors fall back to 1. With divisor 2 and scale 1, a 104 x 24 panel lands at
  // (2, 2) as 52 x 12.
  const int d = divisor ? int(divisor) : 1, s = hscale > 0 ? hscale : 1;
  const uint32_t *img = nullptr;
  int iw = 0, ih = 0;
  auto put = [&](int x, int y, int w, int h) {
    snes_ovl_blit_panel_rect(pixels, pitch_bytes, width, height, img, iw, ih, x, y, w, h);
    if (sink) sink(img, iw, ih, x, y, w, h, width, height);
  };
  if (snes_osd_image(&img, &iw, &ih)) put(4 * s / d, 4 / d, iw * s / d, ih / d);
  if (snes_osd_volume_image(&img, &iw, &ih)) {
    const int w = iw * s / d, h = ih / d;
    // Mirrors the panel's left margin on the right: in a 256 x 224 frame at divisor 2 and scale 1,
    // the 30 x 80 bar lands at (224, 72).
    put(width - (4 * s / d + w), (height - h) / 2, w, h);
  }
  snes_osd_present_done();
}
