/*
 * Turns a chord written as words joined by "+" into two button masks, then reports the moment the
 * whole chord is held. Configuring lowercases the text, parses it and falls back to the default
 * chord if the result is unusable. The press test compares the stored masks with the current
 * buttons and keeps its memory in the gesture itself, so a gesture has to be tested while released
 * before it can fire again.
 */
#include "host/config/pad_gesture.h"

#include <cstdio>
#include <cstring>

#include "host/config/key_codes.h"

PadGesture g_rewind_gesture;
PadGesture g_launcher_gesture;

namespace {
struct Word {
  const char *word;
  uint32_t snes, pad;
};
// Each word sets a bit in just one of the two masks. Matching is case-sensitive, so the text must
// already be lowercase.
const Word kWords[] = {
    {"b", 0x001, 0},   {"y", 0x002, 0},     {"select", 0x004, 0}, {"back", 0x004, 0},
    {"start", 0x008, 0}, {"up", 0x010, 0},  {"down", 0x020, 0},   {"left", 0x040, 0},
    {"right", 0x080, 0}, {"a", 0x100, 0},   {"x", 0x200, 0},      {"l", 0x400, 0},
    {"r", 0x800, 0},   {"l3", 0, 1u << pad::kL3}, {"r3", 0, 1u << pad::kR3},
};
}  // namespace

int PadGestureParse(const char *text, uint32_t *snes_mask, uint32_t *pad_mask, const char *log_name,
                    const char *key_name) {
  *snes_mask = *pad_mask = 0;
  int found = 0;
  bool unknown = false;
  const char *p = text;
  while (*p) {
    while (*p == ' ' || *p == '+') ++p;
    if (!*p) break;
    char word[25];
    size_t n = 0;
    while (*p && *p != ' ' && *p != '+') {
      // Characters past the 24th are dropped but still consumed, so an overlong word stays one
      // word.
      if (n < sizeof word - 1) word[n++] = *p;
      ++p;
    }
    word[n] = 0;
    // Whatever follows the word up to the next "+" is not part of the chord.
    while (*p && *p != '+') ++p;
    bool known = false;
    for (const Word &w : kWords) {
      if (std::strcmp(word, w.word) == 0) {
        *snes_mask |= w.snes;
        *pad_mask |= w.pad;
        ++found;
        known = true;
        break;
      }
    }
    if (!known) {
      std::printf("[%s] unknown button \"%s\" in [Controller] %s\n", log_name, word, key_name);
      unknown = true;
    }
  }
  // One unknown word outweighs the count, though the masks keep the bits of the known words.
  return unknown ? -1 : found;
}

void PadGestureConfigure(PadGesture *g, const char *text, const char *default_text, const char *log_name,
                         const char *key_name) {
  *g = PadGesture{};
  if (!text || !*text) text = default_text;
  char lowered[64];
  std::snprintf(lowered, sizeof lowered, "%s", text);
  for (char *p = lowered; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
  // Returning here leaves active at 0, so the press test stays false.
  if (std::strcmp(lowered, "none") == 0) {
    std::printf("[%s] pad gesture disabled ([Controller] %s = none)\n", log_name, key_name);
    return;
  }
  // Below 2 covers the -1 for an unknown word as well as an empty or single-button chord.
  if (PadGestureParse(lowered, &g->snes_mask, &g->pad_mask, log_name, key_name) < 2) {
    std::printf("[%s] \"%s\" is not a usable gesture; using %s\n", log_name, lowered, default_text);
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "%s", default_text);
    for (char *p = fallback; *p; ++p)
      if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
    // Parsing clears both masks first, so no bits of the rejected chord remain.
    PadGestureParse(fallback, &g->snes_mask, &g->pad_mask, log_name, key_name);
  }
  g->active = 1;
}

// Extra buttons do not spoil the chord. Tests that see complete, complete, released, complete
// return true, false, false, true.
bool PadGesturePressed(PadGesture *g, uint32_t snes_bits, uint32_t pad_buttons) {
  if (!g->active) return false;
  const uint32_t need = g->snes_mask & 0xFFFF;
  const bool complete = (snes_bits & need) == need && (pad_buttons & g->pad_mask) == g->pad_mask;
  if (!complete) {
    g->held = 0;
    return false;
  }
  const bool fired = !g->held;
  g->held = 1;
  return fired;
}
