/*
 * Cuts and converts raw text for the readers of settings and presets. The tokenizers write zeros
 * into the caller's buffer and hand back pointers into it, so the buffer must be writable and
 * outlive every token. A settings line goes through NextLineStripComments, then SplitKeyValue, and
 * its value can then be cut by NextDelim or read by ParseBool or ParseLeadingInt. Functions that
 * build new text allocate with malloc, so the results are released with free.
 */
#include "host/config/config_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/platform_file.h"

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
}  // namespace

// An empty or comment-only line comes back as "", not null, so callers loop until null and skip
// empty results.
char *NextLineStripComments(char **cursor) {
  char *p = *cursor;
  if (!p || !*p) return nullptr;
  char *nl = std::strchr(p, '\n');
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = p + std::strlen(p);
  }
  // The cut comes before the trimming, so blanks in front of a comment go too. Quotes do not
  // protect a "#".
  if (char *hash = std::strchr(p, '#')) *hash = 0;
  size_t n = std::strlen(p);
  while (n > 0 && (is_blank(p[n - 1]) || p[n - 1] == '\r' || p[n - 1] == '\n')) p[--n] = 0;
  while (is_blank(*p)) ++p;
  return p;
}

// "a,b," gives "a", "b", "" and then null: a delimiter at the very end still opens one last, empty
// token.
char *NextDelim(char **cursor, char delim) {
  char *p = *cursor;
  if (!p) return nullptr;
  while (is_blank(*p)) ++p;
  char *d = std::strchr(p, delim);
  if (d) {
    *d = 0;
    *cursor = d + 1;
  } else {
    *cursor = nullptr;
  }
  return p;
}

char *SplitKeyValue(char *line) {
  char *eq = std::strchr(line, '=');
  if (!eq) return nullptr;
  char *k = eq;
  while (k > line && is_blank(k[-1])) --k;
  *k = 0;
  *eq = 0;
  char *v = eq + 1;
  while (is_blank(*v)) ++v;
  return v;
}

char *NextPossiblyQuotedString(char **cursor) {
  char *p = *cursor;
  char *word;
  if (*p == '"') {
    word = ++p;
    while (*p && *p != '"') ++p;
  } else {
    word = p;
    while (*p && !is_blank(*p)) ++p;
  }
  // An unclosed quote ends at the terminator, which must not be stepped over.
  if (*p) *p++ = 0;
  while (is_blank(*p)) ++p;
  *cursor = p;
  return word;
}

char *ReplaceFilenameWithNewPath(const char *path, const char *name) {
  // Stays 0 without a separator, so the result is `name` alone. "shaders/a.glslp" with "b.glsl"
  // gives 8 and "shaders/b.glsl".
  size_t dir = 0;
  for (size_t i = 0; path[i]; ++i)
    if (path[i] == '/' || path[i] == '\\') dir = i + 1;
  const size_t n = std::strlen(name);
  char *out = (char *)std::malloc(dir + n + 1);
  if (!out) return nullptr;
  std::memcpy(out, path, dir);
  std::memcpy(out + dir, name, n + 1);
  return out;
}

bool StringEqualsNoCase(const char *a, const char *b) {
  for (; *a && lower(*a) == lower(*b); ++a, ++b) {
  }
  return *a == 0 && *b == 0;
}

const char *StringStartsWithNoCase(const char *text, const char *prefix) {
  for (; *prefix; ++text, ++prefix)
    if (lower(*text) != lower(*prefix)) return nullptr;
  return text;
}

const char *SkipPrefix(const char *text, const char *prefix) {
  const size_t n = std::strlen(prefix);
  return std::strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

char *ReadWholeFile(const char *path, size_t *length) { return ReadTextFile(path, length, nullptr); }

char *ReadTextFile(const char *path, size_t *length, std::string *why) {
  if (why) why->clear();
  const PlatformFileRead r = platform_read_file(path, kTextFileLimit);
  if (!r.data) {
    if (why && !(r.status == kPlatformReadMissing && r.error == ENOENT))
      *why = platform_read_failure(r, kTextFileLimit);
    return nullptr;
  }
  if (length) *length = r.size;
  return reinterpret_cast<char *>(r.data);
}

bool ParseBool(const char *text, uint8_t *out) {
  static const char *const kTrue[] = {"1", "true", "yes", "on"};
  static const char *const kFalse[] = {"0", "false", "no", "off"};
  for (const char *w : kTrue)
    if (StringEqualsNoCase(text, w)) return *out = 1, true;
  for (const char *w : kFalse)
    if (StringEqualsNoCase(text, w)) return *out = 0, true;
  return false;
}

void StrSet(char **slot, const char *text) {
  char *copy = nullptr;
  if (text) {
    const size_t n = std::strlen(text);
    copy = (char *)std::malloc(n + 1);
    if (copy) std::memcpy(copy, text, n + 1);
  }
  // Freed only after the copy is made, so `text` may point into the old slot text. A failed
  // allocation leaves the slot null.
  std::free(*slot);
  *slot = copy;
}

int ParseLeadingInt(const char *text, const char **end) {
  const char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (*p < '0' || *p > '9') {
    if (end) *end = text;
    return 0;
  }
  // Growth stops once the value passes INT_MAX, so it cannot overflow, while the loop still
  // consumes the remaining digits for `end`. "99999999999" stops growing at 9999999999 and returns
  // INT_MAX.
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v <= INT_MAX) v = v * 10 + (*p - '0');
  if (end) *end = p;
  if (neg) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

void CopyCut(char *dst, size_t size, const char *src) {
  if (!size) return;
  size_t n = std::strlen(src);
  if (n >= size) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}
