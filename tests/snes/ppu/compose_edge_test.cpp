// The compositor's own rules beside the differential test: which columns a
// line with side space fills, colour math corners, BG4's colour-math bit in
// mode 0, the renderer choice, detached lines, the line enhancer, overlay
// rows and the HD lookup pass.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/ppu/ppu_compose.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "widescreen_scene_support.h"

namespace ppuscene {
namespace {

constexpr uint32_t kSentinel = 0xDEADBEEF;

uint32_t xrgb15(uint16_t c, unsigned b = 15) {
  return uint32_t(ppu_bright_channel(c & 31, b)) << 16 | uint32_t(ppu_bright_channel((c >> 5) & 31, b)) << 8 |
         ppu_bright_channel((c >> 10) & 31, b);
}

TEST(ComposeEdge, SideColumnsOfALineWithoutSideSpace) {
  for (const bool always : {false, true}) {
    PpuHolder h;
    Builder b{h.ppu};
    build_numbered_scene(b);
    PpuSetWidescreenHudSplit(h.ppu, 32, 88, 168);
    PpuSetWidescreenHudAlwaysVisible(h.ppu, always);
    const WideFrame f = render_wide(h.ppu, 64, [&](int) { PpuSetExtraSideSpace(h.ppu, 0, 0, 0); });
    // Below the HUD the 64 columns on each side are left alone.
    for (int x : {-64, -1, 256, 319}) EXPECT_EQ(f.at(x, 100), kSentinel) << x;
    // HUD rows: written black, except BG3's HUD parts when always visible
    // (with 64 columns a side, HUD columns [0, 64) and [192, 256)).
    const std::vector<uint32_t> hud = [&] {
      PpuSetExtraSpace(h.ppu, 0);
      PpuSetWidescreenHudSplit(h.ppu, 0, 0, 0);
      return render(h.ppu);
    }();
    for (int k = 0; k < 64; k++) {
      EXPECT_EQ(f.at(-64 + k, 10), always ? hud[10 * 256 + size_t(k)] : 0u) << k;
      EXPECT_EQ(f.at(256 + k, 10), always ? hud[10 * 256 + size_t(192 + k)] : 0u) << k;
    }
  }
}

TEST(ComposeEdge, ForcedBlankBlackensTheWholeRow) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  b.w(0x00, 0x8F);
  const WideFrame f = render_wide(h.ppu, 40);
  for (int x = -40; x < 296; x++) ASSERT_EQ(f.at(x, 50), 0u) << x;
}

// BG1 of mode 1 filled with colour 1 (CGRAM 1); colour math from CGWSEL and
// CGADSUB; the sub screen empty.
std::vector<uint32_t> math_scene(uint8_t cgwsel, uint8_t cgadsub, uint16_t main_colour, uint16_t fixed,
                                 uint8_t ts = 0) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x01);
  b.w(0x07, 0x04);
  b.w(0x0B, 0x02);
  uint8_t px[64];
  std::memset(px, 1, sizeof px);
  b.tile(0x2010, 4, px);
  for (int i = 0; i < 1024; i++) b.vram_word(uint16_t(0x0400 + i), 1);
  b.color(1, main_colour);
  b.w(0x32, uint8_t(0x20 | (fixed & 31)));
  b.w(0x32, uint8_t(0x40 | ((fixed >> 5) & 31)));
  b.w(0x32, uint8_t(0x80 | ((fixed >> 10) & 31)));
  b.w(0x2C, 0x01);
  b.w(0x2D, ts);
  b.w(0x30, cgwsel);
  b.w(0x31, cgadsub);
  b.w(0x00, 0x0F);
  return render(h.ppu, {}, kPpuRenderPerLayer);
}

TEST(ComposeEdge, ColourMathCorners) {
  const uint16_t main_colour = bgr(20, 10, 6), fixed = bgr(8, 4, 30);
  struct Case {
    const char *name;
    uint8_t cgwsel, cgadsub;
    uint16_t want;
  } cases[] = {
      {"add fixed colour", 0x00, 0x01, bgr(28, 14, 31)},
      {"add fixed colour, halved", 0x00, 0x41, bgr(14, 7, 18)},
      {"subtract fixed colour", 0x00, 0x81, bgr(12, 6, 0)},
      {"subtract fixed colour, halved", 0x00, 0xC1, bgr(6, 3, 0)},
      // Clipped to black: the fixed colour is added but never halved.
      {"clip always, add halved", 0xC0, 0x41, fixed},
      {"clip always, subtract halved", 0xC0, 0xC1, 0},
      {"math prevented everywhere", 0x30, 0x41, main_colour},
      {"layer not selected", 0x00, 0x42, main_colour},
      // Adding the sub screen whose only pixel is its backdrop (CGRAM index
      // 0): the fixed colour takes its place, not halved.
      {"empty sub screen, halved", 0x02, 0x41, bgr(28, 14, 31)},
  };
  for (const Case &c : cases) {
    const std::vector<uint32_t> px = math_scene(c.cgwsel, c.cgadsub, main_colour, fixed);
    EXPECT_EQ(px[100 * 256 + 100], xrgb15(c.want)) << c.name;
  }
}

TEST(ComposeEdge, Mode0Bg4UsesItsOwnColourMathBit) {
  for (const uint8_t cgadsub : {uint8_t(0x08), uint8_t(0x02)}) {
    PpuHolder h;
    Builder b{h.ppu};
    b.w(0x05, 0x00);
    b.w(0x0A, 0x10);  // BG4 map at 0x1000
    b.w(0x0C, 0x30);  // BG4 characters at 0x3000
    uint8_t px[64];
    std::memset(px, 1, sizeof px);
    b.tile(0x3008, 2, px);
    for (int i = 0; i < 1024; i++) b.vram_word(uint16_t(0x1000 + i), 1);
    b.color(96 + 1, bgr(10, 10, 10));
    b.w(0x32, 0xE5);  // fixed colour (5, 5, 5)
    b.w(0x2C, 0x08);
    b.w(0x31, cgadsub);
    b.w(0x00, 0x0F);
    const std::vector<uint32_t> out = render(h.ppu, {}, kPpuRenderPerLayer);
    const uint16_t want = cgadsub == 0x08 ? bgr(15, 15, 15) : bgr(10, 10, 10);
    EXPECT_EQ(out[50 * 256 + 50], xrgb15(want)) << "CGADSUB " << int(cgadsub);
  }
}

TEST(ComposeEdge, RendererChoice) {
  PpuHolder h;
  Ppu *p = h.ppu;
  p->render_flags = kPpuRenderPerLayer;
  struct Case {
    uint8_t bgmode, setini, cgwsel;
    bool surface;
    bool whole;
  } cases[] = {
      {0, 0, 0, false, false}, {1, 0, 1, false, false}, {2, 0, 0, false, false}, {3, 0, 0, false, false},
      {3, 0, 1, false, true},  {4, 0, 0, false, true},  {5, 0, 0, false, true},  {6, 0, 0, false, true},
      {7, 0, 0, false, false}, {7, 0x40, 0, false, true}, {7, 0, 1, false, true}, {1, 8, 0, false, false},
      {1, 8, 0, true, true},
  };
  uint32_t surface[4];
  for (const Case &c : cases) {
    p->r.bgmode = c.bgmode;
    p->r.setini = c.setini;
    p->r.cgwsel = c.cgwsel;
    p->hires_surface = c.surface ? surface : nullptr;
    EXPECT_EQ(PpuComposeUsesWholeLine(p), c.whole)
        << "mode " << int(c.bgmode) << " setini " << int(c.setini) << " cgwsel " << int(c.cgwsel);
  }
  p->hires_surface = nullptr;
  p->r.bgmode = 1;
  p->render_flags = 0;
  EXPECT_TRUE(PpuComposeUsesWholeLine(p));
}

struct EnhancerLog {
  std::vector<std::pair<int, int>> calls;  // (line, screen)
};

void log_enhancer(Ppu *, int line, int sub, void *ctx) {
  static_cast<EnhancerLog *>(ctx)->calls.emplace_back(line, sub);
}

TEST(ComposeEdge, LineEnhancerRunsPerScreenWithSideSpace) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  b.w(0x2D, 0x01);
  b.w(0x30, 0x02);
  b.w(0x31, 0x01);
  EnhancerLog log;
  PpuSetWidescreenLineEnhancer(h.ppu, log_enhancer, &log);
  render_wide(h.ppu, 32, [&](int line) {
    if (line == 100) PpuSetExtraSideSpace(h.ppu, 0, 0, 0);
  });
  ASSERT_EQ(log.calls.size(), size_t(2 * 99));
  EXPECT_EQ(log.calls[0], std::make_pair(1, 0));
  EXPECT_EQ(log.calls[1], std::make_pair(1, 1));
  EXPECT_EQ(log.calls.back(), std::make_pair(99, 1));
}

TEST(ComposeEdge, DetachedLinesLeaveTheirRecordAsTheyFoundIt) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  // 40 small sprites on one line: drawing it sets range_over.
  for (int i = 0; i < 128; i++) b.sprite(i, i < 40 ? i * 6 : 0, i < 40 ? 100 : 240, 0, 0x30, false);
  b.oam_upload();
  EnhancerLog log;
  PpuSetWidescreenLineEnhancer(h.ppu, log_enhancer, &log);
  std::vector<uint32_t> px(256 * 224, kSentinel);
  PpuBeginDrawing(h.ppu, px.data(), 256 * 4, kPpuRenderPerLayer);
  PpuSetExtraSpace(h.ppu, 0);
  PpuSetExtraSideSpace(h.ppu, 0, 0, 0);
  Ppu *const machine_ppu = g_ppu;
  g_ppu = nullptr;
  PpuDrawDetachedLine(h.ppu, 0);
  PpuDrawDetachedLine(h.ppu, 102);
  EXPECT_NE(px[101 * 256 + 10], kSentinel);
  EXPECT_EQ(h.ppu->range_over, 0);
  EXPECT_EQ(h.ppu->line_enhancer, log_enhancer);
  EXPECT_TRUE(log.calls.empty());
  // The machine's own record and lines beyond 240 are not drawn.
  g_ppu = h.ppu;
  PpuDrawDetachedLine(h.ppu, 50);
  EXPECT_EQ(px[49 * 256], kSentinel);
  g_ppu = nullptr;
  PpuDrawDetachedLine(h.ppu, 241);
  g_ppu = machine_ppu;
  // A live line on the same record sets the flag.
  ppu_runLine(h.ppu, 102);
  EXPECT_EQ(h.ppu->range_over, 1);
  PpuBeginDrawing(h.ppu, nullptr, 0, 0);
}

TEST(ComposeEdge, BoundOverlayRowsAreClearedEachLine) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  std::vector<uint32_t> surface(256 * 224, kSentinel);
  h.ppu->overlay_pixels[1] = surface.data();
  h.ppu->overlay_pitch[1] = 256 * 4;
  render(h.ppu, {}, kPpuRenderPerLayer);
  EXPECT_EQ(surface[0], 0u);
  EXPECT_EQ(surface[223 * 256 + 255], 0u);
}

// An HD hook that answers every BG1 tile of character word 0x2010 + 16 k
// with a texel whose colour encodes the query.
struct HdLog {
  int queries = 0;
  PpuHdQuery last{};
  uint32_t texels1x[64];
  uint32_t texels4x[32 * 32];
};

bool hd_hook(void *ctx, const Ppu *, const PpuHdQuery *q, PpuHdAnswer *a) {
  HdLog *log = static_cast<HdLog *>(ctx);
  log->queries++;
  log->last = *q;
  if (q->bpp != 4) return false;
  a->texels1x = log->texels1x;
  a->texels4x = log->texels4x;
  a->stride4x = 32;
  a->emissive4x = nullptr;
  return true;
}

TEST(ComposeEdge, HdLookupPassReplacesQualifyingPixels) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  b.w(0x2C, 0x01);
  b.w2(0x0D, 3);
  HdLog log;
  for (int i = 0; i < 64; i++) log.texels1x[i] = (i % 8 == 0) ? 0x80123456u : 0x00FFFFFFu;
  // 4x texels opaque only for the tile's column 0.
  for (int i = 0; i < 32 * 32; i++) log.texels4x[i] = (i % 32) < 4 ? 0x80ABCDEFu : 0x00ABCDEFu;
  std::vector<uint32_t> big(size_t(256 * 4) * 224 * 4, 0);
  h.ppu->hires_m7_buffer = big.data();
  h.ppu->hires_m7_pitch = 256 * 4;
  h.ppu->hd_lookup = hd_hook;
  h.ppu->hd_lookup_ctx = &log;
  const std::vector<uint32_t> px = render_wide(h.ppu, 0, {}, {}, kPpuRenderPerLayer | kPpuRenderHiresMode7).px;
  EXPECT_EQ(h.ppu->hires_m7_lines[39], 1);
  h.ppu->hd_lookup = nullptr;
  const std::vector<uint32_t> plain = render_wide(h.ppu, 0).px;
  // Column x shows BG x = x + 3: tile column 0 of each tile at x = 5, 13, ...
  EXPECT_EQ(px[40 * 256 + 5], 0x123456u);
  EXPECT_EQ(px[40 * 256 + 6], plain[40 * 256 + 6]);  // texel without bit 31: native pixel kept
  EXPECT_GT(log.queries, 224 * 200);
  EXPECT_EQ(log.last.line_serial, h.ppu->hd_line_serial);
  EXPECT_EQ(log.last.frame_serial, 1u);
  // The last query is column 255 of line 224: BG x 258, tile column 32 (map
  // column 0 of the right screen, digit 0, tile 1), pixel 2 of row 0.
  EXPECT_EQ(log.last.tile_word, 0x2000 + 1 * 16);
  EXPECT_EQ(log.last.col, 2);
  EXPECT_EQ(log.last.row, 0);
  EXPECT_EQ(log.last.palette_base, ((32 >> 4) + (224 >> 6)) % 8 * 16);
  // The 4x rows of a replaced line: replaced pixels as 4x4 blocks of the 4x texel.
  EXPECT_EQ(big[size_t(4 * 39 + 2) * 1024 + 4 * 5 + 1], 0xABCDEFu);
  EXPECT_EQ(big[size_t(4 * 39) * 1024 + 4 * 7], plain[39 * 256 + 7]);
}

TEST(ComposeEdge, Mode2CaptureRecordsTheNativeLayer) {
  for (const uint8_t mode : {uint8_t(1), uint8_t(2)}) {
    PpuHolder h;
    Builder b{h.ppu};
    b.w(0x05, mode);
    b.w(0x07, 0x04);
    b.w(0x08, 0x08);
    b.w(0x0B, 0x22);
    uint8_t px[64];
    std::memset(px, 4, sizeof px);
    b.tile(0x2000 + 16, 4, px);
    for (int i = 0; i < 64; i++) px[i] = (i & 1) ? 0 : 7;
    b.tile(0x2000 + 32, 4, px);
    for (int i = 0; i < 1024; i++) {
      b.vram_word(uint16_t(0x0400 + i), 1 | 3 << 10);
      b.vram_word(uint16_t(0x0800 + i), 2 | 5 << 10);
    }
    b.w(0x2C, 0x03);
    b.w(0x00, 0x0F);
    EXPECT_EQ(PpuSetMode2LayerCapture(h.ppu, 1), 2);  // BG2
    render(h.ppu, {}, kPpuRenderPerLayer);
    const uint8_t(*index)[256] = PpuGetMode2LayerCapture(h.ppu);
    const uint8_t(*palette)[256] = PpuGetMode2Bg1Palette(h.ppu);
    ASSERT_NE(index, nullptr);
    for (int x : {0, 1, 100, 255}) {
      EXPECT_EQ(index[50][x], (x & 1) ? 0 : 5 * 16 + 7) << "mode " << int(mode) << " x " << x;
      EXPECT_EQ(palette[50][x], 3 * 16) << "mode " << int(mode) << " x " << x;
    }
    PpuSetMode2LayerCapture(h.ppu, 0);  // BG1
    render(h.ppu, {}, kPpuRenderPerLayer);
    EXPECT_EQ(index[223][10], 3 * 16 + 4) << "mode " << int(mode);
  }
}

TEST(ComposeEdge, RasterLinesAreDrawnButNotLive) {
  PpuHolder h;
  Builder b{h.ppu};
  build_numbered_scene(b);
  std::vector<uint32_t> px(256 * 224, kSentinel);
  PpuBeginDrawing(h.ppu, px.data(), 256 * 4, kPpuRenderPerLayer);
  ppu_renderRasterLine(h.ppu, 0);
  ppu_renderRasterLine(h.ppu, 241);
  ppu_renderRasterLine(h.ppu, 60);
  EXPECT_EQ(px[58 * 256 + 10], kSentinel);
  EXPECT_NE(px[59 * 256 + 10], kSentinel);
  PpuBeginDrawing(h.ppu, nullptr, 0, 0);
}

}  // namespace
}  // namespace ppuscene
