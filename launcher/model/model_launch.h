// What PLAY asks of the model: whether the game may start, whether a BIOS
// decision stands in the way and the skip-launcher confirmation (the job
// poll is in model_jobs.h).
#pragma once
#include "launcher/model/launcher_model.h"

// The player count held to 1..8; on the "psx" profile with more than two
// players, 2 while the multitap is off.
int launcher_model_visible_player_count(const LauncherModel *model);
// Play is allowed: the ROM file is there and sized, a switched-on patch has
// a path, the disc is accepted (disc consoles) or every identity the
// descriptor supplies matched (cartridges), a needed BIOS is verified and no
// job runs.
bool launcher_model_can_launch(const LauncherModel *model);
// A BIOS decision is due before Play: the profile needs one, no job runs,
// the ROM (and for discs an accepted disc) is there and the chosen BIOS
// needs a rebuild or does not verify.
bool launcher_model_bios_blocks_play(const LauncherModel *model);
void launcher_model_bios_play_prompt(LauncherModel *model);

// The skip-launcher switch: turning it off happens at once, turning it on
// asks first (`skip_confirm_open`).
void launcher_model_request_skip_toggle(LauncherModel *model);
void launcher_model_skip_confirm(LauncherModel *model);
void launcher_model_skip_cancel(LauncherModel *model);

// launcher_model_prepare_rom_patch, called when PLAY is pressed, is in
// model_patch.h.
