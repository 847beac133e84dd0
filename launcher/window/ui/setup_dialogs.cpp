// The confirmations asked before the expensive jobs: a retail BIOS the
// build does not contain (chosen outside the wizard, or found at PLAY), and
// the two video-cutscene rebuilds. Each stays open while the model's flag
// is raised; every answer is a model operation that lowers it.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "launcher/model/model_setup.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/setup_wizard.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Positions in the theme's colour table, as launcher_theme_color expects them.
constexpr int kMuted = 12, kWarn = 14;

ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

void spacer(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// Opens the dialog while `raised`, centred when it appears; true inside it
// (end it with ImGui::EndPopup). In the frame the flag is found cleared the
// dialog closes and this is false.
bool begin_dialog(const char *title, bool raised) {
  // The title is the popup's id, so the questions need different titles. OpenPopup is called only
  // while the popup is closed, not again in each frame the flag stays raised.
  if (raised && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // Appearing sets the position only in the frame the dialog shows up, so it can be moved
  // afterwards. The pivot of 0.5 puts its middle, not its corner, on the centre.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // The null pointer leaves out the title bar's close box, so the user answers through the
  // buttons. When this is false, EndPopup must not be called.
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return false;
  if (raised) return true;
  // The popup did begin in this frame, so it needs its EndPopup here, before the caller is told to
  // draw nothing.
  ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return false;
}

// The keyboard and pad cursor starts on the answer that changes nothing.
void cancel_button(LauncherModel *model, void (*cancel)(LauncherModel *)) {
  if (ImGui::Button(tr("Cancel"), ImVec2(100.0f, 32.0f))) cancel(model);
  // Applies to the last item, so it has to follow the Cancel button directly.
  ImGui::SetItemDefaultFocus();
}

// Shows the text as given, so callers pass it already translated.
void help_when_hovered(const char *text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// What differs between the two BIOS questions. The drawing code is shared, and the three functions
// are the answers to its three buttons.
struct BiosQuestion {
  const char *title, *text;
  float wrap;
  const char *path_label, *openbios_label;  // "Selected:" / "Selected: OpenBIOS" and kin
  // Borrowed from the model and read while the question is drawn. It must not be null: an empty
  // string is what selects openbios_label.
  const char *path;
  void (*generate)(LauncherModel *);
  void (*openbios)(LauncherModel *);
  void (*cancel)(LauncherModel *);
};

// Draws one BIOS question and runs the answer that was clicked. Each caller passes its own flag as
// `raised`, and the dialog stays until that flag is found lowered.
void draw_bios_question(LauncherModel *m, const LauncherTheme &t, const BiosQuestion &q, bool raised) {
  if (!begin_dialog(q.title, raised)) return;
  // The window sizes itself to its content, so without a wrap position a long paragraph would make
  // the dialog as wide as the whole line.
  ImGui::PushTextWrapPos(q.wrap);
  ImGui::TextUnformatted(q.text);
  spacer(8.0f);
  if (q.path[0]) {
    ImGui::TextColored(col(t, kMuted), "%s", q.path_label);
    ImGui::SameLine();
    ImGui::TextUnformatted(q.path);
  } else {
    ImGui::TextColored(col(t, kMuted), "%s", q.openbios_label);
  }
  // The status line is optional and uses the warning colour through the style, because
  // TextUnformatted takes no colour.
  if (m->bios_status[0]) {
    spacer(6.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, kWarn));
    ImGui::TextUnformatted(m->bios_status);
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  spacer(12.0f);

  // Either way of preparing is enough to generate.
  const bool prepare = m->prepare || m->prepare_to_output;
  // Generating needs a disc that is present, its path and a way to prepare. The same condition
  // decides the button and the help text below.
  const bool can_generate = m->rom_present && m->rom_path[0] && prepare;
  ImGui::BeginDisabled(!can_generate);
  // Checked again: a disabled button can still be activated by id.
  const bool generate = ImGui::Button(tr("Generate & rebuild\xE2\x80\xA6"), ImVec2(200.0f, 32.0f)) && can_generate;
  ImGui::EndDisabled();
  // Names one obstacle at a time. A build that cannot prepare is reported first, even if the disc
  // is missing too, since choosing a disc would not enable the button then.
  if (!can_generate)
    help_when_hovered(prepare ? tr("Select a disc image first")
                              : tr("Generate is unavailable (project/SDK not found).\nLaunch from Harbeck Launcher, "
                                   "or run the game from its source tree (src/current)."));
  ImGui::SameLine();
  const bool openbios = ImGui::Button(tr("Use OpenBIOS"), ImVec2(130.0f, 32.0f));
  ImGui::SameLine();
  cancel_button(m, q.cancel);
  // The answers run after the whole dialog is drawn, so no widget above sees the model change
  // halfway through the frame. The popup itself closes through begin_dialog once the flag is down.
  if (generate) q.generate(m);
  if (openbios) q.openbios(m);
  ImGui::EndPopup();
}

// The OpenBIOS answer of the switch question takes two steps: the pending question is cancelled,
// then an empty path is requested, the same request the "Use OpenBIOS" button of the system panel
// makes.
void switch_to_openbios(LauncherModel *m) {
  launcher_model_bios_confirm_cancel(m);
  launcher_model_request_bios_path(m, "");
}

// What differs between the two rebuild questions. There is no condition on accepting, so the
// accept button is never disabled here.
struct JobQuestion {
  const char *title, *text, *warning, *note, *accept_label;
  float accept_width;
  void (*accept)(LauncherModel *);
  void (*cancel)(LauncherModel *);
};

// Draws the text, then the warning and the note in their own colours, then the two answers. As
// with the BIOS questions, the chosen operation runs last, just before the popup ends.
void draw_job_question(LauncherModel *m, const LauncherTheme &t, const JobQuestion &q, bool raised) {
  if (!begin_dialog(q.title, raised)) return;
  ImGui::PushTextWrapPos(460.0f);
  ImGui::TextUnformatted(q.text);
  spacer(8.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, col(t, kWarn));
  ImGui::TextUnformatted(q.warning);
  ImGui::PopStyleColor();
  spacer(6.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, col(t, kMuted));
  ImGui::TextUnformatted(q.note);
  ImGui::PopStyleColor();
  // Ends the wrapping before the buttons. Pushes and pops have to balance before EndPopup.
  ImGui::PopTextWrapPos();
  spacer(12.0f);
  const bool accept = ImGui::Button(q.accept_label, ImVec2(q.accept_width, 32.0f));
  ImGui::SameLine();
  cancel_button(m, q.cancel);
  if (accept) q.accept(m);
  ImGui::EndPopup();
}

}  // namespace

// Must run every frame, also while no flag is raised, because a dialog whose flag was lowered is
// closed only by the next call to begin_dialog. The questions are built anew each time, so their
// texts and paths are current.
void draw_setup_dialogs(LauncherModel *model, const LauncherTheme &theme) {
  // The initialisers go by position, so they have to follow the order of the struct's fields.
  const BiosQuestion switch_bios{
      tr("Switch BIOS?"),
      tr("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
         "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 "
         "use Use OpenBIOS instead."),
      420.0f,
      tr("Selected:"),
      tr("Selected: OpenBIOS"),
      model->bios_pending_path,
      launcher_model_bios_confirm_accept,
      switch_to_openbios,
      launcher_model_bios_confirm_cancel};
  draw_bios_question(model, theme, switch_bios, model->bios_confirm_open);

  // Same dialog for the BIOS already in the settings: the path shown is the current selection, not
  // a pending one, and the answers are the operations of the PLAY prompt.
  const BiosQuestion play_bios{
      tr("BIOS not ready to Play"),
      tr("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
         "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection."),
      440.0f,
      tr("Current selection:"),
      tr("Current selection: OpenBIOS"),
      model->settings.bios_path,
      launcher_model_bios_play_generate,
      launcher_model_bios_play_use_openbios,
      launcher_model_bios_play_cancel};
  draw_bios_question(model, theme, play_bios, model->bios_play_prompt_open);

  // The accept width of 160 belongs to this label. The timing question below has a longer one and
  // uses 180.
  const JobQuestion pgo{
      tr("Optimize FMV Playback?"),
      tr("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
         "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
         "generated C is reused; the setup wizard is not run."),
      tr("Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
         "relaunches."),
      tr("Each peer may run this independently for rollback netplay. Digests must still match."),
      tr("Start training"),
      160.0f,
      launcher_model_pgo_confirm_accept,
      launcher_model_pgo_confirm_cancel};
  draw_job_question(model, theme, pgo, model->pgo_confirm_pending);

  const JobQuestion timing{
      tr("Apply FMV Timing Opt?"),
      tr("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It "
         "does not disable load-delay and does not run PGO training."),
      tr("Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done."),
      tr("Both peers need the same load_charge_batch setting for matching rollback digests."),
      tr("Generate & rebuild"),
      180.0f,
      launcher_model_fmv_timing_confirm_accept,
      launcher_model_fmv_timing_confirm_cancel};
  draw_job_question(model, theme, timing, model->fmv_timing_confirm_pending);
}
