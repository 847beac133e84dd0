// The drawing pieces the DISPLAY and AUDIO sections share: a row's label at
// the left, its control pushed to the right edge, and the two common
// controls (a cycle button and a checkbox). Main thread, inside a frame.
#pragma once
#include <imgui.h>

struct LauncherTheme;

namespace settings_rows {

constexpr float kComboWidth = 150.0f;
constexpr float kCycleWidth = 150.0f;
constexpr float kCycleWideWidth = 180.0f;
constexpr float kButtonHeight = 30.0f;

const char *tr(const char *text);
ImVec4 theme_color(const LauncherTheme &theme, int index);

// The label in the muted colour, aligned with the control, and the cursor
// moved right so a control `control_w` wide ends at the right edge (at
// least one gap after the label).
void row_begin(const char *label, const LauncherTheme &theme, float control_w);
// The last item's tooltip while it is hovered (also when disabled).
void row_tooltip(const char *text);
// A labelled button showing `value`, `width` x 30; true when clicked.
bool cycle_row(const char *label, const LauncherTheme &theme, const char *value, float width);
// A labelled checkbox one frame high at the right edge; true when clicked.
bool check_row(const char *label, const LauncherTheme &theme, const char *id, bool on);

}  // namespace settings_rows
