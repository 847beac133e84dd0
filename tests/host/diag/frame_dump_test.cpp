// The frame dump: its range and picture switches, the files of a frame, the
// picture as a top-down 32-bit BMP and the PPU registers' line; then the real
// program with --framedump.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "host/diag/frame_dump.h"
#include "host/services/state/host_state.h"
#include "runtime/switches/switches.h"
#include "snes/ppu/ppu.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

// Gives each test a dump path inside a fresh temporary folder and clears the switches and the
// frame hook afterwards. The environment variables take effect only through switches_reload, so a
// test that sets one must reload, directly or through init().
class FrameDump : public ::testing::Test {
 protected:
  // Only the parent exists at this point; creating "dump" itself is left to FrameDump_Init.
  void SetUp() override { dir_ = testsupport::make_temp_dir() + "/dump"; }
  void TearDown() override {
    for (const char *v : {"KESTRUNE_FRAMEDUMP_PIXELS", "KESTRUNE_FRAMEDUMP_START", "KESTRUNE_FRAMEDUMP_END",
                          "KESTRUNE_FRAMEDUMP_VIDEO"})
      unsetenv(v);
    // Has to follow the unsetenv calls, or the next test would start with this test's switch
    // values.
    switches_reload();
    g_framedump_callback = nullptr;
    fs::remove_all(fs::path(dir_).parent_path());
  }
  // Reloads the switches first, so variables set just before the call count, and returns the
  // start-up line for comparison.
  std::string init() {
    switches_reload();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(FrameDump_Init(dir_.c_str()));
    return testing::internal::GetCapturedStdout();
  }
  std::string dir_;
};

// A folder the dump cannot write into is refused at once, with one line
// naming it, and no frame hook is installed.
TEST_F(FrameDump, AFolderItCannotWriteIsRefused) {
  const std::string base = fs::path(dir_).parent_path().string();
  // The temporary stream closes at the end of the statement, so the plain file exists before the
  // cases use it.
  std::ofstream(base + "/file") << "x";
  const std::string long_path(600, 'd');
  // The cases are a path that runs through a file, a file itself, a missing parent (only the last
  // folder of a path is created), and the two lengths just outside the limits' reach: empty and
  // 600 characters.
  const struct {
    std::string dir, says;
  } cases[] = {
      {base + "/file/sub", "framedump: cannot create folder '" + base + "/file/sub': Not a directory\n"},
      {base + "/file", "framedump: '" + base + "/file' is not a folder\n"},
      {base + "/absent/sub", "framedump: cannot create folder '" + base + "/absent/sub': No such file or directory\n"},
      {"", "framedump: '' is not a usable folder path (1 to 511 characters)\n"},
      {long_path, "framedump: '" + long_path + "' is not a usable folder path (1 to 511 characters)\n"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FrameDump_Init(c.dir.c_str())) << c.dir;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says);
    EXPECT_EQ(g_framedump_callback, nullptr);
  }
}

// A folder on a read-only disk (root writes anywhere else).
TEST_F(FrameDump, AFolderOnAReadOnlyDiskIsRefused) {
  const std::string disk = fs::path(dir_).parent_path().string() + "/ro";
  fs::create_directory(disk);
  // Mounting needs privileges that a normal test run may lack, so a refusal skips the test instead
  // of failing it.
  if (mount("tmpfs", disk.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a read-only tmpfs: " << std::strerror(errno);
  testing::internal::CaptureStderr();
  const bool made = FrameDump_Init(disk.c_str());
  const std::string said = testing::internal::GetCapturedStderr();
  // The results are already captured, so the disk is detached before any check and TearDown can
  // delete the folder that held it.
  umount2(disk.c_str(), MNT_DETACH);
  EXPECT_FALSE(made);
  EXPECT_EQ(said, "framedump: cannot write to folder '" + disk + "': Read-only file system\n");
  EXPECT_EQ(g_framedump_callback, nullptr);
}

TEST_F(FrameDump, TheRangeTakesAnyBaseAndTheDefaultsSpanEverything) {
  // The start is hexadecimal and the end decimal: 0x10 is read as 16, and 20 stays 20.
  setenv("KESTRUNE_FRAMEDUMP_START", "0x10", 1);
  setenv("KESTRUNE_FRAMEDUMP_END", "20", 1);
  EXPECT_EQ(init(), "framedump: writing to '" + dir_ + "' frames 16..20\n");
  EXPECT_TRUE(fs::is_directory(dir_));
  EXPECT_EQ(g_framedump_callback, framedump_callback);
  std::vector<uint8_t> wram(131072, 0);
  // Frames 14 to 22 reach past both ends of the range, which is inclusive: 16 and 20 are written,
  // while 14, 15, 21 and 22 are not.
  for (uint32_t f = 14; f <= 22; f++) framedump_callback(f, wram.data());
  for (uint32_t f = 14; f <= 22; f++) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%06u_wram.bin", f);
    EXPECT_EQ(fs::exists(dir_ + name), f >= 16 && f <= 20) << f;
  }
  // CRC-32 of 131,072 zero bytes, the standard (reflected) check value.
  EXPECT_EQ(read_text(dir_ + "/frame_000016.json"),
            "{\n  \"frame\": 16,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x7EE8CDCD\"\n}\n");
  unsetenv("KESTRUNE_FRAMEDUMP_START");
  unsetenv("KESTRUNE_FRAMEDUMP_END");
  // Without the variables the range covers every 32-bit frame number, and a folder that already
  // exists is accepted.
  EXPECT_EQ(init(), "framedump: writing to '" + dir_ + "' frames 0..4294967295\n");
}

TEST_F(FrameDump, PicturesOnlyWithExactlyOne) {
  const uint32_t px[6] = {0x00112233, 0x00445566, 0, 0x00AABBCC, 0x00DDEEFF, 0};  // 2 x 2, pitch 12
  // Any text other than "1" leaves pictures off, even "true".
  setenv("KESTRUNE_FRAMEDUMP_PIXELS", "true", 1);
  init();
  FrameDump_Present(3, px, 12, 2, 2);
  EXPECT_FALSE(fs::exists(dir_ + "/frame_000003.bmp"));
  setenv("KESTRUNE_FRAMEDUMP_PIXELS", "1", 1);
  init();
  // A row of two 32-bit pixels takes 8 bytes, so a pitch of 7 is refused and no file appears.
  FrameDump_Present(3, px, 7, 2, 2);
  EXPECT_FALSE(fs::exists(dir_ + "/frame_000003.bmp")) << "a pitch shorter than a row";
  FrameDump_Present(3, px, 12, 2, 2);
  const std::vector<uint8_t> bmp = testsupport::read_file(dir_ + "/frame_000003.bmp");
  // The headers take 14 + 40 = 54 bytes and the pixels 2 x 2 x 4 = 16, giving the file size of 70
  // checked below.
  ASSERT_EQ(bmp.size(), 54u + 16u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[2], 70);                                     // file size
  EXPECT_EQ(bmp[10], 54);                                    // pixel offset
  // The height is a little-endian signed number, and a negative one marks a BMP stored from the
  // top row down.
  EXPECT_EQ(bmp[22] | bmp[23] << 8 | bmp[24] << 16 | bmp[25] << 24, -2) << "rows top to bottom";
  EXPECT_EQ(bmp[28], 32);
  EXPECT_EQ(bmp[34], 16);                                    // image size
  // Each pixel is stored low byte first, so 0x00112233 becomes 33 22 11 00. The third value of
  // each source row is pitch padding and must not appear.
  const uint8_t first_rows[] = {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0, 0xCC, 0xBB, 0xAA, 0, 0xFF, 0xEE, 0xDD, 0};
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 54, bmp.end()), std::vector<uint8_t>(first_rows, first_rows + 16));

  // Zeroed memory makes every register not set below print as 0 in the expected line.
  Ppu *ppu = static_cast<Ppu *>(std::calloc(1, sizeof(Ppu)));
  ppu->r.bgmode = 1;
  // The two tile address registers are joined with bg34nba as the high byte: 0x43 and 0x21 give
  // 0x4321, printed as 17185.
  ppu->r.bg12nba = 0x21;
  ppu->r.bg34nba = 0x43;
  ppu->r.bg3v = 300;
  ppu->r.coldata = 0x7FFF;
  ppu->r.w12sel = 1;
  // The object window bits go above the lower 16: 3 x 65536 + 1 = 196609 in the expected line.
  ppu->r.wobjsel = 3;
  // Video memory is an array of 16-bit words, so word 1 starts at byte 2 of the file, where its
  // low byte 0xEF is expected.
  ppu->vram[1] = 0xBEEF;
  FrameDump_Ppu(3, ppu);
  EXPECT_FALSE(fs::exists(dir_ + "/frame_000003_ppu.json")) << "video needs its own switch";
  setenv("KESTRUNE_FRAMEDUMP_VIDEO", "1", 1);
  // Setting the variable alone is not enough; the reload makes the next call see it.
  switches_reload();
  FrameDump_Ppu(3, ppu);
  std::free(ppu);
  EXPECT_EQ(read_text(dir_ + "/frame_000003_ppu.json"),
            "{\"frame\":3,\"bgmode\":1,\"bg_tile_address\":17185,\"bg_maps\":[0,0,0,0],\"hscroll\":[0,0,0,0],"
            "\"vscroll\":[0,0,300,0],\"screen_enabled\":[0,0],\"screen_windowed\":[0,0],\"cgadsub\":0,\"cgwsel\":0,"
            "\"fixed_color\":32767,\"windowsel\":196609,\"window_positions\":[0,0,0,0]}\n");
  EXPECT_EQ(testsupport::read_file(dir_ + "/frame_000003_vram.bin").size(), 65536u);
  EXPECT_EQ(testsupport::read_file(dir_ + "/frame_000003_vram.bin")[2], 0xEF);
  // The palette file holds 256 colours of two bytes each.
  EXPECT_EQ(testsupport::read_file(dir_ + "/frame_000003_cgram.bin").size(), 512u);
}

TEST(PpuDmaRecorder, ItsReportSectionsAreMarkedDisabled) {
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  ppudma_dump_json(f);
  // The stream's text pointer and size are filled in on closing, so the text is read only after
  // this and then freed by the caller.
  std::fclose(f);
  EXPECT_STREQ(text,
               "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n  \"wram_probes\": {\"disabled\":true},\n"
               "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
  std::free(text);
  // Starts at a nonzero value, so the final check proves that the call itself wrote the 0.
  int evicted = 7;
  EXPECT_EQ(ppudma_dma_collect(1, nullptr, 10, &evicted), 0);
  EXPECT_EQ(evicted, 0);
}

}  // namespace
