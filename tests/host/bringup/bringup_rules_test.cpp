// The settings rules of bring-up: window size from WindowSize, WindowScale or
// the game's hooks; the audio settings' repairs; the audio block length at
// common device rates; widescreen side space; a capture's native size.
#include "host/bringup/bringup.h"

#include <gtest/gtest.h>

#include <string>

#include "host/video/present_geometry.h"

namespace {

TEST(BringUpRules, WindowSizeByTable) {
  const struct {
    const char *name;
    WindowSizeInput in;
    int w, h, scale;
  } cases[] = {
      {"scale 0 means 2", {0, 0, 0, 256, -1, -1}, 640, 480, 2},
      {"scale 3", {0, 0, 3, 256, -1, -1}, 960, 720, 3},
      {"scale capped at 10", {0, 0, 14, 256, -1, -1}, 3200, 2400, 10},
      {"WindowSize wins", {1280, 720, 3, 256, -1, -1}, 1280, 720, 3},
      {"WindowSize with a 0 is ignored", {1280, 0, 1, 256, -1, -1}, 320, 240, 1},
      {"wide picture", {0, 0, 1, 432, -1, -1}, 540, 240, 1},
      {"game hooks", {0, 0, 2, 256, 400, 225}, 800, 450, 2},
  };
  for (const auto &c : cases) {
    int w, h, s;
    BringUpWindowSize(c.in, &w, &h, &s);
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
    EXPECT_EQ(s, c.scale) << c.name;
  }
}

// A size larger than the room is shrunk to the largest of its shape that
// fits; one that fits is left alone.
TEST(BringUpRules, FitWindowByTable) {
  const struct {
    int w, h, max_w, max_h;
    bool changed;
    int want_w, want_h;
  } cases[] = {
      {960, 720, 1280, 800, false, 960, 720},
      {1280, 800, 1280, 800, false, 1280, 800},
      {20000, 20000, 1024, 768, true, 768, 768},
      {4000, 3000, 1280, 800, true, 1066, 800},
      {3200, 2400, 1920, 1080, true, 1440, 1080},
      {65535, 10, 16384, 16384, true, 16384, 2},
      {65535, 1, 1280, 800, true, 1280, 1},
      {10, 65535, 1280, 800, true, 1, 800},
  };
  for (const auto &c : cases) {
    int w = c.w, h = c.h;
    EXPECT_EQ(BringUpFitWindow(&w, &h, c.max_w, c.max_h), c.changed) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
  }
}

TEST(BringUpRules, AudioSettingsByTable) {
  const struct {
    int freq, channels, samples;
    int want_freq, want_channels, want_samples;
  } cases[] = {
      {11024, 2, 1024, 44100, 2, 1024}, {48001, 1, 512, 44100, 1, 512}, {11025, 2, 0, 11025, 2, 2048},
      {48000, 3, 3, 48000, 2, 2048},    {32000, 0, 1000, 32000, 2, 2048}, {44100, 2, 1, 44100, 2, 1},
  };
  for (const auto &c : cases) {
    int f = c.freq, ch = c.channels, s = c.samples;
    BringUpAudioSettings(&f, &ch, &s);
    EXPECT_EQ(f, c.want_freq) << c.freq;
    EXPECT_EQ(ch, c.want_channels) << c.channels;
    EXPECT_EQ(s, c.want_samples) << c.samples;
  }
}

TEST(BringUpRules, FramesPerBlockAndSideSpace) {
  EXPECT_EQ(BringUpFramesPerBlock(44100), 735);
  EXPECT_EQ(BringUpFramesPerBlock(48000), 800);
  EXPECT_EQ(BringUpFramesPerBlock(32040), 534);
  EXPECT_EQ(BringUpWidescreenExtra(true, 256), 0);
  EXPECT_EQ(BringUpWidescreenExtra(true, 432), 88);
  EXPECT_EQ(BringUpWidescreenExtra(false, 432), 0);
}

TEST(BringUpRules, NativeCaptureSizeIsFilledByThePicture) {
  // The size at each display aspect, and the presentation's fit of the
  // picture into it: the whole frame, no border.
  const struct {
    int picture_w, picture_h, aspect;
    int w, h;
  } cases[] = {
      {256, 224, 0, 299, 224}, {256, 224, 1, 256, 224}, {256, 224, 2, 224, 224},
      {256, 224, 7, 299, 224},  // an unknown aspect is 4:3
      {342, 224, 1, 342, 224},  {432, 224, 0, 504, 224},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.picture_w) + " at aspect " + std::to_string(c.aspect));
    int w, h;
    BringUpNativeCaptureSize(c.picture_w, c.picture_h, c.aspect, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    const PresentRect r = PresentFitRect(w, h, c.picture_w, c.picture_h, 1, 0, false, c.aspect);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, w);
    EXPECT_EQ(r.h, h);
  }
}

}  // namespace

TEST(BringUpRules, DebugPortNumbersByTable) {
  const struct {
    const char *text;
    bool valid;
  } kCases[] = {
      {"8080", true},  {"0x1F90", true}, {"017", true},   {"65535", true}, {"1", true},
      {"0", false},    {"65536", false}, {"-1", false},   {"12abc", false}, {"abc", false},
      {"", false},     {"08", false},    {"0x", false},   {" 80", false}, {"+80", false},
  };
  for (const auto &c : kCases) EXPECT_EQ(BringUpDebugPortValid(c.text), c.valid) << "'" << c.text << "'";
}
