// The first-run wizard in the launcher window of the stand-in host, on a
// real X server and driven by real key presses: the tool-chain page with
// its update offer, the media page after "Skip for now", the built-in file
// picker embedded in the wizard, and "Generate & rebuild…" through the
// progress dialog to the relaunch of the built program. The pictures are
// the window as the X server shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"
#include "tests/launcher/launcher_window_fixture.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif

// Where the embedded picker shows the scratch folder's own name, which
// differs on every run: its folder field and its file field.
struct Box {
  int x0, y0, x1, y1;
};
constexpr Box kPickerFolderField{270, 262, 776, 300};
constexpr Box kPickerFileField{248, 647, 760, 691};

void blank(LauncherShot &shot, const Box &b) {
  for (int y = std::max(0, b.y0); y < std::min(shot.h, b.y1); ++y)
    for (int x = std::max(0, b.x0); x < std::min(shot.w, b.x1); ++x)
      for (int c = 0; c < 3; ++c) shot.rgb[(size_t(y) * shot.w + x) * 3 + c] = 0;
}

class SetupWizardWindow : public LauncherWindowTest {
 protected:
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (dir_.empty()) return;
    std::filesystem::create_directories(at("roms"));
    ASSERT_TRUE(testsupport::write_file(at("roms/Demo.sfc"), std::vector<uint8_t>(64 * 1024, 0xFF)));
  }

  // The demo with the wizard offered, the game file given by a path of its
  // own folder (so the pictures show the same text on every run) and no
  // dialog program on PATH, so that browsing opens the built-in picker.
  // `body` is shell run against it: $id is its window, $dpid its process.
  // Returns what it printed, its error output after.
  std::string run(const std::string &body) {
    const std::string script = at("drive.sh");
    testsupport::write_text(script, "cd '" + dir_ + "'\n" +
                                        "env SDL_VIDEODRIVER=x11 LNG_FORCE_USABLE_BOUNDS=1200x950 LNG_DEMO_SETUP=1 "
                                        "'HOME=" +
                                        dir_ + "' PATH=/nonexistent /usr/bin/timeout 60 " + KESTRUNE_LAUNCHER_DEMO +
                                        " roms/Demo.sfc >" + at("out.txt") + " 2>" + at("err.txt") + " &\n" +
                                        "pid=$!\n" +
                                        "id=$(timeout 20 xdotool search --sync --name 'Demo Quest' | head -1)\n" +
                                        "dpid=$(xdotool getwindowpid $id)\n" +
                                        // The update check answers and the tool-chain page comes up.
                                        "sleep 1.5\n" + body + "\nwait $pid\n");
    EXPECT_EQ(testsupport::run_command("sh " + script, nullptr), 0);
    return launcher_demo_results(testsupport::read_text(at("out.txt"))) + testsupport::read_text(at("err.txt"));
  }

  static std::string keys(std::initializer_list<const char *> names) {
    std::string s;
    for (const char *k : names) s += std::string("xdotool key --window $id ") + k + "; sleep 0.4\n";
    return s;
  }
  std::string shot(const std::string &name) const { return "import -window $id -depth 8 '" + at(name) + "'\n"; }
  LauncherShot picture(const std::string &name) const {
    LauncherShot s = read_shot(at(name));
    EXPECT_EQ(s.w, 1100) << name;
    EXPECT_EQ(s.h, 880) << name;
    return s;
  }
};

// Update has the cursor when the page comes up: Right reaches "Skip for
// now", Space keeps the installed pack and the media page follows, its
// cursor on "Generate & rebuild…"; Space again generates, the progress
// dialog stands in while the job runs, and the finished rebuild relaunches.
TEST_F(SetupWizardWindow, SkipThenGenerateByKeysEndsInARelaunch) {
  const std::string out = run(shot("toolchain.png") + keys({"Right", "space"}) + "sleep 0.5\n" + shot("media.png") +
                              keys({"space"}) + "sleep 0.8\n" + shot("progress.png"));
  EXPECT_EQ(out.substr(0, out.find('\n')), "result=3 out=roms/Demo.sfc") << out;
  EXPECT_NE(out.find("\nrelaunch=/demo/build/demo_quest\n"), std::string::npos) << out;

  const LauncherShot toolchain = picture("toolchain.png");
  ASSERT_FALSE(toolchain.rgb.empty()) << out;
  expect_matches_reference(toolchain, "setup_toolchain_page.png", "tool-chain page with the update offered");
  const LauncherShot media = picture("media.png");
  ASSERT_FALSE(media.rgb.empty()) << out;
  expect_matches_reference(media, "setup_media_page.png", "media page after Skip for now");
  const LauncherShot progress = picture("progress.png");
  ASSERT_FALSE(progress.rgb.empty()) << out;
  expect_matches_reference(progress, "setup_generate_progress.png", "progress dialog while generating");
}

// From "Generate & rebuild…" Up reaches "Browse ROM", and Space opens the
// built-in picker inside the wizard, which widens for it. The close request
// then quits.
TEST_F(SetupWizardWindow, BrowseByKeysEmbedsThePicker) {
  const std::string out = run(keys({"Right", "space"}) + "sleep 0.5\n" + keys({"Up", "space"}) + "sleep 0.5\n" +
                              shot("picker.png") + "kill -TERM $dpid\n");
  EXPECT_EQ(out.substr(0, out.find('\n')), "result=1 out=(unwritten)") << out;
  LauncherShot picker = picture("picker.png");
  ASSERT_FALSE(picker.rgb.empty()) << out;
  blank(picker, kPickerFolderField);
  blank(picker, kPickerFileField);
  expect_matches_reference(picker, "setup_media_picker.png", "built-in picker embedded in the wizard");
}

}  // namespace
