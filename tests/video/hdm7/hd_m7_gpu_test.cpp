// The GPU HD mode-7 renderer on a real GL context (Mesa's llvmpipe under
// Xvfb): its pictures against the CPU reference of the sample drawing, byte
// for byte, on frames that mix every line kind, layer, colour-math setting
// and camera; its refusals; the presenter showing what it draws; and the
// on-screen display that the frame drawing lays into an HD frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/services/ovl/osd.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_draw.h"
#include "host/video/sdl_renderer.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/switches/switches.h"
#include "snes/hd/snes_hd_frame.h"
#include "video/gl/gl_api.h"
#include "video/gl/gl_fixture.h"
#include "video/gl/gl_services.h"
#include "video/gl/opengl_renderer.h"
#include "video/hdm7/hd_m7_gpu.h"
#include "video/hdm7/hd_m7_reference.h"

namespace {

struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s >> 32);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

struct FrameOwner {
  SnesHdFrame *f = nullptr;
  ~FrameOwner() { SnesHdFrameDestroy(f); }
};

// A picture whose map cells name tiles 0..255 at random and whose tiles hold
// random colour indices (index 0, the transparent one, included).
std::vector<uint16_t> random_vram(Rng &r) {
  std::vector<uint16_t> vram(kSnesHdVramWords);
  for (uint32_t i = 0; i < kSnesHdVramWords; ++i) vram[i] = uint16_t(r.below(256) | (r.below(256) << 8));
  return vram;
}

// Line kinds, in order of the rows of the fixture: native lines, register
// lines (rotation and zoom), free affine lines with fractional cameras,
// and a perspective run of mode-7 camera lines.
uint8_t kind_of(uint32_t y, uint32_t lines) {
  const uint32_t q = y * 4 / lines;
  return uint8_t(kSnesHdLineNative + q);
}

// Every per-pixel and per-line input of the sample program is varied.
std::unique_ptr<FrameOwner> fixture_frame(uint32_t W, uint32_t L, uint32_t seed, uint32_t sampling = 1,
                                          bool all_affine = false) {
  Rng r{seed};
  auto owner = std::make_unique<FrameOwner>();
  owner->f = SnesHdFrameCreate(W, L);
  EXPECT_TRUE(SnesHdFrameSetSampling(owner->f, sampling));
  const std::vector<uint16_t> vram0 = random_vram(r), vram1 = random_vram(r);
  EXPECT_EQ(SnesHdFrameAddPicture(owner->f, vram0.data()), 0);
  EXPECT_EQ(SnesHdFrameAddPicture(owner->f, vram1.data()), 1);
  std::vector<uint8_t> map(64 * 32);
  for (uint8_t &c : map) c = uint8_t(r.below(256));
  EXPECT_EQ(SnesHdFrameAddTilemap(owner->f, map.data(), 64, 32), 0);
  static const uint8_t kMasks[] = {1, 3, 1 | 4, 1 | 2 | 4 | 8, 1 | 16, 2 | 4, 1 | 32, 1 | 2 | 32 | 64, 0, 4 | 8,
                                   1 | 2 | 16};
  static const uint8_t kM7sel[] = {0x00, 0x80, 0xC0, 0x01, 0x02, 0x03, 0x40};
  auto line = std::make_unique<SnesHdLine>();
  for (uint32_t y = 0; y < L; ++y) {
    SnesHdLine &l = *line;
    l = SnesHdLine{};
    l.kind = all_affine ? uint8_t(kSnesHdLineAffine + (y & 1)) : kind_of(y, L);
    l.line_number = uint16_t(y + 16);
    l.camera_tag = 1;
    l.picture = uint16_t(r.below(2));
    l.brightness = uint8_t(y % 5 == 0 ? r.below(16) : 15);
    l.m7sel = kM7sel[r.below(sizeof kM7sel)];
    l.cgwsel = uint8_t(r.below(256) & 0xF2);
    l.cgadsub = uint8_t(r.below(256));
    l.fixed_color = uint16_t(r.below(0x8000));
    l.mode_flags = uint8_t(r.below(4));
    l.x_offset = int16_t(int(r.below(9)) - 4);
    l.area_start = int16_t(y % 3 == 0 ? 2 : -1000);
    l.area_end = int16_t(y % 4 == 0 ? int(W) - 3 : 1000);
    if (y % 3 == 1) {
      l.tilemap = 1;
      l.tilemap_origin[0] = int32_t(r.below(2000)) - 1000;
      l.tilemap_origin[1] = int32_t(r.below(2000)) - 1000;
    }
    for (uint32_t i = 0; i < 256; ++i) l.palette[i] = uint16_t(r.below(0x8000));
    for (uint32_t x = 0; x < W; ++x) {
      l.native[x] = r.next() & 0xFFFFFF;
      l.overlay[x] = x % 7 == 3 ? (r.below(256) << 24 | (r.next() & 0x3F3F3F)) : 0;
      l.layer_mask[x] = kMasks[r.below(sizeof kMasks)];
      l.native_flags[x] = x % 11 == 5;
      const uint32_t prio = r.below(4), layer = r.below(2) ? 4 : 6;
      l.sprite_pixels[x] = uint16_t(r.below(3) ? 0 : prio * 4096 + layer * 256 + 1 + r.below(255));
      l.sprite_colors[x] = uint16_t(r.below(0x8000));
    }
    // Cameras: rotation and zoom by registers; a free affine camera with a
    // step that is no power of two; a perspective mode-7 camera.
    const double angle = 0.3 + 0.01 * y;
    const double zoom = 0.45 + 0.07 * (y % 5);
    l.fixed[0] = int32_t(r.below(200000)) - 100000;
    l.fixed[1] = int32_t(r.below(200000)) - 100000;
    l.fixed[2] = int32_t(256 * zoom * std::cos(angle));
    l.fixed[3] = int32_t(256 * zoom * std::sin(angle));
    l.fixed[4] = -l.fixed[3];
    l.fixed[5] = l.fixed[2];
    const double a[8] = {1000.0 + 37.3 * y, -500.25 + 81.7 * y, 256 * zoom * std::cos(angle) + 0.37,
                         256 * zoom * std::sin(angle) - 0.11, -20.5, 256.0, 0.0625 * (y % 3), -0.03125};
    for (int k = 0; k < 8; ++k) l.affine[k] = a[k];
    const double depth = 64.0 / (y + 8.0);
    const double m[8] = {256 * depth * 0.9, 256 * depth * 0.2, -256 * depth * 0.2, 256 * depth * 0.9,
                         512.0, 400.0, 100.0 + y, 50.0};
    for (int k = 0; k < 8; ++k) l.matrix[k] = m[k];
    EXPECT_TRUE(SnesHdFrameSetLine(owner->f, y, line.get()));
  }
  EXPECT_TRUE(SnesHdFrameSeal(owner->f));
  return owner;
}

// Reads an RGBA8 texture back as 0xAARRGGBB words, top row first.
std::vector<uint32_t> read_texture(uint32_t texture, uint32_t w, uint32_t h) {
  std::vector<uint32_t> px(size_t(w) * h);
  GLuint fbo = 0;
  gl.GenFramebuffers(1, &fbo);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.DeleteFramebuffers(1, &fbo);
  return px;
}

std::vector<uint32_t> reference(const SnesHdFrame *f, uint32_t scale, uint32_t sampling, uint32_t w, uint32_t h,
                                const HdM7Planes &planes = {}) {
  std::vector<uint32_t> px(size_t(w) * h);
  EXPECT_TRUE(hd_m7_draw_reference(f, scale, sampling, planes, HdM7Target{px.data(), w, w, h}));
  return px;
}

// The first differing pixel, for a readable failure.
std::string first_difference(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want, uint32_t w) {
  if (got.size() != want.size()) return "sizes differ";
  uint32_t count = 0;
  std::string first;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      if (!count) {
        char buf[96];
        snprintf(buf, sizeof buf, "at %zu,%zu got %08x want %08x", i % w, i / w, got[i], want[i]);
        first = buf;
      }
      ++count;
    }
  return count ? first + " (" + std::to_string(count) + " pixels)" : "";
}

constexpr uint64_t kBudget = 0x8000000;

class HdM7GpuWindow : public GlWindow {
 protected:
  void SetUp() override {
    GlWindow::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(Open(true, 640, 480, 1));
  }
  void TearDown() override {
    SnesHdGpuDestroy(gpu_);
    gpu_ = nullptr;
    GlWindow::TearDown();
  }
  // A renderer made with KESTRUNE_HD_NO_FP64 set to `no_fp64` (null: unset).
  SnesHdGpu *Create(const char *no_fp64 = nullptr) {
    if (no_fp64)
      setenv("KESTRUNE_HD_NO_FP64", no_fp64, 1);
    else
      unsetenv("KESTRUNE_HD_NO_FP64");
    switches_reload();
    testing::internal::CaptureStderr();
    gpu_ = SnesHdGpuCreate();
    log_ = testing::internal::GetCapturedStderr();
    unsetenv("KESTRUNE_HD_NO_FP64");
    switches_reload();
    return gpu_;
  }
  // Renders the full target and reads it back.
  std::vector<uint32_t> Render(const SnesHdFrame *f, uint32_t requested, SnesHdGpuOutput *out,
                               const HdM7Planes &planes = {}, bool visible = false, uint32_t tw = 0,
                               uint32_t th = 0) {
    *out = {};
    EXPECT_TRUE(SnesHdGpuRender(gpu_, f, requested, tw, th, visible, kBudget, planes.native, planes.native_pitch,
                                planes.overlay, planes.overlay_pitch, out));
    if (!out->texture) return {};
    return read_texture(out->texture, out->width, out->height);
  }
  SnesHdGpu *gpu_ = nullptr;
  std::string log_;
};

TEST_F(HdM7GpuWindow, LogsItsAvailabilityWithDoublePrecisionOnMesa) {
  ASSERT_NE(Create(), nullptr);
  EXPECT_NE(log_.find("[snes-hd] SNES HD GPU available: "), std::string::npos) << log_;
  EXPECT_NE(log_.find(", affine double\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("source layers256"), std::string::npos) << log_;
  EXPECT_TRUE(SnesHdGpuSupportsAffine(gpu_));
  EXPECT_TRUE(SnesHdGpuAffineExact(gpu_));
  SnesHdGpuDestroy(gpu_);
  struct Case {
    const char *value;
    const char *tail;
  };
  for (const Case c : {Case{"1", ", affine single + CPU plane\n"}, Case{"0", ", affine double\n"},
                       Case{"", ", affine double\n"}}) {
    ASSERT_NE(Create(c.value), nullptr);
    EXPECT_NE(log_.find(c.tail), std::string::npos) << "value \"" << c.value << "\": " << log_;
    SnesHdGpuDestroy(gpu_);
    gpu_ = nullptr;
  }
}

TEST_F(HdM7GpuWindow, EqualsTheReferenceAtScalesOneToFour) {
  ASSERT_NE(Create(), nullptr);
  auto fr = fixture_frame(64, 24, 7);
  for (uint32_t scale = 1; scale <= 4; ++scale) {
    SnesHdGpuOutput out;
    const auto got = Render(fr->f, scale, &out);
    ASSERT_EQ(out.width, 64 * scale);
    ASSERT_EQ(out.height, 24 * scale);
    EXPECT_FALSE(out.visible_samples);
    const auto want = reference(fr->f, scale, 1, out.width, out.height);
    EXPECT_EQ(first_difference(got, want, out.width), "") << "scale " << scale;
  }
}

TEST_F(HdM7GpuWindow, ScaleOneIsTheNativePicture) {
  ASSERT_NE(Create(), nullptr);
  auto fr = fixture_frame(64, 24, 11);
  std::vector<uint32_t> native(64 * 24);
  Rng r{5};
  for (uint32_t &p : native) p = r.next() | 0xAB000000u;  // the top byte is not shown
  HdM7Planes planes;
  planes.native = native.data();
  planes.native_pitch = 64 * 4;
  SnesHdGpuOutput out;
  const auto got = Render(fr->f, 1, &out, planes);
  ASSERT_EQ(got.size(), native.size());
  for (size_t i = 0; i < native.size(); ++i) ASSERT_EQ(got[i], 0xFF000000u | (native[i] & 0xFFFFFF)) << i;
}

TEST_F(HdM7GpuWindow, CallerPlanesAndVisibleSamples) {
  // The caller's native and overlay pictures replace the line records', and
  // a visible-samples target of any size maps its pixels to samples as the
  // reference does.
  ASSERT_NE(Create(), nullptr);
  auto fr = fixture_frame(48, 20, 23);
  std::vector<uint32_t> native(64 * 20), overlay(48 * 20);
  Rng r{9};
  for (uint32_t &p : native) p = r.next();
  for (uint32_t i = 0; i < overlay.size(); ++i) overlay[i] = i % 5 == 0 ? (r.below(256) << 24 | 0x102030) : 0;
  HdM7Planes planes{native.data(), 64 * 4, overlay.data(), 48 * 4};
  struct Case {
    uint32_t requested, w, h;
  };
  for (const Case c : {Case{3, 100, 50}, Case{4, 191, 77}, Case{2, 96, 40}, Case{8, 333, 161}}) {
    SnesHdGpuOutput out;
    const auto got = Render(fr->f, c.requested, &out, planes, true, c.w, c.h);
    ASSERT_EQ(out.width, c.w);
    ASSERT_EQ(out.height, c.h);
    EXPECT_TRUE(out.visible_samples);
    const auto want = reference(fr->f, c.requested, 1, c.w, c.h, planes);
    EXPECT_EQ(first_difference(got, want, c.w), "") << c.requested << "x into " << c.w << "x" << c.h;
  }
}

TEST_F(HdM7GpuWindow, SupersampledFramesAreTheMeanOfTheReferenceSamples) {
  ASSERT_NE(Create(), nullptr);
  for (uint32_t s = 2; s <= 4; ++s) {
    auto fr = fixture_frame(40, 16, 31 + s, s);
    const uint32_t requested = 2, w = 40 * requested, h = 16 * requested;
    SnesHdGpuOutput out;
    const auto got = Render(fr->f, requested, &out);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    const auto samples = reference(fr->f, requested * s, s, w * s, h * s);
    std::vector<uint32_t> want(size_t(w) * h);
    ASSERT_TRUE(hd_m7_resolve(HdM7Target{const_cast<uint32_t *>(samples.data()), w * s, w * s, h * s}, s,
                              HdM7Target{want.data(), w, w, h}));
    EXPECT_EQ(first_difference(got, want, w), "") << "sampling " << s;
    SnesHdGpuStats st;
    ASSERT_TRUE(SnesHdGpuReadStats(gpu_, true, &st));
    EXPECT_EQ(st.output_width, w);
    EXPECT_EQ(st.raster_width, 40 * requested);
  }
}

// A free affine camera of 0.4 texel per pixel: at scale 2, sample 5 lies at
// 2.5 x 0.4 = 1.0, on a texel edge that the 16-bit fractions of the
// coordinate rows put just short of it.
std::unique_ptr<FrameOwner> edge_frame() {
  auto owner = std::make_unique<FrameOwner>();
  owner->f = SnesHdFrameCreate(4, 1);
  std::vector<uint16_t> vram(kSnesHdVramWords, 0);
  for (uint32_t i = 0; i < 64; ++i) vram[i] = uint16_t((1 + i) << 8);
  EXPECT_EQ(SnesHdFrameAddPicture(owner->f, vram.data()), 0);
  auto l = std::make_unique<SnesHdLine>();
  *l = SnesHdLine{};
  l->kind = kSnesHdLineAffine;
  l->brightness = 15;
  l->area_start = -1000;
  l->area_end = 1000;
  for (uint32_t i = 0; i < 256; ++i) l->palette[i] = uint16_t(i);
  for (uint32_t x = 0; x < kSnesHdMaxWidth; ++x) l->layer_mask[x] = kSnesHdMaskBg1Main;
  const double a[8] = {0.0, 0.0, 102.4, 0.0, 0.0, 256.0, 0.0, 0.0};
  for (int k = 0; k < 8; ++k) l->affine[k] = a[k];
  EXPECT_TRUE(SnesHdFrameSetLine(owner->f, 0, l.get()));
  EXPECT_TRUE(SnesHdFrameSeal(owner->f));
  return owner;
}

TEST_F(HdM7GpuWindow, TexelEdgesAndManyAffineCameras) {
  // Double precision settles the edge sample the way the reference does;
  // the single-precision program keeps what the coordinate rows say.
  const uint32_t palette1 = hd_m7_bright_rgb(1, 0, 0, 15), palette2 = hd_m7_bright_rgb(2, 0, 0, 15);
  for (bool single : {false, true}) {
    ASSERT_NE(Create(single ? "1" : nullptr), nullptr);
    auto fr = edge_frame();
    SnesHdGpuOutput out;
    const auto got = Render(fr->f, 2, &out);
    ASSERT_EQ(got.size(), 16u);
    const uint32_t texel[8] = {0, 0, 0, 0, 0, single ? 0u : 1u, 1, 1};
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(got[x], texel[x] ? palette2 : palette1) << (single ? "single " : "double ") << x;
    SnesHdGpuDestroy(gpu_);
    gpu_ = nullptr;
  }
  // Affine and camera lines only, over several seeds and scales.
  ASSERT_NE(Create(), nullptr);
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    auto fr = fixture_frame(96, 16, 100 + seed, 1, true);
    for (uint32_t scale : {3u, 4u}) {
      SnesHdGpuOutput out;
      const auto got = Render(fr->f, scale, &out);
      const auto want = reference(fr->f, scale, 1, out.width, out.height);
      EXPECT_EQ(first_difference(got, want, out.width), "") << "seed " << seed << " scale " << scale;
    }
  }
}

TEST_F(HdM7GpuWindow, RefusalsAndTheCaches) {
  ASSERT_NE(Create(), nullptr);
  auto fr = fixture_frame(32, 8, 3);
  SnesHdGpuOutput out;
  // Bad requests are refused for the frame only.
  EXPECT_FALSE(SnesHdGpuRender(gpu_, fr->f, 0, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &out));
  EXPECT_FALSE(SnesHdGpuRender(gpu_, fr->f, 65, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &out));
  EXPECT_FALSE(SnesHdGpuRender(gpu_, fr->f, 2, 0, 0, false, 3, nullptr, 0, nullptr, 0, &out));
  EXPECT_FALSE(SnesHdGpuRender(gpu_, fr->f, 2, 0, 10, true, kBudget, nullptr, 0, nullptr, 0, &out));
  SnesHdFrame *unsealed = SnesHdFrameCreate(32, 8);
  EXPECT_FALSE(SnesHdGpuRender(gpu_, unsealed, 2, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &out));
  SnesHdFrameDestroy(unsealed);
  std::vector<uint32_t> narrow(31 * 8);
  EXPECT_FALSE(SnesHdGpuRender(gpu_, fr->f, 2, 0, 0, false, kBudget, narrow.data(), 31 * 4, nullptr, 0, &out));
  // Unchanged pictures and tile maps are not sent again; a changed picture
  // word sends one layer.
  SnesHdGpuStats st;
  const uint64_t planes = 32ull * 16 + 608ull * 8 + 16ull * 32 * 8, everything = planes + 2 * 65536 + 64 * 32;
  struct Step {
    const char *what;
    uint64_t bytes;
  };
  for (const Step step : {Step{"first frame", everything}, Step{"same frame", planes},
                          Step{"one picture word changed", planes + 65536}, Step{"after a reset", everything}}) {
    if (step.bytes == planes + 65536) fr->f->pictures[1]->vram[77] ^= 0x0101;
    if (step.bytes == everything && st.frames_drawn) SnesHdGpuReset(gpu_);
    ASSERT_TRUE(SnesHdGpuRender(gpu_, fr->f, 2, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &out));
    ASSERT_TRUE(SnesHdGpuReadStats(gpu_, true, &st));
    EXPECT_EQ(st.bytes_uploaded, step.bytes) << step.what;
    EXPECT_EQ(first_difference(read_texture(out.texture, out.width, out.height), reference(fr->f, 2, 1, 64, 16),
                               64),
              "")
        << step.what;
  }
  EXPECT_EQ(st.frames_drawn, 4u);
  EXPECT_EQ(st.texture_memory, 256ull * 65536 + 8388608);
  EXPECT_EQ(st.timing_available, 1);
  EXPECT_GT(st.draw_ns, 0u);
}

TEST_F(HdM7GpuWindow, GlErrorTurnsTheRendererOffForGood) {
  ASSERT_NE(Create(), nullptr);
  auto fr = fixture_frame(32, 8, 4);
  SnesHdGpuOutput out;
  ASSERT_TRUE(SnesHdGpuRender(gpu_, fr->f, 2, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &out));
  // An error already pending when a frame starts only refuses that frame.
  gl.BindTexture(GL_TEXTURE_2D, 0x7FFFFFF0u);  // never generated: an error in a core profile
  EXPECT_FALSE(SnesHdGpuRender(gpu_, fr->f, 2, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &out));
  ASSERT_TRUE(SnesHdGpuRender(gpu_, fr->f, 2, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &out));
  // An error while the samples are drawn turns the renderer off for good.
  GLuint fbo = 0;
  gl.GenFramebuffers(1, &fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out.texture, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0x7FFFFFF0u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SnesHdGpuDrawLayers(gpu_, fr->f, 2, 64, 16, nullptr, 0, nullptr, 0));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[snes-hd] SNES HD GPU error0x502; native fallback\n"), std::string::npos) << log;
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl.DeleteFramebuffers(1, &fbo);
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_FALSE(SnesHdGpuRender(gpu_, fr->f, 2, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &out)) << frame;
}

TEST_F(HdM7GpuWindow, LeavesTheCallersGlStateAlone) {
  ASSERT_NE(Create(), nullptr);
  auto fr = fixture_frame(32, 8, 5, 2);
  GLuint tex[2];
  gl.GenTextures(2, tex);
  gl.ActiveTexture(GL_TEXTURE3);
  gl.BindTexture(GL_TEXTURE_2D, tex[0]);
  gl.ActiveTexture(GL_TEXTURE5);
  gl.BindTexture(GL_TEXTURE_2D, tex[1]);
  gl.Viewport(7, 8, 90, 91);
  gl.Enable(GL_BLEND);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(1, 2, 3, 4);
  gl.ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 8);
  SnesHdGpuOutput out;
  ASSERT_TRUE(SnesHdGpuRender(gpu_, fr->f, 2, 0, 0, false, kBudget, nullptr, 0, nullptr, 0, &out));
  GLint v[4], active, bound, align;
  GLboolean mask[4];
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE5);
  gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), tex[1]);
  gl.ActiveTexture(GL_TEXTURE3);
  gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), tex[0]);
  gl.GetIntegerv(GL_VIEWPORT, v);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 8);
  EXPECT_EQ(v[2], 90);
  EXPECT_EQ(v[3], 91);
  gl.GetIntegerv(GL_SCISSOR_BOX, v);
  EXPECT_EQ(v[2], 3);
  EXPECT_TRUE(gl.IsEnabled(GL_BLEND));
  EXPECT_TRUE(gl.IsEnabled(GL_SCISSOR_TEST));
  gl.GetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_FALSE(mask[1]);
  gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &align);
  EXPECT_EQ(align, 8);
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_SCISSOR_TEST);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.DeleteTextures(2, tex);
}

}  // namespace

namespace {

// Presents `native` with `frame` handed over as its HD frame; returns the
// window read back.
std::vector<uint32_t> present_hd(const std::vector<uint32_t> &native, const SnesHdFrame *frame,
                                 const std::vector<uint32_t> &overlay) {
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  OpenGLRenderer_CaptureNextFrame(&shown, &w, &h);
  uint32_t *px = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(256, 224, &px, &pitch);
  EXPECT_NE(px, nullptr);
  if (px) std::memcpy(px, native.data(), native.size() * 4);
  kestrune_opengl_set_hd(frame, overlay.data(), 256 * 4);
  g_renderer_funcs.EndDraw();
  for (uint32_t &p : shown) p |= 0xFF000000u;
  return shown;
}

TEST_F(HdM7GpuWindow, PresenterShowsTheHdFrameAndFallsBackToTheNativePicture) {
  // A 512 x 448 window with square pixels: the viewport is the window, and
  // with nearest filtering the renderer draws exactly its pixels.
  ASSERT_TRUE(Open(true, 512, 448, 1));
  g_config.linear_filtering = 0;
  g_config.mode7_scale = 8;
  auto fr = fixture_frame(256, 224, 41);
  const std::vector<uint32_t> native = DetailedFrame(3);
  std::vector<uint32_t> overlay(256 * 224, 0);
  for (size_t i = 0; i < overlay.size(); i += 13) overlay[i] = 0x80402010u;
  testing::internal::CaptureStderr();
  const auto shown = present_hd(native, fr->f, overlay);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[snes-hd] mode=visible-samples requested=8x raster=2048x1792 target=512x448 bytes=917504\n"),
            std::string::npos)
      << log;
  const auto want = reference(fr->f, 8, 1, 512, 448, HdM7Planes{native.data(), 256 * 4, overlay.data(), 256 * 4});
  // The window is read bottom-up into top-down rows by the capture.
  EXPECT_EQ(first_difference(shown, want, 512), "");
  // A frame the renderer refuses (more pictures than its layers) shows the
  // native picture in the same presentation.
  FrameOwner many;
  many.f = SnesHdFrameCreate(256, 224);
  std::vector<uint16_t> vram(kSnesHdVramWords, 0);
  for (uint32_t i = 0; i < 257; ++i) {
    vram[0] = uint16_t(i);
    ASSERT_EQ(SnesHdFrameAddPicture(many.f, vram.data()), int(i));
  }
  auto line = std::make_unique<SnesHdLine>();
  *line = SnesHdLine{};
  line->kind = kSnesHdLineNative;
  for (uint32_t y = 0; y < 224; ++y) ASSERT_TRUE(SnesHdFrameSetLine(many.f, y, line.get()));
  ASSERT_TRUE(SnesHdFrameSeal(many.f));
  const auto plain = present_hd(native, many.f, overlay);
  ASSERT_EQ(plain.size(), size_t(512) * 448);
  for (uint32_t y = 0; y < 448; ++y)
    for (uint32_t x = 0; x < 512; ++x)
      ASSERT_EQ(plain[y * 512 + x], 0xFF000000u | (native[(y / 2) * 256 + x / 2] & 0xFFFFFF)) << x << "," << y;
  EXPECT_TRUE(kestrune_opengl_hd_refused());
}

}  // namespace

namespace {

const SnesHdFrame *s_provided;
SnesHdFrame *Provide() { return const_cast<SnesHdFrame *>(s_provided); }

TEST_F(HdM7GpuWindow, FrameDrawingHandsTheGamesHdFrameToThePresenter) {
  // The frame drawing presents the raster picture and hands the game's HD
  // frame over with its overlay rows; the window shows the HD picture.
  ASSERT_TRUE(Open(true, 512, 448, 1));
  g_config.linear_filtering = 0;
  g_config.mode7_scale = 2;
  auto fr = fixture_frame(256, 224, 57);
  s_provided = fr->f;
  GameHostDescriptor desc{};
  desc.hd_frame_provider = Provide;
  g_game = &desc;
  PreparePpuFrame();
  uint32_t *raster = HostFramePixels();
  for (int i = 0; i < 256 * 224; i++) raster[i] = uint32_t(i) * 2654435761u >> 8;
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  OpenGLRenderer_CaptureNextFrame(&shown, &w, &h);
  DrawPpuFrameWithPerf();
  // Frame blending keeps the HD frame away.
  std::vector<uint32_t> blended;
  g_config.frame_blend = 1;
  OpenGLRenderer_CaptureNextFrame(&blended, &w, &h);
  DrawPpuFrameWithPerf();
  g_config.frame_blend = 0;
  g_game = nullptr;
  ASSERT_EQ(shown.size(), size_t(512) * 448);
  for (uint32_t &p : shown) p |= 0xFF000000u;
  const auto want = reference(fr->f, 2, 1, 512, 448, HdM7Planes{raster, 256 * 4, nullptr, 0});
  EXPECT_EQ(first_difference(shown, want, 512), "");
  ASSERT_EQ(blended.size(), shown.size());
  EXPECT_EQ(blended[0] & 0xFFFFFF, raster[0] & 0xFFFFFF);
  EXPECT_NE(blended, shown);
}

}  // namespace

namespace {

uint32_t FrozenMs() { return 1000; }
uint64_t FrozenCounter() { return 1; }
uint64_t FrozenFrequency() { return 1000; }

TEST_F(HdM7GpuWindow, FrameDrawingPutsTheOnScreenDisplayIntoTheHdFrame) {
  // The volume bar over a game's HD frame: drawn into the picture handed
  // over as the console picture, and into the overlay rows handed over with
  // the HD frame, so that it also covers the pixels the renderer redraws.
  ASSERT_TRUE(Open(true, 512, 448, 1));
  g_config.linear_filtering = 0;
  g_config.mode7_scale = 2;
  const OsdClock frozen = {FrozenMs, FrozenCounter, FrozenFrequency};
  snes_osd_set_clock(&frozen);
  snes_osd_reset();
  snes_osd_note_volume(40);
  auto fr = fixture_frame(256, 224, 71);
  s_provided = fr->f;
  GameHostDescriptor desc{};
  desc.hd_frame_provider = Provide;
  g_game = &desc;
  PreparePpuFrame();
  uint32_t *raster = HostFramePixels();
  for (int i = 0; i < 256 * 224; i++) raster[i] = uint32_t(i) * 2246822519u >> 8;
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  OpenGLRenderer_CaptureNextFrame(&shown, &w, &h);
  DrawPpuFrameWithPerf();
  g_game = nullptr;
  const uint32_t *image = nullptr;
  int bw = 0, bh = 0;
  ASSERT_TRUE(snes_osd_volume_image(&image, &bw, &bh));
  const std::vector<uint32_t> bar(image, image + size_t(bw) * bh);  // the image lives in the display's state
  snes_osd_reset();
  snes_osd_set_clock(nullptr);
  // The bar at half its size at the right edge, centred: 30 x 80 at (224, 72).
  const int rx = 224, ry = 72, rw = 30, rh = 80;
  std::vector<uint32_t> native(raster, raster + 256 * 224);
  snes_ovl_blit_panel_rect(native.data(), 256 * 4, 256, 224, bar.data(), bw, bh, rx, ry, rw, rh);
  SnesHdView view{};
  ASSERT_TRUE(SnesHdFrameView(fr->f, &view));
  std::vector<uint32_t> overlay(256 * 224);
  for (int y = 0; y < 224; y++) std::memcpy(&overlay[size_t(y) * 256], view.lines[y].overlay, 256 * 4);
  // Straight alpha over premultiplied rows: c = (src a + dst (255 - a)) / 255,
  // alpha a + dst alpha (255 - a) / 255.
  for (int i = 0; i < rh; i++)
    for (int j = 0; j < rw; j++) {
      const uint32_t s = bar[size_t(bw) * (bh * i / rh) + j * bw / rw];
      uint32_t &d = overlay[size_t(ry + i) * 256 + rx + j];
      const uint32_t a = s >> 24;
      uint32_t o = (a + (d >> 24) * (255 - a) / 255) << 24;
      for (int k = 0; k < 24; k += 8) o |= ((((s >> k) & 255) * a + ((d >> k) & 255) * (255 - a)) / 255) << k;
      d = o;
    }
  ASSERT_EQ(shown.size(), size_t(512) * 448);
  for (uint32_t &p : shown) p |= 0xFF000000u;
  const auto want = reference(fr->f, 2, 1, 512, 448, HdM7Planes{native.data(), 256 * 4, overlay.data(), 256 * 4});
  EXPECT_EQ(first_difference(shown, want, 512), "");
  // Without the bar in the overlay rows the redrawn pixels would not show it.
  const auto bare = reference(fr->f, 2, 1, 512, 448, HdM7Planes{native.data(), 256 * 4, nullptr, 0});
  EXPECT_NE(first_difference(want, bare, 512), "");
}

}  // namespace
