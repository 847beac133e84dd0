/*
 * Softens flicker and flashes in 32-bit frames, changing the pixels in place. Two independent
 * filters do this: the blend averages a frame with the one before it, and the flash guard moves
 * the picture only part of the way when its mean colour jumps too far. Each keeps its history in
 * its own heap object, made by its create call and released by its destroy call. A change of frame
 * size restarts that history. The apply calls return 0 when they left the picture as it was, which
 * includes refused input and the first frame.
 */
#include "host/video/frame_blend.h"

#include <cstdlib>
#include <cstring>

// `prev` holds the last input frame, not the blended output, packed without row padding. All zeros
// is a valid start, so calloc is enough to create one.
struct ZazuroFrameBlend {
  uint32_t *prev;
  size_t capacity;
  uint32_t width, height;
  int32_t has_prev;
};

// `held` is the last frame let out, after limiting, and is what the next limited frame starts
// from. `consecutive` counts limited frames in a row, and `cooldown` the frames left since the
// last reversal.
struct ZazuroFlashGuard {
  uint32_t *held;
  size_t capacity;
  uint32_t width, height;
  int32_t has_prev;
  int32_t limit;
  int32_t out_mean[3];   // blue, green, red of the last frame let out
  int32_t prev_mean[3];  // of the last input frame
  int32_t consecutive;
  int32_t direction;
  int32_t cooldown;
  uint64_t frames_seen, frames_limited, flashes;
  uint32_t largest_step;
};

namespace {

// Per-byte average rounded down, all four bytes.
inline uint32_t Avg(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// `pitch` is in bytes, so the step is made on a byte pointer.
inline uint32_t *Row(uint32_t *pixels, int pitch, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + size_t(pitch) * size_t(y));
}

bool Grow(uint32_t **buffer, size_t *capacity, size_t need) {
  if (*capacity >= need && *buffer) return true;
  uint32_t *p = static_cast<uint32_t *>(realloc(*buffer, need * sizeof(uint32_t)));
  // When realloc fails the old buffer stays valid, and pointer and capacity still describe it.
  if (!p) return false;
  *buffer = p;
  *capacity = need;
  return true;
}

bool ValidFrame(const void *object, const uint32_t *pixels, int w, int h, int pitch) {
  return object && pixels && w > 0 && h > 0 && int64_t(pitch) >= int64_t(w) * 4;
}

// Prepares the stored frame for w x h; false when the buffer cannot grow.
// Sets *restarted when the stored frame no longer applies.
bool PrepareBlend(ZazuroFrameBlend *b, int w, int h, bool *restarted) {
  *restarted = false;
  if (uint32_t(w) != b->width || uint32_t(h) != b->height || !b->prev) {
    if (!Grow(&b->prev, &b->capacity, size_t(w) * size_t(h))) return false;
    b->width = uint32_t(w);
    b->height = uint32_t(h);
    b->has_prev = 0;
    *restarted = true;
  }
  return true;
}

// Estimates the mean of each colour from every fourth column of every second row; a 256 x 224
// frame gives 64 x 112 = 7168 samples. Index 0 is the lowest byte, and the top byte is not
// counted.
void Means(const uint32_t *pixels, int w, int h, int pitch, int32_t out[3]) {
  uint64_t sum[3] = {0, 0, 0};
  uint64_t n = 0;
  for (int y = 0; y < h; y += 2) {
    const uint32_t *row = Row(const_cast<uint32_t *>(pixels), pitch, y);
    for (int x = 0; x < w; x += 4) {
      const uint32_t p = row[x];
      sum[0] += p & 0xFF;
      sum[1] += (p >> 8) & 0xFF;
      sum[2] += (p >> 16) & 0xFF;
      n++;
    }
  }
  if (n == 0) n = 1;
  for (int c = 0; c < 3; c++) out[c] = int32_t(sum[c] / n);
}

void Hold(ZazuroFlashGuard *g, const uint32_t *pixels, int w, int h, int pitch) {
  for (int y = 0; y < h; y++)
    memcpy(g->held + size_t(y) * size_t(w), Row(const_cast<uint32_t *>(pixels), pitch, y), size_t(w) * 4);
}

}  // namespace

ZazuroFrameBlend *zazuro_frame_blend_create() {
  return static_cast<ZazuroFrameBlend *>(calloc(1, sizeof(ZazuroFrameBlend)));
}

void zazuro_frame_blend_destroy(ZazuroFrameBlend *blend) {
  if (!blend) return;
  free(blend->prev);
  free(blend);
}

void zazuro_frame_blend_reset(ZazuroFrameBlend *blend) {
  if (blend) blend->has_prev = 0;
}

int zazuro_frame_blend_apply(ZazuroFrameBlend *b, uint32_t *pixels, int w, int h, int pitch) {
  if (!ValidFrame(b, pixels, w, h, pitch)) return 0;
  bool restarted;
  if (!PrepareBlend(b, w, h, &restarted)) return 0;
  const int had = b->has_prev;
  for (int y = 0; y < h; y++) {
    uint32_t *row = Row(pixels, pitch, y);
    uint32_t *prev = b->prev + size_t(y) * size_t(w);
    if (had) {
      for (int x = 0; x < w; x++) {
        const uint32_t cur = row[x];
        row[x] = Avg(cur, prev[x]);
        // Storing the unblended pixel keeps each output a mix of just two inputs. A byte going
        // 200, 100, 100 comes out as 150 and then 100, with no longer trail.
        prev[x] = cur;
      }
    } else {
      memcpy(prev, row, size_t(w) * 4);
    }
  }
  b->has_prev = 1;
  return had;
}

// Blends with the stored frame but does not replace it, so it can be called repeatedly without
// moving the history on. After a restart it does nothing until zazuro_frame_blend_apply has stored
// a frame.
int zazuro_frame_blend_apply_holding(ZazuroFrameBlend *b, uint32_t *pixels, int w, int h, int pitch) {
  if (!ValidFrame(b, pixels, w, h, pitch)) return 0;
  bool restarted;
  if (!PrepareBlend(b, w, h, &restarted) || restarted || !b->has_prev) return 0;
  for (int y = 0; y < h; y++) {
    uint32_t *row = Row(pixels, pitch, y);
    const uint32_t *prev = b->prev + size_t(y) * size_t(w);
    for (int x = 0; x < w; x++) row[x] = Avg(row[x], prev[x]);
  }
  return 1;
}

ZazuroFlashGuard *zazuro_flash_guard_create() {
  ZazuroFlashGuard *g = static_cast<ZazuroFlashGuard *>(calloc(1, sizeof(ZazuroFlashGuard)));
  // calloc leaves the limit at 0, which would switch the guard off.
  if (g) g->limit = 12;
  return g;
}

void zazuro_flash_guard_destroy(ZazuroFlashGuard *guard) {
  if (!guard) return;
  free(guard->held);
  free(guard);
}

void zazuro_flash_guard_set_limit(ZazuroFlashGuard *guard, int limit) {
  if (!guard) return;
  guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int zazuro_flash_guard_get_limit(const ZazuroFlashGuard *guard) { return guard ? guard->limit : 0; }

void zazuro_flash_guard_reset(ZazuroFlashGuard *guard) {
  if (!guard) return;
  // Buffer, limit and statistics survive a reset. The stored means need no clearing, because the
  // next frame overwrites them before they are compared.
  guard->has_prev = 0;
  guard->consecutive = 0;
  guard->direction = 0;
  guard->cooldown = 0;
}

int zazuro_flash_guard_apply(ZazuroFlashGuard *g, uint32_t *pixels, int w, int h, int pitch) {
  if (!ValidFrame(g, pixels, w, h, pitch) || g->limit <= 0) return 0;
  if (uint32_t(w) != g->width || uint32_t(h) != g->height || !g->held) {
    if (!Grow(&g->held, &g->capacity, size_t(w) * size_t(h))) return 0;
    g->width = uint32_t(w);
    g->height = uint32_t(h);
    zazuro_flash_guard_reset(g);
  }
  g->frames_seen++;
  int32_t mean[3];
  Means(pixels, w, h, pitch, mean);
  if (g->has_prev) {
    int32_t step = 0, signed_sum = 0;
    for (int c = 0; c < 3; c++) {
      const int32_t d = mean[c] - g->prev_mean[c];
      signed_sum += d;
      step = abs(d) > step ? abs(d) : step;
    }
    if (uint32_t(step) > g->largest_step) g->largest_step = uint32_t(step);
    // A step whose channel changes cancel out has no direction and cannot count as a reversal.
    if (step >= g->limit && signed_sum != 0) {
      const int32_t dir = signed_sum > 0 ? 1 : -1;
      // A flash is a large step opposite to the last large one. Each reversal restarts the
      // 45-frame cooldown, but a new flash is counted only when the previous cooldown had run out,
      // so a burst counts once.
      if (g->direction != 0 && g->direction != dir) {
        if (g->cooldown == 0) g->flashes++;
        g->cooldown = 45;
      }
      g->direction = dir;
    }
  }
  if (g->cooldown > 0) g->cooldown--;
  // This is the mean of the input before limiting, so steps are measured on what came in and not
  // on the softened result.
  memcpy(g->prev_mean, mean, sizeof mean);
  if (!g->has_prev) {
    Hold(g, pixels, w, h, pitch);
    memcpy(g->out_mean, mean, sizeof mean);
    g->has_prev = 1;
    g->consecutive = 0;
    return 0;
  }
  int32_t dev = 0;
  for (int c = 0; c < 3; c++) {
    const int32_t d = abs(mean[c] - g->out_mean[c]);
    dev = d > dev ? d : dev;
  }
  // A lasting change, such as a cut to a bright scene, is limited for two frames and then let
  // through. During a cooldown the limiting goes on for as long as the picture is too far from the
  // last output.
  if (dev > g->limit && (g->consecutive < 2 || g->cooldown > 0)) {
    // The share of the change to let through, in 256ths. With limit 12 and deviation 100 it is 30,
    // so a byte going from 100 to 200 comes out as 111, and one going from 100 to 0 as 88.
    int32_t o = (g->limit * 256) / dev;
    if (o < 2) o = 1;
    if (o > 255) o = 255;
    for (int y = 0; y < h; y++) {
      uint32_t *row = Row(pixels, pitch, y);
      uint32_t *held = g->held + size_t(y) * size_t(w);
      for (int x = 0; x < w; x++) {
        const uint32_t cur = row[x], old = held[x];
        uint32_t out = cur & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const int32_t c = int32_t((cur >> shift) & 0xFF), p = int32_t((old >> shift) & 0xFF);
          // floor division: a darkening step rounds away from the held value
          int32_t delta = (c - p) * o;
          delta = delta >= 0 ? delta / 256 : -((-delta + 255) / 256);
          out |= uint32_t(p + delta) << shift;
        }
        row[x] = out;
        held[x] = out;
      }
    }
    // The means are measured again from the limited pixels, since the next frame is compared with
    // what was really let out.
    Means(pixels, w, h, pitch, g->out_mean);
    g->consecutive++;
    g->frames_limited++;
    return 1;
  }
  g->consecutive = 0;
  Hold(g, pixels, w, h, pitch);
  memcpy(g->out_mean, mean, sizeof mean);
  return 0;
}

void zazuro_flash_guard_get_stats(const ZazuroFlashGuard *guard, ZazuroFlashGuardStats *out) {
  if (!out) return;
  // Cleared before the guard is checked, so a null guard reports zeros.
  memset(out, 0, sizeof *out);
  if (!guard) return;
  out->frames_seen = guard->frames_seen;
  out->frames_limited = guard->frames_limited;
  out->flashes_detected = guard->flashes;
  out->largest_step = guard->largest_step;
  out->cooldown_active = guard->cooldown > 0 ? 1 : 0;
}
