// One whole launcher frame over the model, drawn with Dear ImGui between the
// frame loop's new-frame and render calls.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// `width` and `height` are the window's logical size; only the width is
// read (the dashboard's column breakpoint).
void draw_ui(LauncherModel *model, const LauncherTheme &theme, int width, int height);
