/*
 * Renders the settings record as "config.ini" text and merges it into the text already on disk, so
 * that comments, unknown keys and line order survive a save. Each save builds a fresh table of
 * rows from g_config, walks the old text replacing lines whose key has a row, and then adds the
 * rows that found no line. A row's `written` flag carries the progress through all of these steps.
 * Two switches and the key-map migration state decide which optional rows take part, so they must
 * be settled before a write. The default text for a new file is a separate literal that does not
 * go through the rows.
 */
#include "host/config/config_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_text.h"
#include "host/config/keymap.h"
#include "host/services/report/breadcrumbs.h"
#include "platform/posix/platform.h"
#include "platform/posix/platform_paths.h"
#include "platform/posix/platform_paths.h"

// ConfigDefaultTextFor searches this text for "SaveStateMenu = F11\n" and "Save = Shift+F1" and
// replaces what lies between them. Both strings must stay here, in this order, when the text is
// edited.
const char kDefaultConfigIniContent[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Skip drawing frames when this machine cannot keep up (consoles)\n"
    "FrameSkip = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "# Start without the launcher when rom.cfg names a ROM that still exists\n"
    "SkipLauncher = 0\n"
    "\n"
    "# Run-ahead: run this many frames ahead of the one shown and roll them\n"
    "# back every frame, hiding as many frames of the game's input lag\n"
    "# (0 = off, at most 4; each one is an extra emulated frame per frame shown)\n"
    "RunAhead = 0\n"
    "\n"
    "# Online achievements are not part of this edition (always 0)\n"
    "RetroAchievements = 0\n"
    "\n"
    "# Where the overlay screen sits beside the game: normal, dual, flip, flip_r\n"
    "LumeraiLayout = normal\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "# Picture shape: 4:3 (as a television showed it), 8:7 (square pixels) or 1:1\n"
    "DisplayAspect = 4:3\n"
    "\n"
    "# Presentation: OpenGL, SDL (SDL's 2D renderer) or SDL-Software; auto\n"
    "# takes OpenGL while Mode7Enabled is on, else SDL. Shaders and HD mode 7\n"
    "# need OpenGL; without a usable OpenGL the window falls back to SDL.\n"
    "OutputMethod = auto\n"
    "\n"
    "# Renderer by name: auto follows OutputMethod; opengl, software or the\n"
    "# name of one of SDL's render drivers wins over OutputMethod.\n"
    "Renderer = auto\n"
    "\n"
    "# Sync to the display: 0 off, 1 on, adaptive\n"
    "VSync = 1\n"
    "\n"
    "# Smooth scaling instead of sharp pixels\n"
    "LinearFiltering = 0\n"
    "\n"
    "# Shader preset (.glslp, or one .glsl file) applied by the OpenGL\n"
    "# presentation; empty = none\n"
    "Shader = \n"
    "\n"
    "# Blend every frame with the one before it (softens flicker)\n"
    "FrameBlend = 0\n"
    "\n"
    "# HD mode 7 (OpenGL only): mode-7 scenes drawn at Mode7Scale (1..64)\n"
    "# times the console's resolution, Mode7Supersample (1..4) samples per\n"
    "# pixel side; sprites and text keep their console pixels\n"
    "Mode7Enabled = 1\n"
    "Mode7Scale = 8\n"
    "Mode7Supersample = 1\n"
    "\n"
    "# Mode-7 scenes at a higher resolution drawn on the CPU (any OutputMethod)\n"
    "EnhancedMode7 = 0\n"
    "\n"
    "# A wider picture that shows more of the scene beside the console's 256 pixels\n"
    "Widescreen = 0\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Screenshot = PrintScreen\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Stick dead zone in axis units of 32767 (3277 = 10%)\n"
    "GamepadDeadzone = 3277\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "\n"
    "[Controller]\n"
    "# Input of each player: 0 none, 1 keyboard, 2 gamepad\n"
    "SourceP1 = 1\n"
    "SourceP2 = 0\n"
    "\n"
    "[Rewind]\n"
    "# Rewind (the Rewind key of [KeyMap]): Depth snapshots (4..240) kept in\n"
    "# memory, one every Interval frames (1..60); 60 x 6 frames is 6 seconds\n"
    "# back. Enabled = 0 turns it off.\n"
    "Enabled = 1\n"
    "Depth = 60\n"
    "Interval = 6\n"
    "\n"
    "[Netplay]\n"
    "# The name other players see\n"
    "PlayerName = \n";
// The array's size counts the terminating zero, which must not end up in the file.
const size_t kDefaultConfigIniSize = sizeof kDefaultConfigIniContent - 1;

namespace {

// While a switch is off, build_rows suppresses its rows: the [Rewind] keys for the first,
// SaveStateMenuPad for the second. Lines the user already has for them are then kept as they are.
bool s_rewind_keys;
bool s_state_menu_pad_binding;


// One setting to be saved. `section` and `key` point at the literals of kRowKeys, while `value` is
// an own copy, so later changes to g_config do not reach it. `written` means that the row needs no
// more handling, because it was either put out or suppressed.
struct Row {
  const char *section;
  const char *key;
  std::string value;
  bool written;
};

// The order here is the order in which missing keys are appended to a section, and the first row
// of each section decides where a missing section comes in the file. A key listed here needs a
// matching set() in build_rows, or it is saved with an empty value.
const char *const kRowKeys[][2] = {
    {"Graphics", "Mode7Enabled"}, {"Graphics", "Mode7Scale"}, {"Graphics", "Mode7Supersample"},
    {"Graphics", "WindowScale"}, {"Graphics", "Fullscreen"}, {"Graphics", "DisplayAspect"},
    {"Graphics", "OutputMethod"}, {"Graphics", "LinearFiltering"}, {"Graphics", "Shader"},
    {"Graphics", "Widescreen"}, {"Sound", "EnableAudio"}, {"Sound", "AudioFreq"},
    {"GamepadMap", "EnableGamepad1"}, {"GamepadMap", "EnableGamepad2"}, {"General", "SkipLauncher"},
    {"GamepadMap", "GamepadDeadzone"}, {"Netplay", "PlayerName"}, {"Graphics", "FrameBlend"},
    {"Graphics", "VSync"}, {"Graphics", "Renderer"}, {"General", "RunAhead"}, {"Sound", "Volume"},
    {"Controller", "SourceP1"}, {"Controller", "SaveStateMenuPad"}, {"Controller", "SourceP2"},
    {"GamepadMap", "EnableGamepad3"}, {"Controller", "SourceP3"}, {"GamepadMap", "EnableGamepad4"},
    {"Controller", "SourceP4"}, {"GamepadMap", "EnableGamepad5"}, {"Controller", "SourceP5"},
    {"GamepadMap", "EnableGamepad6"}, {"Controller", "SourceP6"}, {"GamepadMap", "EnableGamepad7"},
    {"Controller", "SourceP7"}, {"GamepadMap", "EnableGamepad8"}, {"Controller", "SourceP8"},
    {"Rewind", "Enabled"}, {"Rewind", "Depth"}, {"Rewind", "Interval"}, {"KeyMap", "VolumeUp"},
    {"KeyMap", "VolumeDown"}, {"General", "RetroAchievements"}, {"General", "LumeraiLayout"},
    {"Graphics", "EnhancedMode7"},
};
constexpr int kRowCount = int(sizeof kRowKeys / sizeof kRowKeys[0]);
// Adding or removing a key means changing this number as well, which is a reminder to visit
// build_rows too.
static_assert(kRowCount == 45);

std::string num(int v) { return std::to_string(v); }

// The result points into the vector, so it holds only until a row is added or the vector goes
// away.
Row *find_row(std::vector<Row> &rows, const char *section, const char *key) {
  for (Row &r : rows)
    if (StringEqualsNoCase(r.section, section) && StringEqualsNoCase(r.key, key)) return &r;
  return nullptr;
}

void set(std::vector<Row> &rows, const char *section, const char *key, std::string value) {
  // The table above and the fill below name the same keys; a miss is a
  // mistake in this file that the writer tests catch.
  if (Row *r = find_row(rows, section, key)) r->value = std::move(value);
}

// Marks the row as done without putting it out. The merge then neither replaces an existing line
// for the key nor appends a new one, which leaves the user's own line untouched.
void suppress(std::vector<Row> &rows, const char *section, const char *key) {
  if (Row *r = find_row(rows, section, key)) r->written = true;
}

// Takes a snapshot of g_config as text. Every row is filled first and the optional ones are
// suppressed afterwards, so suppression never depends on a value. Numbers that select a word are
// range-checked before they index a table: a display_aspect of 5 is written as "4:3", and a
// lumerai_layout outside 1 to 3 as "normal". A window_scale of 0 is written as 3.
std::vector<Row> build_rows() {
  std::vector<Row> rows;
  for (const auto &k : kRowKeys) rows.push_back(Row{k[0], k[1], std::string(), false});
  const Config &c = g_config;
  // Indexed by display_aspect, so the order must follow its numbering in Config.
  static const char *const kAspect[] = {"4:3", "8:7", "1:1"};
  static const char *const kLayout[] = {"normal", "dual", "flip", "flip_r"};
  set(rows, "Graphics", "Mode7Enabled", num(c.mode7_enabled));
  set(rows, "Graphics", "Mode7Scale", std::to_string(c.mode7_scale));
  set(rows, "Graphics", "Mode7Supersample", std::to_string(c.mode7_supersample));
  set(rows, "Graphics", "WindowScale", num(c.window_scale ? c.window_scale : 3));
  set(rows, "Graphics", "Fullscreen", num(c.fullscreen));
  set(rows, "Graphics", "DisplayAspect", kAspect[c.display_aspect <= 2 ? c.display_aspect : 0]);
  // A back end the renderer choice picked is not the user's: it stays auto.
  set(rows, "Graphics", "OutputMethod",
      !c.output_method_set ? "auto" : c.output_method == 1 ? "SDL-Software" : c.output_method == 2 ? "OpenGL" : "SDL");
  set(rows, "Graphics", "LinearFiltering", num(c.linear_filtering));
  set(rows, "Graphics", "Shader", c.shader ? c.shader : "");
  set(rows, "Graphics", "Widescreen", num(c.widescreen));
  set(rows, "Sound", "EnableAudio", num(c.enable_audio));
  set(rows, "Sound", "AudioFreq", num(c.audio_freq));
  set(rows, "General", "SkipLauncher", num(c.skip_launcher));
  set(rows, "GamepadMap", "GamepadDeadzone", num(c.gamepad_deadzone));
  set(rows, "Netplay", "PlayerName", c.player_name);
  set(rows, "Graphics", "FrameBlend", num(c.frame_blend));
  set(rows, "Graphics", "VSync", c.vsync == 2 ? "adaptive" : c.vsync == 0 ? "0" : "1");
  set(rows, "Graphics", "Renderer", c.renderer[0] ? c.renderer : "auto");
  set(rows, "General", "RunAhead", num(c.run_ahead));
  set(rows, "Sound", "Volume", num(c.volume));
  set(rows, "Controller", "SaveStateMenuPad", num(c.save_state_menu_pad));
  for (int i = 0; i < 8; ++i) {
    char eg[32], sp[32];
    std::snprintf(eg, sizeof eg, "EnableGamepad%d", i + 1);
    std::snprintf(sp, sizeof sp, "SourceP%d", i + 1);
    set(rows, "GamepadMap", eg, c.enable_gamepad[i] ? "true" : "false");
    set(rows, "Controller", sp, num(c.source[i]));
    // Players 1 and 2 are always saved. Later players are saved only up to the number of seats:
    // with ConfigPadSeats() at 4, players 3 and 4 keep their rows while those of 5 to 8 are
    // suppressed.
    if (i >= 2 && i >= ConfigPadSeats()) {
      suppress(rows, "GamepadMap", eg);
      suppress(rows, "Controller", sp);
    }
  }
  set(rows, "Rewind", "Enabled", num(c.rewind_enabled));
  set(rows, "Rewind", "Depth", num(c.rewind_depth));
  set(rows, "Rewind", "Interval", num(c.rewind_interval));
  set(rows, "KeyMap", "VolumeUp", "Keypad +");
  set(rows, "KeyMap", "VolumeDown", "Keypad -");
  set(rows, "General", "RetroAchievements", num(c.retro_achievements));
  set(rows, "General", "LumeraiLayout", kLayout[c.lumerai_layout >= 1 && c.lumerai_layout <= 3 ? c.lumerai_layout : 0]);
  set(rows, "Graphics", "EnhancedMode7", num(c.enhanced_mode7));
  if (!s_state_menu_pad_binding) suppress(rows, "Controller", "SaveStateMenuPad");
  if (!s_rewind_keys) {
    suppress(rows, "Rewind", "Enabled");
    suppress(rows, "Rewind", "Depth");
    suppress(rows, "Rewind", "Interval");
  }
  // The two volume rows carry fixed key names, not the user's current bindings. Outside a
  // migration they must stay suppressed, or each save would overwrite a rebound volume key with
  // the keypad default.
  if (!ConfigKeyMapMigrated()) {
    suppress(rows, "KeyMap", "VolumeUp");
    suppress(rows, "KeyMap", "VolumeDown");
  }
  return rows;
}

// Writes the whole line anew with the spelling of the key table. When it stands in for an old
// line, that line's indentation, leading "#" and trailing comment are lost.
void emit(std::string &out, Row &r) {
  out += r.key;
  out += " = ";
  out += r.value;
  out += '\n';
  r.written = true;
}

// Appends the rows of one section that are still open and marks them, so a second call for the
// same section adds nothing. An empty section name matches no row, which makes the call harmless
// before the first header.
void emit_pending(std::string &out, std::vector<Row> &rows, const std::string &section, size_t from = 0) {
  for (size_t i = from; i < rows.size(); ++i)
    if (!rows[i].written && StringEqualsNoCase(rows[i].section, section.c_str())) emit(out, rows[i]);
}

// Whether `line` (possibly commented out with one "#") sets `key`.
bool line_sets_key(const std::string &line, const char *key) {
  const char *p = line.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // Just one "#" is skipped, so a line starting with "##" stays a comment.
  if (*p == '#') {
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
  }
  p = StringStartsWithNoCase(p, key);
  if (!p) return false;
  while (*p == ' ' || *p == '\t') ++p;
  // Requiring "=" right after the key and its blanks keeps "VolumeUp = x" from matching "Volume",
  // and "# Renderer by name: ..." from matching "Renderer". A comment line that begins with a key
  // and "=" does count as the setting, so help text must not be wrapped that way. "# back. Enabled
  // = 0 turns it off." passes because "back." comes first.
  return *p == '=';
}

}  // namespace

std::string ConfigDefaultTextFor(bool state_menu_keys) {
  std::string text(kDefaultConfigIniContent, kDefaultConfigIniSize);
  if (!state_menu_keys) return text;
  // The variant departs from the plain text after "ToggleRenderer = r" and
  // joins it again at "Save = Shift+F1".
  const size_t from = text.find("SaveStateMenu = F11\n"), save = text.find("Save = Shift+F1");
  // F7 and F8 serve the menu and rewind in this variant, so the seventh and eighth Load keys
  // become F11 and F12. The Save line and everything after it come unchanged from the plain text.
  return text.substr(0, from) +
         "SaveStateMenu = F7\nRewind = F8\nScreenshot = PrintScreen\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n" +
         text.substr(save);
}

std::string ConfigDefaultText() { return ConfigDefaultTextFor(ConfigStateMenuDefaults()); }

// Writes the default text without reading or merging what is at `path`; keeping an existing file
// is up to the caller.
bool ConfigWriteDefaultFile(const char *path) {
  const std::string text = ConfigDefaultText();
  return ConfigWriteFileAtomic(path, text.data(), text.size());
}

// Works in one pass over the old text and returns the new text without touching any file. With the
// volume at 80, the lines "[sound]" and "#volume = 50" become "[sound]" and "Volume = 80": names
// compare without case, and the commented-out line is put back in use. Null or empty old text
// yields just the rows, grouped under new headers.
std::string ConfigMergeText(const char *old_text, size_t old_size) {
  std::vector<Row> rows = build_rows();
  std::string out, section;
  size_t pos = 0;
  while (old_text && pos < old_size) {
    const char *start = old_text + pos;
    // The search is bounded by the size, so the old text needs no terminating zero and may contain
    // zero bytes.
    const char *nl = static_cast<const char *>(std::memchr(start, '\n', old_size - pos));
    const size_t len = nl ? size_t(nl - start) : old_size - pos;
    // A last line without a line feed ends the loop here too. It gets a line feed in the output,
    // so that appended rows start on their own line.
    pos += len + (nl ? 1 : 0);
    // Lines are kept whole, however long.
    std::string line(start, len);
    // Every trailing carriage return goes, not only the last: otherwise each
    // rewrite of a "\r\r\n" line would take off one more.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '[') {
      // A new header closes the section before it, so this is the last chance to add that
      // section's missing keys under the right header. It must run before `section` is
      // overwritten.
      emit_pending(out, rows, section);
      out += line;
      out += '\n';
      // For "[Sound] x" `first` is 0 and `close` is 6, which gives the 5 characters "Sound".
      // Without a "]" the rest of the line is the name.
      const size_t close = line.find(']', first);
      section = line.substr(first + 1, (close == std::string::npos ? line.size() : close) - first - 1);
      if (section.size() > 63) section.resize(63);
      continue;
    }
    // Lines above the first header belong to no section and are copied unchanged.
    if (!section.empty()) {
      bool replaced = false;
      for (Row &r : rows) {
        // The section has to match as well as the key, because the same key name can occur in two
        // sections: "Fullscreen" is a setting in [Graphics] and a key binding in [KeyMap].
        if (!r.written && StringEqualsNoCase(r.section, section.c_str()) && line_sets_key(line, r.key)) {
          emit(out, r);
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
      // The MSU-1 keys moved out of the host's settings.
      if (StringEqualsNoCase(section.c_str(), "Sound") &&
          (line_sets_key(line, "Msu1Enabled") || line_sets_key(line, "Msu1Dir")))
        continue;
    }
    // Blank lines, comments, unknown keys and the lines of suppressed rows all arrive here and are
    // kept.
    out += line;
    out += '\n';
  }
  // No header follows the last section, so its missing keys are added after the loop.
  emit_pending(out, rows, section);
  // What is still open belongs to sections the old text does not have. The first open row writes
  // the header and emit_pending then marks all rows of that section, so each header appears once.
  // Starting at `i` is enough, since every earlier row is already done.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].written) continue;
    out += "\n[";
    out += rows[i].section;
    out += "]\n";
    emit_pending(out, rows, rows[i].section, i);
  }
  return out;
}

bool ConfigWriteFileAtomic(const char *path, const void *data, size_t size) {
  return platform_write_file_atomic(path, data, size);
}

// Saves the whole record, not just what changed, so g_config must be loaded before the call. A
// failed write is reported on stderr only; the caller gets no result, and g_config_dirty is left
// as it is.
void WriteConfigFile(const char *path) {
  if (!path) path = "config.ini";
  size_t old_size = 0;
  char *old_text = ReadWholeFile(path, &old_size);
  // A missing file arrives as null with size 0, and the merge then builds a file from the rows
  // alone. The merged text holds its own copies, so the old text can be freed right after.
  const std::string text = ConfigMergeText(old_text, old_size);
  std::free(old_text);
  if (!ConfigWriteFileAtomic(path, text.data(), text.size()))
    std::fprintf(stderr, "Warning: unable to write config file %s\n", path);
}

// Stores values that a migration has already changed in memory, so the file catches up with them.
// The two checks are independent: when both apply, the file is written twice and the result is 2.
// The result counts migrations that applied, not writes that succeeded, and neither flag is
// cleared here.
int ConfigRunMigrations(const char *path) {
  if (!path) path = "config.ini";
  int ran = 0;
  if (ConfigKeyMapMigrated()) {
    host_report_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    // This write is what brings the two volume rows into the file, since build_rows lets them
    // through while ConfigKeyMapMigrated() holds.
    WriteConfigFile(path);
    ++ran;
  }
  if (ConfigDeadzoneMigrated()) {
    host_report_breadcrumb(
        "config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)", 3277);
    WriteConfigFile(path);
    ++ran;
  }
  return ran;
}

// Takes effect at the next merge, because the rows are rebuilt for each one. Text already written
// is not revisited.
void ConfigEnableRewindKeys() { s_rewind_keys = true; }
void ConfigEnableStateMenuPadBinding() { s_state_menu_pad_binding = true; }
// Turns both switches off again, after which saves leave the [Rewind] and SaveStateMenuPad lines
// alone until they are enabled anew.
void ConfigWriterResetSwitches() {
  s_rewind_keys = false;
  s_state_menu_pad_binding = false;
}
