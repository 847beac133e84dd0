/*
 * Holds the keys of two players in one table and keeps that table in an INI file.
 * zazuroui_keybinds_init fixes the path, then reads the file over the table or writes the table
 * out when there is no file. Before that call the getters answer with the built-in defaults, and a
 * save goes to the working folder. The setters change memory alone, and write_file renders the
 * whole table again. zazuroui_keybinds_read_player checks the table against a keyboard state and
 * returns a button mask.
 */
#include "launcher/binds/keybinds_store.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/key_names.h"
#include "launcher/binds/binds_file.h"

namespace {

// This order is the index into keys, the public button number and what kBitButton points into, so
// a change here needs one there.
const char *const s_buttons[kKeybindsStoreButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                      "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};

const ZazuroKeybindPlayer s_default_binds[2] = {
    {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}},
    {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}},
};
ZazuroKeybindPlayer s_binds[2] = {s_default_binds[0], s_default_binds[1]};
char s_ini_path[512] = "";

// A write consists of this text and the two player sections, so comments and other sections in an
// edited file are not carried over.
const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

int record_of(int player) { return player == 2 ? 1 : 0; }

const char *path_or_default() { return s_ini_path[0] ? s_ini_path : "keybinds.ini"; }

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const char *p, size_t n) {
  while (n && space(*p)) ++p, --n;
  while (n && space(p[n - 1])) --n;
  return std::string(p, n);
}

void read_text(const char *text, size_t len) {
  // Key lines are skipped until a player header is seen, and again after a header with another
  // name. The match is exact, so "[Player1]" does not open player 1's section.
  int record = -1;
  binds_for_each_line(text, len, [&](const char *start, size_t n) {
    // Lines are read 255 characters at most; the rest of a longer line is
    // dropped rather than read as a line of its own.
    if (n > 255) n = 255;
    const std::string line = trim(start, n);
    if (line.empty() || line[0] == '#' || line[0] == ';') return true;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      record = name == "player1" ? 0 : name == "player2" ? 1 : -1;
      return true;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || record < 0) return true;
    std::string key = trim(line.data(), eq);
    for (char &c : key)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    for (int b = 0; b < kKeybindsStoreButtons; ++b) {
      if (key != s_buttons[b]) continue;
      const std::string value = trim(line.data() + eq + 1, line.size() - eq - 1);
      // "Start = Return" stores 40 at index 6. "None" or an unknown name stores 0, which also
      // replaces a default.
      s_binds[record].keys[b] = zazuroui_keybinds_key_code(value.c_str());
      break;
    }
    return true;
  });
}

bool write_file() {
  std::string out = kHeader;
  write_player_section(out, "player1", s_binds[0]);
  write_player_section(out, "player2", s_binds[1]);
  if (!binds_write_file_atomic(path_or_default(), out)) return false;
  std::printf("[Keybinds] Wrote %s\n", path_or_default());
  return true;
}

}  // namespace

uint32_t zazuroui_keybinds_key_code(const char *name) {
  if (!name || !*name) return 0;
  if (const uint32_t code = KeyScancodeFromName(name)) return code;
  static const struct {
    const char *alias;
    uint32_t code;
  } kAliases[] = {
      {"enter", 40},  {"return", 40},    {"tab", 43},  {"space", 44},  {"lshift", 225},    {"rshift", 229},
      {"lctrl", 224}, {"rctrl", 228},    {"esc", 41},  {"escape", 41}, {"backslash", 49}, {"backspace", 42},
  };
  // The longest alias has 9 characters, so a name long enough to be cut here cannot match one.
  char lowered[32];
  size_t n = 0;
  for (; n < 31 && name[n]; ++n) lowered[n] = (name[n] >= 'A' && name[n] <= 'Z') ? char(name[n] + 32) : name[n];
  lowered[n] = '\0';
  for (const auto &a : kAliases)
    if (std::strcmp(lowered, a.alias) == 0) return a.code;
  return 0;
}

int zazuroui_keybinds_init(const char *path) {
  std::strcpy(s_ini_path, "keybinds.ini");
  if (path && *path) {
    const char *slash = nullptr;
    for (const char *p = path; *p; ++p)
      if (*p == '/' || *p == '\\') slash = p;
    // At most 497 characters may precede the separator: with the separator, the 12 characters of
    // the file name and the NUL that makes 511 of the 512 bytes. A longer folder leaves the
    // working-folder name in place.
    if (slash && slash - path < 498) {
      const size_t folder = size_t(slash - path) + 1;
      std::memcpy(s_ini_path, path, folder);
      std::strcpy(s_ini_path + folder, "keybinds.ini");
    }
  }
  size_t len = 0;
  // The table is not reset first, so a second init keeps the current key of a button the new file
  // does not set.
  if (char *text = read_whole(s_ini_path, &len)) {
    read_text(text, len);
    std::free(text);
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
    return 1;
  }
  // A file that is there but cannot be read is not replaced.
  struct stat st;
  if (stat(s_ini_path, &st) == 0) return 0;
  return write_file() ? 1 : 0;
}

// The pointer leads to the live table of two records, so later changes show through it.
const ZazuroKeybindPlayer *zazuroui_keybinds_get() { return s_binds; }

int zazuroui_keybinds_button_count() { return kKeybindsStoreButtons; }

const char *zazuroui_keybinds_button_name(int i) {
  return (i >= 0 && i < kKeybindsStoreButtons) ? s_buttons[i] : "?";
}

uint32_t zazuroui_keybinds_get_button(int player, int i) {
  return (i >= 0 && i < kKeybindsStoreButtons) ? s_binds[record_of(player)].keys[i] : 0;
}

// Unlike the PS1 store, this does not take the key away from another button, so one key can press
// several.
void zazuroui_keybinds_set_button(int player, int i, uint32_t code) {
  if (i >= 0 && i < kKeybindsStoreButtons) s_binds[record_of(player)].keys[i] = code;
}

void zazuroui_keybinds_reset_player(int player) {
  s_binds[record_of(player)] = s_default_binds[record_of(player)];
}

void zazuroui_keybinds_save() { write_file(); }

uint32_t zazuroui_keybinds_read_player(const uint8_t *key_state, int player) {
  if (!key_state) return 0;
  // Bit n of the mask comes from button kBitButton[n] of the record.
  static const int kBitButton[12] = {5, 4, 2, 0, 11, 10, 9, 8, 6, 7, 3, 1};
  const ZazuroKeybindPlayer &r = s_binds[record_of(player)];
  uint32_t mask = 0;
  for (int bit = 0; bit < 12; ++bit) {
    const uint32_t code = r.keys[kBitButton[bit]];
    // Scancode 0 means unbound, and the limit keeps the index inside the 512 entries key_state
    // must have. Bit 0 takes index 5, "r", so with the defaults holding scancode 25 sets mask bit
    // 0.
    if (code && code < 512 && key_state[code]) mask |= 1u << bit;
  }
  return mask;
}

void write_player_section(std::string &out, const char *name, const ZazuroKeybindPlayer &record) {
  char line[96];
  std::snprintf(line, sizeof line, "[%s]\n", name ? name : "");
  out += line;
  for (int b = 0; b < kKeybindsStoreButtons; ++b) {
    const uint32_t code = record.keys[b];
    // A code without a name is written as "None" and so reads back as 0.
    const char *key_name = code ? KeyScancodeName(code) : nullptr;
    std::snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[b], key_name && *key_name ? key_name : "None");
    out += line;
  }
  out += '\n';
}
