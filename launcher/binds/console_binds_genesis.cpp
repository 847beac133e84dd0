// The Genesis runtime's "settings.ini": the [input.p1] and [input.p2]
// sections of a file that also holds the runtime's other settings, which
// stay as they are.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/binds_file.h"
#include "launcher/binds/console_binds.h"
#include "launcher/binds/console_binds_text.h"

namespace {

// Holds a key code and a pad binding for each of two players' twelve buttons, and translates them
// to and from "key.<name>" and "pad.<name>" lines. Loading fills both players with defaults,
// overlays the lines found under their section headers and writes nothing. A setter or reset
// changes the table, then patches just that player's section into the file's lines. The table is
// loaded once and kept: getters, setters and the reset call ensure first, and only init loads it
// again.
constexpr int kPlayers = 2;
constexpr int kButtons = 12;

struct GenPad {
  int kind;  // 0 none, 1 gamepad button, 2 gamepad axis
  int index;
  int direction;
};

const char *const kGenKeyName[kButtons] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const int kGenDefaultKeyP1[kButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int kGenDefaultKeyP2[kButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const GenPad kGenDefaultPad[kButtons] = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0}, {1, 1, 0},  {1, 0, 0},
                                         {1, 2, 0},  {1, 6, 0},  {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0}};

int s_key[kPlayers][kButtons];
GenPad s_pad[kPlayers][kButtons];
bool s_loaded = false;

void defaults_for(int player) {
  for (int b = 0; b < kButtons; ++b) {
    s_key[player][b] = (player == 0 ? kGenDefaultKeyP1 : kGenDefaultKeyP2)[b];
    s_pad[player][b] = kGenDefaultPad[b];
  }
}

int button_of(const std::string &name) {
  for (int b = 0; b < kButtons; ++b)
    if (name == kGenKeyName[b]) return b;
  return -1;
}

// Text that console_parse_int rejects becomes 0, which unbinds a key but means number 0 in a pad
// binding.
int number_after(const std::string &text, size_t at) {
  int n = 0;
  return console_parse_int(text.c_str() + at, &n) ? n : 0;
}

GenPad pad_of(const std::string &value) {
  if (value.compare(0, 7, "button:") == 0) return {1, number_after(value, 7), 0};
  if (value.compare(0, 5, "axis:") == 0) {
    // The sign is the character after the last colon: in "axis:3:-" that colon is at 6 and
    // value[7] is '-', giving {2, 3, -1}. Without a sign, as in "axis:3", the direction is +1. The
    // number is parsed from "3:-", so the parser has to accept trailing text.
    size_t last = value.rfind(':');
    int direction = last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1;
    return {2, number_after(value, 5), direction};
  }
  return {0, 0, 0};
}

void read_file(const char *path) {
  int player = -1;
  for (std::string line : console_read_lines(path, 511)) {
    line = console_trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::string name;
    if (console_header_name(line, &name)) {
      // Any other header sets player to -1, so lines in the runtime's own sections are skipped
      // even if they start with "key." or "pad.".
      player = name == "input.p1" ? 0 : name == "input.p2" ? 1 : -1;
      continue;
    }
    size_t eq = line.find('=');
    if (player < 0 || eq == std::string::npos) continue;
    std::string key = console_trim(line.substr(0, eq));
    std::string value = console_trim(line.substr(eq + 1));
    if (key.compare(0, 4, "key.") == 0) {
      int b = button_of(key.substr(4));
      if (b >= 0) s_key[player][b] = number_after(value, 0);
    } else if (key.compare(0, 4, "pad.") == 0) {
      int b = button_of(key.substr(4));
      if (b >= 0) s_pad[player][b] = pad_of(value);
    }
  }
}

// Inverse of pad_of, so the two must change together: {1, 11, 0} becomes "button:11" and {2, 3,
// -1} becomes "axis:3:-".
std::string pad_field(const GenPad &pad) {
  char text[48];
  if (pad.kind == 1)
    std::snprintf(text, sizeof text, "button:%d", pad.index);
  else if (pad.kind == 2)
    std::snprintf(text, sizeof text, "axis:%d:%c", pad.index, pad.direction < 0 ? '-' : '+');
  else
    return "none";
  return text;
}

bool is_blank(const std::string &line) { return console_skip_blanks(line, 0) == line.size(); }

bool is_header(const std::string &line) {
  size_t i = console_skip_blanks(line, 0);
  return i < line.size() && line[i] == '[';
}

// Writes all 24 entries of one player, keys then pads; keys[e] names the line that entries[e]
// replaces. The other player's section is not touched.
void write_player(const char *path, int player) {
  if (!path || !*path) return;
  std::vector<std::string> keys, entries;
  char text[96];
  for (int b = 0; b < kButtons; ++b) {
    keys.push_back(std::string("key.") + kGenKeyName[b]);
    std::snprintf(text, sizeof text, "key.%s = %d", kGenKeyName[b], s_key[player][b]);
    entries.push_back(text);
  }
  for (int b = 0; b < kButtons; ++b) {
    keys.push_back(std::string("pad.") + kGenKeyName[b]);
    std::snprintf(text, sizeof text, "pad.%s = %s", kGenKeyName[b], pad_field(s_pad[player][b]).c_str());
    entries.push_back(text);
  }
  const std::string header = "[input.p" + std::to_string(player + 1) + "]";

  std::vector<std::string> lines = console_file_lines(path, nullptr);
  // lines.size() stands for "not found", and the loop stops at the first match. Only the header's
  // own length is compared, so text after the closing bracket does not prevent a match.
  size_t head = lines.size();
  for (size_t i = 0; i < lines.size() && head == lines.size(); ++i)
    if (lines[i].compare(console_skip_blanks(lines[i], 0), header.size(), header) == 0) head = i;
  if (head == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    lines.insert(lines.end(), entries.begin(), entries.end());
  } else {
    for (size_t e = 0; e < entries.size(); ++e) {
      // The section's bounds are found again for each entry, since an insertion moves all that
      // follows. With the header at 4, filled lines at 5 and 6, a blank at 7 and the next header
      // at 8, end is 8 and after is 7: a new entry goes above the blank line that separates the
      // sections.
      size_t end = head + 1;
      while (end < lines.size() && !is_header(lines[end])) ++end;
      size_t hit = end, after = head + 1;
      for (size_t i = head + 1; i < end; ++i) {
        if (hit == end && console_key_line(lines[i], console_skip_blanks(lines[i], 0), keys[e])) hit = i;
        if (!is_blank(lines[i])) after = i + 1;
      }
      if (hit < end)
        lines[hit] = entries[e];
      else
        lines.insert(lines.begin() + static_cast<long>(after), entries[e]);
    }
  }
  binds_write_file_atomic(path, console_join_lines(lines));
}

void load(const char *path) {
  s_loaded = true;
  defaults_for(0);
  defaults_for(1);
  if (path && *path) read_file(path);
}

void ensure(const char *path) {
  if (!s_loaded) load(path);
}

bool in_range(int player, int button) { return player >= 0 && player < kPlayers && button >= 0 && button < kButtons; }

}  // namespace

void rui_genesis_binds_init(const char *path) { load(path); }

int rui_genesis_binds_get_key(const char *path, int player, int button) {
  ensure(path);
  return in_range(player, button) ? s_key[player][button] : 0;
}

void rui_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out, int *index_out,
                               int *direction_out) {
  ensure(path);
  GenPad pad = in_range(player, button) ? s_pad[player][button] : GenPad{0, 0, 0};
  if (kind_out) *kind_out = pad.kind;
  if (index_out) *index_out = pad.index;
  if (direction_out) *direction_out = pad.direction;
}

void rui_genesis_binds_set_key(const char *path, int player, int button, int code) {
  ensure(path);
  if (!in_range(player, button) || code < 0) return;
  s_key[player][button] = code;
  write_player(path, player);
}

void rui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int direction) {
  ensure(path);
  if (!in_range(player, button) || kind < 0 || kind > 2) return;
  // Each kind has one fixed shape, the same as pad_of gives on a reload: all zeros for none,
  // direction 0 for a button, and -1 or +1 for an axis, where a direction of 0 counts as +1.
  if (kind == 0)
    s_pad[player][button] = {0, 0, 0};
  else
    s_pad[player][button] = {kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  write_player(path, player);
}

void rui_genesis_binds_reset(const char *path, int player) {
  ensure(path);
  if (player < 0 || player >= kPlayers) return;
  defaults_for(player);
  write_player(path, player);
}
