// The small mod widgets both tabs of the Mods page share: the package search
// match, the author line with its links, the text and integer option editors
// and the status note of a failed provider call.
#include <imgui.h>
#include <imgui_internal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_cta.h"
#include "launcher/window/ui/mods_view.h"

namespace {

constexpr float kOptionFieldX = 260.0f;
constexpr float kOptionFieldWidth = 230.0f;

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 colour(const float (&c)[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }



// The single text editor's buffer is shared by every text option: only one
// field can be edited at a time, and the others show their values.
char s_text_edit[128];
ImGuiID s_text_editing = 0;

struct IntegerEdit {
  int64_t value = 0;
  std::string seen;
};
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;


// The id the next widget labelled `label` gets. Not ImGui::GetID: that keeps
// the id alive, and a group around the widget (the integer input's) would
// then not see its field become active.
ImGuiID field_id(const char *label) { return ImGui::GetCurrentWindow()->GetIDNoKeepAlive(label); }

void option_label(const ZazuroLauncherCModOption &option) {
  const std::string_view label = mod_field(option.label);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::SameLine(kOptionFieldX);
  ImGui::SetNextItemWidth(kOptionFieldWidth);
}

}  // namespace



void draw_linkified_mod_author(const char *author, const ZazuroLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &theme) {
  if (!author || !author[0]) return;
  const ImVec4 muted = colour(theme.text_muted);
  ImGui::TextColored(muted, "%s", tr("by: "));
  const std::vector<ModAuthorSegment> segments = mod_author_segments(author, links, count);
  for (const ModAuthorSegment &s : segments) {
    ImGui::SameLine(0.0f, 0.0f);
    if (s.link < 0) {
      ImGui::PushStyleColor(ImGuiCol_Text, muted);
      ImGui::TextUnformatted(author + s.start, author + s.start + s.length);
      ImGui::PopStyleColor();
      continue;
    }
    const ZazuroLauncherCModAuthorLink &link = links[s.link];
    char name[sizeof link.name + 1], url[sizeof link.url + 1];
    launcher_text::copy_bounded(name, sizeof name, link.name, sizeof link.name);
    launcher_text::copy_bounded(url, sizeof url, link.url, sizeof link.url);
    ImGui::PushID(s.link);
    setup_url_link(name, url);
    ImGui::PopID();
  }
}

bool draw_mod_text_option(const ZazuroLauncherCModOption &option, char *out, size_t size) {
  option_label(option);
  const ImGuiID id = field_id("##text");
  if (s_text_editing != id) launcher_text::copy_bounded(s_text_edit, sizeof s_text_edit, option.value, sizeof option.value);
  ImGui::InputText("##text", s_text_edit, sizeof s_text_edit);
  if (ImGui::IsItemActivated()) s_text_editing = id;
  bool changed = false;
  if (ImGui::IsItemDeactivatedAfterEdit() && out && size > 0) {
    launcher_text::copy_bounded(out, size, s_text_edit);
    changed = true;
  }
  if (ImGui::IsItemDeactivated()) s_text_editing = 0;
  return changed;
}



bool draw_mod_integer_option(const ZazuroLauncherCModOption &option, char *out, size_t size) {
  option_label(option);
  const std::string_view text = mod_field(option.value);
  const std::string value_text(text);
  int64_t parsed = option.min;
  if (!mod_parse_integer(value_text.c_str(), &parsed)) parsed = option.min;

  const ImGuiID id = field_id("##integer");
  auto found = s_integer_edits.find(id);
  if (found == s_integer_edits.end() || found->second.seen != value_text) {
    IntegerEdit &e = s_integer_edits[id];
    e.value = mod_integer_clamp(parsed, option.min, option.max);
    e.seen = value_text;
    found = s_integer_edits.find(id);
  }
  IntegerEdit &edit = found->second;
  const int64_t step = option.step >= 2 ? option.step : 1;
  const bool input_changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value, &step, &step, "%lld");
  // The item here is the group of field and buttons: a held "-" or "+" is
  // active too, and its change is to be committed at once. The text field
  // itself has the id of the whole input.
  const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (input_changed && ImGui::GetActiveID() != id);
  if (!commit) return false;
  edit.value = mod_integer_commit(edit.value, option.min, option.max, step);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(edit.value));
  edit.seen = buf;
  if (out && size > 0) launcher_text::copy_bounded(out, size, buf);
  return true;
}

void mod_note_error(LauncherModel *model) {
  if (!model) return;
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  const char *text = p && p->error ? p->error(p->user) : nullptr;
  launcher_text::copy_text_or(model->mod_status, text, tr("The mod operation failed."));
}
