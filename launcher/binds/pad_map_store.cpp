// The generic "input.ini" store: reading, cardinal healing, writing and the
// per-controller operations. The console layouts live in pad_map_specs.cpp.
#include "launcher/binds/pad_map_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/binds/binds_file.h"
#include "launcher/model/model_text.h"

namespace {

// Size of the token arrays. key_count clamps a spec to it, so a layout with more keys would lose
// the ones at the end.
constexpr int kMaxKeys = 24;
// With 16 pads stored, create_map returns null for a new one, and the operations that change a pad
// then return without writing.
constexpr int kMaxPads = 16;
constexpr size_t kTokenMax = 47;
constexpr size_t kGuidMax = 39;
constexpr size_t kNameMax = 63;
constexpr size_t kPathMax = 1023;
constexpr size_t kLineMax = 255;
constexpr size_t kHeaderMax = 95;
constexpr size_t kKeyMax = 31;

// One controller's profile. A slot with used false is free, whatever else it holds. An empty token
// means unbound and is written as "none".
struct PadMap {
  bool used = false;
  std::string guid;
  std::string name;
  bool custom = false;
  int deadzone = 0;
  std::string tokens[kMaxKeys];
};

// One input.ini in memory. defaults is the "[mapping]" section, which new pads copy from, and path
// names the file the contents came from, so ready can tell when another is wanted.
struct RuiPadBindsStore {
  const RuiPadSpec *spec = nullptr;
  std::string defaults[kMaxKeys];
  PadMap maps[kMaxPads];
  std::string path;
  bool loaded = false;
};

// find_store claims a slot for a spec the first time it sees it, and the slot stays with that spec
// from then on.
RuiPadBindsStore s_stores[RUI_PAD_MAX_STORES];

int key_count(const RuiPadSpec *spec) { return std::clamp<int>(spec->key_count, 0, kMaxKeys); }

const char *spec_default(const RuiPadSpec *spec, int key) {
  const char *t = spec->default_tokens ? spec->default_tokens[key] : nullptr;
  return t ? t : "";
}

// Takes the wide type so that a number is clamped before it is narrowed: 5000000000 gives 100.
int clamp_percent(long long v) { return static_cast<int>(std::clamp<long long>(v, 0, 100)); }

// Control bytes go first, so that trimming afterwards sees what a later
// reading of the written text will see.
std::string drop_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Tabs go too, which is why the trimming below looks for spaces alone. Bytes from 0x80 up
    // stay, so UTF-8 names pass through.
    if (u >= 0x20 && u != 0x7F) out.push_back(c);
  }
  return out;
}

std::string trim_left(std::string s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string trim(std::string s) { return trim_left(trim_right(std::move(s))); }

std::string cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

std::string lower(const std::string &s) { return launcher_text::ascii_lowered(s); }

// A line as the reader sees it: no control bytes, at most 255 characters,
// no white space at either end.
std::string prepare_line(std::string_view raw) { return trim(cut(drop_control(raw), kLineMax)); }

// A GUID text fit to be a key: cleaned, cut, trimmed. Texts that would read
// back as another key or section ('=', '[', ']', or a comment mark in front)
// are refused, as an empty GUID is.
std::string usable_guid(std::string_view text) {
  // The second trim is needed because the cut can leave a space at the end. Case is kept here,
  // while GUIDs from the file are lowered before they arrive, so a caller's GUID must be in lower
  // case to match.
  std::string g = trim(cut(trim(drop_control(text)), kGuidMax));
  if (g.find_first_of("=[]") != std::string::npos) return "";
  if (!g.empty() && (g[0] == ';' || g[0] == '#')) return "";
  return g;
}

std::string guid_arg(const char *guid) { return guid ? usable_guid(guid) : std::string(); }

std::string usable_name(std::string_view text) { return trim(cut(trim(drop_control(text)), kNameMax)); }

// Keeps the first entry of a comma list: "A, dpup" becomes "a". The rest of the list is gone from
// the file after the next write.
std::string token_from_value(const std::string &value) {
  std::string v = cut(value, kTokenMax);
  const size_t comma = v.find(',');
  if (comma != std::string::npos) v.resize(comma);
  v = lower(trim(v));
  if (v == "none" || v == "disabled") v.clear();
  return v;
}

// Text without digits gives 0 and a number too large gives the nearest limit of the type, so a bad
// deadzone still ends up in 0..100 after clamp_percent.
long long parse_int(const std::string &text) { return std::strtoll(text.c_str(), nullptr, 10); }

void copy_out(const std::string &text, char *out, size_t size) {
  if (!out || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

int key_index(const RuiPadSpec *spec, const std::string &key) {
  for (int i = 0; i < key_count(spec); ++i)
    if (spec->key_names[i] && key == spec->key_names[i]) return i;
  return -1;
}

PadMap *find_map(RuiPadBindsStore *s, const std::string &guid) {
  if (guid.empty()) return nullptr;
  for (PadMap &m : s->maps)
    if (m.used && m.guid == guid) return &m;
  return nullptr;
}

// Finds the pad or takes the first free slot. Null means an empty or refused GUID, or a full
// table, so callers must test it.
PadMap *create_map(RuiPadBindsStore *s, const std::string &guid) {
  if (guid.empty()) return nullptr;
  if (PadMap *m = find_map(s, guid)) return m;
  for (PadMap &m : s->maps) {
    if (m.used) continue;
    m = PadMap{};
    m.used = true;
    m.guid = cut(guid, kGuidMax);
    m.deadzone = s->spec->default_deadzone;
    // A new pad copies the defaults as they are at this moment. During parse_text that means
    // "[mapping]" rows further down the file do not reach a pad created earlier.
    for (int k = 0; k < key_count(s->spec); ++k)
      m.tokens[k] = s->defaults[k].empty() ? spec_default(s->spec, k) : s->defaults[k];
    return &m;
  }
  return nullptr;
}

// A direction that was moved onto another direction's default while that
// one still holds it is a stale swap: it goes back to its own default.
// Repeated until nothing moves, since one repair can make another apply,
// and a second load must find nothing left to heal.
bool heal_cardinals(const RuiPadSpec *spec, std::string *tokens) {
  const int first = std::max<int>(spec->first_cardinal, 0);
  const int end = std::min<int>(first + std::max<int>(spec->cardinal_count, 0), key_count(spec));
  bool healed = false;
  // This ends because a repaired direction equals its own default and is not touched again. With
  // up on "dpdown" and down and left both on "dpleft", the first pass repairs down, and only then
  // can the second repair up.
  for (bool moved = true; moved;) {
    moved = false;
    for (int i = first; i < end; ++i) {
      const std::string own = spec_default(spec, i);
      if (tokens[i].empty() || tokens[i] == own) continue;
      for (int j = first; j < end; ++j) {
        // The other direction must still hold its own default. A complete swap, up on "dpdown" and
        // down on "dpup", is therefore left as the user's choice.
        if (j == i || tokens[j] != spec_default(spec, j)) continue;
        if (tokens[i] == spec_default(spec, j)) {
          tokens[i] = own;
          moved = healed = true;
          break;
        }
      }
    }
  }
  return healed;
}

enum class Section { None, Other, Gamepads, Defaults, Map };

// The kind of section a header opens, and for a controller section its GUID.
Section classify_header(const std::string &line, std::string *guid) {
  size_t close = line.find(']', 1);
  std::string name = lower(cut(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), kHeaderMax));
  if (name == "gamepads") return Section::Gamepads;
  if (name == "mapping") return Section::Defaults;
  // A refused GUID still counts as a Map section with an empty GUID. Its rows are then ignored and
  // left out of the next write, not kept as foreign text.
  if (name.size() > 8 && name.compare(0, 8, "mapping.") == 0) {
    if (guid) *guid = usable_guid(name.substr(8));
    return Section::Map;
  }
  return Section::Other;
}

template <typename Fn>
void for_each_line(const char *buf, size_t len, Fn fn) {
  binds_for_each_line(buf, len, [&](const char *start, size_t n) {
    fn(std::string_view(start, n));
    return true;
  });
}

// Unknown keys are ignored, and a key given twice keeps the last value.
void read_button(RuiPadBindsStore *s, std::string *tokens, const std::string &key, const std::string &value) {
  const int k = key_index(s->spec, lower(cut(key, kKeyMax)));
  if (k >= 0) tokens[k] = token_from_value(value);
}

void parse_text(RuiPadBindsStore *s, const char *buf, size_t len) {
  Section section = Section::None;
  PadMap *map = nullptr;
  for_each_line(buf, len, [&](std::string_view raw) {
    const std::string line = prepare_line(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '[') {
      std::string guid;
      section = classify_header(line, &guid);
      // The header alone creates the pad, even with no rows below it. When there is no room, map
      // is null and the section's rows are skipped.
      map = section == Section::Map ? create_map(s, guid) : nullptr;
      return;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = trim_right(line.substr(0, eq));
    const std::string value = trim_left(line.substr(eq + 1));
    switch (section) {
      case Section::Gamepads:
        // This overwrites a name read before, while a "name" row in a pad's section fills an empty
        // one only, so a name given here wins in either order. render writes names to this section
        // alone.
        if (PadMap *m = create_map(s, usable_guid(lower(key)))) m->name = usable_name(value);
        break;
      case Section::Defaults:
        read_button(s, s->defaults, key, value);
        break;
      case Section::Map: {
        if (!map) break;
        const std::string k = lower(cut(key, kKeyMax));
        if (k == "deadzone") {
          map->deadzone = clamp_percent(parse_int(value));
        } else if (k == "name_custom") {
          map->custom = parse_int(value) != 0;
        } else if (k == "name") {
          if (map->name.empty()) map->name = usable_name(value);
        } else {
          read_button(s, map->tokens, key, value);
        }
        break;
      }
      default:
        break;
    }
  });
}

// The spec must have probes, as the list is walked up to its null. Case counts, and a hit in any
// section is enough.
bool has_probe_line(const RuiPadSpec *spec, const char *buf, size_t len) {
  bool found = false;
  for_each_line(buf, len, [&](std::string_view raw) {
    const std::string line = prepare_line(raw);
    for (const char *const *p = spec->probes; !found && *p; ++p)
      if (line.compare(0, std::strlen(*p), *p) == 0) found = true;
  });
  return found;
}

// Lines of the file on disk that belong to no section of this store: what
// lies before the first header and every other section, headers included.
std::string preamble_of(const std::string &path) {
  // The file is read again at each write, so edits made to foreign sections since the load are
  // kept.
  size_t len = 0;
  char *buf = read_whole(path.c_str(), &len);
  std::string out;
  if (!buf) return out;
  bool kept = true;
  for_each_line(buf, len, [&](std::string_view raw) {
    const std::string line = prepare_line(raw);
    if (line.empty()) return;
    // Comments inside this store's own sections go with those sections. A foreign section that
    // stood between them ends up ahead of them.
    if (line[0] == '[') kept = classify_header(line, nullptr) == Section::Other;
    // Copies the raw line rather than the prepared one, so foreign lines longer than 255
    // characters and their indentation survive.
    if (kept) out += trim_right(drop_control(raw)) + "\n";
  });
  std::free(buf);
  return out;
}

int key_width(const RuiPadSpec *spec) {
  if (spec->key_width > 0) return spec->key_width;
  // 11 is the length of "name_custom", the longest of the fixed rows, so the equal signs line up.
  int w = 11;
  for (int k = 0; k < key_count(spec); ++k)
    if (spec->key_names[k]) w = std::max<int>(w, static_cast<int>(std::strlen(spec->key_names[k])));
  return w;
}

void append_row(std::string *text, int width, const char *key, const std::string &value) {
  std::string row = key;
  if (static_cast<int>(row.size()) < width) row.append(width - row.size(), ' ');
  *text += row + " = " + value + "\n";
}

void append_keys(std::string *text, const RuiPadSpec *spec, int width, const std::string *tokens) {
  for (int k = 0; k < key_count(spec); ++k)
    append_row(text, width, spec->key_names[k] ? spec->key_names[k] : "", tokens[k].empty() ? "none" : tokens[k]);
}

// Builds the complete file: foreign text or the seed, names, shared defaults, then one section per
// used slot. All of it comes from memory except the foreign text, so s->path must still name the
// old file.
std::string render(const RuiPadBindsStore *s) {
  const RuiPadSpec *spec = s->spec;
  const int width = key_width(spec);
  std::string text = preamble_of(s->path);
  if (text.empty() && spec->seed_text) text = spec->seed_text;
  bool named = false;
  // The "[gamepads]" header is written only when some pad has a name.
  for (const PadMap &m : s->maps) named = named || (m.used && !m.name.empty());
  if (named) {
    text += "[gamepads]\n";
    for (const PadMap &m : s->maps)
      if (m.used && !m.name.empty()) text += m.guid + " = " + m.name + "\n";
    text += "\n";
  }
  text += "[mapping]\n";
  append_keys(&text, spec, width, s->defaults);
  text += "\n";
  for (const PadMap &m : s->maps) {
    if (!m.used) continue;
    text += "[mapping." + m.guid + "]\n";
    append_row(&text, width, "deadzone", std::to_string(m.deadzone));
    append_row(&text, width, "name_custom", m.custom ? "1" : "0");
    append_keys(&text, spec, width, m.tokens);
    text += "\n";
  }
  return text;
}

// A failed write keeps the change in memory only; the old file stays whole.
void save(const RuiPadBindsStore *s) { binds_write_file_atomic(s->path, render(s)); }

// Starts from the spec's tokens and no pads, reads the file over them, heals, and writes back when
// something has to change. Changes held only in memory are lost.
void load(RuiPadBindsStore *s, const std::string &path) {
  const RuiPadSpec *spec = s->spec;
  s->path = path;
  for (int k = 0; k < kMaxKeys; ++k) s->defaults[k] = k < key_count(spec) ? spec_default(spec, k) : "";
  for (PadMap &m : s->maps) m = PadMap{};
  size_t len = 0;
  char *buf = read_whole(path.c_str(), &len);
  if (buf) parse_text(s, buf, len);
  // Healing runs after the whole file is read, since it compares directions with each other and
  // the rows can come in any order.
  bool healed = heal_cardinals(spec, s->defaults);
  // The call stands left of the "||" so that each pad is healed even when an earlier one already
  // set the flag.
  for (PadMap &m : s->maps)
    if (m.used) healed = heal_cardinals(spec, m.tokens) || healed;
  bool rewrite = !buf || healed;
  // buf is still needed here, so it is freed afterwards.
  if (buf && !healed && spec->probes) rewrite = !has_probe_line(spec, buf, len);
  std::free(buf);
  s->loaded = true;
  if (rewrite) save(s);
}

RuiPadBindsStore *find_store(const RuiPadSpec *spec) {
  if (!spec) return nullptr;
  for (RuiPadBindsStore &s : s_stores)
    if (s.spec == spec) return &s;
  // Free slots are searched only after the whole list has been checked for the spec, so a spec
  // does not get two stores.
  for (RuiPadBindsStore &s : s_stores) {
    if (s.spec) continue;
    s = RuiPadBindsStore{};
    s.spec = spec;
    return &s;
  }
  std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise RUI_PAD_MAX_STORES\n",
               static_cast<const void *>(spec));
  return nullptr;
}

std::string store_path(const char *path) { return cut(path ? path : "input.ini", kPathMax); }

// The way in for the other operations. It loads on first use or when the path differs from the
// last one; outside edits to the same file show only after rui_pad_binds_init.
RuiPadBindsStore *ready(const RuiPadSpec *spec, const char *path) {
  RuiPadBindsStore *s = find_store(spec);
  if (!s) return nullptr;
  const std::string p = store_path(path);
  if (!s->loaded || s->path != p) load(s, p);
  return s;
}

bool key_in_spec(const RuiPadBindsStore *s, int key) { return key >= 0 && key < key_count(s->spec); }

}  // namespace

void rui_pad_binds_init(const RuiPadSpec *spec, const char *path) {
  if (RuiPadBindsStore *s = find_store(spec)) load(s, store_path(path));
}

void rui_pad_binds_label(const RuiPadSpec *spec, const char *path, const char *guid, int key, char *out,
                         size_t size) {
  // Clearing the output first gives the caller an empty string on each early return.
  copy_out("", out, size);
  RuiPadBindsStore *s = ready(spec, path);
  if (!s || !key_in_spec(s, key)) return;
  const PadMap *m = find_map(s, guid_arg(guid));
  // Falls from the pad's token to "[mapping]", then to the spec, so a key unbound for this pad
  // alone shows the shared token. "(unbound)" appears when all three are empty.
  std::string t = m ? m->tokens[key] : "";
  if (t.empty()) t = s->defaults[key];
  if (t.empty()) t = spec_default(s->spec, key);
  if (t.empty()) t = "(unbound)";
  copy_out(t, out, size);
}

void rui_pad_binds_set(const RuiPadSpec *spec, const char *path, const char *guid, int key, int kind, int index,
                       int direction) {
  RuiPadBindsStore *s = ready(spec, path);
  if (!s || !key_in_spec(s, key)) return;
  PadMap *m = create_map(s, guid_arg(guid));
  if (!m) return;
  std::string token;
  // Kind 1 is a button and 2 an axis; other kinds leave the token empty, which unbinds. Axis 1
  // with direction -1 gives "lefty-", and direction 0 counts as "+".
  if (kind == 1) {
    const char *b = rui_pad_button_text(index);
    token = b ? b : "";
  } else if (kind == 2) {
    const char *a = rui_pad_axis_text(index);
    token = std::string(a ? a : "axis") + (direction < 0 ? "-" : "+");
  }
  m->tokens[key] = cut(lower(drop_control(token)), kTokenMax);
  save(s);
}

// Goes back to the spec's tokens, not to the file's "[mapping]" section. Name, custom flag and
// deadzone stay, and an unknown pad is created.
void rui_pad_binds_reset(const RuiPadSpec *spec, const char *path, const char *guid) {
  RuiPadBindsStore *s = ready(spec, path);
  if (!s) return;
  PadMap *m = create_map(s, guid_arg(guid));
  if (!m) return;
  for (int k = 0; k < key_count(s->spec); ++k) m->tokens[k] = spec_default(s->spec, k);
  save(s);
}

void rui_pad_binds_remember(const RuiPadSpec *spec, const char *path, const char *guid, const char *name,
                            int deadzone) {
  RuiPadBindsStore *s = ready(spec, path);
  if (!s) return;
  PadMap *m = create_map(s, guid_arg(guid));
  if (!m) return;
  const std::string n = usable_name(name ? name : "");
  // A name the user chose is not replaced by the one the device reports, and the generic "Gamepad"
  // is not stored. An empty name can be filled even when the custom flag is set.
  if (!n.empty() && n != "Gamepad" && (!m->custom || m->name.empty())) m->name = n;
  // A negative deadzone leaves the stored one alone, whereas rui_pad_binds_save_profile takes it
  // as a request for the spec's default.
  if (deadzone >= 0) m->deadzone = std::min(deadzone, 100);
  save(s);
}

void rui_pad_binds_save_profile(const RuiPadSpec *spec, const char *path, const char *guid, const char *name,
                                bool custom, int deadzone) {
  RuiPadBindsStore *s = ready(spec, path);
  if (!s) return;
  PadMap *m = create_map(s, guid_arg(guid));
  if (!m) return;
  const std::string n = usable_name(name ? name : "");
  if (!n.empty()) m->name = n;
  m->custom = custom;
  m->deadzone = clamp_percent(deadzone < 0 ? s->spec->default_deadzone : deadzone);
  save(s);
}

void rui_pad_binds_rename(const RuiPadSpec *spec, const char *path, const char *guid, const char *name) {
  RuiPadBindsStore *s = ready(spec, path);
  if (!s) return;
  const std::string g = guid_arg(guid);
  const std::string n = usable_name(name ? name : "");
  // Tested before create_map, so a refused call adds no pad and writes nothing.
  if (g.empty() || n.empty()) return;
  PadMap *m = create_map(s, g);
  if (!m) return;
  m->name = n;
  m->custom = true;
  save(s);
}

// Clearing the slot is enough to drop the pad's section and name from the file. The next new pad
// takes the first free slot, so the numbers used by rui_pad_binds_known_at can shift.
void rui_pad_binds_delete(const RuiPadSpec *spec, const char *path, const char *guid) {
  RuiPadBindsStore *s = ready(spec, path);
  if (!s) return;
  PadMap *m = find_map(s, guid_arg(guid));
  if (!m) return;
  *m = PadMap{};
  save(s);
}

int rui_pad_binds_known_count(const RuiPadSpec *spec, const char *path) {
  RuiPadBindsStore *s = ready(spec, path);
  if (!s) return 0;
  return static_cast<int>(std::count_if(std::begin(s->maps), std::end(s->maps), [](const PadMap &m) { return m.used; }));
}

int rui_pad_binds_known_at(const RuiPadSpec *spec, const char *path, int i, char *guid_out, size_t guid_size,
                           char *label_out, size_t label_size) {
  copy_out("", guid_out, guid_size);
  copy_out("", label_out, label_size);
  RuiPadBindsStore *s = ready(spec, path);
  if (!s || i < 0) return 0;
  for (const PadMap &m : s->maps) {
    // i counts used slots only. With slots 0 and 2 in use and i = 1, slot 0 brings i down to 0,
    // slot 1 is passed without counting, and slot 2 is returned.
    if (!m.used || i-- > 0) continue;
    std::string label;
    // A pad without a useful name is shown by the last 8 characters of its GUID, behind an
    // ellipsis in UTF-8.
    if (!m.name.empty() && m.name != "Gamepad")
      label = m.name;
    else if (m.guid.size() >= 8)
      label = "Controller \xE2\x80\xA6" + m.guid.substr(m.guid.size() - 8);
    else
      label = "Controller";
    copy_out(m.guid, guid_out, guid_size);
    copy_out(label, label_out, label_size);
    return 1;
  }
  return 0;
}

void rui_pad_binds_name(const RuiPadSpec *spec, const char *path, const char *guid, char *out, size_t size) {
  copy_out("", out, size);
  RuiPadBindsStore *s = ready(spec, path);
  if (!s) return;
  if (const PadMap *m = find_map(s, guid_arg(guid))) copy_out(m->name, out, size);
}

bool rui_pad_binds_name_is_custom(const RuiPadSpec *spec, const char *path, const char *guid) {
  RuiPadBindsStore *s = ready(spec, path);
  if (!s) return false;
  const PadMap *m = find_map(s, guid_arg(guid));
  return m && m->custom;
}

int rui_pad_binds_deadzone(const RuiPadSpec *spec, const char *path, const char *guid) {
  RuiPadBindsStore *s = ready(spec, path);
  // Without a store the spec's default still answers, and a null spec gives 0.
  if (!s) return spec ? spec->default_deadzone : 0;
  const PadMap *m = find_map(s, guid_arg(guid));
  return m ? clamp_percent(m->deadzone) : s->spec->default_deadzone;
}

void rui_pad_binds_sibling_path(const char *path, const char *file, char *out, size_t size) {
  const std::string name = file ? file : "";
  std::string result = name;
  if (path) {
    const char *sep = nullptr;
    for (const char *p = path; *p; ++p)
      if (*p == '/' || *p == '\\') sep = p;
    // The separator itself is kept, and both kinds count: "a/b.cfg" with "input.ini" gives
    // "a/input.ini". A path without one gives the bare file name.
    if (sep) result = std::string(path, sep + 1) + name;
  }
  copy_out(result, out, size);
}
