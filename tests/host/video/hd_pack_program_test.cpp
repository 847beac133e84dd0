// HD packs in the real program: a run with HDPACK_DUMP leaves the template
// of the tiles it drew; the template's sheet, redrawn with every other
// opaque pixel magenta and split into two packs, loads through HDPACK with
// each pack's line, and the picture then shows the redrawn tiles. The
// picture is compared with a reviewed reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/config/config_writer.h"
#include "support/test_support.h"
#include "video/hdpack/hd_pack.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

int run(const std::string &dir, const std::string &env, std::string *err) {
  const std::string cmd = "cd '" + dir + "' && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 " +
                          env + " '" + game() + "' --config '" + dir + "/config.ini' --rom '" +
                          testsupport::rom_path("ppu_scene_mode1") + "' --exit-at-frame 40 >/dev/null 2>'" + dir +
                          "/err'";
  const int rc = std::system(cmd.c_str());
  *err = read_text(dir + "/err");
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(HdPackProgram, DumpedTilesRedrawnInTwoPacksReplaceThePicture) {
  const std::string dir = testsupport::make_temp_dir();
  fs::create_directories(dir + "/dump");
  // The built-in settings: the per-layer renderer, which asks the look-up.
  std::ofstream(dir + "/config.ini", std::ios::binary) << kDefaultConfigIniContent;
  std::string err;
  ASSERT_EQ(run(dir, "KESTRUNE_HDPACK_DUMP='" + dir + "/dump'", &err), 0) << err;
  EXPECT_NE(err.find("[hdpack] dumped 5 tiles to " + dir + "/dump\n"), std::string::npos) << err;

  // The sheet at its own size (scale 4 reads it unreplicated), redrawn.
  HdPack_ResetForTesting();
  int w = 0, h = 0;
  uint32_t *sheet = HdPack_DecodeAt4x((dir + "/dump").c_str(), "tiles_000.png", 4, &w, &h);
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(w, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++)
      if ((sheet[y * 256 + x] & 0x80000000u) && (x + y) % 2) sheet[y * 256 + x] = 0xFFFF00FFu;
  std::vector<std::string> tiles;
  std::istringstream lines(read_text(dir + "/dump/hdpack.txt"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("tile ", 0) == 0) tiles.push_back(line);
  ASSERT_EQ(tiles.size(), 5u);
  for (const char *name : {"a", "b"}) {
    fs::create_directories(dir + "/" + name);
    ASSERT_TRUE(HdPack_WritePng((dir + "/" + name + "/sheet.png").c_str(), sheet));
    std::ofstream def(dir + "/" + name + "/hdpack.txt");
    def << "image sheet.png\n";
    for (size_t i = name[0] == 'a' ? 0 : 3; i < (name[0] == 'a' ? 3u : tiles.size()); i++) def << tiles[i] << "\n";
  }
  std::free(sheet);

  ASSERT_EQ(run(dir, "'KESTRUNE_HDPACK=" + dir + "/a;" + dir + "/b' KESTRUNE_SCREENSHOT='" + dir +
                         "/hd.ppm' KESTRUNE_SCREENSHOT_FRAME=30",
                &err),
            0)
      << err;
  EXPECT_NE(err.find("[hdpack] " + dir + "/a: 3 tiles\n[hdpack] " + dir + "/b: 2 tiles\n"), std::string::npos) << err;
  const std::vector<uint8_t> shot = testsupport::read_file(dir + "/hd.ppm");
  const std::vector<uint8_t> ref =
      testsupport::read_file(std::string(KESTRUNE_SOURCE_DIR) + "/tests/host/video/pictures/hd_pack_mode1.ppm");
  ASSERT_FALSE(ref.empty());
  EXPECT_TRUE(shot == ref) << "the picture differs from the reviewed one";
  fs::remove_all(dir);
}

}  // namespace
