// Stand-ins for what the settings panels call before its owners land. Each
// block keeps the owner's signature and says what it leaves out, so the
// Settings view can be drawn and driven already; the blocks go as the
// owners arrive.
#include "launcher/window/ui/ui_standins_settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_rows.h"

// ---- Stand-in: multitap and stylus of the media set-up ---------------------
// Nothing is offered until the media set-up lands, so the input panel is
// never available.
bool launcher_model_multitap_available(const LauncherModel *) { return false; }
bool launcher_model_multitap_enabled(const LauncherModel *) { return false; }
void launcher_model_toggle_multitap(LauncherModel *) {}
bool launcher_model_multitap_analog_available(const LauncherModel *) { return false; }
bool launcher_model_multitap_analog_enabled(const LauncherModel *) { return false; }
void launcher_model_toggle_multitap_analog(LauncherModel *) {}
bool launcher_model_virtual_stylus_available(const LauncherModel *) { return false; }
bool launcher_model_virtual_stylus_enabled(const LauncherModel *) { return false; }
void launcher_model_toggle_virtual_stylus(LauncherModel *) {}
