/*
 * Checks the configuration reader from its smallest pieces up to whole files. The text helpers are
 * called directly on local buffers; everything after them goes through ConfigDirTest, which writes
 * a scratch config.ini, reads it into the global g_config and hands back what was printed. The
 * tests then compare both sides of a line: the field it changed and the message it caused. Since
 * g_config and the key bindings outlive a single read, a test that reads several files has to
 * clear them in between or expect the leftovers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "host/config/config.h"
#include "host/config/config_text.h"
#include "host/config/key_codes.h"
#include "host/config/keymap.h"
#include "tests/host/config/config_fixture.h"

namespace {

// These helpers walk a cursor through a buffer or cut it in place, so the inputs are writable
// arrays and not string literals. The order of the calls matters, as each one starts where the
// last one left the cursor.
TEST(ConfigText, Tokenizers) {
  char text[] = "  a = b  # note\r\n\n[x]\nlast";
  char *cur = text;
  EXPECT_STREQ(NextLineStripComments(&cur), "a = b");
  // A blank line comes back as an empty string and not as null. A caller looping until null
  // therefore gets past blank lines, and null is left to mean the end of the text.
  EXPECT_STREQ(NextLineStripComments(&cur), "");
  EXPECT_STREQ(NextLineStripComments(&cur), "[x]");
  EXPECT_STREQ(NextLineStripComments(&cur), "last");
  EXPECT_EQ(NextLineStripComments(&cur), nullptr);

  char list[] = "  F1 ,F2";
  cur = list;
  // Blanks before an item are skipped but those after it are kept, so a caller comparing names has
  // to allow for "F1 " with its blank.
  EXPECT_STREQ(NextDelim(&cur, ','), "F1 ") << "trailing blanks stay";
  EXPECT_STREQ(NextDelim(&cur, ','), "F2");
  // Handing out the last item sets the cursor itself to null, and a further call on a null cursor
  // has to return null again.
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(NextDelim(&cur, ','), nullptr);

  char kv[] = "Key \t= \tvalue x";
  // The key is ended in place, which is why kv itself now reads "Key". Blanks and tabs on both
  // sides of the "=" go, while the blank inside "value x" stays.
  char *v = SplitKeyValue(kv);
  EXPECT_STREQ(kv, "Key");
  EXPECT_STREQ(v, "value x");
  char nokv[] = "no equals";
  // Null tells a line without "=" apart from one with an empty value, such as "Mode7Scale =" in
  // ValueRules.
  EXPECT_EQ(SplitKeyValue(nokv), nullptr);

  char q[] = "\"a b.ini\"  rest";
  cur = q;
  // Quotes let a name hold blanks. The cursor ends up past the closing quote and the blanks after
  // it, right at "rest".
  EXPECT_STREQ(NextPossiblyQuotedString(&cur), "a b.ini");
  EXPECT_STREQ(cur, "rest");

  // Both "/" and "\" count as separators and the last of either kind wins, so "dir/sub\" is kept
  // here. The result is allocated, and the caller frees it.
  char *p = ReplaceFilenameWithNewPath("dir/sub\\cfg.ini", "inc.ini");
  EXPECT_STREQ(p, "dir/sub\\inc.ini");
  free(p);
  // With no folder in the first path, the new name stands alone.
  p = ReplaceFilenameWithNewPath("cfg.ini", "inc.ini");
  EXPECT_STREQ(p, "inc.ini");
  free(p);

  // A match returns the text after the prefix, here the "3" of the player number; a text shorter
  // than the prefix gives null.
  EXPECT_STREQ(StringStartsWithNoCase("SourceP3", "sourcep"), "3");
  EXPECT_EQ(StringStartsWithNoCase("Source", "sourcep"), nullptr);
  EXPECT_STREQ(StringStartsWithNoCase("x", ""), "x");
  // Unlike the helper above, this one minds case, so "!Include" does not match "!include ".
  EXPECT_EQ(SkipPrefix("!Include a", "!include "), nullptr);
}

// Words match in any case but must match whole: "truex" fails, and so does " true", because blanks
// are not trimmed here.
TEST(ConfigText, ParseBoolWords) {
  const struct {
    const char *text;
    bool ok;
    uint8_t value;
  } cases[] = {{"1", true, 1},  {"TRUE", true, 1},  {"Yes", true, 1}, {"on", true, 1},   {"0", true, 0},
               {"false", true, 0}, {"NO", true, 0}, {"Off", true, 0}, {"2", false, 7},   {"", false, 7},
               {"truex", false, 7}, {" true", false, 7}};
  for (const auto &c : cases) {
    // 7 is neither true nor false, so a refused word that still wrote to the output would show.
    uint8_t out = 7;
    EXPECT_EQ(ParseBool(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

// One file per case: the field it should change and whether the reader
// refuses the line.
struct ValueCase {
  const char *text;
  // A function and not a pointer, so a row can read fields of different types, or fold two fields
  // into one number. It is called only after the row's text has been read.
  std::function<long()> field;
  // For a refused line this is the value that stood before it: the default, or what an earlier
  // line of the same text set.
  long expect;
  // Whether a "Can't parse" message is expected. A clamped value or a key the section ignores is
  // not refused.
  bool refused;
};

// Sections differ in how they treat what they cannot use. Volume is clamped, 150 to 100 and -5 to
// 0, while Mode7Scale = 65 is refused and leaves 8. An unknown key is refused in [Graphics] or
// [Sound] but ignored in [Video], [Controller] and [Rewind]. Rows whose field is a constant 0
// check only the message.
TEST_F(ConfigDirTest, ValueRules) {
  Config &c = g_config;
  // Some rows pack two fields into one number. WindowSize 1280x720 gives 1280 * 10000 + 720 =
  // 12800720. OutputMethod gives method * 10 + set: OpenGL is 2 * 10 + 1 = 21, SDL is 0 * 10 + 1 =
  // 1, and Auto gives 0 because it also takes back the mark that a method was named.
  const ValueCase cases[] = {
      {"[Graphics]\nDisplayAspect = 4:3\n", [&] { return c.display_aspect; }, 0, false},
      {"[Graphics]\nDisplayAspect = crt\n", [&] { return c.display_aspect; }, 0, false},
      {"[Graphics]\nDisplayAspect = 8:7\n", [&] { return c.display_aspect; }, 1, false},
      {"[Graphics]\nDisplayAspect = SquarePixels\n", [&] { return c.display_aspect; }, 1, false},
      {"[Graphics]\nDisplayAspect = 2\n", [&] { return c.display_aspect; }, 2, false},
      {"[Graphics]\nDisplayAspect = SquareFrame\n", [&] { return c.display_aspect; }, 2, false},
      {"[Graphics]\nDisplayAspect = 1\nDisplayAspect = 16:9\n", [&] { return c.display_aspect; }, 1, true},
      {"[Graphics]\nVSync = adaptive\n", [&] { return c.vsync; }, 2, false},
      {"[Graphics]\nVSync = 2\n", [&] { return c.vsync; }, 2, false},
      {"[Graphics]\nVSync = off\n", [&] { return c.vsync; }, 0, false},
      {"[Graphics]\nVSync = 3\n", [&] { return c.vsync; }, 1, true},
      {"[Video]\nVsync = Adaptive\n", [&] { return c.vsync; }, 2, false},
      {"[Emulation]\nRunAhead = 2\n", [&] { return c.run_ahead; }, 2, false},
      {"[Video]\nLinearFilter = yes\n", [&] { return c.linear_filtering; }, 1, false},
      {"[Video]\nWhatever = 1\n", [&] { return c.vsync; }, 1, false},
      {"[Graphics]\nMode7Scale = 64\n", [&] { return c.mode7_scale; }, 64, false},
      {"[Graphics]\nMode7Scale = 0016\n", [&] { return c.mode7_scale; }, 16, false},
      {"[Graphics]\nMode7Scale = 65\n", [&] { return c.mode7_scale; }, 8, true},
      {"[Graphics]\nMode7Scale = 0\n", [&] { return c.mode7_scale; }, 8, true},
      {"[Graphics]\nMode7Scale = +4\n", [&] { return c.mode7_scale; }, 8, true},
      {"[Graphics]\nMode7Scale = 4x\n", [&] { return c.mode7_scale; }, 8, true},
      {"[Graphics]\nMode7Scale = 99999999999999999999\n", [&] { return c.mode7_scale; }, 8, true},
      {"[Graphics]\nMode7Scale =\n", [&] { return c.mode7_scale; }, 8, true},
      {"[Graphics]\nMode7Supersample = 4\n", [&] { return c.mode7_supersample; }, 4, false},
      {"[Graphics]\nMode7Supersample = 5\n", [&] { return c.mode7_supersample; }, 1, true},
      {"[Graphics]\nWindowSize = 1280x720\n", [&] { return c.window_width * 10000L + c.window_height; }, 12800720, false},
      {"[Graphics]\nWindowSize = 1280x720\nWindowSize = auto\n", [&] { return c.window_width + c.window_height; }, 0, false},
      {"[Graphics]\nWindowSize = 1280\n", [&] { return c.window_width; }, 0, true},
      {"[Graphics]\nWindowSize = 1280 x 720\n", [&] { return c.window_width * 10000L + c.window_height; }, 12800720, false},
      {"[Graphics]\nWindowSize = widexhigh\n", [&] { return c.window_width + c.window_height; }, 0, true},
      {"[Graphics]\nWindowSize = 1280x720x2\n", [&] { return c.window_width; }, 0, true},
      {"[Graphics]\nOutputMethod = opengl\n", [&] { return c.output_method * 10L + c.output_method_set; }, 21, false},
      {"[Graphics]\nOutputMethod = SDL-Software\n", [&] { return c.output_method * 10L + c.output_method_set; }, 11, false},
      {"[Graphics]\nOutputMethod = SDL\n", [&] { return c.output_method * 10L + c.output_method_set; }, 1, false},
      {"[Graphics]\nOutputMethod = OpenGL\nOutputMethod = Auto\n", [&] { return c.output_method * 10L + c.output_method_set; }, 0, false},
      {"[Graphics]\nOutputMethod = Vulkan\n", [&] { return c.output_method * 10L + c.output_method_set; }, 0, true},
      {"[Graphics]\nFullscreen = 2\n", [&] { return c.fullscreen; }, 2, false},
      {"[Graphics]\nFullscreen = 3\n", [&] { return c.fullscreen; }, 0, true},
      {"[Graphics]\nFullscreen = yes\n", [&] { return c.fullscreen; }, 0, true},
      {"[Graphics]\nWindowScale = 4\n", [&] { return c.window_scale; }, 4, false},
      {"[Graphics]\nWindowScale = abc\n", [&] { return c.window_scale; }, 0, true},
      {"[Graphics]\nWindowScale = 3x\n", [&] { return c.window_scale; }, 0, true},
      {"[Graphics]\nWindowScale = 300\n", [&] { return c.window_scale; }, 0, true},
      {"[Graphics]\nWindowScale = -1\n", [&] { return c.window_scale; }, 0, true},
      {"[Graphics]\nNewRenderer = maybe\n", [&] { return c.new_renderer; }, 0, true},
      {"[Graphics]\nRenderer = 0123456789012345678901234567890123456789\n",
       [&] { return long(std::strlen(c.renderer)); }, 31, false},
      {"[Graphics]\nSpeed = 1\n", [&] { return 0L; }, 0, true},
      {"[Sound]\nVolume = 150\n", [&] { return c.volume; }, 100, false},
      {"[Sound]\nVolume = -5\n", [&] { return c.volume; }, 0, false},
      {"[Sound]\nVolume = loud\n", [&] { return c.volume; }, 100, true},
      {"[Sound]\nAudioFreq = 48000\n", [&] { return c.audio_freq; }, 48000, false},
      {"[Sound]\nAudioFreq = 44.1k\n", [&] { return c.audio_freq; }, 32040, true},
      {"[Sound]\nAudioFreq = 70000\n", [&] { return c.audio_freq; }, 32040, true},
      {"[Sound]\nAudioChannels = stereo\n", [&] { return c.audio_channels; }, 2, true},
      {"[Sound]\nAudioSamples = 1k\n", [&] { return c.audio_samples; }, 512, true},
      {"[Sound]\nMsu1Enabled = 1\n", [&] { return 0L; }, 0, true},
      {"[General]\nAutosave = 5\n", [&] { return c.autosave; }, 1, false},
      {"[General]\nAutosave = on\n", [&] { return c.autosave; }, 0, true},
      {"[General]\nRunAhead = 2\n", [&] { return c.run_ahead; }, 2, false},
      {"[General]\nRunAhead = two\n", [&] { return c.run_ahead; }, 0, true},
      {"[Video]\nRunAhead = 1f\n", [&] { return c.run_ahead; }, 0, true},
      {"[General]\nLumeraiLayout = FLIP_R\n", [&] { return c.lumerai_layout; }, 3, false},
      {"[General]\nLumeraiLayout = dual\nLumeraiLayout = normal\n", [&] { return c.lumerai_layout; }, 0, false},
      {"[General]\nLumeraiLayout = sideways\n", [&] { return c.lumerai_layout; }, 0, true},
      {"[General]\nSkipLauncher = true\n", [&] { return c.skip_launcher; }, 1, false},
      {"[GamepadMap]\nEnableGamepad3 = yes\n", [&] { return c.enable_gamepad[2]; }, 1, false},
      {"[GamepadMap]\nEnableGamepad9 = true\n", [&] { return 0L; }, 0, true},
      {"[GamepadMap]\nEnableGamepad1x = false\n", [&] { return c.enable_gamepad[0]; }, 1, true},
      {"[GamepadMap]\nGamepadDeadzone = 8000\n", [&] { return c.gamepad_deadzone; }, 8000, false},
      {"[GamepadMap]\nGamepadDeadzone = 10%\n", [&] { return c.gamepad_deadzone; }, 3277, true},
      {"[Netplay]\nPlayerName = Ana Lyn\n", [&] { return long(std::strcmp(c.player_name, "Ana Lyn")); }, 0, false},
      {"[Netplay]\nPort = 1\n", [&] { return 0L; }, 0, true},
      {"[Controller]\nSourceP2 = 2\n", [&] { return c.source[1]; }, 2, false},
      {"[Controller]\nSourceP1 = 3\n", [&] { return c.source[0]; }, 1, true},
      {"[Controller]\nSourceP1 = -1\n", [&] { return c.source[0]; }, 1, true},
      {"[Controller]\nSourceP1 = keyboard\n", [&] { return c.source[0]; }, 1, true},
      {"[Controller]\nSaveStateMenuPad = abc\n", [&] { return c.save_state_menu_pad; }, 0, true},
      {"[Controller]\nSourceP9 = 1\n", [&] { return c.source[0]; }, 1, false},
      {"[Controller]\nAnything = 1\n", [&] { return 0L; }, 0, false},
      {"[Controller]\nSaveStateMenuPad = 50\n", [&] { return c.save_state_menu_pad; }, 0, true},
      {"[Controller]\nSaveStateMenuPad = 1384 ; both sticks\n", [&] { return c.save_state_menu_pad; }, 1384, false},
      {"[Controller]\nSaveStateMenuPad = 32\n", [&] { return c.save_state_menu_pad; }, 32, false},
      {"[Controller]\nSaveStateMenuPad = 33\n", [&] { return c.save_state_menu_pad; }, 0, true},
      {"[Controller]\nSaveStateMenuPad = 111\n", [&] { return c.save_state_menu_pad; }, 111, false},
      {"[Controller]\nSaveStateMenuPad = 1000\n", [&] { return c.save_state_menu_pad; }, 0, true},
      {"[Controller]\nSaveStateMenuPad = 1001\n", [&] { return c.save_state_menu_pad; }, 1001, false},
      {"[Controller]\nSaveStateMenuPad = -1\n", [&] { return c.save_state_menu_pad; }, -1, false},
      {"[Controller]\nSaveStateMenuPad = -2\n", [&] { return c.save_state_menu_pad; }, 0, true},
      {"[Controller]\nSaveStateMenuPad = 5 x\n", [&] { return c.save_state_menu_pad; }, 0, true},
      {"[Controller]\nRewindGesture = Select+R3\n", [&] { return long(std::strcmp(c.rewind_gesture, "Select+R3")); }, 0, false},
      {"[Rewind]\nDepth = 30\n", [&] { return c.rewind_depth; }, 30, false},
      {"[Rewind]\nDepth = lots\n", [&] { return c.rewind_depth; }, 60, true},
      {"[Rewind]\nInterval = 3\n", [&] { return c.rewind_interval; }, 3, false},
      {"[Rewind]\nInterval = 3 frames\n", [&] { return c.rewind_interval; }, 6, true},
      {"[Rewind]\nEnabled = sometimes\n", [&] { return c.rewind_enabled; }, 1, true},
      {"[Rewind]\nExtra = 1\n", [&] { return 0L; }, 0, false},
      {"[Diagnostics]\nCoverageCapture = yes\n", [&] { return c.coverage_capture; }, 1, false},
      {"[Diagnostics]\nCoverageCapture = maybe\n", [&] { return c.coverage_capture; }, -1, true},
      {"[Diagnostics]\nUnknown = 1\n", [&] { return 0L; }, 0, true},
      {"[features]\nWidescreen = 1\n", [&] { return c.widescreen; }, 0, true},
      {"[Controller.Xbox Pad]\nA = B\nSourceP1 = 2\n", [&] { return c.source[0]; }, 1, false},
  };
  for (const ValueCase &vc : cases) {
    // A read alone does not reset every field. Without this, the Fullscreen = 2 row would leave 2
    // behind, and the refused Fullscreen = 3 after it would not find the 0 it expects.
    ConfigClear();
    const std::string err = parse(vc.text);
    EXPECT_EQ(vc.field(), vc.expect) << vc.text;
    // The printed text is added on failure, so a row that fails shows which message came instead.
    EXPECT_EQ(err.find("Can't parse") != std::string::npos, vc.refused) << vc.text << err;
  }
}

TEST_F(ConfigDirTest, DefaultsAndKeptFields) {
  g_config.fullscreen = 2;  // fields without a default survive a new read
  g_config.volume = 5;
  // The file sets no key, so whatever changes from here on comes from the defaults the read puts
  // in first.
  parse("[General]\n");
  EXPECT_EQ(g_config.fullscreen, 2);
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_config.mode7_scale, 8u);
  EXPECT_EQ(g_config.audio_freq, 32040);
  // -1 stands apart from the 0 and 1 a file can set, so "not named" can be told from "off".
  EXPECT_EQ(g_config.coverage_capture, -1);
  // The array counts from 0: the second gamepad starts enabled, the third does not.
  EXPECT_EQ(g_config.enable_gamepad[1], 1);
  EXPECT_EQ(g_config.enable_gamepad[2], 0);
  EXPECT_EQ(g_config.source[0], 1);
  // source[0] is already 1 by default, yet this answers false: it reports whether the file named a
  // source, not whether one is in effect.
  EXPECT_FALSE(ConfigHasPlayerSource(0));
  parse("[Controller]\nSourceP3 = 2\n");
  // SourceP3 is index 2. Index 8 would be a ninth player, and asking for it simply gives false.
  EXPECT_TRUE(ConfigHasPlayerSource(2));
  EXPECT_FALSE(ConfigHasPlayerSource(8));
}

TEST_F(ConfigDirTest, LineGrammarMessages) {
  const std::string err = parse(
      "Volume = 5\n"               // 1: before any section
      "[Sound]\n"                  // 2
      "Volume\n"                   // 3: no "="
      "[Bogus]\n"                  // 4
      "Volume = 7\n"               // 5: dropped silently
      "[Graphics]\n"               // 6
      "Shader = my#shader.glslp\n");
  EXPECT_NE(err.find("config.ini:1: Expecting [section]\n"), std::string::npos) << err;
  EXPECT_NE(err.find("config.ini:3: Expecting 'key=value'\n"), std::string::npos) << err;
  EXPECT_NE(err.find("config.ini:4: Invalid .ini section [Bogus]\n"), std::string::npos) << err;
  EXPECT_EQ(count_of(err, "\n"), 3) << err;
  // None of the three Volume lines took effect, so the default stands.
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_STREQ(g_config.shader, "my") << "the comment rule cuts values too";
}

TEST_F(ConfigDirTest, SelfIncludeStopsAtTheDepthLimit) {
  // Every read of the file prints one invalid-section line.
  const std::string err = parse("[Nope]\n!include config.ini\n");
  // Each read prints the [Nope] line before it reaches its include, so the count equals the number
  // of reads: 1 + 11 = 12.
  EXPECT_EQ(count_of(err, "Invalid .ini section"), 12) << "the top read and eleven nested ones";
  // Only the twelfth read has its include turned down, hence a single warning.
  EXPECT_EQ(count_of(err, "Warning: Unable to read " + at("config.ini")), 1);
}

TEST_F(ConfigDirTest, IncludesResolveBesideTheIncludingFile) {
  std::filesystem::create_directory(at("sub"));
  // The blank in the name is why mid.ini has to quote it.
  put("sub/inner ini.ini", "[Sound]\nVolume = 42\n");
  // Both names are relative to sub, where mid.ini lies, and not to the folder of the top file.
  put("sub/mid.ini", "!include \"inner ini.ini\"\n!include missing.ini\n");
  const std::string err = parse("!include sub/mid.ini\n[Graphics]\n");
  EXPECT_EQ(g_config.volume, 42);
  // The warning shows the path that was tried, which confirms the lookup in sub.
  EXPECT_EQ(count_of(err, "Warning: Unable to read " + at("sub/missing.ini")), 1) << err;
}

TEST_F(ConfigDirTest, FanOutIncludesAreBounded) {
  // Three includes of itself at each level would mean 3^11 reads.
  const auto t0 = std::chrono::steady_clock::now();
  const std::string err = parse("[Nope]\n!include config.ini\n!include config.ini\n!include config.ini\n");
  const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The top read plus at most 256 included files makes 257.
  EXPECT_LE(count_of(err, "Invalid .ini section"), 257);
  // The first include of each file is followed down before its siblings, so one full chain of 12
  // reads is the least that must happen.
  EXPECT_GE(count_of(err, "Invalid .ini section"), 12);
  // A loose bound, meant to catch a read that grows with the fan-out and not to measure speed.
  EXPECT_LT(secs, 5.0);
}

TEST_F(ConfigDirTest, MissingFileWarns) {
  ::testing::internal::CaptureStderr();
  ParseConfigFile(at("none.ini").c_str());
  // A file that is absent gets no reason after its path, and the comparison is exact, so an added
  // one would fail here.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: Unable to read config file " + at("none.ini") + "\n");
  EXPECT_EQ(g_config.volume, 100);
}

TEST_F(ConfigDirTest, DeadzoneMigrationMark) {
  // 10000 is the one value here that reads without complaint and is still replaced, by the default
  // 3277; ValueRules shows that 8000 is kept. The mark lets a caller learn that this happened.
  parse("[GamepadMap]\nGamepadDeadzone = 10000\n");
  EXPECT_EQ(g_config.gamepad_deadzone, 3277);
  EXPECT_TRUE(ConfigDeadzoneMigrated());
}

TEST_F(ConfigDirTest, LocalFileOverlaysWithoutReset) {
  put("config.ini", "[Graphics]\nMode7Scale = 16\n[Sound]\nVolume = 50\n[KeyMap]\nPause = q\n");
  // Repeats only two of the three settings, so Mode7Scale can show what the second read leaves
  // alone.
  put("config.local.ini", "[Sound]\nVolume = 70\n[KeyMap]\nPause = w\n");
  ::testing::internal::CaptureStderr();
  ConfigLoad(at("config.ini").c_str(), at("config.local.ini").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_config.volume, 70);
  // Had the second read put the defaults in again, this would be back at 8.
  EXPECT_EQ(g_config.mode7_scale, 16u) << "a value only config.ini sets stays";
  EXPECT_EQ(FindCmdForSdlKey('w', 0), kCmdPause);
  // Bindings are replaced per command and not added up: once the local file gives Pause to w, q
  // must no longer trigger it.
  EXPECT_EQ(FindCmdForSdlKey('q', 0), 0) << "the local line replaces the binding";
  EXPECT_EQ(FindCmdForSdlKey('p', kModShift), 0) << "no default for a named binding";
}

}  // namespace
