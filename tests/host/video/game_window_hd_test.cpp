// The game program's OpenGL window under Xvfb (Mesa's llvmpipe, no GPU)
// with the built-in settings, which draw mode 7 through the GPU HD
// renderer: the on-screen display shows over the HD picture (compared with
// a reviewed picture); the renderer, too slow on a software rasterizer,
// gives way to the CPU's hi-res mode 7 after its first frames, with one
// line saying so; and the presenter places the picture by the game's own
// viewport rule. The pictures are the presenter's own read-back of the
// window (KESTRUNE_GL_SCREENSHOT), taken at a given frame.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/config/config_writer.h"
#include "host/menu/picture_files.h"
#include "support/test_support.h"

namespace {

const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The presenter's PPM as 0xFFRRGGBB pixels.
bool ReadShot(const std::string &path, std::vector<uint32_t> *px, int *w, int *h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> *w >> *h >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || *w <= 0 || *h <= 0) return false;
  std::vector<uint8_t> rgb(size_t(*w) * *h * 3);
  in.read(reinterpret_cast<char *>(rgb.data()), std::streamsize(rgb.size()));
  if (!in) return false;
  px->resize(size_t(*w) * *h);
  for (size_t i = 0; i < px->size(); i++)
    (*px)[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return true;
}

struct GameRun {
  int status = -1;
  std::string err;
};

// The game on `rom` with the built-in settings (plus `extra` lines), its
// window read back at `shot_frame` into shot.ppm of `dir`.
GameRun RunGame(const std::string &dir, const std::string &rom, const std::string &extra, const std::string &env,
            int shot_frame, int exit_frame) {
  std::ofstream(dir + "/config.ini", std::ios::binary) << kDefaultConfigIniContent << extra;
  std::filesystem::remove(dir + "/shot.ppm");
  const std::string cmd = "cd '" + dir + "' && env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 " +
                          env + " KESTRUNE_GL_SCREENSHOT='" + dir + "/shot.ppm' KESTRUNE_GL_SCREENSHOT_FRAME=" +
                          std::to_string(shot_frame) + " '" + game() + "' --config '" + dir + "/config.ini' --rom '" +
                          testsupport::rom_path(rom) + "' --exit-at-frame " + std::to_string(exit_frame) +
                          " >/dev/null 2>'" + dir + "/err'";
  const int rc = std::system(cmd.c_str());
  GameRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = ReadText(dir + "/err");
  return r;
}

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

constexpr const char *kHdLine = "[snes-hd] mode=visible-samples requested=8x raster=2048x1792 target=960x720";
constexpr const char *kVerdict = "[snes-hd] GPU HD mode 7 ";

TEST(GameWindow, OnScreenDisplayShowsOverHdMode7) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string dir = testsupport::make_temp_dir();
  // The volume bar, shown for 1.5 s from frame 26 (one step down: "95%");
  // the mode-7 field is still from frame 24 on, and the GPU renderer draws
  // it from its first mode-7 frame until its speed verdict 18 HD frames
  // later (past frame 32 however the frames are paced).
  const GameRun run = RunGame(dir, "ppu_scene_mode7", "", "KESTRUNE_VOLUME_DEMO=26", 28, 30);
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t hd = run.err.find(kHdLine);
  const size_t shot = run.err.find("[gl] screenshot 960x720 -> " + dir + "/shot.ppm (frame 28)");
  ASSERT_NE(hd, std::string::npos) << run.err;
  ASSERT_NE(shot, std::string::npos) << run.err;
  EXPECT_LT(hd, shot);
  EXPECT_EQ(run.err.find(kVerdict), std::string::npos) << "the picture must come from the GPU renderer\n" << run.err;
  std::vector<uint32_t> got, want;
  int w = 0, h = 0, rw = 0, rh = 0;
  ASSERT_TRUE(ReadShot(dir + "/shot.ppm", &got, &w, &h));
  const std::string ref = std::string(KESTRUNE_SOURCE_DIR) + "/tests/host/video/pictures/osd_over_hd_mode7.png";
  ASSERT_TRUE(picturetest::read_png(ref, &want, &rw, &rh)) << ref;
  ASSERT_EQ(w, rw);
  ASSERT_EQ(h, rh);
  int wrong = 0;
  for (size_t i = 0; i < got.size(); i++) wrong += got[i] != want[i];
  if (wrong) {
    const std::string out = (std::filesystem::temp_directory_path() / "osd_over_hd_mode7.ppm").string();
    picturetest::write_ppm(out, got, w, h);
    ADD_FAILURE() << wrong << " pixels differ from " << ref << "; this run's picture: " << out;
  }
  std::filesystem::remove_all(dir);
}

TEST(GameWindow, HdMode7TooSlowForTheMachineTurnsToTheCpuHiresMode7) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string dir = testsupport::make_temp_dir();
  const GameRun hd = RunGame(dir, "ppu_scene_mode7", "", "", 110, 112);
  ASSERT_EQ(hd.status, 0) << hd.err;
  EXPECT_EQ(Count(hd.err, kVerdict), 1) << "one verdict, in one line\n" << hd.err;
  EXPECT_EQ(Count(hd.err, kHdLine), 1) << hd.err;
  // Mesa's software rasterizer spends several cores on one HD frame.
  ASSERT_NE(hd.err.find("llvmpipe"), std::string::npos) << "this test expects Mesa's software rasterizer\n" << hd.err;
  const size_t verdict = hd.err.find("[snes-hd] GPU HD mode 7 too slow here: ");
  ASSERT_NE(verdict, std::string::npos) << hd.err;
  EXPECT_NE(hd.err.find(" (budget 8.3 ms); CPU hi-res mode 7 from now on\n", verdict), std::string::npos) << hd.err;
  std::vector<uint32_t> fell_back, asked;
  int w = 0, h = 0, aw = 0, ah = 0;
  ASSERT_TRUE(ReadShot(dir + "/shot.ppm", &fell_back, &w, &h));
  // The same frame with the CPU's hi-res mode 7 asked for in the settings.
  const std::string asked_for = "[Graphics]\nMode7Enabled = 0\nEnhancedMode7 = 1\nRenderer = opengl\n";
  const GameRun cpu = RunGame(dir, "ppu_scene_mode7", asked_for, "", 110, 112);
  ASSERT_EQ(cpu.status, 0) << cpu.err;
  EXPECT_EQ(cpu.err.find(kVerdict), std::string::npos) << cpu.err;
  ASSERT_TRUE(ReadShot(dir + "/shot.ppm", &asked, &aw, &ah));
  ASSERT_EQ(w, 960);
  ASSERT_EQ(h, 720);
  EXPECT_TRUE(fell_back == asked) << "after the verdict the window shows the CPU's hi-res mode 7";
  std::filesystem::remove_all(dir);
}

TEST(GameWindow, OpenGlPresenterPlacesThePictureByTheGamesViewport) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string dir = testsupport::make_temp_dir();
  // IgnoreAspectRatio alone would stretch the picture over the whole 1000 x
  // 720 window; the game's viewport keeps 4:3: 960 x 720 at x = 20.
  const GameRun run =
      RunGame(dir, "ppu_scene_mode1", "[Graphics]\nWindowSize = 1000x720\nIgnoreAspectRatio = 1\n", "", 30, 32);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(run.err.find("] renderer initialized: opengl\n"), std::string::npos) << run.err;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadShot(dir + "/shot.ppm", &px, &w, &h));
  ASSERT_EQ(w, 1000);
  ASSERT_EQ(h, 720);
  int lit_bars = 0, lit_edges = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < 20; x++) lit_bars += (px[size_t(y) * w + x] & 0xFFFFFF) != 0;
    for (int x = 980; x < 1000; x++) lit_bars += (px[size_t(y) * w + x] & 0xFFFFFF) != 0;
    lit_edges += (px[size_t(y) * w + 20] & 0xFFFFFF) != 0;
    lit_edges += (px[size_t(y) * w + 979] & 0xFFFFFF) != 0;
  }
  EXPECT_EQ(lit_bars, 0) << "the bars beside the picture stay black";
  EXPECT_GT(lit_edges, h / 2) << "the picture reaches x = 20 and x = 979";
  std::filesystem::remove_all(dir);
}

}  // namespace
