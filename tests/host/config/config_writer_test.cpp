/*
 * Checks how settings get back to disk: the default text on a first run, the merge of live
 * settings into an existing file, and the rewrites done by migrations. Tests fill g_config through
 * load or the fixture's parse, in places change values by hand, then inspect the string from
 * ConfigMergeText or the file itself. g_config and the ConfigUse and ConfigEnable switches are
 * global, so a test that loads more than once calls ConfigClear in between. Comparisons are on
 * exact text, so row order and spacing matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/config/key_codes.h"
#include "host/config/keymap.h"
#include "host/services/report/breadcrumbs.h"
#include "tests/host/config/config_fixture.h"

namespace {

using testsupport::lines_of;

// Whether every line of `want` occurs in `text` in the same order.
bool keeps_lines_in_order(const std::string &text, const std::string &want) {
  const auto have = lines_of(text);
  size_t i = 0;
  for (const std::string &l : lines_of(want)) {
    while (i < have.size() && have[i] != l) ++i;
    if (i == have.size()) return false;
    // Stepping past the match lets each line of `text` be used once, so a line that occurs twice
    // in `want` must occur twice in `text`.
    ++i;
  }
  return true;
}

// Loads `path` with the same name plus ".local" as the local file and fails the test on any stderr
// output, so each caller also asserts a load without warnings.
void load(const std::string &path) {
  ::testing::internal::CaptureStderr();
  ConfigLoad(path.c_str(), (path + ".local").c_str());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "") << err;
}

TEST_F(ConfigDirTest, FirstRunWritesTheDefaultText) {
  load(at("config.ini"));
  const std::string first = get("config.ini");
  EXPECT_EQ(first, std::string(kDefaultConfigIniContent));
  EXPECT_EQ(first.size(), kDefaultConfigIniSize);
  EXPECT_EQ(first.compare(0, 10, "[General]\n"), 0);
  // What the default text says is what the reader takes from it.
  EXPECT_EQ(g_config.window_scale, 3);
  EXPECT_EQ(g_config.new_renderer, 1);
  EXPECT_EQ(g_config.no_sprite_limits, 1);
  EXPECT_EQ(g_config.audio_freq, 32000);
  EXPECT_EQ(g_config.output_method_set, 0) << "auto leaves the back end to the renderer choice";
  EXPECT_STREQ(g_config.renderer, "auto");
  EXPECT_EQ(g_config.shader, nullptr);
  EXPECT_EQ(FindCmdForSdlKey(KeycodeFromScancode(68), 0), kCmdSaveStateMenu);  // F11
  EXPECT_FALSE(std::filesystem::exists(at("config.ini.tmp")));
}

TEST_F(ConfigDirTest, RewritingTheDefaultChangesNothing) {
  // Every row the writer keeps has its line in the default text, holding
  // the value the reader takes from it: a rewrite adds and changes nothing,
  // with the [Rewind] rows written or not.
  for (bool rewind_keys : {false, true}) {
    SCOPED_TRACE(rewind_keys);
    ConfigClear();
    if (rewind_keys) ConfigEnableRewindKeys();
    // Without the file the next load writes the default text anew, so each round starts from the
    // same bytes and not from the previous round's rewrite.
    std::filesystem::remove(at("config.ini"));
    load(at("config.ini"));
    WriteConfigFile(at("config.ini").c_str());
    EXPECT_EQ(get("config.ini"), std::string(kDefaultConfigIniContent));
  }
}

TEST_F(ConfigDirTest, RewritingAFileKeepsItsLinesAndIsStable) {
  put("config.ini", "[General]\n# Mine\nAutosave = 1\n\n[Graphics]\nWindowScale = 2\n");
  load(at("config.ini"));
  WriteConfigFile(at("config.ini").c_str());
  const std::string once = get("config.ini");
  EXPECT_TRUE(keeps_lines_in_order(once, "[General]\n# Mine\nAutosave = 1\n\n[Graphics]\nWindowScale = 2\n")) << once;
  EXPECT_NE(once.find("Autosave = 1\n\nSkipLauncher = 0\nRunAhead = 0\nRetroAchievements = 0\n"
                      "LumeraiLayout = normal\n[Graphics]\n"),
            std::string::npos)
      << "rows missing from a file join the end of their section (here the blank line before [Graphics])";
  ConfigClear();
  load(at("config.ini"));
  WriteConfigFile(at("config.ini").c_str());
  EXPECT_EQ(get("config.ini"), once) << "reading the written file and writing it back changes nothing";
}

// Shows that the variant differs from the plain text in one stretch: equal before the
// SaveStateMenu line and again from the Save line on. F7 and F8 go to the menu and rewind in
// between, so Load slots 7 and 8 take F11 and F12.
TEST_F(ConfigDirTest, StateMenuVariantOfTheDefaultText) {
  ConfigUseStateMenuDefaults();
  const std::string text = ConfigDefaultText();
  const std::string plain = kDefaultConfigIniContent;
  const size_t from = plain.find("SaveStateMenu = F11\n");
  ASSERT_NE(from, std::string::npos);
  EXPECT_EQ(plain.substr(from - 19, 19), "ToggleRenderer = r\n");
  EXPECT_EQ(text.substr(0, from), plain.substr(0, from));
  EXPECT_EQ(text.substr(from, 17), "SaveStateMenu = F");
  EXPECT_NE(text.find("ToggleRenderer = r\nSaveStateMenu = F7\nRewind = F8\nScreenshot = PrintScreen\n"
                      "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\nSave = Shift+F1,"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.find("Save = Shift+F1")), plain.substr(plain.find("Save = Shift+F1")));
}

// One row of the merge table: an old file text, a fragment the merged text must hold and one it
// must not (null for none). When old_text is null, must_contain is the complete expected output.
struct MergeCase {
  const char *name;
  const char *old_text;  // null: no old file
  const char *must_contain;
  const char *must_not_contain;
};

// Each case merges the same live settings into a different old text. A row takes over the first
// line with its key in its own section, even a commented one: "#  Shader = old.glslp" becomes
// "Shader = live.glslp", while the second of two Volume lines stays at 20. Rows without such a
// line are added to their section, and an absent section is appended after a blank line.
TEST_F(ConfigDirTest, MergeRules) {
  const MergeCase cases[] = {
      {"commented key replaced", "[Graphics]\n#  Shader = old.glslp\n", "[Graphics]\nShader = live.glslp\n",
       "old.glslp"},
      {"first of two lines replaced", "[Sound]\nVolume = 10\nVolume = 20\n", "[Sound]\nVolume = 35\nVolume = 20\n",
       nullptr},
      {"key under another section stays", "[Video]\nRunAhead = 4\n", "[Video]\nRunAhead = 4\n", nullptr},
      {"the row joins its own section", "[Video]\nRunAhead = 4\n", "[General]\nSkipLauncher = 0\nRunAhead = 1\n",
       nullptr},
      {"controller section appended", "[General]\n", "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n\n[Rewind]",
       "SaveStateMenuPad"},
      {"MSU-1 lines dropped", "[Sound]\nMsu1Enabled = 1\n# Msu1Dir = x\nKeep = 1\n", "[Sound]\nKeep = 1\n",
       "Msu1"},
      {"unknown lines and sections kept", "[Mine]\nFoo = bar\n; note\n", "[Mine]\nFoo = bar\n; note\n", nullptr},
      {"a key prefix is not the key", "[Graphics]\nShaderX = 1\n", "[Graphics]\nShaderX = 1\nMode7Enabled = 1\n", nullptr},
      {"carriage returns removed", "[Sound]\r\nVolume = 1\r\nKeep\r\r\n", "[Sound]\nVolume = 35\nKeep\n", "\r"},
      {"no old file", nullptr,
       "\n[Graphics]\nMode7Enabled = 1\nMode7Scale = 8\nMode7Supersample = 1\nWindowScale = 3\nFullscreen = 0\n"
       "DisplayAspect = 4:3\nOutputMethod = auto\nLinearFiltering = 0\nShader = live.glslp\nWidescreen = 0\n"
       "FrameBlend = 0\nVSync = adaptive\nRenderer = auto\nEnhancedMode7 = 0\n\n[Sound]\nEnableAudio = 1\n"
       "AudioFreq = 32040\nVolume = 35\n\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\n"
       "GamepadDeadzone = 3277\n\n[General]\nSkipLauncher = 0\nRunAhead = 1\nRetroAchievements = 0\n"
       "LumeraiLayout = normal\n\n[Netplay]\nPlayerName = \n\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n\n"
       "[Rewind]\nEnabled = 1\nDepth = 60\nInterval = 6\n",
       "[KeyMap]"},
  };
  for (const MergeCase &mc : cases) {
    ConfigClear();
    // Parsing an empty section gives the built-in values that the expected text shows. They are
    // not all those of the default text: AudioFreq comes out as 32040 here, against 32000 there.
    parse("[General]\n");
    g_config.volume = 35;
    g_config.run_ahead = 1;
    g_config.vsync = 2;
    // g_config owns this string as heap memory, so the old one is freed and the new one made with
    // strdup; a literal would break the next free.
    free(g_config.shader);
    g_config.shader = strdup("live.glslp");
    ConfigEnableRewindKeys();
    const std::string out = ConfigMergeText(mc.old_text, mc.old_text ? strlen(mc.old_text) : 0);
    EXPECT_NE(out.find(mc.must_contain), std::string::npos) << mc.name << "\n" << out;
    if (mc.must_not_contain) EXPECT_EQ(out.find(mc.must_not_contain), std::string::npos) << mc.name << "\n" << out;
    if (!mc.old_text) {
      EXPECT_EQ(out, mc.must_contain) << "exactly the rows, in table order";
    }
  }
}

TEST_F(ConfigDirTest, OutputMethodIsWrittenAsTheFileAskedForIt) {
  // What the run presents through (`live`) is written only when the file
  // named a back end; one the renderer choice picked stays auto.
  const struct {
    const char *line;
    int live;
    const char *written;
  } cases[] = {
      {"OutputMethod = auto", 2, "OutputMethod = auto\n"},
      {"Mode7Enabled = 1", 2, "OutputMethod = auto\n"},
      {"OutputMethod = OpenGL", 2, "OutputMethod = OpenGL\n"},
      {"OutputMethod = OpenGL", 0, "OutputMethod = SDL\n"},  // no usable OpenGL on this machine
      {"OutputMethod = SDL-Software", 1, "OutputMethod = SDL-Software\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    ConfigClear();
    const std::string text = std::string("[Graphics]\n") + c.line + "\n";
    EXPECT_EQ(parse(text), "");
    // Set after the parse so that it replaces whatever the file's line stored. In these rows 0 is
    // written as SDL, 1 as SDL-Software and 2 as OpenGL, so OpenGL asked for with 0 live must come
    // out as SDL.
    g_config.output_method = uint8_t(c.live);
    const std::string out = ConfigMergeText(text.data(), text.size());
    EXPECT_NE(out.find("\n" + std::string(c.written)), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "OutputMethod"), 1) << out;
  }
}

TEST_F(ConfigDirTest, SuppressedRowsFollowTheSwitches) {
  parse("[General]\n");
  std::string out = ConfigMergeText(nullptr, 0);
  EXPECT_EQ(out.find("SaveStateMenuPad"), std::string::npos);
  EXPECT_EQ(out.find("SourceP3"), std::string::npos);
  EXPECT_EQ(out.find("[Rewind]"), std::string::npos);
  ConfigEnableStateMenuPadBinding();
  ConfigSetPadSeats(4);
  out = ConfigMergeText(nullptr, 0);
  EXPECT_NE(out.find("[Controller]\nSourceP1 = 1\nSaveStateMenuPad = 0\nSourceP2 = 0\nSourceP3 = 0\nSourceP4 = 0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("EnableGamepad4 = false\n"), std::string::npos);
  EXPECT_EQ(out.find("EnableGamepad5"), std::string::npos);
}

TEST_F(ConfigDirTest, LongLinesAreKeptWhole) {
  const std::string long_value(5000, 'v');
  const std::string text = "[Mine]\nKey = " + long_value + "\n";
  parse("[General]\n");
  const std::string out = ConfigMergeText(text.data(), text.size());
  EXPECT_NE(out.find("Key = " + long_value + "\n"), std::string::npos);
}

TEST_F(ConfigDirTest, FailedWriteLeavesTheOldFile) {
  // A directory where the file should be: the rename over it fails.
  parse("[General]\n");
  std::filesystem::create_directory(at("target.ini"));
  ::testing::internal::CaptureStderr();
  // The new text goes to target.ini.tmp first and is then renamed, so a failed rename costs only
  // the temporary file and the old entry stays.
  WriteConfigFile(at("target.ini").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: unable to write config file " + at("target.ini") + "\n");
  EXPECT_TRUE(std::filesystem::is_directory(at("target.ini")));
  EXPECT_FALSE(std::filesystem::exists(at("target.ini.tmp"))) << "no temporary file left behind";
}

// Whether a kept entry of the host report ring contains `text`. Slots are read in storage order,
// not by age, which is enough to test for presence.
bool has_breadcrumb(const std::string &text) {
  uint32_t capacity = 0, entry_size = 0, written = 0;
  const HostBreadcrumb *ring = host_report_ring_raw(&capacity, &entry_size, &written);
  // `written` can exceed the capacity once the ring has wrapped, and then every slot holds an
  // entry; before that only the first `written` slots do. With a capacity of 8, 3 written gives 3
  // and 20 written gives 8.
  const uint32_t kept = written < capacity ? written : capacity;
  for (uint32_t i = 0; i < kept; ++i)
    if (std::string(ring[i].msg).find(text) != std::string::npos) return true;
  return false;
}

TEST_F(ConfigDirTest, VolumeKeyMigrationRewritesTheFile) {
  put("config.ini", "[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\nPause = p\n");
  // Loading already moves the old volume keys in the live map; ConfigRunMigrations below then
  // rewrites the file and returns 1. The move is reported as a breadcrumb, since load accepts no
  // stderr output.
  load(at("config.ini"));
  EXPECT_TRUE(ConfigKeyMapMigrated());
  EXPECT_EQ(FindCmdForSdlKey(KeycodeFromScancode(87), 0), kCmdVolumeUp);    // keypad plus
  EXPECT_EQ(FindCmdForSdlKey(KeycodeFromScancode(86), 0), kCmdVolumeDown);  // keypad minus
  EXPECT_EQ(FindCmdForSdlKey('=', kModShift), 0);
  EXPECT_EQ(ConfigRunMigrations(at("config.ini").c_str()), 1);
  const std::string text = get("config.ini");
  // rfind with position 0 can match only at the start, so this tests that the text begins with
  // these lines; other rows may follow.
  EXPECT_EQ(text.rfind("[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\nPause = p\n", 0), 0u) << text;
  EXPECT_TRUE(has_breadcrumb(
      "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)"));
  // The rewritten file reads back without a further migration.
  ConfigClear();
  load(at("config.ini"));
  EXPECT_FALSE(ConfigKeyMapMigrated());
  EXPECT_EQ(FindCmdForSdlKey(KeycodeFromScancode(87), 0), kCmdVolumeUp);
}

TEST_F(ConfigDirTest, DeadzoneMigrationRewritesTheFile) {
  put("config.ini", "[GamepadMap]\nGamepadDeadzone = 10000\n");
  load(at("config.ini"));
  EXPECT_EQ(ConfigRunMigrations(at("config.ini").c_str()), 1);
  EXPECT_NE(get("config.ini").find("[GamepadMap]\nGamepadDeadzone = 3277\n"), std::string::npos);
  EXPECT_TRUE(has_breadcrumb("config: GamepadDeadzone moved from the former default 10000 (30%) to 3277 (10%)"));
  // A file with nothing to migrate. An ordinary rewrite would add the missing rows, so finding the
  // bare section again proves that the file was not written.
  put("config.ini", "[General]\n");
  ConfigClear();
  load(at("config.ini"));
  EXPECT_EQ(ConfigRunMigrations(at("config.ini").c_str()), 0);
  EXPECT_EQ(get("config.ini"), "[General]\n") << "no migration, no rewrite";
}

}  // namespace
