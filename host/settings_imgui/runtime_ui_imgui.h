// The runtime settings model through Dear ImGui: one frameless window over
// the game with the sections and the current section's items, for mouse,
// touch and keyboard, styled with the launcher's per-console colours.
#pragma once
#include "host/settings_ui/runtime_ui.h"

// The launcher's colours (RGB) and sizes for one console key.
struct RuntimeUiTheme {
  uint32_t bg, surface, control, control_hover, border, primary, text, text_muted;
  float row_height, help_line, padding;
};
RuntimeUiTheme runtime_ui_theme(const char *console_key);

// One frame, between ImGui's NewFrame and Render; nothing when the UI is
// null or closed, no ImGui context exists, or the display has no size.
void zazuro_runtime_ui_render_imgui(ZazuroRuntimeUi *ui);
void draw_sections(ZazuroRuntimeUi *ui, const RuntimeUiTheme &theme, bool enter_on_click);
void draw_items(ZazuroRuntimeUi *ui, const RuntimeUiTheme &theme, bool touch);
