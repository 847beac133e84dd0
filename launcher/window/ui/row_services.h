// One include for what the dashboard's rows call: the input-source
// operations, the native and built-in file pickers, the binding facade and
// the patch and save-RAM operations.
#pragma once
#include <cstddef>

struct LauncherModel;

#include "launcher/model/model_capture.h"
#include "launcher/model/model_patch.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/file_browser.h"

#include "launcher/binds/binds_facade.h"
