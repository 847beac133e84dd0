/*
 * Pins down how key and gamepad lines become bindings and how a press finds its command. Config
 * lines, completed by default bindings, fill one global map for keys and one for pads;
 * FindCmdForSdlKey and FindCmdForGamepadButton then look up a key or button plus the modifiers
 * held, and 0 means no command. Lists such as Load and ControlsP2 bind consecutive commands, so an
 * expected value is often the base command plus the item's index. Tests that parse again call
 * ConfigClear first to start afresh.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/config/config.h"
#include "host/config/key_codes.h"
#include "host/config/key_names.h"
#include "host/config/keymap.h"
#include "tests/host/config/config_fixture.h"

namespace {

constexpr uint32_t F(int n) { return KeycodeFromScancode(sc::kF1 + n - 1); }
// Modifier bits as SDL reports them, one bit per side. The lookup takes either side, so both Alt
// bits lead from Return to Fullscreen.
constexpr uint32_t kLAltMod = 0x100, kRAltMod = 0x200, kLShiftMod = 0x1, kRCtrlMod = 0x80, kNumLockMod = 0x1000;

uint32_t button(int b) { return 1u << b; }

TEST(KeyNames, ResolveAsSdlSpellsThem) {
  // Names match in either case, and a single character, UTF-8 included, stands for itself: "F" is
  // 'f' while "F1" is the function key. Unknown and empty names give 0.
  const struct {
    const char *name;
    uint32_t keycode;
  } cases[] = {
      {"x", 'x'},         {"X", 'x'},          {"=", '='},
      {"Return", 0x0D},   {"return", 0x0D},    {"Tab", 0x09},
      {"Escape", 0x1B},   {"Space", ' '},      {"Delete", 0x7F},
      {"F1", F(1)},       {"f12", F(12)},      {"Up", kc::kUp},
      {"Keypad +", kc::kKeypadPlus},           {"Keypad -", kc::kKeypadMinus},
      {"PrintScreen", kc::kPrintScreen},       {"Right Shift", kc::kRShift},
      {"\xC3\xA9", 0xE9},  // a single UTF-8 character names itself
      {"Bogus", 0},       {"", 0},             {"F", 'f'},
  };
  for (const auto &c : cases) EXPECT_EQ(KeyKeycodeFromName(c.name), c.keycode) << c.name;
  EXPECT_EQ(KeyScancodeFromName("left shift"), sc::kLShift);
  EXPECT_EQ(KeyScancodeFromName("Return"), sc::kReturn) << "the first of two scancodes with one name";
  EXPECT_STREQ(KeyScancodeName(sc::kBackslash), "\\");
  EXPECT_EQ(KeyScancodeName(0), nullptr);
}

// The other direction: the names SDL gives keycodes, and every named one
// read back to the same keycode.
TEST(KeyNames, KeycodesNameAsSdlNamesThem) {
  const struct {
    uint32_t keycode;
    const char *name;  // null: SDL gives no name
  } cases[] = {
      {'x', "X"},           {'=', "="},          {0x0D, "Return"},   {0x1B, "Escape"},
      {0x08, "Backspace"},  {0x09, "Tab"},       {' ', "Space"},     {0x7F, "Delete"},
      {F(5), "F5"},         {kc::kUp, "Up"},     {kc::kKeypadPlus, "Keypad +"},
      {kc::kRShift, "Right Shift"},              {0xE9, "\xC3\xA9"},  {0x20AC, "\xE2\x82\xAC"},
      {0, nullptr},         {KeycodeFromScancode(0), nullptr},      {0x110000, nullptr},
  };
  for (const auto &c : cases) {
    // The name of a character key may be built in this buffer, so it has to outlive the
    // comparisons. A UTF-8 character takes up to four bytes plus the terminator.
    char utf8[8];
    const char *name = KeyKeycodeName(c.keycode, utf8);
    if (!c.name) {
      EXPECT_EQ(name, nullptr) << c.keycode;
      continue;
    }
    ASSERT_NE(name, nullptr) << c.keycode;
    EXPECT_STREQ(name, c.name) << c.keycode;
    EXPECT_EQ(KeyKeycodeFromName(name), c.keycode) << name;
  }
}

TEST(KeyCodes, Packing) {
  // Keycodes fold into ten bits. Characters below 0x200 keep their value; scancode-based keys
  // become 0x200 plus the scancode, so F1 with scancode 0x3A gives 0x23A. Values too large for
  // their half give 0, the same as no key.
  const struct {
    uint32_t keycode;
    uint16_t code;
  } cases[] = {
      {'a', 0x061},        {kc::kReturn, 0x00D},         {0xE9, 0x0E9},
      {F(1), 0x23A},       {kc::kUp, 0x252},             {kc::kRShift, 0x2E5},
      {0x1FF, 0x1FF},      {0x200, 0},                   {KeycodeFromScancode(0x1FF), 0x3FF},
      {KeycodeFromScancode(0x200), 0},                   {0, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(KeyCodeFromKeycode(c.keycode), c.code) << std::hex << c.keycode;
}

TEST(KeyCodes, CommandNames) {
  // A command in a list is named by list and index: Load starts at 25, so 31 is Load[6]. Numbers
  // outside the named range, such as 158 and -1, come back as "cmd" plus the number.
  const struct {
    int command;
    const char *name;
  } cases[] = {
      {0, "none"},          {31, "Load[6]"},         {200, "cmd200"},          {-1, "cmd-1"},
      {158, "cmd158"},      {1, "Controls[0]"},      {24, "ControlsP2[11]"},   {25, "Load[0]"},
      {64, "Save[19]"},     {65, "Fullscreen"},      {82, "OpenLauncher"},     {83, "ControlsP3[0]"},
      {154, "ControlsP8[11]"}, {155, "ToggleVSync"}, {157, "ToggleRunAhead"},
  };
  char buf[32];
  for (const auto &c : cases) EXPECT_STREQ(ConfigCommandName(c.command, buf, sizeof buf), c.name);
  char tiny[4];
  EXPECT_STREQ(ConfigCommandName(65, tiny, sizeof tiny), "Ful") << "cut and terminated";
}

TEST_F(ConfigDirTest, DefaultKeysAndModifierChains) {
  parse("[General]\n");
  const struct {
    uint32_t keycode, mods;
    int command;
  } cases[] = {
      {kc::kReturn, kLAltMod, kCmdFullscreen},
      {kc::kReturn, kRAltMod, kCmdFullscreen},
      {kc::kReturn, 0, kCmdControls + 5},  // Start
      {'p', kLShiftMod, kCmdPause},
      {'p', 0, kCmdPauseDimmed},
      {'p', kNumLockMod, kCmdPauseDimmed},  // other modifiers do not count
      {'r', kRCtrlMod, kCmdReset},
      {'r', 0, kCmdToggleRenderer},
      {kc::kRShift, kLShiftMod, kCmdControls + 4},  // a Shift key is not its own modifier
      {kc::kLCtrl, kRCtrlMod, 0},
      {F(1), 0, kCmdLoad},
      {F(10), kLShiftMod, kCmdSave + 9},
      {F(11), 0, kCmdSaveStateMenu},
      {F(12), 0, kCmdRewind},
      {kc::kKeypadPlus, 0, kCmdVolumeUp},
      {'w', kLAltMod, kCmdToggleWidescreen},
      {kc::kEscape, 0, kCmdSettingsMenu},
      {'l', kRCtrlMod, 0},  // no launcher key without its defaults
      {'q', 0, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FindCmdForSdlKey(c.keycode, c.mods), c.command) << std::hex << c.keycode << " " << c.mods;
}

TEST_F(ConfigDirTest, KeyMapLineRules) {
  struct Case {
    const char *text;
    uint32_t keycode, mods;
    int command;
    const char *message;
  };
  // A name that has a line loses its defaults, even when the line is empty or binds nothing. An
  // empty item keeps its index, so F3 in "F1,,F3" is Load + 2. When a key is claimed twice,
  // SaveStateMenu beats a Load item in either order and without a message; between Pause and
  // PauseDimmed the first stays and the duplicate is reported. Null takes a key without giving it
  // a command, which also keeps a default off it.
  const Case cases[] = {
      {"[KeyMap]\nLoad = F1,F2\nSaveStateMenu = F1\n", F(1), 0, kCmdSaveStateMenu, ""},
      {"[KeyMap]\nSaveStateMenu = F1\nLoad = F1,F2\n", F(1), 0, kCmdSaveStateMenu, ""},
      {"[KeyMap]\nSaveStateMenu = F1\nLoad = F1,F2\n", F(2), 0, kCmdLoad + 1, ""},
      {"[KeyMap]\nPause = p\nPauseDimmed = p\n", 'p', 0, kCmdPause, "Duplicate key: 'p'\n"},
      {"[KeyMap]\nLoad = F1,,F3\n", F(2), 0, 0, ""},
      {"[KeyMap]\nLoad = F1,,F3\n", F(3), 0, kCmdLoad + 2, ""},
      {"[KeyMap]\nLoad = F1,None,(unbound),F4\n", F(4), 0, kCmdLoad + 3, ""},
      {"[KeyMap]\nReset =\n", 'r', kRCtrlMod, 0, ""},
      {"[KeyMap]\nPause = Bogus\n", 'p', kLShiftMod, 0, "Unknown key: 'Bogus'\n"},
      {"[KeyMap]\nPause = ctrl+ALT+shift+q\n", 'q', kRCtrlMod | kLAltMod | kLShiftMod, kCmdPause, ""},
      {"[KeyMap]\nTurbo = a, b\n", 'b', 0, kCmdTurbo, ""},
      {"[KeyMap]\nNull = q, w\n", 'w', 0, 0, ""},
      {"[KeyMap]\nNull = x\n", 'x', 0, 0, ""},  // taken away from player 1's B
      {"[KeyMap]\nVolumeUp = Shift+=\n", kc::kKeypadPlus, 0, kCmdVolumeUp, ""},
      {"[KeyMap]\nScreenshot = Shift+=\n", '=', kLShiftMod, kCmdScreenshot, ""},
      {"[KeyMap]\nFrobnicate = q\n", 'q', 0, 0, "config.ini:2: Can't parse 'Frobnicate'\n"},
  };
  for (const Case &c : cases) {
    ConfigClear();
    const std::string err = parse(c.text);
    EXPECT_EQ(FindCmdForSdlKey(c.keycode, c.mods), c.command) << c.text;
    // find("") succeeds on any text, so an empty expected message needs the second half of the
    // condition, which then demands empty output.
    EXPECT_EQ(err.find(c.message) != std::string::npos && (*c.message || err.empty()), true) << c.text << err;
  }
}

TEST_F(ConfigDirTest, StateMenuAndLauncherDefaults) {
  ConfigUseStateMenuDefaults();
  ConfigUseInGameLauncherDefaults();
  parse("[General]\n");
  EXPECT_EQ(FindCmdForSdlKey(F(7), 0), kCmdSaveStateMenu);
  EXPECT_EQ(FindCmdForSdlKey(F(8), 0), kCmdRewind);
  EXPECT_EQ(FindCmdForSdlKey(F(11), 0), kCmdLoad + 6);
  EXPECT_EQ(FindCmdForSdlKey(F(12), 0), kCmdLoad + 7);
  EXPECT_EQ(FindCmdForSdlKey('l', kRCtrlMod), kCmdOpenLauncher);
  ConfigClear();
  ConfigUseStateMenuDefaults();
  // F7 is asked for both by load slot 7 and by the menu. The menu keeps it, and slot 7 gets the
  // key it has in the state menu defaults.
  parse("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10\nSaveStateMenu = F7\n");
  EXPECT_EQ(FindCmdForSdlKey(F(11), 0), kCmdLoad + 6) << "an old F7 for slot 7 moves to F11";
  EXPECT_EQ(FindCmdForSdlKey(F(7), 0), kCmdSaveStateMenu);
}

TEST_F(ConfigDirTest, GamepadMapRules) {
  // A pad button index is the seat times pad::kButtons plus the button, so S1 + kDpadUp is the
  // d-pad of the second seat.
  constexpr int S0 = 0, S1 = pad::kButtons;
  // The last name in a chord is the button that triggers; those before it must be held. Unlike a
  // [KeyMap] line such as "Turbo = a, b", a single command ignores further items here.
  parse("[GamepadMap]\nFullscreen = Start+Back, X\nScreenshot = L2+A\nTurbo = L2 + R2+A\n");
  // A single name takes only its first item.
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kBack, button(pad::kStart)), kCmdFullscreen);
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kBack, 0), kCmdControls + 4);  // Select
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kX, 0), kCmdControls + 9);     // SNES Y
  // Most modifiers first, then the unmodified default control.
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kA, button(pad::kL2) | button(pad::kR2)), kCmdTurbo);
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kA, button(pad::kL2)), kCmdScreenshot);
  // Turbo needs both L2 and R2, and Screenshot needs L2. With only R2 held neither fits, and the
  // extra button does not block the plain binding.
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kA, button(pad::kR2)), kCmdControls + 7) << "L2 not held";
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kA, 0), kCmdControls + 7);  // SNES B on the south button
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kB, 0), kCmdControls + 6);  // SNES A on the east button
  EXPECT_EQ(FindCmdForGamepadButton(S1 + pad::kDpadUp, 0), kCmdControlsP2);
  EXPECT_EQ(FindCmdForGamepadButton(2 * pad::kButtons + pad::kDpadUp, 0), 0) << "seat 3 is beyond the seat count";
  // Default hot keys on seat 0 with L2 held.
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kStart, button(pad::kL2)), kCmdSaveStateMenu);
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kR1, button(pad::kL2)), kCmdSave);
  EXPECT_EQ(FindCmdForGamepadButton(S0 + pad::kL3, button(pad::kL2)), kCmdLumerai);
  // The default L2 hot keys do not reach seat 1, so L2 with Start is plain Start there.
  EXPECT_EQ(FindCmdForGamepadButton(S1 + pad::kStart, button(pad::kL2)), kCmdControlsP2 + 5);
  EXPECT_EQ(FindCmdForGamepadButton(-1, 0), 0);
  EXPECT_EQ(FindCmdForGamepadButton(8 * pad::kButtons, 0), 0);
}

TEST_F(ConfigDirTest, EqualModifierCountsPutTheNewerEntryFirst) {
  // Both chords match when L2 and R2 are held, each with one modifier, so the count cannot decide.
  // The second half swaps the lines to show that their order does, and not the command.
  parse("[GamepadMap]\nScreenshot = L2+A\nTurbo = R2+A\n");
  EXPECT_EQ(FindCmdForGamepadButton(pad::kA, button(pad::kL2) | button(pad::kR2)), kCmdTurbo);
  ConfigClear();
  parse("[GamepadMap]\nTurbo = R2+A\nScreenshot = L2+A\n");
  EXPECT_EQ(FindCmdForGamepadButton(pad::kA, button(pad::kL2) | button(pad::kR2)), kCmdScreenshot);
}

TEST_F(ConfigDirTest, GamepadLinesNameSeatsAndHotKeys) {
  ConfigSetPadSeats(3);
  // ", Lb" leaves item 0 empty and binds L1 to item 1. NoDefaultPadHotkeys is unknown in this
  // section; further down it works under [Graphics].
  const std::string err = parse(
      "[GamepadMap]\nControlsP3 = A, B\nControlsP2 = , Lb\nRewind = R3\nSaveStateMenu = Bogus+A\n"
      "NoDefaultPadHotkeys = 1\n");
  EXPECT_EQ(err, "Unknown gamepad button: 'Bogus+A'\n" + at("config.ini") + ":6: Can't parse 'NoDefaultPadHotkeys'\n");
  const int s1 = pad::kButtons, s2 = 2 * pad::kButtons;
  EXPECT_EQ(FindCmdForGamepadButton(s2 + pad::kA, 0), kCmdControlsP3);
  EXPECT_EQ(FindCmdForGamepadButton(s2 + pad::kB, 0), kCmdControlsP3 + 1);
  EXPECT_EQ(FindCmdForGamepadButton(s2 + pad::kStart, 0), 0) << "named seats take no defaults";
  EXPECT_EQ(FindCmdForGamepadButton(s1 + pad::kL1, 0), kCmdControlsP2 + 1) << "an empty item keeps its place";
  EXPECT_EQ(FindCmdForGamepadButton(s1 + pad::kDpadUp, 0), 0);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kR3, 0), kCmdRewind);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kBack, button(pad::kL2)), kCmdControls + 4) << "named hot key: no default";
  EXPECT_EQ(FindCmdForGamepadButton(pad::kStart, button(pad::kL2)), kCmdControls + 5)
      << "a line that bound nothing still names the hot key";
  ConfigClear();
  // With the default hot keys off, L2 plus Start finds no chord and falls back to plain Start.
  parse("[Graphics]\nNoDefaultPadHotkeys = 1\n");
  EXPECT_EQ(FindCmdForGamepadButton(pad::kStart, button(pad::kL2)), kCmdControls + 5);
}

TEST_F(ConfigDirTest, OverlongGamepadMapRefusesWithAMessage) {
  std::string line = "[GamepadMap]\nScreenshot = B\nNull = A";
  // Each repeated L2+A takes an entry of its own, even under Null, so 1500 of them overrun the
  // table of 1000. Turbo on the following line is then refused, and Y gets no default either.
  for (int i = 0; i < 1500; ++i) line += ",L2+A";
  const std::string err = parse(line + "\nTurbo = Y\n");
  EXPECT_EQ(JoyMap_Count(), 1000);
  EXPECT_NE(err.find("Too many joypad keys"), std::string::npos);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kB, 0), kCmdScreenshot) << "bindings made before the table filled stay";
  EXPECT_EQ(FindCmdForGamepadButton(pad::kY, 0), 0) << "later ones are refused";
}

TEST_F(ConfigDirTest, ReloadRebuildsFromBothFiles) {
  put("config.ini", "[KeyMap]\nPause = q\n[GamepadMap]\nControlsP2 = A\nEnableGamepad2 = false\n");
  put("config.local.ini", "[GamepadMap]\nRewind = R3\n");
  ::testing::internal::CaptureStderr();
  ConfigLoad(at("config.ini").c_str(), at("config.local.ini").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(FindCmdForSdlKey('q', 0), kCmdPause);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kR3, 0), kCmdRewind);
  EXPECT_EQ(g_config.enable_gamepad[1], 0);

  // Three things change in the base file, and a reload may pick up only its own part: the key map
  // first, the pad map after it, and EnableGamepad2 in neither.
  put("config.ini", "[KeyMap]\nPause = w\n[GamepadMap]\nControlsP2 = B\nEnableGamepad2 = true\n");
  ConfigReloadKeyMap(at("config.ini").c_str());
  EXPECT_EQ(FindCmdForSdlKey('w', 0), kCmdPause);
  EXPECT_EQ(FindCmdForSdlKey('q', 0), 0);
  EXPECT_EQ(FindCmdForSdlKey(kc::kEscape, 0), kCmdSettingsMenu) << "defaults complete the reloaded map";
  EXPECT_EQ(FindCmdForGamepadButton(pad::kButtons + pad::kA, 0), kCmdControlsP2) << "the pad map is untouched";

  // Only the base path is passed, yet the local file's Rewind on R3 has to come back as well.
  ConfigReloadGamepadMap(at("config.ini").c_str());
  EXPECT_EQ(FindCmdForGamepadButton(pad::kButtons + pad::kB, 0), kCmdControlsP2);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kButtons + pad::kA, 0), 0);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kR3, 0), kCmdRewind) << "the local file is read again";
  EXPECT_EQ(FindCmdForGamepadButton(pad::kStart, button(pad::kL2)), kCmdControls + 5)
      << "the default hot keys are not added again";
  EXPECT_EQ(g_config.enable_gamepad[1], 0) << "EnableGamepad2 is not reloaded";
}

}  // namespace

namespace {

TEST_F(ConfigDirTest, LocalGamepadLinesReplaceTheBaseFilesBindings) {
  put("config.ini", "[GamepadMap]\nRewind = R3\nControlsP2 = A, B\nLumerai = L3\n");
  // A local line replaces the base line of the same name as a whole, not item by item: the two
  // empty items do not let A and B through from the base file, and X becomes item 2.
  put("config.local.ini", "[GamepadMap]\nRewind = Start+R3\nControlsP2 = , , X\n");
  ConfigLoad(at("config.ini").c_str(), at("config.local.ini").c_str());
  EXPECT_EQ(FindCmdForGamepadButton(pad::kR3, 0), 0);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kR3, button(pad::kStart)), kCmdRewind);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kL3, 0), kCmdLumerai) << "names the local file leaves alone stay";
  EXPECT_EQ(FindCmdForGamepadButton(pad::kButtons + pad::kA, 0), 0);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kButtons + pad::kX, 0), kCmdControlsP2 + 2);
  EXPECT_EQ(FindCmdForGamepadButton(pad::kButtons + pad::kDpadUp, 0), 0) << "still no defaults for a named seat";
}

}  // namespace
