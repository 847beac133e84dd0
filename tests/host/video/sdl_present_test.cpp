// The SDL back end on a real SDL window and renderer: the dummy video driver
// (no display needed) and, when the suite runs under a display server, a
// real X11 window. Known frames are presented and the render target is read
// back to check the fit rectangle, the nearest scaling, the black border and
// frame blending end to end; the renderer list is checked against SDL's own
// drivers.
#include <gtest/gtest.h>
#ifdef KESTRUNE_HAVE_ZLIB
#include <zlib.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/video/frame_blend.h"
#include "host/video/present.h"
#include "host/video/sdl_platform.h"
#include "host/video/sdl_renderer.h"

namespace {

// A 256 x 224 picture in four quadrants of known colours.
constexpr uint32_t kQuad[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00};

std::vector<uint32_t> Quadrants() {
  std::vector<uint32_t> f(256 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) f[y * 256 + x] = kQuad[(y >= 112) * 2 + (x >= 128)];
  return f;
}

class SdlPresent : public ::testing::Test {
 protected:
  // driver: "dummy" or "x11".
  void Open(const char *driver, int w, int h, int aspect) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ConfigClear();
    g_config.display_aspect = uint8_t(aspect);
    ASSERT_TRUE(PlatformSdlInit(true)) << PlatformSdlError();
    window_ = PlatformCreateWindow("present test", w, h, 0);
    ASSERT_NE(window_, nullptr) << PlatformSdlError();
    g_renderer_funcs = kSdlRendererFuncs;
    ASSERT_TRUE(g_renderer_funcs.Init(window_));
  }
  void TearDown() override {
    if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
    PlatformDestroyWindow(window_);
    PlatformSdlQuit();
    zazuro_frame_blend_destroy(g_blend);
    g_blend = nullptr;
  }
  // Presents through the table, reading the target back before SDL swaps.
  std::vector<uint32_t> PresentAndRead(const std::vector<uint32_t> &frame, int *ow, int *oh) {
    uint32_t *px;
    int pitch;
    std::vector<uint32_t> out;
    SdlRenderer_CaptureNextFrame(&out, ow, oh);
    g_renderer_funcs.BeginDraw(256, 224, &px, &pitch);
    EXPECT_NE(px, nullptr);
    if (px)
      for (int y = 0; y < 224; y++) memcpy(reinterpret_cast<uint8_t *>(px) + y * pitch, &frame[y * 256], 256 * 4);
    g_renderer_funcs.EndDraw();
    EXPECT_GT(*ow, 0) << "the target was not read back";
    return out;
  }
  void ExpectScaledQuadrants(const std::vector<uint32_t> &got, int ow, int oh, int x0, int y0, int w, int h) {
    // Centre of each quadrant, and points one output pixel either side of the
    // picture's edges: black border outside, picture inside.
    for (int q = 0; q < 4; q++) {
      const int x = x0 + (q % 2 ? 3 * w / 4 : w / 4), y = y0 + (q / 2 ? 3 * h / 4 : h / 4);
      EXPECT_EQ(got[y * ow + x] & 0xFFFFFF, kQuad[q]) << "quadrant " << q;
    }
    if (x0 > 0) {
      EXPECT_EQ(got[(oh / 4) * ow + x0 - 1] & 0xFFFFFF, 0u);
      EXPECT_EQ(got[(oh / 4) * ow + x0] & 0xFFFFFF, kQuad[0]);
      EXPECT_EQ(got[(oh / 4) * ow + x0 + w - 1] & 0xFFFFFF, kQuad[1]);
      EXPECT_EQ(got[(oh / 4) * ow + x0 + w] & 0xFFFFFF, 0u);
    }
  }
  SDL_Window *window_ = nullptr;
};

TEST_F(SdlPresent, DummyDriverFitsAndScalesAFrame) {
  const struct {
    int ow, oh, aspect;
    int want[4];
  } cases[] = {
      {512, 448, 1, {0, 0, 512, 448}},    // 8:7 at exactly twice
      {1280, 720, 0, {160, 0, 960, 720}},  // 4:3 in 720p: pillar boxes
      {640, 720, 1, {0, 80, 640, 560}},    // letter boxes
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.ow) + "x" + std::to_string(c.oh));
    Open("dummy", c.ow, c.oh, c.aspect);
    int w = 0, h = 0;
    ASSERT_TRUE(g_renderer_funcs.GetOutputSize(&w, &h));
    EXPECT_EQ(w, c.ow);
    EXPECT_EQ(h, c.oh);
    const std::vector<uint32_t> frame = Quadrants();
    std::vector<uint32_t> got;
    for (int i = 0; i < 3; i++) got = PresentAndRead(frame, &w, &h);
    int rect[4];
    SdlRenderer_PresentRect(rect);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), std::vector<int>(c.want, c.want + 4));
    ASSERT_EQ(int(got.size()), c.ow * c.oh);
    ExpectScaledQuadrants(got, c.ow, c.oh, c.want[0], c.want[1], c.want[2], c.want[3]);
    if (c.want[1] > 0) {
      EXPECT_EQ(got[(c.want[1] - 1) * c.ow + c.ow / 2] & 0xFFFFFF, 0u);
      EXPECT_EQ(got[c.want[1] * c.ow + c.ow / 4] & 0xFFFFFF, kQuad[0]);
    }
    TearDown();
    window_ = nullptr;
  }
}

TEST_F(SdlPresent, DummyDriverExactDoubleIsNearest) {
  Open("dummy", 512, 448, 1);
  // Single-pixel stripes survive a nearest 2x scale as 2-pixel stripes.
  std::vector<uint32_t> f(256 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) f[y * 256 + x] = (x + y) % 2 ? 0x00FFFFFF : 0x00000000;
  int w, h;
  const std::vector<uint32_t> got = PresentAndRead(f, &w, &h);
  ASSERT_EQ(w, 512);
  int wrong = 0;
  for (int y = 0; y < 448; y++)
    for (int x = 0; x < 512; x++) wrong += (got[y * 512 + x] & 0xFFFFFF) != f[(y / 2) * 256 + x / 2];
  EXPECT_EQ(wrong, 0);
}

TEST_F(SdlPresent, PresentPictureBlendsAndLogs) {
  const std::string log = testing::TempDir() + "/presents.csv";
  std::remove(log.c_str());
  setenv("KESTRUNE_PRESENT_LOG", log.c_str(), 1);
  Open("dummy", 512, 448, 1);
  g_config.frame_blend = 1;
  g_blend = zazuro_frame_blend_create();
  const std::vector<uint32_t> black(256 * 224, 0), white(256 * 224, 0x00FFFFFF), grey(256 * 224, 0x00808080);
  int w, h;
  const struct {
    const std::vector<uint32_t> *frame;
    uint32_t emulated, want;
  } steps[] = {
      {&black, 1, 0x000000},
      {&white, 2, 0x7F7F7F},  // blended with the black before it
      // The same emulated frame again: a holding blend against the stored
      // white, which stays stored ...
      {&grey, 2, 0xBFBFBF},
      // ... so the next frame still blends with white.
      {&black, 3, 0x7F7F7F},
  };
  for (const auto &s : steps) {
    g_present_frame = s.emulated;
    std::vector<uint32_t> got;
    SdlRenderer_CaptureNextFrame(&got, &w, &h);
    PresentPicture(s.frame->data(), 256, 224, 256 * 4);
    ASSERT_EQ(got.size(), size_t(512 * 448));
    EXPECT_EQ(got[100 * 512 + 100] & 0xFFFFFF, s.want) << "frame " << s.emulated;
  }
  unsetenv("KESTRUNE_PRESENT_LOG");
  std::ifstream in(log);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "present,frame,alpha,crc32,luma");
#ifdef KESTRUNE_HAVE_ZLIB
  // The CRC field is the bare CRC-32 register step over the presented bytes,
  // started from 0 (no initial or final complement): zlib's CRC taken from
  // an all-ones start and complemented is the same step.
  const std::vector<uint32_t> half(256 * 224, 0x007F7F7F);
  char want[16];
  snprintf(want, sizeof want, "%08lx", ~crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef *>(black.data()), 256 * 224 * 4) & 0xFFFFFFFFul);
  EXPECT_EQ(lines[1].substr(lines[1].find(",0.0000,") + 8, 8), want);
  snprintf(want, sizeof want, "%08lx", ~crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef *>(half.data()), 256 * 224 * 4) & 0xFFFFFFFFul);
  EXPECT_EQ(lines[2].substr(lines[2].find(",0.0000,") + 8, 8), want);
#endif
  EXPECT_EQ(lines[1].substr(0, 4), "0,1,");
  EXPECT_EQ(lines[2].substr(0, 4), "1,2,");
  EXPECT_NE(lines[1].find(",0.000"), std::string::npos);
  EXPECT_NE(lines[2].find(",127.000"), std::string::npos);
  EXPECT_NE(lines[3].find(",191.000"), std::string::npos);
  EXPECT_EQ(lines[4].substr(0, 4), "3,3,");
}

TEST_F(SdlPresent, RendererListFollowsSdlDrivers) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ConfigClear();
  ASSERT_GE(RendererCount(), 3);
  EXPECT_STREQ(RendererId(0), "auto");
  EXPECT_STREQ(RendererId(1), "opengl");
  int software = -1;
  for (int i = 2; i < RendererCount(); i++) {
    EXPECT_STRNE(RendererId(i), "opengl");
    EXPECT_STRNE(RendererId(i), "opengles2");
    if (std::string(RendererId(i)) == "software") software = i;
  }
  ASSERT_GE(software, 2);
  EXPECT_STREQ(RendererLabels()[software], "Software");
  EXPECT_STREQ(RendererLabels()[1], "OpenGL");

  const struct {
    const char *renderer;
    int output_method, mode7;
    int apply;  // index to apply, -1: the choice
    const char *want_id;
    int want_method;
    bool warns;
  } cases[] = {
      {"metal", 0, 0, -1, "auto", 0, true},
      {"", 2, 0, -1, "opengl", 2, false},
      {"", 1, 0, -1, "software", 1, false},
      {"", 0, 1, -1, "auto", 2, false},   // auto with mode 7 presents through OpenGL
      {"", 0, 0, 12, "auto", 0, false},   // out of range applies entry 0
      {"", 0, 0, -5, "auto", 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.renderer);
    ConfigClear();
    snprintf(g_config.renderer, sizeof g_config.renderer, "%s", c.renderer);
    g_config.output_method = uint8_t(c.output_method);
    g_config.mode7_enabled = uint8_t(c.mode7);
    testing::internal::CaptureStderr();
    const int index = c.apply == -1 ? RendererChoice() : c.apply;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!err.empty(), c.warns) << err;
    if (c.warns)
      EXPECT_EQ(err, std::string("[video] Renderer '") + c.renderer + "' is not available in this build; using Auto\n");
    RendererApply(index);
    EXPECT_STREQ(g_config.renderer, c.want_id);
    EXPECT_EQ(g_config.output_method, c.want_method);
  }
}

// Under a display server (the suite's Xvfb run sets KESTRUNE_TEST_X11): a
// real X11 window, its renderer's picture read back and scaled down again.
TEST_F(SdlPresent, X11WindowShowsTheFrame) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  Open("x11", 768, 672, 1);
  const std::vector<uint32_t> frame = Quadrants();
  int w = 0, h = 0;
  std::vector<uint32_t> got;
  for (int i = 0; i < 3; i++) got = PresentAndRead(frame, &w, &h);
  ASSERT_EQ(w, 768);
  ASSERT_EQ(h, 672);
  // Three times in each direction: every third output pixel scaled back
  // equals the source pixel.
  int wrong = 0;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) wrong += (got[(3 * y + 1) * 768 + 3 * x + 1] & 0xFFFFFF) != frame[y * 256 + x];
  EXPECT_EQ(wrong, 0);
  EXPECT_STREQ(PlatformVideoDriver(), "x11");
}

}  // namespace
