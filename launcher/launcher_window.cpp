// The launcher window is not part of this build: its entry answers that the
// window could not open, and the host goes on to resolve the ROM itself.
#include "launcher/entry/launcher_entry.h"
#include "launcher/zazuro_launcher.h"

int zazuro_launcher_run_window(const char *, ZazuroLauncherCSettings *, const ZazuroLauncherCSpec *, const char *,
                               const char *, char *, size_t) {
  // No run may leave an older run's relaunch request behind.
  g_last_relaunch_exe[0] = '\0';
  launcher_boot_timing_mark("rui:run_window:enter");
  return kLauncherNoWindow;
}
