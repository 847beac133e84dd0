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

// Script state lives in globals, so tests that load several scripts call this between them. Later
// cases rely on it to reset the entry count and the quit and failed flags: the 16-bit until case
// expects g_script_failed to be false right after a script that timed out.
void forget_script() { ScriptFree(); }

// Fixture for both halves of the tests: the in-process ones call LoadScript and TickScript
// directly, the others start the real program inside dir_. Each test gets its own directory, which
// holds the script s.txt and, for program runs, the config, dumps and save slots.
class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    // g_ram outlives a test, so bytes poked by an earlier one would otherwise satisfy or break a
    // later until. The clear also gives tests a known 0 to wait on.
    std::memset(g_ram, 0, sizeof g_ram);
  }
  void TearDown() override {
    forget_script();
    fs::remove_all(dir_);
  }
  // Loads `text` as a script; returns what loading printed.
  std::string load(const std::string &text) {
    const std::string path = dir_ + "/s.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadScript opens it. Writing a std::string also keeps an embedded NUL, which one
    // of the refusal cases needs.
    std::ofstream(path) << text;
    // Only one stdout capture can be open at a time in GoogleTest, so callers must not hold one of
    // their own while calling load().
    testing::internal::CaptureStdout();
    LoadScript(path.c_str());
    return testing::internal::GetCapturedStdout();
  }
  // The words of `n` ticks.
  std::vector<uint32_t> ticks(int n) {
    std::vector<uint32_t> words;
    // Each call is one tick with its side effects: it can write work RAM, print, or set the quit
    // flag. No frame is run here, so snes_frame_counter stands still however many ticks pass.
    for (int i = 0; i < n; i++) words.push_back(TickScript());
    return words;
  }
  std::string dir_;
};

// Pad 1 uses bits 0 to 11 and pad 2 the same layout shifted up by 12, so p2:a is 0x100 << 12 =
// 0x100000. A prefix covers just the name it is attached to: p2:a+b is pad 2's A plus pad 1's B,
// 0x100001.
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
    // Refused names print a message, which is swallowed here to keep the test log short. The mask
    // alone can't tell a refusal from "none", since both give 0; one bad name also voids the good
    // ones beside it, so "a+" gives 0 and not 0x100.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ParseButtonMask(c.text), c.mask) << c.text;
    testing::internal::GetCapturedStdout();
  }
  testing::internal::CaptureStdout();
  ParseButtonMask("jump");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script: unknown button 'jump'\n");
}

// The end of the data decides whether it fits: two bytes at 0x1FFFE end exactly at 0x20000 and are
// accepted, while the same two at 0x1FFFF would end at 0x20001 and are refused. An odd digit
// count, an empty string and a non-hex digit are refused with a null result.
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
    // The caller owns the returned buffer and releases it with free. For refused input the pointer
    // is null, which free ignores.
    std::free(bytes);
  }
}

// A script without entries loads silently, without the "loaded N entries" line, and ticks as if no
// button were pressed.
TEST_F(Script, CommentsAndBlankLinesMakeNoScript) {
  EXPECT_EQ(load("# nothing\n\n   # still nothing\n"), "");
  EXPECT_EQ(g_script_count, 0);
  EXPECT_EQ(TickScript(), 0u);
}

// A press is followed by one idle tick and a hold is not: "press a 3" gives three words of 0x100
// and then 0, but after "hold a 3" the next press starts on the fourth tick. Waits add up, so 5
// and 3 put start on the ninth tick. "press a 0" still costs its idle tick, and a press without a
// count lasts one tick.
TEST_F(Script, PressHoldAndWaitTiming) {
  const struct {
    const char *script;
    std::vector<uint32_t> words;
  } cases[] = {
      {"press a 3\n", {0x100, 0x100, 0x100, 0, 0}},
      {"hold a 3\npress b\n", {0x100, 0x100, 0x100, 0x001, 0, 0}},
      {"wait 5\nwait 3\npress start\n", {0, 0, 0, 0, 0, 0, 0, 0, 0x008, 0}},
      {"press a 0\npress b\n", {0, 0x001, 0}},
      {"press p2:a+b 1\n", {0x100001, 0}},
      {"press none 2\n", {0, 0, 0}},
  };
  for (const auto &c : cases) {
    load(c.script);
    EXPECT_EQ(ticks(int(c.words.size())), c.words) << c.script;
    forget_script();
  }
}

// g_script_controllers is a bit set, 1 for pad 1 and 2 for pad 2. "p2:a+b" touches both pads
// because the prefix does not carry over to b, hence 3. ScriptFrameWord returns the tick's buttons
// with bit 31 added for the script that uses pad 2.
TEST_F(Script, PressesMarkThePadsTheyUse) {
  load("press p2:a+b\n");
  EXPECT_EQ(g_script_controllers, 3u);
  forget_script();
  load("press p2:a\n");
  EXPECT_EQ(g_script_controllers, 2u);
  EXPECT_EQ(ScriptFrameWord(), 0x100000u | 1u << 31);
}

// Ticks must be counted exactly here: the poke takes a writing tick and an idle one, the pokefor
// three writing ticks and an idle one, and only then does the force poke register. Addresses and
// data are hex without a prefix.
TEST_F(Script, PokesWriteOnceForAspanOrForever) {
  load("poke 1FFFE 0102\npokefor 0200 AA 3\nforcepoke 0300 55\n");
  EXPECT_EQ(g_script_count, 3);
  TickScript();  // the poke's writing tick
  EXPECT_EQ(g_ram[0x1FFFE], 0x01);
  EXPECT_EQ(g_ram[0x1FFFF], 0x02);
  TickScript();  // its idle tick
  for (int i = 0; i < 3; i++) {
    // Clearing the byte before each tick shows that this very tick wrote it; otherwise the 0xAA of
    // the first tick would make the later checks pass.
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
    // The force poke is checked through both routes, the direct call and the tick, with the byte
    // cleared before each so that one can't hide the other.
    ApplyScriptForcePokes();
    EXPECT_EQ(g_ram[0x300], 0x55);
    g_ram[0x300] = 0;
    TickScript();  // long after the script ended, still written
    EXPECT_EQ(g_ram[0x300], 0x55);
  }
}

// An until that holds costs no tick, so the next command acts in the same one. With a limit of 5,
// the first five failed checks let the script go on and the sixth ends it, five frames having
// passed since the first check.
TEST_F(Script, UntilHoldsAtOnceOrTimesOutAfterItsChecks) {
  g_ram[0x100] = 0x0E;
  load("until 0100 == 0E\npress a\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(TickScript(), 0x100u);  // the press follows in the same tick
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script f=" + std::to_string(snes_frame_counter) +
                                                        " until 00100 ok after 0 frames\n");
  forget_script();

  // The byte still holds the 0x0E of the first part, which would satisfy != 00 at once.
  g_ram[0x100] = 0;
  load("until 0100 != 00 5\n");
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5; i++) {
    TickScript();
    EXPECT_FALSE(g_script_quit) << "check " << i + 1;
  }
  TickScript();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script: " + dir_ +
                                                        "/s.txt:1: until 00100 timed out after 5 frames (frame " +
                                                        std::to_string(snes_frame_counter) + ")\n");
  EXPECT_TRUE(g_script_quit);
  EXPECT_TRUE(g_script_failed);
  // A failed script stays ended: no more messages, no more buttons.
  testing::internal::CaptureStdout();
  EXPECT_EQ(TickScript(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  forget_script();

  // The 16-bit form reads the little-endian word; it waits two ticks here.
  load("until16 1FFFE == 1234 9\nquit\n");
  testing::internal::CaptureStdout();
  TickScript();
  TickScript();
  // The word changes between the second and third tick, so two checks fail and the third succeeds:
  // "after 2 frames". The quit then runs in that same third tick, which is why both lines are
  // expected. 1FFFE is the highest offset the 16-bit form accepts, as its second byte is at 1FFFF.
  le_store16(g_ram + 0x1FFFE, 0x1234);
  TickScript();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "script f=" + std::to_string(snes_frame_counter) + " until 1FFFE ok after 2 frames\nscript f=" +
                std::to_string(snes_frame_counter) + " quit\n");
  EXPECT_TRUE(g_script_quit);
  EXPECT_FALSE(g_script_failed);
}

// Every refusal is one line naming the file and line, fails the script
// (the run ends with status 3) and stops reading there.
TEST_F(Script, LoadingRefusals) {
  // Longer than the 4096 characters a line may have, so the refusal is for the line's length and
  // comes before the unknown button name is looked at.
  const std::string long_word(5000, 'a');
  const struct {
    // A std::string and not a char pointer, because the NUL case is built with an explicit length
    // of 10 and would otherwise end after "press a".
    std::string script;
    std::string printed;  // after "script: FILE:"
    int entries;          // kept before the refused line
  } cases[] = {
      {"hold a 0\npress b\n", "1: bad hold (buttons and 1..10000 hold frames required)", 0},
      {"hold a 10001\n", "1: bad hold (buttons and 1..10000 hold frames required)", 0},
      {"press b\nhold a 5 x\npress b\n", "2: bad hold (buttons and 1..10000 hold frames required)", 1},
      {"press\n", "1: bad press (buttons and a whole number of ticks required)", 0},
      {"press a -5\n", "1: bad press (buttons and a whole number of ticks required)", 0},
      {"press a nine\n", "1: bad press (buttons and a whole number of ticks required)", 0},
      {"press a++b\n", "1: press: an empty or overlong button name in 'a++b'", 0},
      {"press a+jump\n", "1: press: unknown button 'jump'", 0},
      {"hold A 2\n", "1: hold: unknown button 'A'", 0},
      {"wait 2147483647\nwait 2147483647\npress a\n",
       "2: wait: the waits before the next command add up to more than 2147483647 ticks", 0},
      {"wait 2147483648\n", "1: wait: '2147483648' is not a whole number of ticks (0 to 2147483647)", 0},
      {"wait -1\n", "1: wait: '-1' is not a whole number of ticks (0 to 2147483647)", 0},
      {"wait 3 4\n", "1: wait: unexpected '4' after its arguments", 0},
      {"until 0100 = 00\n", "1: until: '=' is not == or !=", 0},
      {"until FFFFFFFF == 00 5\n", "1: until: 'FFFFFFFF' is not a work-RAM offset (hex 0 to 1FFFF)", 0},
      {"until16 FFFFFFFE == 00\n", "1: until16: 'FFFFFFFE' is not a work-RAM offset (hex 0 to 1FFFE)", 0},
      {"until16 1FFFF == 00\n", "1: until16: '1FFFF' is not a work-RAM offset (hex 0 to 1FFFE)", 0},
      {"until 0x100 == 00\n", "1: until: '0x100' is not a work-RAM offset (hex 0 to 1FFFF)", 0},
      {"until 0100 == 100\n", "1: until: '100' is not a hex value from 0 to FF", 0},
      {"until16 0100 == 10000\n", "1: until16: '10000' is not a hex value from 0 to FFFF", 0},
      {"until 0100 == 00 -1\n", "1: until: '-1' is not a whole number of ticks", 0},
      {"until 0100 ==\n", "1: until needs ADDR OP VALUE [T]", 0},
      {"poke 0100\n", "1: poke needs ADDR HEX", 0},
      {"poke 1FFFF 0102\n", "1: poke: bad data '0102' (pairs of hex digits that end at or below offset 20000)", 0},
      {"poke 0100 123\n", "1: poke: bad data '123' (pairs of hex digits that end at or below offset 20000)", 0},
      {"poke 20000 00\n", "1: poke: '20000' is not a work-RAM offset (hex 0 to 1FFFF)", 0},
      {"pokefor 0100 01\n", "1: pokefor needs ADDR HEX N", 0},
      {"pokefor 0100 01 x\n", "1: pokefor: 'x' is not a whole number of ticks", 0},
      {"forcepoke 0100 01 02\n", "1: forcepoke: unexpected '02' after its arguments", 0},
      {"loadstate one\n", "1: loadstate: 'one' is not a slot number", 0},
      {"quit now\n", "1: quit: unexpected 'now' after the command", 0},
      {"dump\n", "1: dump needs a NAME", 0},
      {"dump ../up\n", "1: refusing dump name '../up' (no '/' and no '..')", 0},
      {"dump a/b\n", "1: refusing dump name 'a/b' (no '/' and no '..')", 0},
      {"turbo maybe\npress a\n", "1: expected 'turbo on' or 'turbo off'", 0},
      {"renderer flip\n", "1: expected 'renderer toggle'", 0},
      {"widescreen 1 now\npress a\n", "1: expected 'widescreen 0' or 'widescreen 1'", 0},
      {"jump 3\n", "1: unknown command 'jump'", 0},
      {"press a\nPress a\n", "2: unknown command 'Press'", 1},
      {"press " + long_word + "\n", "1: the line is longer than 4096 characters", 0},
      {std::string("press a\0b\n", 10), "1: the line holds a NUL byte", 0},
  };
  for (const auto &c : cases) {
    const std::string out = load(c.script);
    // The comparison is exact, so it also proves that a refused script prints no "loaded" line and
    // no second error for the lines after it.
    EXPECT_EQ(out, "script: " + dir_ + "/s.txt:" + c.printed + "\n") << c.script.substr(0, 80);
    EXPECT_TRUE(g_script_failed) << c.script.substr(0, 80);
    // Loading alone sets the quit flag; no tick has run yet.
    EXPECT_TRUE(g_script_quit) << c.script.substr(0, 80);
    EXPECT_EQ(g_script_count, c.entries) << c.script.substr(0, 80);
    forget_script();
  }
}

// A line is read whole, however long: a long comment's tail is not a command.
TEST_F(Script, ALongCommentStaysAComment) {
  const std::string comment = "# " + std::string(400, 'x') + " quit\n";
  EXPECT_EQ(load(comment + "press a 2\n" + "   " + comment), "script: loaded 1 entries from '" + dir_ + "/s.txt'\n");
  EXPECT_FALSE(g_script_failed);
  ASSERT_EQ(g_script_count, 1);
  // For a press the entry's kind is its button mask. The line number counts comment lines too, so
  // messages point at the right place in the file.
  EXPECT_EQ(g_script_entries[0].kind, 0x100u);
  EXPECT_EQ(g_script_entries[0].line, 2);
  EXPECT_EQ(ticks(3), (std::vector<uint32_t>{0x100, 0x100, 0}));
  EXPECT_FALSE(g_script_quit);
}

// The counts reach the top of their range without wrapping.
TEST_F(Script, CountsAtTheEdgeOfTheirRange) {
  // Six lines become three entries. The first two waits sum to 2147483647, exactly the largest
  // allowed delay, and go to the press; "wait 0" adds nothing to the loadstate. Slot numbers wrap
  // at 16, so 4294967 becomes 4294967 % 16 = 7.
  load("wait 2147483646\nwait 1\npress a 2147483647\nuntil 0100 == 01 2147483647\nwait 0\nloadstate 4294967\n");
  EXPECT_FALSE(g_script_failed);
  ASSERT_EQ(g_script_count, 3);
  EXPECT_EQ(g_script_entries[0].delay, 2147483647);
  EXPECT_EQ(g_script_entries[1].timeout, 2147483647);
  EXPECT_EQ(g_script_entries[2].kind, kScriptStateSlot | (4294967u % 16));
}

TEST_F(Script, TurboSwitchesAndInstantEntriesShareATick) {
  // g_turbo is global, so it starts from a known value; otherwise "turbo on" might change nothing.
  g_turbo = false;
  load("turbo on\nwait 1\nturbo off\nquit\npress a\n");
  // Taken once for all three messages: ticking alone does not advance the frame counter, so both
  // ticks print the same number.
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

// Slot 17 wraps to 17 % 16 = 1, and savestate without a number means slot 0. Loading and saving
// share one kind, so the save field is what tells them apart.
TEST_F(Script, StateSlotsWrapAtSixteenAndLoadingAnnounces) {
  EXPECT_EQ(load("loadstate 17\nsavestate\nreset\n"), "script: loaded 3 entries from '" + dir_ + "/s.txt'\n");
  EXPECT_EQ(g_script_entries[0].kind, kScriptStateSlot | 1u);
  EXPECT_EQ(g_script_entries[0].save, 0);
  EXPECT_EQ(g_script_entries[1].kind, kScriptStateSlot | 0u);
  EXPECT_EQ(g_script_entries[1].save, 1);
  EXPECT_EQ(g_script_entries[2].kind, kScriptReset);
  EXPECT_EQ(g_script_entries[2].frames, 1);
}

TEST_F(Script, AFileThatCannotBeReadFailsTheScript) {
  // A directory can be opened for reading but fails at the first read, which reaches the second
  // message and not the "cannot open" one.
  fs::create_directory(dir_ + "/folder");
  const struct {
    std::string path, printed;
  } cases[] = {
      {dir_ + "/absent.txt", "script: cannot open '" + dir_ + "/absent.txt': No such file or directory\n"},
      {dir_ + "/folder", "script: cannot read '" + dir_ + "/folder': Is a directory\n"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    LoadScript(c.path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(g_script_count, 0);
    EXPECT_TRUE(g_script_failed) << c.path;
    EXPECT_TRUE(g_script_quit) << c.path;
    forget_script();
  }
}

// ---- the real program on the probe ROM ----

const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

// The exit status and the standard output of one program run; standard error is discarded by the
// command.
struct ProgramRun {
  int status;
  std::string out;
};

// Runs the program to its end on the probe ROM with `script`. It works from inside `dir`, so
// relative paths such as saves/ stay in the test's directory, and the dump directory points there
// too. SDL's dummy drivers remove the need for a screen or sound device. `frames` bounds a script
// that never quits.
ProgramRun run_script(const std::string &dir, const std::string &script, int frames) {
  // Replaces the script of an earlier run in the same directory, and is closed before the program
  // starts.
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
    // Makes `end` one past the newline, so the copied line keeps it; a last line without a newline
    // ends at the end of the text.
    end = end == std::string::npos ? out.size() : end + 1;
    // Matches both "script:" and "script f=" lines, in their original order, and drops the rest,
    // such as "ran 5 frames".
    if (out.compare(at, 6, "script") == 0) lines.append(out, at, end - at);
    at = end;
  }
  return lines;
}

// Little-endian word from a dump; `wram` must hold at least at + 2 bytes, as no bound is checked
// here.
uint16_t wram16(const std::vector<uint8_t> &wram, uint32_t at) { return le_load16(wram.data() + at); }

// The frame numbers follow from the tick costs. The first hold fills frames 0 to 2, so its until
// runs at 3; the second hold starts in that same tick and fills 3 and 4. The poke takes 5 and its
// idle tick 6, and at 7 the probe has already stored 0x41 + 1 = 0x42.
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
  // Ten lines load as nine entries, because the wait is folded into the delay of the until after
  // it.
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
            "script: " + dir_ + "/s.txt:1: until 00106 timed out after 5 frames (frame 5)\n");
  // The checks at frames 0 to 4 fail and the one at frame 5 ends the run before another frame is
  // run, so five frames ran and the limit of 600 was never reached.
  EXPECT_NE(r.out.find("ran 5 frames"), std::string::npos) << r.out;
}

// A script the reader refuses ends the program with status 3 before any
// frame runs; one whose slot cannot be loaded ends it there, also with 3.
TEST_F(Script, RefusedScriptsAndFailedLoadsEndTheProgramWithStatusThree) {
  const struct {
    const char *script;
    std::string says;  // after "script: FILE:"
    // Tells a script refused while loading from one that failed while running. In the loadstate
    // case the wait covers frames 0 to 2 and the load fails at frame 3, so three frames ran.
    bool ran;          // whether frames ran before the failure
  } cases[] = {
      {"until FFFFFFFF == 00 5\n", "1: until: 'FFFFFFFF' is not a work-RAM offset (hex 0 to 1FFFF)", false},
      {"press a\njump\n", "2: unknown command 'jump'", false},
      {"poke 0100\n", "1: poke needs ADDR HEX", false},
      {"dump ../x\nquit\n", "1: refusing dump name '../x' (no '/' and no '..')", false},
      {"wait 3\nloadstate 9\nquit\n",
       "2: loadstate 9: saves/save9.sav is missing, empty, above 16 MiB or unreadable (frame 3)", true},
  };
  for (const auto &c : cases) {
    const ProgramRun r = run_script(dir_, c.script, 600);
    EXPECT_EQ(r.status, 3) << c.script << r.out;
    EXPECT_NE(r.out.find("script: " + dir_ + "/s.txt:" + c.says + "\n"), std::string::npos) << c.script << r.out;
    if (c.ran)
      EXPECT_NE(r.out.find("ran 3 frames"), std::string::npos) << c.script << r.out;
    else
      EXPECT_EQ(r.out.find("ran "), std::string::npos) << c.script << r.out;
    // A "script f=" line would mean that a command such as the final quit still ran after the
    // failure.
    EXPECT_EQ(r.out.find("script f="), std::string::npos) << c.script << r.out;
  }
}

// Slots wrap at 16, so "loadstate 19" reads back what "savestate 3" wrote: 19 % 16 = 3.
TEST_F(Script, ResetAndStateSlotsMoveTheProbesFrameCount) {
  // $0102 counts frames since reset: the dumps show where each jump landed.
  const ProgramRun r = run_script(dir_,
                           "wait 20\nsavestate 3\nwait 30\ndump before\nreset\nwait 5\ndump afterreset\n"
                           "loadstate 19\ndump loaded\nquit\n",
                           600);
  // Stops here on failure, since the dumps read below may not exist after a run that ended early.
  ASSERT_EQ(r.status, 0) << r.out;
  const uint16_t before = wram16(testsupport::read_file(dir_ + "/before.wram.bin"), 0x102);
  const uint16_t after_reset = wram16(testsupport::read_file(dir_ + "/afterreset.wram.bin"), 0x102);
  const uint16_t loaded = wram16(testsupport::read_file(dir_ + "/loaded.wram.bin"), 0x102);
  // The waits of 20 and 30 put about 50 frames before this dump. The bounds leave a few frames of
  // slack and still separate the three outcomes: near 50 before the reset, at most 6 after it, and
  // about 20 once the slot is loaded.
  EXPECT_GE(before, 45);
  EXPECT_LE(after_reset, 6);
  // The slot was saved after about 20 frames and reloaded: the count goes
  // back to it, not on from the reset.
  EXPECT_GE(loaded, 18);
  EXPECT_LE(loaded, 23);
  EXPECT_NE(script_lines(r.out).find("dump loaded ok\n"), std::string::npos) << r.out;
}

}  // namespace
