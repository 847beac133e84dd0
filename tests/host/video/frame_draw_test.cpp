// The frame drawing between the PPU's picture and the renderer table, with a
// recording renderer in place of SDL and no machine: the picture sizes the
// game's hooks may ask for, the geometry copy, the resolution factor, the
// staged pass with its frozen copy, and a live canvas out of range.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/config/config.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_draw.h"
#include "host/video/present.h"
#include "host/video/sdl_renderer.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "snes/ppu/ppu.h"
#include "video/hd/hd_fx.h"

namespace {

// The renderer: one surface of the asked size, counted calls.
struct Recorder {
  std::vector<uint32_t> surface;
  int w = 0, h = 0, begins = 0, ends = 0;
  bool give_pixels = true;
};
Recorder s_rec;

bool RecOutput(int *w, int *h) {
  *w = 1280;
  *h = 720;
  return true;
}
void RecBegin(int w, int h, uint32_t **pixels, int *pitch) {
  s_rec.begins++;
  s_rec.w = w;
  s_rec.h = h;
  *pitch = w * 4 + 64;  // wider than a row: rows must land at the pitch
  s_rec.surface.assign(size_t(w + 16) * h, 0xDEADBEEF);
  *pixels = s_rec.give_pixels ? s_rec.surface.data() : nullptr;
}
void RecEnd() { s_rec.ends++; }

// Pictures of a test game, set per case.
int s_prepare_w, s_prepare_h, s_geometry_w, s_geometry_h;
void Prepare(int, int, int *w, int *h) {
  *w = s_prepare_w;
  *h = s_prepare_h;
}
void Geometry(int, int, int *w, int *h) {
  *w = s_geometry_w;
  *h = s_geometry_h;
}
uint32_t s_canvas[4];
int s_canvas_w, s_canvas_h;
int Live(uint32_t **pixels, int *w, int *h) {
  *pixels = s_canvas;
  *w = s_canvas_w;
  *h = s_canvas_h;
  return 1;
}

class FrameDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigClear();
    saved_ = g_renderer_funcs;
    g_renderer_funcs = RendererFuncs{nullptr, nullptr, RecOutput, RecBegin, RecEnd, nullptr};
    s_rec = Recorder{};
    desc_ = GameHostDescriptor{};
    g_game = &desc_;
    ASSERT_EQ(g_ppu, nullptr) << "these cases run without a machine";
  }
  void TearDown() override {
    HdFx_Defaults(HdFx_Params());
    g_renderer_funcs = saved_;
    g_game = nullptr;
    g_snes_width = 256;
    g_snes_height = 224;
  }
  // The raster picture: each pixel names its own column and row.
  void FillRaster() {
    uint32_t *px = HostFramePixels();
    for (int y = 0; y < g_raster_height; y++)
      for (int x = 0; x < g_raster_width; x++) px[y * g_raster_width + x] = uint32_t(y) << 12 | uint32_t(x);
  }
  uint32_t At(int x, int y) const { return s_rec.surface[size_t(y) * (s_rec.w + 16) + x]; }
  RendererFuncs saved_;
  GameHostDescriptor desc_;
};

TEST_F(FrameDraw, PictureSizesFromTheHooksAreBounded) {
  const struct {
    bool widescreen;
    int prepare_w, prepare_h;
    int snes_w, snes_h, raster_w, side;
  } kCases[] = {
      {false, 256, 224, 256, 224, 256, 0},  {true, 432, 224, 432, 224, 432, 88},
      {true, 801, 224, 256, 224, 256, 0},   {false, 2048, 239, 2048, 239, 256, 0},
      {false, 2049, 0, 256, 224, 256, 0},   {true, 300, 241, 300, 224, 300, 22},
  };
  desc_.prepare_frame = Prepare;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.prepare_w);
    desc_.widescreen_capable = c.widescreen;
    s_prepare_w = c.prepare_w;
    s_prepare_h = c.prepare_h;
    PreparePpuFrame();
    EXPECT_EQ(g_snes_width, c.snes_w);
    EXPECT_EQ(g_snes_height, c.snes_h);
    EXPECT_EQ(g_raster_width, c.raster_w);
    EXPECT_EQ(g_ws_extra, c.side);
    EXPECT_EQ(g_ws_active, c.side != 0);
  }
  EXPECT_EQ(g_last_drawable_width, 1280);
}

TEST_F(FrameDraw, AGeometryOutOfRangeIsIgnoredAndAnotherIsCopiedCentred) {
  desc_.presentation_geometry = Geometry;
  s_geometry_w = 2049;
  s_geometry_h = 100;
  PreparePpuFrame();
  EXPECT_EQ(g_snes_width, 256) << "2,049 wide is refused";
  s_geometry_w = 260;
  s_geometry_h = 220;
  PreparePpuFrame();
  ASSERT_EQ(g_snes_width, 260);
  ASSERT_EQ(g_snes_height, 220);
  FillRaster();
  std::vector<uint32_t> out(260 * 220, 0xFFFFFFFF);
  RtlDrawPpuFrame(reinterpret_cast<uint8_t *>(out.data()), 260 * 4);
  EXPECT_TRUE(g_custom_frame);
  // Wider than the raster by 4: two blank columns each side; shorter by 4:
  // the raster's rows 2..221 fill it.
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[2], (2u << 12) | 0u);
  EXPECT_EQ(out[257], (2u << 12) | 255u);
  EXPECT_EQ(out[258], 0u);
  EXPECT_EQ(out[219 * 260 + 2], (221u << 12) | 0u);
  // A destination row shorter than the presented width: nothing drawn.
  std::vector<uint32_t> narrow(259 * 220, 7);
  RtlDrawPpuFrame(reinterpret_cast<uint8_t *>(narrow.data()), 259 * 4);
  EXPECT_EQ(narrow[0], 7u);
}

TEST_F(FrameDraw, TheFourTimesPathNeedsHiresMode7AndNoShaderOrGeometry) {
  const uint32_t m7 = kPpuRenderHiresMode7;
  const struct {
    int s;
    uint32_t flags;
    bool shader, line, fx, geometry;
    int f;
  } kCases[] = {
      {1, m7, false, true, false, false, 4}, {1, m7, false, false, true, false, 4},
      {1, m7, false, false, false, false, 1}, {2, m7, false, true, false, false, 1},
      {1, 0, false, true, false, false, 1},  {1, m7, true, true, false, false, 1},
      {1, m7, false, true, false, true, 1},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(FrameResolutionFactor(c.s, c.flags, c.shader, c.line, c.fx, c.geometry), c.f)
        << c.s << " " << c.flags << " " << c.shader << c.line << c.fx << c.geometry;
}

TEST_F(FrameDraw, APassDrawsAtTheRenderersPitchAndKeepsAFrozenCopy) {
  PreparePpuFrame();
  FillRaster();
  DrawPpuFrameWithPerf();
  ASSERT_EQ(s_rec.begins, 1);
  EXPECT_EQ(s_rec.ends, 1);
  EXPECT_EQ(s_rec.w, 256);
  EXPECT_EQ(s_rec.h, 224);
  EXPECT_EQ(At(5, 7), (7u << 12) | 5u);
  EXPECT_EQ(At(255, 223), (223u << 12) | 255u);
  EXPECT_EQ(At(256, 0), 0xDEADBEEF) << "the pitch's slack is left alone";
  ASSERT_NE(g_frozen_frame, nullptr);
  EXPECT_EQ(g_frozen_w, 256);
  EXPECT_EQ(g_frozen_h, 224);
  EXPECT_EQ(0, std::memcmp(g_frozen_frame, HostFramePixels(), 256 * 224 * 4));

  // No surface: the pass ends after EndDraw and nothing else happens.
  s_rec.give_pixels = false;
  HostFramePixels()[0] = 0x123;
  DrawPpuFrameWithPerf();
  EXPECT_EQ(s_rec.ends, 2);
  EXPECT_NE(g_frozen_frame[0], 0x123u);
}

TEST_F(FrameDraw, ALiveCanvasOutOfRangeLeavesTheNormalFrame) {
  g_config.lumerai_layout = 1;
  desc_.lumerai_live = Live;
  PreparePpuFrame();
  FillRaster();
  for (auto size : {std::pair{1345, 100}, std::pair{100, 241}}) {
    s_canvas_w = size.first;
    s_canvas_h = size.second;
    DrawPpuFrameWithPerf();
    EXPECT_EQ(s_rec.w, 256);
    EXPECT_EQ(At(3, 4), (4u << 12) | 3u);
  }
  // A canvas in range: "dual" puts it beside the picture.
  s_canvas_w = 2;
  s_canvas_h = 2;
  DrawPpuFrameWithPerf();
  EXPECT_EQ(s_rec.w, 258);
  EXPECT_EQ(s_rec.h, 224);
}

// Saturation 0 turns the flat colour (200, 100, 50) into its luminance
// (100*183 + 50*19 + 200*54) >> 8 = 117 on the drawn frame and its frozen
// copy; a geometry hook that changes the presented size leaves the effects out.
TEST_F(FrameDraw, HdPostEffectsApplyUnlessTheGeometryDiffers) {
  ASSERT_TRUE(HdFx_Set(HdFx_Params(), "saturation", 0));
  for (bool geometry : {false, true}) {
    desc_.presentation_geometry = geometry ? Geometry : nullptr;
    s_geometry_w = 260;
    s_geometry_h = 224;
    PreparePpuFrame();
    uint32_t *px = HostFramePixels();
    for (int i = 0; i < g_raster_width * g_raster_height; i++) px[i] = 0xC86432;
    DrawPpuFrameWithPerf();
    const uint32_t want = geometry ? 0xC86432 : 0x757575;
    EXPECT_EQ(At(2, 0), want) << geometry;
    EXPECT_EQ(At(200, 223), want) << geometry;
    if (!geometry) EXPECT_EQ(g_frozen_frame[5], want);
  }
}

}  // namespace
