// The N64 runtime's "input.cfg": a keyboard map and one controller map
// shared by every gamepad, two entries per input.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/config/key_names.h"
#include "launcher/binds/binds_file.h"
#include "launcher/binds/console_binds.h"
#include "launcher/binds/console_binds_text.h"

namespace {

// Stores two entries for each of 18 inputs on a keyboard and on a controller, and converts them to
// the file's text fields and to labels for display. Loading copies the defaults, then applies the
// lines it can parse. A setter or reset changes the table and regenerates the complete file from
// it, so comments and unknown lines in an existing file are not carried over. Once loaded, the
// table is what counts: later calls do not reread the file, and init is the way to pick up outside
// changes.
constexpr int kDevices = 2;
constexpr int kInputs = 18;
constexpr int kKinds = 8;

struct N64Entry {
  int kind;
  int value;
};

const char *const kN64InputKey[kInputs] = {
    "A",         "B",          "Z",    "START", "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",
    "R",         "C_UP",       "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP", "STICK_DOWN", "STICK_LEFT",
    "STICK_RIGHT",
};
const char *const kDeviceName[kDevices] = {"kb", "pad"};
// Field texts by kind; kind 0 is "none".
const char *const kKindText[kKinds] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// The value is -1 because 0 is a real button or axis number.
constexpr N64Entry kNone = {0, -1};
constexpr N64Entry key(int code) { return {1, code}; }
constexpr N64Entry button(int n) { return {2, n}; }
constexpr N64Entry axis_pos(int n) { return {3, n}; }
constexpr N64Entry axis_neg(int n) { return {4, n}; }

const N64Entry kN64DefaultsKb[kInputs][2] = {
    {key(27), kNone},   {key(29), kNone},  {key(225), key(44)}, {key(40), key(88)}, {key(82), kNone},
    {key(81), kNone},   {key(80), kNone},  {key(79), kNone},    {key(20), kNone},   {key(8), kNone},
    {key(12), kNone},   {key(14), kNone},  {key(13), kNone},    {key(15), kNone},   {key(26), kNone},
    {key(22), kNone},   {key(4), kNone},   {key(7), kNone},
};
const N64Entry kN64DefaultsPad[kInputs][2] = {
    {button(0), kNone},    {button(1), kNone},    {axis_pos(4), axis_pos(5)}, {button(6), kNone},
    {button(11), kNone},   {button(12), kNone},   {button(13), kNone},        {button(14), kNone},
    {button(9), kNone},    {button(10), kNone},   {axis_neg(3), kNone},       {axis_pos(3), kNone},
    {axis_neg(2), kNone},  {axis_pos(2), kNone},  {axis_neg(1), kNone},       {axis_pos(1), kNone},
    {axis_neg(0), kNone},  {axis_pos(0), kNone},
};

N64Entry s_n64_binds[kDevices][kInputs][2];
bool s_loaded = false;

void defaults_for(int device) {
  // A pointer to rows of two entries, so table[i][x] indexes either default table the same way.
  // Any device but 0 takes the controller's, so callers check the range first.
  const N64Entry(*table)[2] = device == 0 ? kN64DefaultsKb : kN64DefaultsPad;
  for (int i = 0; i < kInputs; ++i)
    for (int x = 0; x < 2; ++x) s_n64_binds[device][i][x] = table[i][x];
}

int index_of(const char *const *names, int count, const std::string &text) {
  for (int i = 0; i < count; ++i)
    if (text == names[i]) return i;
  return -1;
}

bool parse_field(const std::string &field, N64Entry *out) {
  if (field == "none") {
    *out = kNone;
    return true;
  }
  size_t colon = field.find(':');
  if (colon == std::string::npos) return false;
  // The search starts after "none", which carries no value, so the result is one less than the
  // kind. For "axis-:3" it finds 3, and the entry becomes {4, 3}.
  int kind = index_of(kKindText + 1, kKinds - 1, field.substr(0, colon));
  int value = 0;
  if (kind < 0 || !console_parse_int(field.c_str() + colon + 1, &value)) return false;
  *out = {kind + 1, value};
  return true;
}

void read_file(const char *path) {
  for (std::string line : console_read_lines(path, 255)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    // The input name lies between the first and last dots: "kb.DPAD_UP.0" has them at 2 and 10, so
    // the seven characters from 3 are taken. With fewer than two dots the line is skipped. Blanks
    // are not trimmed, so "kb.A.0 = key:4" fails on the index "0 ".
    size_t first = name.find('.'), last = name.rfind('.');
    if (first == std::string::npos || first == last) continue;
    int device = index_of(kDeviceName, kDevices, name.substr(0, first));
    int input = index_of(kN64InputKey, kInputs, name.substr(first + 1, last - first - 1));
    std::string idx = name.substr(last + 1);
    N64Entry entry;
    if (device < 0 || input < 0 || (idx != "0" && idx != "1") || !parse_field(line.substr(eq + 1), &entry)) continue;
    int index = idx[0] - '0';
    // Order matters: an index 0 line wipes entry 1, its default included. "kb.Z.0=key:225" alone
    // removes the default 44 from Z; a ".1" line has to come after it to count.
    s_n64_binds[device][input][index] = entry;
    // The runtime reads the second entry as an addition to the first.
    if (index == 0) s_n64_binds[device][input][1] = kNone;
  }
}

std::string field_text(const N64Entry &e) {
  if (e.kind <= 0 || e.kind >= kKinds) return "none";
  return std::string(kKindText[e.kind]) + ":" + std::to_string(e.value);
}

void write_file(const char *path) {
  if (!path || !*path) return;
  std::string out =
      "# Quillmarsh input bindings - managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  char line[96];
  for (int d = 0; d < kDevices; ++d)
    for (int i = 0; i < kInputs; ++i)
      for (int x = 0; x < 2; ++x) {
        // Index 0 is written before index 1, as the reverse order would lose entry 1 on the next
        // load. Both devices are written even when one has changed, because the file is replaced
        // whole.
        std::snprintf(line, sizeof line, "%s.%s.%d=%s\n", kDeviceName[d], kN64InputKey[i], x,
                      field_text(s_n64_binds[d][i][x]).c_str());
        out += line;
      }
  binds_write_file_atomic(path, out);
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

bool in_range(int device, int input, int index) {
  return device >= 0 && device < kDevices && input >= 0 && input < kInputs && (index == 0 || index == 1);
}

// Indexed by the value of a kind 2 entry, in SDL's game controller button order; the axis tables
// below serve kinds 3 and 4. The default for C_UP, axis_neg(3), thus reads "R-Stick Up".
const char *const kPadButtonLabel[15] = {"A",  "B",        "X",          "Y",          "Back",
                                         "Guide", "Start", "L3",         "R3",         "LB",
                                         "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
const char *const kAxisPosLabel[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
const char *const kAxisNegLabel[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};

}  // namespace

void rui_n64_binds_init(const char *path) { load(path); }

void rui_n64_binds_get(const char *path, int device, int input, int index, int *kind_out, int *value_out) {
  ensure(path);
  N64Entry e = in_range(device, input, index) ? s_n64_binds[device][input][index] : kNone;
  if (kind_out) *kind_out = e.kind;
  if (value_out) *value_out = e.value;
}

void rui_n64_binds_set(const char *path, int device, int input, int index, int kind, int value) {
  ensure(path);
  if (!in_range(device, input, index) || kind < 0 || kind >= kKinds) return;
  // Kind 0 discards the value given and stores -1, the same as "none" read from the file. Setting
  // entry 0 leaves entry 1 alone, unlike reading an index 0 line.
  s_n64_binds[device][input][index] = kind == 0 ? kNone : N64Entry{kind, value};
  write_file(path);
}

void rui_n64_binds_reset_device(const char *path, int device) {
  ensure(path);
  if (device < 0 || device >= kDevices) return;
  defaults_for(device);
  write_file(path);
}

void rui_n64_binds_label(int kind, int value, char *out, size_t size) {
  if (!out || size == 0) return;
  switch (kind) {
    case 1: {
      // Codes of 0 or less skip the lookup, where the cast would turn a negative into a huge
      // number. They are shown by number, as "Key 0" or "Key -1", and so is a code without a name.
      const char *name = value > 0 ? KeyScancodeName(static_cast<uint32_t>(value)) : nullptr;
      if (name && *name)
        std::snprintf(out, size, "%s", name);
      else
        std::snprintf(out, size, "Key %d", value);
      break;
    }
    case 2:
      std::snprintf(out, size, "%s", value >= 0 && value < 15 ? kPadButtonLabel[value] : "Button");
      break;
    case 3:
      std::snprintf(out, size, "%s", value >= 0 && value < 6 ? kAxisPosLabel[value] : "Axis+");
      break;
    case 4:
      std::snprintf(out, size, "%s", value >= 0 && value < 6 ? kAxisNegLabel[value] : "Axis-");
      break;
    case 5:
      std::snprintf(out, size, "Btn %d", value);
      break;
    case 6:
      std::snprintf(out, size, "Axis %d+", value);
      break;
    case 7:
      std::snprintf(out, size, "Axis %d-", value);
      break;
    default:
      std::snprintf(out, size, "%s", "\xE2\x80\x94");
      break;
  }
}
