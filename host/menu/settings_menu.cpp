/*
 * Holds the row table, the selection and the drawn picture of the settings menu in static storage,
 * so there is one menu per process. Rows are added first, opening picks a selectable row, and then
 * pad polls and key events move the selection or call the row's setter or action. Each request for
 * the overlay image redraws the whole panel from the rows' current values, so nothing has to be
 * invalidated after a change. Closing keeps the rows and the selection, and a separate dirty flag
 * tells the caller whether a value was changed.
 */
#include "host/menu/settings_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/config/key_codes.h"
#include "host/services/ovl/menu_rhythm.h"
#include "host/services/ovl/ovl_kit.h"

namespace {

constexpr uint32_t kB = 0x001, kLeft = 0x040, kRight = 0x080, kA = 0x100;
// Sixteen rows at a 22 pixel pitch from y = 70 put the last one at y = 400, just above the footer
// bar at 410.
constexpr int kWindowRows = 16;
constexpr uint32_t kBackspace = 0x08, kSpace = 0x20;

struct Menu {
  SnesSettingsMenuItem items[kSettingsMaxRows];
  int count;
  bool open;
  int sel = -1;
  // Index of the action row waiting for its second press, or -1. Moving, closing or backing out
  // disarms it.
  int confirm = -1;
  // Set when a row's setter was called with a new value, and cleared only when the caller takes it
  // or the module is reset.
  bool dirty;
  // The buttons of the previous poll; a press is a bit set now and clear here.
  uint32_t prev_inputs;
  MenuRepeat repeat;
  int scroll;
};
Menu s_m;
uint32_t s_panel[kSettingsMenuW * kSettingsMenuH];

// Relies on the order of the kinds: titles and text lines come before kSettingToggle and can never
// be selected. It also rejects a selection of -1, or one beyond a shortened table.
bool selectable(int i) { return i >= 0 && i < s_m.count && s_m.items[i].kind >= kSettingToggle; }

void step_value(int dir) {
  if (!selectable(s_m.sel)) return;
  const SnesSettingsMenuItem &it = s_m.items[s_m.sel];
  if (!it.get || !it.set) return;
  const int v = it.get(it.ctx);
  int n = v;
  switch (it.kind) {
    case kSettingToggle:
      // Direction is ignored, and any value other than zero counts as on.
      n = v == 0 ? 1 : 0;
      break;
    case kSettingChoice:
      if (it.choice_count <= 0) return;
      // Wraps at both ends. Adding count - 1 in place of subtracting 1 keeps the operand from
      // going negative: with 4 choices, left from 0 gives (0 + 3) % 4 = 3.
      n = dir > 0 ? (v + 1) % it.choice_count : (v + it.choice_count - 1) % it.choice_count;
      break;
    case kSettingNumber: {
      // A row with a step of zero or less still moves by 1.
      const int s = std::max(it.step, 1);
      n = dir > 0 ? v + s : v - s;
      n = std::min(std::max(n, it.min), it.max);
      break;
    }
    default:
      return;
  }
  // At a number's limit the clamped value equals the old one, so neither the setter nor the dirty
  // flag is touched.
  if (n != v) {
    it.set(it.ctx, n);
    s_m.dirty = true;
  }
}

void activate() {
  if (!selectable(s_m.sel)) return;
  const SnesSettingsMenuItem &it = s_m.items[s_m.sel];
  if (it.kind == kSettingAction) {
    // The first press only arms the row; the second finds it armed and goes on to run it.
    if (it.confirm && s_m.confirm != s_m.sel) {
      s_m.confirm = s_m.sel;
      return;
    }
    // Disarmed before the call, so the action starts from a clean state and its next use asks for
    // confirmation again.
    s_m.confirm = -1;
    if (it.action) it.action(it.ctx);
    return;
  }
  // Activating a value row works like pressing right: a toggle flips, a choice advances, a number
  // goes up one step.
  step_value(+1);
}

void change(int dir) {
  // Left and right must not run or arm an action, so such rows are left alone here.
  if (!selectable(s_m.sel) || s_m.items[s_m.sel].kind == kSettingAction) return;
  step_value(dir < 0 ? -1 : +1);
}

// The next selectable row from the selection in direction d, without wrap.
bool move(int d) {
  // Steps over titles and text lines until a selectable row turns up. When none is left in that
  // direction, the selection and an armed confirmation stay as they were.
  for (int i = s_m.sel + d, n = 0; n < s_m.count && i >= 0 && i < s_m.count; i += d, n++)
    if (selectable(i)) {
      s_m.sel = i;
      s_m.confirm = -1;
      return true;
    }
  return false;
}

void text(int x, int y, const char *t, uint32_t colour, int scale = 1) {
  snes_ovl_draw_text(s_panel, kSettingsMenuW, kSettingsMenuH, x, y, t, colour, scale);
}
void fill(int x, int y, int w, int h, uint32_t colour) {
  snes_ovl_fill_rect(s_panel, kSettingsMenuW, kSettingsMenuH, x, y, w, h, colour);
}

void update_scroll() {
  if (s_m.sel < 0) return;
  // Works out the nearest scroll position that shows the selection: above the window it becomes
  // the first row, below it the last. With scroll 0 and row 20 selected, t = 20 - 15 = 5, which
  // shows rows 5 to 20.
  const int m = std::min(s_m.sel, s_m.scroll);
  const int t = s_m.sel < m + kWindowRows ? m : s_m.sel - (kWindowRows - 1);
  const bool inside = s_m.sel >= s_m.scroll && s_m.sel < s_m.scroll + kWindowRows;
  if (!inside) s_m.scroll = t;
  const int first = s_m.scroll;
  // Pulls a section title that sits just above the window into view, provided the selection still
  // fits. Without this, going back up to row 1 would leave the title in row 0 hidden, as titles
  // are never selected.
  if (first > 0 && s_m.items[first - 1].kind == kSettingTitle && s_m.sel - (first - 1) < kWindowRows)
    s_m.scroll = first - 1;
}

void value_text_of(int i, char *buf, int size) {
  const SnesSettingsMenuItem &it = s_m.items[i];
  const int v = it.get ? it.get(it.ctx) : 0;
  // An empty result means the row has no value to draw, as for an action that is not armed.
  buf[0] = 0;
  switch (it.kind) {
    case kSettingToggle:
      std::snprintf(buf, size_t(size), "%s", snes_ui_tr(v ? "ON" : "OFF"));
      break;
    case kSettingChoice:
      std::snprintf(buf, size_t(size), "%s",
                    it.choices && v >= 0 && v < it.choice_count ? snes_ui_tr(it.choices[v]) : "?");
      break;
    case kSettingText:
    case kSettingNumber:
      if (it.value_text)
        it.value_text(it.ctx, v, buf, size);
      else if (it.kind == kSettingNumber)
        std::snprintf(buf, size_t(size), "%d", v);
      break;
    case kSettingAction:
      if (s_m.confirm == i) std::snprintf(buf, size_t(size), "%s", snes_ui_tr("PRESS A AGAIN"));
      break;
    default:
      break;
  }
}

void draw_row(int i, int y) {
  const SnesSettingsMenuItem &it = s_m.items[i];
  if (it.kind == kSettingTitle) {
    text(20, y - 10, snes_ui_tr(it.label), 0xFF9C7CFFu);
    fill(20, y, 472, 1, 0xFF3A3150u);
    return;
  }
  const bool sel = i == s_m.sel;
  if (sel) {
    fill(14, y - 16, 484, 20, 0xFF2B2830u);
    snes_ovl_stroke_rect(s_panel, kSettingsMenuW, kSettingsMenuH, 14, y - 16, 484, 20, 0xFFFFD24Du);
  }
  text(28, y - 9, snes_ui_tr(it.label),
       it.kind == kSettingText ? 0xFF8F97A6u : sel ? 0xFFFFD24Du : 0xFFE2E5EBu);
  char value[96];
  value_text_of(i, value, sizeof value);
  if (!value[0]) return;
  char shown[96];
  // The arrows mark a value that left and right can change, so actions and text lines go without
  // them.
  if (sel && (it.kind == kSettingToggle || it.kind == kSettingChoice || it.kind == kSettingNumber)) {
    char wrapped[64];
    std::snprintf(wrapped, sizeof wrapped, "< %s >", value);
    std::snprintf(shown, sizeof shown, "%s", wrapped);
  } else {
    std::snprintf(shown, sizeof shown, "%s", value);
  }
  // A text line without a label uses the full row, starting where labels do; other values are
  // aligned to the right.
  const bool left = it.kind == kSettingText && (!it.label || !it.label[0]);
  // Glyphs are 8 pixels wide at scale 1, so "< 50% >" with 7 of them starts at 484 - 56 = 428.
  const int x = left ? 28 : 484 - 8 * snes_ovl_text_len(shown);
  text(x, y - 9, shown, s_m.confirm == i ? 0xFFFF6B6Bu : sel ? 0xFFFFFFFFu : 0xFFB2B8C2u);
}

void draw_panel() {
  fill(0, 0, kSettingsMenuW, kSettingsMenuH, 0xF00F1118u);
  fill(0, 0, 512, 40, 0xFF171B25u);
  text(20, 12, snes_ui_tr("SETTINGS"), 0xFFFFD24Du, 2);
  // Must run before the rows are drawn, since the selection may have left the visible window since
  // the last picture.
  update_scroll();
  for (int r = 0; r < kWindowRows && s_m.scroll + r < s_m.count; r++) draw_row(s_m.scroll + r, 70 + 22 * r);
  if (selectable(s_m.sel) && s_m.items[s_m.sel].next_launch)
    text(28, 396, snes_ui_tr("APPLIES ON THE NEXT LAUNCH"), 0xFF8F97A6u);
  fill(0, 410, 512, 38, 0xFF171B25u);
  snes_ovl_draw_button(s_panel, kSettingsMenuW, kSettingsMenuH, 20, 414, 'A', 0xFF6BE06Bu);
  text(44, 419, snes_ui_tr("SELECT"), 0xFFE2E5EBu);
  text(120, 419, snes_ui_tr("LEFT/RIGHT CHANGE"), 0xFFE2E5EBu);
  snes_ovl_draw_button(s_panel, kSettingsMenuW, kSettingsMenuH, 290, 414, 'B', 0xFFFF6B6Bu);
  text(314, 419, snes_ui_tr("BACK TO GAME"), 0xFFE2E5EBu);
  // The badges are the pad's buttons; the keyboard's own keys below them.
  text(20, 436, snes_ui_tr("KEYS: ARROWS MOVE AND CHANGE  RETURN SELECT  ESC BACK"), 0xFF7F8796u);
}

}  // namespace

// Returns 0 and adds nothing for a null item or a full table, so a caller can detect a row that
// did not fit.
int snes_settings_menu_add(const SnesSettingsMenuItem *item) {
  if (!item || s_m.count >= kSettingsMaxRows) return 0;
  s_m.items[s_m.count++] = *item;
  return 1;
}

void snes_settings_menu_clear() { s_m.count = 0; }
int snes_settings_menu_count() { return s_m.count; }

int snes_settings_menu_open() {
  if (s_m.count > 0 && !s_m.open) {
    s_m.open = true;
    s_m.confirm = -1;
    s_m.repeat = {};
    // Treats every button as already held, so the press that opened the menu is not taken as a
    // press on its first row.
    s_m.prev_inputs = ~0u;
    // A selection from the last visit is kept if it is still valid; otherwise the first selectable
    // row is taken, or none.
    if (!selectable(s_m.sel)) {
      s_m.sel = -1;
      for (int i = 0; i < s_m.count; i++)
        if (selectable(i)) {
          s_m.sel = i;
          break;
        }
    }
  }
  return s_m.count;
}

void snes_settings_menu_close() {
  s_m.open = false;
  s_m.confirm = -1;
}

int snes_settings_menu_is_open() { return s_m.open; }

// Reading the flag clears it, so one batch of changes is reported once.
int snes_settings_menu_take_dirty() {
  const bool d = s_m.dirty;
  s_m.dirty = false;
  return d;
}

void snes_settings_menu_poll_nav(uint32_t buttons, uint32_t now) {
  if (!s_m.open) {
    // Keeps the previous buttons current while closed.
    s_m.prev_inputs = buttons;
    return;
  }
  const uint32_t pressed = buttons & ~s_m.prev_inputs;
  s_m.prev_inputs = buttons;
  if (pressed & kB) {
    // With an action armed, B only cancels the confirmation; a further press closes the menu.
    if (s_m.confirm == -1) snes_settings_menu_close();
    s_m.confirm = -1;
    return;
  }
  if (pressed & kA) {
    activate();
    return;
  }
  if ((pressed & kLeft) && selectable(s_m.sel)) step_value(-1);
  if ((pressed & kRight) && selectable(s_m.sel)) step_value(+1);
  // Up and down go through the repeat helper, so holding them keeps moving, while the buttons
  // above act once per press.
  if (const int d = menu_repeat_step(&s_m.repeat, buttons, now)) move(d);
}

void snes_settings_menu_handle_key(uint32_t key, int repeat) {
  if (!s_m.open) return;
  if (key == kc::kDown || key == kc::kUp) {
    // Handled before the repeat check, so a held arrow key keeps moving through the rows.
    move(key == kc::kDown ? 1 : -1);
    return;
  }
  // From here on key repeats are dropped; a held Return would otherwise confirm the very action it
  // had just armed.
  if (repeat) return;
  if (key == kc::kEscape || key == kBackspace) {
    if (s_m.confirm == -1) snes_settings_menu_close();
    s_m.confirm = -1;
  } else if (key == kc::kReturn || key == kSpace) {
    activate();
  } else if (key == kc::kRight) {
    change(+1);
  } else if (key == kc::kLeft) {
    change(-1);
  }
}

int snes_settings_menu_overlay_image(uint32_t **pixels, int *width, int *height) {
  if (!s_m.open) {
    if (pixels) *pixels = nullptr;
    return 0;
  }
  draw_panel();
  // Points at the shared static panel: the caller does not own it, and the next call draws over
  // it.
  if (pixels) *pixels = s_panel;
  if (width) *width = kSettingsMenuW;
  if (height) *height = kSettingsMenuH;
  return 1;
}

void snes_settings_menu_reset() { s_m = Menu{}; }
