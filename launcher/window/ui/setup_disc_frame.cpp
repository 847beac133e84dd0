// The set-up wizard's disc-set frame: every disc of a multi-disc title must
// be located before generation can start, so the frame shows which are and
// offers both a picker per disc and a search beside the one already found.
#include <imgui.h>

#include <cstdio>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_discs.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/file_browser.h"
#include "launcher/window/ui/launcher_cta.h"
#include "launcher/window/ui/launcher_rows.h"

// browse_for_disc passes this list's length as a plain 5 to both pickers, so adding or dropping a
// pattern means changing those two counts and the label below as well.
const char *const kDiscPatterns[5] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car"};
const char *const kDiscFilterLabel = "Disc image (.cue .bin .img .iso .car)";

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

constexpr int kText = 11, kMuted = 12, kOk = 13, kWarn = 14;

constexpr const char *kDiscHelp =
    "Every disc of the set is needed. Accepted dumps are a .cue sheet with its .bin tracks, or an official "
    "re-release image in the .car format. A single-track .bin or .iso cannot be turned into the multitrack "
    "image the game needs. Such dumps usually come from your own discs, read with a disc-ripping tool that "
    "writes a .cue sheet. When a dump has a .cue file, point generation at the .cue, not at the .bin.";

// Tries the native picker first. A result of 0 ends the attempt with nothing changed, 1 applies
// the path left in g_pick_buf, and any other value falls through to the built-in picker, as does
// having no native one.
void browse_for_disc(LauncherModel *model, int i) {
  char title[96];
  std::snprintf(title, sizeof title, tr("Select %s (.cue/.bin/.car)"), launcher_model_disc_label(model, i));
  // Neither the picker calls nor the apply call carries the disc index, so the target slot has to
  // be set before any of them runs.
  g_disc_slot_target = i;
  if (launcher_native_file_picker_available()) {
    const int r = launcher_try_pick_file(title, kDiscPatterns, 5, kDiscFilterLabel, g_pick_buf, sizeof g_pick_buf);
    if (r == 0) return;
    if (r == 1) {
      // The native path never goes through open_builtin_file_picker, so the kind is set by hand
      // before the shared apply step, which is handed only the path.
      g_rom_picker.kind = kPickDisc;
      apply_builtin_picker_selection(model, g_pick_buf);
      return;
    }
  }
  open_builtin_file_picker(model, kPickDisc, title, kDiscPatterns, 5, kDiscFilterLabel, true);
}

}  // namespace

void draw_setup_disc_frame(LauncherModel *model, const LauncherTheme &theme) {
  const int n = launcher_model_disc_count(model), k = launcher_model_discs_ready_count(model);
  // The translated text is itself the format string, so a translation must keep both %d, with the
  // located count first and the total second.
  ImGui::TextColored(col(theme, k == n ? kOk : kWarn), tr("%d of %d located"), k, n);
  ImGui::SameLine();
  ImGui::TextColored(col(theme, kMuted), "%s", tr("- all discs are required."));
  ImGui::SameLine();
  ImGui::TextColored(col(theme, kMuted), "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
    ImGui::TextUnformatted(tr(kDiscHelp));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }

  const ImGuiStyle &style = ImGui::GetStyle();
  // One framed row per disc plus the padding above and below. The child has no scrollbar, so it
  // must be tall enough for all rows: 4 discs at 27 pixels a row with 8 of padding give 4 * 27 +
  // 16 = 124.
  const float height = float(n) * ImGui::GetFrameHeightWithSpacing() + 2.0f * style.WindowPadding.y;
  ImGui::BeginChild("##setup_discs", ImVec2(0, height), true, ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < n; i++) {
    // The rows share the label "Browse"; the pushed index keeps their button ids apart.
    ImGui::PushID(i);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(theme, kText), "%s", launcher_model_disc_label(model, i));
    ImGui::SameLine(72.0f);
    // Leaves 88 pixels for the Browse button and 12 for a gap: with 500 available, the path is
    // shortened to fit 400.
    const float room = ImGui::GetContentRegionAvail().x - 88.0f - 12.0f;
    char cut[192];
    if (launcher_model_disc_ready(model, i)) {
      const char *path = launcher_model_disc_path(model, i);
      ImGui::TextColored(col(theme, kText), "%s", elide_left(path, room, cut, sizeof cut));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    } else if (const char *name = launcher_model_disc_suggested_name(model, i); name[0]) {
      ImGui::TextColored(col(theme, kMuted), "%s", elide_left(name, room, cut, sizeof cut));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Look for a file named:\n%s"), name);
    } else {
      ImGui::TextColored(col(theme, kMuted), "%s", tr("(not selected)"));
    }
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88.0f);
    if (ImGui::Button(tr("Browse"), ImVec2(88.0f, 0.0f))) browse_for_disc(model, i);
    ImGui::PopID();
  }
  ImGui::EndChild();

  const bool none = k == 0, all = k == n;
  // The search needs a located disc to start from and a missing one to look for. In a set of 4 the
  // button works with 1 to 3 located, and is disabled at 0 and at 4.
  ImGui::BeginDisabled(none || all);
  if (ImGui::Button(tr("Find other discs"), ImVec2(150.0f, 28.0f))) {
    // Either outcome is written to job_status, which the media page draws after this frame's rows,
    // so the message shows at once.
    const int found = launcher_model_autofill_sibling_discs(model);
    if (found > 0)
      std::snprintf(model->job_status, sizeof model->job_status, tr("Located %d more disc image(s)."), found);
    else
      launcher_text::copy_text(model->job_status,
                               tr("No sibling disc images found next to the one you picked -- browse for them."));
  }
  ImGui::EndDisabled();
  // A disabled item reports no hover without this flag, and this is the very case in which the
  // hint is needed.
  if (none && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr("Pick one disc first, then this looks for the rest."));
}
