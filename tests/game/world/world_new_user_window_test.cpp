// The launcher as a new user meets it: the real program started with
// --launcher in a folder of its own that holds no config.ini yet, driven
// only by key presses sent through XTest (xdotool), as a person at the
// keyboard would press them. The desktop's file dialogs are kept off the
// program's PATH, so "Browse For ROM" opens the launcher's own browser.
//
// The keys follow the launcher's keyboard navigation: the arrow keys move
// the cursor between the top bar, the page and the footer, Space presses
// what is under it (or enters the page), Escape leaves a page for the
// level above and Backspace jumps to PLAY.
//
// What is checked is what the user would see or find afterwards: the
// window's title, the game's picture photographed from the X server, the
// program's log and the config.ini it leaves. Each step also photographs
// the whole screen into the test's folder while it runs, so a person
// following a run can see what the keys did.
//
// Runs only under the suite's Xvfb pass (KESTRUNE_TEST_X11).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "game/entry/game_host.h"
#include "host/bringup/bringup.h"
#include "support/test_support.h"
#include "world_stock_seam.h"
#include "world_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::Picture;

std::string Shell(const std::string &cmd) {
  std::string out;
  testsupport::run_command(cmd, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool PollFor(std::chrono::milliseconds limit, const std::function<bool()> &done) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// The value of `key` in `[section]` of an INI text; empty when absent.
std::string IniValue(const std::string &text, const std::string &section, const std::string &key) {
  std::string current;
  for (const std::string &line : testsupport::lines_of(text)) {
    if (line.size() > 1 && line.front() == '[') {
      current = line.substr(1, line.find(']') - 1);
      continue;
    }
    if (current != section || line.rfind(key + " = ", 0) != 0) continue;
    return line.substr(key.size() + 3);
  }
  return {};
}

// The most frequent colour of a picture and the share of pixels it covers.
struct Dominant {
  uint32_t rgb = 0;
  double share = 0.0;
  size_t colours = 0;
};
Dominant DominantColour(const Picture &p) {
  std::map<uint32_t, size_t> counts;
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
    counts[uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2]]++;
  Dominant d;
  size_t best = 0;
  for (const auto &[rgb, n] : counts)
    if (n > best) best = n, d.rgb = rgb;
  d.colours = counts.size();
  d.share = p.rgb.empty() ? 0.0 : double(best) / double(p.rgb.size() / 3);
  return d;
}

// One run of a game program in the user's folder, from start to stop.
class NewUser : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRUNE_TEST_X11") || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
    if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs xdotool and ImageMagick's import";
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    // A PATH of its own, empty: neither zenity nor kdialog is found there.
    ASSERT_TRUE(fs::create_directory(dir_ + "/bin"));
  }

  void TearDown() override {
    Stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // --- Steps ---

  // The user's own copy of a test ROM, in the folder.
  void CopyRom(const char *name) {
    rom_ = dir_ + "/" + name + ".sfc";
    fs::copy_file(testsupport::rom_path(name), rom_);
  }

  // The program copied into the folder and started there with no ROM named:
  // it anchors its settings to its own folder and writes the defaults.
  void StartLauncher(const char *program) {
    ASSERT_FALSE(fs::exists(dir_ + "/config.ini")) << "a new user has none";
    const std::string copy = dir_ + "/" + fs::path(program).filename().string();
    fs::copy_file(program, copy);
    const std::string pid = Shell("(cd '" + dir_ + "' && exec env HOME='" + dir_ + "' PATH='" + dir_ +
                                  "/bin' SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 '" + copy +
                                  "' --launcher >'" + dir_ + "/out' 2>'" + dir_ + "/err') & echo $!");
    pid_ = std::atoi(pid.c_str());
    ASSERT_GT(pid_, 0) << pid;
    ASSERT_TRUE(PollFor(std::chrono::seconds(30), [&] { return WindowTitle().find("Launcher") != std::string::npos; }))
        << "no launcher window; title '" << WindowTitle() << "'\n" << Log();
    ASSERT_TRUE(fs::exists(dir_ + "/config.ini")) << "the defaults are written on the first start";
    Focus();
    Screenshot("launcher_started");
  }

  // From the footer up onto the dashboard and into it: the cursor lands on
  // the game card's "Browse For ROM". PLAY, no longer under the cursor, is
  // photographed as it looks with no ROM: disabled.
  void EnterDashboard() {
    Keys({"Up", "space"});
    Screenshot("dashboard");
    play_without_rom_ = PlayButtonColour();
    ASSERT_GE(play_without_rom_[0], 0.0) << "the launcher window photographed";
  }

  void OpenBuiltInBrowser() {
    Keys({"space"});
    Screenshot("browser_open");
  }

  // The file field has the focus when the browser opens: the path typed,
  // Return to leave the field, Down to "Use selected file", Space.
  void ChooseFileInBrowser(const std::string &path) {
    ASSERT_EQ(Shell("xdotool type --delay 30 '" + path + "'; echo $?"), "0");
    Keys({"Return", "Down", "space"});
    Screenshot("rom_chosen");
  }

  // Escape leaves the dashboard, Up reaches the top bar's first button,
  // "Settings", and Space opens it; Space again enters the page.
  void OpenSettings() {
    Keys({"Escape", "Up", "space", "Down", "space"});
  }

  // The window scale is the page's first row: Up until the cursor stays
  // there, Space opens its list (the cursor on "1x"), Down `scale - 1`
  // times, Space chooses.
  void ChooseWindowScale(int scale) {
    Keys(std::vector<std::string>(12, "Up"));
    Keys({"space"});
    Keys(std::vector<std::string>(size_t(scale - 1), "Down"));
    Keys({"space"});
    Screenshot("scale_chosen");
  }

  // A mod package of the user's, installed by hand beside the program: its
  // one feature, off until switched on, targets the ROM's own digest.
  void InstallTestPackage() {
    const std::string folder = dir_ + "/mods/preloaded/packages/pkg.test/1.0.0";
    fs::create_directories(folder);
    const std::string digest = worldtest::sha256_hex(testsupport::read_file(rom_));
    ASSERT_TRUE(testsupport::write_text(
        folder + "/manifest.toml",
        "format_version = 1\nid = \"pkg.test\"\nversion = \"1.0.0\"\nname = \"Test package\"\n\n[[target]]\n"
        "game_id = \"orvandelusa-usa\"\nrom_sha256 = \"" +
            digest + "\"\n\n[[feature]]\nid = \"main\"\nname = \"Test feature\"\n"));
  }

  // From the Settings page back to the dashboard ("< Back"), then along
  // the top bar to "Mods" and into its page: the cursor lands on the
  // "Features" tab.
  void OpenMods() {
    Keys({"Escape", "Up", "space", "Escape", "Up", "Right", "space", "Down", "space"});
    Screenshot("mods_open");
  }

  // The feature list, by its rows: the toolbar's first button, the
  // "General" group (the test package's feature, which Space switches on),
  // the "Presentation" group and its "High-resolution Mode 7", whose switch
  // is on for a new user: Space twice turns it off and on again. Right
  // moves to the entry itself, Space shows its options, Down reaches
  // "HD detail"; Space edits it, the digits replace it, Return commits.
  void SwitchModsAndSetHdDetail(int detail) {
    Keys({"Down", "Down", "Down", "space"});
    Screenshot("mods_feature_on");
    Keys({"Down", "Down", "space", "space", "Right", "space", "Down", "space"});
    // The field takes typed digits only once the frame after that Space has
    // made it active; on a slow (sanitized, loaded) run that frame can come
    // late, and digits typed before it are dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_EQ(Shell("xdotool type --delay 60 '" + std::to_string(detail) + "'; echo $?"), "0");
    Keys({"Return"});
    Screenshot("mods_hd_detail");
  }

  void PressPlay() { Keys({"BackSpace", "space"}); }

  // --- Checks ---

  // PLAY hands the chosen ROM to the game, whose window (the launcher's,
  // taken over and renamed) shows the ROM's picture at the chosen scale.
  void ExpectGameWindowShowsRom(int scale) {
    ASSERT_TRUE(PollFor(std::chrono::seconds(30), [&] { return WindowTitle() == kGameHost.window_title; }))
        << "title '" << WindowTitle() << "'\n" << Log();
    EXPECT_NE(Log().find("launcher: action=0 rom=" + rom_ + "\n"), std::string::npos) << Log();
    // The size bring-up gives a 256-column picture at that scale, when the
    // game names no size of its own.
    int want_w = 0, want_h = 0, used = 0;
    BringUpWindowSize({0, 0, scale, 256, -1, -1}, &want_w, &want_h, &used);
    const Picture ref = worldtest::HeadlessPicture(KESTRUNE_HEADLESS, rom_, dir_);
    ASSERT_GT(ref.w, 0) << "the runner's picture";
    const Dominant want = DominantColour(ref);
    Picture win;
    Dominant got;
    // Messages on screen come and go: photographed until the picture is the
    // ROM's, or until the deadline.
    PollFor(std::chrono::seconds(30), [&] {
      win = Photograph(WindowId(), "game_window");
      got = DominantColour(win);
      return win.w == want_w && win.h == want_h && got.rgb == want.rgb && got.share > 0.5 * want.share;
    });
    EXPECT_EQ(win.w, want_w);
    EXPECT_EQ(win.h, want_h);
    EXPECT_EQ(got.rgb, want.rgb) << "the ROM's most frequent colour is the window's";
    EXPECT_GT(got.share, 0.5 * want.share);
    EXPECT_GE(got.colours, 4u) << "a picture, not a filled window";
  }

  // PLAY's face, compared with how it looked with no ROM: a disabled
  // button is drawn dimmer, and nothing else there changes. The browser's
  // closing and the card's update take a few frames, which on a loaded
  // machine come late: photographed until PLAY has the look asked for, or
  // until the deadline (a wrong look stays wrong).
  void ExpectPlayEnabled(bool enabled) {
    constexpr double kEnabledApart = 8.0, kDisabledApart = 1.0;
    double apart = 0.0;
    bool photographed = false;
    PollFor(std::chrono::seconds(10), [&] {
      const std::array<double, 3> now = PlayButtonColour();
      photographed = now[0] >= 0.0;
      if (!photographed) return false;
      apart = 0.0;
      for (int c = 0; c < 3; c++) apart = std::max(apart, std::abs(now[c] - play_without_rom_[c]));
      return enabled ? apart > kEnabledApart : apart < kDisabledApart;
    });
    ASSERT_TRUE(photographed) << "the launcher window photographed";
    if (enabled)
      EXPECT_GT(apart, kEnabledApart) << "PLAY drawn as with no ROM: disabled";
    else
      EXPECT_LT(apart, kDisabledApart) << "PLAY drawn differently from its disabled look";
  }

  void ExpectConfigHoldsScale(int scale) {
    const std::string config = testsupport::read_text(dir_ + "/config.ini");
    EXPECT_EQ(IniValue(config, "Graphics", "WindowScale"), std::to_string(scale)) << config;
  }

  // The choices of "High-resolution Mode 7" as the launcher writes them
  // back: its switch and its "HD detail".
  void ExpectConfigHoldsHdMode7(bool on, int detail) {
    const std::string config = testsupport::read_text(dir_ + "/config.ini");
    EXPECT_EQ(IniValue(config, "Graphics", "Mode7Enabled"), on ? "1" : "0") << config;
    EXPECT_EQ(IniValue(config, "Graphics", "Mode7Scale"), std::to_string(detail)) << config;
  }

  // PLAY committed the mod selection: the runtime saves it only then, with
  // the test package's feature switched on.
  void ExpectCommittedFeatureOn() {
    const std::string state = testsupport::read_text(dir_ + "/mods/preloaded/state.toml");
    EXPECT_NE(state.find("[[feature]]\npackage_id = \"pkg.test\"\nid = \"main\"\nenabled = true\n"), std::string::npos)
        << state;
  }

  // A refused ROM keeps PLAY disabled: pressing it starts nothing, and the
  // launcher stays open with the same title.
  void ExpectPlayStartsNothing() {
    ExpectPlayEnabled(false);
    const std::string title = WindowTitle();
    PressPlay();
    // Nothing to poll for: the game would have been handed its ROM within
    // this time, as the accepted case shows.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(WindowTitle(), title);
    EXPECT_EQ(Log().find("launcher: action="), std::string::npos) << Log();
    EXPECT_EQ(Log().find("rom loaded"), std::string::npos) << Log();
    EXPECT_EQ(kill(pid_, 0), 0) << "the launcher is still running";
    Screenshot("play_refused");
  }

  // --- Means ---

  std::string Log() const { return testsupport::read_text(dir_ + "/err"); }

  // The program's one top-level window, found by its process.
  std::string WindowId() const {
    const std::string ids = Shell("xdotool search --pid " + std::to_string(pid_) + " 2>/dev/null");
    return ids.substr(0, ids.find('\n'));
  }
  std::string WindowTitle() const {
    const std::string id = WindowId();
    return id.empty() ? std::string() : Shell("xdotool getwindowname " + id + " 2>/dev/null");
  }

  void Focus() { Shell("xdotool windowfocus --sync " + WindowId()); }

  // One key at a time, each held and released over several of the
  // launcher's frames, with time after it for the launcher to act.
  void Keys(const std::vector<std::string> &keys) {
    Focus();
    for (const std::string &k : keys) {
      Shell("xdotool keydown " + k + " && sleep 0.05 && xdotool keyup " + k);
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
  }

  // The whole screen, as the user sees it, kept in the folder.
  void Screenshot(const std::string &name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Shell("import -window root '" + dir_ + "/" + name + ".png'");
  }
  Picture Photograph(const std::string &id, const std::string &name) {
    if (id.empty() || std::system(("import -window " + id + " -depth 8 '" + dir_ + "/" + name + ".ppm'").c_str()) != 0)
      return {};
    return testsupport::read_ppm(dir_ + "/" + name + ".ppm");
  }

  // The mean colour inside PLAY's face (its frame and the cursor's ring
  // left out), in the launcher window at its fitted 1100 x 880; -1 when
  // the window could not be photographed at that size.
  std::array<double, 3> PlayButtonColour() {
    const Picture win = Photograph(WindowId(), "launcher");
    if (win.w != 1100 || win.h != 880) return {-1.0, -1.0, -1.0};
    std::array<double, 3> sum = {0.0, 0.0, 0.0};
    int n = 0;
    for (int y = 802; y < 832; y++)
      for (int x = 885; x < 1065; x++, n++)
        for (int c = 0; c < 3; c++) sum[c] += win.rgb[(size_t(y) * win.w + x) * 3 + c];
    for (double &v : sum) v /= n;
    return sum;
  }

  // The program was started by a shell that has since gone, so it is not
  // this process's child: it is gone once a signal can no longer reach it
  // (its new parent reaps it). It writes its files on the way out, so the
  // folder is removed only after that.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto gone = [&] { return kill(pid_, 0) != 0; };
    if (!PollFor(std::chrono::seconds(10), gone)) {
      kill(pid_, SIGKILL);
      PollFor(std::chrono::seconds(5), gone);
    }
    pid_ = 0;
  }

  std::string dir_, rom_;
  pid_t pid_ = 0;
  std::array<double, 3> play_without_rom_ = {-1.0, -1.0, -1.0};
};

TEST_F(NewUser, PicksTheRomChangesTheScaleSwitchesModsAndPlays) {
  constexpr int kScale = 2;      // the defaults open at 3
  constexpr int kHdDetail = 12;  // and "HD detail" at 8
  CopyRom("world_field");
  InstallTestPackage();
  StartLauncher(KESTRUNE_WORLD_FIELD_GAME);
  ASSERT_EQ(IniValue(testsupport::read_text(dir_ + "/config.ini"), "Graphics", "WindowScale"), "3");
  EnterDashboard();
  OpenBuiltInBrowser();
  ChooseFileInBrowser(rom_);
  ExpectPlayEnabled(true);
  OpenSettings();
  ChooseWindowScale(kScale);
  OpenMods();
  SwitchModsAndSetHdDetail(kHdDetail);
  PressPlay();
  ExpectGameWindowShowsRom(kScale);
  ExpectConfigHoldsScale(kScale);
  ExpectConfigHoldsHdMode7(true, kHdDetail);
  ExpectCommittedFeatureOn();
}

// A program that knows its ROM's identity refuses any other image: the card
// reads "ROM not recognized" and PLAY stays disabled.
TEST_F(NewUser, ProgramThatKnowsItsRomKeepsPlayDisabledForAnother) {
  CopyRom("world_stock_scene");
  StartLauncher(KESTRUNE_WORLD_FIELD_GAME);
  EnterDashboard();
  OpenBuiltInBrowser();
  ChooseFileInBrowser(rom_);
  ExpectPlayStartsNothing();
}

// The shipped program knows no identity: the test ROM reads "ROM not
// recognized" on the card, yet PLAY, which asks only that every identity
// the program names has matched, starts it.
TEST_F(NewUser, ShippedProgramDoesNotRecognizeTheTestRomYetPlays) {
  CopyRom("world_field");
  StartLauncher(KESTRUNE_GAME);
  EnterDashboard();
  OpenBuiltInBrowser();
  ChooseFileInBrowser(rom_);
  ExpectPlayEnabled(true);
  PressPlay();
  ASSERT_TRUE(PollFor(std::chrono::seconds(30), [&] { return WindowTitle() == kGameHost.window_title; }))
      << "title '" << WindowTitle() << "'\n" << Log();
  EXPECT_NE(Log().find("launcher: action=0 rom=" + rom_ + "\n"), std::string::npos) << Log();
}

}  // namespace
