#include "launcher/binds/config_ini.h"

#include <strings.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/binds/binds_file.h"

namespace {

size_t skip_blanks(const std::string &s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// The line at `i` onwards starts with `key` (any case), then optional
// blanks and "=".
bool key_at(const std::string &line, size_t i, const std::string &key) {
  if (line.size() - i < key.size() || strncasecmp(line.c_str() + i, key.c_str(), key.size()) != 0) return false;
  i = skip_blanks(line, i + key.size());
  return i < line.size() && line[i] == '=';
}

bool header_name(const std::string &line, std::string *name) {
  size_t i = skip_blanks(line, 0);
  if (i >= line.size() || line[i] != '[') return false;
  size_t end = line.find(']', i + 1);
  *name = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  return true;
}

bool is_blank(const std::string &line) { return skip_blanks(line, 0) == line.size(); }

}  // namespace

void launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value) {
  if (!path || !*path || !section || !key) return;
  const std::string sec = binds_clean_value(section);
  const std::string k = binds_clean_value(key);
  std::string entry = k + " = " + binds_clean_value(value);
  if (entry.size() > 767) entry.resize(767);

  std::vector<std::string> lines;
  size_t len = 0;
  if (char *text = read_whole(path, &len)) {
    size_t start = 0;
    while (start < len) {
      size_t nl = start;
      while (nl < len && text[nl] != '\n') ++nl;
      size_t end = nl;
      if (nl < len && end > start && text[end - 1] == '\r') --end;
      lines.emplace_back(text + start, end - start);
      start = nl + 1;
    }
    std::free(text);
  }

  size_t head = lines.size();
  std::string name;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (header_name(lines[i], &name) && strcasecmp(name.c_str(), sec.c_str()) == 0 && name.size() == sec.size()) {
      head = i;
      break;
    }
  }
  if (head < lines.size()) {
    size_t end = head + 1;
    while (end < lines.size() && !header_name(lines[end], &name)) ++end;
    size_t hit = end;
    for (size_t i = head + 1; i < end && hit == end; ++i) {
      size_t p = skip_blanks(lines[i], 0);
      if (p < lines[i].size() && lines[i][p] == '#') continue;
      if (key_at(lines[i], p, k)) hit = i;
    }
    for (size_t i = head + 1; i < end && hit == end; ++i) {
      size_t p = skip_blanks(lines[i], 0);
      if (p < lines[i].size() && lines[i][p] == '#') p = skip_blanks(lines[i], p + 1);
      if (key_at(lines[i], p, k)) hit = i;
    }
    if (hit < end) {
      lines[hit] = entry;
    } else {
      size_t after = head + 1;
      for (size_t i = head + 1; i < end; ++i)
        if (!is_blank(lines[i])) after = i + 1;
      lines.insert(lines.begin() + static_cast<long>(after), entry);
    }
  } else {
    if (!lines.empty() && !lines.back().empty() && lines.back()[0] != '\0') lines.emplace_back();
    std::string header = "[" + sec + "]";
    if (header.size() > 95) header.resize(95);
    lines.push_back(header);
    lines.push_back(entry);
  }

  std::string out;
  for (const std::string &line : lines) {
    out += line;
    out += '\n';
  }
  binds_write_file_atomic(path, out);
}
