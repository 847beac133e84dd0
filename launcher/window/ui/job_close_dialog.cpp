// The modal a close request opens while a background job runs.
#include "launcher/window/ui/job_close_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/entry/launcher_entry.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

bool s_asked = false;

}  // namespace

bool job_close_dialog_asked() { return s_asked; }

JobCloseAnswer draw_job_close_dialog(bool open) {
  s_asked = open;
  const char *title = tr("A job is still running");
  if (open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
    return kJobCloseNone;
  JobCloseAnswer answer = kJobCloseNone;
  if (!open) {
    ImGui::CloseCurrentPopup();
  } else {
    // The request usually comes from the mouse (the title bar's close
    // button), which hides the navigation cursor; shown, it lets the very
    // first Space or A answer "Wait".
    if (ImGui::IsWindowAppearing()) ImGui::GetCurrentContext()->NavDisableHighlight = false;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26.0f);
    ImGui::TextWrapped("%s", tr("Closing now would leave it unfinished. Wait lets it finish; Cancel job stops "
                                "it, and the launcher closes once it has ended."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button(tr("Wait"), ImVec2(120.0f, 0.0f))) answer = kJobCloseWait;
    ImGui::SetItemDefaultFocus();
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel job"), ImVec2(120.0f, 0.0f))) answer = kJobCloseCancel;
    if (answer != kJobCloseNone) {
      ImGui::CloseCurrentPopup();
      s_asked = false;
    }
  }
  ImGui::EndPopup();
  return answer;
}
