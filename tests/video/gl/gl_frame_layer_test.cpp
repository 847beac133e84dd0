// What the OpenGL presenter lays over the frame and where it puts it, on a
// real window under Xvfb: the overlay frame layer posted for a frame is
// composed once, premultiplied, in its rectangle of frame pixels; it is
// switched off and dropped under a shader preset or a live layout; and the
// game's viewport hook moves the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/config/config.h"
#include "host/config/config_text.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/video/sdl_renderer.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "support/test_support.h"
#include "video/gl/gl_fixture.h"
#include "video/gl/opengl_renderer.h"

namespace {

constexpr uint32_t kGround = 0x204080;  // the frame under the layer, one colour

std::vector<uint32_t> Ground() { return std::vector<uint32_t>(256 * 224, kGround); }

// A premultiplied pixel over the ground, per channel: c + ground x (255 - a) / 255.
uint32_t Over(uint32_t layer) {
  const uint32_t a = layer >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = ((layer >> shift) & 255) + ((kGround >> shift) & 255) * (255 - a) / 255;
    out |= (c > 255 ? 255 : c) << shift;
  }
  return out;
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 1) return false;
  return true;
}

TEST_F(GlWindow, OverlayFrameLayerIsComposedOnceInItsRectangle) {
  // 256 x 224 in 512 x 448 with square pixels: two window pixels per frame
  // pixel, the viewport the whole window.
  ASSERT_TRUE(Open(true, 512, 448, 1));
  EXPECT_EQ(snes_ovl_frame_layer_available(), 1) << "on without a preset or a live layout";
  // Four texels: opaque, clear, half green, a quarter grey.
  const uint32_t layer[4] = {0xFFFF0000u, 0x00000000u, 0x80008000u, 0x40404040u};
  snes_ovl_frame_layer_set(layer, 2, 2, 64, 32, 64, 32);
  const std::vector<uint32_t> shown = Present(Ground());
  ASSERT_EQ(out_w_, 512);
  ASSERT_EQ(out_h_, 448);
  // Frame pixels (64, 32)..(128, 64) are window pixels (128, 64)..(256, 128);
  // each texel covers a 64 x 32 quarter, sharp away from its seams.
  const struct {
    int x, y;
    uint32_t want;
  } points[] = {
      {160, 80, Over(layer[0])},  {224, 80, Over(layer[1])}, {160, 112, Over(layer[2])},
      {224, 112, Over(layer[3])}, {129, 65, Over(layer[0])}, {254, 126, Over(layer[3])},
      {127, 80, kGround},         {256, 80, kGround},        {160, 63, kGround},
      {160, 128, kGround},        {10, 400, kGround},
  };
  for (const auto &p : points)
    EXPECT_TRUE(Near(shown[size_t(p.y) * 512 + p.x], p.want))
        << p.x << "," << p.y << ": " << std::hex << shown[size_t(p.y) * 512 + p.x] << " want " << p.want;
  // Taken by that frame: the next one shows the ground alone.
  const std::vector<uint32_t> next = Present(Ground());
  EXPECT_EQ(next, std::vector<uint32_t>(512 * 448, kGround));
}

TEST_F(GlWindow, OverlayFrameLayerGivesWayToPresetsAndLiveLayouts) {
  const std::string dir = testsupport::make_temp_dir();
  WriteText(dir + "/identity.glsl",
            "#if defined(VERTEX)\nin vec4 VertexCoord;\nin vec4 TexCoord;\nout vec2 vTex;\nuniform mat4 MVPMatrix;\n"
            "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord.xy; }\n"
            "#elif defined(FRAGMENT)\nin vec2 vTex;\nout vec4 FragColor;\nuniform sampler2D Texture;\n"
            "void main() { FragColor = texture(Texture, vTex); }\n#endif\n");
  WriteText(dir + "/identity.glslp", "shaders = 1\nshader0 = identity.glsl\n");
  const uint32_t opaque = 0xFFFFFFFFu;
  // A preset loaded at start: the layer stays off, so nothing can be posted.
  StrSet(&g_config.shader, (dir + "/identity.glslp").c_str());
  ASSERT_TRUE(Open(true, 512, 448, 1));
  EXPECT_EQ(snes_ovl_frame_layer_available(), 0);
  Close();
  // A preset loaded later: the layer posted before it is dropped unshown,
  // and the layer is off after that frame.
  StrSet(&g_config.shader, nullptr);
  ASSERT_TRUE(Open(true, 512, 448, 1));
  ASSERT_EQ(snes_ovl_frame_layer_available(), 1);
  snes_ovl_frame_layer_set(&opaque, 1, 1, 0, 0, 256, 224);
  StrSet(&g_config.shader, (dir + "/identity.glslp").c_str());
  g_renderer_funcs.Reconfigure();
  EXPECT_EQ(Present(Ground()), std::vector<uint32_t>(512 * 448, kGround));
  EXPECT_EQ(snes_ovl_frame_layer_available(), 0);
  EXPECT_FALSE(snes_ovl_frame_layer_peek(nullptr, nullptr, nullptr, nullptr)) << "dropped";
  StrSet(&g_config.shader, nullptr);
  g_renderer_funcs.Reconfigure();
  Present(Ground());
  EXPECT_EQ(snes_ovl_frame_layer_available(), 1) << "back on with the preset gone";
  // A live layout switches it off at the next frame.
  g_config.lumerai_layout = 1;
  Present(Ground());
  EXPECT_EQ(snes_ovl_frame_layer_available(), 0);
  g_config.lumerai_layout = 0;
  Close();
  EXPECT_EQ(snes_ovl_frame_layer_available(), 0) << "off once the presenter is gone";
  std::filesystem::remove_all(dir);
}

struct HookCall {
  int frame_w, frame_h, window_w, window_h;
  GameViewportRect given;
};
HookCall s_hook;
void MoveTheViewport(int frame_w, int frame_h, int window_w, int window_h, GameViewportRect *rect) {
  s_hook = {frame_w, frame_h, window_w, window_h, *rect};
  *rect = GameViewportRect{16, 32, 256, 224};
}

TEST_F(GlWindow, ViewportHookPlacesThePicture) {
  ASSERT_TRUE(Open(true, 512, 448, 1));
  kestrune_opengl_set_viewport(MoveTheViewport);
  const std::vector<uint32_t> frame = DetailedFrame(7);
  const std::vector<uint32_t> shown = Present(frame);
  kestrune_opengl_set_viewport(nullptr);
  EXPECT_EQ(s_hook.frame_w, 256);
  EXPECT_EQ(s_hook.frame_h, 224);
  EXPECT_EQ(s_hook.window_w, 512);
  EXPECT_EQ(s_hook.window_h, 448);
  EXPECT_EQ(s_hook.given.x, 0);
  EXPECT_EQ(s_hook.given.y, 0);
  EXPECT_EQ(s_hook.given.w, 512) << "the hook gets the fitted rectangle";
  EXPECT_EQ(s_hook.given.h, 448);
  int viewport[4];
  OpenGLRenderer_Viewport(viewport);
  EXPECT_EQ(viewport[0], 16);
  EXPECT_EQ(viewport[1], 32);
  // One window pixel per frame pixel at x 16, rows counted from the bottom:
  // the frame's top row is window row 448 - 32 - 224 = 192.
  int wrong = 0, outside = 0;
  for (int y = 0; y < 448; y++)
    for (int x = 0; x < 512; x++) {
      const uint32_t p = shown[size_t(y) * 512 + x];
      if (x >= 16 && x < 272 && y >= 192 && y < 416)
        wrong += p != (frame[size_t(y - 192) * 256 + (x - 16)] & 0xFFFFFF);
      else
        outside += p != 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(outside, 0) << "the rest of the window is cleared";
}

}  // namespace
