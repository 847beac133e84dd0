// The modal a close request opens while a background job runs.
#include "launcher/window/ui/job_close_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

constexpr const char *kTitle = "A job is still running";

}  // namespace

JobCloseAnswer draw_job_close_dialog(bool open) {
  if (open && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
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
    ImGui::TextWrapped("%s", "Closing now would leave it unfinished. Wait lets it finish; Cancel job stops it, "
                             "and the launcher closes once it has ended.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("Wait", ImVec2(120.0f, 0.0f))) answer = kJobCloseWait;
    ImGui::SetItemDefaultFocus();
    ImGui::SameLine();
    if (ImGui::Button("Cancel job", ImVec2(120.0f, 0.0f))) answer = kJobCloseCancel;
    if (answer != kJobCloseNone) ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  return answer;
}
