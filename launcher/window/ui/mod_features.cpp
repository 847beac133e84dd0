// The Features tab of the Mods page: every feature of every installed
// package, grouped and sorted, with its switch, and the detail pane of the
// selected one (camera note, owner files, validation and options).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/launcher_cta.h"
#include "launcher/window/ui/launcher_rows.h"
#include "launcher/window/ui/mods_view.h"

namespace {

// Nothing read from the provider is kept between frames: the list and the detail pane fetch their
// feature records again each time, so a switch or an edited option shows whatever the provider
// reports next. What lasts sits in the model: the search text, the status line and the selected
// feature, held as a provider index. The toolbar edits the search, the list then filters by it and
// may change the selection, and the detail pane draws that selection, so a click or a typed letter
// takes effect within the same frame. Switches, options and owner files go back through provider
// calls that name a feature by package id and feature id.
constexpr float kListWidth = 330.0f;
// Fixed height of a line's selectable. The clipper in draw_group needs lines of equal height, so
// it must not depend on a feature's text.
constexpr float kItemHeight = 44.0f;
constexpr float kSearchWidth = 300.0f;

const char kExperimentalNote[] =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char kDeveloperNote[] =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// One feature that passed the filter, with a full copy of its record. Sorting and filtering change
// where it is shown but not its index.
struct ModFeatureListItem {
  // Position in the provider's own numbering, as passed to feature_get and stored in
  // mod_selected_feature; it is not the row on screen.
  int32_t index;
  ZazuroLauncherCModFeature feature;
};

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 colour(const float (&c)[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Takes the text as it is, so a percent sign in a provider text is harmless. It stays on one line
// unless the caller has pushed a wrap position, as the toolbar does for the status line.
void coloured_text(const ImVec4 &c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void coloured_wrapped(const ImVec4 &c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}






// Falls back to the package id when the package gives no name, so the second line of a list entry
// still tells where the feature comes from.
const char *package_label(const ZazuroLauncherCModFeature &f) {
  return f.package_name[0] ? f.package_name : f.package_id;
}

// The badge of a maturity level, its colour and its explanation; false for
// a regular feature.
bool maturity_badge(int maturity, const LauncherTheme &theme, const char **badge, const char **word,
                    const char **note, ImVec4 *c) {
  if (maturity == 1) {
    *badge = "EXP";
    *word = kModExperimentalWord;
    *note = kExperimentalNote;
    *c = colour(theme.warn);
    return true;
  }
  if (maturity == 2) {
    *badge = "DEV";
    *word = kModDeveloperWord;
    *note = kDeveloperNote;
    *c = colour(theme.accent);
    return true;
  }
  // The four outputs are left untouched here. Both callers pass uninitialised variables and may
  // read them only after a true result.
  return false;
}

// Draws one list entry: switch, optional marks, then the selectable that fills the rest of the
// line. It changes the provider through the switch and the model through the selection, but never
// the item, which is rebuilt next frame.
void draw_feature_line(LauncherModel *model, const LauncherTheme &theme, const ModFeatureListItem &item) {
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  const ZazuroLauncherCModFeature &f = item.feature;
  // Both ids go on the ImGui stack because every line's checkbox has the same label, and a feature
  // id alone would clash if two packages used the same one.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  // A local copy for the checkbox to flip. If the provider refuses the change, the copy is dropped
  // and the next frame shows the provider's state again.
  bool on = f.enabled != 0;
  if (ImGui::Checkbox("##enabled", &on)) {
    if (!p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) mod_note_error(model);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", tr(on ? "Disable" : "Enable"), f.name);
  if (f.needs_attention) {
    ImGui::SameLine();
    coloured_text(colour(theme.warn), "!");
    if (f.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
  }
  const char *badge, *word, *note;
  ImVec4 badge_colour;
  if (maturity_badge(f.maturity, theme, &badge, &word, &note, &badge_colour)) {
    ImGui::SameLine();
    coloured_text(badge_colour, badge);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\n%s", tr(word), tr(note));
  }
  ImGui::SameLine();
  char label[320];
  // Two lines of text: the name, then the package with its version. Name "Zoom", package "Tools"
  // and version "1.2" give "Zoom" above "Tools  1.2"; without a version the two spaces go as well.
  // Longer texts are cut to the buffer.
  std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, package_label(f), f.version[0] ? "  " : "", f.version);
  if (ImGui::Selectable(label, item.index == model->mod_selected_feature, 0, ImVec2(0.0f, kItemHeight)))
    model->mod_selected_feature = item.index;
  ImGui::PopID();
  ImGui::PopID();
}

void draw_toolbar(LauncherModel *model, const LauncherTheme &theme) {
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  const char *extension = mod_archive_extension(p);
  char label[96], pattern[64];
  std::snprintf(label, sizeof label, "%s %s", tr("Install"), extension);
  // The extension is expected to bring its own dot: ".abc" makes the button read "Install .abc"
  // and the pattern "*.abc".
  std::snprintf(pattern, sizeof pattern, "*%s", extension);
  if (ImGui::Button(label)) {
    const char *patterns[] = {pattern};
    char path[1024] = "";
    // Installing can take seconds: the page shows its progress modal before
    // it runs the install, so only queue the path here.
    if (launcher_pick_file(tr("Install Mod Package"), patterns, 1, mod_archive_filter_label(p), path, sizeof path) &&
        path[0])
      mod_install_request(model, path);
  }
  ImGui::SameLine();
  // Acts on every feature the provider lists, including those the current search or the hidden
  // flag keeps out of the list.
  if (ImGui::Button(tr("Enable all"))) set_all_mod_features(model, true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Enable every installed mod feature"));
  ImGui::SameLine();
  if (ImGui::Button(tr("Disable all"))) set_all_mod_features(model, false);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kSearchWidth);
  // Edits the model's buffer in place; draw_list folds and applies it later in this same frame.
  ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), model->mod_search,
                           sizeof model->mod_search);
  if (model->mod_status[0]) {
    // A wrap position of zero means the edge of the window, so a long error message wraps instead
    // of running out of view.
    ImGui::PushTextWrapPos(0.0f);
    coloured_text(colour(theme.warn), model->mod_status);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
}

// One run of equal groups under its header. Only the lines inside the
// visible part of the list are drawn: a full list can hold thousands.
void draw_group(LauncherModel *model, const LauncherTheme &theme, const std::vector<ModFeatureListItem> &items,
                const std::vector<uint32_t> &order, size_t first, size_t end, bool forced_open) {
  const char *group = items[order[first]].feature.group;
  // Keeps equal feature lines of different groups apart, and gives the unnamed group an id that
  // does not change with the translated header text.
  ImGui::PushID(group[0] ? group : "##general");
  // Set again on every frame of a search, so a group the user had collapsed cannot hide its
  // matches.
  if (forced_open) ImGui::SetNextItemOpen(true);
  const bool open = ImGui::CollapsingHeader(group[0] ? group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen);
  if (open) {
    ImGuiListClipper clipper;
    // The clipper measures the first line: a checkbox beside a 44-high
    // selectable makes a line taller than the selectable alone.
    clipper.Begin(int(end - first));
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
        draw_feature_line(model, theme, items[order[first + size_t(i)]]);
  }
  ImGui::PopID();
}

// Works in three passes: fetch and filter the records, sort their positions, then cut the sorted
// positions into runs of equal group. The cut relies on the group being the first key of
// mod_feature_less, which puts equal groups next to each other.
void draw_list(LauncherModel *model, const LauncherTheme &theme, int count) {
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  char query[sizeof model->mod_search];
  // Folded once here to ASCII lower case, since mod_feature_matches_folded expects a query in that
  // form and folds only the feature's own texts.
  mod_fold_query(model->mod_search, query, sizeof query);

  std::vector<ModFeatureListItem> items;
  // A negative count is taken as zero; cast straight to size_t it would ask for an enormous block.
  // Reserving for the full count also means that adding a record never moves the large ones
  // already there.
  items.reserve(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    // The record is added first and filled in place, which saves copying it; one that cannot be
    // read or is filtered out is popped again.
    items.emplace_back();
    ModFeatureListItem &item = items.back();
    item.index = i;
    std::memset(&item.feature, 0, sizeof item.feature);
    const ZazuroLauncherCModFeature &f = item.feature;
    // The order of the tests matters: the flags and texts mean something only once feature_get has
    // succeeded. An empty query skips the match and lets everything else through.
    if (!p->feature_get(p->user, i, &item.feature) || (f.hidden_unless_enabled && !f.enabled) ||
        (query[0] && !mod_feature_matches_folded(query, f)))
      items.pop_back();
  }
  // The records are kilobytes each: sort their positions instead, with the
  // provider index as the last key so equal records keep their order.
  std::vector<uint32_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const ModFeatureListItem &x = items[a], &y = items[b];
    // Asked in both directions because mod_feature_less only says "before". When neither record
    // comes before the other they are equal in group, name, package id and id, and the position
    // decides.
    if (mod_feature_less(x.feature, y.feature)) return true;
    if (mod_feature_less(y.feature, x.feature)) return false;
    // Positions follow the provider index, as the records were added in that order.
    return a < b;
  });

  ImGui::BeginChild("##mod_feature_list", ImVec2(kListWidth, 0.0f), true, ImGuiWindowFlags_NavFlattened);
  for (size_t first = 0; first < order.size();) {
    const ZazuroLauncherCModFeature &head = items[order[first]].feature;
    // A run holds at least its first record, so the outer loop always moves on. Groups A, A, B
    // give the runs 0 to 2 and 2 to 3, with the end not included.
    size_t end = first + 1;
    while (end < order.size() &&
           !std::strncmp(items[order[end]].feature.group, head.group, sizeof head.group))
      ++end;
    draw_group(model, theme, items, order, first, end, query[0] != '\0');
    first = end;
  }
  if (order.empty())
    coloured_text(colour(theme.text_muted), tr(count == 0 ? "No mod features installed." : "No matching features."));
  ImGui::EndChild();
}

// Copies what the owner-file picker's callback needs: the picker may
// deliver the path frames later, after every record of this frame is gone.
PickerCallback owner_file_callback(LauncherModel *model, const ZazuroLauncherCModProvider *provider,
                                   const ZazuroLauncherCModFeature &feature, const ZazuroLauncherCModResource &res) {
  // The ids and the label are copied into strings owned by the callback, but model and provider
  // are kept as plain pointers, so both must still exist when the picker answers.
  return [model, provider, package_id = std::string(feature.package_id), feature_id = std::string(feature.id),
          resource_id = std::string(res.id), label = std::string(res.label)](const char *path) {
    if (!model || !provider || !provider->feature_resource_set_path) return;
    // A null path is passed on as an empty string, so the provider is never handed a null pointer.
    if (provider->feature_resource_set_path(provider->user, package_id.c_str(), feature_id.c_str(),
                                            resource_id.c_str(), path ? path : "")) {
      std::snprintf(model->mod_status, sizeof model->mod_status, tr("%s verified. Changes apply on PLAY."),
                    label.c_str());
    } else {
      mod_note_error(model);
    }
  };
}

// Lists the files or folders a feature needs from the user, each with its state and a button to
// choose it. The section appears only if the provider offers all three resource calls and reports
// at least one resource.
void draw_owner_files(LauncherModel *model, const LauncherTheme &theme, const ZazuroLauncherCModFeature &f) {
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
  const int n = p->feature_resource_count(p->user, f.package_id, f.id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  coloured_text(colour(theme.primary), tr("Required owner files"));
  for (int i = 0; i < n; ++i) {
    ZazuroLauncherCModResource res;
    // Cleared before each read, so that nothing from the previous resource can show through in a
    // field the provider leaves alone.
    std::memset(&res, 0, sizeof res);
    if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &res)) continue;
    // The button captions repeat from one resource to the next, so the resource id is what tells
    // the buttons apart.
    ImGui::PushID(res.id);
    ImGui::TextUnformatted(res.label);
    if (res.description[0]) ImGui::TextWrapped("%s", res.description);
    coloured_text(res.ok ? colour(theme.accent) : colour(theme.warn), res.status[0] ? res.status : tr("Not selected"));
    if (res.path[0]) {
      coloured_text(colour(theme.text_muted), launcher_text::file_name_part(res.path));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", res.path);
    }
    // Two spellings of the format ask for a folder; anything else, including an empty format, asks
    // for a file.
    const bool folder = !std::strcmp(res.format, "directory") || !std::strcmp(res.format, "folder");
    const char *button = res.path[0] ? (folder ? "Change folder" : "Change file") : (folder ? "Select folder" : "Select file");
    if (ImGui::Button(tr(button))) {
      // A comma-separated text becomes separate patterns with empty pieces dropped: "*.a,,*.b"
      // gives two.
      const std::vector<std::string> patterns = mod_resource_patterns(res.patterns);
      // These pointers borrow from the strings in patterns, which therefore has to stay alive and
      // unchanged until pick_path returns.
      std::vector<const char *> pattern_texts;
      pattern_texts.reserve(patterns.size());
      for (const std::string &s : patterns) pattern_texts.push_back(s.c_str());
      pick_path(model, res.label, pattern_texts.empty() ? nullptr : pattern_texts.data(), int(pattern_texts.size()),
                res.file_description[0] ? res.file_description : nullptr, folder,
                owner_file_callback(model, p, f, res));
    }
    ImGui::Spacing();
    ImGui::PopID();
  }
}

// Fetches the selected record by its provider index without looking at the search, so a selected
// feature stays open here even when the list filters it out.
void draw_detail(LauncherModel *model, const LauncherTheme &theme, int count) {
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true, ImGuiWindowFlags_NavFlattened);
  ZazuroLauncherCModFeature f;
  std::memset(&f, 0, sizeof f);
  // The count is tested first, so the provider is not asked for a record when it has none. A
  // failed read shows the same hint as an empty list.
  if (count <= 0 || !p->feature_get(p->user, model->mod_selected_feature, &f)) {
    coloured_text(colour(theme.text_muted), tr("Install or select a feature to configure it."));
    // ImGui wants EndChild for each BeginChild, on this early way out too.
    ImGui::EndChild();
    return;
  }
  const ImVec4 muted = colour(theme.text_muted);
  coloured_text(colour(theme.accent), f.name);
  const char *badge, *word, *note;
  ImVec4 badge_colour;
  // Kept for the whole pane: the word is drawn beside the name and the note further down, and both
  // use outputs that are set only when this is true.
  const bool mature = maturity_badge(f.maturity, theme, &badge, &word, &note, &badge_colour);
  if (mature) {
    ImGui::SameLine();
    coloured_text(badge_colour, tr(word));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    coloured_text(muted, f.group);
  }
  ImGui::TextColored(muted, "%s %s%s%s", tr("From"), package_label(f), f.version[0] ? " " : "", f.version);
  if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, theme);
  if (f.source_url[0]) {
    coloured_text(muted, tr("Source: "));
    ImGui::SameLine(0.0f, 0.0f);
    setup_url_link(f.source_label[0] ? f.source_label : tr("Project page"), f.source_url);
  }
  if (mature) {
    coloured_wrapped(badge_colour, tr(note));
    ImGui::Spacing();
  }
  if (f.description[0]) ImGui::TextWrapped("%s", f.description);
  ImGui::Spacing();
  if (f.camera_controls) {
    ImGui::Separator();
    ImGui::Spacing();
    coloured_text(colour(theme.primary), tr("3D camera controls"));
    ImGui::TextWrapped("%s", tr(f.enabled ? "This mod adds live camera input. Review the current right-stick and "
                                            "keyboard bindings before playing."
                                          : "Enable this feature to expose its camera bindings on the Controller "
                                            "page."));
    // The button exists only while the feature is on; when it is off, the text above tells the
    // user to enable it first.
    if (f.enabled && ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(model, 0);
    ImGui::Spacing();
  }
  draw_owner_files(model, theme, f);
  draw_mod_feature_diagnostics(p, theme, f);
  if (f.option_count > 0) {
    ImGui::Spacing();
    ImGui::Separator();
    char group[sizeof ZazuroLauncherCModOption::group] = "";
    for (int i = 0; i < f.option_count; ++i) {
      ZazuroLauncherCModOption opt;
      std::memset(&opt, 0, sizeof opt);
      if (!p->feature_option_get(p->user, f.package_id, f.id, i, &opt)) continue;
      // A heading is drawn when the group differs from that of the last option read. Options keep
      // the provider's order and are not sorted, so groups A, A, B, A get three headings.
      if (std::strncmp(opt.group, group, sizeof group)) {
        launcher_text::copy_bounded(group, sizeof group, opt.group, sizeof opt.group);
        ImGui::Spacing();
        coloured_text(colour(theme.primary), group[0] ? group : tr("Configuration"));
        ImGui::Separator();
      }
      draw_mod_feature_option(model, f, opt);
    }
  }
  ImGui::EndChild();
}

// The label a choice shows.
const char *choice_label(const ZazuroLauncherCModChoice &c) { return c.label[0] ? c.label : c.value; }

// Draws a choice option as a combo box. It returns true once the user has picked an entry and its
// value is in edit; storing that value is left to draw_mod_feature_option.
bool draw_choice_option(const ZazuroLauncherCModProvider *p, const ZazuroLauncherCModFeature &f,
                        const ZazuroLauncherCModOption &option, char *edit, size_t size) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(option.label);
  ImGui::SameLine(260.0f);
  ImGui::SetNextItemWidth(230.0f);
  // Reads choice j into a cleared record. Without a feature_choice_get it reports failure for each
  // choice, which leaves the combo empty but usable.
  auto fetch = [&](int j, ZazuroLauncherCModChoice *c) {
    std::memset(c, 0, sizeof *c);
    return p->feature_choice_get && p->feature_choice_get(p->user, f.package_id, f.id, option.id, j, c);
  };
  char preview[sizeof ZazuroLauncherCModChoice::label];
  // Starts from the raw value, so a stored value that matches none of the choices is still shown;
  // a match replaces it with that choice's label.
  launcher_text::copy_bounded(preview, sizeof preview, edit);
  ZazuroLauncherCModChoice c;
  for (int j = 0; j < option.choice_count; ++j) {
    if (fetch(j, &c) && !std::strcmp(c.value, edit)) {
      launcher_text::copy_text(preview, choice_label(c));
      break;
    }
  }
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview)) {
    for (int j = 0; j < option.choice_count; ++j) {
      if (!fetch(j, &c)) continue;
      // Two choices may carry the same label, so the position serves as the ImGui id.
      ImGui::PushID(j);
      const bool current = !std::strcmp(c.value, edit);
      if (ImGui::Selectable(choice_label(c), current)) {
        // The value goes into edit, not the label, because the value is what is compared above and
        // sent to the provider.
        launcher_text::copy_bounded(edit, size, c.value);
        changed = true;
      }
      if (current) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

}  // namespace




// Switches all features or, if one refuses, puts back those already switched. It first reads every
// record, so a failed read ends the call before anything has changed, and the records then serve
// as the memory of the old states.
void set_all_mod_features(LauncherModel *model, bool enable) {
  if (!model) return;
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  const int count = p->feature_count(p->user);
  std::vector<ZazuroLauncherCModFeature> features(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    std::memset(&features[size_t(i)], 0, sizeof features[size_t(i)]);
    if (!p->feature_get(p->user, i, &features[size_t(i)])) {
      mod_note_error(model);
      return;
    }
  }
  // Only features this call really changed are noted. Enabling with states on, off, off and a
  // refusal at the third leaves just position 1 here, so the undo turns that one off and does not
  // touch the first.
  std::vector<size_t> switched;
  for (size_t i = 0; i < features.size(); ++i) {
    const ZazuroLauncherCModFeature &f = features[i];
    if ((f.enabled != 0) == enable) continue;
    if (p->feature_enable(p->user, f.package_id, f.id, enable ? 1 : 0)) {
      switched.push_back(i);
      continue;
    }
    // The undo calls can overwrite the provider's error text: keep the
    // reason of the failure itself.
    const char *reason = p->error ? p->error(p->user) : nullptr;
    // Copied into a string at once, because the text belongs to the provider and the undo calls
    // below may change it.
    const std::string failure = reason ? reason : "";
    // Undone in the opposite order, last switched first, each to the state recorded before the
    // first switch.
    for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
      const ZazuroLauncherCModFeature &back = features[*it];
      p->feature_enable(p->user, back.package_id, back.id, back.enabled ? 1 : 0);
    }
    if (!failure.empty())
      launcher_text::copy_text(model->mod_status, failure.c_str());
    else
      mod_note_error(model);
    return;
  }
  launcher_text::copy_text(model->mod_status, tr(enable ? "All mod features enabled. Changes apply on PLAY."
                                                        : "All mod features disabled. Changes apply on PLAY."));
}

// Shows the feature's status text, then the provider's findings about it. The status comes from
// the record alone, so it is drawn even if the provider has no diagnostic calls.
void draw_mod_feature_diagnostics(const ZazuroLauncherCModProvider *provider, const LauncherTheme &theme,
                                  const ZazuroLauncherCModFeature &feature) {
  const ImVec4 muted = colour(theme.text_muted);
  if (feature.status[0]) {
    ImGui::Spacing();
    coloured_text(feature.needs_attention ? colour(theme.warn) : muted, feature.status);
  }
  if (!provider || !provider->diagnostic_count || !provider->diagnostic_get) return;
  const int n = provider->diagnostic_count(provider->user, feature.package_id, feature.id);
  if (n <= 0) return;
  ImGui::Spacing();
  coloured_text(colour(theme.primary), tr("Validation"));
  ImGui::Separator();
  for (int i = 0; i < n; ++i) {
    ZazuroLauncherCModDiagnostic d;
    std::memset(&d, 0, sizeof d);
    if (!provider->diagnostic_get(provider->user, feature.package_id, feature.id, i, &d)) continue;
    ImGui::PushID(i);
    // Severity 2 alone gets the warning colour; other levels are muted.
    coloured_text(d.severity == 2 ? colour(theme.warn) : muted, d.message);
    if (d.resource[0]) ImGui::TextColored(muted, tr("Resource: %s"), d.resource);
    if (d.other_feature[0])
      ImGui::TextColored(muted, tr("Also involved: %s%s%s"), d.other_package, d.other_package[0] ? " / " : "",
                         d.other_feature);
    ImGui::PopID();
  }
}

// Draws the editor that fits the option's kind and hands a changed value to the provider at once.
// The editors work on a text copy, so each kind is sent back as text through the same
// feature_set_option call.
void draw_mod_feature_option(LauncherModel *model, const ZazuroLauncherCModFeature &feature,
                             const ZazuroLauncherCModOption &option) {
  if (!model || !model->mod_provider) return;
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  ImGui::PushID(option.id);
  char edit[128];
  launcher_text::copy_bounded(edit, sizeof edit, option.value, sizeof option.value);
  const bool locked = option.locked != 0;
  if (locked) ImGui::BeginDisabled();
  bool changed = false;
  switch (option.kind) {
    case kZazuroLauncherOptionText:
      changed = draw_mod_text_option(option, edit, sizeof edit);
      break;
    case kZazuroLauncherOptionChoice:
      changed = draw_choice_option(p, feature, option, edit, sizeof edit);
      break;
    case kZazuroLauncherOptionBoolean: {
      // Only the exact text "true" counts as on; "True" or "1" shows as off. A click writes "true"
      // or "false".
      bool on = !std::strcmp(option.value, "true");
      if (ImGui::Checkbox(option.label, &on)) {
        launcher_text::copy_text(edit, on ? "true" : "false");
        changed = true;
      }
      break;
    }
    // Kinds not named above are edited as integers.
    default:
      changed = draw_mod_integer_option(option, edit, sizeof edit);
      break;
  }
  // The flag lets the help appear on a locked option too, as ImGui otherwise reports disabled
  // items as not hovered.
  if (option.help[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", option.help);
  if (locked) ImGui::EndDisabled();
  // A locked option is never written, whatever its editor returned. An accepted value is not kept
  // here; the next frame reads it back from the provider.
  if (!locked && changed && !p->feature_set_option(p->user, feature.package_id, feature.id, option.id, edit))
    mod_note_error(model);
  ImGui::PopID();
}

void draw_mod_features(LauncherModel *model, const LauncherTheme &theme) {
  // The drawing helpers above use the model and its provider calls without checking them, so they
  // depend on this test.
  if (!model || !mod_provider_has_features(model->mod_provider)) return;
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  const int count = p->feature_count(p->user);
  draw_toolbar(model, theme);
  if (count > 0) {
    // The selection can outlast the feature it pointed to. With index 4 selected and 4 features
    // left it moves to 3, the last valid index; with none left it returns to 0.
    if (model->mod_selected_feature >= count) model->mod_selected_feature = count - 1;
  } else {
    model->mod_selected_feature = 0;
  }
  draw_list(model, theme, count);
  ImGui::SameLine();
  draw_detail(model, theme, count);
}
