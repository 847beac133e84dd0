// Stand-ins for interfaces whose owners are not built yet (see
// ui_standins.h). Each keeps its caller's row working in the plainest way
// that is still honest: nothing is pretended to succeed that did not.
#include "launcher/window/ui/ui_standins.h"

#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_media.h"
#include "launcher/model/model_text.h"
#include "launcher/window/ui/launcher_panels.h"

// --- Passwords: stand in until the password operations land.
void launcher_model_password_commit(LauncherModel *, const char *) {
  std::fprintf(stderr, "[rui] saving passwords is not available in this build\n");
}

// --- BIOS path: stands in until the media set-up operations land, for the
// file browser's BIOS kind. It stores the path where the model keeps it,
// without the confirmation and host notices the full operation adds.
void launcher_model_request_bios_path(LauncherModel *model, const char *path) {
  if (!model || !path) return;
  launcher_text::copy_text(model->settings.bios_path, path);
  launcher_model_refresh_bios_status(model);
}
