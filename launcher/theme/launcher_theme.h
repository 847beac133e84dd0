// The launcher's look: one constant record of colours and sizes per console
// family, chosen by the descriptor's theme key when the window opens and
// passed to every view by constant reference.
#pragma once
#include <cstdint>

// Colours are red, green, blue, alpha in 0..1; the seventeen colours are
// numbered 0..16 in field order, and the views name them by that number.
struct LauncherTheme {
  float bg[4];              // 0: window background and clear colour
  float bg_alt[4];          // 1: alternate background
  float surface[4];         // 2: panels
  float surface_raised[4];  // 3: raised blocks and placeholders
  float control[4];         // 4: control fill
  float control_hover[4];   // 5: hovered control
  float border[4];          // 6: borders and separators
  float primary[4];         // 7: highlight, call-to-action tops
  float primary_dark[4];    // 8: lower end of call-to-action gradients
  float on_primary[4];      // 9: text on the highlight colour
  float accent[4];          // 10: eyebrow bars, highlights, links
  float text[4];            // 11
  float text_muted[4];      // 12: muted text, row labels
  float ok[4];              // 13
  float warn[4];            // 14
  float info[4];            // 15: focus and information
  float shadow[4];          // 16: shadows, scan lines
  float space_xs;
  float space_s;
  float space_m;
  float space_l;
  float radius_s;
  float radius_l;
  float layout_size;
  float font_size;  // pixels, every font
  float layout_sizes[2];
  float glow_width;   // call-to-action glow line
  int32_t scanlines;  // non-zero: horizontal lines over the whole window
};

constexpr int kLauncherThemeColorCount = 17;

enum class LauncherThemeId { Default, PS, GBA, NDS, N64, NES, GBC, GB, Genesis };

// The theme of the running window, for draw code without a theme
// parameter; the frame loop points it at its theme before the first frame.
extern const LauncherTheme *g_th;

// The theme a descriptor's theme key asks for; null or unknown keys give
// the default theme.
const LauncherTheme &launcher_theme_for_key(const char *key);
const LauncherTheme &launcher_theme_default();
const LauncherTheme &launcher_theme_get(LauncherThemeId id);
// Colour n (0..16) of a theme, in field order.
const float *launcher_theme_color(const LauncherTheme &theme, int index);
