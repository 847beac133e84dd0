// HD capture of the PPU's mode-7 lines: binding rules, when a frame starts
// and when it is published, the line records it writes, picture reuse, and
// what a PPU reset or free does to a bound capture.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "snes/hd/snes_hd_capture.h"
#include "snes/ppu/hires_m7_scene.h"
#include "snes/ppu/ppu_internal.h"

namespace {

using hiresscene::Mode7Setup;

// Frames returned by SnesHdCaptureFrame stay with the capture and are held as plain pointers; this
// deleter is for the capture itself.
struct CaptureDeleter {
  void operator()(SnesHdCapture *c) const { SnesHdCaptureDestroy(c); }
};
using CapturePtr = std::unique_ptr<SnesHdCapture, CaptureDeleter>;

// For frames a test makes with SnesHdFrameCreate, which it owns and fills by itself.
struct FrameDeleter {
  void operator()(SnesHdFrame *f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;

class HdCapture : public ::testing::Test {
 protected:
  // Tests start with a mode-7 picture set up and a capture that is not yet bound, so each one
  // chooses its own line count or works without a binding.
  void SetUp() override {
    hiresscene::build_plane(ppu);
    hiresscene::set_mode7(ppu, Mode7Setup{});
    capture.reset(SnesHdCaptureCreate());
    ASSERT_NE(capture, nullptr);
  }
  void TearDown() override {
    // Guest scope is not tied to a PPU record, so a test that leaves it on would stop the captures
    // of the tests after it.
    ppu_setGuestScope(false);
    capture.reset();
  }

  // Binds a buffer `width` pixels wide and runs lines 0..last; before_line
  // (optional) runs before each line, after_line after it.
  void draw(int width, int last = 224, const std::function<void(int)> &before_line = {},
            const std::function<void(int)> &after_line = {}) {
    // Each call clears the picture and may move the buffer, so pointers from row() do not outlive
    // the next draw. Registers are left alone and carry over from one frame to the next.
    frame.assign(size_t(width) * 240, 0);
    PpuBeginDrawing(ppu, frame.data(), uint32_t(width) * 4, 0);
    for (int n = 0; n <= last; n++) {
      if (before_line) before_line(n);
      ppu_runLine(ppu, n);
      if (after_line) after_line(n);
    }
  }
  uint32_t *row(int n, int width) { return &frame[size_t(n - 1) * width]; }

  // Adds the same number of columns on both sides: 16 needs a buffer of 16 + 256 + 16 = 288
  // pixels.
  void set_side(int side) {
    ppu->side_max = ppu->extent_left = ppu->extent_right = uint16_t(side);
    ppu->side_left = ppu->side_right = uint16_t(side);
  }

  // The holder must be declared before ppu, which is initialised from it. Members are destroyed in
  // reverse order, so the record outlives the capture bound to it.
  ppuscene::PpuHolder holder;
  Ppu *ppu = holder.ppu;
  CapturePtr capture;
  std::vector<uint32_t> frame;
};

TEST_F(HdCapture, BindingRules) {
  EXPECT_FALSE(SnesHdCaptureBind(nullptr, ppu, 224));
  // Line counts from 1 to 240 are accepted; 0 and 241 are the values just outside.
  EXPECT_FALSE(SnesHdCaptureBind(capture.get(), ppu, 0));
  EXPECT_FALSE(SnesHdCaptureBind(capture.get(), ppu, 241));
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 240));
  EXPECT_EQ(ppu->hd_capture, capture.get());
  CapturePtr second(SnesHdCaptureCreate());
  EXPECT_FALSE(SnesHdCaptureBind(second.get(), ppu, 224));  // the record has one
  EXPECT_EQ(ppu->hd_capture, capture.get());
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 224));  // rebinding itself is fine
  EXPECT_EQ(capture->line_count, 224u);
  // Binding to a null record is the way to unbind, and the line count is then of no account. It
  // clears the pointers on both sides, so the second capture can take the record.
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), nullptr, 0));
  EXPECT_EQ(ppu->hd_capture, nullptr);
  EXPECT_EQ(capture->ppu, nullptr);
  EXPECT_TRUE(SnesHdCaptureBind(second.get(), ppu, 224));
  second.reset();  // destroying unbinds
  EXPECT_EQ(ppu->hd_capture, nullptr);

  SnesHdCaptureSetSampling(capture.get(), 3);
  EXPECT_EQ(capture->sampling, 3u);
  // Values out of range are ignored and not clamped: after 5 and 0 the setting is still 3.
  SnesHdCaptureSetSampling(capture.get(), 5);
  SnesHdCaptureSetSampling(capture.get(), 0);
  EXPECT_EQ(capture->sampling, 3u);
  SnesHdCaptureSetSampling(nullptr, 2);
  EXPECT_EQ(SnesHdCaptureFrame(nullptr), nullptr);
}

TEST_F(HdCapture, FrameIsPublishedOnlyAfterTheLastLine) {
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 224));
  SnesHdCaptureSetSampling(capture.get(), 2);
  draw(256, 224, {}, [&](int n) {
    if (n < 224) {
      EXPECT_EQ(SnesHdCaptureFrame(capture.get()), nullptr) << n;
    }
  });
  const SnesHdFrame *f = SnesHdCaptureFrame(capture.get());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->sealed);
  EXPECT_EQ(f->width, 256u);
  EXPECT_EQ(f->line_count, 224u);
  EXPECT_EQ(f->picture_count, 1u);  // VRAM never changed
  EXPECT_EQ(f->sampling, 2u);
  for (uint32_t i = 0; i < 224; i++) {
    EXPECT_EQ(f->lines[i].kind, kSnesHdLineMode7) << i;
    EXPECT_EQ(f->lines[i].line_number, i + 1);
    // The record holds a copy of the drawn pixels beside the mode-7 data, and it must match the
    // frame buffer exactly.
    EXPECT_EQ(0, std::memcmp(f->lines[i].native, row(int(i) + 1, 256), 256 * 4)) << i;
  }
  SnesHdView view;
  EXPECT_TRUE(SnesHdFrameView(f, &view));
  // During the next frame the published one stays until its last line.
  draw(256, 100);
  EXPECT_EQ(SnesHdCaptureFrame(capture.get()), f);
  for (int n = 101; n <= 224; n++) ppu_runLine(ppu, n);
  EXPECT_NE(SnesHdCaptureFrame(capture.get()), nullptr);
}

TEST_F(HdCapture, FrameStartsAtTheFirstMode7Line) {
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 224));
  draw(256, 224, [&](int n) {
    if (n == 0) ppu_write(ppu, 0x05, 0x01);  // mode 1 at the top
    if (n == 60) ppu_write(ppu, 0x05, 0x07);
  });
  const SnesHdFrame *f = SnesHdCaptureFrame(capture.get());
  ASSERT_NE(f, nullptr);
  for (int n = 1; n <= 224; n++) {
    EXPECT_EQ(f->lines[n - 1].kind, n < 60 ? kSnesHdLineNative : kSnesHdLineMode7) << n;
    EXPECT_EQ(0, std::memcmp(f->lines[n - 1].native, row(n, 256), 256 * 4)) << n;
  }
}

TEST_F(HdCapture, FrameWithoutMode7PublishesNothing) {
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 224));
  draw(256);
  ASSERT_NE(SnesHdCaptureFrame(capture.get()), nullptr);
  // The mode register keeps this value for the whole next draw, so no line of it can start a
  // frame.
  ppu_write(ppu, 0x05, 0x01);
  draw(256);
  EXPECT_EQ(SnesHdCaptureFrame(capture.get()), nullptr);  // the old frame is gone too
  // Forced blank all frame: mode 7 but no picture is taken.
  ppu_write(ppu, 0x05, 0x07);
  ppu_write(ppu, 0x00, 0x80);
  draw(256);
  EXPECT_EQ(SnesHdCaptureFrame(capture.get()), nullptr);
}

TEST_F(HdCapture, SideSpaceChangeRestartsTheFrame) {
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 224));
  draw(288, 224, [&](int n) {
    if (n == 100) set_side(16);
  });
  const SnesHdFrame *f = SnesHdCaptureFrame(capture.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 288u);
  EXPECT_EQ(f->lines[98].kind, kSnesHdLineNative);
  EXPECT_EQ(f->lines[99].kind, kSnesHdLineMode7);
  EXPECT_EQ(f->lines[99].x_offset, -16);
  EXPECT_EQ(f->lines[99].area_start, -16);
  EXPECT_EQ(f->lines[99].area_end, 272);
}

TEST_F(HdCapture, FailedFrameIsNotPublished) {
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 224));
  draw(256);
  ASSERT_NE(SnesHdCaptureFrame(capture.get()), nullptr);
  // Without a frame buffer no line can be read: nothing is published.
  PpuBeginDrawing(ppu, nullptr, 0, 0);
  // The lines are handed to the capture directly, without drawing, so the absent buffer is the one
  // thing that fails. The frame published before must go as well.
  for (int n = 1; n <= 224; n++) SnesHdCaptureLine(capture.get(), ppu, n);
  EXPECT_EQ(SnesHdCaptureFrame(capture.get()), nullptr);
  // A record other than the bound one, line 0 and lines past the count are ignored.
  draw(256, 223);
  ppuscene::PpuHolder other;
  SnesHdCaptureLine(capture.get(), other.ppu, 224);
  SnesHdCaptureLine(capture.get(), ppu, 0);
  SnesHdCaptureLine(capture.get(), ppu, 225);
  EXPECT_EQ(SnesHdCaptureFrame(capture.get()), nullptr);
  ppu_runLine(ppu, 224);
  EXPECT_NE(SnesHdCaptureFrame(capture.get()), nullptr);
}

TEST_F(HdCapture, GuestScopeFeedsNothing) {
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 224));
  // The lines are still drawn, but none reaches the capture, so its last line stays 0.
  ppu_setGuestScope(true);
  draw(256);
  EXPECT_EQ(SnesHdCaptureFrame(capture.get()), nullptr);
  EXPECT_EQ(capture->last_line, 0u);
}

TEST_F(HdCapture, LinesThatCannotBeResampledStayNative) {
  // A row changes one thing in a plain mode-7 scene and gives the line kind expected from it. The
  // rectangle mode is passed on to the capture call.
  struct Row {
    const char *what;
    std::function<void(Ppu *)> set;
    int rectangle_mode;
    uint8_t kind;
  };
  // It is static so that lambdas without captures can use it and the pointers stored in the PPU
  // stay valid after they return.
  static uint32_t surface[4 * 256];  // 16-byte rows
  const Row rows[] = {
      {"plain mode 7", [](Ppu *) {}, 0, kSnesHdLineMode7},
      {"mode 1", [](Ppu *p) { ppu_write(p, 0x05, 0x01); }, 0, kSnesHdLineNative},
      {"forced blank", [](Ppu *p) { ppu_write(p, 0x00, 0x8F); }, 0, kSnesHdLineNative},
      {"interlace", [](Ppu *p) { ppu_write(p, 0x33, 0x01); }, 0, kSnesHdLineNative},
      {"pseudo hi-res", [](Ppu *p) { ppu_write(p, 0x33, 0x08); }, 0, kSnesHdLineNative},
      {"BG1 mosaic", [](Ppu *p) { ppu_write(p, 0x06, 0x11); }, 0, kSnesHdLineNative},
      {"BG1 mosaic of size 1", [](Ppu *p) { ppu_write(p, 0x06, 0x01); }, 0, kSnesHdLineMode7},
      {"BG2 mosaic under EXTBG",
       [](Ppu *p) {
         // The mosaic value 0x12 selects BG2 with a block larger than one pixel. It matters just
         // when EXTBG makes BG2 part of the mode-7 picture, as the next row shows.
         ppu_write(p, 0x33, 0x40);
         ppu_write(p, 0x06, 0x12);
       },
       0, kSnesHdLineNative},
      {"BG2 mosaic without EXTBG", [](Ppu *p) { ppu_write(p, 0x06, 0x12); }, 0, kSnesHdLineMode7},
      {"HUD split", [](Ppu *p) { p->hud_split = 0x80; }, 0, kSnesHdLineNative},
      {"line enhancer", [](Ppu *p) { p->line_enhancer = [](Ppu *, int, int, void *) {}; }, 0, kSnesHdLineNative},
      {"overlay capture on the line",
       [](Ppu *p) {
         p->overlay_pixels[1] = surface;
         p->overlay_pitch[1] = 16;
         p->overlay_captures[1] = PpuOverlayCapture{0, 10, 9, 10, 0, 0, 0};
       },
       0, kSnesHdLineNative},
      {"overlay capture, surface 1 outside rectangle mode",
       [](Ppu *p) {
         // The same overlay as in the row before, but with rectangle mode 1, where surface 1 no
         // longer keeps the line from being resampled.
         p->overlay_pixels[1] = surface;
         p->overlay_pitch[1] = 16;
         p->overlay_captures[1] = PpuOverlayCapture{0, 10, 9, 10, 0, 0, 0};
       },
       1, kSnesHdLineMode7},
      {"overlay capture above the line",
       [](Ppu *p) {
         p->overlay_pixels[2] = surface;
         p->overlay_pitch[2] = 16;
         p->overlay_captures[2] = PpuOverlayCapture{0, 10, 10, 20, 0, 0, 0};
       },
       0, kSnesHdLineMode7},
      {"overlay rectangle without a surface",
       [](Ppu *p) { p->overlay_captures[0] = PpuOverlayCapture{0, 10, 0, 20, 0, 0, 0}; }, 0, kSnesHdLineMode7},
  };
  for (const Row &c : rows) {
    SCOPED_TRACE(c.what);
    // The reset removes what the previous row changed; the picture and the mode-7 registers then
    // have to be set up again.
    ppu_reset(ppu);
    hiresscene::build_plane(ppu);
    hiresscene::set_mode7(ppu, Mode7Setup{});
    c.set(ppu);
    draw(256, 10);
    FramePtr f(SnesHdFrameCreate(256, 1));
    ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 0, ppu, 10, 0, c.rectangle_mode));
    EXPECT_EQ(f->lines[0].kind, c.kind);
    EXPECT_EQ(0, std::memcmp(f->lines[0].native, row(10, 256), 256 * 4));
    // A VRAM picture is taken just for a line that can be resampled, so a native line leaves the
    // count at 0.
    EXPECT_EQ(f->picture_count, c.kind == kSnesHdLineMode7 ? 1u : 0u);
  }
}

TEST_F(HdCapture, LineRecordCarriesTheLinesState) {
  Mode7Setup s;
  s.a = 200;
  s.b = -50;
  s.c = 50;
  s.d = 200;
  s.hofs = 40;
  // The low 13 bits of -3000 are 8192 - 3000 = 5192 = 0x1448. The record has to give the signed
  // value back.
  s.vofs = -3000;  // 13-bit: stored as 0x1448
  s.m7sel = 0x81;
  hiresscene::set_mode7(ppu, s);
  ppuscene::Builder b{ppu};
  // Bit 0x20 selects red and the low five bits are its level, so the fixed colour becomes 31.
  b.w(0x32, 0x3F);  // COLDATA red 31
  b.w(0x30, 0x10);  // CGWSEL
  b.w(0x31, 0x41);  // CGADSUB
  b.w(0x2D, 0x10);  // sprites on the sub screen
  b.w(0x26, 50);    // window 1: columns 50..99
  b.w(0x27, 99);
  b.w(0x25, 0x20);  // window 1 on the colour window
  b.w(0x00, 0x0C);  // brightness 12
  draw(256, 30);
  FramePtr f(SnesHdFrameCreate(256, 2));
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 1, ppu, 30, 0, 0));
  const SnesHdLine &l = f->lines[1];
  ASSERT_EQ(l.kind, kSnesHdLineMode7);
  EXPECT_EQ(l.line_number, 30);
  EXPECT_EQ(l.m7sel, 0x81);
  EXPECT_EQ(l.brightness, 12);
  EXPECT_EQ(l.fixed_color, 31);
  EXPECT_EQ(l.cgwsel, 0x10);
  EXPECT_EQ(l.cgadsub, 0x41);
  EXPECT_EQ(l.mode_flags, 0);
  EXPECT_EQ(0, std::memcmp(l.palette, ppu->cgram, sizeof l.palette));
  // The order is A, B, C, D, centre x and y, then horizontal and vertical scroll. The centre (128,
  // 112) comes from the defaults of Mode7Setup.
  const double matrix[8] = {200, -50, 50, 200, 128, 112, 40, -3000};
  for (int k = 0; k < 8; k++) EXPECT_EQ(l.matrix[k], matrix[k]) << k;
  EXPECT_EQ(l.area_start, 0);
  EXPECT_EQ(l.area_end, 256);
  // Columns 49 and 100 lie just outside the window, and 50 and 99 are its first and last, so an
  // edge off by one shows in either loop.
  for (int x : {0, 49, 100, 255}) EXPECT_EQ(l.layer_mask[x], kSnesHdMaskBg1Main | kSnesHdMaskObjSub) << x;
  for (int x : {50, 99})
    EXPECT_EQ(l.layer_mask[x], kSnesHdMaskBg1Main | kSnesHdMaskObjSub | kSnesHdMaskColorWindow) << x;
  // No sprite covers column 3: its sprite pixel is the empty value and its colour is that of
  // palette entry 0.
  EXPECT_EQ(l.sprite_pixels[3], kPpuEmptyPixel);
  EXPECT_EQ(l.sprite_colors[3], ppu->cgram[0]);
  // hs = 40 - 128 = -88; vs = -3000 - 112 = -3112, eleven bits: 984 - 1024 = -40.
  // With the flip the start moves by 255 pixel steps. In texels x 256:
  const int32_t start_x = -88 * 200 + (-40 + 30) * -50 + 128 * 256 + 255 * 200;
  // The sums come to start_x = -17600 + 500 + 32768 + 51000 = 66668 and start_y = -4400 - 2000 +
  // 28672 + 12750 = 35022. The flip also negates the pixel step (A, C), giving -200 and -50, while
  // the line step (B, D) stays -50 and 200.
  const int32_t start_y = -88 * 50 + (-40 + 30) * 200 + 112 * 256 + 255 * 50;
  EXPECT_EQ(l.fixed[0], start_x);
  EXPECT_EQ(l.fixed[1], start_y);
  EXPECT_EQ(l.fixed[2], -200);
  EXPECT_EQ(l.fixed[3], -50);
  EXPECT_EQ(l.fixed[4], -50);
  EXPECT_EQ(l.fixed[5], 200);
  // The sealed frame's transform agrees at the line's centre (x = 0.5 is y = 30).
  auto native = std::make_unique<SnesHdLine>();
  std::memset(native.get(), 0, sizeof *native);
  native->kind = kSnesHdLineNative;
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, native.get()));
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  SnesHdTransform t;
  ASSERT_TRUE(SnesHdFrameTransform(f.get(), 1, 0.5, &t));
  // The transform starts at the pixel's edge, half a pixel step before the native sample: 66768 -
  // 200 / 2 = 66668.
  EXPECT_DOUBLE_EQ(t.v[0] + t.v[2] / 2, start_x);
  EXPECT_DOUBLE_EQ(t.v[1] + t.v[3] / 2, start_y);
  EXPECT_DOUBLE_EQ(t.v[2], -200);
}

TEST_F(HdCapture, PicturesAreReusedWhileVramIsUnchanged) {
  draw(256, 5);
  FramePtr f(SnesHdFrameCreate(256, 4));
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 0, ppu, 1, 0, 0));
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 1, ppu, 2, 0, 0));
  EXPECT_EQ(f->picture_count, 1u);
  EXPECT_EQ(f->lines[1].picture, 0);
  // One changed map entry is enough to make the next captured line take a second picture.
  ppuscene::Builder{ppu}.mode7_map(0, 0, 7);  // VRAM changes
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 2, ppu, 3, 0, 0));
  EXPECT_EQ(f->picture_count, 2u);
  EXPECT_EQ(f->lines[2].picture, 1);
  // An outside VRAM image equal to the current one is found by its contents.
  std::vector<uint16_t> copy(ppu->vram, ppu->vram + 0x8000);
  // The PPU now reads VRAM from another address with the same contents. No third picture is added,
  // so a changed address alone does not count as a new picture.
  ppu->vram_source = copy.data();
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 3, ppu, 4, 0, 0));
  EXPECT_EQ(f->lines[3].picture, 1);
  EXPECT_EQ(f->picture_count, 2u);
  // The copy ends with this test, so the PPU must not go on pointing to it.
  ppu->vram_source = nullptr;
}

TEST_F(HdCapture, LineCaptureChecksItsArguments) {
  // With 16 columns on each side, buffer pixel 0 is screen column -16 and rows are 288 pixels
  // long.
  draw(288, 5, [&](int n) {
    if (n == 0) set_side(16);
  });
  FramePtr f(SnesHdFrameCreate(256, 2));
  EXPECT_FALSE(SnesHdFrameCaptureLine(nullptr, 0, ppu, 1, 0, 0));
  EXPECT_FALSE(SnesHdFrameCaptureLine(f.get(), 0, nullptr, 1, 0, 0));
  EXPECT_FALSE(SnesHdFrameCaptureLine(f.get(), 2, ppu, 1, 0, 0));
  for (int n : {0, 241}) EXPECT_FALSE(SnesHdFrameCaptureLine(f.get(), 0, ppu, n, 0, 0));
  EXPECT_FALSE(SnesHdFrameCaptureLine(f.get(), 0, ppu, 1, 33, 0));  // 288 - 33 < 256
  EXPECT_FALSE(SnesHdFrameCaptureLine(f.get(), 0, ppu, 1, -1, 0));
  // 32 is the largest start that leaves 256 pixels in a row of 288. Pixel 0 is then column -16 +
  // 32 = 16.
  ASSERT_TRUE(SnesHdFrameCaptureLine(f.get(), 0, ppu, 1, 32, 0));
  EXPECT_EQ(0, std::memcmp(f->lines[0].native, row(1, 288) + 32, 256 * 4));
  EXPECT_EQ(f->lines[0].x_offset, 16);  // stored pixel 0 is screen column 16
  EXPECT_EQ(f->lines[0].layer_mask[0], kSnesHdMaskBg1Main);
  // One pixel less than the 288 columns need, so the line is refused. The right pitch is put back
  // before the test goes on.
  ppu->pitch = 288 * 4 - 4;
  EXPECT_FALSE(SnesHdFrameCaptureLine(f.get(), 1, ppu, 1, 0, 0));
  ppu->pitch = 288 * 4;
  auto native = std::make_unique<SnesHdLine>();
  std::memset(native.get(), 0, sizeof *native);
  native->kind = kSnesHdLineNative;
  // The refused captures have left index 1 empty; it is filled by hand so that the frame can be
  // sealed for the last check.
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 1, native.get()));
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  EXPECT_FALSE(SnesHdFrameCaptureLine(f.get(), 1, ppu, 1, 0, 0));  // sealed
}

TEST_F(HdCapture, FrameFedDirectlyThroughTheRecord) {
  FramePtr f(SnesHdFrameCreate(256, 224));
  EXPECT_FALSE(PpuSetHdFrameCapture(nullptr, f.get()));
  // Here the PPU writes into a frame owned by the test, with no capture object in between. Such a
  // frame is not sealed by the last line, so the test detaches it and seals it by itself.
  ASSERT_TRUE(PpuSetHdFrameCapture(ppu, f.get()));
  draw(256);
  for (uint32_t i = 0; i < 224; i++) EXPECT_EQ(f->lines[i].kind, kSnesHdLineMode7) << i;
  ASSERT_TRUE(PpuSetHdFrameCapture(ppu, nullptr));
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  // A sealed frame can take no more lines, so it is refused and the record stays without one.
  EXPECT_FALSE(PpuSetHdFrameCapture(ppu, f.get()));
  EXPECT_EQ(ppu->hd_frame, nullptr);
}

TEST_F(HdCapture, ResetDropsFramesAndFreeUnbinds) {
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 224));
  draw(256);
  ASSERT_NE(SnesHdCaptureFrame(capture.get()), nullptr);
  // A copy of the record shares the binding pointer but not the capture.
  Ppu *copy = ppu_init();
  // The byte copy also duplicates hd_capture. Resetting or freeing the copy must notice that the
  // capture names another record as its PPU, and leave both the frame and the binding alone.
  std::memcpy(copy, ppu, sizeof *ppu);
  ppu_reset(copy);
  EXPECT_NE(SnesHdCaptureFrame(capture.get()), nullptr);
  ppu_free(copy);
  EXPECT_EQ(capture->ppu, ppu);
  ppu_reset(ppu);
  EXPECT_EQ(SnesHdCaptureFrame(capture.get()), nullptr);
  EXPECT_EQ(ppu->hd_capture, capture.get());  // the binding survives a reset
  EXPECT_EQ(capture->ppu, ppu);
  Ppu *own = ppu_init();
  // Binding to a new record releases the old one without a separate unbind. Freeing the new record
  // then clears the capture's pointer and line count, so it keeps no pointer to freed memory.
  ASSERT_TRUE(SnesHdCaptureBind(capture.get(), own, 224));
  EXPECT_EQ(ppu->hd_capture, nullptr);  // moved to the other record
  ppu_free(own);
  EXPECT_EQ(capture->ppu, nullptr);
  EXPECT_EQ(capture->line_count, 0u);
}

TEST(HdCaptureHelpers, MarkWindowTakesSpansByTheirInsideBit) {
  PpuWindowSpans spans{};
  // Five edges make four spans: [-600, -10), [-10, 20), [20, 40) and [40, 900). Bit 2 of the mask
  // stands for the third.
  const int16_t edges[] = {-600, -10, 20, 40, 900};
  std::memcpy(spans.edge, edges, sizeof edges);
  spans.count = 4;
  spans.masked = 0x04;  // span [20, 40) lies inside
  std::vector<uint8_t> mask(kPpuLineEntries, 0);
  // With false the spans outside the window are marked, with true those inside, so the two calls
  // together give each column in the buffer one of the two values.
  PpuHdMarkWindow(mask.data(), &spans, 0x10, false);
  PpuHdMarkWindow(mask.data(), &spans, 0x01, true);
  auto at = [&](int column) { return mask[size_t(column + kPpuLineOrigin)]; };
  EXPECT_EQ(at(-544), 0x10);  // the first span, clipped to the buffer
  EXPECT_EQ(at(-11), 0x10);
  EXPECT_EQ(at(-10), 0x10);
  EXPECT_EQ(at(19), 0x10);
  EXPECT_EQ(at(20), 0x01);
  EXPECT_EQ(at(39), 0x01);
  EXPECT_EQ(at(40), 0x10);
  EXPECT_EQ(at(799), 0x10);  // the last span, clipped to the buffer
  // The third span becomes [20, 20) while its inside bit stays set, and the fourth now starts at
  // 20 but lies outside.
  spans.edge[3] = 20;        // an empty span marks nothing
  std::fill(mask.begin(), mask.end(), 0);
  PpuHdMarkWindow(mask.data(), &spans, 0x01, true);
  for (uint8_t m : mask) EXPECT_EQ(m, 0);
}

// The line mapping in texels: start of pixel 0 = (hs (A, C) + w (B, D)) / 256
// + centre with w = vs + line, pixel step (A, C) / 256, line step (B, D) / 256.
TEST(HdCaptureHelpers, Mode7TransformOfALine) {
  // The start is the texel of pixel 0; the step and line pairs are the moves to the next pixel and
  // the next line.
  struct Row {
    const char *what;
    uint8_t m7sel;
    double start_x, start_y, step_x, step_y, line_x, line_y;
  };
  // A = 512, B = 256, C = 0, D = 512; centre (100, 50); scroll (110, 40); line 20.
  // hs = 10, vs = -10, w = 10 (or 255 - 20 - 10 = 225 flipped vertically).
  const Row rows[] = {
      {"plain", 0, 10 * 2 + 10 * 1 + 100.0, 10 * 2 + 50.0, 2, 0, 1, 2},
      {"h-flip", 1, 10 * 2 + 10 * 1 + 100.0 + 255 * 2, 10 * 2 + 50.0, -2, 0, 1, 2},
      {"v-flip", 2, 10 * 2 + 225 * 1 + 100.0, 225 * 2 + 50.0, 2, 0, -1, -2},
  };
  // C is 0, so start_y has no term from hs. The rows come to (130, 70) plain, (640, 70) with the
  // horizontal flip and (345, 500) with the vertical one.
  PpuRegisterBlock r{};
  r.m7a = 512;
  r.m7b = 256;
  r.m7c = 0;
  r.m7d = 512;
  r.m7x = 100;
  r.m7y = 50;
  r.m7h = 110;
  r.m7v = 40;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    SnesMode7HdTransform t;
    // The flip bits come from the separate argument, so one register block serves all three rows.
    // The horizontal flip negates the pixel step and the vertical flip the line step.
    SnesMode7HdMakeTransform(&t, &r, row.m7sel, 20);
    EXPECT_DOUBLE_EQ(t.start_x, row.start_x);
    EXPECT_DOUBLE_EQ(t.start_y, row.start_y);
    EXPECT_DOUBLE_EQ(t.step_x, row.step_x);
    EXPECT_DOUBLE_EQ(t.step_y, row.step_y);
    EXPECT_DOUBLE_EQ(t.line_x, row.line_x);
    EXPECT_DOUBLE_EQ(t.line_y, row.line_y);
    EXPECT_EQ(t.flags, row.m7sel);
  }
}

}  // namespace
