// The game program presenting a test ROM. Without a display (SDL's dummy
// drivers): its start-up lines, and a present log whose CRCs repeat from run
// to run and equal the CRC of the runner's picture of the same frame. Under
// a display server: a screenshot of the real window, taken by the X
// server's own tools and scaled back to 256 x 224, equals the runner's
// picture (the suite's Xvfb pass sets KESTRUNE_TEST_X11; skipped elsewhere).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/config/config_writer.h"
#include "host/services/hash/hash.h"
#include "support/test_support.h"

namespace {

// The game program, in a folder of this test's own.
const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

using testsupport::Picture;

Picture ReadPpm(const std::string &path) { return testsupport::read_ppm(path); }

std::string Capture(const std::string &cmd) {
  std::string out;
  testsupport::run_command(cmd, &out);
  return out;
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder holding the built-in settings as config.ini, the file a
// first run writes.
std::string ScratchWithDefaultConfig() {
  const std::string dir = testsupport::make_temp_dir();
  std::ofstream(dir + "/config.ini", std::ios::binary) << kDefaultConfigIniContent;
  return dir;
}

// The runner's picture after `frames` frames, as 8-bit RGB.
Picture RunnerPicture(const std::string &dir, const std::string &rom, int frames) {
  const std::string cmd = "'" KESTRUNE_HEADLESS "' --rom '" + rom + "' --frames " + std::to_string(frames) +
                          " --png '" + dir + "/ref.png' >/dev/null 2>&1 && convert '" + dir + "/ref.png' -depth 8 '" +
                          dir + "/ref.ppm'";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadPpm(dir + "/ref.ppm");
}

TEST(GameProgram, HeadlessRunLogsItsStartAndPresentsThePpuPicture) {
  // A plain picture, and one of double-width lines. The game draws its own
  // view and has no hi-res composer, so double-width frames reach it (and the
  // window) as the raster picture: the second half-pixel of each pair.
  for (const char *name : {"ppu_scene_mode1", "ppu_hires5"}) {
    SCOPED_TRACE(name);
    const std::string dir = ScratchWithDefaultConfig();
    const std::string rom = testsupport::rom_path(name);
    std::string logs[2];
    for (int run = 0; run < 2; run++) {
      const std::string csv = dir + "/presents" + std::to_string(run) + ".csv";
      // The first run also takes a single screenshot, its frame given in hex.
      const std::string shot = run == 0 ? "KESTRUNE_SCREENSHOT='" + dir + "/shot.ppm' KESTRUNE_SCREENSHOT_FRAME=0xc " : "";
      const int rc = std::system(("cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 " +
                                  shot + "KESTRUNE_PRESENT_LOG='" + csv + "' '" + game() + "' --config '" + dir +
                                  "/config.ini' --rom '" + rom + "' --exit-at-frame 12 >'" + dir + "/out' 2>'" +
                                  dir + "/err'")
                                     .c_str());
      ASSERT_TRUE(WIFEXITED(rc));
      EXPECT_EQ(WEXITSTATUS(rc), 0) << ReadText(dir + "/err");
      logs[run] = ReadText(csv);
      if (run == 1) continue;
      // Start-up lines in their order; the built-in settings ask for OpenGL,
      // which the dummy video driver cannot give: the window is made again
      // without it and presents through SDL's renderer.
      const std::string err = ReadText(dir + "/err");
      size_t at = 0;
      for (const char *line : {"] SDL init ok: video=dummy audio=dummy\n", "] rom loaded: 65536 bytes\n",
                               "] SnesInit: ok\n", "] window created: 960x720 flags=0x20\n",
                               "] renderer initialized: sdl\n",
                               "] audio device opened: freq=32000 (want 32000) ch=2 samples=512 frames_per_block=533\n",
                               "] entering main loop\n"}) {
        const size_t found = err.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << err;
        if (found != std::string::npos) at = found;
      }
      EXPECT_NE(ReadText(dir + "/out").find("ran 12 frames of " + rom), std::string::npos);
      EXPECT_NE(err.find("] screenshot: wrote " + dir + "/shot.ppm ("), std::string::npos) << err;
      EXPECT_NE(err.find(") at frame 12\n"), std::string::npos) << err;
    }
    EXPECT_EQ(logs[0], logs[1]) << "presents differ between runs";
    // The header and one line per presented frame; the last is frame 12.
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = logs[0].find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(logs[0].substr(at, end - at));
    ASSERT_EQ(lines.size(), 13u) << logs[0];
    EXPECT_EQ(lines[0], "present,frame,alpha,crc32,luma");
    EXPECT_EQ(lines[12].rfind("11,12,", 0), 0u) << lines[12];

    Picture ref = RunnerPicture(dir, rom, 12);
    ASSERT_TRUE(ref.w == 256 || ref.w == 512) << ref.w;
    ASSERT_EQ(ref.h, 224);
    if (ref.w == 512) {
      std::vector<uint8_t> half;
      for (int i = 0; i < 256 * 224; i++) half.insert(half.end(), &ref.rgb[6 * i + 3], &ref.rgb[6 * i + 6]);
      ref.rgb = half;
      ref.w = 256;
    }
    std::vector<uint32_t> words(size_t(ref.w) * ref.h);
    for (size_t i = 0; i < words.size(); i++)
      words[i] = uint32_t(ref.rgb[3 * i]) << 16 | uint32_t(ref.rgb[3 * i + 1]) << 8 | ref.rgb[3 * i + 2];
    char want[16];
    std::snprintf(want, sizeof want, "%08x", crc32_update(0, words.data(), words.size() * 4));
    EXPECT_NE(lines[12].find(std::string(",") + want + ","), std::string::npos) << lines[12] << " vs " << want;
    const Picture shot = ReadPpm(dir + "/shot.ppm");
    EXPECT_EQ(shot.w, ref.w);
    EXPECT_EQ(shot.h, ref.h);
    EXPECT_TRUE(shot.rgb == ref.rgb) << "the screenshot differs from the runner's picture";
    std::filesystem::remove_all(dir);
  }
}

// Start-up refusals end with status 1 and a line that says what went wrong;
// the user's config.ini is left as it was.
TEST(GameProgram, StartUpRefusalsSayWhat) {
  const std::string dir = ScratchWithDefaultConfig();
  std::vector<uint8_t> rom = testsupport::read_file(testsupport::rom_path("boot_lorom"));
  ASSERT_GT(rom.size(), 0x8000u);
  std::vector<uint8_t> dsp = rom;
  dsp[0x7FD6] = 0x03;  // LoROM header chip type: ROM with a DSP coprocessor, whose firmware is missing
  std::vector<uint8_t> big;
  for (int i = 0; i < 200; i++) big.insert(big.end(), rom.begin(), rom.end());  // 12.5 MiB
  const struct {
    const char *name;
    const std::vector<uint8_t> *bytes;
    const char *env;
    const char *says;
  } cases[] = {
      {"dsp.sfc", &dsp, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy",
       "LLE build requires an 8192-byte DSP-1 firmware image"},
      {"big.sfc", &big, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy", "ROM image too large"},
      {"plain.sfc", &rom, "-u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY", "Failed to init SDL: no display"},
      {"plain.sfc", &rom, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_LUA_PORT=4000",
       "[lua] This build does not include local scripting control\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir + "/" + c.name, std::ios::binary)
        .write(reinterpret_cast<const char *>(c.bytes->data()), std::streamsize(c.bytes->size()));
    const int rc = std::system(("cd '" + dir + "' && env " + c.env + " KESTRUNE_LOG_FILE=0 '" + game() +
                                "' --config '" + dir + "/config.ini' --rom '" + dir + "/" + c.name +
                                "' --exit-at-frame 3 >'" + dir + "/out' 2>'" + dir + "/err'")
                                   .c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    const std::string all = ReadText(dir + "/out") + ReadText(dir + "/err");
    EXPECT_NE(all.find(c.says), std::string::npos) << all;
    EXPECT_EQ(all.find("ran "), std::string::npos) << "no frame may run";
    EXPECT_EQ(ReadText(dir + "/config.ini"), kDefaultConfigIniContent);
  }
  std::filesystem::remove_all(dir);
}

// RUN_FRAMES ends a run that has no exit frame on its command line; the
// command line's exit frame wins over it.
TEST(GameProgram, RunFramesSwitchEndsTheRun) {
  const std::string dir = ScratchWithDefaultConfig();
  const std::string rom = testsupport::rom_path("boot_lorom");
  const struct {
    const char *extra;
    const char *ran;
  } cases[] = {{"", "ran 5 frames of "}, {" --exit-at-frame 2", "ran 2 frames of "}};
  for (const auto &c : cases) {
    const int rc = std::system(("cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 "
                                "KESTRUNE_RUN_FRAMES=5 '" + game() + "' --config '" + dir + "/config.ini' --rom '" +
                                rom + "'" + c.extra + " >'" + dir + "/out' 2>/dev/null")
                                   .c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    EXPECT_NE(ReadText(dir + "/out").find(c.ran + rom), std::string::npos) << ReadText(dir + "/out");
  }
  std::filesystem::remove_all(dir);
}

TEST(GameWindow, ScreenshotMatchesTheRunnersPicture) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string dir = ScratchWithDefaultConfig();
  const std::string rom = testsupport::rom_path("ppu_scene_mode1");
  // The scene is still from its first frames on; 60 frames give the runner's
  // reference, and the window is photographed while the game keeps running.
  // A bounded run (about a minute at the display's rate), stopped as soon as
  // the window has been photographed.
  const std::string pid = Capture("cd '" + dir + "' && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 '" + game() + "' --config '" + dir + "/config.ini' --rom '" + rom +
                                  "' --exit-at-frame 3600 >'" + dir + "/out' 2>'" + dir + "/err' & echo $!");
  struct Stop {
    std::string pid;
    ~Stop() {
      if (!pid.empty()) std::system(("kill " + pid + " 2>/dev/null").c_str());
    }
  } stop{pid.substr(0, pid.find('\n'))};
  ASSERT_FALSE(pid.empty());
  const Picture ref = RunnerPicture(dir, rom, 60);
  ASSERT_EQ(ref.w, 256);
  ASSERT_EQ(ref.h, 224);
  // A loaded machine may take long to start the game and to present its
  // first frames: the window is looked for, and photographed until it shows
  // the picture, against a generous deadline rather than a fixed delay.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  std::string id;
  while (id.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    id = testsupport::game_window_id();
  }
  ASSERT_FALSE(id.empty()) << "no game window appeared";
  int wrong = -1, lit = 0, shot = 0;
  Picture win;
  while (wrong != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    shot = std::system(("import -window " + id + " -depth 8 '" + dir + "/shot.ppm'").c_str());
    if (shot != 0) continue;
    win = ReadPpm(dir + "/shot.ppm");
    // The default settings: scale 3 and 4:3 pixels, a 960 x 720 window that
    // the picture fills exactly.
    if (win.w != 960 || win.h != 720) continue;
    wrong = lit = 0;
    for (int y = 0; y < 224; y++) {
      for (int x = 0; x < 256; x++) {
        const int wx = int((x + 0.5) * 960 / 256), wy = int((y + 0.5) * 720 / 224);
        const uint8_t *r = &ref.rgb[(size_t(y) * 256 + x) * 3], *w = &win.rgb[(size_t(wy) * 960 + wx) * 3];
        wrong += r[0] != w[0] || r[1] != w[1] || r[2] != w[2];
        lit += r[0] + r[1] + r[2] > 0;
      }
    }
  }
  ASSERT_EQ(shot, 0);
  ASSERT_EQ(win.w, 960);
  ASSERT_EQ(win.h, 720);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(lit, 256 * 224 / 4) << "the reference picture should not be mostly black";
  // The built-in settings present through OpenGL where a display gives it
  // (start-up lines are in the log before the first frame).
  const std::string err = ReadText(dir + "/err");
  EXPECT_NE(err.find("[gl] context: "), std::string::npos) << err;
  EXPECT_NE(err.find("] renderer initialized: opengl\n"), std::string::npos) << err;
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Where the display gives no usable OpenGL (Mesa told to offer 2.1 only),
// the built-in settings still present: the GL window is made again and
// SDL's renderer takes over.
TEST(GameWindow, WithoutUsableOpenGlPresentsThroughSdl) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string dir = ScratchWithDefaultConfig();
  const std::string rom = testsupport::rom_path("ppu_scene_mode1");
  const int rc = std::system(("cd '" + dir + "' && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 "
                              "MESA_GL_VERSION_OVERRIDE=2.1 '" KESTRUNE_GAME "' --config '" + dir +
                              "/config.ini' --rom '" + rom + "' --exit-at-frame 5 >'" + dir + "/out' 2>'" + dir +
                              "/err'")
                                 .c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0);
  const std::string err = ReadText(dir + "/err");
  size_t at = 0;
  for (const char *line : {"] window created: 960x720 flags=0x22\n", "] desktop GL unavailable; native SDL presentation\n",
                           "] renderer initialized: sdl\n", "] entering main loop\n"}) {
    const size_t found = err.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << err;
    if (found != std::string::npos) at = found;
  }
  EXPECT_NE(ReadText(dir + "/out").find("ran 5 frames of " + rom), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The swap interval the OpenGL presenter starts with follows [Graphics]
// VSync (the built-in settings: on).
TEST(GameWindow, OpenGlSwapIntervalFollowsVSync) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const struct {
    const char *extra, *says;
  } cases[] = {{"", "] video GL window: swap_interval=1 "},
               {"[Graphics]\nVSync = 0\n", "] video GL window: swap_interval=0 "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.says);
    const std::string dir = ScratchWithDefaultConfig();
    std::ofstream(dir + "/config.ini", std::ios::binary | std::ios::app) << c.extra;
    const int rc = std::system(("cd '" + dir + "' && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 '"
                                KESTRUNE_GAME "' --config '" + dir + "/config.ini' --rom '" +
                                testsupport::rom_path("ppu_scene_mode1") + "' --exit-at-frame 3 >/dev/null 2>'" + dir +
                                "/err'")
                                   .c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    const std::string err = ReadText(dir + "/err");
    EXPECT_NE(err.find("] renderer initialized: opengl\n"), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
