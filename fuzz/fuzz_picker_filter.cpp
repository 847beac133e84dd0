// The pickers' file-type checks and the two browsers' orderings over hostile
// names and patterns. A check must accept anything under "*", agree with
// itself when only the letters' case changes, and never read past its
// input; an ordering must keep every entry and put folders first, each
// group in name order, and (for shaders) presets before other shader files.
//
// Input: lines. The first is a file name; the lines up to the first empty
// one are patterns; every later line is an entry name, a folder when it
// starts with '/' (which is dropped).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/files/file_listing.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

std::string upper_ascii(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

bool is_preset(const std::string &name) { return name.size() > 6 && name.compare(name.size() - 6, 6, ".glslp") == 0; }

std::vector<std::string> sorted_names(const std::vector<ListedEntry> &entries) {
  std::vector<std::string> names;
  for (const ListedEntry &e : entries) names.push_back((e.is_dir ? "/" : "") + e.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Folders first, and within [from, to) no entry before its predecessor.
void require_in_name_order(const std::vector<ListedEntry> &v, size_t from, size_t to) {
  for (size_t i = from + 1; i < to; i++) require(!listing_name_less(v[i].name, v[i - 1].name));
}

size_t folders_first(const std::vector<ListedEntry> &v) {
  size_t folders = 0;
  while (folders < v.size() && v[folders].is_dir) folders++;
  for (size_t i = folders; i < v.size(); i++) require(!v[i].is_dir);
  return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (data[i] != 0) {
      line += char(data[i]);
    }
  }
  lines.push_back(line);

  const std::string file = lines[0];
  std::vector<std::string> patterns;
  size_t at = 1;
  for (; at < lines.size() && !lines[at].empty(); at++) patterns.push_back(lines[at]);
  std::vector<const char *> raw;
  for (const std::string &p : patterns) raw.push_back(p.c_str());
  // A null among the patterns is skipped like an empty one.
  raw.push_back(nullptr);
  const int count = int(raw.size());

  const bool accepted = picker_extension_accepted(file.c_str(), raw.data(), count);
  require(accepted == picker_extension_accepted(upper_ascii(file).c_str(), raw.data(), count));
  const bool any = std::find_if(patterns.begin(), patterns.end(),
                                [](const std::string &p) { return p == "*" || p == "*.*"; }) != patterns.end();
  if (any) require(accepted);
  require(!picker_extension_accepted(file.c_str(), raw.data(), 0));

  const bool matches = builtin_name_matches(file.c_str(), patterns);
  require(matches == builtin_name_matches(upper_ascii(file).c_str(), patterns));
  require(builtin_name_matches(file.c_str(), {}));
  if (any) require(matches);

  std::vector<ListedEntry> entries;
  for (size_t i = at + 1; i < lines.size() && entries.size() < 256; i++) {
    const bool dir = !lines[i].empty() && lines[i][0] == '/';
    const std::string name = dir ? lines[i].substr(1) : lines[i];
    entries.push_back({"/x/" + name, name, dir});
  }
  const std::vector<std::string> before = sorted_names(entries);

  std::vector<ListedEntry> picker = entries;
  sort_picker_entries(&picker);
  require(sorted_names(picker) == before);
  const size_t picker_folders = folders_first(picker);
  require_in_name_order(picker, 0, picker_folders);
  require_in_name_order(picker, picker_folders, picker.size());

  std::vector<ListedEntry> shaders = entries;
  sort_shader_entries(&shaders);
  require(sorted_names(shaders) == before);
  const size_t shader_folders = folders_first(shaders);
  require_in_name_order(shaders, 0, shader_folders);
  size_t presets = shader_folders;
  while (presets < shaders.size() && is_preset(shaders[presets].name)) presets++;
  for (size_t i = presets; i < shaders.size(); i++) require(!is_preset(shaders[i].name));
  require_in_name_order(shaders, shader_folders, presets);
  require_in_name_order(shaders, presets, shaders.size());
  return 0;
}
