/*
 * Turns key names into scancodes and back, and splits, trims and picks apart the lines of binding
 * files. A file is read whole, cut up by binds_for_each_line and returned as a vector of strings,
 * which the trimming and header helpers then work on. The functions share no state beyond the
 * constant alias tables, so they can be called in any order.
 */
#include "launcher/binds/console_binds_text.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/key_names.h"
#include "launcher/binds/binds_file.h"
#include "launcher/model/model_text.h"

namespace {

struct KeyAlias {
  const char *name;
  int code;
};

const KeyAlias kAliases[] = {
    {"enter", 40},     {"return", 40}, {"tab", 43},        {"space", 44}, {"lshift", 225},
    {"rshift", 229},   {"lctrl", 224}, {"rctrl", 228},     {"backslash", 49},
    {"esc", 41},       {"escape", 41}, {"backspace", 42},
};

// Consulted when psx_names is set. "none" gives 0, the same as an unknown name, so a caller cannot
// tell the two apart.
const KeyAlias kPsxAliases[] = {
    {"lalt", 226},   {"ralt", 230},   {"none", 0},     {"mouse1", 513}, {"mouse2", 514}, {"mouse3", 515},
    {"mouse4", 516}, {"mouse5", 517}, {"lmb", 513},    {"mmb", 514},    {"rmb", 515},
};

}  // namespace

int console_key_from_name(const char *name, bool psx_names) {
  if (!name || !*name) return 0;
  if (uint32_t sc = KeyScancodeFromName(name)) return static_cast<int>(sc);
  char low[32];
  size_t n = 0;
  // Names are cut to 31 characters, which is longer than any alias. The cast to unsigned char is
  // needed because tolower is undefined for negative values other than EOF.
  for (; name[n] && n < sizeof low - 1; ++n) low[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
  low[n] = '\0';
  for (const KeyAlias &a : kAliases)
    if (std::strcmp(low, a.name) == 0) return a.code;
  if (psx_names)
    for (const KeyAlias &a : kPsxAliases)
      if (std::strcmp(low, a.name) == 0) return a.code;
  return 0;
}

std::string console_key_name(int code, bool mouse_names) {
  // Mouse codes are tested before the scancode lookup: 514 gives "Mouse2", which
  // console_key_from_name turns back into 514 when psx_names is set.
  if (mouse_names && code >= 513 && code <= 517) return "Mouse" + std::to_string(code - 512);
  if (code <= 0) return "None";
  const char *name = KeyScancodeName(static_cast<uint32_t>(code));
  return name && *name ? std::string(name) : std::string("None");
}

std::vector<std::string> console_read_lines(const char *path, size_t max_chars) {
  std::vector<std::string> lines;
  size_t len = 0;
  char *text = read_whole(path, &len);
  if (!text) return lines;
  binds_for_each_line(text, len, [&](const char *start, size_t n) {
    size_t kept = 0;
    while (kept < n && start[kept] != '\0' && kept < max_chars) ++kept;
    lines.emplace_back(start, kept);
    return true;
  });
  std::free(text);
  return lines;
}

std::vector<std::string> console_file_lines(const char *path, bool *exists) {
  std::vector<std::string> lines;
  size_t len = 0;
  char *text = read_whole(path, &len);
  if (exists) *exists = text != nullptr;
  if (!text) return lines;
  binds_for_each_line(text, len, [&](const char *start, size_t n) {
    // The second test drops the carriage return only when a line feed follows; a last line ending
    // in a bare one keeps it.
    if (n > 0 && start[n - 1] == '\r' && start + n < text + len) --n;
    lines.emplace_back(start, n);
    return true;
  });
  std::free(text);
  return lines;
}

std::string console_join_lines(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

size_t console_skip_blanks(const std::string &s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

std::string console_trim(const std::string &s) {
  size_t b = console_skip_blanks(s, 0);
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

std::string console_lower(std::string s) { return launcher_text::ascii_lowered(s); }

// `at` must not lie beyond the end of the line, since compare throws then. The "=" test keeps
// longer keys out: "up_x = a" is no match for "up".
bool console_key_line(const std::string &line, size_t at, const std::string &key) {
  if (line.compare(at, key.size(), key) != 0) return false;
  size_t i = console_skip_blanks(line, at + key.size());
  return i < line.size() && line[i] == '=';
}

bool console_header_name(const std::string &line, std::string *name) {
  size_t i = console_skip_blanks(line, 0);
  if (i >= line.size() || line[i] != '[') return false;
  size_t end = line.find(']', i + 1);
  *name = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  return true;
}

bool console_parse_int(const char *text, int *out) {
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}
