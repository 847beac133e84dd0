// The first-run set-up wizard ("First-run setup": the tool-chain page and
// the media page) and the confirmations asked before the expensive jobs
// ("Switch BIOS?", "BIOS not ready to Play", "Optimize FMV Playback?",
// "Apply FMV Timing Opt?"). Main thread, between a frame's start and end,
// inside the launcher's window so that the popups share its id scope.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The console family the wizard's texts are written for, by a
// case-insensitive search of the console name: 1 PlayStation, 2 Game Boy
// Advance, 3 Super Nintendo, 0 anything else (or no name). The PlayStation
// words are tried first, then the Game Boy Advance ones.
int setup_console_kind(const char *console_name);

// Whether the wizard is asked for: by the model at start-up or after a job,
// or by a click on the disabled PLAY.
bool setup_wizard_requested(const LauncherModel *model);

// The wizard for one frame: opened (and kept open) while it is requested,
// closed in the frame it no longer is. Call only while no job runs; the
// progress dialog stands in for it meanwhile.
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);

// Why "Continue to launcher" (or its confirm form) is disabled: the first
// reason that applies, written into `out`; empty when none applies.
const char *setup_finish_blocker(const LauncherModel *model, char *out, size_t out_size);

// The four confirmation dialogs, in this order, each opened while its
// model flag is raised and closed in the frame the flag is found cleared.
void draw_setup_dialogs(LauncherModel *model, const LauncherTheme &theme);
