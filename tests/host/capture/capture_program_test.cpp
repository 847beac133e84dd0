// Headless capture on the game program: a capture of a test ROM writes every
// frame and the WAV at their exact sizes, prints its summary, repeats byte
// for byte, and shows what the headless runner shows for the same frames.
#include <gtest/gtest.h>

// The decoder is the one the shader look-up textures use (linked in).
#include <stb/stb_image.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
};

// 8:7 shows the console's pixels square, so a 256 x 224 capture holds the
// picture one to one.
const char kSquarePixels[] = "[Graphics]\nDisplayAspect = 8:7\nRenderer = software\n";

// `env` goes before the program; standard error joins the output when
// `with_err`.
ProgramRun capture(const std::string &dir, const std::string &rom, const std::string &extra,
                   const std::string &config = kSquarePixels, const std::string &env = "", bool with_err = false) {
  FILE *f = std::fopen((dir + "/config.ini").c_str(), "w");
  std::fputs(config.c_str(), f);
  std::fclose(f);
  ProgramRun r;
  r.status = testsupport::run_command("cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_AUDIODRIVER=dummy " + env + " '" +
                                          KESTRUNE_GAME "' --config '" + dir + "/config.ini' --rom '" +
                                          testsupport::rom_path(rom) + "' --capture-out '" + dir +
                                          "/frames' --capture-wav '" + dir + "/out.wav' " + extra +
                                          (with_err ? " 2>&1" : " 2>/dev/null"),
                                      &r.out);
  return r;
}

std::vector<uint8_t> rgb_of(const std::string &path, int *w, int *h) {
  int c = 0;
  uint8_t *p = stbi_load(path.c_str(), w, h, &c, 3);
  if (!p) return {};
  std::vector<uint8_t> v(p, p + size_t(*w) * size_t(*h) * 3);
  stbi_image_free(p);
  return v;
}

std::string frame_name(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06d.png", n);
  return name;
}

TEST(CaptureProgram, OneHundredTwentyFramesAndTheirSoundRepeatByteForByte) {
  const std::string a = testsupport::make_temp_dir(), b = testsupport::make_temp_dir();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const std::string args = "--capture-size 256x224 --exit-at-frame 120";
  const ProgramRun ra = capture(a, "ppu_scene_mode1", args), rb = capture(b, "ppu_scene_mode1", args);
  EXPECT_EQ(ra.status, 0);
  EXPECT_EQ(rb.status, 0);
  // round(120 x 48,000 / 60.0988) stereo frames of sound.
  const uint64_t audio = uint64_t(120 * 48000 / 60.0988 + 0.5);
  ASSERT_EQ(audio, 95842u);
  EXPECT_NE(ra.out.find("capture: 120 frames written, 95842 audio samples, present size 256x224\n"),
            std::string::npos)
      << ra.out;
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(a + "/frames")) names.push_back(e.path().filename());
  EXPECT_EQ(names.size(), 120u);
  for (int n = 1; n <= 120; n++) {
    const std::vector<uint8_t> fa = testsupport::read_file(a + "/frames/" + frame_name(n));
    // Signature, IHDR, IDAT of 224 rows of 769 bytes in three stored blocks, IEND.
    ASSERT_EQ(fa.size(), 8u + 25 + 12 + (2 + 224 * 769 + 5 * 3 + 4) + 12) << n;
    ASSERT_EQ(fa, testsupport::read_file(b + "/frames/" + frame_name(n))) << n;
  }
  const std::vector<uint8_t> wa = testsupport::read_file(a + "/out.wav");
  EXPECT_EQ(wa.size(), 44 + 4 * audio);
  EXPECT_EQ(wa, testsupport::read_file(b + "/out.wav"));
  std::filesystem::remove_all(b);

  // The same frames from the headless runner, one run per frame count.
  for (int n : {1, 2, 60, 119, 120}) {
    SCOPED_TRACE(n);
    const std::string png = a + "/headless.png";
    std::string out;
    ASSERT_EQ(testsupport::run_command("'" KESTRUNE_HEADLESS "' --rom '" + testsupport::rom_path("ppu_scene_mode1") +
                                           "' --frames " + std::to_string(n) + " --png '" + png + "' 2>/dev/null",
                                       &out),
              0);
    int w1, h1, w2, h2;
    const std::vector<uint8_t> ours = rgb_of(a + "/frames/" + frame_name(n), &w1, &h1);
    const std::vector<uint8_t> theirs = rgb_of(png, &w2, &h2);
    ASSERT_EQ(w1, 256);
    ASSERT_EQ(h1, 224);
    ASSERT_EQ(w2, 256);
    ASSERT_EQ(h2, 224);
    EXPECT_TRUE(ours == theirs);
  }
  std::filesystem::remove_all(a);
}

TEST(CaptureProgram, SoundReachesTheWavAndAScriptThatCannotBeReadFails) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  const ProgramRun r = capture(dir, "apu_tone", "--capture-size 64x56 --capture-from 50 --capture-to 59 --exit-at-frame 60");
  EXPECT_EQ(r.status, 0);
  // Frames 50 to 59: their pictures, and their sound only.
  uint64_t audio = 0;
  for (int n = 50; n <= 59; n++) audio += uint64_t(n * 48000 / 60.0988 + 0.5) - uint64_t((n - 1) * 48000 / 60.0988 + 0.5);
  EXPECT_NE(r.out.find("capture: 10 frames written, " + std::to_string(audio) + " audio samples, present size 64x56\n"),
            std::string::npos)
      << r.out;
  const std::vector<uint8_t> wav = testsupport::read_file(dir + "/out.wav");
  ASSERT_EQ(wav.size(), 44 + 4 * audio);
  int loud = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) loud += std::abs(int16_t(wav[i] | wav[i + 1] << 8)) > 1000;
  EXPECT_GT(loud, 100) << "the tone is in the file";
  const ProgramRun bad = capture(dir, "apu_tone", "--input-script '" + dir + "/missing.txt' --exit-at-frame 5");
  EXPECT_EQ(bad.status, 3);
  std::filesystem::remove_all(dir);
}

TEST(CaptureProgram, WithoutASizeTheCaptureIsThePicturesNativeSize) {
  // The picture's 224 lines, as wide as the display aspect draws them; at
  // 8:7 that is the console's own pixels, equal to the runner's picture.
  const struct {
    const char *aspect;
    int w, h;
  } cases[] = {{"8:7", 256, 224}, {"4:3", 299, 224}, {"1:1", 224, 224}};
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  std::string out;
  ASSERT_EQ(testsupport::run_command("'" KESTRUNE_HEADLESS "' --rom '" + testsupport::rom_path("ppu_scene_mode1") +
                                         "' --frames 60 --png '" + dir + "/runner.png' 2>/dev/null",
                                     &out),
            0);
  int rw = 0, rh = 0;
  const std::vector<uint8_t> runner = rgb_of(dir + "/runner.png", &rw, &rh);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.aspect);
    std::filesystem::remove_all(dir + "/frames");
    const ProgramRun r = capture(dir, "ppu_scene_mode1", "--capture-from 60 --exit-at-frame 60",
                                 std::string("[Graphics]\nDisplayAspect = ") + c.aspect + "\nRenderer = software\n");
    EXPECT_EQ(r.status, 0);
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_NE(r.out.find("present size " + size + "\n"), std::string::npos) << r.out;
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = rgb_of(dir + "/frames/" + frame_name(60), &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    if (c.w == 256) EXPECT_TRUE(picture == runner) << "one to one";
  }
  std::filesystem::remove_all(dir);
}

TEST(CaptureProgram, AVideoDriverWithoutOpenGLFallsBackToSdlAsThePlainRunDoes) {
  // OpenGL asked for on SDL's dummy driver, which has none: the window is
  // made again without it and the capture draws what the software
  // renderer draws.
  const std::string a = testsupport::make_temp_dir(), b = testsupport::make_temp_dir();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const std::string args = "--capture-size 256x224 --exit-at-frame 5";
  const ProgramRun gl = capture(a, "ppu_scene_mode1", args, "[Graphics]\nDisplayAspect = 8:7\nOutputMethod = OpenGL\n",
                                "SDL_VIDEODRIVER=dummy", true);
  EXPECT_EQ(gl.status, 0) << gl.out;
  EXPECT_EQ(gl.out.find("Failed to create window"), std::string::npos) << gl.out;
  EXPECT_NE(gl.out.find("no OpenGL window: "), std::string::npos) << gl.out;
  EXPECT_NE(gl.out.find("renderer initialized: sdl-software"), std::string::npos) << gl.out;
  EXPECT_NE(gl.out.find("capture: 5 frames written"), std::string::npos) << gl.out;
  const ProgramRun sw = capture(b, "ppu_scene_mode1", args);
  EXPECT_EQ(sw.status, 0);
  for (int n = 1; n <= 5; n++) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> fa = testsupport::read_file(a + "/frames/" + frame_name(n));
    EXPECT_FALSE(fa.empty());
    EXPECT_EQ(fa, testsupport::read_file(b + "/frames/" + frame_name(n)));
  }
  std::filesystem::remove_all(a);
  std::filesystem::remove_all(b);
}

}  // namespace

namespace {

// The auto-joypad read the console makes at the start of vblank: a program
// reading $421A sees pad 2's buttons with a plain pad and with a multitap in
// port 2 (whose words exist only once the read was made).
TEST(CaptureProgram, TheAutoJoypadReadReachesAMultitapToo) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_TRUE(testsupport::write_text(dir + "/pads.txt", "20 2:A\n"));
  // script_probe keeps this frame's $421A at $0114.
  ASSERT_TRUE(testsupport::write_text(dir + "/wait.txt", "until 0114 == 80 100\nquit\n"));
  for (const char *multitap : {"off", "port2"}) {
    SCOPED_TRACE(multitap);
    const ProgramRun r = capture(dir, "script_probe",
                                 "--input-script '" + dir + "/pads.txt' --script '" + dir + "/wait.txt' --exit-at-frame 300",
                                 kSquarePixels, std::string("SNES_MULTITAP=") + multitap, true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("until 00114 ok"), std::string::npos) << r.out;
  }
}

}  // namespace
