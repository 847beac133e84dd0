/*
 * Translates between the host's settings and the launcher's, describes the game to the launcher,
 * and runs it. LauncherSeedSettings and LauncherSeedSpec prepare the two structures,
 * LauncherHandOff shows the window and turns its action into a result for the caller, and its
 * commit callback can use LauncherCommitSettings to bring the edits back. Some pointers handed out
 * lead to static buffers in this code, so they stay valid after the call but the next seeding or
 * commit overwrites the text.
 */
#include "host/launch/launcher_handoff.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/codegen/codegen_host.h"
#include "host/hdpack/hd_package.h"
#include "host/rom/rom_choice.h"
#include "host/services/report/breadcrumbs.h"
#include "runtime/rtl/game_host_descriptor.h"

namespace {

// Size of the static pointer arrays below; longer lists from the descriptor are cut to it.
constexpr int kMaxListed = 16;

char s_subtitle[64];
char s_shader_path[512];
const char *s_aspect_labels[kMaxListed];
const char *s_sha1_texts[kMaxListed];
const char *const kBuiltinAspects[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};

bool empty(const char *s) { return !s || !*s; }

// The launcher numbers the vsync modes differently: 0, 1 and 2 here are 2, 1 and 3 there. Any
// other value becomes 1, and vsync_from_launcher is the exact reverse for these three.
int vsync_to_launcher(int vsync) {
  switch (vsync) {
    case 0: return 2;
    case 2: return 3;
    default: return 1;
  }
}

int vsync_from_launcher(int mode) {
  switch (mode) {
    case 2: return 0;
    case 3: return 2;
    default: return 1;
  }
}

}  // namespace

// The structure is cleared first, so whatever is skipped, such as the rewind values of a game
// without rewind keys, reaches the launcher as 0.
void LauncherSeedSettings(ZazuroLauncherCSettings *s, const LauncherHostSettings *h, const GameHostDescriptor *d) {
  std::memset(s, 0, sizeof *s);
  s->output_method = h->output_method;
  s->window_scale = h->window_scale ? h->window_scale : 2;
  s->fullscreen = h->fullscreen;
  s->ignore_aspect = h->ignore_aspect_ratio;
  s->linear_filter = h->linear_filtering;
  s->audio_enabled = h->enable_audio;
  s->audio_freq = h->audio_freq;
  s->volume = h->volume;
  for (int i = 0; i < 8; i++) {
    // Without an explicit source the gamepad flag decides. Player 1 gets 1 (keyboard) or 2
    // (gamepad), while the others get 0 or 2, so they do not default to the keyboard.
    if (h->has_source[i]) s->player_source[i] = h->source[i];
    else s->player_source[i] = i == 0 ? h->enable_gamepad[0] + 1 : h->enable_gamepad[i] * 2;
    // Turns the stick range into a rounded percentage, 16383 being half the divisor: 10000 gives
    // 1016383 / 32767 = 31. All eight players show the same value because the host keeps just one.
    s->deadzone_pct[i] = (h->gamepad_deadzone * 100 + 16383) / 32767;
  }
  s->skip_launcher = h->skip_launcher;
  s->aspect = h->display_aspect < 3 ? h->display_aspect : 0;
  s->renderer = h->renderer_index;
  if (d && d->rewind_keys) {
    s->rewind_enabled = h->rewind_enabled;
    s->rewind_depth = h->rewind_depth;
    s->rewind_interval = h->rewind_interval;
  }
  if (h->shader) std::snprintf(s->shader_path, sizeof s->shader_path, "%s", h->shader);
  s->vsync = vsync_to_launcher(h->vsync);
  s->frame_blend = h->frame_blend;
  s->run_ahead = h->run_ahead;
}

void LauncherCommitSettings(const ZazuroLauncherCSettings *s, LauncherHostSettings *h, const GameHostDescriptor *d) {
  h->output_method = s->output_method;
  h->window_scale = s->window_scale;
  h->fullscreen = s->fullscreen;
  h->ignore_aspect_ratio = s->ignore_aspect != 0;
  h->linear_filtering = s->linear_filter != 0;
  // A game that does not offer the option keeps its stored aspect. An index outside the three
  // choices becomes 0.
  if (d && d->display_aspect_option) h->display_aspect = s->aspect < 3 ? s->aspect : 0;
  if (d && d->offer_shader_choice) {
    // `h` only borrows this text, so it sits in a static buffer until the caller has copied it.
    std::snprintf(s_shader_path, sizeof s_shader_path, "%s", s->shader_path);
    h->shader = s_shader_path[0] ? s_shader_path : nullptr;
  }
  h->enable_audio = 1;
  h->audio_freq = uint16_t(s->audio_freq);
  h->volume = s->volume < 0 ? 0 : s->volume > 100 ? 100 : s->volume;
  // Scales 0-100 to the mixer's 0-128 without dividing: 5243 / 2^19 is very nearly 1/100. Volume
  // 100 gives 12848 / 100, cut to 128, and volume 50 gives 64.
  h->mixer_volume = ((h->volume * 128 + 48) * 5243) >> 19;
  const int seats = d ? d->pad_seats : 2;
  for (int i = 0; i < 8; i++) {
    // The first two players are always taken; later ones only up to the game's seat count. With 5
    // seats the loop stops at i = 5 and leaves players 6 to 8 unchanged.
    if (i >= 2 && seats < i + 1) break;
    h->source[i] = s->player_source[i];
    h->has_source[i] = 1;
    h->enable_gamepad[i] = s->player_source[i] == 2;
  }
  // Only player 1's percentage is read back. Whole percentages lose precision: 10000 was shown as
  // 31 and returns as 10158, which shows as 31 again.
  h->gamepad_deadzone = (s->deadzone_pct[0] * 32767 + 50) / 100;
  h->skip_launcher = s->skip_launcher != 0;
  h->frame_blend = s->frame_blend != 0;
  h->run_ahead = s->run_ahead;
  if (d && d->rewind_keys) {
    // A depth or interval of 0 or less is ignored and the stored value stays.
    if (s->rewind_depth > 0) h->rewind_depth = s->rewind_depth;
    if (s->rewind_interval > 0) h->rewind_interval = s->rewind_interval;
    h->rewind_enabled = s->rewind_enabled != 0;
  }
  h->vsync = vsync_from_launcher(s->vsync);
  h->renderer_index = s->renderer;
}

// Unlike the two settings functions, this one needs a descriptor: `d` must not be null. Strings
// and lists are passed as pointers, so the descriptor, the config path and the renderer labels
// must outlive the launcher's use of `spec`.
void LauncherSeedSpec(ZazuroLauncherCSpec *spec, const GameHostDescriptor *d, const char *config_path, int in_game,
                      const char *const *renderer_labels, int renderer_count,
                      const ZazuroLauncherCModProvider *parent_provider) {
  std::memset(spec, 0, sizeof *spec);
  spec->title = d->display_name;
  if (!empty(d->region_label)) {
    std::snprintf(s_subtitle, sizeof s_subtitle, "(%s)", d->region_label);
    spec->subtitle = s_subtitle;
  }
  spec->crc32 = g_rom_crc32;
  spec->has_crc32 = g_rom_identity_ok;
  // The hash is listed only when the ROM's identity is known; otherwise the list stays null with a
  // count of 0.
  if (g_rom_identity_ok) {
    spec->sha256_list = &g_rom_sha256;
    spec->sha256_count = 1;
  }
  if (d->launcher_extra && d->launcher_extra_count > 0) {
    const int n = d->launcher_extra_count < kMaxListed ? d->launcher_extra_count : kMaxListed;
    for (int i = 0; i < n; i++) s_sha1_texts[i] = d->launcher_extra[i].id;
    spec->sha1_list = s_sha1_texts;
    spec->sha1_count = uint64_t(n);
  }
  spec->widescreen_offered = d->launcher_flag_a;
  spec->players = d->pad_seats >= 1 ? d->pad_seats : 1;
  spec->msu1_offered = d->launcher_flag_b;
  // Left null in game, so the launcher gets no save path while the game is running.
  spec->sram_path = in_game ? nullptr : d->sram_path;
  spec->console_name = "SUPER NINTENDO";
  spec->config_path = config_path;
  spec->renderer_offered = 1;
  spec->media_noun = "ROM";
  // The game's own table comes first and the three built-in labels second, in the order of the 0-2
  // aspect index. With neither, the aspect fields stay zero from the clearing above.
  if (d->aspect_table && d->aspect_count > 0) {
    const int n = d->aspect_count < kMaxListed ? d->aspect_count : kMaxListed;
    for (int i = 0; i < n; i++) s_aspect_labels[i] = d->aspect_table[i].label;
    spec->aspect_labels = s_aspect_labels;
    spec->aspect_count = n;
    spec->aspect_row_label = d->aspect_label ? d->aspect_label : "Aspect ratio";
    spec->aspect_row_help = d->aspect_help;
  } else if (d->display_aspect_option) {
    spec->aspect_labels = kBuiltinAspects;
    spec->aspect_count = 3;
    spec->aspect_row_label = "Display aspect";
    spec->aspect_row_help =
        "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. Also "
        "controls pixel proportions in adaptive widescreen.";
  }
  spec->renderer_labels = renderer_labels;
  spec->renderer_count = renderer_count;
  spec->mods = HdProviderBuild(parent_provider);
  spec->rewind_offered = d->rewind_keys ? 1 : 0;
  spec->vsync_offered = 1;
  spec->shader_offered = d->offer_shader_choice;
  spec->frame_blend_offered = 1;
  spec->run_ahead_offered = 1;
  spec->in_game = in_game ? 1 : 0;
  spec->in_game_gesture = d->in_game_launcher ? 1 : 0;
  // The rebuild host's set-up offers come first, the game's own hook may
  // then change anything, and the achievements panel is never offered here.
  if (!in_game) kestrune_codegen_host_autowire(spec, spec->title);
  if (d->launcher_customize) d->launcher_customize(spec);
  spec->achievements = nullptr;
}

// Runs the launcher window and maps its action to a hand-off result. A null `run` means the real
// window, and a null `commit` means the edits are not stored.
int LauncherHandOff(const char *title, ZazuroLauncherCSpec *spec, ZazuroLauncherCSettings *settings,
                    const char *initial_rom, char *rom_out, size_t rom_out_size, LauncherRunWindowFn run,
                    void (*commit)(const ZazuroLauncherCSettings *settings, void *context), void *context) {
  host_report_breadcrumb("launcher: opening GUI");
  // Emptied first, so that an old path in the caller's buffer cannot pass for a ROM chosen now.
  if (rom_out && rom_out_size) rom_out[0] = 0;
  if (!run) run = zazuro_launcher_run_window;
  const int action = run(title, settings, spec, ".", empty(initial_rom) ? nullptr : initial_rom, rom_out,
                         rom_out_size);
  host_report_breadcrumb("launcher: action=%d rom=%s", action, rom_out && rom_out[0] ? rom_out : "(none)");
  // No window was shown, so there are no edits to commit.
  if (action == kLauncherNoWindow) return kHandOffResolve;
  // Done before the action is looked at, so settings are also kept on quit, on relaunch and when
  // the play request is refused below.
  if (commit) commit(settings, context);
  switch (action) {
    case kLauncherPlay:
      if (!rom_out || !rom_out[0]) {
        std::fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
                     settings->netplay_launch.valid ? " (netplay match)" : "");
        return kHandOffRefused;
      }
      // Only a path that is about to be played is remembered in the ROM cache.
      kestrune_rom_cache_write(rom_out);
      return kHandOffPlay;
    case kLauncherRelaunch:
      return kHandOffRelaunch;
    case kLauncherQuit:
      host_report_breadcrumb("exit: player quit from the launcher");
      return kHandOffQuit;
    default:
      return kHandOffResolve;
  }
}
