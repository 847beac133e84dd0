// Member names of mod archives: which ones may become a path below a target
// folder, and the one conversion between names and relative paths.
#include <cstdint>
#include <filesystem>
#include <string>

#include "modruntime/archive/zip_archive.h"

namespace Kestrune {
namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool utf8_to_utf16(const std::string &text, std::u16string &out) {
  out.clear();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    uint32_t code = 0, least = 0;
    size_t extra = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1Fu, extra = 1, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0Fu, extra = 2, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07u, extra = 3, least = 0x10000;
    } else {
      return false;
    }
    if (n - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; k++) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += 1 + extra;
  }
  return true;
}

bool safe_archive_name(const std::string &name) {
  if (name.empty() || name.size() > kZipMaxNameBytes) return false;
  // The writer orders names by UTF-16 code units, so a name that is not text
  // could be neither ordered nor shown to the user.
  for (char c : name)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return false;
  std::u16string units;
  if (!utf8_to_utf16(name, units)) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':') return false;
  // Lexical work only: the names must not depend on what the disk holds.
  const std::filesystem::path normal = std::filesystem::path(name).lexically_normal();
  for (const auto &element : normal) {
    const std::string text = element.string();
    if (text.empty() || text == "." || text == "..") return false;
  }
  return true;
}

bool safe_folder_name(const std::string &name) {
  return safe_archive_name(name) && name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

std::filesystem::path archive_name_to_path(const std::string &name) {
  return std::filesystem::path(name).lexically_normal();
}

std::string archive_path_to_name(const std::filesystem::path &relative) {
  if (relative.empty() || !relative.is_relative()) return {};
  std::string name;
  bool first = true;
  for (const auto &element : relative) {
    if (!first) name += '/';
    first = false;
    name += element.string();
  }
  for (char &c : name)
    if (c == '\\') c = '/';
  return name;
}

}  // namespace Kestrune
