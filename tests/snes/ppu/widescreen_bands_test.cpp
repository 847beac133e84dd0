// The reading side of the bands on small hand-made lines: which band a
// layer is in, the world-clip bounds, the remaps of a staged line, the
// margin gap and the copy of a staged line to an overlay surface.
#include <gtest/gtest.h>

#include <vector>

#include "ppu_test_support.h"
#include "snes/ppu/ppu_widescreen.h"
#include "snes/ppu/ppu_internal.h"

namespace ppuscene {
namespace {

// A staged line whose entry at column x is 0x1000 + (x & 0xFF) | marker,
// so that a merged column tells where it came from; the destination is the
// empty line.
struct Lines {
  uint16_t staged[kPpuLineEntries];
  uint16_t dst[kPpuLineEntries];
  Lines() {
    for (int i = 0; i < kPpuLineEntries; i++) {
      const int x = i - kPpuLineOrigin;
      staged[i] = uint16_t(0x1000 + (x & 0xFF) + (x < 0 ? 0x100 : x >= 256 ? 0x200 : 0));
      dst[i] = kPpuEmptyPixel;
    }
  }
  uint16_t at(int x) const { return dst[x + kPpuLineOrigin]; }
  uint16_t src(int x) const { return staged[x + kPpuLineOrigin]; }
};

TEST(WidescreenBands, LookupsHonourTheExclusions) {
  PpuHolder h;
  Ppu *p = h.ppu;
  PpuSetExtraSpace(p, 64);
  PpuSetWidescreenLayerWorldMirrorBandSlot(p, 1, 0, 10, 20, 0, 300);
  const PpuElasticSegment seg = {0, 256, -64, 320};
  PpuSetWidescreenLayerElasticBandSlot(p, 3, 0, 15, 30, &seg, 1);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(p, 0, 9), -1);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(p, 0, 10), 1);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(p, 0, 20), -1);
  EXPECT_EQ(PpuWidescreenLayerElasticBandAt(p, 0, 15), 3);
  EXPECT_EQ(PpuWidescreenLayerElasticBandAt(p, 4, 15), -1);

  struct Exclusion {
    const char *name;
    std::function<void(Ppu *)> set;
  } exclusions[] = {
      {"no side space on the line", [](Ppu *q) { PpuSetExtraSideSpace(q, 0, 0, 0); }},
      {"layer outside the layer mask", [](Ppu *q) { PpuSetWidescreenLayerMask(q, 0x02); }},
      {"mirrored layer", [](Ppu *q) { PpuSetWidescreenLayerMirror(q, 0x01); }},
      {"clamped layer", [](Ppu *q) { PpuSetWidescreenLayerClamp(q, 0x01); }},
      {"repeated layer", [](Ppu *q) { PpuSetWidescreenLayerRepeat(q, 0x01); }},
      {"line in the clamp band", [](Ppu *q) { PpuSetWidescreenLayerClampBand(q, 0, 16, 18); }},
      {"line in the repeat band", [](Ppu *q) { PpuSetWidescreenLayerRepeatBand(q, 0, 16, 18); }},
      {"line in the stretch band", [](Ppu *q) { PpuSetWidescreenLayerStretchBand(q, 0, 16, 18); }},
  };
  for (const Exclusion &e : exclusions) {
    Ppu copy = *p;
    e.set(&copy);
    EXPECT_EQ(PpuWidescreenLayerWorldBandAt(&copy, 0, 17), -1) << e.name;
    EXPECT_EQ(PpuWidescreenLayerElasticBandAt(&copy, 0, 17), -1) << e.name;
  }
  // Sprites skip every exclusion but the first.
  Ppu copy = *p;
  PpuSetWidescreenLayerWorldClipBand(&copy, 4, 10, 20, 0, 0, 300);
  PpuSetWidescreenLayerMask(&copy, 0x01);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(&copy, 4, 12), 0);
  // BG3 needs bg3_widen.
  copy = *p;
  PpuSetWidescreenLayerWorldMirrorBand(&copy, 2, 10, 20, 0, 300);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(&copy, 2, 12), -1);
  PpuSetWidescreenBg3Widen(&copy, 12);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(&copy, 2, 11), -1);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(&copy, 2, 12), 0);
}

TEST(WidescreenBands, WorldClipBounds) {
  PpuHolder h;
  Ppu *p = h.ppu;
  Builder b{p};
  b.w(0x05, 0x01);
  b.w2(0x0F, 100);  // BG2 scroll: the reference of clip mode 1
  PpuSetExtraSpace(p, 64);
  PpuSetWidescreenLayerWorldClipBand(p, 0, 0, 100, 1, 80, 300);
  int l = 0, r = 0;
  ASSERT_TRUE(PpuWorldClipBounds(p, 0, 50, &l, &r));
  EXPECT_EQ(l, -20);
  EXPECT_EQ(r, 256);  // the native columns always stay
  EXPECT_FALSE(PpuWorldClipBounds(p, 0, 100, &l, &r));
  Ppu q = *p;
  b.ppu = &q;
  b.w(0x05, 0x03);  // only mode 1
  EXPECT_FALSE(PpuWorldClipBounds(&q, 0, 50, &l, &r));
  q = *p;
  b.w(0x06, 0x11);  // mosaicked layer
  EXPECT_FALSE(PpuWorldClipBounds(&q, 0, 50, &l, &r));
  q = *p;
  PpuSetWidescreenLayerAnchorBand(&q, 0, 40, 60, 10, 20);
  EXPECT_FALSE(PpuWorldClipBounds(&q, 0, 50, &l, &r));
  q = *p;
  const PpuElasticSegment seg = {0, 256, 0, 256};
  PpuSetWidescreenLayerElasticBand(&q, 0, 0, 100, &seg, 1);
  EXPECT_FALSE(PpuWorldClipBounds(&q, 0, 50, &l, &r));
  q = *p;
  // Wholly left of the screen, or starting beyond column 256: no bounds.
  PpuSetWidescreenLayerWorldClipBand(&q, 0, 0, 100, 1, 0, 99);
  EXPECT_FALSE(PpuWorldClipBounds(&q, 0, 50, &l, &r));
  PpuSetWidescreenLayerWorldClipBand(&q, 0, 0, 100, 1, 357, 400);
  EXPECT_FALSE(PpuWorldClipBounds(&q, 0, 50, &l, &r));
  PpuSetWidescreenLayerWorldClipBand(&q, 0, 0, 100, 1, 356, 400);
  ASSERT_TRUE(PpuWorldClipBounds(&q, 0, 50, &l, &r));
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 300);
}

TEST(WidescreenBands, RepeatAndMirrorOfTheSideSpace) {
  PpuHolder h;
  Ppu *p = h.ppu;
  PpuSetExtraSpace(p, 64);
  PpuSetExtraSideSpace(p, 3, 2, 0);
  PpuSetWidescreenLayerMirror(p, 0x01);
  Lines m;
  PpuMergeRepeatedBackground(p, 0, 50, m.dst, m.staged);
  // Native columns 3, 2, 1 at -3, -2, -1; 254, 253 at 256, 257.
  EXPECT_EQ(m.at(-3), m.src(3));
  EXPECT_EQ(m.at(-1), m.src(1));
  EXPECT_EQ(m.at(256), m.src(254));
  EXPECT_EQ(m.at(257), m.src(253));
  EXPECT_EQ(m.at(-4), kPpuEmptyPixel);
  EXPECT_EQ(m.at(258), kPpuEmptyPixel);
  EXPECT_EQ(m.at(100), m.src(100));

  PpuSetWidescreenLayerRepeat(p, 0x01);
  Lines r;
  PpuMergeRepeatedBackground(p, 0, 50, r.dst, r.staged);
  EXPECT_EQ(r.at(-3), r.src(253));
  EXPECT_EQ(r.at(257), r.src(1));

  // In a repeat band the whole extents repeat, whatever the line's side space.
  PpuSetWidescreenLayerRepeat(p, 0);
  PpuSetWidescreenLayerMirror(p, 0);
  PpuSetWidescreenLayerRepeatBand(p, 0, 40, 60);
  Lines rb;
  PpuMergeRepeatedBackground(p, 0, 50, rb.dst, rb.staged);
  EXPECT_EQ(rb.at(-64), rb.src(192));
  EXPECT_EQ(rb.at(319), rb.src(63));
}

TEST(WidescreenBands, StretchWithoutExtentsIsTheNativeLine) {
  PpuHolder h;
  Lines s;
  PpuMergeStretchedBackground(h.ppu, s.dst, s.staged);
  for (int x = 0; x < 256; x++) ASSERT_EQ(s.at(x), s.src(x));
  EXPECT_EQ(s.at(-1), kPpuEmptyPixel);
  PpuSetExtraSpace(h.ppu, 128);
  Lines w;
  PpuMergeStretchedBackground(h.ppu, w.dst, w.staged);
  EXPECT_EQ(w.at(-128), w.src(0));
  EXPECT_EQ(w.at(64), w.src(96));  // (64 + 128) * 256 / 512
  EXPECT_EQ(w.at(383), w.src(255));
}

TEST(WidescreenBands, ElasticSegments) {
  PpuHolder h;
  Ppu *p = h.ppu;
  PpuSetExtraSpace(p, 64);
  // Native [0, 128) doubled onto [-64, 192); [128, 256) kept at [192, 320).
  const PpuElasticSegment seg[2] = {{0, 128, -64, 192}, {128, 256, 192, 320}};
  PpuSetWidescreenLayerElasticBand(p, 0, 0, 100, seg, 2);
  Lines e;
  PpuMergeElasticBackground(p, 0, 0, e.dst, e.staged);
  EXPECT_EQ(e.at(-64), e.src(0));
  EXPECT_EQ(e.at(-63), e.src(0));
  EXPECT_EQ(e.at(-62), e.src(1));
  EXPECT_EQ(e.at(191), e.src(127));
  EXPECT_EQ(e.at(192), e.src(128));
  EXPECT_EQ(e.at(319), e.src(255));
  // Destinations beyond the line's side space are not written.
  PpuSetExtraSideSpace(p, 10, 64, 0);
  Lines n;
  PpuMergeElasticBackground(p, 0, 0, n.dst, n.staged);
  EXPECT_EQ(n.at(-11), kPpuEmptyPixel);
  EXPECT_EQ(n.at(-10), n.src(27));  // source 0 + (2 * 54 + 1) * 128 / 512
  // A segment with an empty source or target is skipped; sources outside
  // 0..255 leave the destination alone.
  p->elastic_segments[0][0][0][1] = 0;
  p->elastic_segments[0][0][1][0] = 250;
  p->elastic_segments[0][0][1][1] = 300;
  Lines s;
  PpuMergeElasticBackground(p, 0, 0, s.dst, s.staged);
  EXPECT_EQ(s.at(0), kPpuEmptyPixel);
  EXPECT_EQ(s.at(192), s.src(250));
  EXPECT_EQ(s.at(319), kPpuEmptyPixel);
}

TEST(WidescreenBands, WorldBoundedMerge) {
  // World range [sL, sR) = [-20, 300) on a line with 64 columns each side.
  const int sl = 64, sr = 64, left = 80, right = 400, scroll = 100;
  Lines clip;
  PpuMergeWorldBoundedBackground(sl, sr, clip.dst, clip.staged, left, right, scroll, true, 0);
  EXPECT_EQ(clip.at(-21), kPpuEmptyPixel);
  EXPECT_EQ(clip.at(-20), clip.src(-20));
  EXPECT_EQ(clip.at(299), clip.src(299));
  EXPECT_EQ(clip.at(300), kPpuEmptyPixel);

  Lines mirror;
  PpuMergeWorldBoundedBackground(sl, sr, mirror.dst, mirror.staged, left, right, scroll, false, 0);
  EXPECT_EQ(mirror.at(-21), mirror.src(-20));
  EXPECT_EQ(mirror.at(-64), mirror.src(23));
  EXPECT_EQ(mirror.at(300), mirror.src(299));
  EXPECT_EQ(mirror.at(319), mirror.src(280));

  Lines period;
  PpuMergeWorldBoundedBackground(sl, sr, period.dst, period.staged, left, right, scroll, false, 16);
  EXPECT_EQ(period.at(-21), period.src(-5));
  EXPECT_EQ(period.at(-36), period.src(-20));
  EXPECT_EQ(period.at(300), period.src(284));
  EXPECT_EQ(period.at(316), period.src(284));

  // Mirror applies to native columns too: a world range inside the picture.
  Lines inside;
  PpuMergeWorldBoundedBackground(0, 0, inside.dst, inside.staged, 150, 200, 100, false, 0);
  EXPECT_EQ(inside.at(49), inside.src(50));
  EXPECT_EQ(inside.at(100), inside.src(99));
  EXPECT_EQ(inside.at(0), inside.src(99));
  EXPECT_EQ(inside.at(150), kPpuEmptyPixel);  // its mirror source 49 lies outside [50, 100)

  // Merging never lowers an entry.
  Lines high;
  for (uint16_t &d : high.dst) d = 0xF000;
  PpuMergeWorldBoundedBackground(sl, sr, high.dst, high.staged, left, right, scroll, true, 0);
  EXPECT_EQ(high.at(10), 0xF000);
}

PpuWindowSpans one_span(int x0, int x1) {
  PpuWindowSpans s{};
  s.edge[0] = int16_t(x0);
  s.edge[1] = int16_t(x1);
  s.count = 1;
  return s;
}

TEST(WidescreenBands, MarginGapShiftsTheSideSpans) {
  PpuHolder h;
  Ppu *p = h.ppu;
  PpuSetWidescreenLayerMarginGap(p, 1, 5, 7);
  PpuWindowSpans s = one_span(-64, 320);
  PpuApplyMarginGap(p, 1, &s);
  EXPECT_EQ(s.count, 1) << "no side space on the line: unchanged";
  PpuSetExtraSpace(p, 64);
  PpuSetWidescreenLayerMarginGap(p, 1, 5, 7);
  PpuApplyMarginGap(p, 1, &s);
  ASSERT_EQ(s.count, 3);
  EXPECT_EQ(s.edge[1], 0);
  EXPECT_EQ(s.edge[2], 256);
  EXPECT_EQ(s.offset[0], -5);
  EXPECT_EQ(s.offset[1], 0);
  EXPECT_EQ(s.offset[2], 7);

  // Masked bits and offsets travel with the halves.
  PpuWindowSpans w{};
  const int16_t edges[4] = {-64, 100, 200, 320};
  for (int i = 0; i < 4; i++) w.edge[i] = edges[i];
  w.count = 3;
  w.masked = 0x05;
  w.offset[0] = 3;
  PpuApplyMarginGap(p, 1, &w);
  ASSERT_EQ(w.count, 5);
  const int16_t want_edges[6] = {-64, 0, 100, 200, 256, 320};
  for (int i = 0; i < 6; i++) EXPECT_EQ(w.edge[i], want_edges[i]) << i;
  EXPECT_EQ(w.masked, 0x1B);
  EXPECT_EQ(w.offset[0], -2);
  EXPECT_EQ(w.offset[1], 3);
  EXPECT_EQ(w.offset[4], 7);

  PpuWindowSpans other = one_span(-64, 320);
  PpuApplyMarginGap(p, 0, &other);  // BG1 has no gap
  EXPECT_EQ(other.count, 1);
}

TEST(WidescreenBands, OverlayRenderLine) {
  PpuHolder h;
  Ppu *p = h.ppu;
  Builder b{p};
  b.w(0x00, 0x0F);
  b.color(7, bgr(31, 0, 0));
  ppu_updateBrightnessTables(p);
  // A surface 200 pixels wide, narrower than the picture: no margin.
  std::vector<uint32_t> surface(200 * 4, 0x12345678);
  p->overlay_pixels[2] = surface.data();
  p->overlay_pitch[2] = 200 * 4;
  p->overlay_captures[2] = PpuOverlayCapture{-10, 300, 0, 3, 0, 0, 0};
  for (int i = 0; i < kPpuLineEntries; i++) p->overlay_lines[2][i] = 0x3207;
  p->overlay_lines[2][kPpuLineOrigin + 5] = kPpuEmptyPixel;
  PpuWriteOverlayRenderLine(p, 2, 2);
  EXPECT_EQ(surface[200 + 0], 0xFFFF0000u);
  EXPECT_EQ(surface[200 + 5], 0u);
  EXPECT_EQ(surface[200 + 199], 0xFFFF0000u);
  EXPECT_EQ(surface[0], 0x12345678u);  // other rows untouched
  // Lines outside the rectangle, line 0 and unbound surfaces write nothing.
  PpuWriteOverlayRenderLine(p, 2, 4);
  PpuWriteOverlayRenderLine(p, 2, 0);
  PpuWriteOverlayRenderLine(p, 1, 2);
  EXPECT_EQ(surface[3 * 200], 0x12345678u);
  // A wide surface centres the picture: column 0 at pixel (w - 256) / 2.
  std::vector<uint32_t> wide(400 * 2, 0x12345678);
  p->overlay_pixels[3] = wide.data();
  p->overlay_pitch[3] = 400 * 4;
  p->overlay_captures[3] = PpuOverlayCapture{0, 10, 0, 1, 0, 0, 0};
  for (int i = 0; i < kPpuLineEntries; i++) p->overlay_lines[3][i] = 0x3207;
  PpuWriteOverlayRenderLine(p, 3, 1);
  EXPECT_EQ(wide[71], 0x12345678u);
  EXPECT_EQ(wide[72], 0xFFFF0000u);
  EXPECT_EQ(wide[81], 0xFFFF0000u);
  EXPECT_EQ(wide[82], 0x12345678u);
}

}  // namespace
}  // namespace ppuscene
