// The Mods page: the ROM patch box, the packages that failed to load, the
// two tabs and the installed-packages tab with its detail pane, and the
// install queue that puts a progress modal on screen before a slow install.
// Every read and change goes through the model's provider table.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_patch.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/launcher_cta.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_rows.h"
#include "launcher/window/ui/mods_view.h"

namespace {

// Draws the Mods page in immediate mode and carries user actions back into the model or the
// provider's callbacks. draw_mods_page is the entry: it lays out the sections and polls the
// install queue last. The package list and the detail pane are tied by one index,
// mod_selected_package, and both follow mod_search; records are fetched again on each draw.
// Failures land in mod_status, which the packages tab shows beside the search field. An install
// passes from mod_install_request through s_install to mod_install_poll, which must be called on
// later frames for it to run.
const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 rgba(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

bool has_text(const char *s) { return s && s[0]; }

const char *const kPatchPatterns[] = {"*.ips", "*.ips32", "*.bps"};

// The bordered panes of the page are layout, not navigation levels: the
// cursor moves between their widgets as if they sat in the page itself.
constexpr ImGuiWindowFlags kPaneFlags = ImGuiWindowFlags_NavFlattened;

void set_status(LauncherModel *model, const char *text) {
  launcher_text::copy_bounded(model->mod_status, sizeof model->mod_status, text, sizeof model->mod_status - 1);
}

// ---- ROM patch box ------------------------------------------------------------

void draw_rom_patch_box(LauncherModel *model, const LauncherTheme &t) {
  ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true, kPaneFlags);
  eyebrow(tr("ROM PATCH"));
  const float avail = ImGui::GetContentRegionAvail().x;
  // A local copy for the checkbox. The toggle decides the real state, and the next frame reads it
  // back from the settings, so a refused toggle shows as unchecked again.
  bool on = model->settings.rom_patch_enabled != 0;
  if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(model);
  // Reserves the two button widths and the gap, 95 + 70 + 8 = 173: with 600 available, Browse
  // starts at 427.
  ImGui::SameLine(avail - 95.0f - 70.0f - 8.0f);
  if (ImGui::Button(tr("Browse..."), ImVec2(95.0f, 28.0f))) {
    // The 3 is the length of kPatchPatterns and must change with it. The callback holds a bare
    // model pointer, so the model has to outlive the picker's use of it.
    pick_path(model, tr("Select ROM patch"), kPatchPatterns, 3, tr("ROM patches"), false,
              [model](const char *path) { launcher_model_set_rom_patch(model, path); });
  }
  ImGui::SameLine(0.0f, 8.0f);
  const char *path = model->settings.rom_patch_path;
  ImGui::BeginDisabled(!path[0]);
  if (ImGui::Button(tr("Clear"), ImVec2(70.0f, 28.0f))) launcher_model_clear_rom_patch(model);
  ImGui::EndDisabled();

  if (path[0]) {
    char shown[384];
    // Shortened for display only; the tooltip below gives the whole path.
    elide_left(path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(rgba(t.text_muted), "%s", shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  } else {
    ImGui::TextColored(rgba(t.text_muted), "%s", tr("No patch selected"));
  }
  if (model->rom_patch_note[0]) ImGui::TextWrapped("%s", model->rom_patch_note);
  if (model->patch_message[0]) ImGui::TextColored(rgba(t.primary), "%s", model->patch_message);
  ImGui::EndChild();
  if (model->mod_provider) ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

// ---- Load failures --------------------------------------------------------------

void draw_load_failures(const ZazuroLauncherCModProvider *p, const LauncherTheme &t) {
  // Both callbacks are optional for a provider. Without either one, or with a count of zero, the
  // section and its separator take no space.
  if (!p->load_failure_count || !p->load_failure_get) return;
  const int count = p->load_failure_count(p->user);
  if (count <= 0) return;
  char header[128];
  // The translated text is used as a format string, so each translation must keep exactly one %d.
  std::snprintf(header, sizeof header,
                tr(count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), count);
  // The count is in the label; the id stays put when it changes.
  char label[160];
  std::snprintf(label, sizeof label, "%s###mod_load_failures", header);
  if (ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextColored(rgba(t.text_muted), "%s",
                       tr("These are not installed. Fix the manifest and restart, or run: psxmod validate <path>"));
    for (int i = 0; i < count; i++) {
      ZazuroLauncherCModDiagnostic row{};
      // A row the provider can't deliver is skipped, while the header still gives the full count.
      if (!p->load_failure_get(p->user, i, &row)) continue;
      ImGui::TextColored(rgba(t.warn), "%s", row.message);
      if (row.resource[0]) ImGui::TextWrapped("%s", row.resource);
    }
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
}

// ---- Installed packages ---------------------------------------------------------

void draw_install_button(LauncherModel *model, const ZazuroLauncherCModProvider *p) {
  const char *extension = mod_archive_extension(p);
  char label[96];
  // The extension carries its own dot: ".psxmod" gives the label "Install .psxmod" and the pattern
  // "*.psxmod".
  std::snprintf(label, sizeof label, "%s %s", tr("Install"), extension);
  char pattern[72];
  std::snprintf(pattern, sizeof pattern, "*%s", extension);
  const char *const patterns[] = {pattern};
  if (ImGui::Button(label)) {
    char path[1024] = "";
    if (launcher_pick_file(tr("Install Mod Package"), patterns, 1, mod_archive_filter_label(p), path, sizeof path) &&
        path[0])
      mod_install_request(model, path);
  }
}

void draw_package_list(LauncherModel *model, const ZazuroLauncherCModProvider *p, bool features_own,
                       const LauncherTheme &t) {
  // Fixed width, and a height of 0 that takes the rest of the page.
  ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true, kPaneFlags);
  const int count = p->package_count(p->user);
  int shown = 0;
  for (int i = 0; i < count; i++) {
    // Zeroed for each row, so a field the provider leaves alone reads as empty and not as the
    // previous package's text.
    ZazuroLauncherCModPackage rec{};
    if (!p->package_get(p->user, i, &rec)) continue;
    if (!mod_text_matches(model->mod_search, rec)) continue;
    shown++;
    char label[256];
    // When features carry the enable switches, a package has no on/off state of its own to show.
    if (features_own)
      std::snprintf(label, sizeof label, "%s\n%s", rec.name, rec.version);
    else
      std::snprintf(label, sizeof label, "%s\n%s  %s", rec.name, rec.version,
                    tr(rec.enabled ? "[enabled]" : "[disabled]"));
    ImGui::PushID(i);
    if (ImGui::Selectable(label, i == model->mod_selected_package, 0, ImVec2(0.0f, 52.0f)))
      model->mod_selected_package = i;
    if (rec.needs_attention) ImGui::TextColored(rgba(t.warn), "%s", rec.status);
    ImGui::PopID();
  }
  if (shown == 0) ImGui::TextColored(rgba(t.text_muted), "%s", tr("No matching packages."));
  ImGui::EndChild();
}

// The combo's item text, as the provider names the choice.
const char *choice_text(const ZazuroLauncherCModChoice &c) { return c.label[0] ? c.label : c.value; }

// One option of a package (providers whose packages own their options).
// True when the editor reported a new value in `value`.
bool draw_package_option_editor(const ZazuroLauncherCModProvider *p, const char *package_id,
                                const ZazuroLauncherCModOption &opt, char (&value)[128]) {
  // `value` goes both ways: it holds the current value on entry, and the new one when the function
  // returns true. The array reference keeps sizeof at the full 128 bytes.
  switch (opt.kind) {
    case kZazuroLauncherOptionText:
      return draw_mod_text_option(opt, value, sizeof value);
    case kZazuroLauncherOptionChoice: {
      std::vector<ZazuroLauncherCModChoice> choices;
      // Without choice_get the list stays empty and the combo shows the raw value. Entries that
      // fail to load are dropped, so later indexes refer to this vector and not to the provider's
      // numbering.
      for (int j = 0; p->choice_get && j < opt.choice_count; j++) {
        ZazuroLauncherCModChoice c{};
        if (p->choice_get(p->user, package_id, opt.id, j, &c)) choices.push_back(c);
      }
      // Stays on the raw value when no choice matches it, so a stored value the package no longer
      // offers is still visible.
      const char *preview = value;
      for (const auto &c : choices)
        if (!std::strcmp(c.value, value)) {
          preview = choice_text(c);
          break;
        }
      ImGui::TextUnformatted(opt.label);
      // The same column and width as option_label uses in mod_widgets.cpp, so that combos line up
      // with text and integer fields.
      ImGui::SameLine(260.0f);
      ImGui::SetNextItemWidth(230.0f);
      bool changed = false;
      if (ImGui::BeginCombo("##choice", preview)) {
        for (size_t j = 0; j < choices.size(); j++) {
          const bool current = !std::strcmp(choices[j].value, value);
          ImGui::PushID(int(j));
          if (ImGui::Selectable(choice_text(choices[j]), current)) {
            launcher_text::copy_text(value, choices[j].value);
            // Picking the entry that is already current also counts as a change and is sent to the
            // provider again.
            changed = true;
          }
          if (current) ImGui::SetItemDefaultFocus();
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      return changed;
    }
    case kZazuroLauncherOptionBoolean: {
      // Exactly "true" is on; any other text, such as "1" or an empty value, shows as off.
      bool on = !std::strcmp(value, "true");
      if (!ImGui::Checkbox(opt.label, &on)) return false;
      launcher_text::copy_text(value, on ? "true" : "false");
      return true;
    }
    // Kinds not listed above are edited as integers.
    default:
      return draw_mod_integer_option(opt, value, sizeof value);
  }
}

void draw_package_options(LauncherModel *model, const ZazuroLauncherCModProvider *p,
                          const ZazuroLauncherCModPackage &pkg, const LauncherTheme &t) {
  if (!p->option_get) return;
  std::string previous_group;
  bool first = true;
  for (int i = 0; i < pkg.option_count; i++) {
    ZazuroLauncherCModOption opt{};
    if (!p->option_get(p->user, pkg.id, i, &opt)) continue;
    if (model->mod_search[0]) {
      // The search sees the option through a package-shaped record: its
      // label as the name, its help and group as the description.
      ZazuroLauncherCModPackage probe = pkg;
      launcher_text::copy_text(probe.name, opt.label);
      launcher_text::copy_text(probe.description, (std::string(opt.help) + " " + opt.group).c_str());
      if (!mod_text_matches(model->mod_search, probe)) continue;
    }
    // Groups are formed from neighbours, not sorted: options in groups A, A, B, A give three
    // headings. `first` is needed because an unnamed first group equals the empty previous_group
    // and would otherwise get no "General" heading.
    if (first || previous_group != opt.group) {
      ImGui::Spacing();
      ImGui::TextColored(rgba(t.primary), "%s", opt.group[0] ? opt.group : tr("General"));
      ImGui::Separator();
      previous_group = opt.group;
      first = false;
    }
    // The editors use fixed labels such as "##text" and "##choice". This scope gives each option
    // its own widget id, which mod_widgets.cpp also uses as the key of its edit state.
    ImGui::PushID(opt.id);
    char value[128];
    launcher_text::copy_text(value, opt.value);
    const bool changed = draw_package_option_editor(p, pkg.id, opt, value);
    // Tests the last widget the editor submitted, so it has to come before any other item is
    // drawn.
    if (opt.help[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", opt.help);
    // A provider without set_option counts as a failed change. The edited copy is then dropped,
    // since the next frame reads the option again.
    if (changed && (!p->set_option || !p->set_option(p->user, pkg.id, opt.id, value))) mod_note_error(model);
    ImGui::PopID();
  }
}

// Calls version_count, version_get and select without checking them; the caller must have done so.
void draw_version_combo(LauncherModel *model, const ZazuroLauncherCModProvider *p,
                        const ZazuroLauncherCModPackage &pkg) {
  ImGui::SetNextItemWidth(170.0f);
  // A closed combo returns false, and EndCombo may be called only after true, hence the early
  // return.
  if (!ImGui::BeginCombo("##mod_version", pkg.version)) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
    return;
  }
  const int count = p->version_count(p->user, pkg.id);
  for (int i = 0; i < count; i++) {
    ZazuroLauncherCModVersion v{};
    if (!p->version_get(p->user, pkg.id, i, &v)) continue;
    ImGui::PushID(i);
    // The && order matters: select runs only on a click, and only its failure is noted.
    if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user, pkg.id, v.version))
      mod_note_error(model);
    if (v.selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// Draws both the button and its dialog. They must stay in the same id scope, because the popup is
// found by the title hashed with that scope, and the function must run on each frame while the
// dialog is open.
void draw_remove_modal(LauncherModel *model, const ZazuroLauncherCModProvider *p,
                       const ZazuroLauncherCModPackage &pkg) {
  const char *title = tr("Remove mod package?");
  if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup(title);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Also a translated format string: both %s must stay, name first and version second.
  ImGui::Text(tr("Remove %s %s from this installation?"), pkg.name, pkg.version);
  if (ImGui::Button(tr("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button(tr("Remove"), ImVec2(110.0f, 0.0f))) {
    if (p->remove && p->remove(p->user, pkg.id, pkg.version)) {
      // Keeps the index inside a list that lost a row: removing entry 3 of 0 to 3 selects 2, the
      // new last one. At 0 it stays where it is.
      if (model->mod_selected_package > 0) model->mod_selected_package--;
    } else {
      mod_note_error(model);
    }
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_package_detail(LauncherModel *model, const ZazuroLauncherCModProvider *p, bool features_own,
                         const LauncherTheme &t) {
  ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true, kPaneFlags);
  ZazuroLauncherCModPackage pkg{};
  // The index is not clamped on this page. The provider has to refuse one that doesn't exist, as
  // with an empty list, and the hint is shown instead.
  if (!p->package_get(p->user, model->mod_selected_package, &pkg)) {
    ImGui::TextColored(rgba(t.text_muted), "%s", tr("Install or select a package to configure it."));
    // ImGui wants EndChild after each BeginChild, so the early return needs its own.
    ImGui::EndChild();
    return;
  }
  ImGui::TextColored(rgba(t.accent), "%s", pkg.name);
  ImGui::SameLine();
  ImGui::TextColored(rgba(t.text_muted), "%s", pkg.version);
  if (pkg.author[0]) draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, t);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  if (pkg.source_url[0]) {
    ImGui::TextColored(rgba(t.text_muted), "%s", tr("Source: "));
    ImGui::SameLine(0.0f, 0.0f);
    setup_url_link(pkg.source_label[0] ? pkg.source_label : tr("Project page"), pkg.source_url);
  }
  if (pkg.license[0]) {
    char license[96];
    std::snprintf(license, sizeof license, tr("License: %s"), pkg.license);
    ImGui::TextColored(rgba(t.text_muted), "%s", license);
  }
  ImGui::Spacing();

  // The enable switch, the version combo and Remove share a row; with the
  // switch gone (features own it) the row starts at the combo.
  bool row_started = false;
  if (!features_own) {
    bool on = pkg.enabled != 0;
    // `on` already holds the new state here. If the provider refuses it or has no enable callback,
    // the error is noted and the next frame draws the box from pkg.enabled again.
    if (ImGui::Checkbox(tr("Enabled"), &on) && (!p->enable || !p->enable(p->user, pkg.id, on ? 1 : 0)))
      mod_note_error(model);
    row_started = true;
  }
  // One version leaves nothing to choose, so the combo needs at least two. This test is also what
  // lets draw_version_combo call the three callbacks directly.
  if (p->version_count && p->version_get && p->select && p->version_count(p->user, pkg.id) >= 2) {
    if (row_started) ImGui::SameLine();
    draw_version_combo(model, p, pkg);
    row_started = true;
  }
  if (pkg.removable) {
    if (row_started) ImGui::SameLine();
    draw_remove_modal(model, p, pkg);
  }
  ImGui::Separator();
  if (!features_own && pkg.option_count > 0) draw_package_options(model, p, pkg, t);
  ImGui::EndChild();
}

void draw_packages_tab(LauncherModel *model, const ZazuroLauncherCModProvider *p, const LauncherTheme &t) {
  // The list and the detail pane call these two callbacks unchecked.
  if (!p->package_count || !p->package_get) return;
  const bool features_own = mod_provider_has_features(p);
  draw_install_button(model, p);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300.0f);
  ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), model->mod_search,
                           sizeof model->mod_search);
  if (model->mod_status[0]) {
    ImGui::SameLine();
    ImGui::TextColored(rgba(t.warn), "%s", model->mod_status);
  }
  ImGui::Spacing();
  // The list goes first, so a click in it changes the index before the detail pane reads it in the
  // same frame.
  draw_package_list(model, p, features_own, t);
  ImGui::SameLine();
  draw_package_detail(model, p, features_own, t);
}

// ---- Install queue --------------------------------------------------------------

// One install at a time. The path waits until the progress modal has been
// on screen for a whole frame, so the user sees it before the main thread
// blocks in the provider.
struct InstallQueue {
  const LauncherModel *model = nullptr;  // null: nothing queued
  // An own copy, since the caller's buffer may be gone by the time the install runs.
  std::string path;
  int shown_frame = -1;  // the first frame the modal was visible in
};
InstallQueue s_install;

// Blocks until the provider returns, and reads s_install.path, so the queue must not be reset
// before it. A missing provider or install callback takes the failure branch.
void run_install(LauncherModel *model) {
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  if (p && p->install && p->install(p->user, s_install.path.c_str()))
    set_status(model, tr("Package installed. Changes apply when you press PLAY."));
  else
    mod_note_error(model);
}

}  // namespace

// Accepts a null provider. The result points into the provider's table or at a literal, so the
// caller must not free it.
const char *mod_archive_extension(const ZazuroLauncherCModProvider *provider) {
  return provider && has_text(provider->archive_extension) ? provider->archive_extension : ".psxmod";
}

const char *mod_archive_filter_label(const ZazuroLauncherCModProvider *provider) {
  return provider && has_text(provider->archive_filter_label) ? provider->archive_filter_label
                                                              : "Pallisk mod package (.psxmod)";
}

// All five callbacks or none: a table with four of them counts as having no features. Callers may
// therefore use any of the five after a true result. It also decides whether enabling and options
// appear on the package itself.
bool mod_provider_has_features(const ZazuroLauncherCModProvider *provider) {
  return provider && provider->feature_count && provider->feature_get && provider->feature_option_get &&
         provider->feature_enable && provider->feature_set_option;
}

void mod_install_request(LauncherModel *model, const char *archive_path) {
  // A request made while another is waiting is dropped without a message, not lined up behind it.
  if (!model || !has_text(archive_path) || s_install.model) return;
  s_install.model = model;
  s_install.path = archive_path;
  s_install.shown_frame = -1;
}

bool mod_install_pending() { return s_install.model != nullptr; }

void mod_install_poll(LauncherModel *model, const LauncherTheme &theme) {
  (void)theme;
  if (!s_install.model) return;
  // Compares addresses and never reads through the stored pointer, since that model may no longer
  // exist.
  if (s_install.model != model) {
    // Queued by a launcher run that has ended: nobody is left to report to.
    s_install = InstallQueue{};
    return;
  }
  const char *title = tr("Installing mod package");
  // Checked on each poll, so the dialog comes back if it was closed while the install still waits.
  if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // Must precede the Begin call. The 0.5 pivot puts the window's middle on the viewport's centre,
  // and Always keeps it there as the content sets its size.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // On false, EndPopup must not be called. The queue is untouched, so the next frame tries again.
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
    return;
  ImGui::Text(tr("Installing %s..."), launcher_text::file_name_part(s_install.path.c_str()));
  const int frame = ImGui::GetFrameCount();
  // If the modal is hidden in frame 10 and drawn in frame 11, shown_frame becomes 11 and the
  // install runs in frame 12, with frame 11's picture still on screen.
  if (s_install.shown_frame >= 0 && frame > s_install.shown_frame) {
    run_install(model);
    // Frees the queue after success and failure alike, so another request can be accepted.
    s_install = InstallQueue{};
    ImGui::CloseCurrentPopup();
  } else if (s_install.shown_frame < 0 && !ImGui::GetCurrentWindow()->Hidden) {
    // A modal sized to its content is measured in a hidden first frame;
    // only a frame it was really drawn in counts.
    s_install.shown_frame = frame;
  }
  ImGui::EndPopup();
}

void draw_mods_page(LauncherModel *model, const LauncherTheme &theme) {
  if (model->rom_patch_offered) draw_rom_patch_box(model, theme);
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  if (p) {
    draw_load_failures(p, theme);
    bool packages = true;
    if (mod_provider_has_features(p)) {
      if (ImGui::RadioButton(tr("Features"), model->mods_tab == 0)) model->mods_tab = 0;
      ImGui::SameLine();
      if (ImGui::RadioButton(tr("Installed packages"), model->mods_tab == 1)) model->mods_tab = 1;
      ImGui::Spacing();
      if (model->mods_tab == 0) {
        draw_mod_features(model, theme);
        packages = false;
      }
    } else {
      // Without features there are no tab buttons, so a leftover 0 is replaced to match what is
      // drawn.
      model->mods_tab = 1;
    }
    if (packages) draw_packages_tab(model, p, theme);
  }
  // Outside the provider test and the tab choice, so a waiting install goes on when the user
  // changes tabs.
  mod_install_poll(model, theme);
}
