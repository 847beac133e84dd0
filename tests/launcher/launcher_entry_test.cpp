// The entry's hand-back after the frame loop, the relaunch executable and
// the small services around the entry.
#include "launcher/entry/launcher_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "support/test_support.h"

namespace {

// Runs all 48 combinations of loop result, out size, incoming ROM and model ROM state through
// launcher_run_finish. Only loop results 1 and 3 hand anything back; 0 and 2 must leave the
// caller's settings and out buffer as they were.
TEST(LauncherRunFinish, ResultsOutPathsAndSettings) {
  const char *const rom_ins[] = {nullptr, "/in/rom_in.sfc"};
  const size_t sizes[] = {0, 1024};
  for (int loop_result = 0; loop_result <= 3; ++loop_result)
    for (size_t out_size : sizes)
      for (const char *rom_in : rom_ins)
        for (int rom_kind = 0; rom_kind < 3; ++rom_kind) {  // 0 none, 1 chosen ROM, 2 also patched
          SCOPED_TRACE(testing::Message() << "result " << loop_result << " size " << out_size << " rom_in "
                                          << (rom_in ? rom_in : "null") << " rom " << rom_kind);
          auto m = std::make_unique<LauncherModel>();
          launcher_model_init(m.get(), nullptr, nullptr, nullptr);
          m->settings.volume = 61;
          if (rom_kind >= 1) std::strcpy(m->rom_path, "/games/chosen.sfc");
          if (rom_kind == 2) std::strcpy(m->patched_rom_path, "/cache/patched.sfc");
          std::strcpy(m->relaunch_exe, "/build/game");
          // This path is a process-wide global, so it is emptied before each call; a path found
          // afterwards can then only have come from that call.
          std::strcpy(g_last_relaunch_exe, "");
          ZazuroLauncherCSettings caller{};
          caller.volume = 10;
          char out[1024];
          // The marker text tells "not written" apart from "written as an empty string", which is
          // the expected result when there is no ROM at all.
          std::strcpy(out, "untouched");

          const int rc = launcher_run_finish(m.get(), loop_result, &caller, rom_in, out, out_size);

          const bool hands_back = loop_result == 1 || loop_result == 3;
          // Loop result 1 becomes 0, 3 stays 3, and both 0 and 2 become 1.
          EXPECT_EQ(rc, loop_result == 1 ? 0 : loop_result == 3 ? 3 : 1);
          EXPECT_EQ(caller.volume, hands_back ? 61 : 10);
          const char *want_out = "untouched";
          // The patched ROM wins over the chosen one, which wins over the incoming path. With an
          // out size of 0 even a launch leaves the buffer alone.
          if (hands_back && out_size)
            want_out = rom_kind == 2   ? "/cache/patched.sfc"
                       : rom_kind == 1 ? "/games/chosen.sfc"
                       : rom_in        ? rom_in
                                       : "";
          EXPECT_STREQ(out, want_out);
          EXPECT_STREQ(g_last_relaunch_exe, loop_result == 3 ? "/build/game" : "");
          char exe[64];
          EXPECT_EQ(zazuro_launcher_relaunch_exe(exe, sizeof exe), loop_result == 3 ? 1 : 0);
        }
}

TEST(LauncherRunFinish, SmallOutBufferIsCutAndTerminated) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  std::strcpy(m->rom_path, "/games/chosen.sfc");
  char out[8];
  // Filling with 'x' makes a missing terminator show: the 8 bytes must end up as the 7 characters
  // "/games/" and a NUL.
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(launcher_run_finish(m.get(), 1, nullptr, nullptr, out, sizeof out), 0);
  EXPECT_STREQ(out, "/games/");
  // No out buffer at all still launches.
  EXPECT_EQ(launcher_run_finish(m.get(), 1, nullptr, nullptr, nullptr, 1024), 0);
}

TEST(LauncherRunFinish, RelaunchWithoutAnExecutableLeavesNone) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  g_last_relaunch_exe[0] = '\0';
  // The return value still asks for a relaunch when the model names no program, so a caller has to
  // check the path separately.
  EXPECT_EQ(launcher_run_finish(m.get(), 3, nullptr, nullptr, nullptr, 0), 3);
  char exe[64] = "x";
  EXPECT_EQ(zazuro_launcher_relaunch_exe(exe, sizeof exe), 0);
}

TEST(LauncherRelaunchExe, BufferRules) {
  std::strcpy(g_last_relaunch_exe, "/opt/game/bin/game");
  char buf[64];
  EXPECT_EQ(zazuro_launcher_relaunch_exe(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/opt/game/bin/game");
  char small[5];
  // A cut path still returns 1, so the return value does not reveal truncation: 5 bytes hold
  // "/opt" and the NUL.
  EXPECT_EQ(zazuro_launcher_relaunch_exe(small, sizeof small), 1);
  EXPECT_STREQ(small, "/opt");
  // A null buffer or a zero size returns 0 even though a path is set.
  EXPECT_EQ(zazuro_launcher_relaunch_exe(nullptr, 64), 0);
  EXPECT_EQ(zazuro_launcher_relaunch_exe(buf, 0), 0);
}

TEST(LauncherRelaunchExe, EveryEntryEmptiesIt) {
  std::strcpy(g_last_relaunch_exe, "/opt/game/bin/game");
  ZazuroLauncherCSettings settings{};
  settings.volume = 5;
  char out[16] = "keep";
  // A window that cannot open: the entry still empties the path first.
  const char *driver = std::getenv("SDL_VIDEODRIVER");
  // Copied because setenv may invalidate the pointer getenv returned. The pointer itself is later
  // tested only for null, to choose between restoring the value and unsetting it.
  const std::string saved = driver ? driver : "";
  setenv("SDL_VIDEODRIVER", "nonexistent", 1);
  EXPECT_EQ(zazuro_launcher_run_window("t", &settings, nullptr, ".", "/r.sfc", out, sizeof out), kLauncherNoWindow);
  if (driver)
    setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else
    unsetenv("SDL_VIDEODRIVER");
  char buf[64];
  EXPECT_EQ(zazuro_launcher_relaunch_exe(buf, sizeof buf), 0);
  EXPECT_EQ(settings.volume, 5);
  EXPECT_STREQ(out, "keep");
}

TEST(LauncherEntryServices, LanguageStubs) {
  EXPECT_STREQ(launcher_i18n_language(), "en");
  const char *text = "Play";
  // Compares pointers, not text: the very same string must come back.
  EXPECT_EQ(launcher_i18n_text(text), text);
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
  EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

}  // namespace

namespace {

// Boot timing decides once per process, so each environment runs in a fresh
// copy of this program that only makes three marks.
TEST(LauncherBootTimingMarks, MarksOfAFreshProcess) {
  // In an ordinary run of the suite this test skips; the test below sets the variable when it
  // starts the child.
  if (!std::getenv("KESTRUNE_TEST_TIMING_CHILD")) GTEST_SKIP() << "runs only as the timing child";
  launcher_boot_timing_mark("rui:run_window:enter");
  launcher_boot_timing_mark("");
  launcher_boot_timing_mark(nullptr);
}

TEST(LauncherBootTiming, SwitchedByTheEnvironment) {
  char self[4096] = {};
  // readlink adds no terminator, so the zeroed array and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const struct {
    // A non-empty first variable decides alone, so "1" beats a second "0" and "0" beats a second
    // "1". Empty counts as unset and falls through to the second.
    const char *psx;  // null: unset
    const char *lng;
    bool want_on;
  } cases[] = {
      {nullptr, nullptr, false}, {nullptr, "1", true}, {nullptr, "0", false}, {"1", "0", true},
      {"0", "1", false},         {"", "1", true},      {"", "", false},       {"yes", nullptr, true},
  };
  for (const auto &c : cases) {
    // Both switches are removed first so that values inherited from the caller's shell cannot leak
    // into a case.
    std::string cmd = "env -u PSX_LAUNCHER_BOOT_TIMING -u LNG_BOOT_TIMING KESTRUNE_TEST_TIMING_CHILD=1";
    if (c.psx) cmd += std::string(" PSX_LAUNCHER_BOOT_TIMING='") + c.psx + "'";
    if (c.lng) cmd += std::string(" LNG_BOOT_TIMING='") + c.lng + "'";
    // The redirection order matters: standard error goes to the captured stream first, then
    // standard output is dropped. The dot in the filter keeps the child from matching this test
    // and starting itself again.
    cmd += std::string(" '") + self + "' --gtest_filter=LauncherBootTimingMarks.* 2>&1 >/dev/null";
    std::string err;
    ASSERT_EQ(testsupport::run_command(cmd, &err), 0) << cmd;
    std::vector<std::string> marks;
    for (const std::string &line : testsupport::lines_of(err))
      if (line.rfind("[boot-timing]", 0) == 0) marks.push_back(line);
    SCOPED_TRACE(cmd);
    if (!c.want_on) {
      EXPECT_TRUE(marks.empty());
      continue;
    }
    ASSERT_EQ(marks.size(), 3u);
    // The first mark starts the clock, so both times are exactly zero and the whole line can be
    // compared.
    EXPECT_EQ(marks[0], "[boot-timing] +    0.0 ms  total     0.0 ms  rui:run_window:enter");
    for (int i = 0; i < 3; ++i) {
      double since_previous = -1, total = -1;
      char label[64] = {};
      ASSERT_EQ(
          std::sscanf(marks[i].c_str(), "[boot-timing] +%lf ms  total %lf ms  %63s", &since_previous, &total, label), 3)
          << marks[i];
      EXPECT_GE(since_previous, 0.0);
      // The total includes the latest interval, so it can never be smaller.
      EXPECT_GE(total, since_previous);
      // The empty and the null label are both printed as "?".
      EXPECT_STREQ(label, i == 0 ? "rui:run_window:enter" : "?");
    }
  }
}

}  // namespace
