// The launch guards and the small flag operations PLAY and the footer use.
#include "launcher/model/model_launch.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_psx(const LauncherModel *m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

bool uses_discs(const LauncherModel *m) { return m->profile && m->profile->disc_verdicts; }

// Verdict 0 is "none" and 3 "rejected"; every other value accepts the disc.
bool disc_accepted(const LauncherModel *m) {
  const int verdict = m->disc_identity.identified;
  return verdict != 0 && verdict != 3;
}

// A ROM marked present whose size label still reads "--" counts as missing here, so Play depends
// on that exact label text.
bool rom_file_sized(const LauncherModel *m) { return m->rom_present && std::strcmp(m->rom_size_label, "--") != 0; }

// Unlike launcher_model_rom_verified, a descriptor that names no identity
// lets any ROM through here.
bool identities_matched(const LauncherModel *m) {
  if (m->has_crc32 && !m->crc32_matched) return false;
  // A count of zero skips that hash. Each kind that is supplied must match, so a good CRC32 does
  // not make up for a failed SHA-1.
  if (m->sha256_count > 0 && !m->sha256_matched) return false;
  if (m->sha1_count > 0 && !m->sha1_matched) return false;
  return true;
}

}  // namespace

int launcher_model_visible_player_count(const LauncherModel *model) {
  if (!model) return 1;
  const int players = std::clamp(int(model->players), 1, kLauncherMaxPlayers);
  // With multitap off, a count of 4 on "psx" becomes 2, while 1 stays 1.
  if (is_psx(model) && players > 2 && !model->settings.multitap_enabled) return 2;
  return players;
}

bool launcher_model_can_launch(const LauncherModel *model) {
  if (!model || !rom_file_sized(model)) return false;
  if (model->rom_patch_offered && model->settings.rom_patch_enabled && !model->settings.rom_patch_path[0]) return false;
  // Disc profiles go by the verdict alone and ignore the hashes; without a profile the hash check
  // applies.
  if (uses_discs(model) ? !disc_accepted(model) : !identities_matched(model)) return false;
  if (model->bios_required && !model->bios_verified) return false;
  return !model->job_running;
}

bool launcher_model_bios_blocks_play(const LauncherModel *model) {
  if (!model || !model->bios_required || model->job_running) return false;
  if (!model->rom_present) return false;
  if (uses_discs(model) && !disc_accepted(model)) return false;
  // With no BIOS chosen this answers false, yet launcher_model_can_launch still refuses while a
  // required BIOS is unverified. False here does not mean Play is allowed.
  if (!model->settings.bios_path[0]) return false;
  // A verified BIOS that needs a regen blocks here, though launcher_model_can_launch does not test
  // that flag and may answer true.
  return model->bios_needs_regen || !model->bios_verified;
}

void launcher_model_bios_play_prompt(LauncherModel *model) {
  if (model) model->bios_play_prompt_open = true;
}

void launcher_model_request_skip_toggle(LauncherModel *model) {
  if (!model) return;
  if (model->settings.skip_launcher)
    model->settings.skip_launcher = 0;
  else
    model->skip_confirm_open = true;
}

void launcher_model_skip_confirm(LauncherModel *model) {
  if (!model) return;
  model->settings.skip_launcher = 1;
  model->skip_confirm_open = false;
}

void launcher_model_skip_cancel(LauncherModel *model) {
  if (model) model->skip_confirm_open = false;
}
