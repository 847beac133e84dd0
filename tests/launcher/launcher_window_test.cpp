// The launcher window end to end, run by the stand-in host `launcher_demo`
// on a real X server: what the run hands back after a smoke run, a script,
// a failed window, PLAY clicked by the script and by X input, and a close
// request; screenshots compared with reviewed references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/picture_compare.h"
#include "tests/launcher/launcher_pictures.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif

// The usable area the runs are given makes a window of 1,100 x 880 points
// (the screenshot test checks it). PLAY is 210 x 46 at the right end of the
// footer, its bottom 38 points above the window's: a click aims at its
// middle.
constexpr int kWindowW = 1100, kWindowH = 880;
constexpr int kPlayX = kWindowW - 24 - 105, kPlayY = kWindowH - 38 - 23;

class LauncherWindowRun : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRUNE_TEST_X11") || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
    ScratchDir::SetUp();
    rom_ = at("demo.sfc");
    // A ROM of a fixed name and size, so its label in the pictures is too.
    ASSERT_TRUE(testsupport::write_file(rom_, std::vector<uint8_t>(64 * 1024, 0xFF)));
  }
  void TearDown() override {
    if (dir_.empty()) return;  // skipped: no display
    park_x_pointer();
    ScratchDir::TearDown();
  }

  struct Run {
    int status;
    std::string out, err;
  };
  // The demo under a fixed usable area, so the window's size is the same
  // on every screen; `env` adds "NAME=value " words.
  Run demo(const std::string &env, const std::string &args) {
    const std::string cmd = "cd '" + dir_ + "' && env SDL_VIDEODRIVER=x11 LNG_FORCE_USABLE_BOUNDS=1200x950 " + env + " timeout 60 " +
                            KESTRUNE_LAUNCHER_DEMO + " " + args + " 2>" + at("err.txt");
    Run r;
    r.status = testsupport::run_command(cmd, &r.out);
    r.out = launcher_demo_results(r.out);
    r.err = testsupport::read_text(at("err.txt"));
    return r;
  }
  // Runs `body` (shell, with $id the window and $pid the demo) against a
  // demo started in the background; the demo's output once it ends.
  // `env` adds "NAME=value" words to the demo's environment.
  Run demo_with_x_input(const std::string &body, const std::string &env = "") {
    const std::string script = at("drive.sh");
    testsupport::write_text(script, "cd '" + dir_ + "'\nexport SDL_VIDEODRIVER=x11 LNG_FORCE_USABLE_BOUNDS=1200x950 " +
                                        env + "\n" +
                                        "timeout 60 " + KESTRUNE_LAUNCHER_DEMO + " " + rom_ + " >" + at("out.txt") +
                                        " 2>" + at("err.txt") + " &\n" + "pid=$!\n" +
                                        "id=$(timeout 20 xdotool search --sync --name 'Demo Quest' | head -1)\n" +
                                        "sleep 0.5\n" + body + "\n" + "wait $pid\n");
    Run r;
    r.status = testsupport::run_command("sh " + script, nullptr);
    r.out = launcher_demo_results(testsupport::read_text(at("out.txt")));
    r.err = testsupport::read_text(at("err.txt"));
    return r;
  }

  std::string rom_;
};

const char *const kUnwritten = "result=1 out=(unwritten)\nsettings untouched";

TEST_F(LauncherWindowRun, WhatARunHandsBack) {
  struct Case {
    const char *name;
    std::string env;
    bool with_rom;
    std::string expect;  // the start of the demo's output
  };
  const std::string click = "'LNG_SCRIPT=wait:3;click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY) +
                            ";wait:20'";
  const Case cases[] = {
      {"three smoke frames quit", "LNG_SMOKE_FRAMES=3", false, kUnwritten},
      {"the script's quit", "'LNG_SCRIPT=view:settings; quit'", true, kUnwritten},
      {"an empty script runs until closed: here the smoke limit", "LNG_SCRIPT= LNG_SMOKE_FRAMES=2", true, kUnwritten},
      {"PLAY with a ROM launches it", click, true, "result=0 out=" + rom_ + "\n"},
      {"PLAY without a ROM does nothing", click, false, kUnwritten},
      {"no window", "SDL_VIDEODRIVER=nonexistent", true, "result=2 out=(unwritten)\nsettings untouched"},
  };
  for (const Case &c : cases) {
    const Run r = demo(c.env, c.with_rom ? rom_ : "");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out.substr(0, c.expect.size()), c.expect) << c.name << "\n" << r.out << r.err;
  }
}

TEST_F(LauncherWindowRun, PlayByRealPointerAndKeys) {
  struct Case {
    const char *name;
    std::string body;
  };
  const Case cases[] = {
      {"pointer", "xdotool mousemove --window $id " + std::to_string(kPlayX) + " " + std::to_string(kPlayY) +
                      " click 1"},
      // PLAY starts with the focus: up twice to the top bar, down twice
      // back to PLAY, and space presses it.
      {"keys", "for k in Up Up Down Down space; do xdotool key --window $id $k; sleep 0.3; done"},
  };
  for (const Case &c : cases) {
    const Run r = demo_with_x_input(c.body);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "result=0 out=" + rom_) << c.name << "\n" << r.out << r.err;
  }
}

TEST_F(LauncherWindowRun, ACloseRequestQuits) {
  // SDL turns the termination signal into its quit event.
  const Run r = demo_with_x_input("kill -TERM $pid");
  EXPECT_EQ(r.out.substr(0, std::string(kUnwritten).size()), kUnwritten) << r.out << r.err;
}

// Closing during a job asks first: "Wait" (Space on the default) keeps the
// window and the job; "Cancel job" (Right, Space) ends the job's child and
// then the window. The close requests go to the demo itself: $pid is the
// timeout wrapper, whose own signal would end the child too.
TEST_F(LauncherWindowRun, ACloseDuringAJobAsksFirst) {
  const std::string alive = at("after_wait.txt"), ended = at("after_cancel.txt");
  const Run r = demo_with_x_input(
      "dpid=$(xdotool getwindowpid $id)\n"
      "sleep 1; kill -TERM $dpid; sleep 1; xdotool key --window $id space; sleep 1\n"
      "if kill -0 $dpid 2>/dev/null; then echo alive > '" + alive + "'; fi\n"
      "kill -TERM $dpid; sleep 1; xdotool key --window $id Right; sleep 0.3; xdotool key --window $id space\n"
      // Well inside the child's 30 s: it was ended, not waited out.
      "for i in $(seq 50); do kill -0 $dpid 2>/dev/null || break; sleep 0.1; done\n"
      "kill -0 $dpid 2>/dev/null || echo ended > '" + ended + "'",
      "LNG_DEMO_REAL_JOB=1");
  EXPECT_EQ(testsupport::read_text(alive), "alive\n") << r.err;
  EXPECT_EQ(testsupport::read_text(ended), "ended\n") << r.err;
  EXPECT_EQ(r.out.substr(0, std::string(kUnwritten).size()), kUnwritten) << r.out << r.err;
  // -1: the child was ended by a signal.
  EXPECT_NE(r.err.find("demo job: child ended (exit -1)"), std::string::npos) << r.err;
}

TEST_F(LauncherWindowRun, ScreenshotsMatchTheReviewedPictures) {
  struct Case {
    const char *name;
    std::string env;
    int w, h;  // the window's pixels
    const char *reference;
  };
  const Case cases[] = {
      {"scale 1", "", kWindowW, kWindowH, "launcher_play_scale1.png"},
      // Twice the pixels per point, in a window that still fits the area.
      {"forced scale 2", "LNG_FORCE_SCALE=2", 1136, 886, "launcher_play_scale2.png"},
  };
  for (const Case &c : cases) {
    const std::string png = at(std::string("shot_") + c.reference);
    const Run r = demo(c.env + " 'LNG_SCRIPT=wait:3;shot:" + png + ";quit'", rom_);
    EXPECT_EQ(r.out.substr(0, std::string(kUnwritten).size()), kUnwritten) << c.name << "\n" << r.out << r.err;
    const LauncherShot shot = read_shot(png);
    ASSERT_FALSE(shot.rgb.empty()) << c.name << "\n" << r.err;
    EXPECT_EQ(shot.channels, 3) << c.name;
    ASSERT_EQ(shot.w, c.w) << c.name;
    ASSERT_EQ(shot.h, c.h) << c.name;
    // The window's pixel size, as the launcher reported it.
    char line[64];
    std::snprintf(line, sizeof line, "(%dx%d)", shot.w, shot.h);
    EXPECT_NE(r.err.find(png + " " + line), std::string::npos) << c.name << "\n" << r.err;

    expect_matches_reference(shot, c.reference, c.name);
  }
}

}  // namespace
