// The emoji scanner: which byte ranges of a UTF-8 text form one emoji
// sequence. It runs every frame over every displayed name and chat line, so
// plain text must cost little: most characters fail the first range test.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "launcher/emoji/emoji_internal.h"
#include "launcher/zazuro_emoji.h"

namespace {

struct Range {
  uint32_t lo, hi;
};

// Sorted and disjoint, so a binary search on the upper ends finds a hit.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Must stay sorted and disjoint within itself for in_set. Some ranges span code points that
// kPresentation also holds, such as 0x26A1 inside 0x26A0 to 0x26A7; element_at asks kPresentation
// first, so those need no U+FE0F.
constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},
    {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},
    {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

template <size_t N>
bool in_set(const Range (&set)[N], uint32_t cp) {
  // Plain ASCII ends here without a search, since both tables begin above 0x7F.
  if (cp < set[0].lo || cp > set[N - 1].hi) return false;
  // Finds the first range whose upper end is not below cp; only that one can hold it. For 0x2600
  // in kPresentation that is 0x2614 to 0x2615, whose lower end is too high, so the answer is
  // false.
  const Range *r = std::lower_bound(set, set + N, cp, [](const Range &a, uint32_t v) { return a.hi < v; });
  return r != set + N && cp >= r->lo;
}

constexpr uint32_t kVs16 = 0xFE0F, kKeycap = 0x20E3, kZwj = 0x200D, kTagEnd = 0xE007F;

bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_modifier(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

struct Cursor {
  const unsigned char *d;
  size_t len;
  // The code point at `at` (0 past the end), with its length in `n`.
  uint32_t peek(size_t at, size_t *n) const {
    return at < len ? emoji_utf8_decode(d + at, len - at, n) : (*n = 0, 0u);
  }
  // Consumes one `want` at `*at` when it is there.
  bool take(size_t *at, uint32_t want) const {
    // On a mismatch `*at` stays put, so element_at can try an optional part and go on from the
    // same place.
    size_t n = 0;
    if (*at >= len || peek(*at, &n) != want) return false;
    *at += n;
    return true;
  }
  bool take_modifier(size_t *at) const {
    size_t n = 0;
    if (*at >= len || !is_modifier(peek(*at, &n))) return false;
    *at += n;
    return true;
  }
};

// The byte length of the emoji element at `at`, 0 when none begins there.
size_t element_at(const Cursor &c, size_t at) {
  size_t n = 0;
  const uint32_t b = c.peek(at, &n);
  if (n == 0) return 0;
  size_t q = at + n;
  // A digit, '#' or '*' is an emoji only when U+20E3 closes it: '1', U+FE0F, U+20E3 gives 1 + 3 +
  // 3 = 7 bytes, while a bare '1' gives 0.
  if (b == '#' || b == '*' || (b >= '0' && b <= '9')) {
    c.take(&q, kVs16);
    return c.take(&q, kKeycap) ? q - at : 0;
  }
  if (is_regional(b)) {
    size_t m = 0;
    // Takes at most two, so four indicators in a row scan as two pairs of 8 bytes. One left alone
    // still counts, as 4 bytes.
    if (q < c.len && is_regional(c.peek(q, &m))) q += m;
    return q - at;
  }
  if (in_set(kPresentation, b)) {
    c.take(&q, kVs16);
    // The modifiers lie inside 0x1F300 to 0x1F64F, so one standing alone is an element itself and
    // must not swallow a second.
    if (!is_modifier(b)) c.take_modifier(&q);
    // Tags count only as a whole, closed by their terminator.
    size_t t = q, m = 0;
    while (t < c.len && is_tag(c.peek(t, &m))) t += m;
    // Without the terminator q stays before the tags and the element ends there. Five tags on a
    // 4-byte base give 4 + 20 + 4 = 28 bytes.
    if (t > q && c.take(&t, kTagEnd)) q = t;
    return q - at;
  }
  if (in_set(kTextDefault, b)) {
    // U+00A9 alone is text and gives 0; followed by U+FE0F it gives 2 + 3 = 5 bytes.
    if (!c.take(&q, kVs16)) return 0;
    c.take_modifier(&q);
    return q - at;
  }
  return 0;
}

}  // namespace

uint32_t emoji_utf8_decode(const unsigned char *p, size_t n, size_t *len) {
  if (n == 0) return *len = 0, 0u;
  const unsigned char b = p[0];
  if (b < 0x80) return *len = 1, b;
  size_t need = 0;
  uint32_t cp = 0;
  if (b >= 0xC0 && b <= 0xDF) need = 1, cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) need = 2, cp = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF7) need = 3, cp = b & 0x07;
  // need is still 0 for a stray continuation byte and for 0xF8 and up. n <= need means the text
  // ends inside the character.
  if (need == 0 || n <= need) return *len = 1, 0xFFFDu;
  for (size_t i = 1; i <= need; i++) {
    if ((p[i] & 0xC0) != 0x80) return *len = 1, 0xFFFDu;
    // Each continuation byte adds six bits: E2 80 8D goes 0x2, 0x80, 0x200D.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  return *len = need + 1, cp;
}

// To walk a text, call again with start at *out_start + *out_len. When the answer is 0 the outputs
// are left untouched.
int zazuro_emoji_scan(const char *data, size_t len, size_t start, size_t *out_start, size_t *out_len) {
  if (!data || !out_start || !out_len) return 0;
  const Cursor c{reinterpret_cast<const unsigned char *>(data), len};
  size_t at = start, elem = 0;
  // Steps by whole characters; a malformed byte has length 1, so the loop moves on whatever the
  // input. A start at or past len finds nothing.
  while (at < len && (elem = element_at(c, at)) == 0) {
    size_t n = 0;
    c.peek(at, &n);
    at += n;
  }
  if (elem == 0) return 0;
  size_t end = at + elem;
  // A joiner belongs to the sequence only with an element after it.
  for (;;) {
    size_t j = end;
    if (!c.take(&j, kZwj)) break;
    const size_t next = element_at(c, j);
    if (next == 0) break;
    end = j + next;
  }
  *out_start = at;
  *out_len = end - at;
  return 1;
}
