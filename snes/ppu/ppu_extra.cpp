// Extra objects and overlay surfaces. Objects are composed into the sprite
// line with a 64-bit sort key per column: the object's position among the
// line's sprites in the high word and its order key in the low word, so a
// plain comparison decides between real sprites and objects.
#include "snes/ppu/ppu_extra.h"

#include <algorithm>
#include <cstring>

// The array is kept by pointer, not copied, so it must outlive the lines drawn with it. A null
// pointer forces the count to 0.
void PpuSetExtraObjects(Ppu *ppu, const PpuExtraObject *objects, uint32_t count) {
  ppu->extra_objects = objects;
  ppu->extra_object_count = objects ? count : 0;
}

bool PpuComposeExtraObjects(const PpuExtraObject *objects, uint32_t count, int row, int origin, int length,
                            unsigned first_sprite, uint16_t *colour_line, uint16_t *layer_line, uint64_t *key_line) {
  if (!objects) return false;
  bool wrote = false;
  for (uint32_t k = 0; k < count; k++) {
    const PpuExtraObject &o = objects[k];
    if (!o.pixels || o.order_key == 0 || o.priority > 3 || o.depth_key < 0 || o.stride < o.width) continue;
    // The sum is taken in 64 bits so that an object near the integer limit cannot wrap.
    if (row < o.y || row >= int64_t(o.y) + o.height) continue;
    // Depth is the distance from the line's first sprite, modulo 128, and smaller wins: key 2 with
    // first sprite 126 gives 4.
    const uint64_t depth = uint64_t((unsigned(o.depth_key) - first_sprite) & 127) << 32;
    const uint64_t key = depth | o.order_key;
    // The layer nibble decides colour math: 4 follows the sprite bit of cgadsub, while 6 never
    // takes part. Priority 3 gives 0xE4C0 or 0xE680. The low byte is non-zero so the entry does
    // not count as backdrop.
    const uint16_t entry = o.math ? uint16_t((o.priority * 4 + 2) << 12 | 0x4C0)
                                  : uint16_t((o.priority * 4 + 2) << 12 | 0x680);
    const int64_t left = int64_t(o.x) + origin;
    const int i0 = int(std::max<int64_t>(0, left));
    const int i1 = int(std::min<int64_t>(left + o.width, length));
    const uint16_t *src = o.pixels + size_t(o.stride) * size_t(row - o.y);
    for (int i = i0; i < i1; i++) {
      const uint16_t p = src[i - left];
      // Bit 15 marks an opaque pixel. On equal keys the earlier writer stays, and key_line must
      // already hold the sprites' keys or an upper limit.
      if (!(p & 0x8000) || key >= key_line[i]) continue;
      layer_line[i] = entry;
      colour_line[i] = p;
      key_line[i] = key;
      wrote = true;
    }
  }
  return wrote;
}

// Objects use 0-based rows, hence n - 1. Winners go into obj_line itself and so replace the sprite
// pixels there.
bool ppu_compose_line_extra_objects(Ppu *ppu, int n, unsigned first_sprite) {
  if (!ppu->extra_objects) return false;
  return PpuComposeExtraObjects(ppu->extra_objects, ppu->extra_object_count, n - 1, kPpuLineOrigin, kPpuLineEntries,
                                first_sprite, ppu->extra_color_line, ppu->obj_line, ppu->extra_key_line);
}

bool PpuBindOverlaySurface(Ppu *ppu, unsigned surface, uint32_t *pixels, uint32_t pitch) {
  if (surface > 4) return false;
  // Unbinding also drops the surface's capture, so a later binding needs it set again.
  if (!pixels) {
    ppu->overlay_pixels[surface] = nullptr;
    ppu->overlay_pitch[surface] = 0;
    ppu->overlay_captures[surface] = PpuOverlayCapture{};
    return true;
  }
  // The pitch is in bytes: 256 to 1344 whole pixels. A refused call leaves the earlier binding as
  // it was.
  if (pitch < 1024 || pitch > 5376 || (pitch & 3)) return false;
  ppu->overlay_pixels[surface] = pixels;
  ppu->overlay_pitch[surface] = pitch;
  return true;
}

bool PpuSetOverlayCapture(Ppu *ppu, unsigned surface, int x, int y, int width, int height, uint8_t options) {
  if (width <= 0 || height <= 0 || surface >= 5) return false;
  // The rectangle is clipped in 64 bits, so x + width cannot overflow and the results fit int16_t.
  // For y = -8 and height 16, rows 0..7 remain.
  const int64_t x0 = std::max<int64_t>(x, -kPpuLineOrigin), x1 = std::min<int64_t>(int64_t(x) + width, 800);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t(y) + height, 240);
  if (x0 >= x1 || y0 >= y1) return false;
  PpuOverlayCapture &c = ppu->overlay_captures[surface];
  c.x0 = int16_t(x0);
  c.x1 = int16_t(x1);
  c.y0 = int16_t(y0);
  c.y1 = int16_t(y1);
  c.options = options & 1;
  c.oam_first = 0;
  // Surface 4 starts out with all 128 sprites, so setting its capture resets any range from
  // PpuSetOverlayOamRange, which must be called afterwards.
  c.oam_count = surface == 4 ? 128 : 0;
  return true;
}

bool PpuSetOverlayOamRange(Ppu *ppu, unsigned first, unsigned count) {
  PpuOverlayCapture &c = ppu->overlay_captures[4];
  // Testing first before the subtraction keeps 128 - first from wrapping: from 120, a count of 8
  // passes and 9 is refused.
  if (first >= 128 || count == 0 || count > 128 - first) return false;
  if (!(c.x0 < c.x1 && c.y0 < c.y1)) return false;
  c.oam_first = uint8_t(first);
  c.oam_count = uint8_t(count);
  return true;
}

void PpuClearOverlayCaptures(Ppu *ppu) { std::memset(ppu->overlay_captures, 0, sizeof ppu->overlay_captures); }

void PpuClearOverlayBindings(Ppu *ppu) {
  std::memset(ppu->overlay_pixels, 0, sizeof ppu->overlay_pixels);
  std::memset(ppu->overlay_pitch, 0, sizeof ppu->overlay_pitch);
  PpuClearOverlayCaptures(ppu);
}

// The outputs are written only when the result is true. The sprite must lie in the capture's OAM
// range, whose end is exclusive.
bool ppu_overlay_sprite_capture(const Ppu *ppu, int n, unsigned sprite, int *x0, int *x1, bool *only) {
  if (!ppu_overlay_covers(ppu, 4, n)) return false;
  const PpuOverlayCapture &c = ppu->overlay_captures[4];
  if (!c.oam_count || sprite < c.oam_first || sprite >= unsigned(c.oam_first) + c.oam_count) return false;
  *x0 = c.x0;
  *x1 = c.x1;
  *only = (c.options & 1) != 0;
  return true;
}
