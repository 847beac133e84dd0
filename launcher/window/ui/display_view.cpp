// The DISPLAY section of the settings: a short column of combos for hosts
// that offer little, or the longer column with every offered row.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_rows.h"
#include "launcher/window/ui/settings_row_layout.h"

using settings_rows::check_row;
using settings_rows::cycle_row;
using settings_rows::row_begin;
using settings_rows::row_tooltip;
using settings_rows::theme_color;
using settings_rows::tr;

namespace {

// Used both to reserve room beside the folder text and to size the button, so the two agree.
constexpr float kBrowseWidth = 78.0f;

const char kFrameBlendTip[] =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
const char kRunAheadTip[] =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
    "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
    "netplay,\nwhere a peer's input cannot be predicted.";
// For the three-way combo of the longer column. The next text is the same without Adaptive, for
// the short column's checkbox, which has only two states.
const char kVsyncModesTip[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
const char kVsyncSwitchTip[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
    "run the game fast.";

bool has_list(const char *const *list, int count) { return list && count > 0; }

// Hosts that offer none of these get the short column.
bool compact_layout(const LauncherModel *m) {
  // One offered flag is enough to select the longer column. Options that both columns can draw,
  // such as VSync, run-ahead, frame blending and the HD pack, are left out because they don't
  // decide between them. A new row that exists only in draw_extended needs its flag here, or a
  // host offering nothing else would never show it.
  return !(m->window_size_offered || m->renderer_offered || m->supersampling_offered || m->antialiasing_offered ||
           m->texture_filter_offered || m->fmv_filter_offered || m->screen_model_offered ||
           m->frame_interp_offered || m->skip_fmv_offered || m->perspective_offered || m->rewind_offered);
}

void window_scale_row(LauncherModel *model, const LauncherTheme &theme) {
  // A stored scale below 1 is shown as 1. It isn't written back: picking 1 then equals `current`,
  // so the model is called only for another choice.
  const int current = std::max(1, int(model->settings.window_scale));
  // The 6 is the number of entries read from kScaleChoices, so it must not exceed that table's
  // length. The same holds for the 3 and the 5 in the two combos below.
  const int chosen = settings_combo_row("Window scale", theme, "##scale", kScaleChoices, 6, current);
  if (chosen != current) launcher_model_set_scale(model, chosen);
}

void fullscreen_row(LauncherModel *model, const LauncherTheme &theme) {
  const int current = model->settings.fullscreen;
  const int chosen = settings_combo_row("Fullscreen", theme, "##fullscreen", kFullscreenChoices, 3, current);
  // The combo hands back a value on each frame, so the comparison keeps the model from being set
  // again while nothing changes.
  if (chosen != current) launcher_model_set_fullscreen(model, chosen);
}

void run_ahead_row(LauncherModel *model, const LauncherTheme &theme) {
  const int current = model->settings.run_ahead;
  const int chosen = settings_combo_row("Run-ahead", theme, "##run_ahead", kRunAheadChoices, 5, current);
  row_tooltip(kRunAheadTip);
  if (chosen != current) launcher_model_set_run_ahead(model, chosen);
}

void frame_blend_row(LauncherModel *model, const LauncherTheme &theme) {
  // The box is drawn from the stored setting and a click asks the model to flip it, so no second
  // copy of the state is kept here. The other checkbox rows work the same way.
  if (check_row("Frame blending", theme, "##frame_blend", model->settings.frame_blend != 0))
    launcher_model_toggle_frame_blend(model);
  row_tooltip(kFrameBlendTip);
}

void screen_layout_row(LauncherModel *model, const LauncherTheme &theme) {
  // A host without a list of layouts gets no row at all, rather than a button with nothing to
  // cycle through.
  if (!has_list(model->layouts, model->layout_count)) return;
  if (cycle_row("Screen layout", theme, launcher_model_display_layout_label(model), settings_rows::kCycleWideWidth))
    launcher_model_cycle_display_layout(model);
}

void linear_filter_row(LauncherModel *model, const LauncherTheme &theme) {
  if (check_row("Linear filtering", theme, "##linear_filter", model->settings.linear_filter != 0))
    launcher_model_toggle_filter(model);
}

void integer_scale_row(LauncherModel *model, const LauncherTheme &theme) {
  if (!model->integer_scale_offered) return;
  if (check_row("Integer scaling", theme, "##integer_scale", model->settings.integer_scale != 0))
    launcher_model_toggle_integer_scale(model);
}

void affine_row(LauncherModel *model, const LauncherTheme &theme) {
  if (!model->affine_filter_offered) return;
  if (check_row("Affine background smoothing", theme, "##affine_filter", model->settings.affine_filter != 0))
    launcher_model_toggle_affine_filter(model);
}

void renderer_row(LauncherModel *model, const LauncherTheme &theme) {
  row_begin("Renderer", theme, settings_rows::kComboWidth);
  ImGui::SetNextItemWidth(settings_rows::kComboWidth);
  // BeginCombo returns true only while the list is open, so the names are gathered only then, and
  // EndCombo may be called only in that case.
  if (ImGui::BeginCombo("##renderer", tr(launcher_model_renderer_label(model)))) {
    const int count = launcher_model_renderer_count(model);
    for (int i = 0; i < count; i++) {
      const char *label = launcher_model_renderer_label_at(model, i);
      // Skips nameless renderers but keeps the numbering: with names "A", "" and "C", choosing "C"
      // sets renderer 2, not 1.
      if (!label || !label[0]) continue;
      // Scopes each entry by its index, so two renderers with the same name remain separate items
      // for ImGui.
      ImGui::PushID(i);
      if (ImGui::Selectable(tr(label), model->settings.renderer == i)) launcher_model_set_renderer(model, i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void vsync_modes_row(LauncherModel *model, const LauncherTheme &theme) {
  row_begin("VSync", theme, settings_rows::kComboWidth);
  ImGui::SetNextItemWidth(settings_rows::kComboWidth);
  if (ImGui::BeginCombo("##vsync_mode", tr(launcher_model_vsync_label(model)))) {
    // Pairs each name with the number stored in settings.vsync, so the order on screen is free to
    // differ from the numbers: Off is 2, On is 1. A stored value outside these three marks no
    // entry as selected.
    static const struct {
      int mode;
      const char *label;
    } kModes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
    for (const auto &m : kModes)
      if (ImGui::Selectable(tr(m.label), model->settings.vsync == m.mode)) launcher_model_set_vsync(model, m.mode);
    ImGui::EndCombo();
  }
  row_tooltip(kVsyncModesTip);
}

// The HD folder after a checkbox that carries its own label: `fallback`
// when none is set.
void hd_folder_text(const LauncherTheme &theme, const char *shown, const char *full, const char *fallback,
                    float width) {
  // The 14 pixel gap is the same 14 that both callers subtract when working out the width left for
  // the text. Change them together.
  ImGui::SameLine(0.0f, 14.0f);
  char elided[192];
  // `full` decides whether a folder is set, while `shown` is what gets printed and may be only the
  // folder's last part. Both writers are given the buffer's size, so a long path is shortened to
  // fit the 192 bytes.
  if (full && full[0])
    elide_left(shown, width, elided, sizeof elided);
  else
    std::snprintf(elided, sizeof elided, "%s", tr(fallback));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_color(theme, 12), "%s", elided);
  // The visible text may be shortened, so hovering shows the whole path. It is passed through "%s"
  // because a path may contain a percent sign, which would otherwise be read as a format.
  if (full && full[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", full);
}

void draw_compact(LauncherModel *model, const LauncherTheme &theme) {
  window_scale_row(model, theme);
  fullscreen_row(model, theme);
  screen_layout_row(model, theme);
  draw_aspect_row(model, theme);
  integer_scale_row(model, theme);
  // A host with the sharp filter gets a button that steps through the filters in place of the
  // plain linear checkbox; the two are never shown together.
  if (model->sharp_filter_offered) {
    if (cycle_row("Scaling filter", theme, launcher_model_scaling_filter_label(model), settings_rows::kCycleWideWidth))
      launcher_model_cycle_scaling_filter(model);
  } else {
    linear_filter_row(model, theme);
  }
  affine_row(model, theme);
  if (model->frame_blend_offered) frame_blend_row(model, theme);
  if (model->run_ahead_offered) run_ahead_row(model, theme);
  if (model->vsync_offered) {
    // Anything but 2 counts as on, so a stored Adaptive (3) appears ticked here, just as On (1)
    // does.
    if (check_row("VSync", theme, "##vsync", model->settings.vsync != 2)) launcher_model_toggle_vsync(model);
    row_tooltip(kVsyncSwitchTip);
  }
  draw_shader_row(model, theme);
  if (model->hdpack_offered) {
    // Checkbox needs a bool to write to, but the new value is dropped: the model does the toggling
    // and the next frame reads the setting again.
    bool on = model->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD texture pack"), &on)) launcher_model_toggle_hdpack(model);
    const char *dir = model->settings.hdpack_dir;
    // After the checkbox ImGui's cursor is on the next line, so the available width is that of a
    // whole line, and the checkbox and the gap have to be taken off. With 500 available and a
    // checkbox of 130, 500 - 130 - 14 = 356 is left.
    const float avail = ImGui::GetContentRegionAvail().x - ImGui::GetItemRectSize().x - 14.0f;
    // Leaves room for the Browse button and a small space. With 356 and a space of 8, the text
    // gets 356 - 78 - 8 = 270. In a narrow window it still gets 50, as a zero or negative width
    // would be no use for shortening.
    hd_folder_text(theme, dir, dir, "(not set)", std::max(50.0f, avail - kBrowseWidth - theme.space_s));
    ImGui::SameLine();
    // Pushes the button to the right edge: with 200 pixels left on the line the cursor moves 200 -
    // 78 = 122. When the line is nearly full it moves by the small space instead, so the button
    // never slides back over the text.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                         std::max(theme.space_s, ImGui::GetContentRegionAvail().x - kBrowseWidth));
    // The callback holds a plain pointer to the model, so the model has to exist for as long as
    // the picker may call it.
    if (ImGui::Button(tr("Browse"), ImVec2(kBrowseWidth, settings_rows::kButtonHeight)))
      pick_path(model, tr("Select HD pack folder (contains hires.txt)"), nullptr, 0, nullptr, true,
                [model](const char *path) { launcher_model_set_hdpack_dir(model, path); });
  }
}

void draw_extended(LauncherModel *model, const LauncherTheme &theme) {
  // The two rows are alternatives: the size button, where offered, replaces the scale combo.
  if (model->window_size_offered) {
    if (cycle_row("Window size", theme, launcher_model_window_size_label(model), settings_rows::kCycleWidth))
      launcher_model_cycle_window_size(model);
  } else {
    window_scale_row(model, theme);
  }
  integer_scale_row(model, theme);
  if (model->renderer_offered) renderer_row(model, theme);
  if (model->supersampling_offered) {
    if (cycle_row("Supersampling", theme, launcher_model_supersampling_label(model), settings_rows::kCycleWidth))
      launcher_model_cycle_supersampling(model);
    row_tooltip(
        "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
        "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
  fullscreen_row(model, theme);
  screen_layout_row(model, theme);
  draw_aspect_row(model, theme);
  // One filter row at most, by priority: the sharp filter wins over texture filtering, and the
  // linear checkbox is left for hosts with neither. The short column has no texture filtering case
  // because offering it already selects this one.
  if (model->sharp_filter_offered) {
    if (cycle_row("Scaling filter", theme, launcher_model_scaling_filter_label(model), settings_rows::kCycleWidth))
      launcher_model_cycle_scaling_filter(model);
  } else if (model->texture_filter_offered) {
    if (cycle_row("Texture filtering", theme, launcher_model_texture_filter_label(model), settings_rows::kCycleWidth))
      launcher_model_toggle_texture_filter(model);
  } else {
    linear_filter_row(model, theme);
  }
  if (model->frame_blend_offered) frame_blend_row(model, theme);
  if (model->antialiasing_offered) {
    if (cycle_row("Antialiasing", theme, launcher_model_aa_label(model), settings_rows::kCycleWidth))
      launcher_model_cycle_aa(model);
  }
  if (model->fmv_filter_offered) {
    // Without antialiasing video is shown with hard pixels whatever the
    // filter says, so the button shows that instead of the stored choice.
    const bool inert = model->antialiasing_offered && model->settings.antialiasing == 0;
    // The row counts as inert only if antialiasing is offered and set to 0; a host that doesn't
    // offer it keeps the button live. Disabling stops a click from changing a choice that has no
    // effect now, and the stored filter comes back into view once antialiasing is on. The begin
    // and end calls run either way, so they stay paired.
    ImGui::BeginDisabled(inert);
    if (cycle_row("FMV filtering", theme, inert ? "Nearest" : launcher_model_fmv_filter_label(model),
                  settings_rows::kCycleWidth))
      launcher_model_cycle_fmv_filter(model);
    ImGui::EndDisabled();
    if (inert) row_tooltip("Antialiasing is off, so video is presented with hard pixels.");
  }
  affine_row(model, theme);
  draw_shader_row(model, theme);
  if (model->perspective_offered) {
    if (check_row("Perspective textures", theme, "##perspective", model->settings.perspective_texturing != 0))
      launcher_model_toggle_perspective_texturing(model);
    row_tooltip(
        "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
        "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus "
        "are left alone.");
  }
  if (model->screen_model_offered) {
    if (cycle_row("Screen model", theme, launcher_model_screen_kind_label(model), 220.0f))
      launcher_model_cycle_screen_kind(model);
  }
  // Renderer 0 hides both interpolation rows even where the host offers them. The stored setting
  // isn't touched, so it shows again after switching to another renderer.
  if (model->frame_interp_offered && model->settings.renderer != 0) {
    if (check_row("Frame interpolation", theme, "##frame_interp", model->settings.frame_interp != 0))
      launcher_model_toggle_frame_interp(model);
    // cycle_row both draws the row and reports the click, so its place after && matters: with
    // interpolation off it isn't called and the target row disappears.
    if (model->settings.frame_interp != 0 &&
        cycle_row("Presentation target", theme, launcher_model_interp_fps_label(model), settings_rows::kCycleWidth))
      launcher_model_cycle_interp_fps(model);
  }
  if (model->vsync_offered) vsync_modes_row(model, theme);
  if (model->skip_fmv_offered) {
    if (check_row("Skip FMVs", theme, "##skip_fmv", model->settings.skip_fmv != 0))
      launcher_model_toggle_skip_fmv(model);
  }
  if (model->rewind_offered) {
    if (check_row("Rewind", theme, "##rewind", model->settings.rewind_enabled != 0))
      launcher_model_toggle_rewind_enabled(model);
    row_tooltip(
        "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots "
        "in memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that "
        "immediately.");
    // The buffer and interval rows stay visible but greyed out while rewind is off, unlike the
    // interpolation target, which is hidden. The setting is read after the checkbox has been
    // handled, and EndDisabled must follow both rows so the ones below stay usable.
    ImGui::BeginDisabled(model->settings.rewind_enabled == 0);
    if (cycle_row("Rewind buffer", theme, launcher_model_rewind_depth_label(model), settings_rows::kCycleWidth))
      launcher_model_cycle_rewind_depth(model);
    row_tooltip(
        "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
        "state.\nTakes effect on the next launch.");
    if (cycle_row("Rewind interval", theme, launcher_model_rewind_interval_label(model), settings_rows::kCycleWidth))
      launcher_model_cycle_rewind_interval(model);
    row_tooltip(
        "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
        "sparser.\nTakes effect on the next launch.");
    ImGui::EndDisabled();
  }
  if (model->run_ahead_offered) run_ahead_row(model, theme);
  if (model->hdpack_offered) {
    bool on = model->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD textures"), &on)) launcher_model_toggle_hdpack(model);
    const char *dir = model->settings.hdpack_dir;
    // Finds the last separator of either kind, since a path may use both. For "D:\packs/snes\hd"
    // the last slash comes before the last backslash, so the backslash wins and "hd" is shown.
    // Comparing the pointers is valid because both point into `dir`.
    const char *slash = std::strrchr(dir, '/');
    const char *back = std::strrchr(dir, '\\');
    if (back && (!slash || back > slash)) slash = back;
    // No Browse button follows in this column, so the folder name may use all the width that
    // remains after the checkbox.
    const float avail = ImGui::GetContentRegionAvail().x - ImGui::GetItemRectSize().x - 14.0f;
    // With no separator the whole string is shown. An empty setting gives an empty `full`, which
    // selects the "(none selected)" text.
    hd_folder_text(theme, slash ? slash + 1 : dir, dir, "(none selected)", avail);
  }
}

}  // namespace

void draw_display_controls(LauncherModel *model, const LauncherTheme &theme) {
  eyebrow(tr("DISPLAY"));
  // Without a model the heading still appears, but no rows do.
  if (!model) return;
  // Decided anew on each frame from the model's flags, so a change in what the host offers
  // switches the column at once.
  if (compact_layout(model))
    draw_compact(model, theme);
  else
    draw_extended(model, theme);
}

void draw_aspect_row(LauncherModel *model, const LauncherTheme &theme) {
  if (!model) return;
  // The row needs either a list of labels or one of the mask's bits 2 and 4. A mask of 3 passes,
  // since 3 & 6 is 2; a mask of 1 with no list gives 0 and the row is left out.
  if (!has_list(model->aspect_labels, model->aspect_count) && (model->aspect_mask & 6) == 0) return;
  // The model can supply its own name for the row; an empty one falls back to the general name.
  const char *label = model->aspect_row_label[0] ? model->aspect_row_label : "Aspect ratio";
  const float button_w = settings_rows::kCycleWideWidth;
  const char *experimental = tr("EXPERIMENTAL");
  // Width of the tag and the gap before it, reserved together with the button so that both fit on
  // the line. A tag 90 pixels wide adds 98. The 8 has to match the spacing given to SameLine
  // below.
  const float extra = model->aspect_experimental ? ImGui::CalcTextSize(experimental).x + 8.0f : 0.0f;
  row_begin(label, theme, button_w + extra);
  if (ImGui::Button(tr(launcher_model_aspect_label(model)), ImVec2(button_w, settings_rows::kButtonHeight)))
    launcher_model_cycle_aspect(model);
  // Tested before the tag is drawn, while the button is still ImGui's last item; after the tag,
  // hovering would refer to that text instead.
  if (model->aspect_row_help[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", model->aspect_row_help);
  if (model->aspect_experimental) {
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_color(theme, 14), "%s", experimental);
  }
}
