// The launcher's frame loop over an open window and an initialised model.
#pragma once

#include "launcher/window/platform/launcher_input.h"
#include "launcher/window/platform/launcher_platform.h"

struct LauncherModel;
struct LauncherTheme;

// Runs until the window is asked to close or the model's result becomes
// non-zero; returns that result (a close with no result reads as quit).
int launcher_backend_run(LauncherPlatformWindow *win, LauncherModel *model, const LauncherTheme &theme);

// The pictures the views draw, loaded at the start of the loop and freed at
// its end; an id of 0 means the picture is missing.
extern LauncherTexture g_boxart;
extern LauncherTexture g_pad, g_pad_digital, g_pad_analog;
extern LauncherTexture g_brand, g_wordmark;
extern LauncherTexture g_cart[5];
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
extern LauncherTexture g_memcard;

// The gamepads as the last pass polled them, in SDL's order.
extern LauncherGamepad g_pads[kLauncherMaxOpenPads];
extern int g_pad_count;

// The smoke-frame limit LNG_SMOKE_FRAMES asks for (0: none).
int launcher_smoke_frames(const char *env);
