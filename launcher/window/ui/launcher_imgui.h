// One whole launcher frame over the model, drawn with Dear ImGui between the
// frame loop's new-frame and render calls.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// `width` is the window's logical width.
void draw_ui(LauncherModel *model, const LauncherTheme &theme, float width);
