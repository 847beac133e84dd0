// HD packs through their files: the definition file's lines and messages,
// sheets and previews, the tile table, the PPU look-up by content with its
// cache, and the template dump that loads back as a pack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "support/full_disk.h"
#include "support/test_support.h"
#include "video/hd/hd_fx.h"
#include "video/hdpack/hd_pack.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

// A 256 x 256 sheet: cell (c, r) of 8 x 8 pixels filled with `colour`, the
// rest transparent.
std::vector<uint32_t> sheet_with(std::initializer_list<std::pair<int, uint32_t>> cells) {
  std::vector<uint32_t> px(256 * 256, 0);
  for (const auto &[cell, colour] : cells)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) px[size_t((cell / 32) * 8 + y) * 256 + (cell % 32) * 8 + x] = colour;
  return px;
}

class HdPack : public ::testing::Test {
 protected:
  void SetUp() override {
    HdPack_ResetForTesting();
    HdFx_Defaults(HdFx_Params());
    dir_ = testsupport::make_temp_dir();
  }
  void TearDown() override {
    HdPack_ResetForTesting();
    HdFx_Defaults(HdFx_Params());
    fs::remove_all(dir_);
  }
  std::string pack(const std::string &name, const std::string &text) {
    const std::string folder = dir_ + "/" + name;
    fs::create_directories(folder);
    std::ofstream(folder + "/hdpack.txt") << text;
    return folder;
  }
  // Loads a pack and gives its messages.
  std::string add(const std::string &folder, int *count) {
    testing::internal::CaptureStderr();
    *count = HdPack_AddDir(folder.c_str());
    return testing::internal::GetCapturedStderr();
  }
  std::string dir_;
};

TEST_F(HdPack, OurPngWriterIsReadByAnIndependentDecoder) {
  std::vector<uint32_t> px(256 * 256);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint32_t(i * 2654435761u) | 0x80000000u;
  const std::string png = dir_ + "/s.png";
  ASSERT_TRUE(HdPack_WritePng(png.c_str(), px.data()));
  EXPECT_EQ(fs::file_size(png), 262488u);
  ASSERT_EQ(std::system(("convert '" + png + "' -depth 8 RGBA:'" + dir_ + "/s.rgba'").c_str()), 0);
  const std::vector<uint8_t> rgba = testsupport::read_file(dir_ + "/s.rgba");
  ASSERT_EQ(rgba.size(), px.size() * 4);
  int wrong = 0;
  for (size_t i = 0; i < px.size(); i++)
    wrong += (uint32_t(rgba[4 * i + 3]) << 24 | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 |
              rgba[4 * i + 2]) != px[i];
  EXPECT_EQ(wrong, 0);
}

TEST_F(HdPack, DefinitionLinesAndTheirMessages) {
  int n = 0;
  EXPECT_EQ(add(dir_ + "/none", &n), "");
  EXPECT_EQ(n, -1) << "a folder without a pack is not an error";
  const std::string empty = pack("empty", "# only comments\n\n   \t\n  # indented\n");
  EXPECT_EQ(add(empty, &n), "[hdpack] " + empty + ": 0 tiles\n");
  EXPECT_EQ(n, 0);

  const std::string p = pack("p", "tile 4 aa * 0 0\n"  // before any image: ignored
                                   "scale 3\n"
                                   "image sheet.png\n"
                                   "tile 4 0x10 * 0 0   # seen with 2 palettes\n"
                                   "tile 2 10 0 1 0\n"  // same key as "*": dropped silently
                                   "tile 4 11 * 32 0\n"
                                   "tile 4 12 * -1 0\n"
                                   "fx contrast 0.1\n"
                                   "fx bloom 5\n"
                                   "fx glow 1\n"
                                   "fx tiltshift\n"
                                   "image ../outside.png\n"
                                   "image /etc/hostname\n"
                                   "tile 4 13 * 0 0\n"  // no current image after a refused one
                                   "image missing.png\n"
                                   "wobble\n");
  ASSERT_TRUE(HdPack_WritePng((p + "/sheet.png").c_str(), sheet_with({{0, 0xFF102030u}}).data()));
  const std::string def = p + "/hdpack.txt:";
  EXPECT_EQ(add(p, &n), "[hdpack] " + def + "2: scale must be 1, 2 or 4\n"
                        "[hdpack] " + def + "6: cell outside the image\n"
                        "[hdpack] " + def + "7: cell outside the image\n"
                        "[hdpack] " + def + "10: unknown fx setting\n"
                        "[hdpack] " + def + "11: unknown fx setting\n"
                        "[hdpack] " + def + "12: image outside the pack folder\n"
                        "[hdpack] " + def + "13: image outside the pack folder\n"
                        "[hdpack] cannot read " + p + "/missing.png\n"
                        "[hdpack] " + def + "16: not understood\n"
                        "[hdpack] " + p + ": 1 tiles\n");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(HdPack_TileCount(), 1);
  EXPECT_FLOAT_EQ(HdFx_Params()->contrast, 0.5f);
  EXPECT_FLOAT_EQ(HdFx_Params()->bloom, 2.0f);
  // Scale 3 fell back to 1: the 256-pixel sheet is 1,024 wide at 4x.
  ASSERT_EQ(HdPack_ImageCount(), 1);
  EXPECT_EQ(HdPack_Image(0)->width, 1024);
  const HdPackTile *t = HdPack_Find(0x10, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->preview[0], 0xFF102030u);
}

TEST_F(HdPack, ScalesPreviewsEmissiveMapsAndTheFirstPackWins) {
  // Cell 0 fully opaque; cell 1 with exactly 8 opaque pixels per 4 x 4
  // block at scale 4 (two rows of each block); cell 2 with 7.
  std::vector<uint32_t> px(256 * 256, 0);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      px[size_t(y) * 256 + x] = 0xFF000000u | 40u << 16;
      if (y % 4 < 2) px[size_t(y) * 256 + 32 + x] = (x % 2 ? 0xFF000010u : 0xFF000020u);
      if (y % 4 < 1 || (y % 4 == 1 && x % 4 < 3)) px[size_t(y) * 256 + 64 + x] = 0xFFFFFFFFu;
    }
  const std::string a = pack("a", "scale 4\nimage s.png\nemissive s.png\ntile 4 1 * 0 0\ntile 4 2 * 1 0\n"
                                  "tile 4 3 * 2 0\ntile 4 4 * 8 0\nscale 2\nemissive s.png\n");
  ASSERT_TRUE(HdPack_WritePng((a + "/s.png").c_str(), px.data()));
  const std::string b = pack("b", "image s.png\ntile 4 1 0 0 0\ntile 4 1 5 0 0\n");
  ASSERT_TRUE(HdPack_WritePng((b + "/s.png").c_str(), sheet_with({{0, 0xFF00FF00u}}).data()));
  int n = 0;
  const std::string msg = add(a, &n);
  EXPECT_NE(msg.find("hdpack.txt:7: cell outside the image"), std::string::npos) << msg;
  EXPECT_NE(msg.find("hdpack.txt:9: emissive map size differs from its image"), std::string::npos) << msg;
  EXPECT_EQ(n, 3);
  const HdPackImage *img = HdPack_Image(0);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 256) << "scale 4 keeps the sheet's own size";
  ASSERT_NE(img->emissive, nullptr) << "the later, mismatched map left the first in place";
  EXPECT_EQ(HdPack_Find(1, 0)->preview[0], 0xFF280000u);
  EXPECT_EQ(HdPack_Find(2, 0)->preview[0], 0xFF000018u) << "mean of 8 opaque pixels";
  EXPECT_EQ(HdPack_Find(3, 0)->preview[0], 0u) << "7 opaque pixels are transparent";
  add(b, &n);
  EXPECT_EQ(n, 1) << "its (1, any) line repeats a pair already loaded";
  EXPECT_EQ(HdPack_Find(1, 0)->image, 0) << "the pack loaded first keeps the pair";
  EXPECT_NE(HdPack_Find(1, 5), nullptr);
}

TEST_F(HdPack, TheTableGrowsBeforeItIsHalfFull) {
  std::string text = "image s.png\n";
  for (int i = 1; i <= 2049; i++) text += "tile 4 " + std::to_string(i) + " * 0 0\n";
  const std::string p = pack("big", text);
  ASSERT_TRUE(HdPack_WritePng((p + "/s.png").c_str(), sheet_with({{0, 0xFF0000FFu}}).data()));
  int n = 0;
  add(p, &n);
  EXPECT_EQ(n, 2049);
  for (int i = 1; i <= 2049; i += 256) EXPECT_NE(HdPack_Find(uint64_t(i), 0), nullptr) << i;
}

// A PPU record with one 4bpp tile at VRAM word 0x100 (and a copy at 0x200)
// and two palettes that agree on the colours the tile uses.
struct LookupPpu {
  Ppu *ppu = static_cast<Ppu *>(std::calloc(1, sizeof(Ppu)));
  LookupPpu() {
    // Pixel x of row y uses colour index (x + y) % 4 (planes 0 and 1).
    for (uint16_t base : {0x100, 0x200})
      for (int y = 0; y < 8; y++) {
        uint16_t lo = 0, hi = 0;
        for (int x = 0; x < 8; x++) {
          const int idx = (x + y) % 4;
          lo |= uint16_t((idx & 1) << (7 - x));
          hi |= uint16_t(((idx >> 1) & 1) << (7 - x));
        }
        ppu->vram[base + y] = uint16_t(lo | hi << 8);
      }
    for (int k = 1; k <= 3; k++) ppu->cgram[16 + k] = ppu->cgram[32 + k] = uint16_t(0x1111 * k);
    ppu->cgram[32] = 0x7FFF;       // colour 0 differs: not part of the hash
    ppu->cgram[32 + 9] = 0x1234;  // an unused colour differs
    ppu->cgram[48 + 1] = 0x0001;  // a used colour differs
  }
  ~LookupPpu() { std::free(ppu); }
  bool ask(uint16_t word, uint8_t palette, uint32_t frame, PpuHdAnswer *a) {
    PpuHdQuery q = {};
    q.tile_word = word;
    q.bpp = 4;
    q.palette_base = palette;
    q.frame_serial = frame;
    return HdPack_Lookup(nullptr, ppu, &q, a);
  }
};

TEST_F(HdPack, LookupByContentWithAPaletteEntryAndAnAnyPaletteEntry) {
  LookupPpu m;
  const std::string dump = dir_ + "/dump";
  fs::create_directories(dump);
  HdPack_SetDumpDir(dump.c_str());
  PpuHdAnswer a = {};
  EXPECT_FALSE(m.ask(0x100, 16, 1, &a));
  HdPack_SetDumpDir(nullptr);
  HdPack_Flush();  // dumping off: nothing written
  EXPECT_TRUE(fs::is_empty(dump));
  // The tile's hashes, as the dump recorded them, make a pack.
  HdPack_SetDumpDir(dump.c_str());
  EXPECT_FALSE(m.ask(0x100, 48, 1, &a)) << "another palette of the same tile";
  testing::internal::CaptureStderr();
  HdPack_Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hdpack] dumped 1 tiles to " + dump + "\n");
  const std::string tmpl = read_text(dump + "/hdpack.txt");
  ASSERT_NE(tmpl.find("image tiles_000.png\ntile 4 "), std::string::npos) << tmpl;
  EXPECT_NE(tmpl.find(" 0 0   # seen with 2 palettes\n"), std::string::npos) << tmpl;
  EXPECT_EQ(fs::file_size(dump + "/tiles_000.png"), 262488u);
  const size_t at = tmpl.find("tile 4 ") + 7;
  const std::string tile_hex = tmpl.substr(at, 16), pal_hex = tmpl.substr(at + 17, 16);

  HdPack_ResetForTesting();
  const std::string p = pack("p", "image s.png\ntile 4 " + tile_hex + " " + pal_hex + " 0 0\ntile 4 " + tile_hex +
                                      " * 1 0\n");
  ASSERT_TRUE(HdPack_WritePng((p + "/s.png").c_str(), sheet_with({{0, 0xFFAA0000u}, {1, 0xFF00BB00u}}).data()));
  int n = 0;
  add(p, &n);
  ASSERT_EQ(n, 2);
  ASSERT_TRUE(m.ask(0x100, 16, 5, &a));
  EXPECT_EQ(a.texels1x[0], 0xFFAA0000u) << "the palette the tile was first seen with";
  EXPECT_EQ(a.stride4x, 1024u);
  EXPECT_EQ(a.texels4x[0], 0xFFAA0000u);
  EXPECT_EQ(a.emissive4x, nullptr);
  ASSERT_TRUE(m.ask(0x200, 32, 5, &a)) << "the same pattern elsewhere, same used colours";
  EXPECT_EQ(a.texels1x[0], 0xFFAA0000u);
  ASSERT_TRUE(m.ask(0x100, 48, 5, &a)) << "a used colour differs: the any-palette entry";
  EXPECT_EQ(a.texels1x[0], 0xFF00BB00u);
  // Within a frame the cache answers; the next frame looks again.
  m.ppu->vram[0x100] ^= 0xFFFF;
  ASSERT_TRUE(m.ask(0x100, 16, 5, &a));
  EXPECT_FALSE(m.ask(0x100, 16, 6, &a));
}

TEST_F(HdPack, DumpRecordsEightPalettesAndRequestsFlushesBetweenFrames) {
  LookupPpu m;
  const std::string dump = dir_ + "/dump";
  fs::create_directories(dump);
  HdPack_SetDumpDir(dump.c_str());
  PpuHdAnswer a = {};
  for (int p = 0; p < 9; p++) {
    m.ppu->cgram[64 + 1] = uint16_t(p + 1);  // a used colour changes the palette
    m.ask(0x100, 64, uint32_t(p + 1), &a);
  }
  // Frames 1..9 are too early for a flush; frame 61 asks for one, which only
  // the host's between-frames call writes.
  HdPack_FlushIfRequested();
  EXPECT_FALSE(fs::exists(dump + "/hdpack.txt"));
  m.ask(0x300, 64, 61, &a);
  EXPECT_FALSE(fs::exists(dump + "/hdpack.txt"));
  testing::internal::CaptureStderr();
  HdPack_FlushIfRequested();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hdpack] dumped 2 tiles to " + dump + "\n");
  const std::string tmpl = read_text(dump + "/hdpack.txt");
  EXPECT_EQ(tmpl.rfind("# Kestrune HD pack template, dumped from your own game.\n", 0), 0u);
  EXPECT_NE(tmpl.find("   # seen with 8+ palettes\n"), std::string::npos) << tmpl;
  EXPECT_NE(tmpl.find(" 1 0\n"), std::string::npos) << "the second tile in the second cell";
  // Nothing new: no second write.
  fs::remove(dump + "/hdpack.txt");
  HdPack_Flush();
  EXPECT_FALSE(fs::exists(dump + "/hdpack.txt"));
  // A folder that cannot take the template keeps the dump pending.
  m.ppu->vram[0x180] = 0x1234;
  m.ask(0x180, 64, 200, &a);
  fs::remove_all(dump);
  testing::internal::CaptureStderr();
  HdPack_Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[hdpack] cannot write " + dump + "/tiles_000.png: No such file or directory\n");
  fs::create_directories(dump);
  testing::internal::CaptureStderr();
  HdPack_Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hdpack] dumped 3 tiles to " + dump + "\n");
}

// On a full disk nothing is counted as dumped, no empty or cut file is
// left, and the previous dump stays whole; with room again the flush
// writes everything.
TEST_F(HdPack, DumpOnAFullDiskSaysWhyAndLeavesNoEmptyFile) {
  testsupport::FullDisk disk("1m");
  KESTRUNE_NEED_FULL_DISK(disk);
  LookupPpu m;
  const std::string dump = disk.dir();
  HdPack_SetDumpDir(dump.c_str());
  PpuHdAnswer a = {};
  m.ask(0x100, 16, 1, &a);
  testing::internal::CaptureStderr();
  HdPack_Flush();
  ASSERT_EQ(testing::internal::GetCapturedStderr(), "[hdpack] dumped 1 tiles to " + dump + "\n");
  const std::vector<uint8_t> sheet = testsupport::read_file(dump + "/tiles_000.png");
  const std::string tmpl = read_text(dump + "/hdpack.txt");
  m.ppu->vram[0x180] = 0x1234;
  m.ask(0x180, 16, 2, &a);  // a second tile: the dump is pending again
  ASSERT_TRUE(disk.fill());
  testing::internal::CaptureStderr();
  HdPack_Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[hdpack] cannot write " + dump + "/tiles_000.png: No space left on device\n");
  EXPECT_EQ(testsupport::read_file(dump + "/tiles_000.png"), sheet);
  EXPECT_EQ(read_text(dump + "/hdpack.txt"), tmpl);
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dump)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".filler", "hdpack.txt", "tiles_000.png"}));
  disk.drain();
  testing::internal::CaptureStderr();
  HdPack_Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hdpack] dumped 2 tiles to " + dump + "\n");
  EXPECT_EQ(fs::file_size(dump + "/tiles_000.png"), 262488u);
}

}  // namespace
