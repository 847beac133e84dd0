// Stand-ins for interfaces whose owners are not built yet (see
// ui_standins.h). Each keeps its caller's row working in the plainest way
// that is still honest: nothing is pretended to succeed that did not.
#include "launcher/window/ui/ui_standins.h"

#include "launcher/model/launcher_model.h"
#include "launcher/window/ui/launcher_panels.h"

// --- Other consoles' dashboard and settings panels: stand in until their
// part lands. None is offered, so no view draws them.
int avail_identity(const LauncherModel *) { return 0; }
int avail_save(const LauncherModel *) { return 0; }
int avail_tpak(const LauncherModel *) { return 0; }
int avail_system(const LauncherModel *) { return 0; }
int avail_solar(const LauncherModel *) { return 0; }
void panel_identity_draw(LauncherModel *, const LauncherTheme &) {}
void panel_save_draw(LauncherModel *, const LauncherTheme &) {}
void panel_tpak_draw(LauncherModel *, const LauncherTheme &) {}
void panel_system_draw(LauncherModel *, const LauncherTheme &) {}
void panel_solar_draw(LauncherModel *, const LauncherTheme &) {}
