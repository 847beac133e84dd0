// Wide pictures: a scrolled 64-wide BG1 continues into the side space, the
// HUD split moves BG3's HUD parts to the picture edges, sprites beyond the
// 256 pixels are drawn there, and each kind of band remaps BG1's side space
// by its rule. Besides the reviewed goldens, columns are checked against
// pictures drawn without side space (or without bands), which show the same
// scenery by other means.
#include <gtest/gtest.h>

#include <cmath>

#include "widescreen_scene_support.h"

namespace ppuscene {
namespace {

constexpr int kSide = 88;

// Native picture of the current scene with BG1 scrolled to `hscroll`.
std::vector<uint32_t> native_at(Ppu *ppu, int hscroll) {
  PpuSetExtraSpace(ppu, 0);
  Builder b{ppu};
  b.w2(0x0D, uint16_t(hscroll));
  return render(ppu);
}

uint32_t colour_xrgb(const Ppu *ppu, uint8_t index) {
  const uint16_t c = ppu->cgram[index];
  return uint32_t(ppu_bright_channel(c & 31, 15)) << 16 | uint32_t(ppu_bright_channel((c >> 5) & 31, 15)) << 8 |
         ppu_bright_channel((c >> 10) & 31, 15);
}

TEST(WidescreenScene, ScrolledMapHudSplitAndSideSprites) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  const int x9[4] = {300, 472, 120, 250};  // 472 is X -40 as 9 bits
  numbered_sprites(b, x9);
  b.w2(0x0D, 100);
  PpuSetWidescreenHudSplit(h.ppu, 32, 88, 168);
  PpuSetWidescreenHudAlwaysVisible(h.ppu, 1);
  const WideFrame f = render_wide(h.ppu, kSide);
  EXPECT_TRUE(matches_golden("wide_scroll_hud_sprites", f.px, f.width, 224));

  // The side space shows the map as the picture would if scrolled there.
  PpuSetWidescreenHudSplit(h.ppu, 0, 0, 0);
  const std::vector<uint32_t> left = native_at(h.ppu, 100 - kSide), right = native_at(h.ppu, 100 + kSide);
  const std::vector<uint32_t> centre = native_at(h.ppu, 100);
  int bad = 0;
  for (int row = 40; row < 140; row++) {
    for (int x = -kSide; x < 256 + kSide; x++) {
      const uint32_t want = x < 168 ? left[size_t(row) * 256 + size_t(x + kSide)]
                                    : right[size_t(row) * 256 + size_t(x - kSide)];
      if (f.at(x, row) != want && !bad++) ADD_FAILURE() << "first at x " << x << " row " << row;
    }
  }
  EXPECT_EQ(bad, 0) << "side-space columns differ from the scrolled map";

  // HUD rows: the left part [0, 88) at the left edge, the right part
  // [168, 256) at the right edge, the middle where it was.
  bad = 0;
  for (int row = 0; row < 31; row++) {
    for (int k = 0; k < 88; k++) {
      if (f.at(-kSide + k, row) != centre[size_t(row) * 256 + size_t(k)]) bad++;
      if (f.at(256 + k, row) != centre[size_t(row) * 256 + size_t(168 + k)]) bad++;
    }
    for (int x = 88; x < 168; x++)
      if (f.at(x, row) != centre[size_t(row) * 256 + size_t(x)]) bad++;
  }
  EXPECT_EQ(bad, 0) << "HUD parts are not at the picture edges";

  // Sprite 0 (X 300) lies in the right side space, sprite 1 (X -40) in the
  // left one; their boxes' fill is colour 2 of palettes 0 and 1.
  EXPECT_EQ(f.at(300 + 5, 150 + 5), colour_xrgb(h.ppu, 128 + 2));
  EXPECT_EQ(f.at(-40 + 5, 150 + 5), colour_xrgb(h.ppu, 128 + 16 + 2));
}

// Lines of BG1's bands (line n is frame row n - 1).
constexpr int kClamp = 24, kRepeat = 48, kStretch = 72, kAnchor = 96, kWorldMirror = 120, kWorldRepeat = 144,
              kWorldClip = 168, kElastic = 192, kBandEnd = 216;

void set_bands(Ppu *ppu) {
  PpuSetWidescreenLayerClampBand(ppu, 0, kClamp, kRepeat);
  PpuSetWidescreenLayerRepeatBand(ppu, 0, kRepeat, kStretch);
  PpuSetWidescreenLayerStretchBand(ppu, 0, kStretch, kAnchor);
  PpuSetWidescreenLayerAnchorBand(ppu, 0, kAnchor, kWorldMirror, 64, 192);
  // World columns 60..420 with BG1 at scroll 100: screen columns -40..320.
  PpuSetWidescreenLayerWorldMirrorBand(ppu, 0, kWorldMirror, kWorldRepeat, 60, 420);
  PpuSetWidescreenLayerWorldRepeatBandSlot(ppu, 1, 0, kWorldRepeat, kWorldClip, 60, 420, 32);
  EXPECT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 0, 0, kElastic, kBandEnd, 32, 96, 160, 224));
}

TEST(WidescreenScene, Bg1BandsRemapTheSideSpace) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  const int none[4] = {0, 0, 0, 0};
  numbered_sprites(b, none);
  b.w(0x2C, 0x01);  // BG1 only
  b.w2(0x0D, 100);
  const WideFrame natural = render_wide(h.ppu, kSide);
  const WideFrame f = render_wide(h.ppu, kSide, {}, [&] { set_bands(h.ppu); });
  EXPECT_TRUE(matches_golden("wide_bg1_bands", f.px, f.width, 224));

  const uint32_t backdrop = colour_xrgb(h.ppu, 0);
  auto nat = [&](int x, int row) { return natural.at(x, row); };
  auto check_rows = [&](int first_line, int end_line, const char *what, const std::function<uint32_t(int, int)> &want) {
    int bad = 0, first = 999;
    for (int row = first_line - 1; row < end_line - 1; row++)
      for (int x = -kSide; x < 256 + kSide; x++)
        if (f.at(x, row) != want(x, row)) {
          bad++;
          first = std::min(first, x);
        }
    EXPECT_EQ(bad, 0) << what << ", first column " << first;
  };
  check_rows(1, kClamp, "plain lines", nat);
  check_rows(kClamp, kRepeat, "clamp band",
             [&](int x, int row) { return (x < 0 || x >= 256) ? backdrop : nat(x, row); });
  check_rows(kRepeat, kStretch, "repeat band", [&](int x, int row) {
    return nat(x < 0 ? x + 256 : x >= 256 ? x - 256 : x, row);
  });
  check_rows(kStretch, kAnchor, "stretch band",
             [&](int x, int row) { return nat(std::min((x + kSide) * 256 / (256 + 2 * kSide), 255), row); });
  check_rows(kAnchor, kWorldMirror, "anchor band", [&](int x, int row) {
    if (x < 64 - kSide) return nat(x + kSide, row);
    if (x < 64) return backdrop;
    if (x < 192) return nat(x, row);
    if (x < 192 + kSide) return backdrop;
    return nat(x - kSide, row);
  });
  check_rows(kWorldMirror, kWorldRepeat, "world mirror band", [&](int x, int row) {
    // The world range is screen columns [-40, 320), mirrored at both ends.
    return nat(x < -40 ? -81 - x : x >= 320 ? 639 - x : x, row);
  });
  check_rows(kWorldRepeat, kWorldClip, "world repeat band", [&](int x, int row) {
    if (x < -40) return nat(-40 + ((x + 40) % 32 + 32) % 32, row);
    if (x >= 320) return nat(288 + (x - 320) % 32, row);
    return nat(x, row);
  });
  check_rows(kWorldClip, kElastic, "plain lines between the bands", nat);
  // Elastic split: outer parts slide out by the side space, [32, 96) and
  // [160, 224) stretch, [96, 160) stays.
  for (int row = kElastic - 1; row < kBandEnd - 1; row++) {
    EXPECT_EQ(f.at(-kSide, row), nat(0, row));
    EXPECT_EQ(f.at(-kSide + 31, row), nat(31, row));
    for (int x = 96; x < 160; x++) ASSERT_EQ(f.at(x, row), nat(x, row)) << "row " << row << " x " << x;
    EXPECT_EQ(f.at(255 + kSide, row), nat(255, row));
    EXPECT_EQ(f.at(224 + kSide, row), nat(224, row));
  }
  check_rows(kBandEnd, 225, "plain lines after the bands", nat);
}

TEST(WidescreenScene, WorldClipBandLimitsTheLayerToItsWorldRange) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  const int none[4] = {0, 0, 0, 0};
  numbered_sprites(b, none);
  b.w(0x2C, 0x01);
  b.w2(0x0D, 100);
  const WideFrame natural = render_wide(h.ppu, kSide);
  // World columns 60..420 (screen -40..320) on lines 40..100; BG1's scroll
  // is the reference (mode 0).
  const WideFrame f = render_wide(h.ppu, kSide, {}, [&] {
    PpuSetWidescreenLayerWorldClipBand(h.ppu, 0, 40, 100, 0, 60, 420);
  });
  const uint32_t backdrop = colour_xrgb(h.ppu, 0);
  int bad = 0;
  for (int row = 0; row < 224; row++) {
    const bool clipped = row + 1 >= 40 && row + 1 < 100;
    for (int x = -kSide; x < 256 + kSide; x++) {
      const uint32_t want = (clipped && (x < -40 || x >= 320)) ? backdrop : natural.at(x, row);
      if (f.at(x, row) != want) bad++;
    }
  }
  EXPECT_EQ(bad, 0);
  // A band whose world range lies wholly left of the screen gives no clip
  // bounds: the layer is merged through the band instead (only the native
  // columns and the band's own columns stay).
  const WideFrame g = render_wide(h.ppu, kSide, {}, [&] {
    PpuSetWidescreenLayerWorldClipBand(h.ppu, 0, 40, 100, 0, 0, 50);
  });
  for (int row = 40; row < 98; row++) {
    EXPECT_EQ(g.at(-1, row), backdrop);
    EXPECT_EQ(g.at(0, row), natural.at(0, row));
    EXPECT_EQ(g.at(300, row), backdrop);
  }
}

// A rotated and scaled mode-7 plane of four bordered checker tiles, BG1 alone.
void build_mode7_scene(Builder &b) {
  b.w(0x05, 0x07);
  uint8_t px[64];
  for (int t = 0; t < 4; t++) {
    for (int i = 0; i < 64; i++) px[i] = uint8_t(1 + t * 2 + (((i & 7) == 0 || (i >> 3) == 0) ? 1 : 0));
    b.mode7_char(uint8_t(1 + t), px);
  }
  for (int c = 1; c <= 8; c++) b.color(uint8_t(c), bgr(c * 3, 31 - c * 3, (c * 7) & 31));
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x += 1) b.mode7_map(x, y, uint8_t(1 + ((x / 4 + y / 4) & 3)));
  const double a = 0.3, s = 1.4;
  b.w2(0x1B, uint16_t(int16_t(std::lround(std::cos(a) * 256 / s))));
  b.w2(0x1C, uint16_t(int16_t(std::lround(std::sin(a) * 256 / s))));
  b.w2(0x1D, uint16_t(int16_t(std::lround(-std::sin(a) * 256 / s))));
  b.w2(0x1E, uint16_t(int16_t(std::lround(std::cos(a) * 256 / s))));
  b.w2(0x1F, 512);
  b.w2(0x20, 512);
  b.w2(0x0D, 384);
  b.w2(0x0E, 400);
  b.w(0x2C, 0x01);
  b.w(0x00, 0x0F);
}

TEST(WidescreenScene, Mode7PlaneExtendsIntoTheSideSpace) {
  PpuHolder h;
  Builder b{h.ppu};
  build_mode7_scene(b);
  const WideFrame f = render_wide(h.ppu, kSide);
  EXPECT_TRUE(matches_golden("wide_mode7", f.px, f.width, 224));
  // The 256 native columns are the native picture.
  PpuSetExtraSpace(h.ppu, 0);
  const std::vector<uint32_t> native = render(h.ppu);
  int bad = 0;
  for (int row = 0; row < 224; row++)
    for (int x = 0; x < 256; x++)
      if (f.at(x, row) != native[size_t(row) * 256 + size_t(x)]) bad++;
  EXPECT_EQ(bad, 0);
}

// Mirroring the plane (M7SEL bit 0) takes screen column x to the texel of
// column 255 - x, side space included, with and without the outside-field
// clip.
TEST(WidescreenScene, Mode7MirroredPlaneMirrorsTheSideSpaceToo) {
  PpuHolder h;
  Builder b{h.ppu};
  build_mode7_scene(b);
  for (const uint8_t clip : {uint8_t(0x00), uint8_t(0x80)}) {
    b.w(0x1A, clip);
    const WideFrame plain = render_wide(h.ppu, kSide);
    b.w(0x1A, uint8_t(clip | 1));
    const WideFrame mirrored = render_wide(h.ppu, kSide);
    int bad = 0;
    for (int row = 0; row < 224; row++)
      for (int x = -kSide; x < 256 + kSide; x++)
        if (mirrored.at(x, row) != plain.at(255 - x, row)) bad++;
    EXPECT_EQ(bad, 0) << "M7SEL " << int(clip | 1);
    EXPECT_NE(mirrored.px, plain.px);  // the plane is not its own mirror image
  }
}

}  // namespace
}  // namespace ppuscene
