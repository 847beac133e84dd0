// Host commands and the two binding tables that turn a keyboard key (with
// modifiers) or a gamepad button (with held modifier buttons) into one.
#pragma once
#include <cstddef>
#include <cstdint>

enum HostCommand : int {
  kCmdNull = 0,
  kCmdControls = 1,     // 12 buttons of player 1
  kCmdControlsP2 = 13,  // 12 buttons of player 2
  kCmdLoad = 25,        // 20 load slots
  kCmdSave = 45,        // 20 save slots
  kCmdFullscreen = 65, kCmdReset, kCmdPause, kCmdPauseDimmed, kCmdTurbo, kCmdWindowBigger,
  kCmdWindowSmaller, kCmdDisplayPerf, kCmdToggleRenderer, kCmdToggleWidescreen, kCmdVolumeUp,
  kCmdVolumeDown, kCmdSaveStateMenu, kCmdRewind, kCmdScreenshot, kCmdSettingsMenu, kCmdLumerai,
  kCmdOpenLauncher,     // 82
  kCmdControlsP3 = 83,  // players 3-8, 12 each
  kCmdToggleVSync = 155, kCmdToggleFrameBlend, kCmdToggleRunAhead,
  kCmdLast = kCmdToggleRunAhead,
};

// Bit of each button of a 12-button group (Up, Down, Left, Right, Select,
// Start, A, B, X, Y, L, R) in the input word.
extern const uint8_t kKbdRemap[12];

// Packed key codes: the keycode's low nine bits, bit 9 for scancode-derived
// keycodes, then the modifiers.
constexpr uint16_t kKeyBitScancode = 0x200, kKeyBitAlt = 0x400, kKeyBitShift = 0x800, kKeyBitCtrl = 0x1000;
// The packed code of an unmodified keycode, 0 when it cannot be bound.
uint16_t KeyCodeFromKeycode(uint32_t keycode);

// Key map. Each code is bound at most once; false for code 0, a duplicate,
// or a full table (which prints a message).
bool KeyMapHash_Add(uint16_t code, uint16_t command);
int KeyMapHash_Find(uint16_t code);  // command or 0
int KeyMapHash_Count();
int FindCmdForSdlKey(uint32_t keycode, uint32_t modifiers);

// Gamepad map: chains per seat x 17 + button, most modifier bits first.
// False when the table is full (which prints a message).
bool JoyMap_Add(int seat, int button, uint32_t modifier_mask, uint16_t command);
int JoyMap_Count();
int FindCmdForGamepadButton(int index, uint32_t held_mask);
void ParseGamepadArray(int seat, char *text, int first, int count);
void AddDefaultGamepadControls();

// Entries of the configuration: a binding line of [KeyMap] or [GamepadMap];
// false when `key` is not a binding name.
bool KeyMapHandleLine(const char *key, char *value);
bool GamepadMapHandleLine(const char *key, char *value);

// Empties both tables and every mark (before a full read).
void KeyBindingsReset();
// Starts the lines of another file: a binding name that an earlier file
// named loses that file's bindings when this one names it again.
void KeyBindingsBeginFile();
// Completion after reading: default keys, default gamepad controls and
// (unless disabled) the default gamepad hot keys.
void KeyBindingsComplete(bool pad_hotkeys);
void AddDefaultKeys();

// Rebuild one table from the configuration file (null: "config.ini") and
// the local file.
void ConfigReloadKeyMap(const char *path);
void ConfigReloadGamepadMap(const char *path);
// Feeds the key lines of one section of `path` to the reader; false when the
// file cannot be read.
bool ReloadSection(const char *path, const char *header, int section, bool is_gamepad);

// "none", "cmd%d", the key name, or "Name[index]" for array members.
char *ConfigCommandName(int command, char *buffer, size_t size);

// The first key bound to `command` as a person reads it on screen, upper
// case with its modifiers ("F11", "SHIFT+P"); false (and "") when no key is.
bool KeyMapLabelForCommand(int command, char *buffer, size_t size);

// Writer and default-key switches.
bool ConfigKeyMapMigrated();
void ConfigSetPadSeats(int n);
int ConfigPadSeats();
void ConfigUseStateMenuDefaults();
bool ConfigStateMenuDefaults();
void ConfigUseInGameLauncherDefaults();
// Puts every switch of this module back to its start value (tests, reload).
void KeyBindingsResetSwitches();
