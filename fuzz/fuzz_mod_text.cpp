// The Mods page's text rules over manifest-supplied texts: the author line's
// split into plain text and links, the case-blind searches, the pattern
// list of an owner file and the integer editor's commit. Every split must
// cover the author text exactly once, in order, and every link piece must
// be its link's name; a query cut from a package's own name must find it;
// a committed integer lies in its range on its step grid.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/window/ui/mods_view.h"

namespace {

template <size_t N>
void take(char (&dst)[N], const uint8_t *&p, size_t &n) {
  size_t len = n ? p[0] % N : 0;
  if (n) {
    p++;
    n--;
  }
  if (len > n) len = n;
  if (len >= N) len = N - 1;
  std::memcpy(dst, p, len);
  dst[len] = '\0';
  p += len;
  n -= len;
}

int64_t take64(const uint8_t *&p, size_t &n) {
  uint64_t v = 0;
  for (int i = 0; i < 8 && n; i++, p++, n--) v = v << 8 | *p;
  return int64_t(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *p = data;
  size_t n = size;
  ZazuroLauncherCModPackage package{};
  take(package.author, p, n);
  const int count = n ? int(*p++ % 12) - 1 : 0;
  if (n) n--;
  for (int i = 0; i < 10; i++) {
    take(package.author_links[i].name, p, n);
    take(package.author_links[i].url, p, n);
  }
  size_t at = 0;
  const size_t author_len = std::strlen(package.author);
  for (const ModAuthorSegment &s : mod_author_segments(package.author, package.author_links, count)) {
    if (s.start != at || s.length == 0 || s.start + s.length > author_len) __builtin_trap();
    if (s.link >= 0) {
      if (s.link >= 10 || s.link >= count) __builtin_trap();
      const char *name = package.author_links[s.link].name;
      if (std::strlen(name) != s.length || std::memcmp(package.author + s.start, name, s.length) != 0)
        __builtin_trap();
    }
    at += s.length;
  }
  if (at != author_len) __builtin_trap();

  take(package.name, p, n);
  take(package.id, p, n);
  take(package.description, p, n);
  const size_t name_len = std::strlen(package.name);
  if (name_len) {
    const size_t from = n ? p[0] % name_len : 0;
    std::string query(package.name + from);
    for (char &c : query)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!mod_text_matches(query.c_str(), package)) __builtin_trap();
  }
  ZazuroLauncherCModFeature feature{};
  std::memcpy(feature.name, package.name, sizeof package.name);
  std::memcpy(feature.package_id, package.id, sizeof package.id);
  if (!mod_feature_matches(package.id, feature) || !mod_feature_matches("", feature)) __builtin_trap();

  char patterns[128];
  take(patterns, p, n);
  for (const std::string &piece : mod_resource_patterns(patterns))
    if (piece.empty() || piece.find(',') != std::string::npos) __builtin_trap();

  char text[128];
  take(text, p, n);
  int64_t parsed = 0;
  mod_parse_integer(text, &parsed);
  const int64_t value = take64(p, n), lo = take64(p, n), hi = take64(p, n), step = take64(p, n);
  if (lo <= hi) {
    const int64_t v = mod_integer_commit(value, lo, hi, step);
    if (v < lo || v > hi) __builtin_trap();
    const int64_t grid = step >= 2 ? step : 1;
    __int128 offset = __int128(v) - lo;
    if (offset % grid != 0 && v != lo) __builtin_trap();
  }
  return 0;
}
