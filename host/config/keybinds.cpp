/*
 * Keeps a table of key or mouse codes per player and button and turns the current keyboard and
 * mouse state into SNES button words. Loading fills the table with defaults first and then lays
 * the file's lines over it, or writes a new file when none can be read. Saving builds the text
 * from the table and replaces the file in one step. The table, the file path and the marks for
 * named sections are shared static state, so a load has to come before the reads; until then the
 * buttons are unbound.
 */
#include "host/config/keybinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config/config_text.h"
#include "host/config/config_writer.h"
#include "host/config/key_codes.h"
#include "host/config/key_names.h"

const char kKeybindsHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

namespace {

// The index in this list is the button number; `kButtonBits` and `kDefaultBinds` have to keep the
// same order.
const char *const kButtonNames[kKeybindButtons] = {"a",     "b",      "x",  "y",    "l",    "r",
                                                   "start", "select", "up", "down", "left", "right"};
const uint16_t kButtonBits[kKeybindButtons] = {0x100, 0x001, 0x200, 0x002, 0x400, 0x800,
                                               0x008, 0x004, 0x010, 0x020, 0x040, 0x080};

// Players 1 and 2 share these; 3-8 start unbound.
const uint32_t kDefaultBinds[kKeybindButtons] = {
    sc::kA + ('x' - 'a'), sc::kA + ('z' - 'a'), sc::kA + ('s' - 'a'), sc::kA + ('a' - 'a'),
    sc::kA + ('c' - 'a'), sc::kA + ('v' - 'a'), sc::kReturn,          sc::kRShift,
    sc::kUp,              sc::kDown,            sc::kLeft,            sc::kRight,
};

uint32_t s_binds[kKeybindPlayers][kKeybindButtons];
uint8_t s_extra_named;  // bit p - 3 for players 3-8 whose section the file had
std::string s_ini_path;

struct Word {
  const char *word;
  uint32_t code;
};
// Spellings accepted beside SDL's own. They must be lower-case, since the value is lowered before
// an exact compare; "backslash" needs its row because SDL names that key by the character itself.
const Word kWords[] = {
    {"mouse1", 513}, {"mouse2", 514}, {"mouse3", 515},   {"mouse4", 516},    {"mouse5", 517},
    {"enter", 40},   {"return", 40},  {"tab", 43},       {"space", 44},      {"lshift", 225},
    {"rshift", 229}, {"lctrl", 224},  {"rctrl", 228},    {"backslash", 49},  {"esc", 41},
    {"escape", 41},  {"backspace", 42},
};

// Numbers outside 2 to 8 fall back to player 1, whereas `read_word` gives a player outside 1 to 8
// no buttons.
int player_index(int player) { return (player >= 2 && player <= kKeybindPlayers) ? player - 1 : 0; }

void load_defaults() {
  std::memset(s_binds, 0, sizeof s_binds);
  std::memcpy(s_binds[0], kDefaultBinds, sizeof kDefaultBinds);
  std::memcpy(s_binds[1], kDefaultBinds, sizeof kDefaultBinds);
  s_extra_named = 0;
}

std::string trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string code_name(uint32_t code);

// A value that names no key: said with its line, and the button keeps its
// default instead of silently going unbound.
uint32_t value_or_default(const std::string &value, int player, int button, int line) {
  const uint32_t code = keybinds_parse_value(value.c_str());
  // Code 0 is a legal outcome for an empty value or "None", which unbind the button; other
  // unresolved text is treated as a mistake.
  if (code || value.empty() || StringEqualsNoCase(value.c_str(), "None")) return code;
  const uint32_t fallback = player < 2 ? kDefaultBinds[button] : 0;
  std::fprintf(stderr, "[Keybinds] %s:%d: unknown key '%s' for %s; keeping its default (%s)\n", s_ini_path.c_str(),
               line, value.c_str(), kButtonNames[button], code_name(fallback).c_str());
  return fallback;
}

void read_text(const char *text, size_t size) {
  int player = -1;
  int number = 0;
  size_t pos = 0;
  while (pos < size) {
    number++;
    const char *start = text + pos;
    // The search is bounded by the bytes left, so a last line without a newline still counts.
    const char *nl = static_cast<const char *>(std::memchr(start, '\n', size - pos));
    const size_t len = nl ? size_t(nl - start) : size - pos;
    pos += len + (nl ? 1 : 0);
    const std::string line = trim(std::string(start, len));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Cleared before the name is checked, so that keys below an unknown section are ignored
      // instead of landing in the player above.
      player = -1;
      const size_t close = line.find(']');
      // For "[player3]" the closing bracket is at 8, and 7 characters from position 1 give
      // "player3".
      const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '8') {
        player = name[6] - '1';
        // Remembers the section even if its buttons are all unbound; player 3 has index 2 and
        // takes bit 0.
        if (player >= 2) s_extra_named |= uint8_t(1u << (player - 2));
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || player < 0) continue;
    const std::string key = trim(line.substr(0, eq));
    for (int b = 0; b < kKeybindButtons; ++b) {
      if (StringEqualsNoCase(key.c_str(), kButtonNames[b])) {
        s_binds[player][b] = value_or_default(trim(line.substr(eq + 1)), player, b, number);
        break;
      }
    }
  }
}

std::string code_name(uint32_t code) {
  if (code >= kKeybindMouse1 && code < kKeybindMouse1 + 5) return "Mouse" + std::to_string(code - kKeybindMouse1 + 1);
  const char *name = code ? KeyScancodeName(code) : nullptr;
  return name ? name : "None";
}

void write_player_section(std::string &out, const char *name, const uint32_t *binds) {
  out += '[';
  out += name;
  out += "]\n";
  for (int b = 0; b < kKeybindButtons; ++b) {
    char line[64];
    std::snprintf(line, sizeof line, "%-7s = ", kButtonNames[b]);
    out += line;
    out += code_name(binds[b]);
    out += '\n';
  }
  out += '\n';
}

uint16_t read_word(const uint8_t *keyboard, uint32_t mouse_mask, int player) {
  if (player < 1 || player > kKeybindPlayers) return 0;
  uint16_t word = 0;
  for (int b = 0; b < kKeybindButtons; ++b) {
    const uint32_t code = s_binds[player - 1][b];
    bool down = false;
    // Scancodes index the keyboard state directly, so the caller's array must reach the highest
    // bound scancode; code 512 falls in neither range and stays up.
    if (code >= 1 && code < sc::kCount) down = keyboard && keyboard[code];
    else if (code >= kKeybindMouse1 && code < kKeybindMouse1 + 5) down = (mouse_mask >> (code - kKeybindMouse1)) & 1;
    if (down) word |= kButtonBits[b];
  }
  return word;
}

}  // namespace

uint32_t keybinds_parse_value(const char *value) {
  // SDL's names are tried first, and the extra words only get what they leave unresolved.
  if (const uint32_t scancode = KeyScancodeFromName(value)) return scancode;
  char lowered[32];
  CopyCut(lowered, sizeof lowered, value);
  for (char *p = lowered; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
  for (const Word &w : kWords)
    if (std::strcmp(lowered, w.word) == 0) return w.code;
  return 0;
}

void keybinds_init(const char *executable_path) {
  std::string path = "keybinds.ini";
  if (executable_path) {
    const char *slash = nullptr;
    for (const char *p = executable_path; *p; ++p)
      if (*p == '/' || *p == '\\') slash = p;
    // Keeps the path through its last separator, so "/games/snes" gives "/games/keybinds.ini"; a
    // directory part over the limit falls back to the working directory.
    if (slash && slash - executable_path <= 497) path = std::string(executable_path, slash + 1) + "keybinds.ini";
  }
  keybinds_load(path.c_str());
}

void keybinds_load(const char *path) {
  // Set before reading, because the warnings and the default file both use this path.
  s_ini_path = path ? path : "keybinds.ini";
  // Buttons the file leaves out keep these values.
  load_defaults();
  size_t size = 0;
  char *text = ReadWholeFile(s_ini_path.c_str(), &size);
  if (!text) {
    write_defaults();
    return;
  }
  read_text(text, size);
  std::free(text);
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

const char *keybinds_path() { return s_ini_path.c_str(); }

bool keybinds_save() {
  if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
  std::string out = kKeybindsHeader;
  for (int p = 0; p < kKeybindPlayers; ++p) {
    // Players 1 and 2 are written in any case; a later player needs a binding or a section that
    // the file already had, so a section full of "None" survives a save.
    bool any = p < 2 || ((s_extra_named >> (p - 2)) & 1);
    for (int b = 0; b < kKeybindButtons && !any; ++b) any = s_binds[p][b] != 0;
    if (!any) continue;
    char name[16];
    std::snprintf(name, sizeof name, "player%d", p + 1);
    write_player_section(out, name, s_binds[p]);
  }
  return ConfigWriteFileAtomic(s_ini_path.c_str(), out.data(), out.size());
}

bool write_defaults() {
  if (!keybinds_save()) return false;
  std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
  return true;
}

uint16_t keybinds_read_player_desktop(const uint8_t *keyboard, uint32_t mouse_mask, int player) {
  return read_word(keyboard, mouse_mask, player);
}

// Passes an empty mouse mask, so buttons bound to the mouse read as up.
uint16_t keybinds_read_player_runner(const uint8_t *keyboard, int player) { return read_word(keyboard, 0, player); }

uint16_t keybinds_read_player(const uint8_t *keyboard, int player) {
  const uint16_t w = read_word(keyboard, 0, player);
  // Input-word bits B Y Select Start Up Down Left Right A X L R become
  // bits 11 down to 0.
  uint16_t out = 0;
  // Mirrors the twelve bits: A is 0x100, bit 8, and moves to bit 3.
  for (int i = 0; i < 12; ++i)
    if (w & (1u << i)) out |= uint16_t(1u << (11 - i));
  return out;
}

// Points at the live table, so later loads and edits show through it.
const uint32_t *keybinds_get() { return s_binds[0]; }
int keybinds_button_count() { return kKeybindButtons; }
const char *keybinds_button_name(int button) {
  return (button >= 0 && button < kKeybindButtons) ? kButtonNames[button] : "?";
}
uint32_t keybinds_get_button(int player, int button) {
  return (button >= 0 && button < kKeybindButtons) ? s_binds[player_index(player)][button] : 0;
}
// Changes memory only; `keybinds_save` has to follow for the file to change.
void keybinds_set_button(int player, int button, uint32_t code) {
  if (button >= 0 && button < kKeybindButtons) s_binds[player_index(player)][button] = code;
}
void keybinds_reset_player(int player) {
  const int p = player_index(player);
  // Players 3 to 8 have no default keys, so a reset unbinds them.
  if (p < 2) std::memcpy(s_binds[p], kDefaultBinds, sizeof kDefaultBinds);
  else std::memset(s_binds[p], 0, sizeof s_binds[p]);
}

bool keybinds_button_label(int player, int button, char *buffer, size_t size) {
  if (!buffer || !size) return false;
  buffer[0] = 0;
  const uint32_t code = keybinds_get_button(player, button);
  if (!code) return false;
  CopyCut(buffer, size, code_name(code).c_str());
  for (char *p = buffer; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
  return true;
}
