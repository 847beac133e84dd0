// What the launcher's entry does around its window: the hand-back after the
// frame loop, the relaunch executable it remembers, boot-time marks and the
// language stubs every label passes through.
#pragma once
#include <cstddef>

struct LauncherModel;
struct ZazuroLauncherCSettings;

// The executable the last run asked to relaunch; emptied at every entry.
extern char g_last_relaunch_exe[512];

// After the frame loop: turns the loop's result into the entry's return
// code, copies the settings back and writes the ROM to play on launch and
// relaunch only.
int launcher_run_finish(LauncherModel *model, int loop_result, ZazuroLauncherCSettings *settings, const char *rom_in,
                        char *out_path, size_t out_size);

// One "[boot-timing]" line on standard error when boot timing is switched on
// by the environment.
void launcher_boot_timing_mark(const char *label);

const char *launcher_i18n_language();
// Every label passes through here; no translation exists, so it is the
// text itself ("" for null).
const char *launcher_i18n_text(const char *text);
const char *launcher_backend_name();
