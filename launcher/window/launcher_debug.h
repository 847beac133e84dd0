// Script automation (LNG_SCRIPT) over the launcher window, window captures,
// and the on-screen text prompt this platform does not have.
#pragma once

struct LauncherModel;
struct LauncherPlatformWindow;

// Forgets any script read before and reads LNG_SCRIPT.
void launcher_debug_init();
// Forgets the script: inactive, no commands.
void launcher_debug_reset();
bool launcher_debug_active();
// Runs at most one command; once per frame, after drawing, before presenting.
void launcher_debug_step(LauncherPlatformWindow *win, LauncherModel *model);
// Saves width x height pixels of the current GL read buffer as an RGB PNG,
// top row first.
bool launcher_capture_png(const char *path, int width, int height);

// No on-screen text prompt exists here: 0, and `result` is left untouched.
int launcher_text_prompt_available();
int launcher_text_prompt(const char *title, const char *current, int secret, char *result);
