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

// Provider rows are meant to be terminated, but they come from another
// build: never read past a field.
template <size_t N>
std::string_view field(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

// Whether `needle` occurs in `hay`, both folded to ASCII lower case.
bool contains_folded(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && launcher_text::ascii_lower(hay[i + k]) == launcher_text::ascii_lower(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// The single text editor's buffer is shared by every text option: only one
// field can be edited at a time, and the others show their values.
char s_text_edit[128];
ImGuiID s_text_editing = 0;

struct IntegerEdit {
  int64_t value = 0;
  std::string seen;
};
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;

int64_t clamp_to(int64_t v, int64_t min, int64_t max) {
  if (v > max) v = max;
  if (v < min) v = min;
  return v;
}

// The id the next widget labelled `label` gets. Not ImGui::GetID: that keeps
// the id alive, and a group around the widget (the integer input's) would
// then not see its field become active.
ImGuiID field_id(const char *label) { return ImGui::GetCurrentWindow()->GetIDNoKeepAlive(label); }

void option_label(const ZazuroLauncherCModOption &option) {
  const std::string_view label = field(option.label);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::SameLine(kOptionFieldX);
  ImGui::SetNextItemWidth(kOptionFieldWidth);
}

}  // namespace

bool mod_text_matches(const char *query, const ZazuroLauncherCModPackage &package) {
  if (!query || !query[0]) return true;
  std::string text;
  text.reserve(sizeof package.name + sizeof package.id + sizeof package.author + sizeof package.description + 3);
  text.append(field(package.name)).append(" ").append(field(package.id)).append(" ");
  text.append(field(package.author)).append(" ").append(field(package.description));
  return contains_folded(text, query);
}

std::vector<ModAuthorSegment> mod_author_segments(const char *author, const ZazuroLauncherCModAuthorLink *links,
                                                  int count) {
  std::vector<ModAuthorSegment> out;
  if (!author) return out;
  if (!links || count < 0) count = 0;
  if (count > 10) count = 10;
  const std::string_view text(author);
  size_t n = 0;
  while (n < text.size()) {
    int best = -1;
    size_t best_at = std::string_view::npos, best_len = 0;
    for (int i = 0; i < count; ++i) {
      const std::string_view name = field(links[i].name);
      if (name.empty() || field(links[i].url).empty()) continue;
      const size_t at = text.find(name, n);
      if (at < best_at) {
        best = i;
        best_at = at;
        best_len = name.size();
      }
    }
    if (best < 0) {
      out.push_back({n, text.size() - n, -1});
      break;
    }
    if (best_at > n) out.push_back({n, best_at - n, -1});
    out.push_back({best_at, best_len, best});
    n = best_at + best_len;
  }
  return out;
}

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

bool mod_parse_integer(const char *text, int64_t *value) {
  if (!text || !text[0]) return false;
  const char *end = text + std::strlen(text);
  int64_t v = 0;
  const auto [at, error] = std::from_chars(text, end, v, 10);
  if (error != std::errc() || at != end) return false;
  if (value) *value = v;
  return true;
}

int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step) {
  const int64_t v = clamp_to(value, min, max);
  if (step < 2) return v;
  // With the whole int64 range an option can span, v - min can overflow.
  int64_t offset = 0;
  if (__builtin_sub_overflow(v, min, &offset) || offset < 0) return min;
  return v - offset % step;
}

bool draw_mod_integer_option(const ZazuroLauncherCModOption &option, char *out, size_t size) {
  option_label(option);
  const std::string_view text = field(option.value);
  const std::string value_text(text);
  int64_t parsed = option.min;
  if (!mod_parse_integer(value_text.c_str(), &parsed)) parsed = option.min;

  const ImGuiID id = field_id("##integer");
  auto found = s_integer_edits.find(id);
  if (found == s_integer_edits.end() || found->second.seen != value_text) {
    IntegerEdit &e = s_integer_edits[id];
    e.value = clamp_to(parsed, option.min, option.max);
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
