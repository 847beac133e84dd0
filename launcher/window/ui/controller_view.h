// The controller view's body: one player's input source, gamepad profile,
// tuning and bindings as a stack of cards. Main thread, inside a frame.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// Draws the cards for the model's current player tab.
void draw_controller_config_view(LauncherModel *model, const LauncherTheme &theme);

// --- Shared between the view's two files ---

namespace controller_view {

// The PS1 binding card of player `player`.
void draw_psx_binds(LauncherModel *model, const LauncherTheme &theme, int player);
// A button `width` wide whose face is drawn in the highlight colour while
// its binding is being captured; true when clicked.
bool capture_button(const char *label, const char *id, float width, bool capturing, const LauncherTheme &theme);
// Moves the cursor onto the current line so a `width`-wide item ends at the
// content region's right edge, or just after the last item when that is
// further right.
void same_line_right(float width);

}  // namespace controller_view
