#include "launcher/netplay/netplay_moderation.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_file.h"
#include "platform/posix/platform_file.h"

namespace {

struct ModerationEntry {
  char id[kModerationIdSize];
  char label[kModerationLabelSize];
  int32_t level;
};

struct ModerationStore {
  ModerationEntry entries[kModerationMaxEntries];
  int count;
  char path[1024];
  bool loaded;
};

ModerationStore g_store;

// A hand-edited file is read line by line through a buffer of this size;
// a longer line arrives in pieces, each judged as a line of its own.
constexpr size_t kLineBuffer = 512;

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

void copy_cut(char *out, size_t size, const char *text, size_t length) {
  if (!out || size == 0) return;
  const size_t n = length < size - 1 ? length : size - 1;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

void copy_cut(char *out, size_t size, const char *text) { copy_cut(out, size, text, std::strlen(text)); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_trailing(char c) { return is_blank(c) || c == '\r' || c == '\n'; }

// [begin, end) without leading spaces and tabs and without trailing spaces,
// tabs, carriage returns and line feeds.
void trim(const char *&begin, const char *&end) {
  while (begin < end && is_blank(*begin)) ++begin;
  while (end > begin && is_trailing(end[-1])) --end;
}

// Whether the id, written as "id = label" without its control bytes, can
// be read back as an entry: no "=" in it, and no first character that
// would make its line a comment or a section (a section line would also
// hide every entry after it). The ids come from the lobby server, so one
// that could not is refused rather than written.
bool id_reads_back(const char *id) {
  const std::string clean = binds_clean_value(id);
  if (clean.empty() || clean[0] == '[' || clean[0] == '#' || clean[0] == ';') return false;
  return clean.find('=') == std::string::npos;
}

int find(const char *id) {
  for (int i = 0; i < g_store.count; ++i)
    if (std::strcmp(g_store.entries[i].id, id) == 0) return i;
  return -1;
}

// One line of the file; false once the list is full and reading stops.
bool read_line(const char *line, int &section) {
  const char *begin = line, *end = line + std::strlen(line);
  trim(begin, end);
  if (begin == end || *begin == '#' || *begin == ';') return true;
  const std::string text(begin, end);
  if (*begin == '[') {
    section = text == "[ignored]" ? kModerationIgnored : text == "[blocked]" ? kModerationBlocked : kModerationNone;
    return true;
  }
  if (section == kModerationNone) return true;
  if (g_store.count >= kModerationMaxEntries) return false;
  const char *eq = static_cast<const char *>(std::memchr(begin, '=', size_t(end - begin)));
  const char *id_begin = begin, *id_end = eq ? eq : end;
  const char *label_begin = eq ? eq + 1 : end, *label_end = end;
  trim(id_begin, id_end);
  trim(label_begin, label_end);
  const size_t id_length = size_t(id_end - id_begin);
  if (id_length == 0 || id_length >= kModerationIdSize) return true;
  ModerationEntry &e = g_store.entries[g_store.count++];
  e = {};
  copy_cut(e.id, sizeof e.id, id_begin, id_length);
  copy_cut(e.label, sizeof e.label, label_begin, size_t(label_end - label_begin));
  e.level = section;
  return true;
}

void read_file(const char *path) {
  FILE *f = platform_open_regular_file(path, SIZE_MAX, nullptr);
  if (!f) return;
  char line[kLineBuffer];
  int section = kModerationNone;
  while (std::fgets(line, sizeof line, f))
    if (!read_line(line, section)) break;
  std::fclose(f);
}

// Ids and labels reach the file without control bytes, so a value taken
// from the lobby server or typed by the player can neither end its line nor
// start a line of its own.
void append_section(std::string &out, int level, const char *name) {
  bool first = true;
  for (int i = 0; i < g_store.count; ++i) {
    const ModerationEntry &e = g_store.entries[i];
    if (e.level != level) continue;
    if (first) out += std::string("\n[") + name + "]\n";
    first = false;
    out += binds_clean_value(e.id) + " = " + binds_clean_value(e.label) + "\n";
  }
}

}  // namespace

int zazuro_moderation_load(const char *dir) {
  g_store.count = 0;
  std::snprintf(g_store.path, sizeof g_store.path, "%s/moderation.ini", dir && *dir ? dir : ".");
  g_store.loaded = true;
  read_file(g_store.path);
  return 0;
}

int zazuro_moderation_save() {
  if (!g_store.loaded) return -1;
  std::string text(kHeader);
  append_section(text, kModerationIgnored, "ignored");
  append_section(text, kModerationBlocked, "blocked");
  return binds_write_file_atomic(g_store.path, text) ? 0 : -1;
}

int zazuro_moderation_level(const char *id) {
  if (!id || !*id) return 0;
  const int i = find(id);
  return i < 0 ? 0 : g_store.entries[i].level;
}

int zazuro_moderation_is_ignored(const char *id) {
  const int level = zazuro_moderation_level(id);
  return level == kModerationIgnored || level == kModerationBlocked ? 1 : 0;
}

int zazuro_moderation_is_blocked(const char *id) { return zazuro_moderation_level(id) == kModerationBlocked ? 1 : 0; }

void zazuro_moderation_set(const char *id, const char *label, int level) {
  if (!id || !*id || !id_reads_back(id)) return;
  int i = find(id);
  if (level == kModerationNone) {
    if (i < 0) return;
    g_store.entries[i] = g_store.entries[--g_store.count];
    zazuro_moderation_save();
    return;
  }
  if (i < 0) {
    if (g_store.count >= kModerationMaxEntries) return;
    i = g_store.count++;
    g_store.entries[i] = {};
    copy_cut(g_store.entries[i].id, kModerationIdSize, id);
  }
  ModerationEntry &e = g_store.entries[i];
  if (label && *label) copy_cut(e.label, sizeof e.label, label);
  e.level = level;
  zazuro_moderation_save();
}

int zazuro_moderation_count() { return g_store.count; }

int zazuro_moderation_get(int index, char *id, size_t id_size, char *label, size_t label_size, int *level) {
  if (index < 0 || index >= g_store.count) return 0;
  const ModerationEntry &e = g_store.entries[index];
  copy_cut(id, id_size, e.id);
  copy_cut(label, label_size, e.label);
  if (level) *level = e.level;
  return 1;
}

int zazuro_moderation_blocked_list(char *buffer, size_t size) {
  if (buffer && size) buffer[0] = '\0';
  size_t needed = 0, written = 0;
  bool any = false, writing = buffer && size;
  for (int i = 0; i < g_store.count; ++i) {
    const ModerationEntry &e = g_store.entries[i];
    if (e.level != kModerationBlocked) continue;
    const size_t length = std::strlen(e.id);
    needed += length + (any ? 1 : 0);
    if (writing && needed + 1 <= size) {
      if (any) buffer[written++] = ';';
      std::memcpy(buffer + written, e.id, length);
      written += length;
      buffer[written] = '\0';
    } else {
      writing = false;
    }
    any = true;
  }
  return int(needed);
}
