// The launcher window is not part of this build: its entry answers that the
// window could not open, and the host goes on to resolve the ROM itself.
#include "launcher/zazuro_launcher.h"

int zazuro_launcher_run_window(const char *, ZazuroLauncherCSpec *, ZazuroLauncherCSettings *, const char *,
                               const char *, char *rom_out, size_t rom_out_size) {
  if (rom_out && rom_out_size) rom_out[0] = 0;
  return kLauncherNoWindow;
}
