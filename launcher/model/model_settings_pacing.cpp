// Pacing and sound settings of the model: frame pacing, rewind, cut-scenes,
// audio, the game language and the stick dead zone. As with the display
// settings, a stored value outside an operation's set maps to one fixed
// member of it.
#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

// Any nonzero value counts as on, so a stored 7 becomes 0 and the next call gives 1. The new value
// is also returned, for the toggles that report it.
int flip(int32_t &v) {
  v = v ? 0 : 1;
  return v;
}

// The member after v in a cyclic set, or `other` when v is not a member.
template <size_t N>
int32_t next_in(const int32_t (&set)[N], int32_t v, int32_t other) {
  // The modulo wraps the last member to the first. Members must be distinct: the search stops at
  // the first match, so a repeated value would send the cycle back and cut off the members after
  // it.
  for (size_t i = 0; i < N; ++i)
    if (set[i] == v) return set[(i + 1) % N];
  return other;
}

template <size_t N>
bool member_of(const int32_t (&set)[N], int32_t v) {
  return std::find(set, set + N, v) != set + N;
}

// In these tables the array order is the order in which the cycle functions step.
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
constexpr int32_t kInterpRates[] = {90, 120, 144, 165, 240, 0};  // 0: the display's own rate
constexpr int32_t kAudioRates[] = {32040, 32000, 44100, 48000};

// Both language functions need this check first: a count of 0 would divide by zero in the cycle
// and give the label's clamp an upper bound below its lower one.
bool has_languages(const LauncherModel *m) { return m->languages && m->language_count >= 1; }

}  // namespace

// --- Frame pacing, rewind and cut-scenes ---

void launcher_model_toggle_frame_blend(LauncherModel *model) {
  if (!model || !model->frame_blend_offered) return;
  flip(model->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel *model, int frames) {
  if (!model || !model->run_ahead_offered) return;
  // Out-of-range requests are pulled to the nearest end, so -1 stores 0 and 9 stores 4.
  model->settings.run_ahead = std::clamp(frames, 0, 4);
}

void launcher_model_set_vsync(LauncherModel *model, int mode) {
  if (!model || !model->vsync_offered) return;
  // Unlike run-ahead, a mode outside 1 to 3 is ignored and the stored one stays.
  if (mode >= 1 && mode <= 3) model->settings.vsync = mode;
}

void launcher_model_cycle_vsync(LauncherModel *model) {
  if (!model || !model->vsync_offered) return;
  int32_t &v = model->settings.vsync;
  // Steps 1 to 2, 2 to 3 and 3 to 1. The label shows an unknown value as "On", like 1, so it too
  // moves on to 2, "Off".
  v = (v >= 1 && v <= 3) ? v % 3 + 1 : 2;
}

void launcher_model_toggle_vsync(LauncherModel *model) {
  if (!model || !model->vsync_offered) return;
  // Adaptive does not survive this switch: 3 goes to 2, and the next call gives 1.
  model->settings.vsync = model->settings.vsync == 2 ? 1 : 2;
}

const char *launcher_model_vsync_label(const LauncherModel *model) {
  if (!model) return "On";
  switch (model->settings.vsync) {
    case 2: return "Off";
    case 3: return "Adaptive";
    default: return "On";
  }
}

int launcher_model_toggle_frame_interp(LauncherModel *model) { return flip(model->settings.frame_interp); }

int launcher_model_cycle_interp_fps(LauncherModel *model) {
  int32_t &v = model->settings.interp_fps;
  v = next_in(kInterpRates, v, 90);
  return v;
}

const char *launcher_model_interp_fps_label(const LauncherModel *model) {
  // The buffer is shared by all calls, so a returned rate must be used or copied before the next
  // one.
  static char buf[24];
  const int32_t v = model->settings.interp_fps;
  if (v == 0) return "Display refresh";
  std::snprintf(buf, sizeof buf, "%d fps", v);
  return buf;
}

void launcher_model_toggle_rewind_enabled(LauncherModel *model) {
  if (!model || !model->rewind_offered) return;
  flip(model->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel *model) {
  if (!model || !model->rewind_offered) return;
  // The label shows an unknown depth as 50, so the step from it lands on 100, the member after 50.
  model->settings.rewind_depth = next_in(kRewindDepths, model->settings.rewind_depth, 100);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *model) {
  static char buf[16];
  const int32_t v = model ? model->settings.rewind_depth : 0;
  std::snprintf(buf, sizeof buf, "%d", member_of(kRewindDepths, v) ? v : 50);
  return buf;
}

void launcher_model_cycle_rewind_interval(LauncherModel *model) {
  if (!model || !model->rewind_offered) return;
  // Here too the fallback follows the label, which shows an unknown interval as 15; the member
  // after it is 30.
  model->settings.rewind_interval = next_in(kRewindIntervals, model->settings.rewind_interval, 30);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *model) {
  static char buf[16];
  // A null model reads as 0, which is not in the table, so the label falls back to 15.
  const int32_t v = model ? model->settings.rewind_interval : 0;
  std::snprintf(buf, sizeof buf, "%d", member_of(kRewindIntervals, v) ? v : 15);
  return buf;
}

int launcher_model_toggle_skip_fmv(LauncherModel *model) { return flip(model->settings.skip_fmv); }

int launcher_model_toggle_turbo_loads(LauncherModel *model) { return flip(model->settings.turbo_loads); }

// --- Audio, language and dead zone ---

void launcher_model_cycle_freq(LauncherModel *model) {
  model->settings.audio_freq = next_in(kAudioRates, model->settings.audio_freq, 32000);
}

void launcher_model_volume_delta(LauncherModel *model, int delta) {
  // The sum is taken in 64 bits because a large delta could overflow an int before the clamp; 90
  // plus 20 gives 110, stored as 100.
  const long long v = static_cast<long long>(model->settings.volume) + delta;
  model->settings.volume = static_cast<int32_t>(std::clamp(v, 0ll, 100ll));
}

int launcher_model_toggle_spu_hq(LauncherModel *model) { return flip(model->settings.spu_hq); }

void launcher_model_set_audio_device(LauncherModel *model, const char *name) {
  launcher_text::copy_text(model->settings.audio_device, name);
}

const char *launcher_model_audio_device_label(const LauncherModel *model) {
  return model->settings.audio_device[0] ? model->settings.audio_device : "(system default)";
}

void launcher_model_cycle_language(LauncherModel *model) {
  if (!has_languages(model)) return;
  const int32_t n = model->language_count;
  // The second modulo keeps a negative index in range: with 3 languages, -5 gives -4, then -1,
  // then 2.
  model->settings.language = ((model->settings.language + 1) % n + n) % n;
}

const char *launcher_model_language_label(const LauncherModel *model) {
  if (!has_languages(model)) return "";
  const char *s = model->languages[std::clamp(model->settings.language, 0, model->language_count - 1)];
  return s ? s : "";
}

int launcher_model_cycle_deadzone_pct(LauncherModel *model) {
  int32_t v = std::clamp(model->settings.deadzone_pct[0], 0, 50);
  // Rounds down to a multiple of 5 before stepping, so 12 becomes 10 and then 15, while 50 wraps
  // to 0.
  v -= v % 5;
  v = v < 46 ? v + 5 : 0;
  // The two players' sticks are edited as one here.
  model->settings.deadzone_pct[0] = v;
  model->settings.deadzone_pct[1] = v;
  return v;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *model) {
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%d%%", std::clamp(model->settings.deadzone_pct[0], 0, 50));
  return buf;
}
