// The on-screen display under a clock the test moves: the frame-rate
// average, the status line, toasts with their sizes and lifetimes, the volume
// bar, and the composition into a presented frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/services/ovl/osd.h"
#include "host/services/ovl/ovl_font.h"

namespace {

uint32_t s_ms;
uint64_t s_counter;
uint32_t fake_ms() { return s_ms; }
uint64_t fake_counter() { return s_counter; }
uint64_t fake_frequency() { return 600; }  // ten ticks a frame at 60 frames a second
constexpr OsdClock kFake = {fake_ms, fake_counter, fake_frequency};

class Osd : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ms = 0x7FFFFF00u;  // close to a wrap of the signed difference
    s_counter = 1000;
    snes_osd_set_clock(&kFake);
    snes_osd_reset();
  }
  void TearDown() override {
    snes_osd_reset();
    snes_osd_set_clock(nullptr);
  }
  static void frames(int n, uint64_t ticks = 10) {
    for (int i = 0; i < n; i++) {
      s_counter += ticks;
      snes_osd_note_frame();
    }
  }
};

// Reads `n` scale-2 glyphs back from an image whose glyph cells start at
// (x0, y0) and are 16 pixels apart; '#' for a cell matching no glyph.
std::string read_text(const uint32_t *img, int w, int h, int x0, int y0, int n, uint32_t ink = 0xFFFFFFFFu) {
  std::string out;
  for (int i = 0; i < n; i++) {
    char found = '#';
    for (int c = 0; c < kFont8x8Count && found == '#'; c++) {
      bool match = true;
      for (int j = 0; j < 8 && match; j++)
        for (int k = 0; k < 8 && match; k++) {
          const int x = x0 + 16 * i + 2 * k, y = y0 + 2 * j;
          if (x < 0 || x >= w || y < 0 || y >= h) continue;
          match = ((img[y * w + x] == ink) == bool(FONT8X8[c][j] >> k & 1));
        }
      if (match) found = char(c + kFont8x8First);
    }
    out += found;
  }
  return out;
}

std::string panel_row(int p, int n) {
  const uint32_t *img = nullptr;
  int w = 0, h = 0;
  if (!snes_osd_image(&img, &w, &h)) return "<none>";
  return read_text(img, w, h, 4, 2 * p, n);
}

TEST_F(Osd, StatusLineReadsFpsAndTurbo) {
  const uint32_t *img = reinterpret_cast<const uint32_t *>(1);
  int w = -1, h = -1;
  EXPECT_FALSE(snes_osd_image(&img, &w, &h));
  EXPECT_EQ(img, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  snes_osd_set_turbo(true);
  ASSERT_TRUE(snes_osd_image(&img, &w, &h));
  EXPECT_EQ(w, 5 * 16 + 8);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(img[0], 0xFF202020u);
  EXPECT_EQ(panel_row(2, 5), "TURBO");

  snes_osd_set_fps_visible(true);
  frames(70);
  EXPECT_EQ(panel_row(2, 13), "60 FPS  TURBO");
  snes_osd_set_turbo(false);
  EXPECT_EQ(panel_row(2, 6), "60 FPS");
  snes_osd_image(&img, &w, &h);
  EXPECT_EQ(w, 6 * 16 + 8);

  snes_osd_toggle_fps();
  EXPECT_FALSE(snes_osd_fps_visible());
  EXPECT_FALSE(snes_osd_image(nullptr, nullptr, nullptr));
  EXPECT_TRUE(snes_osd_needs_present()) << "the line that vanished is cleared once";
  snes_osd_present_done();
  EXPECT_FALSE(snes_osd_needs_present());
}

TEST_F(Osd, AverageBeforeTheHistoryFills) {
  snes_osd_set_fps_visible(true);
  EXPECT_EQ(panel_row(2, 5), "0 FPS") << "no frame measured yet";
  frames(11);  // the first only remembers its tick
  EXPECT_FLOAT_EQ(snes_osd_fps(), 60.0f) << "ten samples scaled to the filled part, not 60 x 10 / 64";
  EXPECT_EQ(panel_row(2, 6), "60 FPS");
  frames(64, 20);  // a full history at 30 a second
  EXPECT_NEAR(snes_osd_fps(), 30.0f, 1e-3);
  frames(32, 10);  // half the history back at 60: 64 frames in 1.6 s
  EXPECT_NEAR(snes_osd_fps(), 40.0f, 1e-3) << "frames over their time, not the mean of 30 and 60";
  snes_osd_note_frame();  // the same tick again is not a frame
  EXPECT_NEAR(snes_osd_fps(), 40.0f, 1e-3);
  // Turbo: three undrawn frames of one tick for each drawn one of 13 ticks
  // is 64 frames in 256 ticks, 150 a second (the mean of the per-frame
  // rates would say 472).
  for (int i = 0; i < 16; i++) {
    frames(3, 1);
    frames(1, 13);
  }
  EXPECT_NEAR(snes_osd_fps(), 150.0f, 1e-2);
  snes_osd_toggle_fps();
  snes_osd_toggle_fps();
  EXPECT_EQ(snes_osd_fps(), 0.0f) << "turning it on clears the history";
}

TEST_F(Osd, ToastsSizesAndLifetimes) {
  snes_osd_push("", 500);
  snes_osd_push(nullptr, 500);
  EXPECT_FALSE(snes_osd_image(nullptr, nullptr, nullptr));

  const std::string seventy(70, 'W');
  snes_osd_push(seventy.c_str(), 0);
  const uint32_t *img;
  int w, h;
  ASSERT_TRUE(snes_osd_image(&img, &w, &h));
  EXPECT_EQ(w, 63 * 16 + 8);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(panel_row(2, 64), std::string(63, 'W') + " ");

  s_ms += 1999;
  EXPECT_TRUE(snes_osd_image(nullptr, nullptr, nullptr)) << "0 ms means 2,000 ms";
  s_ms += 1;
  EXPECT_FALSE(snes_osd_image(nullptr, nullptr, nullptr));
  EXPECT_TRUE(snes_osd_needs_present());

  // With the status line the toast takes the second row (p = 11), 42 high.
  snes_osd_set_turbo(true);
  snes_osd_push_slot_saved(3);
  ASSERT_TRUE(snes_osd_image(&img, &w, &h));
  EXPECT_EQ(w, 12 * 16 + 8);
  EXPECT_EQ(h, 42);
  EXPECT_EQ(panel_row(2, 5), "TURBO");
  EXPECT_EQ(panel_row(11, 12), "Slot 3 saved");
  snes_osd_push_slot_empty(12);
  EXPECT_EQ(panel_row(11, 13), "Slot 12 empty");
  snes_osd_push_slot_loaded(0);
  EXPECT_EQ(panel_row(11, 13), "Slot 0 loaded");
  snes_osd_push("\x01" "x~", 300);
  EXPECT_EQ(panel_row(11, 3), "?x~") << "codes outside 32..126 draw the question mark";
  s_ms += 300;
  EXPECT_EQ(panel_row(2, 5), "TURBO");
  snes_osd_image(&img, &w, &h);
  EXPECT_EQ(h, 24);
}

TEST_F(Osd, VolumeBar) {
  constexpr uint32_t kTrack = 0xFF505050u, kWhite = 0xFFFFFFFFu;
  const uint32_t *img;
  int w, h;
  EXPECT_FALSE(snes_osd_volume_image(&img, &w, &h));

  snes_osd_note_volume(1);
  ASSERT_TRUE(snes_osd_volume_image(&img, &w, &h));
  ASSERT_EQ(w, 60);
  ASSERT_EQ(h, 160);
  EXPECT_EQ(img[0], 0xC0202020u);
  for (int x = 22; x < 38; x++) {
    EXPECT_EQ(img[129 * 60 + x], kTrack);
    EXPECT_EQ(img[130 * 60 + x], kWhite) << "volume 1 lights two rows";
    EXPECT_EQ(img[131 * 60 + x], kWhite);
    EXPECT_EQ(img[4 * 60 + x], kTrack);
    EXPECT_EQ(img[132 * 60 + x], 0xC0202020u);
  }
  EXPECT_EQ(img[36 * 60 + 20], 0xFFC0C0C0u);
  EXPECT_EQ(img[101 * 60 + 39], 0xFFC0C0C0u);
  EXPECT_EQ(read_text(img, w, h, 30 - 16, 138, 2), "1%");

  snes_osd_note_volume(-20);
  snes_osd_volume_image(&img, &w, &h);
  int white_in_track = 0;
  for (int y = 4; y < 132; y++)
    for (int x = 22; x < 38; x++) white_in_track += img[y * 60 + x] == kWhite;
  EXPECT_EQ(white_in_track, 0) << "clamped to 0: an empty track";
  EXPECT_EQ(read_text(img, w, h, 14, 138, 2), "0%");

  snes_osd_note_volume(250);
  snes_osd_volume_image(&img, &w, &h);
  for (int y = 4; y < 132; y++) EXPECT_EQ(img[y * 60 + 30], kWhite) << "full track at 100, row " << y;
  EXPECT_EQ(read_text(img, w, h, -2, 138, 4), "100%") << "starts at column -2, clipped at both edges";
  EXPECT_EQ(img[140 * 60 + 0], kWhite) << "'1' row 1 bit 1 lands on column 0";

  // The same value again: no rebuild (a mark survives) but a longer life.
  const_cast<uint32_t *>(img)[0] = 0x12345678u;
  s_ms += 1000;
  snes_osd_note_volume(100);
  snes_osd_volume_image(&img, &w, &h);
  EXPECT_EQ(img[0], 0x12345678u);
  s_ms += 1499;
  EXPECT_TRUE(snes_osd_volume_image(nullptr, nullptr, nullptr)) << "1,500 ms from the second note";
  s_ms += 1;
  EXPECT_FALSE(snes_osd_volume_image(nullptr, nullptr, nullptr));
  EXPECT_TRUE(snes_osd_needs_present());
  snes_osd_note_volume(99);
  snes_osd_volume_image(&img, &w, &h);
  EXPECT_EQ(img[0], 0xC0202020u) << "a new value rebuilds";
}

TEST_F(Osd, ComposeBlendsBothImagesAtHalfSize) {
  constexpr int W = 256, H = 224;
  std::vector<uint32_t> frame(W * H, 0xFF0000FFu);
  snes_osd_set_turbo(true);
  snes_osd_note_volume(50);
  ComposeOsd(frame.data(), W * 4, W, H, 2, 1);
  // Panel 88 x 24 at (2, 2) as 44 x 12.
  EXPECT_EQ(frame[2 * W + 2], 0xFF202020u);
  EXPECT_EQ(frame[2 * W + 1], 0xFF0000FFu);
  EXPECT_EQ(frame[13 * W + 45], 0xFF202020u);
  EXPECT_EQ(frame[14 * W + 45], 0xFF0000FFu);
  EXPECT_EQ(frame[13 * W + 46], 0xFF0000FFu);
  // Volume 60 x 160 as 30 x 80 at (256 - 32, 72); its backing is 0xC0 alpha.
  EXPECT_EQ(frame[72 * W + 224], 0xFF181857u);
  EXPECT_EQ(frame[72 * W + 223], 0xFF0000FFu);
  EXPECT_EQ(frame[151 * W + 253], 0xFF181857u);
  EXPECT_EQ(frame[151 * W + 254], 0xFF0000FFu);
  EXPECT_EQ(frame[152 * W + 253], 0xFF0000FFu);
  // A doubled horizontal scale doubles the widths and the left margin.
  std::vector<uint32_t> wide(2 * W * H, 0xFF0000FFu);
  ComposeOsd(wide.data(), 2 * W * 4, 2 * W, H, 2, 2);
  EXPECT_EQ(wide[2 * 2 * W + 4], 0xFF202020u);
  EXPECT_EQ(wide[2 * 2 * W + 3], 0xFF0000FFu);
  EXPECT_EQ(wide[2 * 2 * W + 91], 0xFF202020u);
  EXPECT_EQ(wide[2 * 2 * W + 92], 0xFF0000FFu);
}

}  // namespace
