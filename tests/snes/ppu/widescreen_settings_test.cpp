// The side-space setters: clamping, the anchored split, HUD and sprite
// ranges, and the validation that stores an invalid band as empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ppu_test_support.h"
#include "snes/ppu/ppu_widescreen.h"
#include "runtime/switches/switches.h"

namespace ppuscene {
namespace {

// Fills one option of several kinds with non-zero values and then sets the side space again, so
// the zeros checked afterwards prove a reset and the non-zero values prove which settings are
// kept.
TEST(WidescreenSettings, ExtraSpaceIsCappedAndClearsTheBands) {
  PpuHolder h;
  Ppu *p = h.ppu;
  PpuSetExtraSpace(p, 300);
  EXPECT_EQ(p->side_left, 272);
  EXPECT_EQ(p->side_right, 272);
  EXPECT_EQ(p->side_max, 272);
  EXPECT_EQ(p->extent_left, 272);
  EXPECT_EQ(p->extent_right, 272);

  PpuSetWidescreenLayerRepeatBand(p, 1, 10, 20);
  // Layer 4 sets bit 4 of the slot's clip mask and a non-zero stored mode, so the zeros expected
  // below cannot be left over from the start.
  PpuSetWidescreenLayerWorldClipBand(p, 4, 0, 224, 2, 0, 256);
  PpuSetWidescreenLayerMirror(p, 3);
  PpuSetWidescreenLayerMarginGap(p, 0, 4, 5);
  PpuSetWidescreenWindowExpansion(p, 0x3F, 3);
  PpuSetWidescreenLayerViewportInset(p, 2, 8, 8);
  PpuWsEnableOamFullX(p, 1);
  PpuSetWidescreenViewAnchor(p, 1);
  // These survive a new frame's side space.
  PpuSetWidescreenHudSplit(p, 32, 88, 168);
  PpuSetWidescreenBg3Widen(p, 40);
  // Bit 4 of 0x13 is not kept: the mask reads back as 0x03.
  PpuSetWidescreenLayerMask(p, 0x13);
  PpuSetMode2LayerCapture(p, 1);

  PpuSetExtraSpace(p, 0);
  EXPECT_EQ(p->side_left + p->side_right + p->side_max + p->extent_left + p->extent_right, 0);
  EXPECT_EQ(p->repeat_band_bottom[1], 0);
  EXPECT_EQ(p->world_band_clip[0], 0);
  EXPECT_EQ(p->world_band_mode[0][4], 0);
  EXPECT_EQ(p->world_band_bottom[0][4], 0);
  EXPECT_EQ(p->ws_mirror_mask, 0);
  EXPECT_EQ(p->margin_gap_a[0], 0);
  EXPECT_EQ(p->window_expand, 0);
  EXPECT_EQ(p->viewport_inset_left[2], 0);
  EXPECT_EQ(p->oam_full_x_on, 0);
  EXPECT_EQ(p->view_anchor, 0);
  EXPECT_EQ(p->hud_split, 32);
  EXPECT_EQ(p->bg3_widen, 40);
  EXPECT_EQ(p->ws_layer_mask, 0x03);
  EXPECT_EQ(p->mode2_capture, 2);

  // The centred variant reserves 64 columns on both sides of the frame but leaves the line's own
  // side space at zero until a split is set.
  PpuSetExtraSpaceCentered(p, 64);
  EXPECT_EQ(p->side_left, 0);
  EXPECT_EQ(p->side_right, 0);
  EXPECT_EQ(p->side_max, 64);
  EXPECT_EQ(p->extent_left, 64);
}

// The fields up to hint are inputs, the rest the values expected in the PPU. side_max has to stay
// within the cap of 272, because the loop compares the extents with twice the uncapped number.
struct SplitCase {
  const char *name;
  uint16_t side_max;
  bool anchor;
  int left, right, hint;
  uint16_t side_left, side_right, extent_left, extent_right;
  uint8_t hint_stored;
};

// Without the anchor each side is clamped to 0..side_max by itself, so 500 becomes 64 and -3
// becomes 0. With it the sides share 2 x side_max columns and the left is served first: of 128, a
// left of 100 leaves 28 for the right. Columns not asked for are halved between the extents: 100 +
// 10 leaves 18, giving 109 and 19.
TEST(WidescreenSettings, SideSpaceSplit) {
  const SplitCase cases[] = {
      {"clamped without anchor", 64, false, 500, -3, 9, 64, 0, 64, 64, 9},
      {"hint clamped", 64, false, 10, 20, 40, 10, 20, 64, 64, 16},
      {"anchored, rest split evenly", 64, true, 100, 10, 0, 100, 10, 109, 19, 0},
      {"anchored, right limited by the total", 64, true, 100, 100, 0, 100, 28, 100, 28, 0},
      {"anchored at the buffer limit", 272, true, 544, 544, 0, 544, 0, 544, 0, 0},
      {"anchored without side space: centred", 272, true, 0, 0, 0, 0, 0, 272, 272, 0},
  };
  for (const SplitCase &c : cases) {
    PpuHolder h;
    PpuSetExtraSpace(h.ppu, c.side_max);
    // The anchor has to follow PpuSetExtraSpace, which resets it, and precede the split, which
    // would otherwise cut a left side of 100 to 64.
    if (c.anchor) PpuSetWidescreenViewAnchor(h.ppu, 1);
    PpuSetExtraSideSpace(h.ppu, c.left, c.right, c.hint);
    EXPECT_EQ(h.ppu->side_left, c.side_left) << c.name;
    EXPECT_EQ(h.ppu->side_right, c.side_right) << c.name;
    EXPECT_EQ(h.ppu->extent_left, c.extent_left) << c.name;
    EXPECT_EQ(h.ppu->extent_right, c.extent_right) << c.name;
    EXPECT_EQ(h.ppu->side_margin_hint, c.hint_stored) << c.name;
    // Whatever the split, the line's span stays inside the frame's extents.
    EXPECT_LE(h.ppu->side_left, h.ppu->extent_left) << c.name;
    EXPECT_LE(h.ppu->side_right, h.ppu->extent_right) << c.name;
    EXPECT_EQ(h.ppu->extent_left + h.ppu->extent_right, 2 * c.side_max) << c.name;
  }
}

// Turning the anchor on after the split must recompute the extents from the stored sides: 60 + 8
// of 128 columns leaves 60, so 30 go to each side and 64/64 becomes 90/38.
TEST(WidescreenSettings, ViewAnchorResplitsTheCurrentSideSpace) {
  PpuHolder h;
  PpuSetExtraSpace(h.ppu, 64);
  PpuSetExtraSideSpace(h.ppu, 60, 8, 3);
  PpuSetWidescreenViewAnchor(h.ppu, 1);
  EXPECT_EQ(h.ppu->side_left, 60);
  EXPECT_EQ(h.ppu->side_right, 8);
  EXPECT_EQ(h.ppu->extent_left, 60 + 30);
  EXPECT_EQ(h.ppu->extent_right, 128 - 90);
  EXPECT_EQ(h.ppu->side_margin_hint, 3);
}

// hud_split packs two settings: bit 7 is the visibility flag and the low seven bits are the row
// count. Each setter has to keep the other's part, which is why the flag is set before the first
// split.
TEST(WidescreenSettings, HudSplitAndSpriteRanges) {
  PpuHolder h;
  Ppu *p = h.ppu;
  PpuSetWidescreenHudAlwaysVisible(p, 1);
  PpuSetWidescreenHudSplit(p, 32, 88, 168);
  EXPECT_EQ(p->hud_split, 0x80 | 32);
  EXPECT_EQ(p->hud_oam_rows, 32);
  // Left end not below the right start: no rows, the columns still stored.
  PpuSetWidescreenHudSplit(p, 32, 168, 88);
  EXPECT_EQ(p->hud_split, 0x80);
  EXPECT_EQ(p->hud_oam_rows, 0);
  EXPECT_EQ(p->hud_left_end, 168);
  EXPECT_EQ(p->hud_right_start, 88);
  // Bit 7 of the row argument is not part of the count; once the flag is cleared below, only 0x20
  // is left.
  PpuSetWidescreenHudSplit(p, 0xA0, 88, 168);
  EXPECT_EQ(p->hud_split, 0x80 | 0x20);
  EXPECT_EQ(PpuSetWidescreenHudAlwaysVisible(p, 0), 0x20);
  EXPECT_EQ(p->hud_split, 0x20);

  // hud_oam_rows has no flag in it, so 200 is stored whole, beyond what the seven bits of
  // hud_split could hold. A zero first column empties the band instead.
  EXPECT_EQ(PpuSetWsHudOamBand(p, 200, 10, 20), 0);
  EXPECT_EQ(p->hud_oam_rows, 200);
  PpuSetWsHudOamBand(p, 200, 0, 20);
  EXPECT_EQ(p->hud_oam_rows, 0);

  // The return value echoes the argument, 0x85 = 133, while the stored count stops at 128, the
  // number of OAM entries.
  EXPECT_EQ(PpuSetWsHudOamShift(p, 0x85), 0x85);
  EXPECT_EQ(p->hud_oam_shift_start, 0);
  EXPECT_EQ(p->hud_oam_shift_count, 128);
  PpuSetWsHudOamShift(p, 12);
  EXPECT_EQ(p->hud_oam_shift_count, 12);

  // The range is cut at the end of OAM: from sprite 120 only 128 - 120 = 8 are left. A start of
  // 0x80 is past the last sprite and stores an empty range at 0.
  EXPECT_EQ(PpuSetWsHudOamShiftRange(p, 120, 20), 8);
  EXPECT_EQ(p->hud_oam_shift_start, 120);
  EXPECT_EQ(PpuSetWsHudOamShiftRange(p, 0x80, 4), 0);
  EXPECT_EQ(p->hud_oam_shift_start, 0);
  EXPECT_EQ(PpuSetWsHudOamShiftRange2(p, 3, 0), 0);
  EXPECT_EQ(PpuSetWsHudOamShiftRange2(p, 3, 5), 5);
  EXPECT_EQ(p->hud_oam_shift2_start, 3);
}

// Covers arguments cut to their valid bits, indexes out of range and null pointers, which turn an
// option off or must be tolerated.
TEST(WidescreenSettings, LayerOptionsAndHints) {
  PpuHolder h;
  Ppu *p = h.ppu;
  PpuSetWidescreenWindowExpansion(p, 0xFF, 0xFF);
  EXPECT_EQ(p->window_expand, 0x3F);
  EXPECT_EQ(p->window_expand_mode, 3);
  PpuSetWidescreenLayerViewportInset(p, 4, 1, 2);  // no such layer
  PpuSetWidescreenLayerMarginGap(p, 7, 1, 2);
  for (int l = 0; l < 4; l++) EXPECT_EQ(p->viewport_inset_left[l] + p->margin_gap_a[l], 0);
  // The capture state is 2 when on and 0 when off. An argument of 2 counts as off, and the getter
  // then gives null rather than the old buffer.
  EXPECT_EQ(PpuSetMode2LayerCapture(p, 1), 2);
  EXPECT_EQ(PpuGetMode2LayerCapture(p), p->mode2_index);
  EXPECT_EQ(PpuSetMode2LayerCapture(p, 2), 0);
  EXPECT_EQ(PpuGetMode2LayerCapture(p), nullptr);
  EXPECT_EQ(PpuGetMode2Bg1Palette(p), p->mode2_palette);

  int ctx = 0;
  // Without a callback the context is dropped too, so no stale pointer to this local stays in the
  // PPU.
  PpuSetWidescreenLineEnhancer(p, nullptr, &ctx);
  EXPECT_EQ(p->line_enhancer_ctx, nullptr);

  // Sixteen bytes make 128 bits, one per sprite.
  uint8_t bits[16];
  std::memset(bits, 0xA5, sizeof bits);
  PpuWsSetOamLeftHints(p, bits);
  EXPECT_EQ(p->oam_left_hints_on, 1);
  EXPECT_EQ(p->oam_left_hints[7], 0xA5);
  // A null pointer clears the stored bits as well as the switch.
  PpuWsSetOamLeftHints(p, nullptr);
  EXPECT_EQ(p->oam_left_hints_on, 0);
  EXPECT_EQ(p->oam_left_hints[7], 0);
  PpuWsSetOamRightHints(p, bits);
  EXPECT_EQ(p->oam_right_hints[0], 0xA5);

  // Sprite 9 marks its hint in byte 9 / 8 = 1, bit 9 & 7 = 1, hence 0x02. Index 128 is one past
  // the last sprite; that call and the two with a null PPU must do no damage.
  PpuWsSetOamFullX(p, 9, -300);
  PpuWsSetOamFullX(p, 128, 5);
  PpuWsSetOamFullX(nullptr, 1, 5);
  PpuWsEnableOamFullX(nullptr, 1);
  EXPECT_EQ(p->oam_full_x[9], -300);
  EXPECT_EQ(p->oam_fullx_hint[1], 0x02);
}

// The override comes from a cached switch, so each change to the environment needs
// switches_reload() before it shows. 400 is capped to 272, and an unset variable gives -1, which
// differs from a requested width of 0.
TEST(WidescreenSettings, KestruneWsExtraIsReadOnce) {
  setenv("KESTRUNE_WS_EXTRA", "400", 1);
  switches_reload();
  EXPECT_EQ(PpuWsExtraOverride(), 272);
  setenv("KESTRUNE_WS_EXTRA", "32", 1);
  EXPECT_EQ(PpuWsExtraOverride(), 272);  // cached
  switches_reload();
  EXPECT_EQ(PpuWsExtraOverride(), 32);
  unsetenv("KESTRUNE_WS_EXTRA");
  switches_reload();
  EXPECT_EQ(PpuWsExtraOverride(), -1);
  setenv("KESTRUNE_WS_EXTRA", "", 1);
  switches_reload();
  EXPECT_EQ(PpuWsExtraOverride(), -1);
  // The environment and the cache belong to the whole process; without this cleanup later tests
  // could see an override.
  unsetenv("KESTRUNE_WS_EXTRA");
  switches_reload();
}

TEST(WidescreenSettings, AnchorAndLineBands) {
  PpuHolder h;
  Ppu *p = h.ppu;
  // The setter without a slot writes slot 0. Arrays are indexed by slot, then layer.
  PpuSetWidescreenLayerAnchorBand(p, 1, 10, 50, 64, 192);
  EXPECT_EQ(p->anchor_band_x1[0][1], 192);
  PpuSetWidescreenLayerAnchorBandSlot(p, 1, 1, 10, 50, 0, 192);  // x0 zero: empty
  EXPECT_EQ(p->anchor_band_bottom[1][1], 0);
  EXPECT_EQ(p->anchor_band_x1[1][1], 0);
  // A rejected band is stored as zeros, so top reads 0 and not the 50 passed in.
  PpuSetWidescreenLayerAnchorBandSlot(p, 1, 1, 50, 10, 1, 192);  // top not above bottom
  EXPECT_EQ(p->anchor_band_top[1][1], 0);
  PpuSetWidescreenLayerAnchorBandSlot(p, 2, 1, 10, 50, 1, 2);  // no slot 2: ignored
  PpuSetWidescreenLayerAnchorBandSlot(p, 0, 4, 10, 50, 1, 2);  // no layer 4: ignored
  // Slot 0 still holds its first band, so neither the rejected nor the ignored calls spilled into
  // it.
  EXPECT_EQ(p->anchor_band_x0[0][1], 64);
  // Line bands are stored as given (an empty one is simply never in use).
  PpuSetWidescreenLayerClampBand(p, 3, 30, 20);
  EXPECT_EQ(p->clamp_band_top[3], 30);
  PpuSetWidescreenLayerStretchBand(p, 4, 1, 2);
  EXPECT_EQ(p->stretch_band_top[0] + p->stretch_band_top[1] + p->stretch_band_top[2] + p->stretch_band_top[3], 0);
}

// Clip, mirror and repeat bands share the storage of a slot and layer, so each setter must also
// undo what another kind left there.
TEST(WidescreenSettings, WorldBands) {
  PpuHolder h;
  Ppu *p = h.ppu;
  PpuSetWidescreenLayerWorldClipBand(p, 2, 0, 224, 2, 0, 256);
  // The clip mask has one bit per layer, 1 << 2 here. The mode is stored one higher than passed, 2
  // as 3, which leaves 0 for a band without a clip mode.
  EXPECT_EQ(p->world_band_clip[0], 0x04);
  EXPECT_EQ(p->world_band_mode[0][2], 3);
  EXPECT_EQ(p->world_band_right[0][2], 256);
  // Mode 4 does not exist: the band is stored empty and the clip bit cleared.
  PpuSetWidescreenLayerWorldClipBand(p, 2, 0, 224, 4, 0, 256);
  EXPECT_EQ(p->world_band_clip[0], 0);
  EXPECT_EQ(p->world_band_mode[0][2], 0);
  EXPECT_EQ(p->world_band_bottom[0][2], 0);
  // Sprites (layer 4) take clip bands, not mirror or repeat bands.
  PpuSetWidescreenLayerWorldClipBandSlot(p, 1, 4, 5, 6, 0, 10, 20);
  EXPECT_EQ(p->world_band_clip[1], 0x10);
  // The refused mirror band must leave the sprites' clip band from the call before in place.
  PpuSetWidescreenLayerWorldMirrorBandSlot(p, 1, 4, 5, 6, 10, 20);
  EXPECT_EQ(p->world_band_clip[1], 0x10);
  // A mirror band over a clip band forgets the clip bit and mode.
  PpuSetWidescreenLayerWorldClipBand(p, 1, 0, 100, 1, 0, 500);
  PpuSetWidescreenLayerWorldMirrorBand(p, 1, 0, 100, 10, 400);
  EXPECT_EQ(p->world_band_clip[0] & 2, 0);
  EXPECT_EQ(p->world_band_mode[0][1], 0);
  EXPECT_EQ(p->world_band_left[0][1], 10);
  // The repeat period is at most the band's width; period 0 is invalid.
  PpuSetWidescreenLayerWorldRepeatBand(p, 0, 0, 100, 100, 140, 64);
  EXPECT_EQ(p->world_band_repeat[0][0], 40);
  PpuSetWidescreenLayerWorldRepeatBandSlot(p, 1, 0, 0, 100, 100, 140, 0);
  EXPECT_EQ(p->world_band_right[1][0], 0);
  EXPECT_EQ(p->world_band_repeat[1][0], 0);
}

// A segment is source start, source end, target start, target end, with exclusive ends. The valid
// pair stretches 256 source columns over -64..320; each bad row breaks one rule and must empty the
// whole band.
TEST(WidescreenSettings, ElasticBandValidation) {
  PpuHolder h;
  Ppu *p = h.ppu;
  const PpuElasticSegment good[2] = {{0, 128, -64, 128}, {128, 256, 128, 320}};
  PpuSetWidescreenLayerElasticBandSlot(p, 5, 3, 10, 20, good, 2);
  EXPECT_EQ(p->elastic_count[5][3], 2);
  EXPECT_EQ(p->elastic_segments[5][3][1][3], 320);
  struct Bad {
    const char *name;
    PpuElasticSegment seg[2];
    int count;
    uint8_t top, bottom;
  } bad[] = {
      {"second segment starts left of the first one's target end", {{0, 128, -64, 128}, {128, 256, 120, 320}}, 2, 10, 20},
      {"source beyond 256", {{0, 257, 0, 256}, {}}, 1, 10, 20},
      {"negative source", {{-1, 10, 0, 256}, {}}, 1, 10, 20},
      {"empty target", {{0, 10, 5, 5}, {}}, 1, 10, 20},
      {"no lines", {{0, 10, 0, 10}, {}}, 1, 20, 20},
      {"no segments", {{0, 10, 0, 10}, {}}, 0, 10, 20},
      {"too many segments", {{0, 10, 0, 10}, {}}, 9, 10, 20},
  };
  for (const Bad &b : bad) {
    // The valid band is stored again for every row, so the zeros below show that the bad call
    // cleared it and not that nothing was there.
    PpuSetWidescreenLayerElasticBandSlot(p, 5, 3, 10, 20, good, 2);
    PpuSetWidescreenLayerElasticBandSlot(p, 5, 3, b.top, b.bottom, b.seg, b.count);
    EXPECT_EQ(p->elastic_count[5][3], 0) << b.name;
    EXPECT_EQ(p->elastic_bottom[5][3], 0) << b.name;
    EXPECT_EQ(p->elastic_segments[5][3][0][1], 0) << b.name;
  }
  // A null segment list is refused even though the count claims one.
  PpuSetWidescreenLayerElasticBand(p, 0, 1, 2, nullptr, 1);
  EXPECT_EQ(p->elastic_count[0][0], 0);
}

// The cuts 32, 96, 160 and 224 make five segments. The outer two move by the side space, 0..32 to
// -30..2 and 224..256 to 244..276, and the middle keeps its place. The two between take up the
// difference: 64 source columns cover 94 on the left and 84 on the right.
TEST(WidescreenSettings, ElasticSplitBand) {
  PpuHolder h;
  Ppu *p = h.ppu;
  PpuSetExtraSpace(p, 40);
  // The sides must be set before the split band, whose stored targets are worked out from them.
  PpuSetExtraSideSpace(p, 30, 20, 0);
  ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 2, 1, 0, 100, 32, 96, 160, 224));
  const int16_t want[5][4] = {
      {0, 32, -30, 2}, {32, 96, 2, 96}, {96, 160, 96, 160}, {160, 224, 160, 244}, {224, 256, 244, 276}};
  ASSERT_EQ(p->elastic_count[2][1], 5);
  for (int i = 0; i < 5; i++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(p->elastic_segments[2][1][i][k], want[i][k]) << i << "," << k;
  // No split point: the native line as one segment.
  ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 2, 1, 0, 100, 0, 0, 0, 0));
  EXPECT_EQ(p->elastic_count[2][1], 1);
  EXPECT_EQ(p->elastic_segments[2][1][0][3], 256);
  // One stretch part without the other, or u beyond 256: refused and cleared.
  EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 2, 1, 0, 100, 0, 96, 0, 0));
  EXPECT_EQ(p->elastic_count[2][1], 0);
  EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 2, 1, 0, 100, 0, 96, 160, 300));
  // Slot 5 is accepted in the test above; 6 is out of range.
  EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 6, 1, 0, 100, 0, 96, 160, 224));
  // Valid cuts but no lines: nothing stored.
  EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(p, 2, 1, 100, 100, 0, 96, 160, 224));
}

}  // namespace
}  // namespace ppuscene
