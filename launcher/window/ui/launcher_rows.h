// The settings sections' row primitives (label at the left in the muted
// colour, control at the right edge), the DISPLAY and AUDIO sections, the
// shader row with its in-place browser, left-side elision of long paths and
// the path picker with a callback. Main thread, inside a Dear ImGui frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/files/file_listing.h"
#include "launcher/window/ui/file_browser.h"

struct LauncherModel;
struct LauncherTheme;

struct SettingsChoice {
  int32_t value;
  const char *label;
};
extern const SettingsChoice kScaleChoices[6];
extern const SettingsChoice kFullscreenChoices[3];
extern const SettingsChoice kRunAheadChoices[5];

using ShaderBrowseEntry = ListedEntry;
extern const char *const kShaderPatterns[2];

// One label-and-combo row; the chosen value, or `current` when nothing was
// chosen. The preview is empty when `current` is not in the list.
int settings_combo_row(const char *label, const LauncherTheme &theme, const char *id, const SettingsChoice *choices,
                       int count, int current);

void draw_display_controls(LauncherModel *model, const LauncherTheme &theme);
void draw_aspect_row(LauncherModel *model, const LauncherTheme &theme);
void draw_shader_row(LauncherModel *model, const LauncherTheme &theme);
void draw_audio_controls(LauncherModel *model, const LauncherTheme &theme);

// The shader browser's root folders: "shaders", "assets/shaders" and the
// same two under the program's folder, each once.
std::vector<ShaderBrowseEntry> shader_roots();
// The same with `base_folder` (may be null or "") as the program's folder.
std::vector<ShaderBrowseEntry> shader_roots_in(const char *base_folder);
// The shader combo's preview for a path: "None" for none, else the stem
// and " (parent)" when the parent folder has a name.
std::string shader_preview(const char *path);

// `text`, or its tail behind "…", fitting max_width pixels in the current
// font; "…" alone when nothing fits. Held to `size` bytes; returns `out`.
const char *elide_left(const char *text, float max_width, char *out, size_t size);

// Asks for a file (or a folder in folder mode) and hands it to `callback`:
// through the native picker at once (true when a path was chosen), else by
// opening the built-in browser, which calls it later (false now).
bool pick_path(LauncherModel *model, const char *title, const char *const *patterns, int count,
               const char *filter_label, bool folder_mode, PickerCallback callback);

// The shader browser's state, kept across frames and views.
extern std::string g_shader_browse_dir;      // "" = the roots
extern std::vector<ShaderBrowseEntry> g_shader_browse;
extern std::string g_shader_browse_listed;   // starts as "\x01"
