// The output size of a pass: by scale type from the previous entry, the
// viewport or the scale alone, held to what a texture side can be.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/bps/bps.h"
#include "support/scratch_dir.h"
#include "video/gl/glsl_shader.h"

namespace {

TEST(GlslPassSize, FollowsTheScaleTypeAndStaysInRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    uint8_t type;
    float scale;
    uint16_t previous;
    int viewport;
    bool last;
    int max_side;
    uint16_t want;
  } cases[] = {
      {kScaleSource, 2.0f, 256, 1000, false, 16384, 512},
      {kScaleSource, 0.5f, 255, 1000, false, 16384, 127},
      {kScaleViewport, 1.5f, 256, 800, false, 16384, 1200},
      {kScaleAbsolute, 320.0f, 256, 800, false, 16384, 320},
      {kScaleDefault, 3.0f, 224, 720, false, 16384, 672},
      {kScaleDefault, 3.0f, 224, 720, true, 65535, 720},
      // Past the context's texture side, or the 16-bit range: held there.
      {kScaleSource, 16384.0f, 256, 800, false, 16384, 16384},
      {kScaleAbsolute, 2e9f, 256, 800, false, 8192, 8192},
      {kScaleViewport, 100000.0f, 256, 4000, true, 65535, 65535},
      {kScaleAbsolute, inf, 256, 800, false, 16384, 16384},
      // Nothing below one pixel.
      {kScaleAbsolute, -5.0f, 256, 800, false, 16384, 1},
      {kScaleSource, 0.001f, 256, 800, false, 16384, 1},
      {kScaleAbsolute, std::nanf(""), 256, 800, false, 16384, 1},
      {kScaleDefault, 1.0f, 256, 0, true, 65535, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " x " << c.scale << " of " << c.previous << "/" << c.viewport);
    EXPECT_EQ(GlslPass_OutputSize(c.type, c.scale, c.previous, c.viewport, c.last, c.max_side), c.want);
  }
}

class GlslShaderFile : public testsupport::ScratchDir {};

// The caller learns from the result whether the source is whole.
TEST_F(GlslShaderFile, TellsWhetherTheSourceIsWhole) {
  ASSERT_TRUE(testsupport::write_text(at("ok.glsl"), "void main() {}\n"));
  ASSERT_TRUE(testsupport::write_text(at("loop.glsl"), "a\n#include loop.glsl\n"));
  GlslShader shader = {};
  ByteArray out = {};
  EXPECT_TRUE(GlslShader_ReadShaderFile(&shader, at("ok.glsl").c_str(), &out));
  EXPECT_EQ(out.size, 15u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GlslShader_ReadShaderFile(&shader, at("loop.glsl").c_str(), &out));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.size, 15u) << "what was read before stays; nothing of the failed file is added";
  ByteArray_Destroy(&out);
  GlslShader_FreeRecord(&shader);
}

}  // namespace
