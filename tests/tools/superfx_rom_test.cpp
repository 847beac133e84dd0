// A SuperFX cartridge end to end through snes-headless: superfx_plot
// (tests/roms/src/superfx_plot.s, map type 3) uploads a GSU program into the
// instruction cache, starts it through $301F, waits for its IRQ and shows
// the picture the GSU plotted into game-pak RAM.
//
// The reference picture (tests/tools/reference/superfx_plot.png) is the
// reference machine's frame 30 for this ROM, every other column of its
// 512-wide output; it was looked at and shows what the GSU program draws:
// diagonal bands of colour (x + y) / 16 over 256 x 128 pixels with the
// corner of colour 0 left transparent, a rectangle dithered from $3C at
// x 64-127, y 32-63 and a rectangle of colour 0 plotted with transparency
// off at x 160-207, y 80-95. The reference machine shows forced blank up to
// frame 7 and the finished picture from frame 8 on, and so does the
// beam-exact frame driver. The generic driver cuts its frames elsewhere
// (its first frame is a whole frame's time, not power-on to vblank) and
// already shows the picture at frame 7; it is held to the finished picture.
#include <gtest/gtest.h>

#include <string>

#include "png_decode.h"
#include "support/test_support.h"

namespace {

// 5-bit colour, as the console's own.
uint32_t five_bit(uint32_t xrgb) { return (xrgb >> 3) & 0x1F1F1F; }

TEST(SuperFxRom, PlottedPictureMatchesTheReferenceFrameForFrame) {
  const pngdecode::DecodedPng want = pngdecode::decode_png(
      testsupport::read_file(std::string(KESTRUNE_SOURCE_DIR) + "/tests/tools/reference/superfx_plot.png"));
  ASSERT_EQ(want.error, "");
  ASSERT_EQ(want.width, 256u);
  const std::string dir = testsupport::make_temp_dir();
  struct Row {
    const char *driver;
    int frames;
    bool shown;  // the picture, or forced blank (all black)
  } rows[] = {{"beam", 7, false}, {"beam", 8, true}, {"beam", 30, true}, {"generic", 30, true}};
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.driver) + " frame " + std::to_string(r.frames));
    const std::string png = dir + "/p.png";
    std::string output;
    const int status = testsupport::run_command(std::string(KESTRUNE_HEADLESS) + " --rom " +
                                                    testsupport::rom_path("superfx_plot") + " --frames " +
                                                    std::to_string(r.frames) + " --driver " + r.driver +
                                                    " --png " + png + " 2>&1",
                                                &output);
    ASSERT_EQ(status, 0) << output;
    const pngdecode::DecodedPng got = pngdecode::decode_png(testsupport::read_file(png));
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    int differ = 0, first = -1;
    for (size_t i = 0; i < got.pixels.size(); i++) {
      const uint32_t expect = r.shown ? five_bit(want.pixels[i]) : 0;
      if (five_bit(got.pixels[i]) != expect) {
        if (first < 0) first = int(i);
        differ++;
      }
    }
    EXPECT_EQ(differ, 0) << "first at (" << first % 256 << ", " << first / 256 << ")";
  }
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
