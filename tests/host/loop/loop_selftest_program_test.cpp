// The game program's loop as its switches and scripts drive it, without a
// person: the renderer toggle reports its new bit, the profile tells the
// presentation pass's stages apart, and the save-state browser self-tests
// open the browser by its gesture, save and load from the pad and close it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace {

// The run command puts this path between single quotes, so the shell takes it as one word even
// when it holds spaces.
const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

// Each search resumes one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// One run in a fresh folder; standard output and error together.
struct ProgramRun {
  // Made when the object is constructed, so a test can put files here before it calls go().
  std::string dir = testsupport::make_temp_dir();
  std::string out;
  // Stays -1 until go() has run, so a run that never started cannot pass for an exit status of 0.
  int status = -1;
  ~ProgramRun() {
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the test process.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // `env` stands before the program as shell assignments, several parted by spaces, and `args`
  // follow the fixed options. The cd makes relative paths land in the run's own folder, which is
  // why "s.txt" is found there and a saved slot appears under saves/. SDL's dummy drivers need
  // neither a display nor a sound device.
  void go(const std::string &env, const std::string &args) {
    const std::string cmd = "cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                            env + " '" + game() + "' --config '" + dir + "/config.ini' --rom '" +
                            testsupport::rom_path("pad_colour") + "' " + args + " 2>&1";
    status = testsupport::run_command(cmd, &out);
  }
};

TEST(LoopProgram, TheRendererToggleReportsTheNewBit) {
  struct Case {
    const char *name;
    const char *script;
    const char *lines[2];  // the reports in order; null: none
  } cases[] = {
      {"one toggle", "wait 3\nrenderer toggle\nwait 2\nquit\n", {"New renderer = 1\n", nullptr}},
      {"toggled back", "wait 3\nrenderer toggle\nwait 2\nrenderer toggle\nwait 2\nquit\n",
       {"New renderer = 1\n", "New renderer = 0\n"}},
      {"no toggle", "wait 3\nquit\n", {nullptr, nullptr}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun r;
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before the program starts.
    std::ofstream(r.dir + "/s.txt") << c.script;
    r.go("", "--script s.txt --exit-at-frame 60");
    EXPECT_EQ(r.status, 0) << r.out;
    size_t at = 0;
    int expected = 0;
    for (const char *line : c.lines) {
      if (!line) continue;
      expected++;
      at = r.out.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << r.out;
      // Stepping past the start of the hit keeps the next search from finding the same report
      // again, so two reports must stand in the listed order.
      at++;
    }
    // The total must match as well: an extra report fails the case, and "no toggle" expects 0.
    EXPECT_EQ(count(r.out, "New renderer = "), expected) << r.out;
  }
}

// The stage line of the shutdown profile: its count.
long stage_count(const std::string &out, const std::string &stage) {
  // " count=" follows the name directly, so a stage whose name merely begins with the one asked
  // for does not match.
  const std::string key = "video profile: stage=" + stage + " count=";
  const size_t at = out.find(key);
  // A missing line gives -1, which differs from a real count of 0; strtol stops at the first
  // character after the digits.
  return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + key.size(), nullptr, 10);
}

TEST(LoopProgram, TheProfileTimesSurfaceComposeAndUploadApart) {
  ProgramRun r;
  r.go("KESTRUNE_HOST_PROFILE=1 KESTRUNE_RUN_FRAMES=12", "");
  EXPECT_EQ(r.status, 0) << r.out;
  const long presents = stage_count(r.out, "upload-present");
  // Without this check the comparisons below would also hold if all three stages were missing, as
  // -1 equals -1.
  ASSERT_GT(presents, 0) << r.out;
  // Each presentation acquires a surface once and composes into it once.
  EXPECT_EQ(stage_count(r.out, "surface-acquire"), presents) << r.out;
  EXPECT_EQ(stage_count(r.out, "compose"), presents) << r.out;
  // The guest stage is held to the 12 frames of KESTRUNE_RUN_FRAMES, not to the number of
  // presentations.
  EXPECT_EQ(stage_count(r.out, "guest"), 12) << r.out;
}

TEST(LoopProgram, TheBrowserSelftestsSaveLoadAndClose) {
  struct Case {
    const char *name;
    const char *env;
    // Entries not given are null and are skipped; the longest list has five lines.
    const char *lines[6];  // in order
    bool slot_written;
  } cases[] = {
      {"open and close",
       "KESTRUNE_OVERLAY_SELFTEST=4",
       {"[overlay_selftest] opening save-state browser at frame 4\n",
        "[overlay_selftest] pumped 30 present passes, closed: ok\n"},
       false},
      {"save only",
       "KESTRUNE_OVERLAY_SELFTEST=4 KESTRUNE_OVERLAY_SELFTEST_SAVEONLY=1",
       {"[overlay_selftest] opening save-state browser at frame 4\n", "[overlay_selftest] pad X (save) only\n",
        "[overlay_selftest] pumped 30 present passes, closed: ok\n"},
       true},
      {"save then load",
       "KESTRUNE_OVERLAY_SELFTEST=0x4 KESTRUNE_OVERLAY_SELFTEST_SAVELOAD=1",
       {"[overlay_selftest] opening save-state browser at frame 4\n", "[overlay_selftest] pad X (save)...\n",
        "[overlay_selftest] pad A (load)...\n", "[overlay_selftest] after load, menu is closed\n",
        "[overlay_selftest] pumped 30 present passes, closed: ok\n"},
       true},
      {"save, later load at another frame",
       "KESTRUNE_OVERLAY_SELFTEST=4 KESTRUNE_OVERLAY_SELFTEST_SAVEONLY=1 KESTRUNE_OVERLAY_SELFTEST_LOADAT=12",
       {"[overlay_selftest] pad X (save) only\n",
        "[overlay_selftest] loading the state saved earlier, at frame 12\n", "[overlay_selftest] load issued\n"},
       true},
      {"beyond the run", "KESTRUNE_OVERLAY_SELFTEST=400 KESTRUNE_OVERLAY_SELFTEST_LOADAT=400", {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun r;
    // Twenty frames take in the switches' frames 4 and 12 and leave out 400, which must then
    // report nothing.
    r.go(std::string(c.env) + " KESTRUNE_RUN_FRAMES=20", "");
    EXPECT_EQ(r.status, 0) << r.out;
    size_t at = 0;
    for (const char *line : c.lines) {
      if (!line) continue;
      // `at` stays on the hit here, which is enough because the lines within one case differ from
      // each other.
      at = r.out.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << r.out;
    }
    // A null first entry marks the case that expects no self-test output at all.
    if (!c.lines[0]) EXPECT_EQ(count(r.out, "[overlay_selftest]"), 0) << r.out;
    EXPECT_EQ(count(r.out, "FAILED"), 0) << r.out;
    EXPECT_EQ(count(r.out, "RUN_FRAMES reached"), 1) << "the run goes on to its end\n" << r.out;
    // Checked while `r` is alive, since its destructor deletes the folder. "open and close" must
    // leave no slot file behind.
    EXPECT_EQ(std::filesystem::exists(r.dir + "/saves/save0.sav"), c.slot_written) << r.out;
  }
}

}  // namespace
