// Test scripts: button and poke-data parsing, the tick timing of each kind
// on the work RAM alone, the loading refusals, and then the real program
// driving the script-probe ROM (which mirrors its pads and pokes into work
// RAM) through presses, holds, pokes, waits, state slots, resets and dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/input/host_commands.h"
#include "host/script/test_script.h"
#include "runtime/common/le.h"
#include "runtime/rtl/rtl.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

void forget_script() { ScriptFree(); }

class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    std::memset(g_ram, 0, sizeof g_ram);
  }
  void TearDown() override {
    forget_script();
    fs::remove_all(dir_);
  }
  // Loads `text` as a script; returns what loading printed.
  std::string load(const std::string &text) {
    const std::string path = dir_ + "/s.txt";
    std::ofstream(path) << text;
    testing::internal::CaptureStdout();
    LoadScript(path.c_str());
    return testing::internal::GetCapturedStdout();
  }
  // The words of `n` ticks.
  std::vector<uint32_t> ticks(int n) {
    std::vector<uint32_t> words;
    for (int i = 0; i < n; i++) words.push_back(TickScript());
    return words;
  }
  std::string dir_;
};

TEST(ScriptButtons, NamesPrefixesAndSeparators) {
  const struct {
    const char *text;
    uint32_t mask;
  } cases[] = {
      {"b", 0x001},         {"y", 0x002},           {"select", 0x004},     {"start", 0x008},
      {"up", 0x010},        {"down", 0x020},        {"left", 0x040},       {"right", 0x080},
      {"a", 0x100},         {"x", 0x200},           {"l", 0x400},          {"r", 0x800},
      {"none", 0},          {"p1:a", 0x100},        {"p2:a", 0x100000},    {"p2:a+b", 0x100001},
      {"a,b|start", 0x109}, {"a++b", 0},            {"+a", 0},             {"a+", 0},
      {"A", 0},             {"p3:a", 0},            {"up+abcdefghijklmnopqrstuvwxyz012345", 0},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ParseButtonMask(c.text), c.mask) << c.text;
    testing::internal::GetCapturedStdout();
  }
  testing::internal::CaptureStdout();
  ParseButtonMask("jump");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script: unknown button 'jump'\n");
}

TEST(ScriptHex, BytesMustBeWholeHexAndFitInWorkRam) {
  const struct {
    uint32_t address;
    const char *text;
    std::vector<uint8_t> bytes;  // empty: refused
  } cases[] = {
      {0x100, "0102", {0x01, 0x02}}, {0x100, "aBcD", {0xAB, 0xCD}}, {0x1FFFE, "0102", {0x01, 0x02}},
      {0x1FFFF, "0102", {}},         {0x100, "123", {}},            {0x100, "", {}},
      {0x100, "0g", {}},             {0x20000, "00", {}},
  };
  for (const auto &c : cases) {
    int count = -1;
    uint8_t *bytes = ParseHexBytes(c.address, c.text, &count);
    if (c.bytes.empty()) {
      EXPECT_EQ(bytes, nullptr) << c.text << " at " << c.address;
    } else {
      ASSERT_NE(bytes, nullptr) << c.text;
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + count), c.bytes) << c.text;
    }
    std::free(bytes);
  }
}

TEST_F(Script, CommentsAndBlankLinesMakeNoScript) {
  EXPECT_EQ(load("# nothing\n\n   # still nothing\n"), "");
  EXPECT_EQ(g_script_count, 0);
  EXPECT_EQ(TickScript(), 0u);
}

TEST_F(Script, PressHoldAndWaitTiming) {
  const struct {
    const char *script;
    std::vector<uint32_t> words;
  } cases[] = {
      {"press a 3\n", {0x100, 0x100, 0x100, 0, 0}},
      {"hold a 3\npress b\n", {0x100, 0x100, 0x100, 0x001, 0, 0}},
      {"wait 5\nwait 3\npress start\n", {0, 0, 0, 0, 0, 0, 0, 0, 0x008, 0}},
      {"press a 0\npress b\n", {0, 0x001, 0}},
      {"press a nine\n", {0x100, 0}},
      {"press a++b\npress b\n", {0, 0, 0x001, 0}},
      {"press p2:a+b 1\n", {0x100001, 0}},
  };
  for (const auto &c : cases) {
    load(c.script);
    EXPECT_EQ(ticks(int(c.words.size())), c.words) << c.script;
    forget_script();
  }
}

TEST_F(Script, PressesMarkThePadsTheyUse) {
  load("press p2:a+b\n");
  EXPECT_EQ(g_script_controllers, 3u);
  forget_script();
  load("press p2:a\n");
  EXPECT_EQ(g_script_controllers, 2u);
  EXPECT_EQ(ScriptFrameWord(), 0x100000u | 1u << 31);
}

TEST_F(Script, PokesWriteOnceForAspanOrForever) {
  load("poke 1FFFE 0102\npokefor 0200 AA 3\nforcepoke 0300 55\n");
  EXPECT_EQ(g_script_count, 3);
  TickScript();  // the poke's writing tick
  EXPECT_EQ(g_ram[0x1FFFE], 0x01);
  EXPECT_EQ(g_ram[0x1FFFF], 0x02);
  TickScript();  // its idle tick
  for (int i = 0; i < 3; i++) {
    g_ram[0x200] = 0;
    TickScript();
    EXPECT_EQ(g_ram[0x200], 0xAA) << "pokefor tick " << i;
  }
  g_ram[0x200] = 0;
  TickScript();  // pokefor's idle tick
  EXPECT_EQ(g_ram[0x200], 0);
  TickScript();  // the force poke registers
  EXPECT_EQ(g_script_force_poke_count, 1);
  for (int i = 0; i < 3; i++) {
    g_ram[0x300] = 0;
    ApplyScriptForcePokes();
    EXPECT_EQ(g_ram[0x300], 0x55);
    g_ram[0x300] = 0;
    TickScript();  // long after the script ended, still written
    EXPECT_EQ(g_ram[0x300], 0x55);
  }
}

TEST_F(Script, PokesPastWorkRamAreSkipped) {
  load("poke 1FFFF 0102\npoke 0100 123\npoke 0100\npokefor 0100 01\ndump\n");
  EXPECT_EQ(g_script_count, 0);
}

TEST_F(Script, UntilHoldsAtOnceOrTimesOutAfterItsChecks) {
  g_ram[0x100] = 0x0E;
  load("until 0100 == 0E\npress a\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(TickScript(), 0x100u);  // the press follows in the same tick
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script f=" + std::to_string(snes_frame_counter) +
                                                        " until 00100 ok after 0 frames\n");
  forget_script();

  g_ram[0x100] = 0;
  load("until 0100 != 00 5\n");
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5; i++) {
    TickScript();
    EXPECT_FALSE(g_script_quit) << "check " << i + 1;
  }
  TickScript();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "script f=" + std::to_string(snes_frame_counter) + " until 00100 timed out after 5 frames\n");
  EXPECT_TRUE(g_script_quit);
  EXPECT_TRUE(g_script_failed);
  forget_script();

  // The 16-bit form reads the little-endian word; it waits two ticks here.
  load("until16 1FFFE == 1234 9\nquit\n");
  testing::internal::CaptureStdout();
  TickScript();
  TickScript();
  le_store16(g_ram + 0x1FFFE, 0x1234);
  TickScript();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "script f=" + std::to_string(snes_frame_counter) + " until 1FFFE ok after 2 frames\nscript f=" +
                std::to_string(snes_frame_counter) + " quit\n");
  EXPECT_TRUE(g_script_quit);
  EXPECT_FALSE(g_script_failed);
}

TEST_F(Script, LoadingRefusals) {
  const struct {
    const char *script;
    const char *printed;  // after any "loaded" line
    bool failed;
    int entries;
  } cases[] = {
      {"hold a 0\npress b\n", "script: bad hold (buttons and 1..10000 hold frames required)\n", true, 0},
      {"hold a 10001\n", "script: bad hold (buttons and 1..10000 hold frames required)\n", true, 0},
      {"press b\nhold a 5 x\npress b\n", "script: bad hold (buttons and 1..10000 hold frames required)\n", true, 1},
      {"press\n", "script: bad press (buttons and 1..10000 hold frames required)\n", true, 0},
      {"until 0100 = 00\n", "script: bad until line: until 0100 = 00\n", false, 0},
      {"until16 1FFFF == 00\n", "script: bad until16 line: until16 1FFFF == 00\n", false, 0},
      {"until 0100 ==\n", "script: bad until line: until 0100 ==\n", false, 0},
      {"turbo maybe\npress a\n", "script: expected 'turbo on' or 'turbo off': turbo maybe\n", true, 1},
      {"renderer flip\n", "script: expected 'renderer toggle': renderer flip\n", true, 0},
      {"widescreen 1 now\npress a\n", "script: expected 'widescreen 0' or 'widescreen 1': widescreen 1 now\n", true,
       0},
      {"jump 3\n", "script: unknown command 'jump'\n", false, 0},
      {"Press a\n", "script: unknown command 'Press'\n", false, 0},
      {"dump ../up\ndump a/b\n", "script: refusing dump name '../up'\nscript: refusing dump name 'a/b'\n", false, 0},
  };
  for (const auto &c : cases) {
    std::string out = load(c.script);
    const size_t loaded = out.find("script: loaded");
    if (loaded != std::string::npos) out.erase(loaded);
    EXPECT_EQ(out, c.printed) << c.script;
    EXPECT_EQ(g_script_failed != 0, c.failed) << c.script;
    EXPECT_EQ(g_script_quit != 0, c.failed) << c.script;
    EXPECT_EQ(g_script_count, c.entries) << c.script;
    forget_script();
  }
}

TEST_F(Script, TurboSwitchesAndInstantEntriesShareATick) {
  g_turbo = false;
  load("turbo on\nwait 1\nturbo off\nquit\npress a\n");
  const std::string f = std::to_string(snes_frame_counter);
  testing::internal::CaptureStdout();
  // An instant entry goes straight on to the next entry's delay, so its
  // tick is also the first waiting tick.
  EXPECT_EQ(TickScript(), 0u);
  EXPECT_TRUE(g_turbo);
  EXPECT_EQ(TickScript(), 0u);  // turbo off and quit together; the press never comes
  EXPECT_FALSE(g_turbo);
  EXPECT_TRUE(g_script_quit);
  EXPECT_FALSE(g_script_failed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "script f=" + f + " turbo on\nscript f=" + f + " turbo off\nscript f=" + f + " quit\n");
}

TEST_F(Script, StateSlotsWrapAtSixteenAndLoadingAnnounces) {
  EXPECT_EQ(load("loadstate 17\nsavestate\nreset\n"), "script: loaded 3 entries from '" + dir_ + "/s.txt'\n");
  EXPECT_EQ(g_script_entries[0].kind, kScriptStateSlot | 1u);
  EXPECT_EQ(g_script_entries[0].save, 0);
  EXPECT_EQ(g_script_entries[1].kind, kScriptStateSlot | 0u);
  EXPECT_EQ(g_script_entries[1].save, 1);
  EXPECT_EQ(g_script_entries[2].kind, kScriptReset);
  EXPECT_EQ(g_script_entries[2].frames, 1);
}

TEST_F(Script, AMissingFileIsReported) {
  testing::internal::CaptureStdout();
  LoadScript((dir_ + "/absent.txt").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script: cannot open '" + dir_ + "/absent.txt'\n");
  EXPECT_EQ(g_script_count, 0);
}

// ---- the real program on the probe ROM ----

const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

struct ProgramRun {
  int status;
  std::string out;
};

ProgramRun run_script(const std::string &dir, const std::string &script, int frames) {
  std::ofstream(dir + "/s.txt") << script;
  const std::string cmd = "cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_DUMP_DIR='" +
                          dir + "' '" + game() + "' --rom '" + testsupport::rom_path("script_probe") +
                          "' --config '" + dir + "/config.ini' --script s.txt --exit-at-frame " +
                          std::to_string(frames) + " 2>/dev/null";
  ProgramRun r;
  r.status = testsupport::run_command(cmd, &r.out);
  return r;
}

// Lines of the run's output that begin with "script".
std::string script_lines(const std::string &out) {
  std::string lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    if (out.compare(at, 6, "script") == 0) lines.append(out, at, end - at);
    at = end;
  }
  return lines;
}

uint16_t wram16(const std::vector<uint8_t> &wram, uint32_t at) { return le_load16(wram.data() + at); }

TEST_F(Script, TheProgramSeesPressesHoldsAndPokes) {
  // The probe mirrors $4218 (hardware order: X is $0040) and $421A into
  // $0100 and $0114; it stores $0108 + 1 at $0106 and moves $0110 to $0112.
  const ProgramRun r = run_script(dir_,
                           "hold p2:x 3\n"
                           "until16 0114 == 0040 0\n"
                           "hold select+start 2\n"
                           "until16 0100 == 3000 0\n"
                           "poke 0108 41\n"
                           "until 0106 == 42 3\n"
                           "forcepoke 0110 55\n"
                           "wait 4\n"
                           "until 0112 == 55 0\n"
                           "quit\n",
                           600);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(script_lines(r.out),
            "script: loaded 9 entries from '" + dir_ + "/s.txt'\n"
            "script f=3 until 00114 ok after 0 frames\n"
            "script f=5 until 00100 ok after 0 frames\n"
            "script f=7 until 00106 ok after 0 frames\n"
            // the force poke's registering tick (f=7) and its idle tick, then
            // four waiting ticks
            "script f=13 until 00112 ok after 0 frames\n"
            "script f=13 quit\n");
}

TEST_F(Script, AnUntilThatNeverHoldsEndsTheRunWithStatusThree) {
  // $0106 is $0108 + 1, here always 1.
  const ProgramRun r = run_script(dir_, "until 0106 == 09 5\npress a\n", 600);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(script_lines(r.out),
            "script: loaded 2 entries from '" + dir_ + "/s.txt'\n"
            "script f=5 until 00106 timed out after 5 frames\n");
  EXPECT_NE(r.out.find("ran 5 frames"), std::string::npos) << r.out;
}

TEST_F(Script, ResetAndStateSlotsMoveTheProbesFrameCount) {
  // $0102 counts frames since reset: the dumps show where each jump landed.
  const ProgramRun r = run_script(dir_,
                           "wait 20\nsavestate 3\nwait 30\ndump before\nreset\nwait 5\ndump afterreset\n"
                           "loadstate 19\ndump loaded\nquit\n",
                           600);
  ASSERT_EQ(r.status, 0) << r.out;
  const uint16_t before = wram16(testsupport::read_file(dir_ + "/before.wram.bin"), 0x102);
  const uint16_t after_reset = wram16(testsupport::read_file(dir_ + "/afterreset.wram.bin"), 0x102);
  const uint16_t loaded = wram16(testsupport::read_file(dir_ + "/loaded.wram.bin"), 0x102);
  EXPECT_GE(before, 45);
  EXPECT_LE(after_reset, 6);
  // The slot was saved after about 20 frames and reloaded: the count goes
  // back to it, not on from the reset.
  EXPECT_GE(loaded, 18);
  EXPECT_LE(loaded, 23);
  EXPECT_NE(script_lines(r.out).find("dump loaded ok\n"), std::string::npos) << r.out;
}

}  // namespace
