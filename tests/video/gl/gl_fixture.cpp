/*
 * Draws test pictures and shows them in a real window through either back end, handing back the
 * pixels that reached it. Open fills the shared renderer table and makes the window, Present
 * pushes one frame through that table, and Close empties both again. The size of the last readback
 * stays in the fixture, where SaveForReview takes it from.
 */
#include "video/gl/gl_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/config/config.h"
#include "host/video/sdl_platform.h"
#include "host/video/sdl_renderer.h"
#include "video/gl/opengl_renderer.h"

std::vector<uint32_t> DetailedFrame(uint32_t seed) {
  std::vector<uint32_t> f(256 * 224);
  uint32_t r = 0x12345678u ^ seed;
  for (int y = 0; y < 224; y++) {
    for (int x = 0; x < 256; x++) {
      uint32_t v;
      if (y < 112 && x < 128) {
        v = (x % 2) ? 0x00FFFFFF : 0x00000000;
      } else if (y < 112) {
        v = ((x + y) % 2) ? 0x00FF0000 : 0x000000FF;
      } else if (x < 128) {
        // Red and blue follow x and green follows y, so each texel here is unique: x 10, y 120
        // gives 0x1478F5.
        v = uint32_t(x * 2) << 16 | uint32_t(y) << 8 | uint32_t(255 - x);
      } else {
        r = r * 1664525u + 1013904223u;
        // The shift leaves the top byte zero, so a texel compares equal to a pixel masked by
        // Present.
        v = r >> 8;
      }
      f[y * 256 + x] = v;
    }
  }
  return f;
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

void GlWindow::SetUp() {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  // SDL reads these when it starts, so they must be set before the first PlatformSdlInit.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ConfigClear();
  // SDL's video stays up for the whole program: a new X connection per test
  // runs into the X server now and then ("x11 not available").
  static const bool up = PlatformSdlInit(true);
  ASSERT_TRUE(up) << PlatformSdlError();
}

void GlWindow::Close() {
  // The renderer goes before the window it draws to; the empty table left behind makes a second
  // Close skip this.
  if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  g_renderer_funcs = {};
  PlatformDestroyWindow(window_);
  window_ = nullptr;
}

void GlWindow::TearDown() {
  // GoogleTest runs TearDown even after SetUp has skipped.
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) return;
  Close();
}

bool GlWindow::Open(bool opengl, int w, int h, int aspect, bool gles) {
  // Must come before the table is filled, since Close empties it; it also lets one test open
  // several windows in turn.
  Close();
  opengl_ = opengl;
  g_config.display_aspect = uint8_t(aspect);
  g_config.opengl_es = gles;
  g_config.output_method = opengl ? 2 : 0;
  if (opengl)
    OpenGLRenderer_Create(&g_renderer_funcs);
  else
    g_renderer_funcs = kSdlRendererFuncs;
  window_ = PlatformCreateWindow("gl test", w, h, opengl ? kWinOpenGL : 0);
  EXPECT_NE(window_, nullptr) << PlatformSdlError();
  if (!window_) return false;
  const bool ok = g_renderer_funcs.Init(window_);
  EXPECT_TRUE(ok);
  return ok;
}

std::vector<uint32_t> GlWindow::Present(const std::vector<uint32_t> &frame, int width, int height) {
  std::vector<uint32_t> out;
  // Zeroed so that a size left from an earlier frame cannot pass the readback check below.
  out_w_ = out_h_ = 0;
  if (opengl_)
    OpenGLRenderer_CaptureNextFrame(&out, &out_w_, &out_h_);
  else
    SdlRenderer_CaptureNextFrame(&out, &out_w_, &out_h_);
  uint32_t *px = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(width, height, &px, &pitch);
  EXPECT_NE(px, nullptr);
  // The pitch is in bytes and may exceed width * 4, hence the copy row by row.
  if (px)
    for (int y = 0; y < height; y++)
      memcpy(reinterpret_cast<uint8_t *>(px) + size_t(y) * pitch, &frame[size_t(y) * width], size_t(width) * 4);
  g_renderer_funcs.EndDraw();
  for (uint32_t &p : out) p &= 0xFFFFFF;
  EXPECT_GT(out_w_, 0) << "the window was not read back";
  return out;
}

void GlWindow::SaveForReview(const std::vector<uint32_t> &pixels, const std::string &name) {
  const std::string dir = std::string(KESTRUNE_BINARY_DIR) + "/review";
  std::system(("mkdir -p '" + dir + "'").c_str());
  std::ofstream ppm(dir + "/" + name + ".ppm", std::ios::binary);
  ppm << "P6\n" << out_w_ << " " << out_h_ << "\n255\n";
  for (uint32_t p : pixels) {
    const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
    ppm.write(rgb, 3);
  }
}
