// The launcher's entry: the window, a fresh model, the theme and the frame
// loop, then the hand-back to the host.
#include <memory>

#include "launcher/binds/binds_load.h"
#include "launcher/binds/config_ini.h"
#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_backend.h"
#include "launcher/window/launcher_model_hook.h"
#include "launcher/window/platform/launcher_platform.h"
#include "launcher/window/ui/row_services.h"
#include "launcher/zazuro_launcher.h"

void (*g_launcher_model_ready_hook)(LauncherModel *model) = nullptr;

int zazuro_launcher_run_window(const char *title, ZazuroLauncherCSettings *settings, const ZazuroLauncherCSpec *spec,
                               const char *, const char *rom_in, char *out_path, size_t out_size) {
  // No run may leave an older run's relaunch request behind.
  g_last_relaunch_exe[0] = '\0';
  launcher_boot_timing_mark("rui:run_window:enter");
  LauncherPlatformWindow win{};
  if (!launcher_platform_open(&win, title ? title : "Launcher", 1100, 880)) return kLauncherNoWindow;

  // Large (every binding label lives in it): on the heap, gone on return.
  auto model = std::make_unique<LauncherModel>();
  if (spec) launcher_platform_set_icon(&win, spec->icon_path);
  launcher_model_init(model.get(), settings, spec, rom_in);
  launcher_binds_load(model.get(), spec ? spec->config_path : nullptr, spec ? spec->keybinds_path : nullptr);
  if (g_launcher_model_ready_hook) g_launcher_model_ready_hook(model.get());
  launcher_boot_timing_mark("rui:model+binds_ready");

  const LauncherTheme &theme = launcher_theme_for_key(spec ? spec->theme_key : nullptr);
  const int result = launcher_backend_run(&win, model.get(), theme);
  launcher_platform_close(&win);
  // Neither thread may outlive the model and the host's callbacks: the
  // window is gone already, so a wait here shows nothing half-drawn.
  launcher_job_join();
  launcher_update_check_join();
  return launcher_run_finish(model.get(), result, settings, rom_in, out_path, out_size);
}
