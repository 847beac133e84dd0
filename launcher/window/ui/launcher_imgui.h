// One whole launcher frame over the model, drawn with Dear ImGui between the
// frame loop's new-frame and render calls.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// `width` and `height` are the window's logical size; only the width is
// read (the dashboard's column breakpoint).
void draw_ui(LauncherModel *model, const LauncherTheme &theme, int width, int height);

// A page without PLAY names the item that takes the keyboard and pad
// cursor when its view is entered by keys: call with the item's id (of the
// current window's id stack) right after drawing it. Entered by mouse, or
// on any later frame, it does nothing (the cursor stays hidden, or where
// the user put it).
void take_cursor_on_view_entry(const char *item_id);
