/*
 * Reads and edits config.ini as plain text, with no parsed copy kept in memory: each read scans
 * the file again and each write rewrites it whole. SNES pad buttons live in two places, the active
 * list in [GamepadMap] and a saved copy per controller in its own section. Applying a profile
 * copies saved to active, and saving copies active to saved, so edits must reach [GamepadMap]
 * before a save. Lists are stored in config order and reordered through index tables for display.
 * Section names, keys and tokens compare without regard to case.
 */
#include "launcher/binds/config_ini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/key_names.h"
#include "launcher/binds/binds_file.h"
#include "launcher/binds/binds_load.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/model/model_text.h"

// Set by launcher_binds_load and only borrowed, so nothing here frees them.
const char *g_launcher_config_path = nullptr;
const char *g_launcher_keybinds_path = nullptr;

const char *launcher_binds_config_path() {
  return (g_launcher_config_path && *g_launcher_config_path) ? g_launcher_config_path : "config.ini";
}

namespace {

// Longest key line and longest section name, in characters, that the writer puts in the file;
// longer text is cut.
constexpr size_t kMaxLine = 767;
constexpr size_t kMaxHeader = 95;

char lower(char c) { return launcher_text::ascii_lower(c); }
bool blank(char c) { return c == ' ' || c == '\t'; }

// The length test comes first, so the loop never reads past text_len; the text need not end in a
// null.
bool prefix_no_case(const char *text, size_t text_len, const std::string &prefix) {
  if (text_len < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

bool equal_no_case(const char *a, size_t a_len, const char *b, size_t b_len) {
  if (a_len != b_len) return false;
  for (size_t i = 0; i < a_len; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Lines split at line feeds; one carriage return before a feed goes, and a
// final feed adds no empty line.
std::vector<std::string> split_lines(const char *text, size_t len) {
  std::vector<std::string> lines;
  lines.reserve(64);
  binds_for_each_line(text, len, [&](const char *start, size_t n) {
    // The bound check limits this to a carriage return with a line feed after it. On a last line
    // without a feed, the carriage return is kept as content.
    if (n > 0 && start[n - 1] == '\r' && start + n < text + len) --n;
    lines.emplace_back(start, n);
    return true;
  });
  return lines;
}

size_t skip_blanks(const std::string &line, size_t i = 0) {
  while (i < line.size() && blank(line[i])) ++i;
  return i;
}

// The name of a header line, or false when the line is none.
bool header_name(const std::string &line, const char **name, size_t *name_len) {
  // Blanks may stand before the bracket. A header with no closing bracket still counts, and its
  // name then runs to the end of the line.
  const size_t i = skip_blanks(line);
  if (i >= line.size() || line[i] != '[') return false;
  const size_t close = line.find(']', i + 1);
  *name = line.data() + i + 1;
  *name_len = (close == std::string::npos ? line.size() : close) - (i + 1);
  return true;
}

// `key`, optional blanks and "=" at `at`.
bool key_line_at(const std::string &line, size_t at, const std::string &key) {
  // Requiring "=" after the key keeps longer names apart: looking for "Controls" in "ControlsP2 =
  // A" finds "P" where "=" should be and fails.
  if (!prefix_no_case(line.data() + at, line.size() - at, key)) return false;
  size_t i = skip_blanks(line, at + key.size());
  return i < line.size() && line[i] == '=';
}

bool active_key_line(const std::string &line, const std::string &key) {
  const size_t i = skip_blanks(line);
  if (i < line.size() && line[i] == '#') return false;
  return key_line_at(line, i, key);
}

// Also matches a line without "#", so the caller has to look for an active line first.
bool commented_key_line(const std::string &line, const std::string &key) {
  size_t i = skip_blanks(line);
  if (i < line.size() && line[i] == '#') i = skip_blanks(line, i + 1);
  return key_line_at(line, i, key);
}

bool has_content(const std::string &line) { return skip_blanks(line) < line.size(); }

// A line as the list and profile readers see it: leading blanks and tabs
// skipped, trailing blanks, tabs and carriage returns trimmed.
struct Span {
  // Points into text owned by someone else and has no terminating null, so each use needs the
  // length as well.
  const char *p;
  size_t n;
};
Span trim_span(const char *p, size_t n) {
  while (n && blank(*p)) ++p, --n;
  while (n && (blank(p[n - 1]) || p[n - 1] == '\r')) --n;
  return {p, n};
}

// Calls fn(line) for each line of the file; fn returns false to stop.
template <typename Fn>
void for_each_line(const char *path, Fn fn) {
  // The buffer is freed before returning, so fn must copy whatever it wants to keep from a span.
  // When no text comes back, fn is not called and the caller's starting values stand.
  size_t len = 0;
  char *text = read_whole(path, &len);
  if (!text) return;
  binds_for_each_line(text, len, [&](const char *start, size_t n) { return fn(trim_span(start, n)); });
  std::free(text);
}

// The name lies between the brackets: "[GamepadMap]" has 12 characters with "]" at offset 11,
// which leaves 10. Without a "]" it is everything after the "[".
bool span_header(Span s, Span *name) {
  if (!s.n || s.p[0] != '[') return false;
  const char *close = static_cast<const char *>(std::memchr(s.p + 1, ']', s.n - 1));
  name->p = s.p + 1;
  name->n = (close ? size_t(close - s.p) : s.n) - 1;
  return true;
}

// Splits "key = value" at its first "="; both trimmed.
bool span_key_value(Span s, Span *key, Span *value) {
  // Later "=" signs stay in the value, since only the first one splits.
  const char *eq = static_cast<const char *>(std::memchr(s.p, '=', s.n));
  if (!eq) return false;
  *key = trim_span(s.p, size_t(eq - s.p));
  *value = trim_span(eq + 1, s.n - size_t(eq - s.p) - 1);
  return true;
}

// Default list in config order. It serves both players, so a missing "ControlsP2" gives player 2
// the same buttons as player 1.
const char *const kDefaultTokens[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                        "B",      "A",        "Y",        "X",         "Lb",   "Rb"};

// The index counts from 0; anything but 1 selects the first player's list.
const char *list_key(int player_index) { return player_index == 1 ? "ControlsP2" : "Controls"; }

// Overwrites only the tokens the list reaches, on top of what the caller put there. "A, B" sets
// tokens 0 and 1 and leaves the other ten, while the gap in "A,,B" makes token 1 empty, which is
// how an unbound button is kept. Text from "#" on is dropped, and entries past the twelfth are
// ignored.
void parse_list(Span value, char tokens[12][kSnesTokenSize]) {
  if (const char *hash = static_cast<const char *>(std::memchr(value.p, '#', value.n))) value.n = size_t(hash - value.p);
  value = trim_span(value.p, value.n);
  // A value with nothing in it names no token at all.
  if (!value.n) return;
  const char *p = value.p, *end = value.p + value.n;
  for (int t = 0; t < 12; ++t) {
    const char *comma = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
    const char *stop = comma ? comma : end;
    Span tok = trim_span(p, size_t(stop - p));
    launcher_text::copy_bounded(tokens[t], kSnesTokenSize, tok.p, tok.n);
    if (!comma) break;
    p = comma + 1;
  }
}

// Empty tokens still get their comma, so the later ones keep their positions when parse_list reads
// the line back.
std::string join_tokens(const char tokens[12][kSnesTokenSize]) {
  std::string list;
  for (int t = 0; t < 12; ++t) {
    if (t) list += ", ";
    list.append(tokens[t], strnlen(tokens[t], kSnesTokenSize));
  }
  if (list.size() > kMaxLine) list.resize(kMaxLine);
  return list;
}

// The section name of a pad's profile; the GUID loses its control bytes as
// the editor's writes do, so reads and writes agree on the header.
std::string profile_section(const char *guid) {
  // The name is cut to the length the writer allows for a header, so a long GUID finds the section
  // it was saved under.
  std::string name = "Controller." + binds_clean_value(guid);
  if (name.size() > kMaxHeader) name.resize(kMaxHeader);
  return name;
}

bool snes_player(const LauncherModel *model, int player) {
  return model && is_snes_profile(model) && (player == 1 || player == 2);
}
// A profile is found by its controller's GUID, so a player with an empty one has nothing to load
// or save.
bool snes_player_with_pad(const LauncherModel *model, int player) {
  return snes_player(model, player) && model->settings.pad_guid[player - 1][0];
}
const char *guid_of(const LauncherModel *model, int player) { return model->settings.pad_guid[player - 1]; }

// Brings values from the file or the model into 0..100: 250 becomes 100 and -5 becomes 0.
int clamp_percent(long v) { return v < 0 ? 0 : v > 100 ? 100 : int(v); }

}  // namespace

// Works on the file as a list of lines: find the section, pick the line to replace or the place to
// insert, then write everything back. If the file gives no text, the result is just the section
// and its key.
void launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value) {
  if (!path || !*path || !section || !key) return;
  const std::string sec = binds_clean_value(section);
  const std::string k = binds_clean_value(key);
  if (k.empty()) return;
  std::string line = k + " = " + binds_clean_value(value);
  if (line.size() > kMaxLine) line.resize(kMaxLine);

  size_t len = 0;
  char *text = read_whole(path, &len);
  std::vector<std::string> lines = split_lines(text ? text : "", len);
  std::free(text);

  // The first header of that name starts the section; it runs to the next
  // header of any name.
  size_t head = lines.size();
  // While head equals lines.size() nothing has been found; that test also ends the loop at the
  // first match, so a repeated section further down is left alone.
  for (size_t i = 0; i < lines.size() && head == lines.size(); ++i) {
    const char *name;
    size_t n;
    if (header_name(lines[i], &name, &n) && equal_no_case(name, n, sec.data(), sec.size())) head = i;
  }
  if (head < lines.size()) {
    size_t end = head + 1;
    const char *name;
    size_t name_len;
    while (end < lines.size() && !header_name(lines[end], &name, &name_len)) ++end;
    // Here at == end means no line chosen yet. The first pass wants an active line; only if there
    // is none may the second reuse a commented one such as "#Controls = ...", which puts the
    // setting where the file documents it. Swapping the passes could overwrite the comment and
    // leave the old active line in force.
    size_t at = end;
    for (size_t i = head + 1; i < end && at == end; ++i)
      if (active_key_line(lines[i], k)) at = i;
    for (size_t i = head + 1; i < end && at == end; ++i)
      if (commented_key_line(lines[i], k)) at = i;
    if (at < end) {
      lines[at] = line;
    } else {
      // The new key goes after the last line with content, or right after the header in an empty
      // section. Blank lines that separate it from the next header stay below it.
      size_t after = head;
      for (size_t i = head + 1; i < end; ++i)
        if (has_content(lines[i])) after = i;
      lines.insert(lines.begin() + long(after) + 1, line);
    }
  } else {
    // Puts one empty line before a new section, unless the file is empty or already ends with an
    // empty line.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + sec.substr(0, kMaxHeader) + "]");
    lines.push_back(line);
  }

  std::string out;
  size_t total = 0;
  // The extra 1 is the line feed added to each line.
  for (const std::string &l : lines) total += l.size() + 1;
  out.reserve(total);
  for (const std::string &l : lines) {
    out += l;
    out += '\n';
  }
  binds_write_file_atomic(path, out);
}

bool launcher_binds_pad_hotkeys() {
  // Only the first character counts, so "10" also turns this on; an unset variable means off.
  const char *v = std::getenv("LNG_PAD_HOTKEYS");
  return v && v[0] == '1';
}

// Has to agree with the chord flags in kHotkeyKey. Bits 1, 2 and 4 give 0x16, bits 7 to 9 give
// 0x380 and bits 14 to 19 give 0xFC000, together 0xFC396. Changing a flag or the order of that
// table means changing this number.
uint32_t launcher_binds_pad_hotkey_mask() { return 0xFC396u; }

const char *launcher_binds_pad_button_name(int n) {
  static const char *const kNames[17] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",     "Start", "L3", "R3",
                                         "L1", "R1", "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "L2",    "R2"};
  return (n >= 0 && n < 17) ? kNames[n] : nullptr;
}

// Only the last two entries cross over: the launcher shows Start before Select, the config list
// has Select (4) before Start (5). Launcher position 4, A, reads config token 6, whose default is
// "B".
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Ten entries, the SNES table without indexes 2 and 3, because this layout has no X and Y.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

void snes_gamepad_read_config_order(int player_index, char tokens[12][kSnesTokenSize]) {
  // Defaults go in before the file is read, so a missing file, section or key, an empty value or a
  // short list still leaves twelve usable tokens.
  for (int t = 0; t < 12; ++t) launcher_text::copy_bounded(tokens[t], kSnesTokenSize, kDefaultTokens[t]);
  const char *want = list_key(player_index);
  const size_t want_len = std::strlen(want);
  bool inside = false;
  for_each_line(launcher_binds_config_path(), [&](Span s) {
    if (!s.n || s.p[0] == '#') return true;
    Span name, key, value;
    if (span_header(s, &name)) {
      // Each header sets this again, so keys of the same name in other sections are passed over.
      inside = equal_no_case(name.p, name.n, "GamepadMap", 10);
      return true;
    }
    if (!inside || !span_key_value(s, &key, &value) || !equal_no_case(key.p, key.n, want, want_len)) return true;
    parse_list(value, tokens);
    // Stops at the first match, the same line launcher_ini_kv_write would replace.
    return false;
  });
}

void snes_gamepad_write_config_order(int player_index, const char tokens[12][kSnesTokenSize]) {
  launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", list_key(player_index),
                        join_tokens(tokens).c_str());
}

void snes_gamepad_read_controls(int player_index, char tokens[12][kSnesTokenSize]) {
  char config[12][kSnesTokenSize];
  snes_gamepad_read_config_order(player_index, config);
  // For display only: the result is in launcher order and must not be passed to
  // snes_gamepad_write_config_order, which expects config order.
  for (int i = 0; i < 12; ++i) std::memcpy(tokens[i], config[kSnesUiToGamepadConfig[i]], kSnesTokenSize);
}

// Writes the default list out in full, replacing the player's line instead of removing it.
void snes_gamepad_reset_player(int player_index) {
  char tokens[12][kSnesTokenSize];
  for (int t = 0; t < 12; ++t) launcher_text::copy_bounded(tokens[t], kSnesTokenSize, kDefaultTokens[t]);
  snes_gamepad_write_config_order(player_index, tokens);
}

bool token_eq(const char *a, const char *b) {
  if (!a) a = "";
  if (!b) b = "";
  return equal_no_case(a, std::strlen(a), b, std::strlen(b));
}

void snes_gamepad_label(const char *token, char out[32]) {
  static const struct {
    const char *token;
    const char *label;
  } kLabels[] = {
      {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
      {"Back", "Back"},       {"Guide", "Guide"},         {"Start", "Start"},          {"L1", "L1"},
      {"Lb", "L1"},           {"R1", "R1"},               {"Rb", "R1"},                {"L2", "L2"},
      {"R2", "R2"},           {"L3", "L3"},               {"R3", "R3"},
  };
  // An empty token is a button without a binding, so it gets a text of its own.
  if (!token || !*token) return launcher_text::copy_bounded(out, 32, "(unbound)");
  for (const auto &l : kLabels)
    if (token_eq(token, l.token)) return launcher_text::copy_bounded(out, 32, l.label);
  // Tokens missing from the table, such as "A" or "X", are shown as they are written.
  launcher_text::copy_bounded(out, 32, token);
}

// Mouse codes are handled before the key lookup: 514 gives "Mouse2". Code 0 skips the lookup and
// reads "(unbound)", as does a key without a name.
const char *scancode_label(uint32_t code) {
  static char label[32];
  const char *name = nullptr;
  if (code >= 513 && code <= 517) {
    std::snprintf(label, sizeof label, "Mouse%u", unsigned(code - 512));
    return label;
  }
  if (code) name = KeyScancodeName(code);
  launcher_text::copy_bounded(label, sizeof label, name && *name ? name : "(unbound)");
  return label;
}

bool is_snes_profile(const LauncherModel *model) {
  return model && model->profile && model->profile->id && std::strcmp(model->profile->id, "snes") == 0;
}

bool snes_profile_get(const char *guid, const char *key, char *out, size_t out_size) {
  // Cleared before the arguments are checked, so a caller with a valid buffer gets an empty text
  // on failure, not old contents.
  if (out && out_size) out[0] = '\0';
  if (!key || !guid || !*guid || !out || !out_size) return false;
  const std::string section = profile_section(guid);
  const size_t key_len = std::strlen(key);
  bool inside = false;
  for_each_line(launcher_binds_config_path(), [&](Span s) {
    if (!s.n || s.p[0] == '#' || s.p[0] == ';') return true;
    Span name, k, value;
    if (span_header(s, &name)) {
      inside = equal_no_case(name.p, name.n, section.data(), section.size());
      return true;
    }
    if (!inside || !span_key_value(s, &k, &value) || !equal_no_case(k.p, k.n, key, key_len)) return true;
    launcher_text::copy_bounded(out, out_size, value.p, value.n);
    return false;
  });
  // A key that is present but empty counts as missing. Deleting a profile depends on this, since
  // it only empties the values.
  return out[0] != '\0';
}

bool launcher_binds_snes_profile_exists(const LauncherModel *model, int player) {
  if (!snes_player_with_pad(model, player)) return false;
  char value[768];
  // Either value is enough, so a controller that was only renamed has a profile too. A deadzone
  // alone does not count.
  return snes_profile_get(guid_of(model, player), "Controls", value, sizeof value) ||
         snes_profile_get(guid_of(model, player), "Name", value, sizeof value);
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *model, int player) {
  if (!snes_player_with_pad(model, player)) return;
  const char *guid = guid_of(model, player);
  char value[768];
  // The saved list is already in config order and is copied as text. Without one, the active list
  // stays as it is.
  if (snes_profile_get(guid, "Controls", value, sizeof value))
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", list_key(player - 1), value);
  // Used when the profile has no deadzone, so the value of the previous controller does not carry
  // over.
  int deadzone = 10;
  if (snes_profile_get(guid, "Deadzone", value, sizeof value)) deadzone = clamp_percent(std::strtol(value, nullptr, 10));
  model->settings.deadzone_pct[player - 1] = deadzone;
  if (snes_profile_get(guid, "Name", value, sizeof value)) launcher_text::copy_text(model->pad_name[player - 1], value);
  // Comes last because the labels are read back from the [GamepadMap] list written above.
  reload_player_display(model, player);
}

void launcher_binds_save_snes_gamepad(LauncherModel *model, int player) {
  if (!snes_player_with_pad(model, player)) return;
  const std::string section = profile_section(guid_of(model, player));
  const char *config = launcher_binds_config_path();
  char tokens[12][kSnesTokenSize];
  // Takes the list from the file, not from the labels in the model.
  snes_gamepad_read_config_order(player - 1, tokens);
  launcher_ini_kv_write(config, section.c_str(), "Controls", join_tokens(tokens).c_str());
  char deadzone[16];
  std::snprintf(deadzone, sizeof deadzone, "%d", clamp_percent(model->settings.deadzone_pct[player - 1]));
  launcher_ini_kv_write(config, section.c_str(), "Deadzone", deadzone);
  // An empty name is not written, so a name saved earlier survives.
  if (model->pad_name[player - 1][0]) launcher_ini_kv_write(config, section.c_str(), "Name", model->pad_name[player - 1]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *model, int player, const char *name) {
  if (!name || !*name || !snes_player_with_pad(model, player)) return;
  const std::string section = profile_section(guid_of(model, player));
  launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "Name", name);
  // The flag marks a name chosen through this function; deleting the profile sets it back to 0.
  launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "NameCustom", "1");
  launcher_text::copy_text(model->pad_name[player - 1], name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel *model, int player) {
  if (!snes_player_with_pad(model, player)) return;
  const std::string section = profile_section(guid_of(model, player));
  const char *config = launcher_binds_config_path();
  // The editor can set keys but not remove them, so the section stays in the file with empty
  // values. The active list in [GamepadMap] and the model are not touched.
  launcher_ini_kv_write(config, section.c_str(), "Controls", "");
  launcher_ini_kv_write(config, section.c_str(), "Name", "");
  launcher_ini_kv_write(config, section.c_str(), "NameCustom", "0");
  launcher_ini_kv_write(config, section.c_str(), "Deadzone", "");
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherBindsPad *pads, int pad_count) {
  if (!model || !is_snes_profile(model)) return;
  // A null list counts as no pads, yet saved names are still filled in below.
  if (!pads) pad_count = 0;
  ZazuroLauncherCSettings &s = model->settings;
  if (pad_count > 0) {
    for (int p = 0; p < 2; ++p) {
      // Only a player set to a gamepad (source 2) with no GUID gets one; an existing choice is
      // never replaced.
      if (s.player_source[p] != 2 || s.pad_guid[p][0]) continue;
      const int other = 1 - p;
      // The other player's controller is off limits while that player uses a gamepad. With pads X
      // and Y listed and both players waiting, player 1 gets X and player 2 then gets Y. Pads are
      // told apart by GUID alone, so two with the same GUID are not shared out here.
      const char *taken = s.player_source[other] == 2 ? s.pad_guid[other] : "";
      for (int i = 0; i < pad_count; ++i) {
        const char *guid = pads[i].guid;
        if (!guid || !*guid || (taken[0] && token_eq(guid, taken))) continue;
        // The source has to be set first, because applying the profile takes the GUID from the
        // settings.
        launcher_model_set_source(model, p, 2, int(pads[i].id), pads[i].name, guid);
        launcher_binds_apply_snes_pad_profile(model, p + 1);
        break;
      }
    }
  }
  for (int p = 0; p < 2; ++p) {
    if (s.player_source[p] != 2 || !s.pad_guid[p][0]) continue;
    char name[64];
    // A saved name wins over the one in the pad list.
    if (snes_profile_get(s.pad_guid[p], "Name", name, sizeof name)) {
      launcher_text::copy_text(model->pad_name[p], name);
      continue;
    }
    for (int i = 0; i < pad_count; ++i) {
      if (!pads[i].guid || !token_eq(pads[i].guid, s.pad_guid[p])) continue;
      launcher_text::copy_text(model->pad_name[p], pads[i].name);
      model->pad_id[p] = int32_t(pads[i].id);
      break;
    }
  }
}
