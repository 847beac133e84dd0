// The in-game runtime settings model: named sections of setting items
// (toggle, number, choice, action, text) whose values live with the caller
// and are reached through callbacks. The model keeps only navigation state,
// turns key presses into value changes, and draws itself into a 32-bit ARGB
// frame with its own 5x7 font.
#pragma once
#include <cstddef>
#include <cstdint>

struct ZazuroRuntimeUiItem {
  const char *id;
  const char *section;  // null or empty: "Settings"
  const char *label;
  const char *help;
  int32_t kind;  // 0 toggle, 1 number, 2 choice, 3 action, 4 text
  int32_t min, max, step;
  const char *const *choice_labels;
  uint64_t choice_count;  // 0: max - min + 1
  const int32_t *choice_values;  // null: min, min + 1, ...
};

struct ZazuroRuntimeUiDesc {
  const char *title;  // null: "Settings"
  const char *subtitle;
  const ZazuroRuntimeUiItem *items;
  size_t item_count;
  void *user;
  bool (*get_value)(void *user, const ZazuroRuntimeUiItem *item, int32_t *out);
  bool (*set_value)(void *user, const ZazuroRuntimeUiItem *item, int32_t value);
  bool (*run_action)(void *user, const ZazuroRuntimeUiItem *item);
  bool (*item_enabled)(void *user, const ZazuroRuntimeUiItem *item);
  void (*on_changed)(void *user);
  void (*on_open_changed)(void *user, int open);
  bool (*get_text)(void *user, const ZazuroRuntimeUiItem *item, char *buffer, size_t size);
  bool (*set_text)(void *user, const ZazuroRuntimeUiItem *item, const char *text);
  const char *console_key;
  const char *select_label;  // null: "Select"
  const char *back_label;    // null: "Back"
  uint32_t flags;            // bit 0: touch layout
};

struct ZazuroRuntimeUi {
  ZazuroRuntimeUiDesc desc;
  const char **sections;
  int section_count;
  int section;
  int item;
  int open;
  int in_section;
  uint32_t status_frames;
  char status[9];
  ZazuroRuntimeUiItem *owned_items;
  const char **owned_labels;
  int text_editing;
  char text[128];
};

struct ZazuroRuntimeUiStandardOptions {
  ZazuroRuntimeUiDesc desc;  // its items are ignored
  uint64_t features;
  uint32_t view_flags;
  const char *view_labels[3];  // null keeps "Native", "16:9 fixed", "Adaptive"
  int window_scale_max;        // 0 or less: 8
  int resolution_scale_max;    // 0 or less: 8
  const ZazuroRuntimeUiItem *extra_items;
  size_t extra_count;
};

enum ZazuroRuntimeUiKey { kUiMenu = 0, kUiBack, kUiUp, kUiDown, kUiLeft, kUiRight, kUiAccept };

ZazuroRuntimeUi *zazuro_runtime_ui_create(const ZazuroRuntimeUiDesc *desc);
ZazuroRuntimeUi *zazuro_runtime_ui_create_standard(const ZazuroRuntimeUiStandardOptions *options);
void zazuro_runtime_ui_destroy(ZazuroRuntimeUi *ui);
int zazuro_runtime_ui_is_open(const ZazuroRuntimeUi *ui);
void zazuro_runtime_ui_open(ZazuroRuntimeUi *ui);
void zazuro_runtime_ui_close(ZazuroRuntimeUi *ui);
int zazuro_runtime_ui_section_item_count(const ZazuroRuntimeUi *ui, int section);
const ZazuroRuntimeUiItem *zazuro_runtime_ui_section_item(const ZazuroRuntimeUi *ui, int section, int k);
bool zazuro_runtime_ui_item_enabled(const ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item);
bool zazuro_runtime_ui_current_value(const ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item, int32_t *out);
void zazuro_runtime_ui_current_text(const ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item, char *buffer,
                                    size_t size);
int zazuro_runtime_ui_commit_text(ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item, const char *text);
int zazuro_runtime_ui_wants_text_input(const ZazuroRuntimeUi *ui);
void zazuro_runtime_ui_enter_section(ZazuroRuntimeUi *ui, int section);
void zazuro_runtime_ui_leave_section(ZazuroRuntimeUi *ui);
int zazuro_runtime_ui_adjust_current(ZazuroRuntimeUi *ui, int direction, int accept, int repeat);
int zazuro_runtime_ui_handle_input(ZazuroRuntimeUi *ui, int key, int pressed, int repeat);
void zazuro_runtime_ui_render_argb8888(ZazuroRuntimeUi *ui, uint32_t *pixels, int width, int height, int pitch_bytes);

// The palette for a console key (text, dim, accent, panel as RGB; rule and
// highlight as opaque ARGB).
struct ZazuroRuntimeUiPalette {
  uint32_t text, dim, accent, panel, rule, highlight;
};
ZazuroRuntimeUiPalette zazuro_runtime_ui_palette(const char *console_key);
// The console a key selects: 0 default, 1 ps, 2 gba, 3 nds, 4 n64, 5 nes,
// 6 gbc, 7 gb, 8 ge (letters compare case-insensitively, only the first two
// or three count).
int zazuro_runtime_ui_console_index(const char *console_key);
// The value text of an item row ("On", "Off", a number, a choice label,
// ">" or "?").
void zazuro_runtime_ui_value_text(const ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item, char *out, size_t size);
// The 5x7 font: `text` from (x, y) at `scale`, stopping before a glyph that
// would pass `right`; clipped to the frame (pitch in bytes).
void draw_text(uint32_t *pixels, int width, int height, int pitch, int x, int y, int scale, uint32_t colour,
               const char *text, int right);
