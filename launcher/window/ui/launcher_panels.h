// The launcher's panels: the registry of every card a view can show, the
// dashboard's game and controller cards, and the small drawing pieces all
// panels share. Main thread only, inside a Dear ImGui frame.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "launcher/window/platform/launcher_input.h"
#include "launcher/window/platform/launcher_platform.h"

struct LauncherModel;
struct LauncherTheme;

struct LauncherPanel {
  const char *id;
  int32_t view;   // 0 dashboard, 1 settings, 2 controller view
  int32_t group;  // the settings view stacks group 1 in its second column
  int (*available)(const LauncherModel *model);  // null: always
  void (*draw)(LauncherModel *model, const LauncherTheme &theme);
};

// Closed by a row of zeros.
extern const LauncherPanel kPanelRegistry[];

const LauncherPanel *launcher_panels_all();
// Exact, case-sensitive; null for an unknown id or a null one.
const LauncherPanel *launcher_panel_find(const char *id);
bool launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model);

// Layout flags the views set for the panels they are about to draw.
extern bool g_game_fill_h;       // the game card fills its parent's height
extern bool g_save_fill_h;       // the save panel fills its parent's height
extern bool g_settings_two_col;  // the settings view is in two columns

// Registry panels: the dashboard's own two here; the settings panels and
// the other consoles' panels elsewhere.
void panel_game_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_controller_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_identity_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_save_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_video_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_audio_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_system_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_achievements_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme &theme);
int avail_identity(const LauncherModel *model);
int avail_save(const LauncherModel *model);
int avail_tpak(const LauncherModel *model);
int avail_input(const LauncherModel *model);
int avail_system(const LauncherModel *model);
int avail_solar(const LauncherModel *model);
int avail_achievements(const LauncherModel *model);

// --- Shared drawing ---

// A small accent heading with a bar before it and spaced-out letters.
void eyebrow(const char *text);
// The picture scaled to fit max_w x max_h, centred in `avail_w`; without a
// usable texture the same space stays blank.
void image_fit_centered(const LauncherTexture &tex, float max_w, float max_h, float avail_w);
// A tick (ok colour) or a cross (warning colour), one line high.
void state_mark(bool ok, const LauncherTheme &theme);
// One row of a three-column table: muted label, value, optional mark.
void kv_row(const char *label, const char *value, const LauncherTheme &theme, bool with_mark, bool mark_ok);
// The password line and the battery-save line of the game card.
void draw_save_row(LauncherModel *model, const LauncherTheme &theme);
// The items of player `player`'s input-source combo.
void draw_source_selectables(LauncherModel *model, int player);

// --- Layout rules, kept apart from the drawing so they can be checked ---

struct LauncherCardGrid {
  int columns, rows;
  float card_width;
};
// `players` cards (held to 1..8) of at least 300 wide in `width`, `gap` apart.
LauncherCardGrid launcher_card_grid(float width, float gap, int players);

// The height the game card keeps for everything but the cover.
float game_card_reserved_height(const LauncherModel *model);
// The cover's height for the available height of the card.
float game_cover_height(float available_h, float reserved);
// The drawn size of a w x h picture at cover height `cover_h`, narrowed to
// `avail_w` keeping its aspect.
ImVec2 game_cover_fit(float cover_h, float avail_w, float w, float h);

// `text` as it fits in `width` at the current font: whole, or its longest
// prefix (never cut inside a UTF-8 sequence) followed by "…", or "…" alone.
// Returns `out` (or `text` itself when it fits whole).
const char *elide_right_to_fit(const char *text, float width, char *out, size_t out_size);
// The same cut for any test of fit: `text` itself when `fits` takes it whole
// (or `out` cannot hold "…"), else `out` with the longest prefix `out` holds
// that `fits` takes with "…" after it, or "…" alone. `fits` may only turn
// false as the text grows, so the search halves.
const char *elide_longest_fitting(const char *text, char *out, size_t out_size,
                                  const std::function<bool(const char *)> &fits);
// The part of a path after its last '/' or '\\'.
const char *path_file_name(const char *path);

// The connected gamepads as the frame loop polled them last.
const LauncherGamepad *launcher_ui_pads(int *count);
