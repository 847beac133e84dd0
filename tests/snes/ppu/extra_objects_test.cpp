// Extra objects (host sprite images sorted among the real sprites) and
// overlay surfaces (host buffers receiving one layer's own pixels).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/ppu/ppu_extra.h"
#include "widescreen_scene_support.h"

namespace ppuscene {
namespace {

constexpr int kLen = kPpuLineEntries, kOrigin = kPpuLineOrigin;

// One line's sprite buffers in their empty state. A lower key is in front, so keys of all ones
// lose to any usable object, and kPpuEmptyPixel marks entries that no object has written.
struct Line {
  uint16_t colour[kLen];
  uint16_t layer[kLen];
  uint64_t key[kLen];
  Line() {
    std::memset(colour, 0, sizeof colour);
    for (uint16_t &l : layer) l = kPpuEmptyPixel;
    std::memset(key, 0xFF, sizeof key);
  }
};

// A solid opaque image of one colour.
struct Image {
  std::vector<uint16_t> px;
  // Bit 15 marks a pixel as opaque, so it is set on every entry and colour 0x0011 is later read
  // back as 0x8011.
  Image(int w, int h, uint16_t colour) : px(size_t(w) * size_t(h), uint16_t(0x8000 | colour)) {}
};

// Builds an object whose rows follow each other without a gap (stride equals width). It keeps a
// pointer into img, so the image must outlive the object. The defaults are priority 2 with colour
// math on.
PpuExtraObject object(int x, int y, const Image &img, int w, int h, int depth, uint32_t order, int prio = 2,
                      int math = 1) {
  PpuExtraObject o{};
  o.x = x;
  o.y = y;
  o.width = uint16_t(w);
  o.height = uint16_t(h);
  o.stride = uint16_t(w);
  o.priority = uint8_t(prio);
  o.math = uint8_t(math);
  o.depth_key = int8_t(depth);
  o.order_key = order;
  o.pixels = img.px.data();
  return o;
}

TEST(ExtraObjects, UnusableObjectsAreSkipped) {
  const Image img(4, 4, 0x1234);
  struct Case {
    const char *name;
    PpuExtraObject o;
  } cases[] = {
      {"order key 0", object(0, 0, img, 4, 4, 3, 0)},
      {"negative depth key", object(0, 0, img, 4, 4, -1, 1)},
      {"priority above 3", object(0, 0, img, 4, 4, 3, 1, 4)},
      {"row above the image", object(0, 11, img, 4, 4, 3, 1)},
      {"row below the image", object(0, 6, img, 4, 4, 3, 1)},
  };
  // The line drawn is 10. An image at y 11 starts one row after it, and one at y 6 with 4 rows
  // ends at row 9, so these two sit right at the limits.
  for (Case c : cases) {
    Line l;
    EXPECT_FALSE(PpuComposeExtraObjects(&c.o, 1, 10, kOrigin, kLen, 0, l.colour, l.layer, l.key)) << c.name;
    EXPECT_EQ(l.layer[kOrigin], kPpuEmptyPixel) << c.name;
  }
  PpuExtraObject narrow = object(0, 0, img, 4, 4, 3, 1);
  narrow.stride = 3;
  PpuExtraObject null_pixels = object(0, 0, img, 4, 4, 3, 1);
  null_pixels.pixels = nullptr;
  Line l;
  EXPECT_FALSE(PpuComposeExtraObjects(&narrow, 1, 2, kOrigin, kLen, 0, l.colour, l.layer, l.key));
  EXPECT_FALSE(PpuComposeExtraObjects(&null_pixels, 1, 2, kOrigin, kLen, 0, l.colour, l.layer, l.key));
  // A null array is refused even though the count says 3.
  EXPECT_FALSE(PpuComposeExtraObjects(nullptr, 3, 2, kOrigin, kLen, 0, l.colour, l.layer, l.key));
}

TEST(ExtraObjects, KeysDecideBetweenObjectsAndSprites) {
  const Image a(8, 1, 0x0011), b(8, 1, 0x0022), c(4, 1, 0x0033);
  // Equal keys: the first in the array wins; a lower depth wins over order.
  const PpuExtraObject objs[3] = {object(0, 0, a, 8, 1, 5, 2), object(2, 0, b, 8, 1, 5, 2),
                                  object(4, 0, c, 4, 1, 4, 9, 1, 0)};
  Line l;
  ASSERT_TRUE(PpuComposeExtraObjects(objs, 3, 0, kOrigin, kLen, 0, l.colour, l.layer, l.key));
  EXPECT_EQ(l.colour[kOrigin + 0], 0x8011);
  // Columns 2 and 3 have equal keys from a and b. An entry is replaced only by a lower key, so a,
  // drawn first, stays.
  EXPECT_EQ(l.colour[kOrigin + 3], 0x8011);
  EXPECT_EQ(l.colour[kOrigin + 4], 0x8033);
  EXPECT_EQ(l.colour[kOrigin + 7], 0x8033);
  // Columns 8 and 9 are past the end of both a and c, which leaves b visible there.
  EXPECT_EQ(l.colour[kOrigin + 8], 0x8022);
  EXPECT_EQ(l.colour[kOrigin + 10], 0);
  // Layer pixel: depth priority x 4 + 2, layer 4 with math (CGRAM 0xC0), 6 without (0x80).
  EXPECT_EQ(l.layer[kOrigin + 0], 0xA4C0);
  // Priority 1 gives 1 x 4 + 2 = 6 as the top digit, where priority 2 above gives 10, or 0xA.
  EXPECT_EQ(l.layer[kOrigin + 4], 0x6680);
  EXPECT_EQ(l.key[kOrigin + 4], uint64_t(4) << 32 | 9);

  // A real sprite at line position 7 (key 7 << 32) stays in front of an
  // object of depth 7 and behind one of depth 6; with the first sprite at
  // 120, depth 126 is line position 6.
  Line s;
  // Only the keys are filled in. The colours stay 0, so a sprite entry that no object replaces
  // still reads 0 below.
  for (int i = 0; i < 8; i++) s.key[kOrigin + i] = uint64_t(7) << 32;
  // Depth 127 becomes 127 - 120 = 7, and its order key 1 makes the whole key just larger than the
  // sprite's 7 << 32. Depth 126 becomes 6, which is smaller.
  const PpuExtraObject behind = object(0, 0, a, 4, 1, 127, 1), before = object(4, 0, b, 4, 1, 126, 1);
  const PpuExtraObject pair[2] = {behind, before};
  PpuComposeExtraObjects(pair, 2, 0, kOrigin, kLen, 120, s.colour, s.layer, s.key);
  EXPECT_EQ(s.colour[kOrigin + 0], 0);
  EXPECT_EQ(s.colour[kOrigin + 4], 0x8022);
}

TEST(ExtraObjects, ClippedToTheLineBuffer) {
  const Image wide(1400, 1, 0x0007);
  // The image covers x -600 to 799, so the first and the last entry of the line must both be
  // filled.
  PpuExtraObject o = object(-600, 0, wide, 1400, 1, 0, 1);
  Line l;
  ASSERT_TRUE(PpuComposeExtraObjects(&o, 1, 0, kOrigin, kLen, 0, l.colour, l.layer, l.key));
  EXPECT_EQ(l.colour[0], 0x8007);
  EXPECT_EQ(l.colour[kLen - 1], 0x8007);
  // Transparent pixels (bit 15 clear) write nothing.
  Image holes(4, 1, 0x0001);
  // All colour bits are set and only bit 15 is clear, which shows that the colour value itself
  // does not make a pixel opaque.
  holes.px[1] = 0x7FFF;
  PpuExtraObject h = object(0, 0, holes, 4, 1, 0, 1);
  Line m;
  PpuComposeExtraObjects(&h, 1, 0, kOrigin, kLen, 0, m.colour, m.layer, m.key);
  EXPECT_EQ(m.colour[kOrigin + 1], 0);
  EXPECT_EQ(m.colour[kOrigin + 2], 0x8001);
}

TEST(ExtraObjects, TakePartInThePictureLikeSprites) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  b.w(0x2C, 0x11);  // BG1 and sprites
  // Sprite 5 at (40, 100), a 16x16 box of palette 0.
  const int none[4] = {0, 0, 0, 0};
  numbered_sprites(b, none);
  b.sprite(5, 40, 100, 0, 0x30, true);
  b.oam_upload();
  const Image img(16, 16, bgr(0, 31, 0));
  // Depth 5: behind sprite 5 where they overlap; priority 3 in front of BG1.
  const PpuExtraObject objs[1] = {object(48, 100, img, 16, 16, 5, 1, 3, 1)};
  PpuSetExtraObjects(h.ppu, objs, 1);
  const WideFrame f = render_wide(h.ppu, 16);
  const uint32_t green = uint32_t(255) << 8;
  EXPECT_EQ(f.at(50, 105), f.at(42, 105)) << "the sprite covers the object";
  EXPECT_EQ(f.at(60, 105), green);
  EXPECT_EQ(f.at(63, 115), green);
  EXPECT_NE(f.at(64, 105), green);
  // Object pixels take part in colour math as sprites of palettes 4-7.
  b.w(0x31, 0x10);
  b.w(0x32, 0xFF);  // fixed colour white
  const WideFrame m = render_wide(h.ppu, 16);
  // Green plus white saturates in each channel, so the sum is plain white.
  EXPECT_EQ(m.at(60, 105), 0xFFFFFFu);
  // A null array sets the count to 0 whatever count is passed.
  PpuSetExtraObjects(h.ppu, nullptr, 5);
  EXPECT_EQ(h.ppu->extra_object_count, 0u);
}

TEST(OverlaySurfaces, BindingAndRectangles) {
  PpuHolder h;
  Ppu *p = h.ppu;
  uint32_t buf[4];
  struct Bind {
    unsigned surface;
    uint32_t pitch;
    bool ok;
  } binds[] = {{0, 1024, true}, {4, 5376, true}, {1, 1020, false}, {1, 5380, false},
               {1, 1026, false}, {5, 1024, false}};
  for (const Bind &c : binds)
    EXPECT_EQ(PpuBindOverlaySurface(p, c.surface, buf, c.pitch), c.ok) << c.surface << " " << c.pitch;
  EXPECT_EQ(p->overlay_pitch[4], 5376u);

  // The rectangle is stored as edges after clipping: x -600 to -500 becomes -544 to -500, and y -5
  // to 295 becomes 0 to 240. Of the options 3, only bit 0 is kept.
  EXPECT_TRUE(PpuSetOverlayCapture(p, 2, -600, -5, 100, 300, 3));
  EXPECT_EQ(p->overlay_captures[2].x0, -544);
  EXPECT_EQ(p->overlay_captures[2].x1, -500);
  EXPECT_EQ(p->overlay_captures[2].y0, 0);
  EXPECT_EQ(p->overlay_captures[2].y1, 240);
  EXPECT_EQ(p->overlay_captures[2].options, 1);
  EXPECT_EQ(p->overlay_captures[2].oam_count, 0);
  EXPECT_FALSE(PpuSetOverlayCapture(p, 2, 0, 0, 100, 0, 0));
  // Nothing is left of this rectangle after clipping, so it is refused just like one with no
  // height.
  EXPECT_FALSE(PpuSetOverlayCapture(p, 2, 800, 0, 10, 10, 0));
  EXPECT_FALSE(PpuSetOverlayCapture(p, 5, 0, 0, 10, 10, 0));

  EXPECT_FALSE(PpuSetOverlayOamRange(p, 0, 1)) << "surface 4 has no rectangle yet";
  ASSERT_TRUE(PpuSetOverlayCapture(p, 4, 0, 0, 256, 224, 0));
  // A new rectangle on surface 4 starts with all 128 sprites; the range call then narrows it.
  EXPECT_EQ(p->overlay_captures[4].oam_count, 128);
  EXPECT_FALSE(PpuSetOverlayOamRange(p, 100, 40));
  EXPECT_FALSE(PpuSetOverlayOamRange(p, 128, 1));
  EXPECT_FALSE(PpuSetOverlayOamRange(p, 3, 0));
  // 100 + 28 = 128 ends exactly at the last sprite, while 100 + 40 above runs past it.
  EXPECT_TRUE(PpuSetOverlayOamRange(p, 100, 28));
  EXPECT_EQ(p->overlay_captures[4].oam_first, 100);

  // Unbinding clears that surface's rectangle; the clear calls the rest.
  EXPECT_TRUE(PpuBindOverlaySurface(p, 4, nullptr, 1234));
  EXPECT_EQ(p->overlay_pitch[4], 0u);
  EXPECT_EQ(p->overlay_captures[4].x1, 0);
  PpuClearOverlayCaptures(p);
  EXPECT_EQ(p->overlay_captures[2].x0, 0);
  // Clearing the rectangles leaves the buffers bound; that takes the separate call below.
  EXPECT_EQ(p->overlay_pixels[0], buf);
  PpuClearOverlayBindings(p);
  EXPECT_EQ(p->overlay_pixels[0], nullptr);
}

TEST(OverlaySurfaces, Bg3CaptureKeepsOrRemovesTheLayer) {
  for (const uint8_t option : {uint8_t(0), uint8_t(1)}) {
    PpuHolder h;
    Builder b{h.ppu};
    build_numbered_scene(b);
    const std::vector<uint32_t> before = render_wide(h.ppu, 0).px;
    // The filler is not 0, so a 0 read later proves that the row was cleared and not just left
    // alone.
    std::vector<uint32_t> surface(256 * 224, 0x11111111);
    ASSERT_TRUE(PpuBindOverlaySurface(h.ppu, 2, surface.data(), 1024));
    ASSERT_TRUE(PpuSetOverlayCapture(h.ppu, 2, 0, 0, 256, 224, option));
    const std::vector<uint32_t> after = render_wide(h.ppu, 0).px;
    // The surface is still bound during the next render, which writes to it again, so the captured
    // rows are copied first.
    const std::vector<uint32_t> captured = surface;
    b.w(0x2C, 0x11);  // the picture without BG3
    const std::vector<uint32_t> no_bg3 = render_wide(h.ppu, 0).px;
    // HUD rows: the surface shows BG3's own pixels, opaque.
    EXPECT_EQ(captured[10 * 256 + 3], 0xFF000000u | before[10 * 256 + 3]);
    EXPECT_EQ(captured[100 * 256 + 3], 0u) << "no BG3 pixel there";
    // Option 1 takes the captured layer out of the picture, and option 0 only copies it.
    EXPECT_EQ(after[10 * 256 + 3], option ? no_bg3[10 * 256 + 3] : before[10 * 256 + 3]);
  }
}

TEST(OverlaySurfaces, SpriteCaptureTakesItsOamRange) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  b.w(0x2C, 0x11);
  // Sprites 0 and 1 start at columns 20 and 60, so columns 25 and 65 below lie five pixels into
  // each.
  const int x9[4] = {20, 60, 100, 140};
  numbered_sprites(b, x9);
  std::vector<uint32_t> surface(256 * 224, 0);
  ASSERT_TRUE(PpuBindOverlaySurface(h.ppu, 4, surface.data(), 1024));
  ASSERT_TRUE(PpuSetOverlayCapture(h.ppu, 4, 0, 0, 256, 224, 1));
  ASSERT_TRUE(PpuSetOverlayOamRange(h.ppu, 1, 1));  // sprite 1 only
  const std::vector<uint32_t> px = render_wide(h.ppu, 0).px;
  const uint32_t box1 = surface[155 * 256 + 65];
  EXPECT_EQ(box1 >> 24, 0xFFu);
  EXPECT_EQ(surface[155 * 256 + 25], 0u) << "sprite 0 is outside the range";
  EXPECT_NE(px[155 * 256 + 25], px[155 * 256 + 65]) << "sprite 1 left the picture, sprite 0 stayed";
  // The top byte marks a captured pixel as opaque and is masked off, because picture pixels carry
  // only the colour.
  EXPECT_NE(px[155 * 256 + 65], box1 & 0xFFFFFF);
}

}  // namespace
}  // namespace ppuscene
