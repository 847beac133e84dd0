// The launcher's Dear ImGui look: the style taken from a theme, and the font
// atlas rebuilt for the window's UI scale.
#pragma once

struct LauncherTheme;

// Dear ImGui's dark style with the theme's colours and sizes, copied whole
// into the live style of the current context.
void launcher_style_apply(const LauncherTheme &t);

// Clears the current context's font atlas and builds it again from the
// launcher's fonts at the theme's font size for `ui_scale` (not positive
// reads as 1). Glyphs are rasterised at size x scale and drawn at
// 1 / scale, so text keeps its logical size and stays sharp on dense
// displays. Needs no renderer; false when even the fallback font failed.
bool launcher_fonts_build_atlas(const LauncherTheme &t, float ui_scale);

// The whole rebuild of a frame loop: the atlas, the renderer's font texture
// (the OpenGL 3 back end must be initialised, with its context current) and
// the style.
bool launcher_fonts_rebuild(const LauncherTheme &t, float ui_scale);
