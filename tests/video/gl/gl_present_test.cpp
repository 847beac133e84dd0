// The OpenGL back end on a real window under Xvfb: its context line, the
// same picture as SDL's renderer pixel for pixel, an OpenGL ES context, the
// scaling filters, and the screenshot key.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "host/bringup/screenshot_request.h"
#include "host/input/host_commands.h"
#include "host/input/sdl_input.h"
#include "host/config/config.h"
#include "host/config/keymap.h"
#include "host/services/process/host_process.h"
#include "host/video/present_geometry.h"
#include "host/video/sdl_platform.h"
#include "host/video/sdl_renderer.h"
#include "runtime/common/le.h"
#include "runtime/switches/switches.h"
#include "snes/hd/snes_hd_frame.h"
#include "support/test_support.h"
#include "video/gl/gl_fixture.h"
#include "video/gl/gl_services.h"
#include "video/gl/opengl_renderer.h"

namespace {

int CountDiffering(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return n;
}

TEST_F(GlWindow, NoFilterMatchesSdlPixelForPixel) {
  const struct {
    int w, h, aspect;
  } cases[] = {
      {768, 672, 1},   // 8:7 at exactly three times
      {512, 448, 1},   // twice
      {960, 720, 0},   // 4:3 at a fractional scale
      {1280, 720, 0},  // pillar boxes
      {640, 720, 1},   // letter boxes
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::vector<uint32_t> frame = DetailedFrame();
    ASSERT_TRUE(Open(false, c.w, c.h, c.aspect));
    std::vector<uint32_t> sdl;
    for (int i = 0; i < 2; i++) sdl = Present(frame);
    ASSERT_EQ(out_w_, c.w);
    ASSERT_EQ(out_h_, c.h);
    testing::internal::CaptureStderr();
    const bool opened = Open(true, c.w, c.h, c.aspect);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    EXPECT_EQ(err.rfind("[gl] context: ", 0), 0u) << err;
    EXPECT_NE(err.find("Core Profile"), std::string::npos) << err;
    std::vector<uint32_t> gl;
    for (int i = 0; i < 2; i++) gl = Present(frame);
    ASSERT_EQ(out_w_, c.w);
    ASSERT_EQ(out_h_, c.h);
    // Every pixel equal, and equal to the texel under its centre, but for
    // centres exactly on a texel seam at a fractional scale, where either
    // sampler may take either texel (SDL's renderer takes the one before
    // the seam across, GL's the one after it).
    const PresentRect r = PresentFitRect(c.w, c.h, 256, 224, 1, 0, false, c.aspect);
    int differing = 0, seam_differing = 0, not_exact = 0;
    for (int y = 0; y < c.h; y++) {
      for (int x = 0; x < c.w; x++) {
        const size_t i = size_t(y) * c.w + x;
        const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        const bool seam = inside && (OnSeam(x - r.x, 256, r.w) || OnSeam(y - r.y, 224, r.h));
        if (gl[i] != sdl[i]) (seam ? seam_differing : differing)++;
        const uint32_t want =
            inside ? frame[size_t((2 * (y - r.y) + 1) * 224 / (2 * r.h)) * 256 + (2 * (x - r.x) + 1) * 256 / (2 * r.w)]
                   : 0;
        not_exact += !seam && gl[i] != want;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(not_exact, 0);
    if (r.w % 256 == 0 && r.h % 224 == 0) EXPECT_EQ(seam_differing, 0);
  }
}

TEST_F(GlWindow, OpenGlEsContextPresentsTheSamePicture) {
  const std::vector<uint32_t> frame = DetailedFrame(7);
  ASSERT_TRUE(Open(true, 960, 720, 0));
  std::vector<uint32_t> desktop;
  for (int i = 0; i < 2; i++) desktop = Present(frame);
  testing::internal::CaptureStderr();
  const bool opened = Open(true, 960, 720, 0, true);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened);
  EXPECT_EQ(err.rfind("[gl] context: OpenGL ES 3.", 0), 0u) << err;
  std::vector<uint32_t> es;
  for (int i = 0; i < 2; i++) es = Present(frame);
  EXPECT_EQ(CountDiffering(es, desktop), 0);
}

}  // namespace

namespace {

// Shapes whose edges show what a filter does: a disc, a diagonal band and
// one-texel stripes on grey.
std::vector<uint32_t> ShapesFrame(int w = 256, int h = 224) {
  std::vector<uint32_t> f(size_t(w) * h, 0x00808080);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint32_t &p = f[size_t(y) * w + x];
      const int dx = x - 64, dy = y - 64;
      if (dx * dx + dy * dy < 40 * 40) p = 0x00E04020;
      if (x - y > 100 && x - y < 116) p = 0x00FFFFFF;
      if (y > 150 && y < 200 && x > 150 && x < 230 && x % 2) p = 0x00000000;
    }
  }
  return f;
}

// Distance of the output pixel centre p from the nearest texel seam, in
// output pixels, for n texels drawn d pixels wide.
double SeamDistance(int p, int n, int d) {
  const double t = (p + 0.5) * n / d;
  const double f = t - std::floor(t);
  return std::min(f, 1 - f) * d / n;
}

TEST_F(GlWindow, SharpAndSmoothFilters) {
  const std::vector<uint32_t> frame = ShapesFrame();
  ASSERT_TRUE(Open(true, 960, 720, 0));
  PresentFilter_Set(0);
  const std::vector<uint32_t> none = Present(frame);
  PresentFilter_Set(1);
  const std::vector<uint32_t> sharp = Present(frame);
  PresentFilter_Set(2);
  const std::vector<uint32_t> smooth = Present(frame);
  SaveForReview(none, "filter_none");
  SaveForReview(sharp, "filter_sharp");
  SaveForReview(smooth, "filter_smooth");
  // Sharp: the texel's own colour wherever the pixel is more than one pixel
  // from a seam; blends only within that band.
  int sharp_off = 0, blends = 0, blends_far = 0;
  for (int y = 0; y < 720; y++) {
    for (int x = 0; x < 960; x++) {
      const size_t i = size_t(y) * 960 + x;
      const bool far = SeamDistance(x, 256, 960) > 1.0 && SeamDistance(y, 224, 720) > 1.0;
      if (far) sharp_off += sharp[i] != none[i];
      if (sharp[i] != none[i]) {
        blends++;
        blends_far += far;
      }
    }
  }
  EXPECT_EQ(sharp_off, 0);
  EXPECT_GT(blends, 0) << "seams should blend";
  EXPECT_EQ(blends_far, 0);
  // Smooth: flat areas keep their colour, the disc's and the band's
  // staircases get in-between pixels, and the one-texel stripes (no edge to
  // follow) stay as they are.
  int smooth_changed = 0, changed_in_flat = 0;
  for (int y = 0; y < 720; y++) {
    for (int x = 0; x < 960; x++) {
      const size_t i = size_t(y) * 960 + x;
      if (smooth[i] == none[i]) continue;
      smooth_changed++;
      const int tx = int((x + 0.5) * 256 / 960), ty = int((y + 0.5) * 224 / 720);
      bool flat = true;
      for (int v = -2; v <= 2; v++)
        for (int u = -2; u <= 2; u++) {
          const int sx = std::clamp(tx + u, 0, 255), sy = std::clamp(ty + v, 0, 223);
          flat = flat && frame[size_t(sy) * 256 + sx] == frame[size_t(ty) * 256 + tx];
        }
      changed_in_flat += flat;
    }
  }
  EXPECT_GT(smooth_changed, 1000);
  EXPECT_EQ(changed_in_flat, 0);
  // Frames 641 or more pixels wide take the sharp filter instead.
  const std::vector<uint32_t> wide = ShapesFrame(642, 224);
  PresentFilter_Set(1);
  const std::vector<uint32_t> wide_sharp = Present(wide, 642, 224);
  PresentFilter_Set(2);
  const std::vector<uint32_t> wide_smooth = Present(wide, 642, 224);
  EXPECT_TRUE(wide_smooth == wide_sharp);
  PresentFilter_Set(0);
}

}  // namespace

namespace {

TEST_F(GlWindow, ScreenshotKeyWritesTheWindowAsBmp) {
  const std::string dir = testsupport::make_temp_dir();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  KeyBindingsReset();
  AddDefaultKeys();
  g_command_hooks.screenshot = RequestScreenshot;
  auto press = [] {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_PRINTSCREEN;
    e.key.keysym.sym = SDLK_PRINTSCREEN;
    SDL_PushEvent(&e);
    HostPumpEvents(nullptr, nullptr);
  };
  const std::vector<uint32_t> frame = DetailedFrame(9);
  int late_shots = 0;
  for (bool gles : {false, true}) {
    SCOPED_TRACE(gles ? "ES" : "desktop");
    ASSERT_TRUE(Open(true, 512, 448, 1, gles));
    Present(frame);
    // Names go by the second and are never reused: start in a new second.
    if (gles) usleep(1100000);
    const double first_press = MonotonicSeconds();
    press();
    testing::internal::CaptureStdout();
    const std::vector<uint32_t> shown = Present(frame);
    std::string out = testing::internal::GetCapturedStdout();
    // A second press within half a second is not another screenshot. The
    // check runs before the slow file checks below, and only when the presses
    // really were that close (a loaded machine can take longer to present).
    // (A second shot in the same second would also be refused a file name,
    // which the renderer reports on standard error.)
    press();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Present(frame);
    const std::string again_err = testing::internal::GetCapturedStderr();
    const std::string again = testing::internal::GetCapturedStdout();
    if (MonotonicSeconds() - first_press < 0.5)
      EXPECT_EQ(again + again_err, "");
    else if (again.rfind("Screenshot saved: ", 0) == 0)
      late_shots++;
    const std::string prefix = "Screenshot saved: screenshots/screenshot_";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    const std::string name = out.substr(18, out.find('\n') - 18);
    EXPECT_EQ(name.size(), std::string("screenshots/screenshot_20261217_040506.bmp").size()) << name;
    const std::string bmp = ReadText(name);
    ASSERT_EQ(bmp.size(), 54u + 512u * 448u * 4u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(le_load32(reinterpret_cast<const uint8_t *>(bmp.data()) + 18), 512u);
    EXPECT_EQ(le_load32(reinterpret_cast<const uint8_t *>(bmp.data()) + 22), 448u);
    EXPECT_EQ(le_load16(reinterpret_cast<const uint8_t *>(bmp.data()) + 28), 32u);
    // Rows bottom-up, each pixel B, G, R, A: the window as presented.
    int wrong = 0;
    for (int y = 0; y < 448; y++)
      for (int x = 0; x < 512; x++) {
        const uint32_t word =
            le_load32(reinterpret_cast<const uint8_t *>(bmp.data()) + 54 + (size_t(447 - y) * 512 + x) * 4);
        wrong += (word & 0xFFFFFF) != shown[size_t(y) * 512 + x];
      }
    EXPECT_EQ(wrong, 0);
    // An independent reader takes the file for the same picture.
    ASSERT_EQ(std::system(("convert '" + name + "' -depth 8 shot.ppm").c_str()), 0);
    const std::string ppm = ReadText("shot.ppm");
    ASSERT_EQ(ppm.rfind("P6\n512 448\n255\n", 0), 0u);
    int wrong_decoded = 0;
    for (size_t i = 0; i < 512 * 448; i++) {
      const uint8_t *rgb = reinterpret_cast<const uint8_t *>(ppm.data()) + 15 + 3 * i;
      wrong_decoded += (uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]) != shown[i];
    }
    EXPECT_EQ(wrong_decoded, 0);
    // The picture is the frame at twice its size.
    EXPECT_EQ(shown[size_t(2 * 150 + 1) * 512 + 2 * 200 + 1], frame[150 * 256 + 200]);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/screenshots"), {}), 2 + late_shots);
  // Without the OpenGL back end the request only says why not.
  usleep(600000);
  g_config.output_method = 0;
  testing::internal::CaptureStderr();
  HostScreenshotCommand(kCmdScreenshot);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
  g_command_hooks.screenshot = nullptr;
  ASSERT_EQ(chdir(cwd), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST_F(GlWindow, EnvironmentScreenshotsAndTheTriggerFile) {
  const std::string dir = testsupport::make_temp_dir();
  const std::string trigger = dir + "/trigger";
  setenv("KESTRUNE_GL_SCREENSHOT_TRIGGER", trigger.c_str(), 1);
  setenv("KESTRUNE_GL_SCREENSHOT", (dir + "/once.ppm").c_str(), 1);
  setenv("KESTRUNE_GL_SCREENSHOT_FRAME", "1000000", 1);
  switches_reload();
  ASSERT_TRUE(Open(true, 512, 448, 1));
  const std::vector<uint32_t> frame = DetailedFrame(11);
  Present(frame);
  EXPECT_FALSE(std::filesystem::exists(dir + "/once.ppm")) << "not before its frame";
  // The trigger file names the picture (a CR LF after the path is dropped)
  // and is deleted once read; it may fire again.
  for (const char *name : {"/first.ppm", "/second.ppm"}) {
    SCOPED_TRACE(name);
    WriteText(trigger, dir + name + "\r\n");
    testing::internal::CaptureStderr();
    const std::vector<uint32_t> shown = Present(frame);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[gl] screenshot 512x448 -> " + dir + name + " (frame "), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(trigger));
    const std::string ppm = ReadText(dir + name);
    ASSERT_EQ(ppm.size(), 15u + 512u * 448u * 3u);
    ASSERT_EQ(ppm.substr(0, 15), "P6\n512 448\n255\n");
    int wrong = 0;
    for (size_t i = 0; i < 512 * 448; i++) {
      const uint8_t *rgb = reinterpret_cast<const uint8_t *>(ppm.data()) + 15 + 3 * i;
      wrong += (uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]) != shown[i];
    }
    EXPECT_EQ(wrong, 0);
  }
  unsetenv("KESTRUNE_GL_SCREENSHOT_TRIGGER");
  unsetenv("KESTRUNE_GL_SCREENSHOT");
  unsetenv("KESTRUNE_GL_SCREENSHOT_FRAME");
  switches_reload();
  std::filesystem::remove_all(dir);
}

TEST_F(GlWindow, HdFrameWithoutAnHdRendererIsRefusedForGood) {
  ASSERT_TRUE(Open(true, 512, 448, 1));
  const std::vector<uint32_t> frame = DetailedFrame();
  // A frame that was never sealed cannot be drawn.
  SnesHdFrame *dummy = SnesHdFrameCreate(256, 224);
  ASSERT_NE(dummy, nullptr);
  // Handed over before BeginDraw: cleared by it, so no refusal (the
  // refusal lasts for the process: a repeated run cannot see this).
  const bool refused_before = kestrune_opengl_hd_refused();
  kestrune_opengl_set_hd(dummy, nullptr, 0);
  const std::vector<uint32_t> plain = Present(frame);
  EXPECT_EQ(kestrune_opengl_hd_refused(), refused_before);
  // Between BeginDraw and EndDraw: the frame is refused, so the plain frame
  // shows and the refusal sticks.
  uint32_t *px;
  int pitch;
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  OpenGLRenderer_CaptureNextFrame(&shown, &w, &h);
  g_renderer_funcs.BeginDraw(256, 224, &px, &pitch);
  memcpy(px, frame.data(), frame.size() * 4);
  kestrune_opengl_set_hd(dummy, nullptr, 0);
  g_renderer_funcs.EndDraw();
  for (uint32_t &p : shown) p &= 0xFFFFFF;
  EXPECT_TRUE(kestrune_opengl_hd_refused());
  EXPECT_TRUE(shown == plain);
  Present(frame);
  EXPECT_TRUE(kestrune_opengl_hd_refused());
  SnesHdFrameDestroy(dummy);
}

}  // namespace

namespace {

TEST_F(GlWindow, DoubleWidthFrameFitsAs256ConsolePixels) {
  // 512 x 224 with double-width lines: fitted as 256 across, so an 8:7
  // window of 1024 x 896 is filled at twice across and four times down.
  std::vector<uint32_t> wide(512 * 224);
  for (size_t i = 0; i < wide.size(); i++) wide[i] = uint32_t(i * 2654435761u) >> 8;
  std::vector<uint32_t> shown[2];
  for (int opengl = 0; opengl < 2; opengl++) {
    ASSERT_TRUE(Open(opengl == 1, 1024, 896, 1));
    g_present_horizontal_scale = 2;
    for (int i = 0; i < 2; i++) shown[opengl] = Present(wide, 512, 224);
    g_present_horizontal_scale = 1;
    ASSERT_EQ(out_w_, 1024);
  }
  int wrong = 0;
  for (int y = 0; y < 896; y++)
    for (int x = 0; x < 1024; x++) wrong += shown[1][size_t(y) * 1024 + x] != wide[size_t(y / 4) * 512 + x / 2];
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(shown[0] == shown[1]);
}

}  // namespace
