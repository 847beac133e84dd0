// Fixed-field text copies for the launcher model: every text the model takes
// from the host or a file is cut to its field and always terminated.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace launcher_text {

// Copies at most n bytes of src (stopping at its terminator) into a field of
// `size` bytes, cut to fit; null reads as "".
inline void copy_bounded(char *dst, size_t size, const char *src, size_t n = static_cast<size_t>(-1)) {
  if (!dst || size == 0) return;
  size_t len = 0;
  if (src)
    while (len + 1 < size && len < n && src[len]) ++len;
  if (len) std::memmove(dst, src, len);
  dst[len] = '\0';
}

template <size_t N>
void copy_text(char (&dst)[N], const char *src) {
  copy_bounded(dst, N, src);
}

// As copy_text, but with a fallback for a null or empty source.
template <size_t N>
void copy_text_or(char (&dst)[N], const char *src, const char *fallback) {
  copy_bounded(dst, N, (src && *src) ? src : fallback);
}

// ASCII case folding (only A-Z), the same whatever the locale: file names,
// key names and patterns compare this way everywhere in the launcher.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = ascii_lower(c);
  return out;
}

// The part of a path after its last '/' or '\\' ("" for null).
inline const char *file_name_part(const char *path) {
  if (!path) return "";
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// Whether `s` ends with `tail`, ASCII letters compared without case.
inline bool ends_with_ci(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (ascii_lower(s[s.size() - tail.size() + i]) != ascii_lower(tail[i])) return false;
  return true;
}

}  // namespace launcher_text
