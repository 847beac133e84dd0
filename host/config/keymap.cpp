/*
 * Holds the keyboard and gamepad bindings and answers which command a pressed key or button stands
 * for. Lines of the file are split into items, resolved to packed codes or button masks and linked
 * into chains, one set hashed by key code and one indexed by seat and button. Each file is read in
 * its own pass, opened by `KeyBindingsBeginFile`, so that a later file replaces what an earlier
 * one bound under the same name. Defaults have to come last, since they fill just the names that
 * no file has mentioned.
 */
#include "host/config/keymap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_text.h"
#include "host/config/key_codes.h"
#include "host/config/key_names.h"

const uint8_t kKbdRemap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

namespace {

// Maps a name from the file to a run of command numbers: item i of "Load", counted from 0, means
// `kCmdLoad` + i.
struct KeyNameId {
  const char *name;
  int first;
  int count;  // 0: any number of items, each bound to `first`
};
// Index 0 is Null; the others follow the command numbers.
const KeyNameId kKeyNameId[] = {
    {"Null", kCmdNull, 0},
    {"Controls", kCmdControls, 12},
    {"ControlsP2", kCmdControlsP2, 12},
    {"Load", kCmdLoad, 20},
    {"Save", kCmdSave, 20},
    {"Fullscreen", kCmdFullscreen, 1},
    {"Reset", kCmdReset, 1},
    {"Pause", kCmdPause, 1},
    {"PauseDimmed", kCmdPauseDimmed, 1},
    {"Turbo", kCmdTurbo, 1},
    {"WindowBigger", kCmdWindowBigger, 1},
    {"WindowSmaller", kCmdWindowSmaller, 1},
    {"DisplayPerf", kCmdDisplayPerf, 1},
    {"ToggleRenderer", kCmdToggleRenderer, 1},
    {"ToggleWidescreen", kCmdToggleWidescreen, 1},
    {"VolumeUp", kCmdVolumeUp, 1},
    {"VolumeDown", kCmdVolumeDown, 1},
    {"SaveStateMenu", kCmdSaveStateMenu, 1},
    {"Rewind", kCmdRewind, 1},
    {"Screenshot", kCmdScreenshot, 1},
    {"SettingsMenu", kCmdSettingsMenu, 1},
    {"Lumerai", kCmdLumerai, 1},
    {"OpenLauncher", kCmdOpenLauncher, 1},
    {"ControlsP3", kCmdControlsP3 + 0 * 12, 12},
    {"ControlsP4", kCmdControlsP3 + 1 * 12, 12},
    {"ControlsP5", kCmdControlsP3 + 2 * 12, 12},
    {"ControlsP6", kCmdControlsP3 + 3 * 12, 12},
    {"ControlsP7", kCmdControlsP3 + 4 * 12, 12},
    {"ControlsP8", kCmdControlsP3 + 5 * 12, 12},
    {"ToggleVSync", kCmdToggleVSync, 1},
    {"ToggleFrameBlend", kCmdToggleFrameBlend, 1},
    {"ToggleRunAhead", kCmdToggleRunAhead, 1},
};
constexpr int kNames = int(sizeof kKeyNameId / sizeof kKeyNameId[0]);
static_assert(kNames == 32);

bool is_array(const KeyNameId &k) { return k.count != 1; }

// --- key map -----------------------------------------------------------

constexpr int kBuckets = 255;
constexpr size_t kKeyGrowth = 256;
// Has to stay below 65536, because chain links are 16-bit entry numbers.
constexpr size_t kMaxKeyEntries = 10000;

// `next` is the number of the following entry in the same bucket, counted from 1 so that 0 can end
// a chain.
struct KeyEntry {
  uint16_t code, command, next;
};
uint16_t s_key_first[kBuckets];
std::vector<KeyEntry> s_keys;  // entry n is number n + 1 in the chains

// Per binding name: the file pass that named it (0 = none) in [KeyMap] and
// in [GamepadMap].
int s_key_named[kNames];
int s_pad_named[kNames];
// Raised before each file is read; a mark equal to it means the name was already seen in this same
// file.
int s_pass;

// --- gamepad map ----------------------------------------------------------

constexpr int kSeats = 8;
constexpr size_t kJoyGrowth = 64;
constexpr size_t kMaxJoyEntries = 1000;

// `mask` holds the buttons that must already be down when the chain's own button is pressed.
struct JoyEntry {
  uint32_t mask;
  uint16_t command, next;
};
// Chain heads at seat * 17 + button: Start, 6, on seat 1 is at 23.
uint16_t s_joy_first[kSeats * pad::kButtons];
std::vector<JoyEntry> s_joys;

// --- switches ---------------------------------------------------------------

bool s_keymap_migrated;
bool s_state_menu_defaults;
bool s_in_game_launcher_defaults;
int s_pad_seats = 2;

int popcount(uint32_t v) { return __builtin_popcount(v); }
// One range check covers both lists, so the numbers from `kCmdLoad` to `kCmdSave` + 19 must belong
// to slots alone.
bool is_slot(int cmd) { return cmd >= kCmdLoad && cmd < kCmdSave + 20; }
bool is_menu(int cmd) { return cmd == kCmdSaveStateMenu || cmd == kCmdRewind; }

int find_name(const char *key) {
  for (int i = 0; i < kNames; ++i)
    if (StringEqualsNoCase(key, kKeyNameId[i].name)) return i;
  return -1;
}

// Adds the entries afresh because removing one would shift the numbers stored in the links. The
// list is taken by value, separate from `s_keys`, which is emptied first.
void rebuild_key_chains(std::vector<KeyEntry> entries) {
  std::memset(s_key_first, 0, sizeof s_key_first);
  s_keys.clear();
  for (const KeyEntry &e : entries) KeyMapHash_Add(e.code, e.command);
}

// Drops the bindings of commands [first, first + n) (n 0: just `first`).
void key_remove(int first, int n) {
  std::vector<KeyEntry> kept;
  for (const KeyEntry &e : s_keys)
    if (e.command < first || e.command >= first + (n ? n : 1)) kept.push_back(e);
  if (kept.size() != s_keys.size()) rebuild_key_chains(std::move(kept));
}

// Drops commands [first, first + n) on one seat (n 0: just `first`) and leaves the other chains in
// their order. The survivors are copied out before anything is cleared, since the links refer to
// positions in the old list.
void joy_remove(int seat, int first, int n) {
  std::vector<std::pair<int, JoyEntry>> kept;
  for (int idx = 0; idx < kSeats * pad::kButtons; ++idx) {
    std::vector<JoyEntry> chain;
    for (uint16_t i = s_joy_first[idx]; i; i = s_joys[i - 1].next) chain.push_back(s_joys[i - 1]);
    for (const JoyEntry &e : chain) {
      const bool drop = idx / pad::kButtons == seat && e.command >= first && e.command < first + (n ? n : 1);
      if (!drop) kept.emplace_back(idx, e);
    }
  }
  std::memset(s_joy_first, 0, sizeof s_joy_first);
  s_joys.clear();
  // Chains were collected head first; appending each at its chain's end
  // keeps their order.
  for (const auto &[idx, e] : kept) {
    s_joys.push_back(JoyEntry{e.mask, e.command, 0});
    const uint16_t num = uint16_t(s_joys.size());
    // Taken after the entry is appended, so that growth of the list cannot leave the pointer
    // dangling.
    uint16_t *link = &s_joy_first[idx];
    while (*link) link = &s_joys[*link - 1].next;
    *link = num;
  }
}

// Resolves one [KeyMap] item ("Shift+Ctrl+F1") to a packed code; 0 when
// it names no bindable key (after printing why).
uint16_t parse_key_item(const char *item, int command) {
  uint16_t mods = 0;
  const char *p = item;
  for (;;) {
    // Prefixes are stripped in whatever order they come, so "Ctrl+Shift+F1" and "Shift+Ctrl+F1"
    // give the same code.
    if (const char *r = StringStartsWithNoCase(p, "Shift+")) mods |= kKeyBitShift, p = r;
    else if (const char *r2 = StringStartsWithNoCase(p, "Ctrl+")) mods |= kKeyBitCtrl, p = r2;
    else if (const char *r3 = StringStartsWithNoCase(p, "Alt+")) mods |= kKeyBitAlt, p = r3;
    else break;
  }
  // The old volume keys sat on the main keyboard's "=" and "-" with Shift,
  // which layouts disagree on; they live on the keypad now.
  if (mods == kKeyBitShift && command == kCmdVolumeUp && std::strcmp(p, "=") == 0) {
    s_keymap_migrated = true;
    return KeyCodeFromKeycode(kc::kKeypadPlus);
  }
  if (mods == kKeyBitShift && command == kCmdVolumeDown && std::strcmp(p, "-") == 0) {
    s_keymap_migrated = true;
    return KeyCodeFromKeycode(kc::kKeypadMinus);
  }
  uint32_t keycode = KeyKeycodeFromName(p);
  if (s_state_menu_defaults && mods == 0) {
    // With the state-menu defaults F7 and F8 belong to the menu and rewind. A file that still has
    // them on load items 6 and 7 would clash, so those move to F11 and F12; a key with a modifier
    // stays as written.
    if (command == kCmdLoad + 6 && keycode == KeycodeFromScancode(sc::kF7)) keycode = KeycodeFromScancode(sc::kF11);
    if (command == kCmdLoad + 7 && keycode == KeycodeFromScancode(sc::kF8)) keycode = KeycodeFromScancode(sc::kF12);
  }
  const uint16_t code = KeyCodeFromKeycode(keycode);
  if (!code) {
    std::fprintf(stderr, "Unknown key: '%s'\n", p);
    return 0;
  }
  return code | mods;
}

void insert_joy(int index, uint32_t mask, uint16_t command, uint16_t num) {
  // Keeps each chain sorted by the number of mask buttons, largest first, so that a combination is
  // tried before the plain button. A new entry goes ahead of those with an equal count and thus
  // wins over them when both match.
  const int bits = popcount(mask);
  uint16_t *link = &s_joy_first[index];
  while (*link && popcount(s_joys[*link - 1].mask) > bits) link = &s_joys[*link - 1].next;
  s_joys[num - 1].next = *link;
  *link = num;
}

struct PadButtonName {
  const char *name;
  int button;
};
// Matched as prefixes in this order, so "L1" wins over "L" words later on.
const PadButtonName kGamepadKeyIds[] = {
    {"Back", pad::kBack},         {"Guide", pad::kGuide},         {"Start", pad::kStart},
    {"L3", pad::kL3},             {"R3", pad::kR3},               {"L1", pad::kL1},
    {"R1", pad::kR1},             {"DpadUp", pad::kDpadUp},       {"DpadDown", pad::kDpadDown},
    {"DpadLeft", pad::kDpadLeft}, {"DpadRight", pad::kDpadRight}, {"L2", pad::kL2},
    {"R2", pad::kR2},             {"Lb", pad::kL1},               {"Rb", pad::kR1},
    {"A", pad::kA},               {"B", pad::kB},                 {"X", pad::kX},
    {"Y", pad::kY},
};

// One "+"-joined button item: modifiers in `mask`, the pressed button
// returned; -1 when a name is unknown.
int parse_pad_item(const char *item, uint32_t *mask) {
  *mask = 0;
  const char *p = item;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    int button = -1;
    const char *after = nullptr;
    for (const PadButtonName &n : kGamepadKeyIds) {
      const char *r = StringStartsWithNoCase(p, n.name);
      if (!r) continue;
      while (*r == ' ' || *r == '\t') ++r;
      // The name has to fill the item up to "+" or the end; otherwise "B" would match the start of
      // "Bogus".
      if (*r == '+' || *r == 0) {
        button = n.button;
        after = r;
        break;
      }
    }
    if (button < 0) return -1;
    // The last name is the button pressed and the ones before it are modifiers: "L2+Start" gives
    // mask 0x8000 and returns 6.
    if (*after == 0) return button;
    *mask |= 1u << button;
    p = after + 1;
  }
}

struct DefaultKey {
  int command;
  uint32_t keycode;
  uint16_t mods;
};

std::vector<DefaultKey> default_keys() {
  std::vector<DefaultKey> d;
  const uint32_t p1[12] = {kc::kUp, kc::kDown, kc::kLeft, kc::kRight, kc::kRShift, kc::kReturn,
                           'x',     'z',       's',       'a',        'c',         'v'};
  for (int i = 0; i < 12; ++i) d.push_back({kCmdControls + i, p1[i], 0});
  for (int i = 0; i < 10; ++i) {
    uint32_t f = KeycodeFromScancode(sc::kF1 + i);
    // Items 6 and 7 would be F7 and F8, which the menu and rewind take further down in this
    // variant; they trade places with F11 and F12.
    if (s_state_menu_defaults && i == 6) f = KeycodeFromScancode(sc::kF11);
    if (s_state_menu_defaults && i == 7) f = KeycodeFromScancode(sc::kF12);
    d.push_back({kCmdLoad + i, f, 0});
  }
  for (int i = 0; i < 10; ++i) d.push_back({kCmdSave + i, KeycodeFromScancode(sc::kF1 + i), kKeyBitShift});
  d.push_back({kCmdFullscreen, kc::kReturn, kKeyBitAlt});
  d.push_back({kCmdReset, 'r', kKeyBitCtrl});
  d.push_back({kCmdPause, 'p', kKeyBitShift});
  d.push_back({kCmdPauseDimmed, 'p', 0});
  d.push_back({kCmdTurbo, kc::kTab, 0});
  d.push_back({kCmdDisplayPerf, 'f', 0});
  d.push_back({kCmdToggleRenderer, 'r', 0});
  d.push_back({kCmdToggleWidescreen, 'w', kKeyBitAlt});
  d.push_back({kCmdVolumeUp, kc::kKeypadPlus, 0});
  d.push_back({kCmdVolumeDown, kc::kKeypadMinus, 0});
  d.push_back({kCmdSaveStateMenu, KeycodeFromScancode(s_state_menu_defaults ? sc::kF7 : sc::kF11), 0});
  d.push_back({kCmdRewind, KeycodeFromScancode(s_state_menu_defaults ? sc::kF8 : sc::kF12), 0});
  d.push_back({kCmdScreenshot, kc::kPrintScreen, 0});
  d.push_back({kCmdSettingsMenu, kc::kEscape, 0});
  d.push_back({kCmdLumerai, 'i', 0});
  if (s_in_game_launcher_defaults) d.push_back({kCmdOpenLauncher, 'l', kKeyBitCtrl});
  return d;
}

int name_of_command(int command) {
  // Starts at 1 so that index 0, "Null", is left as the answer for a number no name covers.
  for (int i = 1; i < kNames; ++i)
    if (command >= kKeyNameId[i].first && command < kKeyNameId[i].first + kKeyNameId[i].count) return i;
  return 0;
}

int seat_first_command(int seat) {
  return seat == 0 ? kCmdControls : seat == 1 ? kCmdControlsP2 : kCmdControlsP3 + (seat - 2) * 12;
}
int seat_name(int seat) { return name_of_command(seat_first_command(seat)); }

}  // namespace

// Packs a key into nine bits, with a flag telling scancodes from characters: 0x4000003A becomes
// 0x3A plus the flag, while 'x' stays 0x78. Anything that does not fit gives 0, which the map
// treats as no key.
uint16_t KeyCodeFromKeycode(uint32_t keycode) {
  if (keycode & kKeycodeScancodeMask) {
    const uint32_t scancode = keycode & ~kKeycodeScancodeMask;
    return (scancode && scancode < 0x200) ? uint16_t(scancode | kKeyBitScancode) : 0;
  }
  return (keycode && keycode < 0x200) ? uint16_t(keycode) : 0;
}

// The first binding of a code wins and later ones are refused, apart from the menu keys below.
// This is what lets keys from the file stand against defaults added afterwards.
bool KeyMapHash_Add(uint16_t code, uint16_t command) {
  if (!code) return false;
  uint16_t *link = &s_key_first[code % kBuckets];
  while (*link) {
    KeyEntry &e = s_keys[*link - 1];
    if (e.code == code) {
      // The menu keys outrank a save-state slot on the same key, either way
      // round, and quietly.
      if (is_menu(command) && is_slot(e.command)) return e.command = command, true;
      // The slot is dropped but reported as success, so the caller prints no duplicate warning.
      if (is_menu(e.command) && is_slot(command)) return true;
      return false;
    }
    link = &e.next;
  }
  if (s_keys.size() >= kMaxKeyEntries) {
    std::fprintf(stderr, "Too many keys; binding ignored\n");
    return false;
  }
  if (s_keys.size() == s_keys.capacity()) s_keys.reserve(s_keys.size() + kKeyGrowth);
  s_keys.push_back(KeyEntry{code, command, 0});
  *link = uint16_t(s_keys.size());
  return true;
}

int KeyMapHash_Find(uint16_t code) {
  if (!code) return 0;
  for (uint16_t i = s_key_first[code % kBuckets]; i; i = s_keys[i - 1].next)
    if (s_keys[i - 1].code == code) return s_keys[i - 1].command;
  return 0;
}

int KeyMapHash_Count() { return int(s_keys.size()); }

int FindCmdForSdlKey(uint32_t keycode, uint32_t modifiers) {
  uint16_t code = KeyCodeFromKeycode(keycode);
  if (!code) return 0;
  // A modifier key reports its own modifier as held; without the exclusion the default Right Shift
  // binding would be looked up as Shift+Right Shift and missed.
  if ((modifiers & kModCtrl) && keycode != kc::kLCtrl && keycode != kc::kRCtrl) code |= kKeyBitCtrl;
  if ((modifiers & kModAlt) && keycode != kc::kLAlt && keycode != kc::kRAlt) code |= kKeyBitAlt;
  if ((modifiers & kModShift) && keycode != kc::kLShift && keycode != kc::kRShift) code |= kKeyBitShift;
  return KeyMapHash_Find(code);
}

bool JoyMap_Add(int seat, int button, uint32_t modifier_mask, uint16_t command) {
  if (seat < 0 || seat >= kSeats || button < 0 || button >= pad::kButtons) return false;
  if (s_joys.size() >= kMaxJoyEntries) {
    std::fprintf(stderr, "Too many joypad keys; binding ignored\n");
    return false;
  }
  if (s_joys.size() == s_joys.capacity()) s_joys.reserve(s_joys.size() + kJoyGrowth);
  // Appended first, so that its number exists and the list no longer moves while `insert_joy`
  // follows links into it.
  s_joys.push_back(JoyEntry{modifier_mask, command, 0});
  insert_joy(seat * pad::kButtons + button, modifier_mask, command, uint16_t(s_joys.size()));
  return true;
}

int JoyMap_Count() { return int(s_joys.size()); }

int FindCmdForGamepadButton(int index, uint32_t held_mask) {
  if (index < 0 || index >= kSeats * pad::kButtons) return 0;
  // An entry matches when its mask has no button that is not held; other held buttons do not
  // matter. With 0x8000 required and 0x8040 held the remainder is 0, and the first match in the
  // sorted chain is taken.
  for (uint16_t i = s_joy_first[index]; i; i = s_joys[i - 1].next)
    if ((s_joys[i - 1].mask & ~held_mask) == 0) return s_joys[i - 1].command;
  return 0;
}

void ParseGamepadArray(int seat, char *text, int first, int count) {
  char *cursor = text;
  int command = first;
  for (int taken = 0; cursor && (count == 0 || taken < count); ++taken) {
    char *item = NextDelim(&cursor, ',');
    // The command follows the position in the list, so an empty or unknown item leaves its command
    // without a button and the rest stay in place.
    if (count != 0) command = first + taken;
    if (!*item) continue;
    uint32_t mask;
    const int button = parse_pad_item(item, &mask);
    if (button < 0) {
      std::fprintf(stderr, "Unknown gamepad button: '%s'\n", item);
      continue;
    }
    if (!JoyMap_Add(seat, button, mask, uint16_t(command))) return;
  }
}

void AddDefaultGamepadControls() {
  static const int kDefaultGamepadCmds[12] = {pad::kDpadUp, pad::kDpadDown, pad::kDpadLeft, pad::kDpadRight,
                                              pad::kBack,   pad::kStart,    pad::kB,        pad::kA,
                                              pad::kY,      pad::kX,        pad::kL1,       pad::kR1};
  for (int seat = 0; seat < s_pad_seats; ++seat) {
    // One line for the seat switches off its whole default set, even if that line binds a single
    // button.
    if (s_pad_named[seat_name(seat)]) continue;
    for (int i = 0; i < 12; ++i) JoyMap_Add(seat, kDefaultGamepadCmds[i], 0, uint16_t(seat_first_command(seat) + i));
  }
}

namespace {
// Hot keys for seat 0 that need L2 held. Their non-empty mask puts them ahead of the plain
// controls on the same buttons, so L2 with up changes the volume while up alone stays a direction.
void add_default_pad_hotkeys() {
  static const struct {
    int button, command;
  } kPadHotkeys[] = {
      {pad::kStart, kCmdSaveStateMenu}, {pad::kBack, kCmdRewind},        {pad::kR1, kCmdSave},
      {pad::kL1, kCmdLoad},             {pad::kX, kCmdDisplayPerf},      {pad::kDpadUp, kCmdVolumeUp},
      {pad::kDpadDown, kCmdVolumeDown}, {pad::kR3, kCmdSettingsMenu},    {pad::kL3, kCmdLumerai},
  };
  for (const auto &h : kPadHotkeys)
    if (!s_pad_named[name_of_command(h.command)]) JoyMap_Add(0, h.button, 1u << pad::kL2, uint16_t(h.command));
}
}  // namespace

// A name set to "None" is marked as seen without a key, so it stays unbound instead of getting its
// default back.
void AddDefaultKeys() {
  for (const DefaultKey &d : default_keys())
    if (!s_key_named[name_of_command(d.command)]) KeyMapHash_Add(KeyCodeFromKeycode(d.keycode) | d.mods, uint16_t(d.command));
}

bool KeyMapHandleLine(const char *key, char *value) {
  const int n = find_name(key);
  if (n < 0) return false;
  const KeyNameId &k = kKeyNameId[n];
  // A later file that names a binding again replaces the earlier file's keys.
  if (s_key_named[n] && s_key_named[n] != s_pass) key_remove(k.first, k.count);
  s_key_named[n] = s_pass;
  char *cursor = value;
  // A list stops at its last command, while a single command accepts as many keys as the line
  // gives.
  for (int i = 0; cursor && (!is_array(k) || k.count == 0 || i < k.count); ++i) {
    char *item = NextDelim(&cursor, ',');
    // Skipped items still count: "Load = F1,,F3" binds items 0 and 2.
    if (!*item || StringEqualsNoCase(item, "None") || StringEqualsNoCase(item, "(unbound)")) continue;
    const int command = is_array(k) && k.count ? k.first + i : k.first;
    const uint16_t code = parse_key_item(item, command);
    if (code && !KeyMapHash_Add(code, uint16_t(command))) std::fprintf(stderr, "Duplicate key: '%s'\n", item);
  }
  return true;
}

bool GamepadMapHandleLine(const char *key, char *value) {
  const int n = find_name(key);
  if (n < 0) return false;
  const KeyNameId &k = kKeyNameId[n];
  // Names other than the "Controls" lines have no seat of their own and stay on seat 0.
  int seat = 0;
  for (int s = 0; s < kSeats; ++s)
    if (seat_name(s) == n) seat = s;
  if (s_pad_named[n] && s_pad_named[n] != s_pass) joy_remove(seat, k.first, k.count);
  s_pad_named[n] = s_pass;
  ParseGamepadArray(seat, value, k.first, is_array(k) ? k.count : 1);
  return true;
}

void KeyBindingsReset() {
  std::memset(s_key_first, 0, sizeof s_key_first);
  std::memset(s_joy_first, 0, sizeof s_joy_first);
  s_keys = std::vector<KeyEntry>();
  s_joys = std::vector<JoyEntry>();
  std::memset(s_key_named, 0, sizeof s_key_named);
  std::memset(s_pad_named, 0, sizeof s_pad_named);
}

void KeyBindingsBeginFile() { ++s_pass; }

void KeyBindingsComplete(bool pad_hotkeys) {
  // Runs after the files are read: the marks must be final, and keys from the file must be in the
  // map before defaults try for the same code.
  AddDefaultKeys();
  AddDefaultGamepadControls();
  if (pad_hotkeys) add_default_pad_hotkeys();
}

bool ReloadSection(const char *path, const char *header, int section, bool is_gamepad) {
  char *text = ReadWholeFile(path, nullptr);
  if (!text) return false;
  KeyBindingsBeginFile();
  bool inside = false;
  int lineno = 0;
  char *cursor = text;
  for (char *line; (line = NextLineStripComments(&cursor)) != nullptr;) {
    ++lineno;
    if (!*line || line[0] == '!') continue;
    if (line[0] == '[') {
      inside = StringEqualsNoCase(line, header);
      continue;
    }
    if (!inside) continue;
    char *value = SplitKeyValue(line);
    if (!value) continue;
    // These settings share the section but are not bindings, so a reload of the map passes over
    // them.
    if (is_gamepad && (StringEqualsNoCase(line, "EnableGamepad1") || StringEqualsNoCase(line, "EnableGamepad2") ||
                       StringEqualsNoCase(line, "GamepadDeadzone")))
      continue;
    if (!HandleIniConfig(section, line, value)) std::fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, lineno, line);
  }
  std::free(text);
  return true;
}

void ConfigReloadKeyMap(const char *path) {
  if (!path) path = "config.ini";
  std::memset(s_key_first, 0, sizeof s_key_first);
  s_keys.clear();
  // Without this the names from the last load would count as set and get no defaults when the file
  // no longer has them.
  std::memset(s_key_named, 0, sizeof s_key_named);
  ReloadSection(path, "[KeyMap]", kSecKeyMap, false);
  // Read second so that its lines win over those of `path`.
  ReloadSection(ConfigLocalPath(), "[KeyMap]", kSecKeyMap, false);
  AddDefaultKeys();
}

void ConfigReloadGamepadMap(const char *path) {
  if (!path) path = "config.ini";
  std::memset(s_joy_first, 0, sizeof s_joy_first);
  s_joys.clear();
  // The hot-key marks stay: the default hot keys are not added again.
  for (int s = 0; s < kSeats; ++s) s_pad_named[seat_name(s)] = 0;
  ReloadSection(path, "[GamepadMap]", kSecGamepadMap, true);
  ReloadSection(ConfigLocalPath(), "[GamepadMap]", kSecGamepadMap, true);
  AddDefaultGamepadControls();
}

char *ConfigCommandName(int command, char *buffer, size_t size) {
  if (!buffer || !size) return buffer;
  if (command == 0) {
    std::snprintf(buffer, size, "none");
  } else if (command < 0 || command > kCmdLast) {
    std::snprintf(buffer, size, "cmd%d", command);
  } else {
    const KeyNameId &k = kKeyNameId[name_of_command(command)];
    if (k.count == 1) std::snprintf(buffer, size, "%s", k.name);
    else std::snprintf(buffer, size, "%s[%d]", k.name, command - k.first);
  }
  return buffer;
}

bool ConfigKeyMapMigrated() { return s_keymap_migrated; }
void ConfigSetPadSeats(int n) { s_pad_seats = n < 3 ? 2 : n > 8 ? 8 : n; }
int ConfigPadSeats() { return s_pad_seats; }
// Has to be called before files are read, not just before defaults are added, since
// `parse_key_item` moves keys by it.
void ConfigUseStateMenuDefaults() { s_state_menu_defaults = true; }
bool ConfigStateMenuDefaults() { return s_state_menu_defaults; }
void ConfigUseInGameLauncherDefaults() { s_in_game_launcher_defaults = true; }

void KeyBindingsResetSwitches() {
  s_keymap_migrated = false;
  s_state_menu_defaults = false;
  s_in_game_launcher_defaults = false;
  s_pad_seats = 2;
}

bool KeyMapLabelForCommand(int command, char *buffer, size_t size) {
  if (!buffer || !size) return false;
  buffer[0] = 0;
  // Walks the bindings in the order they were added, so the first one with a showable key gives
  // the label.
  for (const KeyEntry &e : s_keys) {
    if (e.command != command) continue;
    const uint32_t low = e.code & 0x1FFu;
    char key[40];
    if (e.code & kKeyBitScancode) {
      const char *name = KeyScancodeName(low);
      if (!name) continue;
      CopyCut(key, sizeof key, name);
    } else if (low > ' ' && low < 0x7F) {
      key[0] = char(low), key[1] = 0;
    } else if (const char *name = KeyScancodeName(low == kc::kReturn ? sc::kReturn : low == kc::kEscape ? sc::kEscape
                                                   : low == kc::kTab ? sc::kTab : low == ' ' ? sc::kSpace : 0)) {
      CopyCut(key, sizeof key, name);
    } else {
      // A key without a label here, such as Backspace, is passed over in favour of a later
      // binding.
      continue;
    }
    // The modifier order is fixed, whatever the file used: "Shift+Ctrl+F1" reads "CTRL+SHIFT+F1".
    std::snprintf(buffer, size, "%s%s%s%s", (e.code & kKeyBitCtrl) ? "CTRL+" : "", (e.code & kKeyBitAlt) ? "ALT+" : "",
                  (e.code & kKeyBitShift) ? "SHIFT+" : "", key);
    for (char *p = buffer; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
    return true;
  }
  return false;
}
