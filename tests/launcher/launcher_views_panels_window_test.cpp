// The dashboard's game card and the "Setup progress" dialog in the real
// launcher window, run by the stand-in host `launcher_demo` under Xvfb and
// compared with reviewed references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "support/picture_compare.h"
#include "tests/launcher/launcher_pictures.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif



// A scratch folder with a 64 KiB ROM, and the demo run in it with a window
// of 1100 x 880 points.
class DemoRun {
 public:
  DemoRun() {
    dir_ = testsupport::make_temp_dir();
    rom_ = dir_ + "/demo.sfc";
    rom_bytes_.assign(64 * 1024, 0xFF);
    testsupport::write_file(rom_, rom_bytes_);
  }
  ~DemoRun() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ready() const { return !dir_.empty(); }
  uint32_t rom_crc() const { return zazuroui_crc32_compute(rom_bytes_.data(), rom_bytes_.size()); }

  // Runs the demo with `env` ("NAME=value" words, shell-quoted) and a script
  // that takes one picture per entry of `waits` after that many frames.
  std::vector<LauncherShot> shots(const std::string &env, const std::vector<int> &waits, std::string *log) {
    std::string script = "wait:3";
    for (size_t i = 0; i < waits.size(); ++i)
      script += ";wait:" + std::to_string(waits[i]) + ";shot:" + dir_ + "/shot" + std::to_string(i) + ".png";
    script += ";quit";
    const std::string cmd = "cd '" + dir_ + "' && env SDL_VIDEODRIVER=x11 LNG_FORCE_USABLE_BOUNDS=1200x950 " + env +
                            " 'LNG_SCRIPT=" + script + "' timeout 60 " + KESTRUNE_LAUNCHER_DEMO + " " + rom_ + " 2>" +
                            dir_ + "/err.txt";
    testsupport::run_command(cmd, log);
    if (log) *log = launcher_demo_results(*log);
    if (log) *log += testsupport::read_text(dir_ + "/err.txt");
    std::vector<LauncherShot> out;
    for (size_t i = 0; i < waits.size(); ++i) out.push_back(read_shot(dir_ + "/shot" + std::to_string(i) + ".png"));
    return out;
  }

 private:
  std::string dir_, rom_;
  std::vector<uint8_t> rom_bytes_;
};



bool under_x() { return std::getenv("KESTRUNE_TEST_X11") && std::getenv("DISPLAY"); }

TEST(LauncherViewsPanels, ProgressDialogCutsItsStatusAndColoursWarnings) {
  if (!under_x()) GTEST_SKIP() << "needs a display server";
  const LauncherTheme &theme = launcher_theme_default();
  const std::string long_status =
      "Regenerating the sources from your ROM, one bank after another, then compiling every generated "
      "unit with the bundled tool-chain and linking the result into a new executable for this machine";
  struct Case {
    const char *name;
    std::string status;
    const char *reference;
    bool warning;
  };
  const Case cases[] = {
      {"three lines cut to two", long_status, "views_progress_cut.png", false},
      {"a warning", "WARNING: the build folder is almost full", "views_progress_warning.png", true},
  };
  for (const Case &c : cases) {
    DemoRun run;
    ASSERT_TRUE(run.ready());
    std::string log;
    const std::vector<LauncherShot> shots = run.shots("'LNG_DEMO_JOB=" + c.status + "|0.4'", {10}, &log);
    ASSERT_FALSE(shots[0].rgb.empty()) << c.name << "\n" << log;
    // The dialog is 480 wide around the middle; the status is drawn in the
    // warning colour or else the highlight colour.
    const LauncherShot &s = shots[0];
    const int x0 = s.w / 2 - 240, x1 = s.w / 2 + 240;
    const int warn = count_near(s, theme.warn, x0, 0, x1, s.h);
    const int highlight = count_near(s, theme.primary, x0, s.h / 4, x1, s.h * 3 / 4);
    if (c.warning)
      EXPECT_GT(warn, 30) << c.name;
    else
      EXPECT_GT(highlight, 30) << c.name;
    expect_matches_reference(s, c.reference, c.name);
  }
}

TEST(LauncherViewsPanels, BusyBarMovesOnlyWithoutAFraction) {
  if (!under_x()) GTEST_SKIP() << "needs a display server";
  struct Case {
    const char *fraction;
    bool moves;
  };
  const Case cases[] = {{"-1", true}, {"0.4", false}};
  for (const Case &c : cases) {
    DemoRun run;
    std::string log;
    const std::vector<LauncherShot> shots = run.shots(std::string("'LNG_DEMO_JOB=Working|") + c.fraction + "'", {5, 20}, &log);
    ASSERT_FALSE(shots[0].rgb.empty()) << log;
    ASSERT_FALSE(shots[1].rgb.empty()) << log;
    ASSERT_EQ(shots[0].rgb.size(), shots[1].rgb.size());
    const size_t differing =
        testsupport::differing_pixels(shots[0].rgb.data(), shots[1].rgb.data(), size_t(shots[0].w) * shots[0].h);
    if (c.moves)
      EXPECT_GT(differing, 20u) << "fraction " << c.fraction;
    else
      EXPECT_EQ(differing, 0u) << "fraction " << c.fraction;
  }
}

TEST(LauncherViewsPanels, DashboardTellsAKnownRomFromAnUnknownOne) {
  if (!under_x()) GTEST_SKIP() << "needs a display server";
  const LauncherTheme &theme = launcher_theme_default();
  struct Case {
    const char *name;
    bool known;
    const char *reference;
  };
  const Case cases[] = {{"CRC held by the descriptor", true, "views_dashboard_verified.png"},
                        {"CRC the descriptor does not hold", false, "views_dashboard_unrecognized.png"}};
  for (const Case &c : cases) {
    DemoRun run;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", c.known ? run.rom_crc() : run.rom_crc() ^ 0x5A5A5A5Au);
    std::string log;
    const std::vector<LauncherShot> shots = run.shots(std::string("LNG_DEMO_CRC32=") + crc, {10}, &log);
    ASSERT_FALSE(shots[0].rgb.empty()) << c.name << "\n" << log;
    // The game card is the left 400 points: its verdict line is in the ok
    // colour for a known ROM, in the warning colour otherwise.
    const LauncherShot &s = shots[0];
    const int ok = count_near(s, theme.ok, 0, 0, 440, s.h);
    const int warn = count_near(s, theme.warn, 0, 0, 440, s.h);
    if (c.known) {
      EXPECT_GT(ok, 30) << c.name;
      EXPECT_LT(warn, 5) << c.name;
    } else {
      EXPECT_GT(warn, 30) << c.name;
      EXPECT_LT(ok, 5) << c.name;
    }
    expect_matches_reference(s, c.reference, c.name);
  }
}

}  // namespace
