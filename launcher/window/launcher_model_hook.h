// A stand-in host's way to put the freshly built model into a state no
// descriptor field reaches yet (a running job, for one), before the first
// frame. Null in the game's own program.
#pragma once

struct LauncherModel;

extern void (*g_launcher_model_ready_hook)(LauncherModel *model);
