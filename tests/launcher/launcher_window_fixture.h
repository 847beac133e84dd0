// A fixture for the tests that run the launcher window on an X server: a
// fresh scratch folder per test, skipped without a display. A fixture that
// adds to SetUp calls this one first and returns when dir_ is empty (skipped,
// or no folder could be made), so it never writes outside a folder of its own.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/scratch_dir.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"
#include "tests/launcher/launcher_pictures.h"

class LauncherWindowTest : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRUNE_TEST_X11") || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
    ScratchDir::SetUp();
  }
  void TearDown() override {
    if (dir_.empty()) return;  // skipped: no display
    park_x_pointer();
    ScratchDir::TearDown();
  }

#ifdef KESTRUNE_LAUNCHER_DEMO
  // Runs the demo host in the scratch folder with `env` ("NAME=value"
  // words) and the launcher script `script`, which ends with a shot into
  // `png` (a name in the folder) and a quit; the run must end as a quit
  // without a ROM handed back.
  LauncherShot demo_shot(const std::string &env, const std::string &script, const std::string &png) {
    const std::string shot_path = at(png);
    const std::string cmd = "cd '" + dir_ + "' && env SDL_VIDEODRIVER=x11 LNG_FORCE_USABLE_BOUNDS=1280x1000 " + env +
                            " 'LNG_SCRIPT=" + script + "shot:" + shot_path + "; quit' timeout 60 " +
                            KESTRUNE_LAUNCHER_DEMO + " 2>" + at("err.txt");
    std::string out;
    EXPECT_EQ(testsupport::run_command(cmd, &out), 0);
    out = launcher_demo_results(out);
    EXPECT_EQ(out.substr(0, out.find('\n')), "result=1 out=(unwritten)") << out;
    const LauncherShot shot = read_shot(shot_path);
    EXPECT_FALSE(shot.rgb.empty()) << testsupport::read_text(at("err.txt"));
    return shot;
  }
#endif
};
