// SuperFX cartridges end to end through snes-headless: superfx_plot and
// superfx_plot8 (tests/roms/src/, map type 3, S-CPU side in
// tests/roms/common/superfx_show.inc) upload a GSU program into the
// instruction cache, start it through $301F, wait for its IRQ and show the
// picture the GSU plotted into game-pak RAM.
//
// The reference pictures (tests/tools/reference/) are the reference
// machine's frame 30 for each ROM, every other column of its 512-wide
// output; they were looked at and show what the GSU programs draw:
//   superfx_plot: 4bpp, 128 lines: diagonal bands of colour (x + y) / 16
//     with the corner of colour 0 left transparent, a rectangle dithered
//     from $3C at x 64-127, y 32-63 and a rectangle of colour 0 plotted with
//     transparency off at x 160-207, y 80-95.
//   superfx_plot8: 8bpp, 160 lines: colour x XOR y, and at x 32-95,
//     y 40-79 colour $A0 | (x & 15) with the high nibble frozen, the columns
//     where x & 15 = 0 left transparent.
// The reference machine shows forced blank up to frame 7 (superfx_plot) or
// 12 (superfx_plot8) and the whole picture from frame 8 or 14 on (frame 13
// turns the screen on part-way down, at the same line in both machines),
// and so does the beam-exact frame driver. The generic driver cuts its
// frames elsewhere (its first frame is a whole frame's time, not power-on
// to vblank); it is held to the finished picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "png_decode.h"
#include "support/test_support.h"

namespace {

// 5-bit colour, as the console's own.
uint32_t five_bit(uint32_t xrgb) { return (xrgb >> 3) & 0x1F1F1F; }

TEST(SuperFxRom, PlottedPicturesMatchTheReferenceFrameForFrame) {
  const std::string dir = testsupport::make_temp_dir();
  struct Row {
    const char *rom;
    const char *driver;
    int frames;
    bool shown;  // the picture, or forced blank (all black)
  } rows[] = {
      {"superfx_plot", "beam", 7, false},    {"superfx_plot", "beam", 8, true},
      {"superfx_plot", "beam", 30, true},    {"superfx_plot", "generic", 30, true},
      {"superfx_plot8", "beam", 12, false},  {"superfx_plot8", "beam", 14, true},
      {"superfx_plot8", "beam", 30, true},   {"superfx_plot8", "generic", 30, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.rom) + " " + r.driver + " frame " + std::to_string(r.frames));
    const pngdecode::DecodedPng want = pngdecode::decode_png(testsupport::read_file(
        std::string(KESTRUNE_SOURCE_DIR) + "/tests/tools/reference/" + r.rom + ".png"));
    ASSERT_EQ(want.error, "");
    ASSERT_EQ(want.width, 256u);
    const std::string png = dir + "/p.png";
    std::string output;
    const int status = testsupport::run_command(std::string(KESTRUNE_HEADLESS) + " --rom " +
                                                    testsupport::rom_path(r.rom) + " --frames " +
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

// superfx_plot also copies what the S-CPU reads at $3000-$303F after the
// first job's IRQ, and the first 64 bytes of game-pak RAM, to work RAM
// $0100 and $0140. The reference machine left these bytes: the job stopped
// with R0 = 3 (its last RPIX), R1 = $D0 and R2 = R11 = $60 (the end of the
// last rectangle), R13 = $56 (its loop), R15 = $64 (two past STOP), SFR's
// low byte = CY and VCR = 4; the first character row of column 0 holds the
// edge of band 1 in plane 0.
TEST(SuperFxRom, RegistersAndRamAfterTheFirstJob) {
  const std::string dir = testsupport::make_temp_dir();
  const std::string wram = dir + "/wram.bin";
  std::string output;
  ASSERT_EQ(testsupport::run_command(std::string(KESTRUNE_HEADLESS) + " --rom " +
                                         testsupport::rom_path("superfx_plot") + " --frames 30 --dump-wram " +
                                         wram + " 2>&1",
                                     &output),
            0)
      << output;
  const std::vector<uint8_t> ram = testsupport::read_file(wram);
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_GE(ram.size(), 0x180u);
  std::vector<uint8_t> want(0x80, 0);
  const std::pair<int, uint8_t> set[] = {{0x00, 0x03}, {0x02, 0xD0}, {0x04, 0x60}, {0x16, 0x60},
                                         {0x1A, 0x56}, {0x1E, 0x64}, {0x30, 0x04}, {0x3B, 0x04}};
  for (const auto &b : set) want[size_t(b.first)] = b.second;
  const uint8_t row[16] = {0, 0, 1, 0, 3, 0, 7, 0, 0x0F, 0, 0x1F, 0, 0x3F, 0, 0x7F, 0};
  for (int i = 0; i < 16; i++) want[0x60 + size_t(i)] = row[i];
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(ram[0x100 + i], want[i]) << "work RAM $" << std::hex << 0x100 + i;
}

// superfx_timing (tests/roms/src/superfx_timing.s) times nine GSU jobs on
// the S-CPU's H and V counters, latched before the start through $301F and
// after a poll of $3030 from work RAM sees GO clear, and leaves them in work
// RAM. The reference lengths are what the reference machine measured for
// the same ROM, in dots (341 a line). The GSU's own job lengths agree with
// what the reference implies to a few clocks; the S-CPU's poll may see the
// stop later, one or two turns of its loop (about 15 dots each), so the
// comparison allows 32 dots.
//
// The multiplier is where we follow the published costs instead: FMULT
// takes 7 clocks more with the normal multiplier and 3 with the fast one
// (CFGR bit 5) at 21 MHz, so the two FMULT jobs (500 multiplies) lie 500
// dots apart. The reference machine ran both in about 1,000 dots (4 clocks
// more per FMULT whatever CFGR says) where we take 1,360 and 864.
TEST(SuperFxRom, JobLengthsOnTheBeam) {
  const std::string dir = testsupport::make_temp_dir();
  const std::string wram = dir + "/wram.bin";
  std::string output;
  ASSERT_EQ(testsupport::run_command(std::string(KESTRUNE_HEADLESS) + " --rom " +
                                         testsupport::rom_path("superfx_timing") +
                                         " --frames 30 --driver beam --dump-wram " + wram + " 2>&1",
                                     &output),
            0)
      << output;
  const std::vector<uint8_t> ram = testsupport::read_file(wram);
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_GE(ram.size(), 0x148u);
  auto word = [&](size_t at) { return int(ram[at] | ram[at + 1] << 8); };
  EXPECT_EQ(word(0x10), 0x600D);
  auto dots = [&](int job) {
    const size_t at = 0x100 + 8 * size_t(job);
    int d = (word(at + 6) - word(at + 2)) * 341 + (word(at + 4) - word(at));
    return d < 0 ? d + 262 * 341 : d;  // a job that runs across the end of the field
  };
  struct Row {
    const char *job;
    int reference;
  } rows[] = {
      {"ALU loop from the cache, 21 MHz", 3110},     {"ALU loop from the cache, 10.7 MHz", 6123},
      {"FMULT loop", -1},                            {"FMULT loop, fast multiplier", -1},
      {"plotting 16 rows of 4bpp", 5808},            {"word stores", 1360},
      {"ALU loop from game-pak RAM, 21 MHz", 15123}, {"ALU loop from ROM, 21 MHz", 5125},
      {"ROM buffer reads", 864},
  };
  for (int j = 0; j < 9; j++) {
    SCOPED_TRACE(rows[j].job);
    if (rows[j].reference >= 0) {
      EXPECT_NEAR(dots(j), rows[j].reference, 32);
    }
  }
  EXPECT_NEAR(dots(2) - dots(3), 500, 32);
}

}  // namespace
