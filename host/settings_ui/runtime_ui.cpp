/*
 * Holds the state of a settings menu apart from its drawing: a flat item list grouped into
 * sections, a selected section and item, and an open flag. Values stay with the host and are read
 * and written through the callbacks in the descriptor, so nothing is cached here except the text
 * being edited and a short status message. Key input goes through handle_input, which moves the
 * selection or passes the change to adjust_current; a renderer may set the selection itself and
 * call the same functions. A menu comes from create or create_standard and ends with destroy.
 */
#include "host/settings_ui/runtime_ui.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Lifetime of a status message in rendered frames, 1.5 seconds at 60 per second. The renderer does
// the counting down.
constexpr uint32_t kStatusFrames = 90;

// Grouping, counting and lookup all go through this, so items with a null or empty section land
// together under "Settings".
const char *section_name(const ZazuroRuntimeUiItem &item) {
  return item.section && *item.section ? item.section : "Settings";
}

// Collects distinct names in order of first appearance: Display, Audio, Display gives two
// sections. The array is sized for the worst case of one section per item, and it borrows the name
// pointers, so the item strings must outlive the menu.
bool build_sections(ZazuroRuntimeUi *ui) {
  ui->sections = static_cast<const char **>(std::calloc(ui->desc.item_count, sizeof(const char *)));
  if (!ui->sections) return false;
  for (size_t i = 0; i < ui->desc.item_count; i++) {
    const char *name = section_name(ui->desc.items[i]);
    bool seen = false;
    for (int s = 0; s < ui->section_count && !seen; s++) seen = std::strcmp(ui->sections[s], name) == 0;
    if (!seen) ui->sections[ui->section_count++] = name;
  }
  return true;
}

void set_status(ZazuroRuntimeUi *ui, const char *text) {
  std::snprintf(ui->status, sizeof ui->status, "%s", text);
  ui->status_frames = kStatusFrames;
}

void report_open(ZazuroRuntimeUi *ui, int open) {
  if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user, open);
}

const ZazuroRuntimeUiItem *current_item(const ZazuroRuntimeUi *ui) {
  return zazuro_runtime_ui_section_item(ui, ui->section, ui->item);
}

// Without an explicit count the choices are the inclusive range, so 0 to 3 makes 4. A max below
// min gives zero or less, which adjust_current rejects.
int choice_count(const ZazuroRuntimeUiItem &item) {
  return item.choice_count ? int(item.choice_count) : item.max - item.min + 1;
}

// Moves an index by one with wrapping; an empty list stays at 0.
int step_index(int index, int count, int direction) {
  if (count <= 0) return 0;
  // Going back adds count - 1 in place of subtracting 1, which keeps the remainder non-negative:
  // index 0 of 3 becomes 2.
  return (index + (direction < 0 ? count - 1 : 1)) % count;
}

ZazuroRuntimeUiItem make_item(const char *id, const char *section, const char *label, const char *help, int kind,
                              int min, int max, int step) {
  ZazuroRuntimeUiItem item{};
  item.id = id;
  item.section = section;
  item.label = label;
  item.help = help;
  item.kind = kind;
  item.min = min;
  item.max = max;
  item.step = step;
  return item;
}

}  // namespace

// At least one item is required, which guarantees at least one section, so section index 0 is
// valid from the start.
ZazuroRuntimeUi *zazuro_runtime_ui_create(const ZazuroRuntimeUiDesc *desc) {
  if (!desc || !desc->items || !desc->item_count) return nullptr;
  auto *ui = static_cast<ZazuroRuntimeUi *>(std::calloc(1, sizeof(ZazuroRuntimeUi)));
  if (!ui) return nullptr;
  // A shallow copy: the item array, its strings and the user pointer still belong to the caller
  // and must stay valid until destroy.
  ui->desc = *desc;
  if (!build_sections(ui)) {
    std::free(ui);
    return nullptr;
  }
  return ui;
}

// Builds the list from the table rows whose bit is set in features, followed by the caller's extra
// items. Any items already in o->desc are replaced; its callbacks and other fields are kept.
ZazuroRuntimeUi *zazuro_runtime_ui_create_standard(const ZazuroRuntimeUiStandardOptions *o) {
  if (!o) return nullptr;
  static const char *const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
  static const char *const kTexture[] = {"Nearest", "Linear"};
  static const char *const kFmv[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};
  static const int32_t kViewValues[] = {0, 1, 2};
  // A limit of zero or less means it was not given, and 8 is used.
  const int window_max = o->window_scale_max > 0 ? o->window_scale_max : 8;
  const int resolution_max = o->resolution_scale_max > 0 ? o->resolution_scale_max : 8;
  struct Standard {
    int bit;
    ZazuroRuntimeUiItem item;
  };
  // Row order is menu order, independent of the bit numbers: bit 16 sits between 6 and 7 to stay
  // with the other filters.
  const Standard table[] = {
      {0, make_item("display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", 2, 0, 2, 1)},
      {1, make_item("display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", 1, 1,
                    window_max, 1)},
      {2, make_item("display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", 2,
                    0, 2, 1)},
      {3, make_item("display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", 0, 0,
                    1, 1)},
      {4, make_item("graphics.integer_scale", "Graphics", "Integer scaling",
                    "Snap output to whole native-pixel multiples.", 0, 0, 1, 1)},
      {5, make_item("graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", 0, 0, 1, 1)},
      {6, make_item("graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", 2,
                    0, 1, 1)},
      {16, make_item("graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
                     2, 0, 3, 1)},
      {7, make_item("graphics.resolution_scale", "Graphics", "Resolution scale",
                    "Set the internal rendering resolution.", 1, 1, resolution_max, 1)},
      {8, make_item("graphics.color_correction", "Graphics", "Color correction",
                    "Use display-aware handheld color correction.", 0, 0, 1, 1)},
      {9, make_item("graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", 0, 0, 1,
                    1)},
      {10, make_item("audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", 0, 0, 1, 1)},
      {11, make_item("audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", 1, 0, 100, 5)},
      {12, make_item("system.resume", "System", "Resume game", "Close settings and return to the game.", 3, 0, 0, 0)},
      {13, make_item("system.save_state", "System", "Save state", "Save the current state.", 3, 0, 0, 0)},
      {14, make_item("system.load_state", "System", "Load state", "Load the current state slot.", 3, 0, 0, 0)},
      {15, make_item("system.reset", "System", "Reset game", "Reset the emulated machine.", 3, 0, 0, 0)},
  };
  size_t count = o->extra_items ? o->extra_count : 0;
  // Must apply the same test as the filling loop below, since the count sizes the array. Features
  // 0x7 with two extra items gives 5.
  for (const Standard &s : table) count += (o->features >> s.bit) & 1;
  if (!count) return nullptr;
  auto *items = static_cast<ZazuroRuntimeUiItem *>(std::calloc(count, sizeof(ZazuroRuntimeUiItem)));
  // On the heap because the view labels can differ per menu and the item keeps a pointer to this
  // array. Only the array is owned, not the strings in it.
  auto *labels = static_cast<const char **>(std::calloc(3, sizeof(const char *)));
  if (!items || !labels) {
    // Either allocation may have failed alone; freeing null does nothing.
    std::free(items);
    std::free(labels);
    return nullptr;
  }
  static const char *const kViewDefaults[] = {"Native", "16:9 fixed", "Adaptive"};
  for (int i = 0; i < 3; i++) labels[i] = o->view_labels[i] ? o->view_labels[i] : kViewDefaults[i];
  size_t n = 0;
  for (const Standard &s : table) {
    if (!((o->features >> s.bit) & 1)) continue;
    ZazuroRuntimeUiItem item = s.item;
    // The table leaves choice lists empty, so each kind 2 row gets its labels here. The counts
    // have to agree with the label arrays, which are indexed up to choice_count - 1.
    if (s.bit == 0) item.choice_labels = kFullscreen, item.choice_count = 3;
    if (s.bit == 2) item.choice_labels = labels, item.choice_count = 3, item.choice_values = kViewValues;
    if (s.bit == 6) item.choice_labels = kTexture, item.choice_count = 2;
    if (s.bit == 16) item.choice_labels = kFmv, item.choice_count = 4;
    items[n++] = item;
  }
  for (size_t i = 0; o->extra_items && i < o->extra_count; i++) items[n++] = o->extra_items[i];
  ZazuroRuntimeUiDesc desc = o->desc;
  desc.items = items;
  desc.item_count = count;
  ZazuroRuntimeUi *ui = zazuro_runtime_ui_create(&desc);
  if (!ui) {
    // create does not take over the arrays, so they are still this function's to free when it
    // fails.
    std::free(items);
    std::free(labels);
    return nullptr;
  }
  // Ownership passes to the menu only now. Menus made by create directly keep these null, which
  // lets destroy free them without a check.
  ui->owned_items = items;
  ui->owned_labels = labels;
  return ui;
}

void zazuro_runtime_ui_destroy(ZazuroRuntimeUi *ui) {
  if (!ui) return;
  // An open menu reports its closing first, while the structure is still whole, so a host that
  // paused on opening gets the matching call.
  if (ui->open) report_open(ui, 0);
  std::free(ui->sections);
  std::free(ui->owned_items);
  std::free(ui->owned_labels);
  std::free(ui);
}

int zazuro_runtime_ui_is_open(const ZazuroRuntimeUi *ui) { return ui && ui->open; }

// Calling this on an open menu returns to the section list without a second notification. The
// section itself is left alone, so the menu reopens where it was.
void zazuro_runtime_ui_open(ZazuroRuntimeUi *ui) {
  if (!ui) return;
  ui->item = 0;
  ui->in_section = 0;
  if (ui->open) return;
  ui->open = 1;
  report_open(ui, 1);
}

void zazuro_runtime_ui_close(ZazuroRuntimeUi *ui) {
  if (!ui) return;
  ui->text_editing = 0;
  if (!ui->open) return;
  // State is settled before the callback runs, so a host that queries the menu from there already
  // sees it closed.
  ui->open = 0;
  ui->in_section = 0;
  ui->item = 0;
  report_open(ui, 0);
}

int zazuro_runtime_ui_section_item_count(const ZazuroRuntimeUi *ui, int section) {
  if (!ui || section < 0 || section >= ui->section_count) return 0;
  int n = 0;
  for (size_t i = 0; i < ui->desc.item_count; i++)
    n += std::strcmp(section_name(ui->desc.items[i]), ui->sections[section]) == 0;
  return n;
}

const ZazuroRuntimeUiItem *zazuro_runtime_ui_section_item(const ZazuroRuntimeUi *ui, int section, int k) {
  if (!ui || section < 0 || section >= ui->section_count || k < 0) return nullptr;
  for (size_t i = 0; i < ui->desc.item_count; i++) {
    if (std::strcmp(section_name(ui->desc.items[i]), ui->sections[section]) != 0) continue;
    // k counts down over the matching items: for k = 1 the first match lowers it to 0 and the
    // second is returned. Past the end the result is null.
    if (k-- == 0) return &ui->desc.items[i];
  }
  return nullptr;
}

bool zazuro_runtime_ui_item_enabled(const ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item) {
  if (!ui || !item) return false;
  // Without a callback, items count as enabled.
  return !ui->desc.item_enabled || ui->desc.item_enabled(ui->desc.user, item);
}

// False means the value is unavailable, and out should not be used then.
bool zazuro_runtime_ui_current_value(const ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item, int32_t *out) {
  if (!ui || !item || !out || !ui->desc.get_value) return false;
  return ui->desc.get_value(ui->desc.user, item, out);
}

void zazuro_runtime_ui_current_text(const ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item, char *buffer,
                                    size_t size) {
  if (!buffer || !size) return;
  buffer[0] = '\0';
  // A failed read may have left part of a string behind, so it is cleared. The last byte is then
  // set in case the callback filled the buffer without a terminator.
  if (ui && item && ui->desc.get_text && !ui->desc.get_text(ui->desc.user, item, buffer, size)) buffer[0] = '\0';
  buffer[size - 1] = '\0';
}

int zazuro_runtime_ui_commit_text(ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item, const char *text) {
  // The status and on_changed follow only when the host accepts the text; a refusal returns 0 and
  // leaves both alone.
  if (!ui || !item || !ui->desc.set_text || !ui->desc.set_text(ui->desc.user, item, text ? text : "")) return 0;
  set_status(ui, "Saved");
  if (ui->desc.on_changed) ui->desc.on_changed(ui->desc.user);
  return 1;
}

int zazuro_runtime_ui_wants_text_input(const ZazuroRuntimeUi *ui) { return ui && ui->open && ui->text_editing; }

void zazuro_runtime_ui_enter_section(ZazuroRuntimeUi *ui, int section) {
  if (!ui || section < 0 || section >= ui->section_count) return;
  ui->section = section;
  ui->item = 0;
  ui->in_section = 1;
}

void zazuro_runtime_ui_leave_section(ZazuroRuntimeUi *ui) {
  if (!ui) return;
  ui->in_section = 0;
  ui->item = 0;
}

// Applies one step to the selected item. accept tells a confirming press from a left or right
// step, and repeat marks a held key. Returns 1 when the item handled the input, even if its value
// stayed the same.
int zazuro_runtime_ui_adjust_current(ZazuroRuntimeUi *ui, int direction, int accept, int repeat) {
  const ZazuroRuntimeUiItem *item = current_item(ui);
  if (!item || !zazuro_runtime_ui_item_enabled(ui, item)) return 0;
  if (item->kind == 4) {
    // Actions and text fields need a deliberate press: left and right do nothing, and holding the
    // key does not trigger them again.
    if (!accept || repeat) return 0;
    zazuro_runtime_ui_current_text(ui, item, ui->text, sizeof ui->text);
    ui->text_editing = 1;
    return 1;
  }
  if (item->kind == 3) {
    if (!accept || repeat) return 0;
    if (ui->desc.run_action && ui->desc.run_action(ui->desc.user, item)) set_status(ui, "Done");
    return 1;
  }
  int32_t v = 0;
  // The current value is needed to work out the next one, so an unreadable setting cannot be
  // changed.
  if (!ui->desc.set_value || !zazuro_runtime_ui_current_value(ui, item, &v)) return 0;
  int32_t next = v;
  if (item->kind == 2) {
    const int n = choice_count(*item);
    if (n < 1) return 0;
    if (item->choice_values) {
      // A value missing from the list counts as position 0, so a step forward goes to the second
      // entry and a step back to the last.
      int position = 0;
      for (int i = 0; i < n; i++)
        if (item->choice_values[i] == v) {
          position = i;
          break;
        }
      next = item->choice_values[step_index(position, n, direction)];
    } else {
      // Wraps within the range in 64 bits. With min 0 and three choices, 2 stepped forward is 2 +
      // 3 + 1 = 6, remainder 0; the second remainder also brings values below min back into range.
      const int64_t offset = int64_t(v) - item->min + n + (direction < 0 ? -1 : 1);
      next = item->min + int32_t(((offset % n) + n) % n);
    }
  } else if (item->kind == 1) {
    // A step of zero or less would stall or reverse the setting, so the smallest is 1.
    const int32_t step = item->step > 1 ? item->step : 1;
    next = direction < 0 ? v - step : v + step;
    // Numbers stop at their limits where choices wrap: a volume of 98 with step 5 gives 103 and is
    // held to 100.
    if (next < item->min) next = item->min;
    if (next > item->max) next = item->max;
  } else {
    // Ignoring repeats keeps a held key from flickering the switch.
    if (repeat) return 0;
    next = !v;
  }
  // At a limit next equals v, so there is no write and no "Saved" message.
  if (next != v && ui->desc.set_value(ui->desc.user, item, next)) {
    set_status(ui, "Saved");
    if (ui->desc.on_changed) ui->desc.on_changed(ui->desc.user);
  }
  return 1;
}

// Returns 1 for whatever the menu consumed. While open that covers releases and unknown keys too,
// so the host can keep them from the game.
int zazuro_runtime_ui_handle_input(ZazuroRuntimeUi *ui, int key, int pressed, int repeat) {
  if (!ui) return 0;
  if (!ui->open) {
    // While closed, only a fresh press of the menu key is taken. A repeat is refused so that
    // holding the key after it closed the menu does not open it again.
    if (key != kUiMenu || !pressed || repeat) return 0;
    ui->item = 0;
    ui->open = 1;
    ui->in_section = 0;
    report_open(ui, 1);
    return 1;
  }
  if (!pressed) return 1;
  switch (key) {
    case kUiBack:
      if (repeat) return 1;
      // Back climbs one level at a time, from items to sections and then out.
      if (ui->in_section) zazuro_runtime_ui_leave_section(ui);
      else zazuro_runtime_ui_close(ui);
      return 1;
    case kUiMenu:
      if (!repeat) zazuro_runtime_ui_close(ui);
      return 1;
    case kUiUp:
    case kUiDown: {
      const int direction = key == kUiUp ? -1 : 1;
      // Repeats are accepted here, so holding the key scrolls, wrapping at both ends.
      if (ui->in_section)
        ui->item = step_index(ui->item, zazuro_runtime_ui_section_item_count(ui, ui->section), direction);
      else
        ui->section = step_index(ui->section, ui->section_count, direction);
      return 1;
    }
    case kUiAccept:
      if (ui->in_section) zazuro_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat) zazuro_runtime_ui_enter_section(ui, ui->section);
      return 1;
    case kUiLeft:
    case kUiRight:
      // The repeat flag is passed on because adjust_current decides by kind: numbers and choices
      // keep moving, switches do not.
      if (ui->in_section) zazuro_runtime_ui_adjust_current(ui, key == kUiLeft ? -1 : 1, 0, repeat);
      return 1;
    default: return 1;
  }
}

// Matches only the first two or three letters, ignoring case, so "GBA" and "gba2" both give 2.
// Other keys that start with "gb" give 7. Both colour tables are indexed by the result, so their
// row order must follow these numbers.
int zazuro_runtime_ui_console_index(const char *key) {
  if (!key || !key[0] || !key[1]) return 0;
  // tolower needs a value in the unsigned char range, hence the casts.
  const char a = char(std::tolower(uint8_t(key[0]))), b = char(std::tolower(uint8_t(key[1])));
  // Within bounds for a two-letter key as well, where this reads the terminator.
  const char c = char(std::tolower(uint8_t(key[2])));
  if (a == 'g' && b == 'b') return c == 'a' ? 2 : c == 'c' ? 6 : 7;
  if (a == 'g' && b == 'e') return 8;
  if (a == 'n' && b == 'd' && c == 's') return 3;
  if (a == 'n' && b == '6' && c == '4') return 4;
  if (a == 'n' && b == 'e' && c == 's') return 5;
  if (a == 'p' && b == 's') return 1;
  return 0;
}

ZazuroRuntimeUiPalette zazuro_runtime_ui_palette(const char *key) {
  static const ZazuroRuntimeUiPalette kPalettes[9] = {
      {0xEBEDF6, 0x8690A8, 0x9A5CFF, 0x131A28, 0xFF2B3550, 0xFF242F46},  // default
      {0xE8EBF5, 0x7D89A2, 0x2D7CFF, 0x121725, 0xFF283147, 0xFF202C45},  // ps
      {0xEBEAF4, 0x8582A4, 0x766CF0, 0x17152A, 0xFF342F52, 0xFF292545},  // gba
      {0xEBEFF4, 0x8E97A2, 0x5392EC, 0x13151A, 0xFF343B44, 0xFF212A30},  // nds
      {0xECEDF0, 0x898E97, 0x3473DF, 0x181A1D, 0xFF34363B, 0xFF2C2E34},  // n64
      {0xEBEBED, 0x898E95, 0xE43127, 0x181B1E, 0xFF33373C, 0xFF2C2F36},  // nes
      {0xEEEAF0, 0x97899E, 0x9A5CFF, 0x1A121D, 0xFF3B2943, 0xFF2D1F34},  // gbc
      {0xE9ECDF, 0x8A9279, 0x9A5CFF, 0x141A0F, 0xFF2D381F, 0xFF232C18},  // gb
      {0xE9ECF5, 0x7E8AA3, 0x16A1E6, 0x111725, 0xFF25344B, 0xFF1F2C43},  // ge
  };
  return kPalettes[zazuro_runtime_ui_console_index(key)];
}

// Returns "?" both for an unreadable value and for one that matches no choice. The window renderer
// compares against that exact text, so the two must change together.
void zazuro_runtime_ui_value_text(const ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item, char *out, size_t size) {
  int32_t v = 0;
  if (item->kind == 3) {
    std::snprintf(out, size, ">");
    return;
  }
  if (!zazuro_runtime_ui_current_value(ui, item, &v)) {
    std::snprintf(out, size, "?");
    return;
  }
  switch (item->kind) {
    case 0: std::snprintf(out, size, "%s", v ? "On" : "Off"); return;
    case 2: {
      if (!item->choice_labels) {
        std::snprintf(out, size, "%d", v);
        return;
      }
      const int n = choice_count(*item);
      for (int i = 0; i < n; i++) {
        // Finds the label position by value. Without a value list position i stands for min + i,
        // so with min 1 a value of 3 uses label 2.
        const int32_t value = item->choice_values ? item->choice_values[i] : item->min + i;
        if (value == v) {
          std::snprintf(out, size, "%s", item->choice_labels[i] ? item->choice_labels[i] : "?");
          return;
        }
      }
      std::snprintf(out, size, "?");
      return;
    }
    default: std::snprintf(out, size, "%d", v); return;
  }
}
