// The Settings view in the launcher window of the stand-in host, on a real
// X server: one column at the demo's size, two columns with gamepad-chord
// hot keys and one capture running, each compared with a reviewed picture.
#include <gtest/gtest.h>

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

class LauncherViews : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRUNE_TEST_X11") || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
    ScratchDir::SetUp();
    rom_ = at("demo.sfc");
    ASSERT_TRUE(testsupport::write_file(rom_, std::vector<uint8_t>(64 * 1024, 0xFF)));
  }
  std::string rom_;
};


TEST_F(LauncherViews, SettingsViewMatchesItsReviewedPictures) {
  struct Case {
    const char *name;
    std::string env;     // "NAME=value " words
    std::string script;  // before the screenshot
    const char *reference;
  };
  // The click on bare background parks the pointer where it hovers nothing.
  const Case cases[] = {
      {"one column", "LNG_FORCE_USABLE_BOUNDS=1000x700", "view:settings; click:200,600; wait:3",
       "launcher_settings_one_column.png"},
      {"two columns, chords, Pause capturing", "LNG_FORCE_USABLE_BOUNDS=1280x1000 LNG_PAD_HOTKEYS=1",
       "size:1100x880; view:settings; click:300,700; caphk:2; wait:3", "launcher_settings_two_columns.png"},
  };
  for (const Case &c : cases) {
    const std::string png = at(std::string("shot_") + c.reference);
    const std::string cmd = "cd '" + dir_ + "' && env SDL_VIDEODRIVER=x11 " + c.env + " 'LNG_SCRIPT=" + c.script +
                            "; shot:" + png + "; quit' timeout 60 " + KESTRUNE_LAUNCHER_DEMO + " " + rom_ + " 2>" +
                            at("err.txt");
    std::string out;
    EXPECT_EQ(testsupport::run_command(cmd, &out), 0) << c.name;
    out = launcher_demo_results(out);
    // Looking and starting a capture change nothing that travels back.
    EXPECT_EQ(out.substr(0, out.find('\n')), "result=1 out=(unwritten)") << c.name << "\n" << out;
    const LauncherShot shot = read_shot(png);
    ASSERT_FALSE(shot.rgb.empty()) << c.name << "\n" << testsupport::read_text(at("err.txt"));
    expect_matches_reference(shot, c.reference, c.name);
  }
}

}  // namespace
