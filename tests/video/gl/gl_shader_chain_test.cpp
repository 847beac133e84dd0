// Shader presets run by the OpenGL presenter on a real window under Xvfb:
// an identity chain shows the picture unchanged, parameters and look-up
// textures reach the shaders, previous frames come from the chain's own
// copies, and presets that fail to load leave plain presentation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/config/config.h"
#include "host/config/config_text.h"
#include "host/video/present_geometry.h"
#include "host/video/sdl_renderer.h"
#include "support/test_support.h"
#include "video/gl/gl_fixture.h"
#include "video/gl/opengl_renderer.h"

namespace {

// One file, both stages, for desktop GLSL 3.30 and GLSL ES 3.00 alike.
std::string ShaderFile(const std::string &uniforms, const std::string &colour) {
  return "#if defined(VERTEX)\n"
         "in vec4 VertexCoord;\n"
         "in vec4 TexCoord;\n"
         "out vec2 vTex;\n"
         "uniform mat4 MVPMatrix;\n"
         "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord.xy; }\n"
         "#elif defined(FRAGMENT)\n"
         "in vec2 vTex;\n"
         "out vec4 FragColor;\n"
         "uniform sampler2D Texture;\n" +
         uniforms + "void main() { FragColor = " + colour + "; }\n#endif\n";
}

class GlChain : public GlWindow {
 protected:
  void SetUp() override {
    GlWindow::SetUp();
    dir_ = testsupport::make_temp_dir();
    std::filesystem::create_directories(dir_ + "/shaders");
    WriteText(dir_ + "/shaders/identity.glsl", ShaderFile("", "texture(Texture, vTex)"));
  }
  void TearDown() override {
    GlWindow::TearDown();
    StrSet(&g_config.shader, nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Opens the window with `preset` (empty: none) as the configured shader.
  // 8:7 at three times by default: every output pixel has one texel.
  bool OpenWith(const std::string &preset, bool gles = false, int w = 768, int h = 672, int aspect = 1) {
    StrSet(&g_config.shader, preset.empty() ? nullptr : preset.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = Open(true, w, h, aspect, gles);
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return ok;
  }
  std::string dir_, out_, err_;
};

TEST_F(GlChain, IdentityTwoPassPresetShowsThePictureUnchanged) {
  const std::string preset = dir_ + "/identity2.glslp";
  WriteText(preset, "shaders = 2\n"
                    "shader0 = shaders/identity.glsl\n"
                    "scale_type0 = source\n"
                    "scale0 = 1\n"
                    "filter_linear0 = false\n"
                    "shader1 = shaders/identity.glsl\n");
  const std::vector<uint32_t> frame = DetailedFrame(3);
  // Three times, and 4:3 at a fractional scale, where pixel centres on a
  // texel seam may go either way.
  for (int aspect : {1, 0}) {
    for (bool gles : {false, true}) {
      SCOPED_TRACE(std::string(gles ? "ES" : "desktop") + " aspect " + std::to_string(aspect));
      const int w = aspect ? 768 : 960, h = aspect ? 672 : 720;
      ASSERT_TRUE(OpenWith("", gles, w, h, aspect));
      std::vector<uint32_t> plain;
      for (int i = 0; i < 2; i++) plain = Present(frame);
      ASSERT_TRUE(OpenWith(preset, gles, w, h, aspect));
      EXPECT_EQ(err_.find("Unable"), std::string::npos) << err_;
      std::vector<uint32_t> chained;
      for (int i = 0; i < 2; i++) chained = Present(frame);
      ASSERT_EQ(chained.size(), plain.size());
      const PresentRect r = PresentFitRect(w, h, 256, 224, 1, 0, false, aspect);
      int differing = 0;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
          differing += chained[size_t(y) * w + x] != plain[size_t(y) * w + x] &&
                       !OnSeam(x - r.x, 256, r.w) && !OnSeam(y - r.y, 224, r.h);
      EXPECT_EQ(differing, 0);
    }
  }
}

TEST_F(GlChain, ReferencedPresetWithParametersAndLookUpTexture) {
  // A 2 x 1 look-up picture: (200, 100, 40) then (10, 20, 30).
  WriteText(dir_ + "/lut.ppm", std::string("P6\n2 1\n255\n") + "\xC8\x64\x28\x0A\x14\x1E");
  ASSERT_EQ(std::system(("convert '" + dir_ + "/lut.ppm' '" + dir_ + "/shaders/lut.png'").c_str()), 0);
  WriteText(dir_ + "/shaders/tint.glsl",
            ShaderFile("uniform sampler2D Tint;\n"
                       "#pragma parameter Gain \"Gain\" 1.0 0.0 1.0 0.1\n"
                       "#pragma parameter Cap \"Cap\" 0.5 0.0 1.0 0.1\n"
                       "#ifdef PARAMETER_UNIFORM\nuniform float Gain;\nuniform float Cap;\n#endif\n",
                       "vec4(texture(Tint, vec2(0.25, 0.5)).rgb * Gain * Cap, 1.0)"));
  WriteText(dir_ + "/shaders/base.glslp", "shaders = 2\n"
                                          "shader0 = identity.glsl\n"
                                          "scale_type0 = source\n"
                                          "shader1 = tint.glsl\n"
                                          "textures = Tint\n"
                                          "Tint = lut.png\n"
                                          "Gain = 0.1\n");
  // The top file overrides the gain and sets the cap beyond its range.
  const std::string top = dir_ + "/top.glslp";
  WriteText(top, "#reference shaders/base.glslp\nGain = 0.5\nCap = 3\n");
  for (bool gles : {false, true}) {
    SCOPED_TRACE(gles ? "ES" : "desktop");
    ASSERT_TRUE(OpenWith(top, gles));
    EXPECT_EQ(err_.find("Unable"), std::string::npos) << err_;
    const std::vector<uint32_t> got = Present(DetailedFrame());
    // Gain 0.5 and the cap clamped to 1: half the first texel, inside the
    // fitted picture; the border stays black.
    const uint32_t centre = got[size_t(336) * 768 + 384];
    const int r = int(centre >> 16 & 0xFF), g = int(centre >> 8 & 0xFF), b = int(centre & 0xFF);
    EXPECT_NEAR(r, 100, 1);
    EXPECT_NEAR(g, 50, 1);
    EXPECT_NEAR(b, 20, 1);
  }
  // Without the look-up picture the chain still loads and samples an empty
  // texture; the message names the file.
  std::filesystem::remove(dir_ + "/shaders/lut.png");
  ASSERT_TRUE(OpenWith(top));
  EXPECT_NE(err_.find("Unable to read PNG '" + dir_ + "/shaders/lut.png'\n"), std::string::npos) << err_;
}

TEST_F(GlChain, PreviousFramesAreTheChainsOwnCopies) {
  WriteText(dir_ + "/shaders/prev.glsl", ShaderFile("uniform sampler2D PrevTexture;\nuniform sampler2D Prev1Texture;\n",
                                                    "vec4(texture(PrevTexture, vTex).rg, texture(Prev1Texture, vTex).b, 1.0)"));
  const std::string preset = dir_ + "/prev.glslp";
  WriteText(preset, "shaders = 1\nshader0 = shaders/prev.glsl\n");
  ASSERT_TRUE(OpenWith(preset));
  EXPECT_EQ(err_.find("Unable"), std::string::npos) << err_;
  const uint32_t colours[4] = {0x000000FF, 0x00FF0000, 0x0000FF00, 0x00FFFFFF};
  // Output: red and green of the frame before, blue of the one before that.
  // An entry not yet filled is not bound, so the second frame's blue is
  // left out.
  const uint32_t want[4] = {0, 0x00000000, 0x00FF00FF, 0x0000FF00};
  const uint32_t mask[4] = {0, 0x00FFFF00, 0x00FFFFFF, 0x00FFFFFF};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    const std::vector<uint32_t> got = Present(std::vector<uint32_t>(256 * 224, colours[i]));
    EXPECT_EQ(got[size_t(336) * 768 + 384] & mask[i], want[i]);
  }
  // The presenter's own frame texture is untouched by the ring: without a
  // preset the next frame shows as it is.
  ASSERT_TRUE(OpenWith(""));
  EXPECT_EQ(Present(std::vector<uint32_t>(256 * 224, 0x00123456))[size_t(336) * 768 + 384], 0x00123456u);
}

TEST_F(GlChain, FailedPresetsLeavePlainPresentation) {
  WriteText(dir_ + "/shaders/broken.glsl", ShaderFile("", "undeclared_thing"));
  WriteText(dir_ + "/broken.glslp", "shaders = 1\nshader0 = shaders/broken.glsl\n");
  WriteText(dir_ + "/nopath.glslp", "shaders = 2\nshader0 = shaders/identity.glsl\n");
  WriteText(dir_ + "/zero.glslp", "shaders = 0\n");
  WriteText(dir_ + "/empty.glslp", "");
  WriteText(dir_ + "/loop.glslp", "#reference loop.glslp\nshaders = 1\n");
  // Every load failure is reported on standard error, as what is wrong: a
  // file that was read is not called unreadable.
  const struct {
    std::string preset, says;
  } cases[] = {
      {dir_ + "/zero.glslp", dir_ + "/zero.glslp:1: shaders must be 1 to 20, not '0'\n"},
      {dir_ + "/empty.glslp", dir_ + "/empty.glslp: no 'shaders' line: the preset sets no passes\n"},
      {dir_ + "/loop.glslp", dir_ + "/loop.glslp: #reference nested too deep\n"},
      {dir_ + "/absent.glslp", "Unable to read file '" + dir_ + "/absent.glslp'\n"},
      {dir_ + "/nopath.glslp", "shader1 attribute missing\n"},
      {dir_ + "/broken.glslp", "Error compiling fragment shader in file '" + dir_ + "/shaders/broken.glsl':\n"},
  };
  const std::vector<uint32_t> frame = DetailedFrame(5);
  ASSERT_TRUE(OpenWith(""));
  const std::vector<uint32_t> plain = Present(frame);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.preset);
    ASSERT_TRUE(OpenWith(c.preset));
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
    if (c.preset != dir_ + "/absent.glslp") EXPECT_EQ(err_.find("Unable to read file"), std::string::npos) << err_;
    EXPECT_TRUE(Present(frame) == plain);
  }
  // A single ".glsl" file is a one-pass chain drawn straight into the viewport.
  ASSERT_TRUE(OpenWith(dir_ + "/shaders/identity.glsl"));
  EXPECT_EQ(err_.find("Unable"), std::string::npos) << err_;
  EXPECT_TRUE(Present(frame) == plain);
}

}  // namespace

namespace {

TEST_F(GlChain, ReconfigureLoadsAChangedPresetPath) {
  WriteText(dir_ + "/shaders/red.glsl", ShaderFile("", "vec4(1.0, 0.0, 0.0, 1.0)"));
  const std::vector<uint32_t> frame(256 * 224, 0x00336699);
  ASSERT_TRUE(OpenWith(""));
  EXPECT_EQ(Present(frame)[size_t(336) * 768 + 384], 0x00336699u);
  const struct {
    const char *shader;
    uint32_t want;
  } steps[] = {{"/shaders/red.glsl", 0x00FF0000}, {"/shaders/red.glsl", 0x00FF0000}, {nullptr, 0x00336699}};
  for (const auto &s : steps) {
    StrSet(&g_config.shader, s.shader ? (dir_ + s.shader).c_str() : nullptr);
    g_renderer_funcs.Reconfigure();
    EXPECT_EQ(Present(frame)[size_t(336) * 768 + 384], s.want);
  }
}

}  // namespace

namespace {

TEST_F(GlChain, PassTexturesSizesAndFrameCount) {
  // Pass 1 (source x2) is red, pass 2 green; pass 3 reads both back by
  // number and counted back, its input's size and the frame count modulo 4.
  WriteText(dir_ + "/shaders/red.glsl", "#version 330\n" + ShaderFile("", "vec4(1.0, 0.0, 0.0, 1.0)"));
  WriteText(dir_ + "/shaders/green.glsl", ShaderFile("", "vec4(0.0, 1.0, 0.0, 1.0)"));
  WriteText(dir_ + "/shaders/probe.glsl",
            ShaderFile("uniform sampler2D Pass1Texture;\nuniform sampler2D PassPrev1Texture;\n"
                       "uniform vec2 Pass1InputSize;\nuniform vec2 InputSize;\nuniform int FrameCount;\n",
                       "vec4(texture(Pass1Texture, vTex).r * Pass1InputSize.x / 1024.0,"
                       " texture(PassPrev1Texture, vTex).g * InputSize.y / 1024.0,"
                       " float(FrameCount) / 4.0, 1.0)"));
  const std::string preset = dir_ + "/three.glslp";
  WriteText(preset, "shaders = 3\n"
                    "shader0 = shaders/red.glsl\nscale_type0 = source\nscale0 = 2\n"
                    "shader1 = shaders/green.glsl\nscale_type1 = source\n"
                    "shader2 = shaders/probe.glsl\nframe_count_mod2 = 4\n");
  for (bool gles : {false, true}) {
    SCOPED_TRACE(gles ? "ES" : "desktop");
    ASSERT_TRUE(OpenWith(preset, gles));
    EXPECT_EQ(err_.find("rror"), std::string::npos) << err_;
    for (int frame = 0; frame < 6; frame++) {
      SCOPED_TRACE(frame);
      const uint32_t got = Present(DetailedFrame())[size_t(336) * 768 + 384];
      // Pass 1 made 512 x 448 of red, pass 2 as much again of green.
      EXPECT_NEAR(int(got >> 16 & 0xFF), 128, 1);
      EXPECT_NEAR(int(got >> 8 & 0xFF), 112, 1);
      EXPECT_NEAR(int(got & 0xFF), (frame % 4) * 255 / 4, 1);
    }
  }
}

}  // namespace

namespace {

TEST_F(GlChain, FloatFramebufferKeepsValuesAboveOne) {
  WriteText(dir_ + "/shaders/bright.glsl", ShaderFile("", "vec4(1.6, 0.4, 0.0, 1.0)"));
  WriteText(dir_ + "/shaders/halve.glsl", ShaderFile("", "vec4(texture(Texture, vTex).rgb * 0.5, 1.0)"));
  const struct {
    const char *flag;
    int red;
  } cases[] = {{"float_framebuffer0 = true\n", 204}, {"", 128}};  // 1.6 / 2 = 0.8, or 1.0 / 2
  for (const auto &c : cases) {
    WriteText(dir_ + "/float.glslp", std::string("shaders = 2\nshader0 = shaders/bright.glsl\nshader1 = "
                                                 "shaders/halve.glsl\nscale_type0 = source\n") + c.flag);
    for (bool gles : {false, true}) {
      SCOPED_TRACE(std::string(c.flag) + (gles ? " ES" : " desktop"));
      ASSERT_TRUE(OpenWith(dir_ + "/float.glslp", gles));
      const uint32_t got = Present(DetailedFrame())[size_t(336) * 768 + 384];
      EXPECT_NEAR(int(got >> 16 & 0xFF), c.red, 1);
      EXPECT_NEAR(int(got >> 8 & 0xFF), 51, 1);
    }
  }
}

}  // namespace
