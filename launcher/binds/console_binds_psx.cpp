// The PS1 profile's "keybinds.ini": keyboard keys for the DualShock's
// buttons, five players, a primary and an alternate key per button.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_file.h"
#include "launcher/binds/console_binds.h"
#include "launcher/binds/console_binds_text.h"

namespace {

constexpr int kPlayers = 5;
constexpr int kButtons = 24;

// The position in this list is the button number used by both tables, kPsxDefaults, ps1_only and
// the callers, so a name cannot move on its own. Names stay in lower case because read_file lowers
// a key before looking it up.
const char *const kPsxKbKeyName[kButtons] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square",
    "l1", "l2", "r1", "r2", "l3", "r3", "start", "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right",
};

// SDL scancodes in the order of kPsxKbKeyName. The left stick repeats the D-pad's 82, 81, 80, 79,
// so assigning one of those through rui_psx_binds_set_slot takes it from both inputs. The right
// stick starts at 0, unbound.
const int kPsxDefaults[kButtons] = {82, 81, 80, 79, 4,  22,  27, 29, 20, 8,  26, 21,
                                    23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0,  0};

int s_psx_binds[kPlayers][kButtons];
int s_psx_binds_alt[kPlayers][kButtons];
// load sets this whatever came of the file, so after the first call ensure ignores its path;
// rui_psx_binds_init is what makes the store read again.
bool s_loaded = false;

void defaults_for(int player) {
  for (int b = 0; b < kButtons; ++b) {
    s_psx_binds[player][b] = kPsxDefaults[b];
    s_psx_binds_alt[player][b] = 0;
  }
}

int button_of(const std::string &key) {
  for (int b = 0; b < kButtons; ++b)
    if (key == kPsxKbKeyName[b]) return b;
  return -1;
}

// Buttons no other console's key file has: a file that sets one of them is
// a PS1 file.
bool ps1_only(int button) { return (button >= 4 && button <= 8) || button == 10 || button >= 16; }

// "player" and a decimal number 1..5; -1 for any other header.
int player_of(const std::string &name) {
  // At most six digits get through, so n cannot overflow. "player3" and "player03" both give index
  // 2.
  if (name.compare(0, 6, "player") != 0 || name.size() == 6 || name.size() > 12) return -1;
  int n = 0;
  for (size_t i = 6; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n >= 1 && n <= kPlayers ? n - 1 : -1;
}

// Reads the file over the table; true when it counts as a PS1 file.
bool read_file(const char *path) {
  bool ps1 = false;
  // Keys ahead of the first header, or under a header player_of refuses, are skipped because
  // player is -1.
  int player = -1;
  for (std::string line : console_read_lines(path, 255)) {
    line = console_trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::string name;
    if (console_header_name(line, &name)) {
      player = player_of(name);
      continue;
    }
    size_t eq = line.find('=');
    if (player < 0 || eq == std::string::npos) continue;
    int b = button_of(console_lower(console_trim(line.substr(0, eq))));
    if (b < 0) continue;
    std::string value = line.substr(eq + 1);
    size_t comma = value.find(',');
    std::string primary = console_trim(value.substr(0, comma));
    std::string alt = comma == std::string::npos ? std::string() : console_trim(value.substr(comma + 1));
    // A line replaces both slots: without a comma the alternate becomes 0, and "None" or an
    // unknown name stores 0 over the default. "cross = X, Mouse1" stores 27 and 513.
    s_psx_binds[player][b] = console_key_from_name(primary.c_str(), true);
    s_psx_binds_alt[player][b] = console_key_from_name(alt.c_str(), true);
    ps1 = ps1 || ps1_only(b);
  }
  return ps1;
}

void write_file(const char *path) {
  if (!path || !*path) return;
  std::string out =
      "# Pallisk keyboard bindings: keyboard keys for the DualShock buttons.\n"
      "# Written by the launcher; the game's runtime also reads this file\n"
      "# and writes it again when it is missing or out of date.\n"
      "# Edit it and restart the game, or rebind the keys in the launcher.\n"
      "# Values are SDL key names; use \"None\" to leave an input unbound.\n"
      "\n";
  char line[128];
  for (int p = 0; p < kPlayers; ++p) {
    std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
    out += line;
    for (int b = 0; b < kButtons; ++b) {
      std::string primary = console_key_name(s_psx_binds[p][b], true);
      // An alternate of 0 is left out, and a missing alternate reads back as 0. The longest key
      // has 8 characters, so a pad of 9 lines up the equal signs.
      if (s_psx_binds_alt[p][b] != 0)
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kPsxKbKeyName[b], primary.c_str(),
                      console_key_name(s_psx_binds_alt[p][b], true).c_str());
      else
        std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxKbKeyName[b], primary.c_str());
      out += line;
    }
    out += "\n";
  }
  binds_write_file_atomic(path, out);
}

void load(const char *path) {
  s_loaded = true;
  // Defaults go in first so that a key the file leaves out keeps its own.
  for (int p = 0; p < kPlayers; ++p) defaults_for(p);
  if (!path || !*path) return;
  if (read_file(path)) {
    // A player whose primary keys are all 0 gets the default primaries back, while alternates from
    // the file stay. This happens in memory and reaches the file with the next write.
    for (int p = 0; p < kPlayers; ++p) {
      bool any = false;
      for (int b = 0; b < kButtons; ++b) any = any || s_psx_binds[p][b] != 0;
      if (!any)
        for (int b = 0; b < kButtons; ++b) s_psx_binds[p][b] = kPsxDefaults[b];
    }
    return;
  }
  // Missing, or another console's key file under the same name.
  for (int p = 0; p < kPlayers; ++p) defaults_for(p);
  // The reset just above is needed because read_file may already have stored keys from the other
  // console's file.
  write_file(path);
}

void ensure(const char *path) {
  if (!s_loaded) load(path);
}

bool in_range(int player, int button) { return player >= 0 && player < kPlayers && button >= 0 && button < kButtons; }

}  // namespace

void rui_psx_binds_init(const char *path) { load(path); }

int rui_psx_binds_get(const char *path, int player, int button) { return rui_psx_binds_get_slot(path, player, button, 0); }

void rui_psx_binds_set(const char *path, int player, int button, int code) {
  rui_psx_binds_set_slot(path, player, button, 0, code);
}

int rui_psx_binds_get_slot(const char *path, int player, int button, int slot) {
  ensure(path);
  if (!in_range(player, button)) return 0;
  return slot == 1 ? s_psx_binds_alt[player][button] : s_psx_binds[player][button];
}

void rui_psx_binds_set_slot(const char *path, int player, int button, int slot, int code) {
  ensure(path);
  if (!in_range(player, button) || code < 0) return;
  // Old uses are cleared before the new code is stored, otherwise the new binding would be wiped
  // too. With the defaults, giving square key 82 unbinds up and ls_up of that player and leaves
  // the other players alone.
  if (code != 0) {
    // One key drives at most one input of a player.
    for (int b = 0; b < kButtons; ++b) {
      if (s_psx_binds[player][b] == code) s_psx_binds[player][b] = 0;
      if (s_psx_binds_alt[player][b] == code) s_psx_binds_alt[player][b] = 0;
    }
  }
  (slot == 1 ? s_psx_binds_alt : s_psx_binds)[player][button] = code;
  write_file(path);
}

void rui_psx_binds_save(const char *path) {
  ensure(path);
  write_file(path);
}

void rui_psx_binds_reset(const char *path, int player) {
  ensure(path);
  if (player < 0 || player >= kPlayers) return;
  defaults_for(player);
  write_file(path);
}
