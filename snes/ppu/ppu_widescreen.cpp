// Side-space setters: they validate their arguments, store into the record
// they are given and nothing else, so a copy of the record can be configured
// apart from the machine's own PPU. Out-of-range layers and slots are
// ignored; an invalid band is stored empty.
#include "snes/ppu/ppu_widescreen.h"
#include "runtime/switches/switches.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Everything a new frame's side space starts without: the masks and the
// band tables up to the window expansion (these fields are contiguous).
void clear_band_state(Ppu *ppu) {
  // The cleared range runs by address from ws_clamp_mask to the last byte of window_expand_mode,
  // so it depends on declaration order in the record. A field placed between the two is cleared as
  // well; a band field declared outside them would survive into the next setup.
  uint8_t *first = &ppu->ws_clamp_mask;
  uint8_t *end = &ppu->window_expand_mode + 1;
  std::memset(first, 0, size_t(end - first));
}

// Resets the frame to a symmetric side space, dropping the view anchor, full sprite coordinates
// and bands, so bands must be configured after this call. A request of 300 is cut to 272.
void set_extra(Ppu *ppu, uint16_t n, bool centered) {
  const uint16_t s = uint16_t(std::min<int>(n, kPpuMaxSideSpace));
  // Centred frames start with no drawn side space while side_max and the extents still reserve it;
  // split_side_space can then open the sides up to that limit.
  ppu->side_left = ppu->side_right = centered ? 0 : s;
  ppu->side_max = ppu->extent_left = ppu->extent_right = s;
  ppu->view_anchor = 0;
  ppu->oam_full_x_on = 0;
  clear_band_state(ppu);
}

// Splits the requested side space of a line within the frame's extents.
void split_side_space(Ppu *ppu, int left, int right, int hint) {
  // side_max is the budget per side fixed by set_extra. Without an anchor each side is clamped to
  // it separately.
  const int m = ppu->side_max;
  ppu->side_margin_hint = uint8_t(std::clamp(hint, 0, 16));
  if (!ppu->view_anchor) {
    ppu->side_left = uint16_t(std::clamp(left, 0, m));
    ppu->side_right = uint16_t(std::clamp(right, 0, m));
    ppu->extent_left = ppu->extent_right = uint16_t(m);
    return;
  }
  // Anchored: the drawn span is centred in the frame.
  const int total = 2 * m;
  // When anchored, one side may take more than side_max, up to both sides' budget together, but
  // not more columns than the line buffer holds left of column 0.
  const int cap = std::min(total, kPpuLineOrigin);
  const int sl = std::clamp(left, 0, cap);
  // The left side is served first and the right gets what remains. With side_max 100, a request of
  // 150 and 100 becomes 150 and 50.
  const int sr = std::min(std::clamp(right, 0, cap), total - sl);
  const int rest = total - sl - sr;
  // The unused width is halved around the drawn span. With side_max 100 and sides 20 and 60, rest
  // is 120, so the extents are 80 and 120 and 60 blank columns lie at either end.
  int el = sl + rest / 2;
  // This lower bound keeps the right extent, total - el, within the line origin; the next line
  // does the same for the left extent.
  el = std::max(el, total - kPpuLineOrigin);
  el = std::min(el, kPpuLineOrigin);
  ppu->side_left = uint16_t(sl);
  ppu->side_right = uint16_t(sr);
  ppu->extent_left = uint16_t(el);
  ppu->extent_right = uint16_t(total - el);
}

// Rows count only when the left HUD part ends before the right one starts.
uint8_t hud_rows(uint8_t rows, uint8_t left_end, uint8_t right_start) {
  // A left end of 0, or one at or past the right start, gives 0 rows, which turns the split off.
  return (left_end > 0 && left_end < right_start) ? rows : 0;
}

// Keeps start + count within the 128 sprites: start 120 with count 20 is stored as 120 and 8. A
// start of 128 or more, or a zero count, stores an empty range.
void set_shift_range(uint8_t start, uint8_t count, uint8_t *out_start, uint8_t *out_count) {
  if ((start & 0x80) || count == 0) {
    *out_start = *out_count = 0;
    return;
  }
  *out_start = start;
  *out_count = uint8_t(std::min<int>(count, 128 - start));
}

// Top and bottom are stored unchecked because ppu_in_band treats top >= bottom as empty. Passing
// 0, 0 therefore removes the band.
void set_line_band(uint8_t *top, uint8_t *bottom, uint8_t layer, uint8_t t, uint8_t b) {
  if (layer > 3) return;
  top[layer] = t;
  bottom[layer] = b;
}

// A bad slot or layer leaves the stored band alone, while bad lines or columns erase it. x0 must
// be at least 1, since in_anchor_lines reads 0 as no band.
void set_anchor(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom, uint8_t x0, uint8_t x1) {
  if (slot > 1 || layer > 3) return;
  const bool valid = x0 != 0 && top < bottom && x0 < x1;
  ppu->anchor_band_top[slot][layer] = valid ? top : 0;
  ppu->anchor_band_bottom[slot][layer] = valid ? bottom : 0;
  ppu->anchor_band_x0[slot][layer] = valid ? x0 : 0;
  ppu->anchor_band_x1[slot][layer] = valid ? x1 : 0;
}

// Every world band starts by forgetting the layer's clip bit, repeat period
// and clip mode in the slot; the band itself is stored only when valid.
void world_band(Ppu *ppu, uint8_t slot, uint8_t layer, bool valid, uint8_t top, uint8_t bottom, uint16_t left,
                uint16_t right) {
  // The clip bit, mode and repeat period must be set after this call, as it wipes them even for a
  // valid band. Slot and layer are not checked here; the callers do that before calling.
  ppu->world_band_clip[slot] = uint8_t(ppu->world_band_clip[slot] & ~(1u << layer));
  ppu->world_band_repeat[slot][layer] = 0;
  ppu->world_band_mode[slot][layer] = 0;
  ppu->world_band_top[slot][layer] = valid ? top : 0;
  ppu->world_band_bottom[slot][layer] = valid ? bottom : 0;
  ppu->world_band_left[slot][layer] = valid ? left : 0;
  ppu->world_band_right[slot][layer] = valid ? right : 0;
}

// Accepts 1 to 8 segments whose sources lie within the 256 native columns. Destinations must run
// left to right without overlap, though gaps between them are allowed; sources may overlap or come
// in any order.
bool segments_valid(uint8_t top, uint8_t bottom, const PpuElasticSegment *seg, int count) {
  if (top >= bottom || !seg || count < 1 || count > 8) return false;
  for (int i = 0; i < count; i++) {
    if (!(0 <= seg[i].src_x0 && seg[i].src_x0 < seg[i].src_x1 && seg[i].src_x1 <= 256)) return false;
    if (!(seg[i].dst_x0 < seg[i].dst_x1)) return false;
    // Equality passes, so one segment may start exactly where the previous one ends.
    if (i > 0 && seg[i].dst_x0 < seg[i - 1].dst_x1) return false;
  }
  return true;
}

// Replaces the whole slot: old segments are zeroed first, and a rejected band leaves a count of 0,
// which the elastic lookup skips. The result tells whether the band was stored.
bool store_elastic(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom, const PpuElasticSegment *seg,
                   int count) {
  if (slot > 5 || layer > 3) return false;
  std::memset(ppu->elastic_segments[slot][layer], 0, sizeof ppu->elastic_segments[slot][layer]);
  const bool valid = segments_valid(top, bottom, seg, count);
  ppu->elastic_top[slot][layer] = valid ? top : 0;
  ppu->elastic_bottom[slot][layer] = valid ? bottom : 0;
  ppu->elastic_count[slot][layer] = valid ? uint8_t(count) : 0;
  if (valid) {
    for (int i = 0; i < count; i++) {
      // This order of the four values is the one PpuMergeElasticBackground reads back.
      int16_t *s = ppu->elastic_segments[slot][layer][i];
      s[0] = seg[i].src_x0;
      s[1] = seg[i].src_x1;
      s[2] = seg[i].dst_x0;
      s[3] = seg[i].dst_x1;
    }
  }
  return valid;
}


}  // namespace

void PpuSetExtraSpace(Ppu *ppu, uint16_t n) { set_extra(ppu, n, false); }

void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t n) { set_extra(ppu, n, true); }

void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int hint) { split_side_space(ppu, left, right, hint); }

// Splits again from the stored sides, so the extents follow the new anchor state at once. Those
// sides are already clamped: with side_max 100, anchored sides of 150 and 50 become 100 and 50
// when the anchor goes off, and turning it on again does not bring back the 150.
void PpuSetWidescreenViewAnchor(Ppu *ppu, uint8_t on) {
  ppu->view_anchor = on;
  split_side_space(ppu, ppu->side_left, ppu->side_right, ppu->side_margin_hint);
}

int PpuWsExtraOverride() {
  // A negative number would read as "unset"; the registry takes it as no side
  // space.
  return int(switch_int(SwitchId::WsExtra));
}


// Bit 7 of hud_split is the always-visible flag, so the row count has seven bits and the flag is
// carried over. The sprite rows are set to the same count, replacing an earlier
// PpuSetWsHudOamBand.
void PpuSetWidescreenHudSplit(Ppu *ppu, uint8_t rows, uint8_t left_end, uint8_t right_start) {
  const uint8_t r = hud_rows(rows, left_end, right_start) & 0x7F;
  ppu->hud_split = uint8_t((ppu->hud_split & 0x80) | r);
  ppu->hud_oam_rows = r;
  ppu->hud_left_end = left_end;
  ppu->hud_right_start = right_start;
}

// Changes bit 7 alone and returns the row count kept in the other seven bits.
uint8_t PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, uint8_t on) {
  ppu->hud_split = uint8_t((ppu->hud_split & 0x7F) | (on ? 0x80 : 0));
  return ppu->hud_split & 0x7F;
}

// Gives the HUD sprites their own row count and leaves hud_split as it is. The left end and right
// start are shared with PpuSetWidescreenHudSplit, so the later of the two calls decides them for
// both.
uint8_t PpuSetWsHudOamBand(Ppu *ppu, uint8_t rows, uint8_t left_end, uint8_t right_start) {
  ppu->hud_oam_rows = hud_rows(rows, left_end, right_start);
  ppu->hud_left_end = left_end;
  ppu->hud_right_start = right_start;
  return 0;
}

// Counts from 128 up are stored as 128, the whole sprite table. The return value is the argument
// as passed: 200 stores 128 and returns 200.
uint8_t PpuSetWsHudOamShift(Ppu *ppu, uint8_t count) {
  ppu->hud_oam_shift_start = 0;
  ppu->hud_oam_shift_count = (count & 0x80) ? 128 : count;
  return count;
}

// Writes the same pair as PpuSetWsHudOamShift, so the last call wins. It returns the stored count,
// which is 0 for a rejected range.
uint8_t PpuSetWsHudOamShiftRange(Ppu *ppu, uint8_t start, uint8_t count) {
  set_shift_range(start, count, &ppu->hud_oam_shift_start, &ppu->hud_oam_shift_count);
  return ppu->hud_oam_shift_count;
}

// A second range kept apart from the first; overlap between the two is not checked.
uint8_t PpuSetWsHudOamShiftRange2(Ppu *ppu, uint8_t start, uint8_t count) {
  set_shift_range(start, count, &ppu->hud_oam_shift2_start, &ppu->hud_oam_shift2_count);
  return ppu->hud_oam_shift2_count;
}

// The band lookups ignore BG3 above this line, and on every line when it is 0.
void PpuSetWidescreenBg3Widen(Ppu *ppu, uint8_t line) { ppu->bg3_widen = line; }
// A mask of 0 means no restriction to the band lookups, not that no layer is selected.
void PpuSetWidescreenLayerMask(Ppu *ppu, uint8_t mask) { ppu->ws_layer_mask = mask & 0x0F; }
// A layer set in the clamp, mirror or repeat mask is passed over by the world and elastic band
// lookups.
void PpuSetWidescreenLayerClamp(Ppu *ppu, uint8_t mask) { ppu->ws_clamp_mask = mask; }
void PpuSetWidescreenLayerMirror(Ppu *ppu, uint8_t mask) { ppu->ws_mirror_mask = mask; }
void PpuSetWidescreenLayerRepeat(Ppu *ppu, uint8_t mask) { ppu->ws_repeat_mask = mask; }

// Excess bits are dropped rather than saturated, so a value of 64 is stored as 0.
void PpuSetWidescreenWindowExpansion(Ppu *ppu, uint8_t value, uint8_t mode) {
  ppu->window_expand = value & 0x3F;
  ppu->window_expand_mode = mode & 3;
}

void PpuSetWidescreenLayerViewportInset(Ppu *ppu, uint8_t layer, uint8_t left, uint8_t right) {
  if (layer > 3) return;
  ppu->viewport_inset_left[layer] = left;
  ppu->viewport_inset_right[layer] = right;
}

// PpuApplyMarginGap subtracts a from the offsets of the left side spans and adds b to those of the
// right; both at 0 turn the gap off.
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, uint8_t layer, uint8_t a, uint8_t b) {
  if (layer > 3) return;
  ppu->margin_gap_a[layer] = a;
  ppu->margin_gap_b[layer] = b;
}

// Layers 0 and 1 are stored as 1 and 2 so that 0 can mean off; any other argument switches the
// capture off.
uint8_t PpuSetMode2LayerCapture(Ppu *ppu, int which) {
  ppu->mode2_capture = (which == 0 || which == 1) ? uint8_t(which + 1) : 0;
  return ppu->mode2_capture;
}

// Returns null while no capture is selected, so callers must test the result.
const uint8_t (*PpuGetMode2LayerCapture(const Ppu *ppu))[256] {
  return ppu->mode2_capture ? ppu->mode2_index : nullptr;
}

const uint8_t (*PpuGetMode2Bg1Palette(const Ppu *ppu))[256] { return ppu->mode2_palette; }

// The context is dropped together with the function, so no stale pointer stays in the record. Only
// the pointer is kept; ctx must remain valid while the enhancer is set.
void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn fn, void *ctx) {
  ppu->line_enhancer = fn;
  ppu->line_enhancer_ctx = fn ? ctx : nullptr;
}

// Null switches the hints off and clears them. Otherwise the caller's array must be at least as
// large as oam_left_hints, because that many bytes are copied.
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t *bits16) {
  ppu->oam_left_hints_on = bits16 ? 1 : 0;
  if (bits16) {
    std::memcpy(ppu->oam_left_hints, bits16, sizeof ppu->oam_left_hints);
  } else {
    std::memset(ppu->oam_left_hints, 0, sizeof ppu->oam_left_hints);
  }
}

void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t *bits16) {
  ppu->oam_right_hints_on = bits16 ? 1 : 0;
  if (bits16) {
    std::memcpy(ppu->oam_right_hints, bits16, sizeof ppu->oam_right_hints);
  } else {
    std::memset(ppu->oam_right_hints, 0, sizeof ppu->oam_right_hints);
  }
}

// The stored coordinates are left alone; set_extra also resets this switch to 0.
void PpuWsEnableOamFullX(Ppu *ppu, uint8_t on) {
  if (ppu) ppu->oam_full_x_on = on;
}

void PpuWsSetOamFullX(Ppu *ppu, unsigned sprite, int16_t x) {
  if (!ppu || sprite > 127) return;
  ppu->oam_full_x[sprite] = x;
  // One hint bit per sprite, eight to a byte: sprite 13 sets bit 5 of byte 1. Bits gather here
  // from call to call, whether or not the switch is on.
  ppu->oam_fullx_hint[sprite >> 3] = uint8_t(ppu->oam_fullx_hint[sprite >> 3] | (1u << (sprite & 7)));
}

void PpuSetWidescreenLayerClampBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom) {
  set_line_band(ppu->clamp_band_top, ppu->clamp_band_bottom, layer, top, bottom);
}

void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom) {
  set_line_band(ppu->repeat_band_top, ppu->repeat_band_bottom, layer, top, bottom);
}

void PpuSetWidescreenLayerStretchBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom) {
  set_line_band(ppu->stretch_band_top, ppu->stretch_band_bottom, layer, top, bottom);
}

void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint8_t x0, uint8_t x1) {
  set_anchor(ppu, 0, layer, top, bottom, x0, x1);
}

void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                         uint8_t x0, uint8_t x1) {
  set_anchor(ppu, slot, layer, top, bottom, x0, x1);
}

// A mirror band is simply a world band with neither clip bit nor repeat period, the state
// world_band leaves behind.
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                              uint16_t left, uint16_t right) {
  if (slot > 1 || layer > 3) return;
  world_band(ppu, slot, layer, top < bottom && left < right, top, bottom, left, right);
}

void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint16_t left,
                                          uint16_t right) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 0, layer, top, bottom, left, right);
}

void PpuSetWidescreenLayerWorldClipBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                            uint8_t mode, uint16_t left, uint16_t right) {
  // Layer 4, the sprites, is accepted here but not by the mirror and repeat setters.
  if (slot > 1 || layer > 4) return;
  const bool valid = mode <= 3 && top < bottom && left < right;
  world_band(ppu, slot, layer, valid, top, bottom, left, right);
  if (valid) {
    ppu->world_band_clip[slot] = uint8_t(ppu->world_band_clip[slot] | (1u << layer));
    // Stored plus one, so that 0 can mean the layer's own scroll; mode 1 is kept as 2 and makes
    // reference_scroll use BG2.
    ppu->world_band_mode[slot][layer] = uint8_t(mode + 1);
  }
}

void PpuSetWidescreenLayerWorldClipBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint8_t mode,
                                        uint16_t left, uint16_t right) {
  PpuSetWidescreenLayerWorldClipBandSlot(ppu, 0, layer, top, bottom, mode, left, right);
}

void PpuSetWidescreenLayerWorldRepeatBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                              uint16_t left, uint16_t right, uint16_t period) {
  if (slot > 1 || layer > 3) return;
  const bool valid = period != 0 && left < right && top < bottom;
  world_band(ppu, slot, layer, valid, top, bottom, left, right);
  // A period longer than the range is cut to its width: 256 to 768 with period 1000 stores 512.
  // This keeps the repeated source columns inside the range.
  if (valid) ppu->world_band_repeat[slot][layer] = uint16_t(std::min<int>(period, right - left));
}

void PpuSetWidescreenLayerWorldRepeatBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint16_t left,
                                          uint16_t right, uint16_t period) {
  PpuSetWidescreenLayerWorldRepeatBandSlot(ppu, 0, layer, top, bottom, left, right, period);
}

void PpuSetWidescreenLayerElasticBand(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom,
                                      const PpuElasticSegment *segments, int count) {
  store_elastic(ppu, 0, layer, top, bottom, segments, count);
}

void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                          const PpuElasticSegment *segments, int count) {
  store_elastic(ppu, slot, layer, top, bottom, segments, count);
}

// Builds an elastic band from four native columns, using the side space as it is at this moment.
// Set the sides first and call again when they change, because the stored segments do not follow
// them.
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, uint8_t slot, uint8_t layer, uint8_t top, uint8_t bottom,
                                               uint16_t m, uint16_t o, uint16_t t, uint16_t u) {
  if (slot > 5 || layer > 3) return false;
  const int L = ppu->side_left, R = ppu->side_right;
  PpuElasticSegment seg[5];
  int count = 0;
  auto add = [&](int s0, int s1, int d0, int d1) {
    seg[count++] = {int16_t(s0), int16_t(s1), int16_t(d0), int16_t(d1)};
  };
  // Both stretch ranges must be given, in order and within the native width. One alone, or a bad
  // order, empties the slot.
  if (m < o || t < u) {
    if (!(m < o && t < u && u <= 256 && t >= o)) {
      store_elastic(ppu, slot, layer, 0, 0, nullptr, 0);
      return false;
    }
    // The outer parts slide outwards by the side space; [m, o) and [t, u)
    // stretch to fill it.
    if (m != 0) add(0, m, -L, -L + m);
    // With sides of 40 and columns 16, 64, 192, 240, source 16..64 covers -24..64, so 48 columns
    // fill 88. The mirror piece 192..240 covers 192..280, and the middle stays in place.
    add(m, o, -L + m, o);
    // Empty pieces are left out because segments_valid would reject the whole band for one.
    if (o < t) add(o, t, o, t);
    add(t, u, t, u + R);
    if (u < 256) add(u, 256, u + R, 256 + R);
  } else {
    // With neither stretch range given, the native columns map onto themselves and the band adds
    // nothing to the side space.
    add(0, 256, 0, 256);
  }
  return store_elastic(ppu, slot, layer, top, bottom, seg, count);
}
