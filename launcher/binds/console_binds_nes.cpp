// The NES runtime's "keybinds.ini": two players' keys, the zapper switches
// and the camera keys. Single-key edits keep the rest of the file, which
// also holds the runtime's own gamepad sections.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "launcher/binds/binds_file.h"
#include "launcher/binds/config_ini.h"
#include "launcher/binds/console_binds.h"
#include "launcher/binds/console_binds_text.h"

namespace {

// Holds two players' keys, two zapper switches and twelve camera keys, with the keys kept in the
// file as names rather than numbers. Loading sets the defaults, then either creates a complete
// file or reads the existing one and adds the camera lines it lacks, so even a getter's first call
// can write to disk. Setters and resets change memory first and then hand single values to
// launcher_ini_kv_write. The gamepad sections are written into a newly created file and otherwise
// passed over.
constexpr int kPlayers = 2;
constexpr int kButtons = 8;
constexpr int kCameraKeys = 12;

const char *const kNesKbKeyName[kButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kNesDefaultsP1[kButtons] = {82, 81, 80, 79, 29, 27, 40, 49};
const int kNesDefaultsP2[kButtons] = {26, 22, 4, 7, 14, 15, 49, 229};
const char *const kNesCameraKeyName[kCameraKeys] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out", "sprite_smaller", "sprite_larger", "reset", "toggle"};
const int kNesCameraDefaults[kCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The order the created file lists a player's keys in.
const int kFileOrder[kButtons] = {4, 5, 7, 6, 0, 1, 2, 3};

int s_nes_binds[kPlayers][kButtons];
int s_nes_camera_binds[kCameraKeys];
bool s_nes_camera_seen[kCameraKeys];
bool s_zapper_mouse = true;
bool s_zapper_crosshair = true;
bool s_loaded = false;

// Any player but 0 gets the second table, so callers check the range before asking.
const int *defaults_of(int player) { return player == 0 ? kNesDefaultsP1 : kNesDefaultsP2; }

std::string section_of(int player) { return "player" + std::to_string(player + 1); }

void add_line(std::string &out, const char *key, int code) {
  out += key;
  out += " = ";
  out += console_key_name(code, false);
  out += '\n';
}

void write_new_file(const char *path) {
  std::string out =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  for (int p = 0; p < kPlayers; ++p) {
    out += '[';
    out += section_of(p);
    out += "]\n";
    // kFileOrder starts with 4, 5, 7, 6, so a, b, select and start come before the four
    // directions. Only the order of lines differs; b still indexes the names and the table.
    for (int b : kFileOrder) add_line(out, kNesKbKeyName[b], s_nes_binds[p][b]);
    out += "\n";
  }
  out += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  out += std::string("mouse = ") + (s_zapper_mouse ? "true" : "false") + "\n";
  out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  out += std::string("crosshair = ") + (s_zapper_crosshair ? "true" : "false") + "\n\n";
  out += "[camera]\n"
         "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int k = 0; k < kCameraKeys; ++k)
    add_line(out, kNesCameraKeyName[k], s_nes_camera_binds[k]);
  out += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
  for (int p = 1; p <= kPlayers; ++p) {
    out += "[gamepad";
    out += std::to_string(p);
    out += "]\n";
    // These values are fixed text with no counterpart in memory: read_file ignores the gamepad
    // sections, and no operation here changes them.
    out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
           "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
  }
  binds_write_file_atomic(path, out);
}

int index_of(const char *const *names, int count, const std::string &text) {
  for (int i = 0; i < count; ++i)
    if (text == names[i]) return i;
  return -1;
}

// Every other text counts as false, so "on" or an empty value switches the option off. A missing
// line keeps the default of true, because this is then not called.
bool flag_of(const std::string &value) {
  std::string v = console_lower(value);
  return v == "1" || v == "yes" || v == "true";
}

void read_file(const char *path) {
  enum { kNone, kPlayer1, kPlayer2, kZapper, kCamera } part = kNone;
  for (std::string line : console_read_lines(path, 255)) {
    line = console_trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::string name;
    if (console_header_name(line, &name)) {
      // An unknown section becomes kNone and its lines are skipped. Without that, "a = a,b" under
      // a gamepad header would be taken for a key binding.
      part = name == "player1" ? kPlayer1 : name == "player2" ? kPlayer2 : name == "zapper" ? kZapper
             : name == "camera" ? kCamera : kNone;
      continue;
    }
    size_t eq = line.find('=');
    if (part == kNone || eq == std::string::npos) continue;
    std::string key = console_lower(console_trim(line.substr(0, eq)));
    std::string value = console_trim(line.substr(eq + 1));
    if (part == kPlayer1 || part == kPlayer2) {
      int b = index_of(kNesKbKeyName, kButtons, key);
      if (b >= 0) s_nes_binds[part == kPlayer1 ? 0 : 1][b] = console_key_from_name(value.c_str(), false);
    } else if (part == kZapper) {
      if (key == "mouse") s_zapper_mouse = flag_of(value);
      if (key == "crosshair") s_zapper_crosshair = flag_of(value);
    } else {
      int k = index_of(kNesCameraKeyName, kCameraKeys, key);
      if (k >= 0) {
        s_nes_camera_binds[k] = console_key_from_name(value.c_str(), false);
        // Marked whatever the value says, so load can tell a key that has a line from one that is
        // absent, and does not write a default over a key the user has unbound.
        s_nes_camera_seen[k] = true;
      }
    }
  }
}

void write_key(const char *path, const std::string &section, const char *key, int code) {
  // Without a path the caller's change to the table stands and nothing is written.
  if (!path || !*path) return;
  launcher_ini_kv_write(path, section.c_str(), key, console_key_name(code, false).c_str());
}

void load(const char *path) {
  s_loaded = true;
  for (int p = 0; p < kPlayers; ++p)
    for (int b = 0; b < kButtons; ++b) s_nes_binds[p][b] = defaults_of(p)[b];
  for (int k = 0; k < kCameraKeys; ++k) {
    s_nes_camera_binds[k] = kNesCameraDefaults[k];
    // Cleared on every load, since init can run again with another file; marks left from the first
    // would hide the camera keys that the second lacks.
    s_nes_camera_seen[k] = false;
  }
  s_zapper_mouse = s_zapper_crosshair = true;
  if (!path || !*path) return;
  struct stat st;
  // The new file is written from the defaults just set, so there is nothing to read back.
  if (stat(path, &st) != 0) {
    write_new_file(path);
    return;
  }
  read_file(path);
  // Files from before the camera keys existed get them, so they can be edited.
  for (int k = 0; k < kCameraKeys; ++k)
    if (!s_nes_camera_seen[k]) write_key(path, "camera", kNesCameraKeyName[k], s_nes_camera_binds[k]);
}

// Only the first call's path is loaded. Later calls with another path see the same table, and
// setters write to that path.
void ensure(const char *path) {
  if (!s_loaded) load(path);
}

bool in_range(int player, int button) { return player >= 0 && player < kPlayers && button >= 0 && button < kButtons; }

}  // namespace

void rui_nes_binds_init(const char *path) { load(path); }

int rui_nes_binds_get(const char *path, int player, int button) {
  ensure(path);
  return in_range(player, button) ? s_nes_binds[player][button] : 0;
}

void rui_nes_binds_set(const char *path, int player, int button, int code) {
  ensure(path);
  if (!in_range(player, button) || code < 0) return;
  s_nes_binds[player][button] = code;
  write_key(path, section_of(player), kNesKbKeyName[button], code);
}

void rui_nes_binds_reset(const char *path, int player) {
  ensure(path);
  if (player < 0 || player >= kPlayers) return;
  for (int b = 0; b < kButtons; ++b) s_nes_binds[player][b] = defaults_of(player)[b];
  // Writes the eight keys one by one instead of calling write_new_file, which would replace the
  // gamepad sections with their stock text.
  for (int b = 0; b < kButtons; ++b) write_key(path, section_of(player), kNesKbKeyName[b], s_nes_binds[player][b]);
}

void rui_nes_zapper_get(const char *path, bool *mouse_out, bool *crosshair_out) {
  ensure(path);
  if (mouse_out) *mouse_out = s_zapper_mouse;
  if (crosshair_out) *crosshair_out = s_zapper_crosshair;
}

void rui_nes_zapper_set(const char *path, bool mouse, bool crosshair) {
  ensure(path);
  s_zapper_mouse = mouse;
  s_zapper_crosshair = crosshair;
  // The switches are stored as "true" or "false", not as key names, so they bypass write_key and
  // need their own check for an empty path. Both are written even if one has changed.
  if (!path || !*path) return;
  launcher_ini_kv_write(path, "zapper", "mouse", mouse ? "true" : "false");
  launcher_ini_kv_write(path, "zapper", "crosshair", crosshair ? "true" : "false");
}

int rui_nes_camera_bind_get(const char *path, int key) {
  ensure(path);
  return key >= 0 && key < kCameraKeys ? s_nes_camera_binds[key] : 0;
}

// Here key is a position in kNesCameraKeyName, from 0 for look_up to 11 for toggle, while code is
// the scancode. The same code may sit on several keys, as no other holder is cleared.
void rui_nes_camera_bind_set(const char *path, int key, int code) {
  ensure(path);
  if (key < 0 || key >= kCameraKeys || code < 0) return;
  s_nes_camera_binds[key] = code;
  write_key(path, "camera", kNesCameraKeyName[key], code);
}

void rui_nes_camera_bind_reset(const char *path) {
  ensure(path);
  for (int k = 0; k < kCameraKeys; ++k) s_nes_camera_binds[k] = kNesCameraDefaults[k];
  for (int k = 0; k < kCameraKeys; ++k) write_key(path, "camera", kNesCameraKeyName[k], s_nes_camera_binds[k]);
}
