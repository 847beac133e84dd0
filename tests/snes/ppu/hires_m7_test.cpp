// Hi-res mode 7: the 4x buffer against the 1x picture of the same plane, the
// worker threads against inline rendering, the queue's limits, the outside-
// of-plane modes and the host bindings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "snes/ppu/hires_m7_scene.h"
#include "snes/ppu/ppu_hires_m7.h"

namespace {

using hiresscene::Mode7Setup;

// A frame buffer, a 4x buffer and a PPU with the plane loaded.
struct Scene {
  static constexpr int kLines = 224;
  ppuscene::PpuHolder holder;
  Ppu *ppu = holder.ppu;
  int side = 0;
  int width = 256;
  std::vector<uint32_t> frame;
  std::vector<uint32_t> hires;
  uint32_t hires_pitch = 0;

  explicit Scene(int side_max = 0) : side(side_max), width(256 + 2 * side_max) {
    hiresscene::build_plane(ppu);
    frame.assign(size_t(width) * kLines, 0);
    hires_pitch = uint32_t(4 * width);
    hires.assign(size_t(hires_pitch) * 4 * kLines, 0xDEADBEEF);
    PpuSetHiresMode7Buffer(ppu, hires.data(), hires_pitch);
  }
  ~Scene() {
    PpuHiresFlush();
    PpuSetHiresMode7Buffer(ppu, nullptr, 0);
  }

  uint32_t *row(int n) { return &frame[size_t(n - 1) * width]; }
  uint32_t hires_at(int n, int r, int x4) const { return hires[size_t(4 * (n - 1) + r) * hires_pitch + x4]; }

  // Draws the frame at 1x, queueing each line as the compositor does once
  // its BG1 pixels are in main_line, then completes the 4x jobs.
  void draw(const Mode7Setup &s) {
    hiresscene::set_mode7(ppu, s);
    PpuBeginDrawing(ppu, frame.data(), uint32_t(width * 4), kPpuRenderHiresMode7);
    for (int n = 0; n <= kLines; n++) {
      ppu_runLine(ppu, n);
      if (n == 0) continue;
      hiresscene::fill_main_line(ppu, row(n), width, side);
      EXPECT_TRUE(PpuQueueHiresMode7Line(ppu, n)) << n;
    }
    PpuHiresFlush();
  }
};

inline int clip11(int d) { return (d & 0x3FF) - ((d & 0x2000) ? 1024 : 0); }

// Plane point (1/256 texel) of screen point (u, y) under a setup.
void plane_point(const Mode7Setup &s, double u, double y, double *px, double *py) {
  const int hs = clip11(s.hofs - s.x0), vs = clip11(s.vofs - s.y0);
  *px = s.a * (u + hs) + s.b * (y + vs) + 256.0 * s.x0;
  *py = s.c * (u + hs) + s.d * (y + vs) + 256.0 * s.y0;
}

// 4x texels that are not the plane at their own point: sub-pixel (q, r) of
// pixel x on line n lies at x + q/4, n + r/4; a flip mirrors whole pixels,
// so the sub-samples walk back through the mirrored pixel from its far quarter.
int plane_mismatches(const Scene &scene, const Mode7Setup &s) {
  const bool hflip = s.m7sel & 1, vflip = s.m7sel & 2;
  int bad = 0;
  for (int n = 1; n <= Scene::kLines; n++)
    for (int x = 0; x < 256; x++)
      for (int r = 0; r < 4; r++)
        for (int q = 0; q < 4; q++) {
          const double u = hflip ? 255 - x + (3 - q) / 4.0 : x + q / 4.0;
          const double y = vflip ? 255 - n + (3 - r) / 4.0 : n + r / 4.0;
          double px, py;
          plane_point(s, u, y, &px, &py);
          const uint8_t want = hiresscene::plane_colour(int64_t(std::floor(px / 256)), int64_t(std::floor(py / 256)));
          bad += scene.hires_at(n, r, 4 * x + q) != hiresscene::xrgb_of_index(want);
        }
  return bad;
}

TEST(HiresMode7, IdentityMatrixGivesTheUpscaledPicture) {
  struct Row {
    const char *what;
    Mode7Setup s;
  };
  Row rows[4];
  rows[0] = {"centred", Mode7Setup{}};
  rows[1] = {"scrolled", Mode7Setup{}};
  rows[1].s.hofs = 37;
  rows[1].s.vofs = -20;
  rows[2] = {"flipped horizontally", Mode7Setup{}};
  rows[2].s.m7sel = 1;
  rows[3] = {"flipped both ways", Mode7Setup{}};
  rows[3].s.m7sel = 3;
  rows[3].s.hofs = 300;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scene scene;
    scene.draw(row.s);
    EXPECT_TRUE(PpuFrameHasHiresMode7(scene.ppu, 224));
    int bad = 0;
    for (int n = 1; n <= Scene::kLines; n++)
      for (int x = 0; x < 256; x++)
        for (int r = 0; r < 4; r++)
          for (int s = 0; s < 4; s++) bad += scene.hires_at(n, r, 4 * x + s) != scene.row(n)[x];
    EXPECT_EQ(bad, 0);
  }
}

// Through the per-layer compositor, which queues the jobs itself from the
// BG1 pixels its drawers leave in main_line: every texel is re-rendered from
// the plane (a copy of the native pixel would miss wherever a pixel's
// sub-samples cross into another block).
TEST(HiresMode7, CompositorQueuesItsMode7Lines) {
  Mode7Setup s;
  s.a = 181;  // 45 degrees
  s.b = 181;
  s.c = -181;
  s.d = 181;
  s.hofs = -21;
  s.vofs = 5;
  Scene scene;
  hiresscene::set_mode7(scene.ppu, s);
  PpuBeginDrawing(scene.ppu, scene.frame.data(), 256 * 4, kPpuRenderPerLayer | kPpuRenderHiresMode7);
  for (int n = 0; n <= Scene::kLines; n++) ppu_runLine(scene.ppu, n);
  EXPECT_EQ(ppu_hires_m7_queued(), Scene::kLines);
  PpuHiresFlush();
  EXPECT_EQ(plane_mismatches(scene, s), 0);
  PpuBeginDrawing(scene.ppu, nullptr, 0, 0);
}

// Every 4x texel is the plane at its own point: sub-pixel (s, r) of pixel p
// on line n lies at p + s/4, n + r/4, mapped by the matrix about the centre.
// The 1x picture samples the same plane, but the console truncates three of
// its products to a quarter texel each, so its sampling point lies up to
// 3 x 63/256 texel before the exact one in X and in Y. The comparison:
// each 1x pixel shows the plane at a corner of that error box, and the 4x
// picture downsampled at the sub-sample on each pixel's exact sampling point
// matches the 1x picture except where a block edge passes through the box;
// with 32-texel blocks that is under 2 x 0.74 / 32 of the pixels (4.6%).
TEST(HiresMode7, RotationSamplesTheSamePlaneFinely) {
  Mode7Setup s;
  s.a = 222;  // 30 degrees, scale 1
  s.b = 128;
  s.c = -128;
  s.d = 222;
  s.hofs = 13;
  s.vofs = -7;
  struct Row {
    const char *what;
    uint8_t m7sel;
  };
  const Row rows[] = {{"plain", 0}, {"flipped", 3}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    s.m7sel = row.m7sel;
    Scene scene;
    scene.draw(s);
    const bool hflip = row.m7sel & 1, vflip = row.m7sel & 2;
    int box_bad = 0, downsample_differs = 0;
    for (int n = 1; n <= Scene::kLines; n++) {
      for (int x = 0; x < 256; x++) {
        double px, py;
        plane_point(s, hflip ? 255 - x : x, vflip ? 255 - n : n, &px, &py);
        bool found = false;
        for (double ex : {0.0, 189.0})
          for (double ey : {0.0, 189.0}) {
            const uint8_t c = hiresscene::plane_colour(int64_t(std::floor((px - ex) / 256)),
                                                       int64_t(std::floor((py - ey) / 256)));
            found = found || hiresscene::xrgb_of_index(c) == scene.row(n)[x];
          }
        box_bad += !found;
        // The sub-sample at the console's own sampling point of the pixel.
        downsample_differs += scene.hires_at(n, vflip ? 3 : 0, 4 * x + (hflip ? 3 : 0)) != scene.row(n)[x];
      }
    }
    const int exact_bad = plane_mismatches(scene, s);
    EXPECT_EQ(exact_bad, 0);
    EXPECT_EQ(box_bad, 0);
    EXPECT_GT(downsample_differs, 0);  // the two samplings really differ somewhere
    EXPECT_LT(downsample_differs, 256 * 224 * 5 / 100);
  }
}

TEST(HiresMode7, WorkersAndInlineRenderTheSame) {
  Mode7Setup s;
  s.a = 300;
  s.b = -90;
  s.c = 90;
  s.d = 300;
  s.hofs = 500;
  s.vofs = 77;
  ppu_hires_m7_set_inline(true);
  Scene alone(32);
  alone.ppu->side_max = alone.ppu->extent_left = alone.ppu->extent_right = 32;
  alone.ppu->side_left = alone.ppu->side_right = 32;
  alone.draw(s);
  ppu_hires_m7_set_inline(false);
  Scene threaded(32);
  threaded.ppu->side_max = threaded.ppu->extent_left = threaded.ppu->extent_right = 32;
  threaded.ppu->side_left = threaded.ppu->side_right = 32;
  for (int frame = 0; frame < 3; frame++) {
    std::fill(threaded.hires.begin(), threaded.hires.end(), 0xDEADBEEF);
    threaded.draw(s);
    EXPECT_TRUE(threaded.hires == alone.hires) << "frame " << frame;
  }
  // The side space is part of each job: its texels are written too.
  EXPECT_NE(alone.hires_at(100, 0, 0), 0xDEADBEEFu);
  EXPECT_EQ(ppu_hires_m7_queued(), 0);
}

TEST(HiresMode7, QueueTakesAtMost240LinesAndNoWideSideSpace) {
  ppuscene::PpuHolder holder;
  Ppu *ppu = holder.ppu;
  std::vector<uint32_t> frame(256 * 240), hires(1024 * 960);
  hiresscene::set_mode7(ppu, Mode7Setup{});
  PpuBeginDrawing(ppu, frame.data(), 1024, kPpuRenderHiresMode7);
  PpuSetHiresMode7Buffer(ppu, hires.data(), 1024);
  for (int n = 1; n <= 240; n++) ASSERT_TRUE(PpuQueueHiresMode7Line(ppu, n));
  EXPECT_FALSE(PpuQueueHiresMode7Line(ppu, 1));  // the queue is full
  EXPECT_EQ(ppu_hires_m7_queued(), 240);
  PpuHiresFlush();
  EXPECT_EQ(ppu_hires_m7_queued(), 0);
  EXPECT_TRUE(PpuQueueHiresMode7Line(ppu, 1));
  for (int n : {0, 241, -1}) EXPECT_FALSE(PpuQueueHiresMode7Line(ppu, n));
  PpuHiresFlush();

  // Each condition of the compositor's step, one at a time.
  std::memset(ppu->hires_m7_lines, 0, sizeof ppu->hires_m7_lines);
  ppu->r.bgmode = 1;
  EXPECT_FALSE(PpuQueueHiresMode7Line(ppu, 5));
  ppu->r.bgmode = 7;
  ppu->render_flags = 0;
  EXPECT_FALSE(PpuQueueHiresMode7Line(ppu, 5));
  ppu->render_flags = kPpuRenderHiresMode7;
  std::vector<uint32_t> wide(size_t(256 + 2 * 65) * 240), wide_hires(size_t(4 * (256 + 2 * 65)) * 960);
  PpuBeginDrawing(ppu, wide.data(), (256 + 2 * 65) * 4, kPpuRenderHiresMode7);
  PpuSetHiresMode7Buffer(ppu, wide_hires.data(), 4 * (256 + 2 * 65));
  ppu->side_max = 65;
  EXPECT_FALSE(PpuQueueHiresMode7Line(ppu, 5));
  EXPECT_FALSE(PpuFrameHasHiresMode7(ppu, 240));
  ppu->side_max = 64;
  PpuSetHiresMode7Buffer(ppu, hires.data(), 1024);  // rows too short for 384 pixels
  EXPECT_FALSE(PpuQueueHiresMode7Line(ppu, 5));
  PpuSetHiresMode7Buffer(ppu, nullptr, 0);
  EXPECT_FALSE(PpuQueueHiresMode7Line(ppu, 5));
  EXPECT_FALSE(PpuFrameHasHiresMode7(ppu, 240));
  PpuBeginDrawing(ppu, nullptr, 0, 0);
}

// One crafted line: every column shows BG1 colour 5 (so each is re-rendered)
// and the matrix reaches outside the 1024 x 1024 plane on the left.
TEST(HiresMode7, OutsideThePlane) {
  struct Row {
    const char *what;
    uint8_t m7sel;
    uint8_t outside_index;  // 0: the native pixel
  };
  const Row rows[] = {{"wrap", 0x00, 0}, {"transparent outside", 0x80, 0}, {"tile 0 outside", 0xC0, 9}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ppuscene::PpuHolder holder;
    Ppu *ppu = holder.ppu;
    hiresscene::build_plane(ppu);
    Mode7Setup s;
    s.m7sel = row.m7sel;
    s.x0 = 0;
    s.hofs = -64;  // columns 0..63 lie left of the plane
    hiresscene::set_mode7(ppu, s);
    std::vector<uint32_t> frame(256 * 10), hires(1024 * 40, 0);
    const uint32_t native = hiresscene::xrgb_of_index(5);
    for (uint32_t &p : frame) p = native;
    PpuBeginDrawing(ppu, frame.data(), 1024, kPpuRenderHiresMode7);
    PpuSetHiresMode7Buffer(ppu, hires.data(), 1024);
    for (int j = 0; j < 256; j++) ppu->main_line[kPpuLineOrigin + j] = 0x1005;
    ASSERT_TRUE(PpuQueueHiresMode7Line(ppu, 3));
    PpuHiresFlush();
    const uint32_t *r0 = &hires[size_t(8) * 1024];
    const uint32_t outside = row.outside_index ? hiresscene::xrgb_of_index(row.outside_index) : native;
    // Line 3 samples Y = 3; column 10 lies at X = -54, inside only when the plane wraps (X 970).
    const uint32_t wrapped = hiresscene::xrgb_of_index(hiresscene::plane_colour(970, 3));
    const uint32_t want_left = row.m7sel & 0x80 ? outside : wrapped;
    for (int s4 = 0; s4 < 4; s4++) EXPECT_EQ(r0[40 + s4], want_left);
    // Column 100 (X = 36) is inside the plane in every mode.
    EXPECT_EQ(r0[400], hiresscene::xrgb_of_index(hiresscene::plane_colour(36, 3)));
    PpuSetHiresMode7Buffer(ppu, nullptr, 0);
    PpuBeginDrawing(ppu, nullptr, 0, 0);
  }
}

TEST(HiresMode7, MaskKeepsNativePixelsWhereColourMathOrOtherLayersShow) {
  ppuscene::PpuHolder holder;
  Ppu *ppu = holder.ppu;
  hiresscene::build_plane(ppu);
  hiresscene::set_mode7(ppu, Mode7Setup{});
  std::vector<uint32_t> frame(256 * 4), hires(1024 * 16, 0);
  for (int j = 0; j < 256; j++) frame[j] = 0x00ABCDEF;  // not BG1's colour anywhere...
  PpuBeginDrawing(ppu, frame.data(), 1024, kPpuRenderHiresMode7);
  PpuSetHiresMode7Buffer(ppu, hires.data(), 1024);
  for (int j = 0; j < 256; j++) ppu->main_line[kPpuLineOrigin + j] = 0x1000 | 30;
  ppu->main_line[kPpuLineOrigin + 7] = 0x041E;  // a sprite pixel
  frame[50] = hiresscene::xrgb_of_index(30);     // ...except column 50
  frame[7] = hiresscene::xrgb_of_index(30);
  ASSERT_TRUE(PpuQueueHiresMode7Line(ppu, 1));
  PpuHiresFlush();
  EXPECT_EQ(hires[4 * 3], 0x00ABCDEFu);  // colour math changed it: native
  EXPECT_EQ(hires[4 * 7], frame[7]);     // sprite: native
  // Column 50 is re-rendered from the plane: texel (50 - 128 + 128, 1 - 112 + 112).
  EXPECT_EQ(hires[4 * 50 + 1024 * 2 + 3], hiresscene::xrgb_of_index(hiresscene::plane_colour(50, 1)));
  // BG1 off the main screen, or under mosaic: nothing is re-rendered.
  for (int variant = 0; variant < 2; variant++) {
    std::fill(hires.begin(), hires.end(), 0);
    if (variant == 0) ppu->r.tm = 0;
    if (variant == 1) {
      ppu->r.tm = 1;
      ppu->r.mosaic = 0x31;
    }
    ASSERT_TRUE(PpuQueueHiresMode7Line(ppu, 1));
    PpuHiresFlush();
    EXPECT_EQ(hires[4 * 50], frame[50]) << variant;
  }
  PpuSetHiresMode7Buffer(ppu, nullptr, 0);
  PpuBeginDrawing(ppu, nullptr, 0, 0);
}

TEST(HiresMode7, RebindingTheBufferFinishesQueuedJobs) {
  ppuscene::PpuHolder holder;
  Ppu *ppu = holder.ppu;
  hiresscene::set_mode7(ppu, Mode7Setup{});
  std::vector<uint32_t> frame(256 * 4, 0x123456), first(1024 * 16, 0), second(1024 * 16, 0);
  PpuBeginDrawing(ppu, frame.data(), 1024, kPpuRenderHiresMode7);
  PpuSetHiresMode7Buffer(ppu, first.data(), 1024);
  ASSERT_TRUE(PpuQueueHiresMode7Line(ppu, 2));
  PpuSetHiresMode7Buffer(ppu, second.data(), 1024);
  EXPECT_EQ(ppu_hires_m7_queued(), 0);
  EXPECT_EQ(first[1024 * 4], 0x123456u);
  EXPECT_EQ(second[1024 * 4], 0u);
  PpuSetHiresMode7Buffer(ppu, nullptr, 0);
  EXPECT_EQ(ppu->hires_m7_pitch, 0u);
  PpuBeginDrawing(ppu, nullptr, 0, 0);
}

TEST(HiresMode7, LineZeroCompletesThePreviousFramesJobs) {
  ppuscene::PpuHolder holder;
  Ppu *ppu = holder.ppu;
  hiresscene::set_mode7(ppu, Mode7Setup{});
  std::vector<uint32_t> frame(256 * 4, 0x654321), hires(1024 * 16, 0);
  PpuBeginDrawing(ppu, frame.data(), 1024, kPpuRenderHiresMode7);
  PpuSetHiresMode7Buffer(ppu, hires.data(), 1024);
  ASSERT_TRUE(PpuQueueHiresMode7Line(ppu, 1));
  ppu_runLine(ppu, 0);
  EXPECT_EQ(ppu_hires_m7_queued(), 0);
  EXPECT_EQ(hires[0], 0x654321u);
  PpuSetHiresMode7Buffer(ppu, nullptr, 0);
  PpuBeginDrawing(ppu, nullptr, 0, 0);
}

TEST(HiresBindings, SurfaceAndLineFlags) {
  ppuscene::PpuHolder holder;
  Ppu *ppu = holder.ppu;
  std::vector<uint32_t> surface(1344 * 240);
  struct Row {
    uint32_t pitch;
    bool ok;
  };
  const Row rows[] = {{1024, true}, {1026, false}, {1020, false}, {5376, true}, {5380, false}, {2048, true}};
  for (const Row &row : rows) {
    EXPECT_EQ(PpuBindHiresSurface(ppu, surface.data(), row.pitch), row.ok) << row.pitch;
    if (row.ok) {
      EXPECT_EQ(ppu->hires_surface_pitch, row.pitch);
    }
  }
  EXPECT_FALSE(PpuBindHiresSurface(nullptr, surface.data(), 1024));
  ppu->hires_lines[0] = 1;  // stands for line 240
  ppu->hires_lines[7] = 1;
  ppu->hires_frame = 1;
  EXPECT_TRUE(PpuHiresLine(ppu, 240));
  EXPECT_TRUE(PpuHiresLine(ppu, 7));
  EXPECT_FALSE(PpuHiresLine(ppu, 8));
  for (int n : {0, 241, -3}) EXPECT_FALSE(PpuHiresLine(ppu, n));
  EXPECT_TRUE(PpuHiresFrame(ppu));
  EXPECT_FALSE(PpuHiresFrame(nullptr));
  EXPECT_TRUE(PpuBindHiresSurface(ppu, nullptr, 1234));
  EXPECT_EQ(ppu->hires_surface, nullptr);
  EXPECT_EQ(ppu->hires_surface_pitch, 0u);
  EXPECT_FALSE(PpuHiresLine(ppu, 240));
  EXPECT_FALSE(PpuHiresFrame(ppu));

  ppu->hires_m7_lines[9] = 1;  // line 10
  EXPECT_FALSE(PpuFrameHasHiresMode7(ppu, 9));
  EXPECT_TRUE(PpuFrameHasHiresMode7(ppu, 10));
  EXPECT_TRUE(PpuFrameHasHiresMode7(ppu, 1000));
  EXPECT_FALSE(PpuFrameHasHiresMode7(ppu, 0));

  int ctx = 0;
  PpuSetHdLookup(ppu, nullptr, &ctx);
  EXPECT_EQ(ppu->hd_lookup_ctx, nullptr);
  auto hook = [](void *, const Ppu *, const PpuHdQuery *, PpuHdAnswer *) { return false; };
  PpuSetHdLookup(ppu, hook, &ctx);
  EXPECT_EQ(ppu->hd_lookup_ctx, &ctx);
  PpuSetHdEmissiveBuffer(ppu, surface.data());
  EXPECT_EQ(ppu->hd_emissive, surface.data());
  // A reset keeps what the host bound.
  ppu_reset(ppu);
  EXPECT_EQ(ppu->hd_lookup_ctx, &ctx);
  EXPECT_EQ(ppu->hd_emissive, surface.data());
}

}  // namespace
