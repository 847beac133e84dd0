// A real X11 window presented through the OpenGL back end or SDL's renderer,
// for the suite's run under Xvfb (KESTRUNE_TEST_X11); skipped elsewhere.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

// A 256 x 224 picture that shows any misplaced texel: one-pixel stripes,
// checks and a colour ramp in each quadrant.
std::vector<uint32_t> DetailedFrame(uint32_t seed = 0);
// Whether output column (or row) p of a picture n texels across drawn d
// pixels wide has its centre exactly on a texel seam, where nearest sampling
// may take either texel.
inline bool OnSeam(int p, int n, int d) { return (int64_t(2 * p + 1) * n) % (2 * d) == 0; }
std::string ReadText(const std::string &path);
void WriteText(const std::string &path, const std::string &text);

class GlWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens a w x h window presented through OpenGL (ES when `gles`) or SDL;
  // false (with a failure recorded) when it could not be had.
  bool Open(bool opengl, int w, int h, int aspect, bool gles = false);
  void Close();
  // Presents a width x height frame; returns the window read back before the
  // swap (0x00RRGGBB, top row first).
  std::vector<uint32_t> Present(const std::vector<uint32_t> &frame, int width = 256, int height = 224);
  // Writes the window as a PNG for review by eye (under the test's output folder).
  void SaveForReview(const std::vector<uint32_t> &pixels, const std::string &name);
  SDL_Window *window_ = nullptr;
  bool opengl_ = false;
  int out_w_ = 0, out_h_ = 0;
};
