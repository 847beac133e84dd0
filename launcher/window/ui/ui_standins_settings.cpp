// Stand-ins for what the settings panels call before its owners land. Each
// block keeps the owner's signature and says what it leaves out, so the
// Settings view can be drawn and driven already; the blocks go as the
// owners arrive.
#include "launcher/window/ui/ui_standins_settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_rows.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 theme_color(const LauncherTheme &theme, int index) {
  const float *c = launcher_theme_color(theme, index);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

// A settings row: the label at the left, aligned with the control, and the
// cursor moved so a control `control_w` wide ends at the right edge.
void row_begin(const char *label, const LauncherTheme &theme, float control_w) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_color(theme, 12), "%s", tr(label));
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme.space_m, ImGui::GetContentRegionAvail().x - control_w));
}

void row_tooltip(const char *text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(text));
}

}  // namespace

// ---- Stand-in: the display section -----------------------------------------
// Draws the heading and the frame-pacing rows (frame blending, VSync,
// run-ahead) the way the full section's extended layout does; the scale,
// renderer, fullscreen, filtering and shader rows arrive with the section.
void draw_display_controls(LauncherModel *model, const LauncherTheme &theme) {
  eyebrow(tr("DISPLAY"));
  if (model->frame_blend_offered) {
    row_begin("Frame blending", theme, ImGui::GetFrameHeight());
    bool on = model->settings.frame_blend != 0;
    if (ImGui::Checkbox("##frame_blend", &on)) launcher_model_toggle_frame_blend(model);
    row_tooltip(
        "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
        "explosions) as a CRT would; costs a\nlittle motion ghosting.");
  }
  if (model->vsync_offered) {
    row_begin("VSync", theme, 150.0f);
    ImGui::SetNextItemWidth(150.0f);
    if (ImGui::BeginCombo("##vsync_mode", tr(launcher_model_vsync_label(model)))) {
      static const struct {
        int mode;
        const char *label;
      } kModes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
      for (const auto &m : kModes)
        if (ImGui::Selectable(tr(m.label), model->settings.vsync == m.mode)) launcher_model_set_vsync(model, m.mode);
      ImGui::EndCombo();
    }
    row_tooltip(
        "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may "
        "tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe "
        "runtime still paces frames to the console's own rate either way, so Off does not run the game fast.");
  }
  if (model->run_ahead_offered) {
    static const char *const kRunAhead[] = {"Off", "1 frame", "2 frames", "3 frames", "4 frames"};
    const int current = model->settings.run_ahead;
    row_begin("Run-ahead", theme, 150.0f);
    ImGui::SetNextItemWidth(150.0f);
    if (ImGui::BeginCombo("##run_ahead", current >= 0 && current <= 4 ? tr(kRunAhead[current]) : "")) {
      for (int i = 0; i <= 4; i++)
        if (ImGui::Selectable(tr(kRunAhead[i]), current == i)) launcher_model_set_run_ahead(model, i);
      ImGui::EndCombo();
    }
    row_tooltip(
        "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
        "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
        "netplay,\nwhere a peer's input cannot be predicted.");
  }
}

// ---- Stand-in: the audio section -------------------------------------------
// The heading only; the sample-rate and volume rows arrive with the section.
void draw_audio_controls(LauncherModel *, const LauncherTheme &) { eyebrow(tr("AUDIO")); }

// ---- Stand-in: the controller configuration view ---------------------------
// Draws nothing until the view lands; the Controller view's body stays empty.
void draw_controller_config_view(LauncherModel *, const LauncherTheme &) {}

// ---- Stand-in: gamepad hot keys of the binding stores ----------------------
// Binding a chord only relabels the hot key: nothing is written to
// "config.ini" until the binding facade lands.
void launcher_binds_set_pad_hotkey(LauncherModel *model, int hotkey, const char *chord) {
  if (!model || hotkey < 0 || hotkey >= kLauncherHotkeyCount) return;
  launcher_text::copy_text(model->hotkey_labels[hotkey], chord);
}

// ---- Stand-in: multitap and stylus of the media set-up ---------------------
// Nothing is offered until the media set-up lands, so the input panel is
// never available.
bool launcher_model_multitap_available(const LauncherModel *) { return false; }
bool launcher_model_multitap_enabled(const LauncherModel *) { return false; }
void launcher_model_toggle_multitap(LauncherModel *) {}
bool launcher_model_multitap_analog_available(const LauncherModel *) { return false; }
bool launcher_model_multitap_analog_enabled(const LauncherModel *) { return false; }
void launcher_model_toggle_multitap_analog(LauncherModel *) {}
bool launcher_model_virtual_stylus_available(const LauncherModel *) { return false; }
bool launcher_model_virtual_stylus_enabled(const LauncherModel *) { return false; }
void launcher_model_toggle_virtual_stylus(LauncherModel *) {}
