/*
 * Turns ini text into the one settings record, g_config, and passes key and pad binding lines on
 * to the key map. ConfigLoad is the full path: it puts defaults in, reads the main file, lays the
 * local file over it and completes the bindings last. Each file goes through parse_one, which
 * follows includes, tracks the current section and hands every key and value to HandleIniConfig,
 * which picks the section's handler. A handler answers false for a line it refuses; the reader
 * then prints a warning and carries on, so one bad line never stops a file.
 */
#include "host/config/config.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config/config_text.h"
#include "host/config/config_writer.h"
#include "host/config/keymap.h"
#include "platform/posix/platform.h"

Config g_config;
bool g_config_dirty;

namespace {

// Set when a file's dead zone was replaced. reset_defaults leaves it alone, so it stays set across
// later reads until ConfigClear.
bool s_deadzone_migrated;
// Marks the players whose SourceP key was read with a valid value, which tells a chosen source
// from a defaulted one. An overlay does not clear it, so marks from the main file remain.
bool s_player_src_seen[8];
std::string s_local_path = "config.local.ini";

// Compared with the depth of the including file, where the top file is 0: a file at depth 10 may
// still include, so the deepest file read sits at depth 11.
constexpr int kMaxIncludeDepth = 10;
// Include lines may fan out (a file naming itself twice doubles the reads at
// every level); the nested reads of one top-level file are capped so that
// no text can make the reader run for hours.
constexpr int kMaxNestedReads = 256;
// Nested reads since the last top-level file began; read_top and ParseConfigOverlay set it back to
// 0.
int s_nested_reads;

// Pairs a header, brackets included, with its section number. Two headers may share a number, as
// [Video] and [Emulation] do.
struct SectionName {
  const char *header;
  int number;
};
const SectionName kSections[] = {
    {"[KeyMap]", kSecKeyMap},         {"[Graphics]", kSecGraphics},     {"[Sound]", kSecSound},
    {"[General]", kSecGeneral},       {"[Features]", kSecFeatures},     {"[GamepadMap]", kSecGamepadMap},
    {"[Netplay]", kSecNetplay},       {"[Controller]", kSecController}, {"[Video]", kSecVideo},
    {"[Emulation]", kSecVideo},       {"[Rewind]", kSecRewind},         {"[Diagnostics]", kSecDiagnostics},
};

// Only the fields listed here are put back; others, such as the window size or the shader, keep
// what they held. ConfigClear is what empties the whole record.
void reset_defaults() {
  Config &c = g_config;
  c.display_aspect = 0;
  c.mode7_enabled = 1;
  c.mode7_scale = 8;
  c.mode7_supersample = 1;
  c.enhanced_mode7 = 0;
  c.vsync = 1;
  c.enable_audio = 1;
  c.volume = 100;
  c.audio_freq = 32040;
  c.audio_channels = 2;
  c.audio_samples = 512;
  c.enable_snes9x_oracle = 1;
  c.skip_launcher = 0;
  for (int i = 0; i < 8; ++i) {
    // Pads 1 and 2 start enabled, the other six disabled; only player 1 gets source 1.
    c.enable_gamepad[i] = i < 2;
    c.source[i] = i == 0 ? 1 : 0;
  }
  c.gamepad_deadzone = 3277;
  c.save_state_menu_pad = 0;
  c.rewind_enabled = 1;
  c.rewind_depth = 60;
  c.rewind_interval = 6;
  // A third state beside the 0 and 1 a file can give, so "not set" stays distinguishable from
  // "off".
  c.coverage_capture = -1;
  std::memset(s_player_src_seen, 0, sizeof s_player_src_seen);
}

bool eq(const char *a, const char *b) { return StringEqualsNoCase(a, b); }

// A bool field: refused (field untouched) unless the value is a boolean.
bool set_bool(uint8_t *field, const char *value) { return ParseBool(value, field); }

// "<prefix><digit 1..8>" exactly: the index 0..7, else -1.
int numbered_key(const char *key, const char *prefix) {
  // The second character is looked at only once the first is a digit, so a key that ends at the
  // prefix is not read past its end. "SourceP3" gives 2; "SourceP9" and "SourceP12" give -1.
  const char *rest = StringStartsWithNoCase(key, prefix);
  if (!rest || rest[0] < '1' || rest[0] > '8' || rest[1] != 0) return -1;
  return rest[0] - '1';
}

// The whole value is one decimal number (an optional sign, then digits)
// from lo to hi. "abc", "3x" or a number the field cannot hold is refused
// rather than read as whatever its leading digits happen to say.
bool read_number(const char *text, long long lo, long long hi, long long *out) {
  const char *p = text;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // A sign with no digit after it, or an empty value, is no number.
  if (!*p) return false;
  long long v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Tested after each digit, so v is at most 2^40 before the next multiplication by ten and
    // cannot overflow a long long, however many digits follow.
    if (v > (1LL << 40)) return false;  // beyond every field's range
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The cast to T loses nothing only while lo and hi lie within T's own range, so a caller must pass
// limits the field can hold. On refusal the field is unchanged.
template <typename T>
bool set_number(T *field, const char *text, long long lo, long long hi) {
  long long v;
  if (!read_number(text, lo, hi, &v)) return false;
  *field = T(v);
  return true;
}

bool set_int(int *field, const char *text) { return set_number(field, text, INT_MIN, INT_MAX); }

void cut_trailing_blanks(char *text) {
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = 0;
}

// Accepts 1 to max, digits only, with no sign. Checking against max at each digit also prevents
// overflow: with max 64, "65" reads 6, then 65, and is refused. "0" falls to the last test.
bool digits_in_range(const char *text, unsigned max, unsigned *out) {
  if (!*text) return false;
  unsigned v = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + unsigned(*p - '0');
    if (v > max) return false;
  }
  if (v < 1) return false;
  *out = v;
  return true;
}

// The third state, 2, is matched before the boolean reading, which covers only off and on.
bool parse_vsync(const char *value) {
  if (eq(value, "adaptive") || std::strcmp(value, "2") == 0) {
    g_config.vsync = 2;
    return true;
  }
  return set_bool(&g_config.vsync, value);
}

// Splits the value in place, so the text is changed even when it is refused. Auto is stored as 0
// by 0.
bool parse_window_size(char *value) {
  if (eq(value, "Auto")) {
    g_config.window_width = g_config.window_height = 0;
    return true;
  }
  char *cursor = value;
  char *w = NextDelim(&cursor, 'x');
  char *h = NextDelim(&cursor, 'x');
  // A cursor still set after two pieces means more text follows, as in "640x480x2", and the value
  // is refused.
  if (!w || !h || cursor) return false;
  // read_number takes nothing but a sign and digits, so the blank before the x in "640 x480" has
  // to go first.
  cut_trailing_blanks(w);
  cut_trailing_blanks(h);
  long long width, height;
  // Both numbers are read before either is stored, so a bad height cannot leave a new width beside
  // the old height.
  if (!read_number(w, 0, 65535, &width) || !read_number(h, 0, 65535, &height)) return false;
  g_config.window_width = int(width);
  g_config.window_height = int(height);
  return true;
}

// The position in kNames is the stored number: SDL 0, SDL-Software 1, OpenGL 2. "auto" also stores
// 0, so only output_method_set separates it from an explicit SDL.
bool parse_output_method(const char *value) {
  static const char *const kNames[] = {"SDL", "SDL-Software", "OpenGL"};
  for (int m = 0; m < 3; ++m)
    if (eq(value, kNames[m])) {
      g_config.output_method = uint8_t(m);
      g_config.output_method_set = 1;
      return true;
    }
  if (!eq(value, "auto")) return false;
  g_config.output_method = 0;
  g_config.output_method_set = 0;
  return true;
}

// The position in kNames is the stored layout number, so reordering the names changes the meaning
// of the setting.
bool parse_layout(const char *value) {
  static const char *const kNames[] = {"normal", "dual", "flip", "flip_r"};
  for (int l = 0; l < 4; ++l)
    if (eq(value, kNames[l])) return g_config.lumerai_layout = l, true;
  return false;
}

// 1..32 a button, 100..111 a stick direction, 1,001 up a chord of buttons
// (bits of n - 1,000); -1 and 0 bind nothing. A trailing remark is allowed.
bool parse_state_menu_pad(const char *value) {
  const char *end;
  const int n = ParseLeadingInt(value, &end);
  while (*end == ' ' || *end == '\t') ++end;
  if (*end && *end != '#' && *end != ';') return false;
  if (n < -1) return false;
  // The gaps between the ranges are refused. 1000 falls in one, being a chord of no buttons; 1005
  // passes and stands for bits 0 and 2, since 1005 - 1000 = 5.
  if ((n >= 33 && n <= 99) || (n >= 112 && n <= 1000)) return false;
  g_config.save_state_menu_pad = n;
  return true;
}

// Serves [Graphics] and, with `video` set, [Video] and [Emulation]. The first three keys work in
// both; after them the two sets part.
bool handle_graphics(const char *key, char *value, bool video) {
  Config &c = g_config;
  if (eq(key, "FrameBlend")) return set_bool(&c.frame_blend, value);
  if (eq(key, video ? "Vsync" : "VSync")) return parse_vsync(value);
  if (eq(key, "Renderer")) return CopyCut(c.renderer, sizeof c.renderer, value), true;
  if (video) {
    if (eq(key, "LinearFilter")) return set_bool(&c.linear_filtering, value);
    // The same field as RunAhead in [General]; whichever line is read last wins.
    if (eq(key, "RunAhead")) return set_int(&c.run_ahead, value);
    return true;  // other keys of [Video]/[Emulation] are accepted silently
  }
  if (eq(key, "WindowSize")) return parse_window_size(value);
  if (eq(key, "NewRenderer")) return set_bool(&c.new_renderer, value);
  if (eq(key, "IgnoreAspectRatio")) return set_bool(&c.ignore_aspect_ratio, value);
  if (eq(key, "DisplayAspect")) return SnesDisplayAspect_Parse(value, &c.display_aspect);
  if (eq(key, "Fullscreen")) return set_number(&c.fullscreen, value, 0, 2);
  if (eq(key, "WindowScale")) return set_number(&c.window_scale, value, 0, 255);
  if (eq(key, "LinearFiltering")) return set_bool(&c.linear_filtering, value);
  if (eq(key, "Mode7Enabled")) return set_bool(&c.mode7_enabled, value);
  if (eq(key, "Mode7Scale")) return SnesHdParseScale(value, &c.mode7_scale);
  if (eq(key, "Mode7Supersample")) return SnesHdParseSampling(value, &c.mode7_supersample);
  if (eq(key, "OutputMethod")) return parse_output_method(value);
  if (eq(key, "NoSpriteLimits")) return set_bool(&c.no_sprite_limits, value);
  if (eq(key, "EnhancedMode7")) return set_bool(&c.enhanced_mode7, value);
  if (eq(key, "NoDefaultPadHotkeys")) return set_bool(&c.no_default_pad_hotkeys, value);
  if (eq(key, "OpenGLES")) return set_bool(&c.opengl_es, value);
  if (eq(key, "Widescreen")) return set_bool(&c.widescreen, value);
  // An empty value becomes null, meaning no shader. The string is heap memory held by g_config and
  // released in ConfigClear.
  if (eq(key, "Shader")) return StrSet(&c.shader, *value ? value : nullptr), true;
  return false;
}

bool handle_sound(const char *key, const char *value) {
  Config &c = g_config;
  if (eq(key, "EnableAudio")) return set_bool(&c.enable_audio, value);
  // Out-of-range volumes are clamped, not refused: 150 becomes 100 and -5 becomes 0. Text that is
  // not a number is still refused.
  if (eq(key, "Volume")) {
    int v;
    if (!set_int(&v, value)) return false;
    c.volume = v < 0 ? 0 : v > 100 ? 100 : v;
    return true;
  }
  if (eq(key, "AudioFreq")) return set_number(&c.audio_freq, value, 0, 65535);
  if (eq(key, "AudioChannels")) return set_number(&c.audio_channels, value, 0, 255);
  if (eq(key, "AudioSamples")) return set_number(&c.audio_samples, value, 0, 65535);
  return false;
}

bool handle_general(const char *key, const char *value) {
  Config &c = g_config;
  // Read as a number, any non-zero value meaning on; a word is refused.
  if (eq(key, "Autosave")) {
    int v;
    if (!set_int(&v, value)) return false;
    c.autosave = v != 0;
    return true;
  }
  if (eq(key, "FrameSkip")) return set_bool(&c.frame_skip, value);
  if (eq(key, "DisplayPerfInTitle")) return set_bool(&c.display_perf_in_title, value);
  if (eq(key, "DisableFrameDelay")) return set_bool(&c.disable_frame_delay, value);
  if (eq(key, "EnableSnes9xOracle")) return set_bool(&c.enable_snes9x_oracle, value);
  if (eq(key, "SkipLauncher")) return set_bool(&c.skip_launcher, value);
  if (eq(key, "RetroAchievements")) return set_bool(&c.retro_achievements, value);
  if (eq(key, "RunAhead")) return set_int(&c.run_ahead, value);
  if (eq(key, "LumeraiLayout")) return parse_layout(value);
  return false;
}

bool handle_gamepad(const char *key, char *value) {
  Config &c = g_config;
  // Numbered enable keys are tried first. A key that matches neither them nor the dead zone,
  // "EnableGamepad9" included, goes to the pad map, which decides whether it is valid.
  const int pad = numbered_key(key, "EnableGamepad");
  if (pad >= 0) return set_bool(&c.enable_gamepad[pad], value);
  if (eq(key, "GamepadDeadzone")) {
    if (!set_int(&c.gamepad_deadzone, value)) return false;
    // 10000 was the shipped default once; it makes sticks feel dead.
    if (c.gamepad_deadzone == 10000) {
      c.gamepad_deadzone = 3277;
      s_deadzone_migrated = true;
    }
    return true;
  }
  return GamepadMapHandleLine(key, value);
}

bool handle_controller(const char *key, const char *value) {
  Config &c = g_config;
  if (eq(key, "SaveStateMenuPad")) return parse_state_menu_pad(value);
  if (eq(key, "RewindGesture")) return CopyCut(c.rewind_gesture, sizeof c.rewind_gesture, value), true;
  if (eq(key, "LauncherGesture")) return CopyCut(c.launcher_gesture, sizeof c.launcher_gesture, value), true;
  const int p = numbered_key(key, "SourceP");
  if (p >= 0) {
    if (!set_number(&c.source[p], value, 0, 2)) return false;
    // Reached only after the value was accepted, so a refused source does not count as the
    // player's choice.
    s_player_src_seen[p] = true;
  }
  // Unknown keys of this section are accepted without a warning, as they are in [Rewind].
  return true;
}

bool handle_rewind(const char *key, const char *value) {
  Config &c = g_config;
  if (eq(key, "Enabled")) return set_bool(&c.rewind_enabled, value);
  if (eq(key, "Depth")) return set_int(&c.rewind_depth, value);
  if (eq(key, "Interval")) return set_int(&c.rewind_interval, value);
  return true;
}

bool handle_diagnostics(const char *key, const char *value) {
  uint8_t b;
  // The value is checked before the key, so a non-boolean is refused whatever the key is.
  if (!ParseBool(value, &b)) return false;
  if (eq(key, "ExposeCoverageMod")) return g_config.expose_coverage_mod = b, true;
  if (eq(key, "CoverageCapture")) return g_config.coverage_capture = b, true;
  return false;
}

// Declared ahead because read_top calls it; the body stands in the second unnamed namespace, which
// is the same one within this source.
bool parse_one(const char *path, int depth, std::string *why);

// The reason after the file's name, when there is one beyond its absence.
std::string because(const std::string &why) { return why.empty() ? std::string() : ": " + why; }

// Reads a main file with a fresh allowance of nested reads and warns when it cannot be read. The
// overlay reports failure through its result instead.
void read_top(const char *path) {
  s_nested_reads = 0;
  std::string why;
  if (!parse_one(path, 0, &why))
    std::fprintf(stderr, "Warning: Unable to read config file %s%s\n", path, because(why).c_str());
}

}  // namespace

bool SnesHdParseSampling(const char *text, unsigned *out) { return digits_in_range(text, 4, out); }
bool SnesHdParseScale(const char *text, unsigned *out) { return digits_in_range(text, 64, out); }

// Each row lists the spellings of one aspect, and the row number is what gets stored: "8:7",
// "SquarePixels" and "1" all give 1.
bool SnesDisplayAspect_Parse(const char *text, uint8_t *out) {
  static const char *const kNames[3][3] = {
      {"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
  for (int v = 0; v < 3; ++v)
    for (const char *n : kNames[v])
      if (eq(text, n)) return *out = uint8_t(v), true;
  return false;
}

bool ConfigHasPlayerSource(int i) { return i >= 0 && i < 8 && s_player_src_seen[i]; }
bool ConfigDeadzoneMigrated() { return s_deadzone_migrated; }
// The pointer is into s_local_path, so it holds only until ConfigLoad or ConfigClear assigns a new
// path.
const char *ConfigLocalPath() { return s_local_path.c_str(); }

int ConfigSectionFromHeader(const char *line) {
  for (const SectionName &s : kSections)
    if (eq(line, s.header)) return s.number;
  // Matched by prefix because the rest of the header varies. A plain "[Controller]" was already
  // found in the table.
  if (StringStartsWithNoCase(line, "[Controller.")) return kSecControllerProfile;
  return -1;
}

// `value` must be writable, since some handlers cut it up in place. False means the line was
// refused, for an unknown key or a bad value.
bool HandleIniConfig(int section, const char *key, char *value) {
  switch (section) {
    case kSecKeyMap: return KeyMapHandleLine(key, value);
    case kSecGraphics: return handle_graphics(key, value, false);
    case kSecSound: return handle_sound(key, value);
    case kSecGeneral: return handle_general(key, value);
    case kSecFeatures: return false;
    case kSecGamepadMap: return handle_gamepad(key, value);
    case kSecNetplay:
      if (!eq(key, "PlayerName")) return false;
      CopyCut(g_config.player_name, sizeof g_config.player_name, value);
      return true;
    case kSecController: return handle_controller(key, value);
    // Lines of controller profiles are accepted here without being stored, so they cause no
    // warnings.
    case kSecControllerProfile: return true;
    case kSecVideo: return handle_graphics(key, value, true);
    case kSecRewind: return handle_rewind(key, value);
    case kSecDiagnostics: return handle_diagnostics(key, value);
    default: return false;
  }
}

// Drops the reason for a failure and does not restart the count of nested reads; a caller starting
// a new top-level file resets it first, as ParseConfigOverlay does.
bool ParseOneConfigFile(const char *path, int depth) { return parse_one(path, depth, nullptr); }

namespace {

// False means only that the file could not be read; refused lines are reported and still give
// true. Lines, keys and values point into `text`, freed at the end, so a handler must copy what it
// keeps.
bool parse_one(const char *path, int depth, std::string *why) {
  char *text = ReadTextFile(path, nullptr, why);
  if (!text) return false;
  enum { kNoSection = -2, kIgnoring = -1 };
  // Local to each file: an included file starts with no section of its own and cannot change the
  // section of the file that includes it.
  int section = kNoSection;
  int lineno = 0;
  char *cursor = text;
  for (char *line; (line = NextLineStripComments(&cursor)) != nullptr;) {
    // Counted before empty lines are skipped, so messages give the line's place in the file.
    ++lineno;
    if (!*line) continue;
    // Handled before the section checks, so an include works ahead of the first header and inside
    // an ignored section. Its settings apply at this point, and later lines of the including file
    // can override them.
    if (const char *inc = SkipPrefix(line, "!include ")) {
      char *rest = const_cast<char *>(inc);
      const char *name = NextPossiblyQuotedString(&rest);
      char *full = ReplaceFilenameWithNewPath(path, name);
      if (!full) continue;
      bool ok = false;
      std::string inc_why;
      if (depth > kMaxIncludeDepth) {
        inc_why = "includes nested more than " + std::to_string(kMaxIncludeDepth + 1) + " deep";
      } else if (s_nested_reads >= kMaxNestedReads) {
        inc_why = "more than " + std::to_string(kMaxNestedReads) + " files included";
      } else {
        // Counted before the attempt, so failed reads use up the allowance too. Without the cap, a
        // file including itself twice would cause 2 + 4 + ... + 2048 = 4094 reads by depth 11.
        ++s_nested_reads;
        ok = parse_one(full, depth + 1, &inc_why);
      }
      if (!ok) std::fprintf(stderr, "Warning: Unable to read %s%s\n", full, because(inc_why).c_str());
      std::free(full);
      continue;
    }
    if (line[0] == '[') {
      section = ConfigSectionFromHeader(line);
      if (section < 0) {
        std::fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, lineno, line);
        // The header is reported once and its keys are then passed over, instead of landing in the
        // previous section or each raising a message.
        section = kIgnoring;
      }
      continue;
    }
    if (section == kNoSection) {
      std::fprintf(stderr, "%s:%d: Expecting [section]\n", path, lineno);
      continue;
    }
    // Cuts the line at the separator, so from here on `line` is the key alone, and that is what
    // the last warning prints.
    char *value = SplitKeyValue(line);
    if (!value) {
      std::fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, lineno);
      continue;
    }
    // Comes after the split, so a line without key=value form is reported even in an ignored
    // section.
    if (section == kIgnoring) continue;
    if (!HandleIniConfig(section, line, value)) std::fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, lineno, line);
  }
  std::free(text);
  return true;
}

}  // namespace

// Reads one file over fresh defaults, without the local overlay and without creating a missing
// file.
void ParseConfigFile(const char *path) {
  if (!path) path = "config.ini";
  reset_defaults();
  KeyBindingsBeginFile();
  read_top(path);
  // Has to follow the reading: only then is it known whether the file turned the default pad
  // hotkeys off.
  KeyBindingsComplete(!g_config.no_default_pad_hotkeys);
}

// Keeps every setting the file does not name. It does not complete the key bindings, so the caller
// must do that afterwards, as ConfigLoad does.
bool ParseConfigOverlay(const char *path) {
  KeyBindingsBeginFile();
  s_nested_reads = 0;
  return ParseOneConfigFile(path, 0);
}

void ConfigLoad(const char *path, const char *local_path) {
  if (!path) path = "config.ini";
  s_local_path = local_path ? local_path : "config.local.ini";
  KeyBindingsReset();
  // Written before the read below, so a first run reads the file it has just created.
  if (!platform_file_exists(path)) ConfigWriteDefaultFile(path);
  reset_defaults();
  KeyBindingsBeginFile();
  read_top(path);
  // The local file only overrides what it names; reading it through the
  // full reader would first put every defaulted field back.
  if (platform_file_exists(s_local_path.c_str())) ParseConfigOverlay(s_local_path.c_str());
  KeyBindingsComplete(!g_config.no_default_pad_hotkeys);
}

void ConfigClear() {
  // Freed before the record is overwritten, since the assignment drops the only pointer to it held
  // here.
  std::free(g_config.shader);
  g_config = Config{};
  g_config_dirty = false;
  s_deadzone_migrated = false;
  std::memset(s_player_src_seen, 0, sizeof s_player_src_seen);
  s_local_path = "config.local.ini";
  KeyBindingsReset();
  KeyBindingsResetSwitches();
  ConfigWriterResetSwitches();
}
