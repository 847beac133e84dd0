// Display settings of the model: window and output, scaling filters, aspect
// and view mode, the renderer and the 3-D console picture. Every stored value
// that falls outside an operation's set is mapped to one fixed member of it,
// so a settings block from an older or foreign host never wedges a cycle.
#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

// Steps, sets and names the display choices held in the model's settings block. The cyclers and
// setters change a field in place and the label functions read the same field back, so both must
// agree on what an odd stored value means. The small predicates decide where the choices come
// from: a supplied list when it has entries, otherwise the built-in names. For the view mode the
// order is aspect table, then aspect mask, then the plain widescreen switch, with adaptive view
// laid over all three.
int flip(int32_t &v) {
  v = v ? 0 : 1;
  return v;
}

// The position is the value of settings.aspect, and bits 1 and 2 of aspect_mask offer the second
// and third entries. A new entry needs the clamps to 2 and the cycling code changed as well.
const char *const kBuiltinAspects[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// The cycler's fallback count of 4 and the label's clamp to 3 both rest on the length of this
// table.
const char *const kBuiltinScreenKinds[] = {"Raw", "CRT", "Composite", "Trinitron"};

const char *or_empty(const char *s) { return s ? s : ""; }

// The count test matters as much as the pointer: step_index divides by the count, and clamping to
// count - 1 needs at least one entry.
bool has_aspect_table(const LauncherModel *m) { return m->aspect_labels && m->aspect_count >= 1; }

// Neither an aspect table nor a mask: the view mode is the widescreen switch.
bool legacy_view_mode(const LauncherModel *m) { return !has_aspect_table(m) && m->aspect_mask == 0; }

// A stored adaptive_view has no effect unless the model offers it, so a leftover setting cannot
// take over the view mode.
bool adaptive_on(const LauncherModel *m) { return m->adaptive_view_offered && m->settings.adaptive_view; }

bool has_renderer_list(const LauncherModel *m) { return m->renderer_labels && m->renderer_count >= 1; }

bool has_screen_kind_list(const LauncherModel *m) {
  return m->profile && m->profile->screen_kinds && m->profile->screen_kind_count >= 1;
}

// One step forward through a list of count entries; a value outside the list
// is first pulled back into it.
int32_t step_index(int32_t v, int32_t count) { return (std::clamp(v, 0, count - 1) + 1) % count; }

}  // namespace

// --- Window and output ---

int launcher_model_cycle_scale(LauncherModel *model) {
  int32_t &v = model->settings.window_scale;
  // Runs 1 to 6 and back to 1: a 5 still steps to 6, while 6 and anything out of range restart at
  // 1.
  v = (v < 1 || v > 5) ? 1 : v + 1;
  return v;
}

void launcher_model_set_scale(LauncherModel *model, int scale) {
  if (!model) return;
  model->settings.window_scale = std::clamp(scale, 1, 6);
}

int launcher_model_cycle_fullscreen(LauncherModel *model) {
  int32_t &v = model->settings.fullscreen;
  // A negative value is labelled "Off", so it steps to 1 just as 0 does.
  if (v < 0)
    v = 1;
  else if (v >= 2)
    v = 0;
  else
    v += 1;
  return v;
}

void launcher_model_set_fullscreen(LauncherModel *model, int mode) {
  if (!model) return;
  model->settings.fullscreen = std::clamp(mode, 0, 2);
}

int launcher_model_toggle_fullscreen(LauncherModel *model) {
  int32_t &v = model->settings.fullscreen;
  // Any mode other than 0 switches off, and switching on gives 1. Exclusive (2) is therefore not
  // restored by toggling twice.
  v = v == 0 ? 1 : 0;
  return v;
}

const char *launcher_model_fullscreen_label(const LauncherModel *model) {
  static const char *const kLabels[] = {"Off", "Borderless", "Exclusive"};
  return kLabels[std::clamp(model->settings.fullscreen, 0, 2)];
}

void launcher_model_cycle_window_size(LauncherModel *model) {
  int32_t &w = model->settings.window_width;
  switch (w) {
    case 960: w = 1280; break;
    case 1280: w = 1600; break;
    case 1600: w = 1920; break;
    case 1920: w = 960; break;
    // An unset width is labelled as 960, so the step from it goes to 1280, the size after 960.
    default: w = 1280; break;
  }
}

const char *launcher_model_window_size_label(const LauncherModel *model) {
  // The text lives in one static buffer that the next call overwrites, so a caller that keeps it
  // must copy it.
  static char buf[48];
  int w = model->settings.window_width > 0 ? model->settings.window_width : 960;
  int a = model->settings.aspect;
  // Integer division drops the fraction: a width of 1280 gives 960 at 4:3, 720 at 16:9 and 548 at
  // 21:9.
  int h = a >= 2 ? w * 9 / 21 : a == 1 ? w * 9 / 16 : w * 3 / 4;
  std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
  return buf;
}

void launcher_model_toggle_integer_scale(LauncherModel *model) {
  if (!model->integer_scale_offered) return;
  flip(model->settings.integer_scale);
}

// --- Scaling filters ---

void launcher_model_toggle_filter(LauncherModel *model) {
  // Linear and sharp are one choice where sharp exists: never both at once.
  if (flip(model->settings.linear_filter) && model->sharp_filter_offered) model->settings.sharp_filter = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel *model) {
  if (!model || !model->sharp_filter_offered) return;
  ZazuroLauncherCSettings &s = model->settings;
  // The order is nearest, linear, sharp, nearest. Sharp is tested first, as in the label, so a
  // block with both flags set counts as sharp and steps to nearest with both cleared.
  if (s.sharp_filter) {
    s.sharp_filter = 0;
    s.linear_filter = 0;
  } else if (s.linear_filter) {
    s.linear_filter = 0;
    s.sharp_filter = 1;
  } else {
    s.linear_filter = 1;
  }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *model) {
  if (!model) return "Nearest";
  if (model->settings.sharp_filter) return "Sharp fractional";
  return model->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *model) {
  if (!model || !model->affine_filter_offered) return;
  flip(model->settings.affine_filter);
}

void launcher_model_toggle_texture_filter(LauncherModel *model) { flip(model->settings.texture_filter); }

const char *launcher_model_texture_filter_label(const LauncherModel *model) {
  return model->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel *model) {
  if (!model || !model->fmv_filter_offered) return;
  int32_t &v = model->settings.fmv_filter;
  // Values 1 to 4 cycle. Anything else is labelled "Bicubic" like 4, and so steps to 1 as 4 does.
  v = (v >= 1 && v <= 3) ? v + 1 : 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *model) {
  if (!model) return "Bicubic";
  switch (model->settings.fmv_filter) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

// --- Aspect, view mode and widescreen ---

void launcher_model_toggle_widescreen(LauncherModel *model) {
  if (!model->widescreen_offered) return;
  flip(model->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel *model) {
  if (!model->adaptive_view_offered) return;
  flip(model->settings.adaptive_view);
}

void launcher_model_cycle_view_mode(LauncherModel *model) {
  if (!model) return;
  ZazuroLauncherCSettings &s = model->settings;
  // Taken once, since it decides which field holds the fixed view: widescreen in the legacy case,
  // aspect otherwise.
  const bool legacy = legacy_view_mode(model);
  // Adaptive is the last stop, so leaving it resets the fixed view to its first choice; otherwise
  // the cycle would resume at an old aspect.
  if (adaptive_on(model)) {
    s.adaptive_view = 0;
    if (legacy)
      s.widescreen = 0;
    else
      s.aspect = 0;
    return;
  }
  if (legacy) {
    // The legacy order is native, widescreen, adaptive, native, and a stop that is not offered is
    // skipped.
    if (model->widescreen_offered && !s.widescreen) {
      s.widescreen = 1;
      return;
    }
    // Widescreen is cleared before adaptive goes on, so the two switches are not left on together
    // by this step.
    s.widescreen = 0;
    if (model->adaptive_view_offered) s.adaptive_view = 1;
    return;
  }
  if (has_aspect_table(model)) {
    // With three entries, 0 and 1 step forward and 2 falls through to the end of the cycle. A
    // value of -1 steps to 0, and lower ones fall through too.
    if (s.aspect + 1 >= 0 && s.aspect + 1 < model->aspect_count) {
      s.aspect += 1;
      return;
    }
  } else {
    const int32_t mask = model->aspect_mask;
    // A negative aspect is labelled as native, but this step only brings the stored value back to
    // 0.
    if (s.aspect < 0) {
      s.aspect = 0;
      return;
    }
    if (s.aspect == 0 && (mask & 2)) {
      s.aspect = 1;
      return;
    }
    // Reached from 0 when the second aspect is not offered: mask 4 goes 0 to 2, while mask 6 goes
    // 0, 1, 2.
    if (s.aspect <= 1 && (mask & 4)) {
      s.aspect = 2;
      return;
    }
  }
  // Past the last aspect: adaptive is the final stop where it exists.
  if (model->adaptive_view_offered)
    s.adaptive_view = 1;
  else
    s.aspect = 0;
}

const char *launcher_model_view_mode_label(const LauncherModel *model) {
  if (!model) return "Native";
  // Adaptive is asked first because the aspect or widescreen value underneath may still be set
  // while it is on.
  if (adaptive_on(model)) return "Adaptive";
  if (has_aspect_table(model))
    return or_empty(model->aspect_labels[std::clamp(model->settings.aspect, 0, model->aspect_count - 1)]);
  if (legacy_view_mode(model)) return model->settings.widescreen ? "16:9 fixed" : "Native";
  return kBuiltinAspects[std::clamp(model->settings.aspect, 0, 2)];
}

// Answers from the mask alone and takes no notice of an aspect table. Kind 0 does not depend on
// any bit, which guarantees cycle_aspect a choice to land on.
bool launcher_model_aspect_offered(const LauncherModel *model, int kind) {
  switch (kind) {
    case 0: return true;
    case 1: return (model->aspect_mask & 2) != 0;
    case 2: return (model->aspect_mask & 4) != 0;
    default: return false;
  }
}

void launcher_model_cycle_aspect(LauncherModel *model) {
  ZazuroLauncherCSettings &s = model->settings;
  // Fullscreen adaptive fits the picture to the screen; the aspect is moot.
  if (adaptive_on(model) && s.fullscreen != 0) return;
  if (has_aspect_table(model)) {
    s.aspect = step_index(s.aspect, model->aspect_count);
    return;
  }
  // With neither table nor mask the widescreen switch governs the picture, so there is no aspect
  // to step.
  if (model->aspect_mask == 0) return;
  const int cur = std::clamp(s.aspect, 0, 2);
  // The third try comes back to the current kind, so every kind is tested once. With mask 4, kind
  // 0 passes over 1 and takes 2, and the next step wraps to 0.
  for (int i = 1; i <= 3; ++i) {
    const int kind = (cur + i) % 3;
    if (launcher_model_aspect_offered(model, kind)) {
      s.aspect = kind;
      return;
    }
  }
}

const char *launcher_model_aspect_label(const LauncherModel *model) {
  if (has_aspect_table(model))
    return or_empty(model->aspect_labels[std::clamp(model->settings.aspect, 0, model->aspect_count - 1)]);
  return kBuiltinAspects[std::clamp(model->settings.aspect, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel *model) {
  // An empty list has to stop here, since step_index would divide by zero.
  if (!model || !model->layouts || model->layout_count <= 0) return;
  model->settings.display_layout = step_index(model->settings.display_layout, model->layout_count);
}

const char *launcher_model_display_layout_label(const LauncherModel *model) {
  if (!model || !model->layouts || model->layout_count <= 0) return "Default";
  return or_empty(model->layouts[std::clamp(model->settings.display_layout, 0, model->layout_count - 1)]);
}

int launcher_model_ws_cells_delta(LauncherModel *model, int delta) {
  int32_t &v = model->settings.ws_cells;
  if (!model->profile || !model->profile->ws_cells_default) return v;
  // A stored 0 stands for the default of 8, so a delta of 1 gives 9. The sum is formed in 64 bits
  // so that an extreme value or delta cannot overflow before the clamp to 1 to 16.
  const long long cur = v == 0 ? 8 : v;
  v = static_cast<int32_t>(std::clamp(cur + delta, 1ll, 16ll));
  return v;
}

const char *launcher_model_ws_cells_label(const LauncherModel *model) {
  static char buf[16];
  const int32_t v = model->settings.ws_cells;
  // Reads 0 as 8 and clamps like the stepping function, so the label shows the number the next
  // step starts from.
  std::snprintf(buf, sizeof buf, "%d cells", v == 0 ? 8 : std::clamp(v, 1, 16));
  return buf;
}

// --- Renderer and 3-D console picture ---

int launcher_model_renderer_count(const LauncherModel *model) {
  if (!model) return 0;
  // Without a list there are two renderers, matching the pair of names in
  // launcher_model_renderer_label_at.
  return has_renderer_list(model) ? model->renderer_count : 2;
}

const char *launcher_model_renderer_label_at(const LauncherModel *model, int index) {
  if (!model) return "";
  if (has_renderer_list(model))
    return (index >= 0 && index < model->renderer_count) ? or_empty(model->renderer_labels[index]) : "";
  // The profile's names are also read as a pair: index 0 picks the first and any other index the
  // second.
  if (model->profile && model->profile->renderer_labels)
    return or_empty(model->profile->renderer_labels[index == 0 ? 0 : 1]);
  return index == 0 ? "Software" : "OpenGL";
}

const char *launcher_model_renderer_label(const LauncherModel *model) {
  const int32_t r = model->settings.renderer;
  if (has_renderer_list(model))
    return launcher_model_renderer_label_at(model, std::clamp(r, 0, model->renderer_count - 1));
  return launcher_model_renderer_label_at(model, r == 0 ? 0 : 1);
}

void launcher_model_toggle_renderer(LauncherModel *model) {
  int32_t &r = model->settings.renderer;
  if (has_renderer_list(model)) {
    const int32_t n = model->renderer_count;
    // The second remainder keeps negative values in range, because C++ gives % the sign of the
    // dividend: with n = 4, a stored -3 becomes -2, then 2.
    r = ((r + 1) % n + n) % n;
  } else {
    r = r == 0 ? 1 : 0;
  }
}

void launcher_model_set_renderer(LauncherModel *model, int index) {
  if (!model || !model->renderer_offered) return;
  // The count is at least 1 for a non-null model, so the upper bound never falls below 0.
  model->settings.renderer = std::clamp(index, 0, launcher_model_renderer_count(model) - 1);
}

void launcher_model_set_shader_path(LauncherModel *model, const char *path) {
  if (!model || !model->shader_offered) return;
  ZazuroLauncherCSettings &s = model->settings;
  launcher_text::copy_text(s.shader_path, path);
  // Shader presets only run on the OpenGL output and its renderer.
  if (s.shader_path[0]) {
    // Choosing a preset overrides the user's output and renderer. An empty path skips this, and
    // clearing the preset later does not bring the earlier choices back.
    s.output_method = 2;
    s.renderer = 1;
  }
}

void launcher_model_clear_shader_path(LauncherModel *model) {
  if (!model || !model->shader_offered) return;
  model->settings.shader_path[0] = 0;
}

void launcher_model_toggle_msu1(LauncherModel *model) {
  if (!model || !model->msu1_offered) return;
  model->settings.msu1_enabled = model->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel *model, const char *path) {
  // The folder is stored whether or not MSU-1 is offered; only the switch depends on the offer.
  if (model) launcher_text::copy_text(model->settings.msu1_dir, path);
}

void launcher_model_toggle_hdpack(LauncherModel *model) {
  if (!model || !model->hdpack_offered) return;
  model->settings.hdpack_enabled = model->settings.hdpack_enabled ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel *model, const char *path) {
  if (model) launcher_text::copy_text(model->settings.hdpack_dir, path);
}

void launcher_model_cycle_supersampling(LauncherModel *model) {
  // The cycle is 1, 2, 3, 4, 1. Zero and negative values are labelled "1x", so they step to 2 just
  // as 1 does, and 0 is not written back.
  int32_t &v = model->settings.supersampling;
  if (v < 0)
    v = 2;
  else if (v == 0)
    v = 2;  // 0 stands for 1x
  else if (v < 4)
    v += 1;
  else
    v = 1;
}

const char *launcher_model_supersampling_label(const LauncherModel *model) {
  static char buf[8];
  const int32_t v = model->settings.supersampling;
  if (v < 2) return "1x";
  // A value above 4 is shown as 4x, and the cycler likewise treats it as the last stop and returns
  // to 1.
  std::snprintf(buf, sizeof buf, "%dx", std::min(v, 4));
  return buf;
}

void launcher_model_cycle_aa(LauncherModel *model) {
  int32_t &v = model->settings.antialiasing;
  switch (v) {
    case 0: v = 2; break;
    case 2: v = 4; break;
    case 4: v = 8; break;
    // Ends the cycle after 8 and also catches values outside the set, such as 1, which the label
    // shows as "On".
    default: v = 0; break;
  }
}

const char *launcher_model_aa_label(const LauncherModel *model) {
  switch (model->settings.antialiasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}

int launcher_model_toggle_geometry_correction(LauncherModel *model) {
  return flip(model->settings.geometry_correction);
}

bool launcher_model_geometry_correction_inert(const LauncherModel *model) {
  // True when the correction is switched on but supersampling is below 2, the same range its label
  // calls "1x".
  return model->settings.geometry_correction && model->settings.supersampling < 2;
}

void launcher_model_toggle_perspective_texturing(LauncherModel *model) {
  flip(model->settings.perspective_texturing);
}

void launcher_model_cycle_screen_kind(LauncherModel *model) {
  // The count must come from the same source as the label's names, or the cycle would stop on
  // values that have no name of their own.
  const int32_t count = has_screen_kind_list(model) ? model->profile->screen_kind_count : 4;
  model->settings.screen_kind = step_index(model->settings.screen_kind, count);
}

const char *launcher_model_screen_kind_label(const LauncherModel *model) {
  const int32_t v = model->settings.screen_kind;
  if (has_screen_kind_list(model))
    return or_empty(model->profile->screen_kinds[std::clamp(v, 0, model->profile->screen_kind_count - 1)]);
  return kBuiltinScreenKinds[std::clamp(v, 0, 3)];
}
