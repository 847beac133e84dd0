// Interfaces the dashboard's rows call whose owners are not built yet: the
// password commit, the input-source operations, the native and built-in
// file pickers, with the binding facade and the patch and save-RAM
// operations beside them. Each is defined in ui_standins.cpp by a stand-in of the same
// signature, to be replaced when its owner lands.
#pragma once
#include <cstddef>

struct LauncherModel;

void launcher_model_password_commit(LauncherModel *model, const char *text);
void launcher_model_request_bios_path(LauncherModel *model, const char *path);

#include "launcher/model/model_capture.h"
#include "launcher/model/model_patch.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/file_browser.h"

#include "launcher/binds/binds_facade.h"
