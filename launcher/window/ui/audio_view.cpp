// The AUDIO section of the settings, and LOCALIZATION below it when the host
// offers languages.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_rows.h"
#include "launcher/window/ui/settings_row_layout.h"

using settings_rows::check_row;
using settings_rows::cycle_row;
using settings_rows::row_begin;
using settings_rows::theme_color;
using settings_rows::tr;

namespace {

// The volume row is a minus button, a text slot and a plus button with gaps between them: 32 + 6 +
// 74 + 6 + 32 = 150 pixels, the width that volume_row passes to row_begin.
constexpr float kStepW = 32.0f;
constexpr float kVolumeSlot = 74.0f;
constexpr float kVolumeGap = 6.0f;
constexpr float kBrowseW = 78.0f;

void volume_row(LauncherModel *model, const LauncherTheme &theme) {
  row_begin("Volume", theme, kStepW + kVolumeGap + kVolumeSlot + kVolumeGap + kStepW);
  ImGui::PushID("vol");
  const float start = ImGui::GetCursorPosX();
  if (ImGui::Button("-", ImVec2(kStepW, settings_rows::kButtonHeight))) launcher_model_volume_delta(model, -5);
  char text[16];
  std::snprintf(text, sizeof text, "%d%s", int(model->settings.volume), "%");
  // The text is centred in its slot by its measured width: a text 30 pixels wide starts (74 - 30)
  // / 2 = 22 pixels in. The max keeps a text wider than the slot from starting over the minus
  // button.
  const float slot = start + kStepW + kVolumeGap;
  ImGui::SameLine();
  ImGui::SetCursorPosX(slot + std::max(0.0f, (kVolumeSlot - ImGui::CalcTextSize(text).x) * 0.5f));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine();
  // Placed from the slot and not from the end of the text, so the plus button stays put when the
  // value gains or loses a digit.
  ImGui::SetCursorPosX(slot + kVolumeSlot + kVolumeGap);
  if (ImGui::Button("+", ImVec2(kStepW, settings_rows::kButtonHeight))) launcher_model_volume_delta(model, 5);
  ImGui::PopID();
}

void device_row(LauncherModel *model, const LauncherTheme &theme) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_color(theme, 12), "%s", tr("Output device"));
  ImGui::SameLine(0.0f, theme.space_m);
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::BeginCombo("##audiodev", tr(launcher_model_audio_device_label(model)))) {
    const char *current = model->settings.audio_device;
    // An empty audio_device stands for the system default, so that entry is marked selected by the
    // empty test and is chosen by passing null instead of a name.
    if (ImGui::Selectable(tr("(system default)"), current[0] == 0)) launcher_model_set_audio_device(model, nullptr);
    for (int i = 0; i < model->audio_device_count; i++) {
      const char *name = model->audio_devices[i];
      // A device without a name is left out: it would show as a blank line, and its empty name
      // would match the stored value of the system default.
      if (!name || !name[0]) continue;
      ImGui::PushID(i);
      if (ImGui::Selectable(name, std::strcmp(name, current) == 0)) launcher_model_set_audio_device(model, name);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void msu1_row(LauncherModel *model, const LauncherTheme &theme) {
  // The checkbox flips this local copy; the model is changed by its own toggle call, and the next
  // frame reads the result back.
  bool on = model->settings.msu1_enabled != 0;
  if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(model);
  if (model->msu1_prompt[0]) {
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(theme_color(theme, 7), "(?)");
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360.0f);
      ImGui::TextUnformatted(model->msu1_prompt);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  ImGui::SameLine(0.0f, 14.0f);
  // The path gets the room left after the Browse button and one gap, but at least 50 pixels, and
  // is fitted into shown before it is drawn.
  const char *dir = model->settings.msu1_dir;
  char shown[192];
  if (dir[0])
    elide_left(dir, std::max(50.0f, ImGui::GetContentRegionAvail().x - kBrowseW - theme.space_s), shown,
               sizeof shown);
  else
    std::snprintf(shown, sizeof shown, "%s", tr("(not set)"));
  ImGui::TextColored(theme_color(theme, 12), "%s", shown);
  ImGui::SameLine();
  // Moves Browse to the right edge: with 300 pixels left after the path, the cursor goes on by 300
  // - 78 = 222. When the path leaves too little room, the gap is still space_s.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme.space_s, ImGui::GetContentRegionAvail().x - kBrowseW));
  if (ImGui::Button(tr("Browse"), ImVec2(kBrowseW, settings_rows::kButtonHeight)))
    pick_path(model, tr("Select MSU-1 music folder"), nullptr, 0, nullptr, true,
              [model](const char *path) { launcher_model_set_msu1_dir(model, path); });
}

}  // namespace

void draw_audio_controls(LauncherModel *model, const LauncherTheme &theme) {
  eyebrow(tr("AUDIO"));
  if (!model) return;
  // A profile with a nonzero audio_switch gets no sample rate row. The test has to stand before
  // cycle_row, because that call draws the row as well as reporting the click.
  const bool rate_fixed = model->profile && model->profile->audio_switch != 0;
  if (!rate_fixed && cycle_row("Sample rate", theme, launcher_model_freq_label(model), settings_rows::kCycleWidth))
    launcher_model_cycle_freq(model);
  volume_row(model, theme);
  if (model->audio_devices && model->audio_device_count > 0) device_row(model, theme);
  if (model->spu_hq_offered && check_row("High-quality SPU", theme, "##spu_hq", model->settings.spu_hq != 0))
    launcher_model_toggle_spu_hq(model);
  if (model->msu1_offered) msu1_row(model, theme);
  if (model->languages && model->language_count > 0) {
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    eyebrow(tr("LOCALIZATION"));
    if (cycle_row("Language", theme, launcher_model_language_label(model), settings_rows::kCycleWidth))
      launcher_model_cycle_language(model);
  }
}
