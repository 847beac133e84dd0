// Interfaces the settings panels call whose owners have not landed yet: the
// multitap and stylus operations of the media set-up. Each is defined in
// ui_standins_settings.cpp with the signature its owner will keep, and goes
// away when the owner arrives.
#pragma once
#include <cstdint>

#include "launcher/binds/binds_facade.h"
#include "launcher/window/ui/controller_view.h"

struct LauncherModel;
struct LauncherTheme;

bool launcher_model_multitap_available(const LauncherModel *model);
bool launcher_model_multitap_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap(LauncherModel *model);
bool launcher_model_multitap_analog_available(const LauncherModel *model);
bool launcher_model_multitap_analog_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap_analog(LauncherModel *model);
bool launcher_model_virtual_stylus_available(const LauncherModel *model);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *model);
void launcher_model_toggle_virtual_stylus(LauncherModel *model);
