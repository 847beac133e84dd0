// The GB runtime's "runtime_prefs.ini": two keys per action, among the
// runtime's other preferences, which stay as they are.
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/binds/binds_file.h"
#include "launcher/binds/console_binds.h"
#include "launcher/binds/console_binds_text.h"

namespace {

// Keeps a table of eight actions by two key slots in memory and mirrors it to single lines of a
// shared preferences file. Loading lays down the defaults, overlays what the file says and then
// removes duplicate codes; setters and the reset change the table and merge all sixteen entries
// into the file's existing lines. One table serves the whole process, so a different path given
// later is written to, but not read until the init operation runs.
constexpr int kActions = 8;
constexpr int kSlots = 2;
constexpr int kCodeLimit = 512;

const char *const kGbActionName[kActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kGbDefaults[kActions][kSlots] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int s_gb_binds[kActions][kSlots];
bool s_loaded = false;

std::string key_of(int action, int slot) {
  return std::string("keyboard.") + kGbActionName[action] + "." + std::to_string(slot);
}

void read_file(const char *path) {
  for (const std::string &raw : console_read_lines(path, 255)) {
    size_t at = console_skip_blanks(raw, 0);
    if (at >= raw.size() || raw[at] == '#' || raw[at] == ';') continue;
    size_t eq = raw.find('=', at);
    if (eq == std::string::npos) continue;
    std::string key = console_trim(raw.substr(at, eq - at));
    std::string value = console_trim(raw.substr(eq + 1));
    for (int a = 0; a < kActions; ++a)
      for (int s = 0; s < kSlots; ++s) {
        if (key != key_of(a, s)) continue;
        int code = 0;
        if (value == "none")
          s_gb_binds[a][s] = 0;
        else if (value.compare(0, 4, "key:") == 0 && console_parse_int(value.c_str() + 4, &code) && code >= 0 &&
                 code < kCodeLimit)
          s_gb_binds[a][s] = code;
      }
  }
}

// A code held twice stays with the holder the user chose (where it is not
// the slot's default), else with its first holder.
void settle_duplicates() {
  for (int a = 0; a < kActions; ++a)
    for (int s = 0; s < kSlots; ++s) {
      int code = s_gb_binds[a][s];
      if (code == 0) continue;
      int keep = -1, first = -1;
      for (int i = 0; i < kActions * kSlots; ++i) {
        int ia = i / kSlots, is = i % kSlots;
        if (s_gb_binds[ia][is] != code) continue;
        if (first < 0) first = i;
        // If the file gives up.0 code 29 and says nothing of a.0, whose default is 29, both hold
        // it. At i = 0 the code differs from the default 82, so keep becomes 0 and a.0, at i = 8,
        // is cleared.
        if (keep < 0 && kGbDefaults[ia][is] != code) keep = i;
      }
      if (keep < 0) keep = first;
      for (int i = 0; i < kActions * kSlots; ++i)
        if (i != keep && s_gb_binds[i / kSlots][i % kSlots] == code) s_gb_binds[i / kSlots][i % kSlots] = 0;
    }
}

void write_file(const char *path) {
  if (!path || !*path) return;
  std::vector<std::string> lines = console_file_lines(path, nullptr);
  for (int a = 0; a < kActions; ++a)
    for (int s = 0; s < kSlots; ++s) {
      const std::string key = key_of(a, s);
      // An empty slot is written as "none" rather than left out, because loading starts from the
      // defaults and a missing line would bring the default key back.
      std::string entry = s_gb_binds[a][s] ? key + "=key:" + std::to_string(s_gb_binds[a][s]) : key + "=none";
      bool done = false;
      for (std::string &line : lines)
        if (console_key_line(line, console_skip_blanks(line, 0), key)) {
          line = entry;
          done = true;
          break;
        }
      if (!done) lines.push_back(entry);
    }
  binds_write_file_atomic(path, console_join_lines(lines));
}

void load(const char *path) {
  s_loaded = true;
  for (int a = 0; a < kActions; ++a)
    for (int s = 0; s < kSlots; ++s) s_gb_binds[a][s] = kGbDefaults[a][s];
  if (!path || !*path) return;
  read_file(path);
  settle_duplicates();
}

void ensure(const char *path) {
  if (!s_loaded) load(path);
}

}  // namespace

void rui_gb_binds_init(const char *path) { load(path); }

int rui_gb_binds_get(const char *path, int action) { return rui_gb_binds_get_slot(path, action, 0); }

int rui_gb_binds_get_slot(const char *path, int action, int slot) {
  ensure(path);
  if (action < 0 || action >= kActions || slot < 0 || slot >= kSlots) return 0;
  return s_gb_binds[action][slot];
}

void rui_gb_binds_set(const char *path, int action, int code) { rui_gb_binds_set_slot(path, action, 0, code); }

void rui_gb_binds_set_slot(const char *path, int action, int slot, int code) {
  ensure(path);
  if (action < 0 || action >= kActions || slot < 0 || slot >= kSlots || code < 0 || code >= kCodeLimit) return;
  // Taking the code from its old holder keeps it unique; 0 is exempt, since several slots may be
  // empty. The target is assigned afterwards, so giving a slot the code it already has does not
  // clear it.
  if (code != 0)
    for (int a = 0; a < kActions; ++a)
      for (int s = 0; s < kSlots; ++s)
        if (s_gb_binds[a][s] == code) s_gb_binds[a][s] = 0;
  s_gb_binds[action][slot] = code;
  write_file(path);
}

void rui_gb_binds_reset(const char *path) {
  ensure(path);
  for (int a = 0; a < kActions; ++a)
    for (int s = 0; s < kSlots; ++s) s_gb_binds[a][s] = kGbDefaults[a][s];
  write_file(path);
}
