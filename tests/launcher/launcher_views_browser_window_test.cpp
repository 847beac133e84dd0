// The built-in file browser in the real launcher window: no dialog program
// runs here, so "Browse For ROM" opens it. The stand-in host
// `launcher_demo` runs under Xvfb in a scratch folder, the game file is
// chosen by clicks on the listing, by typing its path, by keyboard alone
// and by a pad alone, and PLAY hands back the path chosen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_events.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"
#include "tests/launcher/launcher_pictures.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif

bool under_x() { return std::getenv("KESTRUNE_TEST_X11") && std::getenv("DISPLAY"); }

// Places in the 1100 x 880 window, read off the reviewed pictures.
constexpr const char *kBrowse = "click:223,590";       // the dashboard's "Browse For ROM"
constexpr const char *kSecondRow = "click:320,386";    // the listing's second row
constexpr const char *kFileField = "click:544,652";    // "##builtin_picker_selected"
constexpr const char *kUseSelected = "click:343,708";  // "Use selected file"
constexpr const char *kPlay = "click:970,818";
// The folder field, whose text is the run's own scratch folder.
constexpr int kFieldX0 = 313, kFieldY0 = 247, kFieldX1 = 813, kFieldY1 = 281;

// The scratch folder: roms/ with the game file the descriptor knows, a
// second game file, a text file and a folder; beside it another folder, a
// hidden one and a text file. It is HOME, where the browser starts.
class BrowserRun {
 public:
  BrowserRun() {
    dir_ = testsupport::make_temp_dir();
    if (dir_.empty()) return;
    for (const char *d : {"roms/saves", "docs", ".config"}) std::filesystem::create_directories(dir_ + "/" + d);
    rom_bytes_.assign(64 * 1024, 0xFF);
    testsupport::write_file(rom(), rom_bytes_);
    testsupport::write_text(dir_ + "/roms/other.smc", "not a game");
    testsupport::write_text(dir_ + "/roms/readme.txt", "notes");
    testsupport::write_text(dir_ + "/notes.txt", "notes");
  }
  ~BrowserRun() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ready() const { return !dir_.empty(); }
  std::string rom() const { return dir_ + "/roms/Demo.sfc"; }
  std::string shot_path(const std::string &name) const { return dir_ + "/" + name + ".png"; }

  // Runs the demo with no ROM on its command line and the script's
  // commands; returns what it printed and logged.
  std::string run(const std::vector<std::string> &commands) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", zazuroui_crc32_compute(rom_bytes_.data(), rom_bytes_.size()));
    std::string script = "wait:5";
    for (const std::string &c : commands) script += ";" + c;
    // No dialog program on PATH: "Browse For ROM" falls back to the
    // built-in browser, as on a desktop without zenity or kdialog.
    const std::string cmd = "cd '" + dir_ + "' && env SDL_VIDEODRIVER=x11 LNG_FORCE_USABLE_BOUNDS=1200x950 'HOME=" +
                            dir_ + "' PATH=/nonexistent LNG_DEMO_CRC32=" + crc + " 'LNG_SCRIPT=" + script +
                            "' /usr/bin/timeout 60 " +
                            KESTRUNE_LAUNCHER_DEMO + " 2>" + dir_ + "/err.txt";
    std::string log;
    testsupport::run_command(cmd, &log);
    log = launcher_demo_results(log);
    return log + testsupport::read_text(dir_ + "/err.txt");
  }

 private:
  std::string dir_;
  std::vector<uint8_t> rom_bytes_;
};


// The reference's folder field put over the shot's, so that the
// comparison holds everything but the scratch folder's name.
void take_reference_field(LauncherShot *shot, const std::string &reference) {
  const LauncherShot ref = read_shot(std::string(KESTRUNE_SOURCE_DIR) + "/tests/launcher/pictures/" + reference);
  if (ref.w != shot->w || ref.h != shot->h) return;
  for (int y = kFieldY0; y < kFieldY1; ++y)
    for (int x = kFieldX0; x < kFieldX1; ++x)
      for (int ch = 0; ch < 3; ++ch)
        shot->rgb[(size_t(y) * shot->w + x) * 3 + ch] = ref.rgb[(size_t(y) * ref.w + x) * 3 + ch];
}

TEST(LauncherViewsBrowser, BrowseForRomOpensTheBuiltInBrowserAndPlaysTheChosenFile) {
  if (!under_x()) GTEST_SKIP() << "needs a display server";
  const LauncherTheme &theme = launcher_theme_default();
  struct Case {
    const char *name;
    bool typed;  // the path typed into the file field, else clicks on the listing
  };
  const Case cases[] = {{"clicks on the listing", false}, {"the path typed", true}};
  for (const Case &c : cases) {
    BrowserRun run;
    ASSERT_TRUE(run.ready());
    std::vector<std::string> commands = {kBrowse, "wait:5", "shot:" + run.shot_path("open")};
    // The scratch folder lists docs/ then roms/; in roms/ saves/ comes
    // before Demo.sfc.
    const std::vector<std::string> pick =
        c.typed ? std::vector<std::string>{kFileField, "text:" + run.rom(), "wait:3", kUseSelected}
                : std::vector<std::string>{kSecondRow, "wait:3", kSecondRow, "wait:3", kUseSelected};
    commands.insert(commands.end(), pick.begin(), pick.end());
    for (const std::string &step : {std::string("wait:5"), "shot:" + run.shot_path("chosen"), std::string(kPlay),
                                    std::string("wait:5")})
      commands.push_back(step);
    const std::string log = run.run(commands);

    LauncherShot open = read_shot(run.shot_path("open"));
    ASSERT_FALSE(open.rgb.empty()) << c.name << "\n" << log;
    take_reference_field(&open, "views_browser_open.png");
    expect_matches_reference(open, "views_browser_open.png", c.name);

    // Back on the dashboard, the game card's verdict is in the ok colour.
    const LauncherShot chosen = read_shot(run.shot_path("chosen"));
    ASSERT_FALSE(chosen.rgb.empty()) << c.name << "\n" << log;
    EXPECT_GT(count_near(chosen, theme.ok, 0, 460, 440, 520), 30) << c.name;
    EXPECT_LT(count_near(chosen, theme.warn, 0, 460, 440, 520), 5) << c.name;
    EXPECT_NE(log.find("result=0 out=" + run.rom() + "\n"), std::string::npos) << c.name << "\n" << log;
  }
  park_x_pointer();
}

// The same choice by keyboard alone and by a pad alone: the arrows (or
// the d-pad) move the cursor, Space (or A) presses, the browser's listing
// is entered like the page, and the focus shortcut (Backspace or Start)
// reaches PLAY.
TEST(LauncherViewsBrowser, KeyboardAloneAndPadAloneChooseTheRomAndPlay) {
  if (!under_x()) GTEST_SKIP() << "needs a display server";
  auto key = [](const char *k) { return std::string("key:") + k + ";wait:2"; };
  auto pad = [](int b) {
    return "gbtn:down:" + std::to_string(b) + ";gbtn:up:" + std::to_string(b) + ";wait:2";
  };
  BrowserRun run;
  ASSERT_TRUE(run.ready());
  struct Case {
    const char *name;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      // PLAY has the focus at start: up to the page, in, out again with
      // Escape and in once more, Browse, type the path into the file field
      // that has the focus, down to "Use selected file", press it, then
      // the shortcut to PLAY.
      {"keyboard",
       {key("Up"), key("space"), key("escape"), key("space"), key("space"), "text:" + run.rom(), "wait:2",
        key("Down"), key("space"), key("Backspace"), key("space")}},
      // The first press only arms the pad. In the browser: up to the
      // listing, in, down to roms/, in (its first row, saves/, takes the
      // cursor), down to the game file, pick it, back out of the listing,
      // down past the file field to "Use selected file".
      {"pad",
       {pad(kLauncherPadB), pad(kLauncherPadUp), pad(kLauncherPadA), pad(kLauncherPadA), pad(kLauncherPadUp),
        pad(kLauncherPadA), pad(kLauncherPadDown), pad(kLauncherPadA), pad(kLauncherPadDown), pad(kLauncherPadA),
        pad(kLauncherPadB), pad(kLauncherPadDown), pad(kLauncherPadDown), pad(kLauncherPadA), pad(kLauncherPadStart),
        pad(kLauncherPadA)}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> steps = c.steps;
    steps.push_back("wait:5");
    const std::string log = run.run(steps);
    EXPECT_NE(log.find("result=0 out=" + run.rom() + "\n"), std::string::npos) << c.name << "\n" << log;
  }
}

}  // namespace
