#include "launcher/window/ui/launcher_imgui.h"

#include <imgui.h>

#include <cstring>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 color(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// A ROM the model has identified, or at least one it could size.
bool rom_playable(const LauncherModel *model) {
  if (launcher_model_rom_verified(model)) return true;
  return model->rom_present && strcmp(model->rom_size_label, "--") != 0;
}

}  // namespace

void draw_ui(LauncherModel *model, const LauncherTheme &theme, float width) {
  (void)width;
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoSavedSettings;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, color(theme.bg));
  ImGui::Begin("##launcher", nullptr, flags);

  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(model->title[0] ? model->title : "(null)");
  ImGui::SetWindowFontScale(1.0f);
  if (model->subtitle[0]) ImGui::TextColored(color(theme.text_muted), "%s", model->subtitle);
  ImGui::Dummy(ImVec2(0.0f, theme.space_m));

  ImGui::TextColored(color(theme.text_muted), "%s", tr("ROM"));
  ImGui::SameLine();
  ImGui::TextUnformatted(model->rom_name);
  ImGui::SameLine();
  ImGui::TextColored(color(theme.text_muted), "%s", model->rom_size_label);
  ImGui::Dummy(ImVec2(0.0f, theme.space_m));

  const bool playable = rom_playable(model);
  if (ImGui::Button(tr("PLAY"), ImVec2(200.0f, theme.layout_size)) && playable) model->result = kResultLaunch;
  if (!playable) ImGui::TextColored(color(theme.warn), "%s", tr("Choose a ROM first."));

  ImGui::End();
  ImGui::PopStyleColor();
}
