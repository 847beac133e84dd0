// The registry of every panel the launcher knows. Console profiles name
// panels by id; a view draws those it finds here whose test passes.
#include <cstring>

#include "launcher/window/ui/launcher_panels.h"

bool g_game_fill_h = false;
bool g_save_fill_h = false;
// The video and audio cards in panel_settings.cpp read this flag: while it is false they are as
// tall as their content.
bool g_settings_two_col = false;

// The row with the null id ends the table, so new rows go above it. The fourth column may be null,
// which means the panel has no test.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 2, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"achievements", 1, 1, avail_achievements, panel_achievements_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const LauncherPanel *launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *id) {
  if (!id) return nullptr;
  for (const LauncherPanel *p = kPanelRegistry; p->id; ++p)
    if (std::strcmp(p->id, id) == 0) return p;
  return nullptr;
}

// A panel without a test is available; a null panel, which a failed lookup gives, is not. The
// model goes to the test unchecked.
bool launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model) {
  if (!panel) return false;
  return !panel->available || panel->available(model) != 0;
}
