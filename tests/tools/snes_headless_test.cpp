// The headless runner end to end: its summary line, the files it writes on
// request (checked against what the ROM put there), and its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "png_decode.h"
#include "rom_pictures.h"
#include "runtime/common/le.h"
#include "support/test_support.h"

namespace {

// Each test runs the headless runner as a process of its own and judges it by the exit status and
// text collected here, and by the files it wrote. Those files go into a directory made for the
// test and removed after it, so tests share none. Within a test, successive runs reuse names such
// as p.png, so the status has to be checked and the file read before the next run, or an older
// file could pass for a new one.
struct RunResult {
  int status;
  std::string output;
};

RunResult run_shell(const std::string &cmd_line) {
  RunResult r{-1, {}};
  // The redirection merges both streams, so a test can look for a message without knowing which
  // stream carried it. Being appended at the end, it covers only the last command of cmd_line.
  r.status = testsupport::run_command(cmd_line + " 2>&1", &r.output);
  return r;
}

RunResult run(const std::string &args) { return run_shell(std::string(KESTRUNE_HEADLESS) + " " + args); }

using pngdecode::be32;
using pngdecode::decode_png;
using pngdecode::DecodedPng;

class SnesHeadless : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir(); }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // The result goes unquoted into the runner's command line, so the directory and the name must
  // hold no spaces or shell characters.
  std::string path(const char *name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(SnesHeadless, WritesEveryRequestedFileAndReportsSpeed) {
  const std::string rom = testsupport::rom_path("dma_vblank");
  // One run asks for every output at once, so the checks below all describe the same ten frames.
  const RunResult r = run("--rom " + rom + " --frames 10 --png " + path("p.png") + " --wav " + path("a.wav") +
                    " --dump-wram " + path("w.bin") + " --dump-vram " + path("v.bin") + " --dump-cgram " +
                    path("c.bin") + " --dump-oam " + path("o.bin") + " --state-hash");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::regex_search(
      r.output, std::regex("snes-headless: 10 frames of .*dma_vblank\\.sfc in [0-9.]+ s wall, [0-9.]+ emulated fps "
                           "\\(beam-exact frame driver\\)\n")))
      << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("state-hash [0-9a-f]{64}\n"))) << r.output;

  const auto wram = testsupport::read_file(path("w.bin"));
  ASSERT_EQ(wram.size(), 0x20000u);
  // A frame ends at the start of vblank, before the program has seen it, so the tenth NMI is still
  // to come when the run stops.
  EXPECT_EQ(le_load16(wram.data() + 0x20), 9) << "nine NMIs in ten frames";
  const auto vram = testsupport::read_file(path("v.bin"));
  ASSERT_EQ(vram.size(), 0x10000u);
  const uint8_t tile[16] = {0xFF, 0x00, 0x81, 0x7E, 0x81, 0x42, 0x99, 0x24,
                            0x99, 0x24, 0x81, 0x42, 0x81, 0x7E, 0xFF, 0x00};
  EXPECT_EQ(std::memcmp(vram.data(), tile, 16), 0);
  const auto cgram = testsupport::read_file(path("c.bin"));
  ASSERT_EQ(cgram.size(), 512u);
  const uint8_t palette[8] = {0x00, 0x00, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C};
  EXPECT_EQ(std::memcmp(cgram.data(), palette, 8), 0);
  // The 512-byte table of four bytes per sprite is followed by the 32-byte table of two extra bits
  // per sprite.
  EXPECT_EQ(testsupport::read_file(path("o.bin")).size(), 512u + 32u);

  const auto png = testsupport::read_file(path("p.png"));
  // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13, CRC 4.
  // The reads up to offset 23 below depend on this check.
  ASSERT_GE(png.size(), 33u);
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
  EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
  EXPECT_EQ(be32(png, 16), 256u);
  EXPECT_EQ(be32(png, 20), 224u);

  const auto wav = testsupport::read_file(path("a.wav"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  // The RIFF size leaves out its own 8-byte tag and length; the data size further down leaves out
  // the whole 44-byte header.
  EXPECT_EQ(le_load32(wav.data() + 4), wav.size() - 8);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(le_load16(wav.data() + 20), 1) << "PCM";
  EXPECT_EQ(le_load16(wav.data() + 22), 2) << "stereo";
  EXPECT_EQ(le_load32(wav.data() + 24), 32040u);
  EXPECT_EQ(le_load16(wav.data() + 34), 16);
  EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
  EXPECT_EQ(le_load32(wav.data() + 40), wav.size() - 44);
  // Two channels of 16 bits make 4 bytes a frame, so a remainder would mean a frame cut short.
  EXPECT_EQ((wav.size() - 44) % 4, 0u);
}

TEST_F(SnesHeadless, StateHashIsRepeatableAndFollowsTheRun) {
  // The string ends in "--frames " so that each run only appends its count.
  const std::string rom = "--rom " + testsupport::rom_path("dma_spin") + " --state-hash --frames ";
  const std::regex hash("state-hash ([0-9a-f]{64})");
  std::smatch m;
  std::string a, b, c;
  RunResult r = run(rom + "5");
  ASSERT_TRUE(std::regex_search(r.output, m, hash)) << r.output;
  // The match refers into r.output, so the text is copied out before the next run replaces that
  // string.
  a = m[1];
  r = run(rom + "5");
  ASSERT_TRUE(std::regex_search(r.output, m, hash)) << r.output;
  b = m[1];
  r = run(rom + "6");
  ASSERT_TRUE(std::regex_search(r.output, m, hash)) << r.output;
  c = m[1];
  EXPECT_EQ(a, b);
  // Without this check a hash that never changed would pass the test.
  EXPECT_NE(a, c);
}

TEST_F(SnesHeadless, RefusesWhatItCannotRun) {
  struct Case {
    std::string args;
    int status;
    const char *message;
  };
  {
    // The file is closed before the runner starts, so its text is on disk and the refusal is about
    // the content, not a missing file.
    FILE *f = std::fopen(path("junk.sfc").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a cartridge", f);
    std::fclose(f);
  }
  // Status 1 is for a ROM file that cannot be used, 2 for a wrong command line. The cases with
  // "--rom x" expect the argument error, not a complaint about the file x.
  const Case cases[] = {
      {"--rom " + path("missing.sfc"), 1, "cannot read ROM file"},
      {"--rom " + path("junk.sfc"), 1, "is not a ROM image this machine can load"},
      {"--frames 3", 2, "--rom FILE is required"},
      {"--rom x --frames -1", 2, "--frames needs a count"},
      {"--rom x --frames", 2, "--frames needs a count"},
      {"--rom x --bogus", 2, "unknown argument --bogus"},
  };
  for (const Case &c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
}

// The saved picture, decoded, is the one the ROM draws: the fixed-colour
// gradient one colour per row, and mode 5's 512 columns.
TEST_F(SnesHeadless, PngHoldsThePictureTheRomDraws) {
  struct Case {
    const char *rom;
    uint32_t width;
    uint32_t (*pixel)(int x, int y);
  };
  const Case kCases[] = {
      {"ppu_hdma_coldata", 256, [](int, int y) { return rompictures::hdma_coldata_row(y); }},
      {"ppu_hires5", 512, [](int k, int y) { return rompictures::mode5_pixel(k, y + 1); }},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.rom);
    const RunResult r = run("--rom " + testsupport::rom_path(c.rom) + " --frames 60 --png " + path("p.png"));
    ASSERT_EQ(r.status, 0) << r.output;
    const DecodedPng png = decode_png(testsupport::read_file(path("p.png")));
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, 224u);
    int bad = 0;
    for (uint32_t y = 0; y < png.height; y++) {
      for (uint32_t x = 0; x < png.width; x++) {
        const uint32_t got = png.pixels[size_t(y) * png.width + x], want = c.pixel(int(x), int(y));
        // The count rises only on a mismatch, because && skips it otherwise. Seven wrong pixels
        // give five messages and bad = 7, so a wholly wrong picture does not flood the log.
        if (got != want && bad++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " wanted " << want;
      }
    }
    EXPECT_EQ(bad, 0);
  }
}

// PNG width and height from the IHDR chunk.
std::pair<uint32_t, uint32_t> png_size(const std::vector<uint8_t> &png) {
  // The height ends at byte 24. Anything shorter gives 0 x 0, which matches no expected size.
  if (png.size() < 24) return {0, 0};
  return {be32(png, 16), be32(png, 20)};
}

TEST_F(SnesHeadless, PictureKeepsTheResolutionTheConsoleMadeIt) {
  struct Case {
    const char *rom;
    uint32_t width, height;
  };
  const Case cases[] = {
      {"ppu_hdma_coldata", 256, 224},      // one pixel per column
      {"ppu_hires5", 512, 224},            // BG mode 5
      {"ppu_pseudo_hires", 512, 224},      // SETINI bit 3
      {"ppu_hires5_interlace", 512, 448},  // SETINI bit 0: both fields
      {"ppu_hires5_mixed", 512, 224},      // mode 1 lines among mode 5 ones
  };
  for (const Case &c : cases) {
    const RunResult r = run("--rom " + testsupport::rom_path(c.rom) + " --frames 40 --png " + path("p.png"));
    ASSERT_EQ(r.status, 0) << c.rom << "\n" << r.output;
    const auto size = png_size(testsupport::read_file(path("p.png")));
    EXPECT_EQ(size.first, c.width) << c.rom;
    EXPECT_EQ(size.second, c.height) << c.rom;
  }
}

// Every output that cannot be written is named with the reason, the run
// fails, and nothing is left under the name asked for.
TEST_F(SnesHeadless, OutputFailuresNameTheFileAndFailTheRun) {
  struct stat before;
  // Four cases need this device, where every write fails for lack of space, so its absence stops
  // the test here.
  ASSERT_EQ(stat("/dev/full", &before), 0);
  struct Case {
    std::string option, file, reason;
  };
  const std::string missing = path("no-such-folder/out.bin");
  const Case cases[] = {
      {"--png", "/dev/full", "No space left on device"},
      {"--wav", "/dev/full", "No space left on device"},
      {"--dump-wram", "/dev/full", "No space left on device"},
      {"--dump-vram", "/dev/full", "No space left on device"},
      {"--png", missing, "No such file or directory"},
      {"--wav", missing, "No such file or directory"},
      {"--dump-cgram", missing, "No such file or directory"},
      {"--dump-oam", dir_, "Is a directory"},
  };
  for (const Case &c : cases) {
    const RunResult r =
        run("--rom " + testsupport::rom_path("dma_vblank") + " --frames 2 " + c.option + " " + c.file);
    EXPECT_EQ(r.status, 1) << c.option << " " << c.file << "\n" << r.output;
    EXPECT_NE(r.output.find("snes-headless: cannot write " + c.file + ": " + c.reason + "\n"), std::string::npos)
        << r.output;
  }
  struct stat st;
  // The missing folder must not have been created to make room for the output.
  EXPECT_NE(stat(missing.c_str(), &st), 0);
  ASSERT_EQ(stat("/dev/full", &st), 0);
  // Renaming a finished temporary file over the name would leave a regular file here.
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is written, never replaced";
  // Nothing half-written beside the outputs either.
  const RunResult ls = run_shell("ls -A '" + dir_ + "'");
  EXPECT_EQ(ls.output, "") << ls.output;
}

// A good write replaces an older file of the same name whole.
TEST_F(SnesHeadless, WriteReplacesAnOlderFile) {
  {
    FILE *f = std::fopen(path("w.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("older and shorter", f);
    std::fclose(f);
  }
  const RunResult r =
      run("--rom " + testsupport::rom_path("dma_vblank") + " --frames 2 --dump-wram " + path("w.bin"));
  ASSERT_EQ(r.status, 0) << r.output;
  // The exact size rules out appending: the 17 old bytes would make it 131,089 instead of 131,072.
  EXPECT_EQ(testsupport::read_file(path("w.bin")).size(), 0x20000u);
}

}  // namespace
