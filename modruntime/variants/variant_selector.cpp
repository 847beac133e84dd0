/*
 * Runs the strip on which the player browses the variants that share the active one's group. The
 * input filter rebuilds that group from the registry, decides from a work-RAM byte whether the
 * strip shows, turns fresh presses into highlight and profile changes, and removes the buttons it
 * used from the word it returns. Confirming only records a request, which
 * snes_variant_selector_take_switch hands over once. Drawing reads the state the last filter call
 * left, so the filter has to run first. Once a variant has been prepared,
 * snes_variant_selector_sync realigns the highlight with it.
 */
#include "modruntime/variants/variant_selector.h"

#include <cstdio>
#include <cstring>

#include "modruntime/variants/variants.h"

namespace {

constexpr uint32_t kB = 1u << 0, kY = 1u << 1, kStart = 1u << 3, kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6,
                   kRight = 1u << 7, kA = 1u << 8, kX = 1u << 9;
// Everything but Select, L and R: what browsing another variant uses.
constexpr uint32_t kBrowseMask = 0x3FB;
constexpr uint32_t kWramSize = 0x20000;

SnesVariant *s_group[kSnesVariantMax];
int s_group_count = 0;
int s_highlight = 0;
int s_profile = 1;
uint32_t s_visible = 0;
uint32_t s_guard = 0;
uint32_t s_prev = 0;
uint32_t s_frame = 0;
int s_switch_pending = 0;
SnesVariant *s_switch_variant = nullptr;
int s_switch_profile = 1;
SnesVariantTextDrawFn s_draw_text = nullptr;

// Stable insertion by order: equal orders keep the registry's order.
void build_group() {
  s_group_count = 0;
  const SnesVariant *active = snes_variant_active();
  if (!active) return;
  const uint32_t n = snes_variant_count();
  for (uint32_t i = 0; i < n && s_group_count < static_cast<int>(kSnesVariantMax); ++i) {
    SnesVariant *v = snes_variant_at(i);
    if (std::strcmp(v->selector_group, active->selector_group) != 0) continue;
    int at = s_group_count;
    // The strict comparison stops at an equal order: orders 5, 3, 5 become 3, 5, 5 with the
    // earlier registered 5 still first.
    while (at > 0 && s_group[at - 1]->selector_order > v->selector_order) {
      s_group[at] = s_group[at - 1];
      --at;
    }
    s_group[at] = v;
    ++s_group_count;
  }
}

int active_index() {
  const SnesVariant *active = snes_variant_active();
  for (int i = 0; i < s_group_count; ++i)
    if (s_group[i] == active) return i;
  return -1;
}

void fill(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour) {
  // The rectangle is clipped to the canvas, so callers may pass edges outside it: x = -4 with w =
  // 10 fills columns 0 to 5.
  const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  const int x1 = x + w > cw ? cw : x + w, y1 = y + h > ch ? ch : y + h;
  for (int row = y0; row < y1; ++row)
    for (int col = x0; col < x1; ++col) px[static_cast<size_t>(row) * cw + col] = colour;
}

void text(uint32_t *px, int cw, int ch, int x, int y, const char *t, uint32_t colour, int k) {
  if (s_draw_text) s_draw_text(px, cw, ch, x, y, t, colour, k);
}

void upper(char *t) {
  for (; *t; ++t)
    if (*t >= 'a' && *t <= 'z') *t = static_cast<char>(*t - 'a' + 'A');
}

}  // namespace

void snes_variant_selector_set_text_draw(SnesVariantTextDrawFn draw) { s_draw_text = draw; }

void snes_variant_selector_sync() {
  build_group();
  const int d = active_index();
  s_highlight = d < 0 ? 0 : d;
  s_profile = snes_variant_active_profile();
  s_switch_pending = 0;
  s_switch_variant = nullptr;
  // s_prev is kept, so a button still held from before the switch does not count as a new press.
  s_guard = 0;
}

uint32_t snes_variant_selector_filter_input(uint32_t input, const uint8_t *wram) {
  const uint32_t b = input & 0xFFF;
  ++s_frame;
  build_group();
  // A consumed button stays in the guard only while it is held. This runs before new bits are
  // added below, so releasing a button gives its next press back to the game.
  s_guard &= b;
  const uint32_t p = s_prev;
  s_prev = b;
  const SnesVariant *active = snes_variant_active();
  const int d = active_index();
  // The address is checked against the RAM size before the byte is read, since a declared variant
  // supplies its own address.
  const bool shown = s_group_count > 1 && active && active->has_selector_wram && wram &&
                     active->selector_wram_address < kWramSize &&
                     wram[active->selector_wram_address] == active->selector_wram_value;
  if (!shown) {
    s_visible = 0;
    if (d >= 0) s_highlight = d;
    return input & ~s_guard;
  }
  s_visible = 1;
  if (s_highlight >= s_group_count) s_highlight = 0;
  const int n = s_group_count;
  const uint32_t pressed = b & ~p;
  const int active_profile = snes_variant_active_profile();
  if (pressed & kLeft) {
    // Adding n first keeps the remainder from going negative: with three variants, index 0 moves
    // to (3 + 0 - 1) % 3 = 2.
    s_highlight = (n + s_highlight - 1) % n;
    s_profile = s_highlight == d ? active_profile : 1;
    s_guard |= kLeft;
  } else if (pressed & kRight) {
    s_highlight = (s_highlight + 1) % n;
    s_profile = s_highlight == d ? active_profile : 1;
    s_guard |= kRight;
  } else if (s_highlight != d && (pressed & kUp)) {
    // Profiles run from 1 to 3 and wrap, so Up goes 1, 3, 2, 1. On the active variant Up and Down
    // are left to the game.
    s_profile = s_profile == 1 ? 3 : s_profile - 1;
    s_guard |= kUp;
  } else if (s_highlight != d && (pressed & kDown)) {
    s_profile = s_profile == 3 ? 1 : s_profile + 1;
    s_guard |= kDown;
  } else if (s_highlight != d && (pressed & (kA | kStart))) {
    if (s_group[s_highlight]->available) {
      s_switch_pending = 1;
      s_switch_variant = s_group[s_highlight];
      s_switch_profile = s_profile;
    }
    // The press is swallowed even when the variant is unavailable, so a refused choice does not
    // act in the game.
    s_guard |= pressed & (kA | kStart);
  } else if (s_highlight != d && (pressed & (kB | kY | kX))) {
    if (d != -1) s_highlight = d;
    s_profile = active_profile;
    s_guard |= pressed & (kB | kY | kX);
  }
  uint32_t out = input & ~s_guard;
  // While browsing, buttons already held are hidden too, not just those in the guard.
  if (s_highlight != d) out &= ~kBrowseMask;
  return out;
}

int snes_variant_selector_take_switch(SnesVariant **variant, int *profile) {
  if (!s_switch_pending) return 0;
  s_switch_pending = 0;
  if (variant) *variant = s_switch_variant;
  if (profile) *profile = s_switch_profile;
  s_switch_variant = nullptr;
  return 1;
}

int snes_variant_selector_visible() { return static_cast<int>(s_visible); }

int snes_variant_selector_highlight_index() { return s_highlight; }

int snes_variant_selector_highlight_profile() { return s_profile; }

void snes_variant_selector_draw(uint32_t *px, int pitch, int width, int height) {
  if (width <= 0 || height <= 0 || !px || !s_visible || s_highlight >= s_group_count) return;
  const int k = width >= 512 ? 2 : 1;
  // The pitch is in bytes and a pixel takes four, so this is the row stride, which may exceed the
  // visible width used for centring.
  const int cw = pitch / 4;
  const SnesVariant *v = s_group[s_highlight];
  const bool is_active = v == snes_variant_active();
  char title[96];
  std::snprintf(title, sizeof title, "%s", v->display_name);
  upper(title);
  char line[192];
  if (is_active)
    std::snprintf(line, sizeof line, "PLAYING  PROFILE %d", snes_variant_active_profile());
  else if (v->available)
    std::snprintf(line, sizeof line, "PROFILE %d/%d  A: PLAY  B: BACK", s_profile, 3);
  else
    std::snprintf(line, sizeof line, "%s", v->status);
  upper(line);

  fill(px, cw, height, 0, 4 * k, cw, 26 * k, 0xC0101018);
  // A glyph is 8 * k wide. At width 256 and scale 1, ten letters take 80 pixels and start at 88,
  // with the arrows at 72 and 176.
  const int title_w = 8 * k * static_cast<int>(std::strlen(title));
  const int tx = (width - title_w) / 2;
  text(px, cw, height, tx, 7 * k, title, is_active ? 0xFF6BE06B : 0xFFF0F0F0, k);
  // Bit 4 of the frame count blinks the arrows, 16 filter calls on and 16 off, while the active
  // variant is highlighted; when browsing they stay lit.
  if (s_group_count > 1 && (!is_active || (s_frame & 16))) {
    text(px, cw, height, tx - 16 * k, 7 * k, "<", 0xFFFFD24D, k);
    text(px, cw, height, tx + title_w + 8 * k, 7 * k, ">", 0xFFFFD24D, k);
  }
  int lx = (width - 8 * k * static_cast<int>(std::strlen(line))) / 2;
  // A status wider than the picture starts at the left edge, so its beginning stays readable.
  if (lx < 0) lx = 0;
  text(px, cw, height, lx, 17 * k, line, is_active ? 0xFF8A8A96 : !v->available ? 0xFFFF8A6B : 0xFFF0F0F0, k);
  const int dots_x = (width - 6 * k * s_group_count) / 2;
  for (int i = 0; i < s_group_count; ++i)
    fill(px, cw, height, dots_x + 6 * k * i, 27 * k, 4 * k, 2 * k, i == s_highlight ? 0xFFFFD24D : 0xFF8A8A96);
}

void snes_variant_selector_test_reset() {
  s_group_count = 0;
  s_highlight = 0;
  s_profile = 1;
  s_visible = 0;
  s_guard = 0;
  s_prev = 0;
  s_frame = 0;
  s_switch_pending = 0;
  s_switch_variant = nullptr;
  s_switch_profile = 1;
}
