/*
 * Lets the user choose a path and hands it on according to what it was asked for. A request tries
 * the desktop's own dialog first; when that gives no answer, the shared g_rom_picker state is
 * reset and a browser drawn with ImGui works on it over the following frames. Both routes end in
 * apply_builtin_picker_selection, which goes by the stored kind, so the kind has to be in place
 * before that call. Disc and callback requests also depend on g_disc_slot_target,
 * g_picker_callback and g_picker_folder, which sit outside the picker and are not touched by its
 * reset.
 */
#include "launcher/window/ui/file_browser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/entry/launcher_entry.h"
#include "launcher/files/file_listing.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_discs.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/row_services.h"

BuiltinPicker g_rom_picker;
PickerCallback g_picker_callback;
uint8_t g_picker_folder = 0;
char g_pick_buf[512];
int32_t g_disc_slot_target = -1;
const char *const kBiosPatterns[2] = {"*.bin", "*.rom"};

namespace {

namespace fs = std::filesystem;

constexpr int kHighlight = 7, kMuted = 12, kWarn = 14;
// The same id has to reach IsPopupOpen, OpenPopup and BeginPopupModal, or the popup opened is not
// the one drawn.
constexpr const char *kPopupId = "##builtin_picker";

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

// The error_code form reports failure as false instead of throwing, so a null, empty, missing or
// unreachable path simply counts as no file. Links are followed.
bool is_file(const char *path) {
  std::error_code ec;
  return path && path[0] && fs::is_regular_file(path, ec);
}

bool is_folder(const char *path) {
  std::error_code ec;
  return path && path[0] && fs::is_directory(path, ec);
}

std::string working_folder() {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  return ec ? std::string(".") : p.string();
}

// The flag is not cleared when a pick ends here, so it counts only together with the callback
// kind; a later game or BIOS pick still asks for a file.
bool folder_mode() { return g_rom_picker.kind == kPickCallback && g_picker_folder; }

// The first start point of the kind's rules; may be a file, a folder or "".
std::string start_point(const LauncherModel *model, int32_t kind) {
  // A path remembered for this kind comes first if its file still exists; a stale one falls
  // through to the general places below.
  if (model) {
    if (kind == kPickBios && is_file(model->settings.bios_path)) return model->settings.bios_path;
    if (kind == kPickToolchain && is_file(model->toolchain_archive)) return model->toolchain_archive;
    if (kind == kPickGame && is_file(model->rom_path)) return model->rom_path;
  }
  if (kind == kPickGame) {
    const char *hint = std::getenv("ZAZURO_DISC_HINT");
    if (is_file(hint)) return hint;
  }
  // Callback picks stop here. Disc picks have no rule of their own and go on to the image's
  // folder, then HOME.
  if (kind == kPickCallback) return working_folder();
  if (const char *image = std::getenv("ZAZURO_APPIMAGE_PATH"); image && image[0]) {
    const std::string folder = listing_parent(image);
    if (is_folder(folder.c_str())) return folder;
  }
  // HOME is returned unchecked; open_builtin_file_picker falls back to the working folder when it
  // is not a directory.
  if (const char *home = std::getenv("HOME"); home && home[0]) return home;
  return working_folder();
}

// CloseCurrentPopup acts on whichever popup is being drawn, so an embedded browser must pass false
// or it could close the dialog around it.
void close_browser(bool in_popup) {
  g_rom_picker.open = 0;
  if (in_popup) ImGui::CloseCurrentPopup();
}

// Does not test the folder: the next listing attempt reports one that cannot be opened. The
// selection and message belonged to the old folder, so both go.
void enter_folder(const std::string &folder) {
  launcher_text::copy_text(g_rom_picker.directory, folder.c_str());
  g_rom_picker.selected[0] = 0;
  g_rom_picker.message[0] = 0;
}

void set_message(const char *text) { launcher_text::copy_text(g_rom_picker.message, tr(text)); }

// The text comes back untranslated because set_message runs it through tr.
const char *refusal_message(int32_t kind) {
  if (kind == kPickBios) return "Select an existing BIOS image (.bin / .rom).";
  if (kind == kPickToolchain) return "Select an existing toolchain .zip archive.";
  return "Select an existing file matching this game's file types.";
}

// Set when a folder was entered from the keyboard or a pad: the entry that
// had the focus is gone, so the new listing's first row takes it.
bool s_focus_first_row = false;

void draw_listing(const std::vector<ListedEntry> &entries) {
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, 300.0f), true);
  // Has to come before the rows, since ImGui gives the focus to the first suitable item submitted
  // after the request.
  if (s_focus_first_row) {
    s_focus_first_row = false;
    ImGui::NavInitWindow(ImGui::GetCurrentWindow(), true);
  }
  const std::string folder_tag = tr("[Folder] ");
  // Remembered in the loop and acted on after EndChild, so the selection that the rows are
  // compared with does not change halfway through them.
  const ListedEntry *clicked = nullptr;
  std::string label;
  // Only the rows in view are submitted, so a huge folder costs what a
  // screenful does beyond its reading.
  ImGuiListClipper clipper;
  clipper.Begin(int(entries.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
      const ListedEntry &e = entries[size_t(i)];
      label.clear();
      if (e.is_dir) label += folder_tag;
      label += e.name;
      // ImGui hides what follows "##" but hashes it into the id, so a row of the same name in
      // another folder has a different id: "game.iso" in "/d" becomes "game.iso##/d/game.iso".
      label += "##";
      label += e.path;
      // Compared with the file field's text, so typing the full path of a listed file highlights
      // its row too.
      const bool selected = !e.is_dir && e.path == g_rom_picker.selected;
      if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) clicked = &e;
    }
  }
  clipper.End();
  ImGui::EndChild();
  if (!clicked) return;
  if (clicked->is_dir) {
    // The navigation cursor shows only while the keyboard or a pad drives.
    s_focus_first_row = !GImGui->NavDisableHighlight;
    enter_folder(clicked->path);
  } else {
    // A click on a file just fills the file field; nothing is applied until the accept button is
    // pressed.
    launcher_text::copy_text(g_rom_picker.selected, clicked->path.c_str());
    g_rom_picker.message[0] = 0;
  }
}

}  // namespace

void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embedded) {
  request_file_picker(model, kPickGame, title, patterns, count, filter_label, embedded);
}

void request_file_picker(LauncherModel *model, int32_t kind, const char *title, const char *const *patterns,
                         int count, const char *filter_label, bool embedded) {
  if (launcher_native_file_picker_available()) {
    // 1 means g_pick_buf holds a path and 0 ends the request; any other result falls through to
    // the built-in browser.
    const int got = launcher_try_pick_file(title, patterns, count, filter_label, g_pick_buf, sizeof g_pick_buf);
    if (got == 0) return;  // cancelled, or refused by the dialog with its own message
    if (got == 1) {
      // The kind is the one picker field that apply_builtin_picker_selection reads, so the rest
      // needs no reset on this route.
      g_rom_picker.kind = kind;
      apply_builtin_picker_selection(model, g_pick_buf);
      return;
    }
  }
  open_builtin_file_picker(model, kind, title, patterns, count, filter_label, embedded);
}

void request_bios_picker(LauncherModel *model, const char *title, bool embedded) {
  // The 2 must match the length of kBiosPatterns, which the callee cannot tell from a pointer.
  request_file_picker(model, kPickBios, title, kBiosPatterns, 2, "BIOS image (.bin .rom)", embedded);
}

void open_builtin_file_picker(LauncherModel *model, int32_t kind, const char *title, const char *const *patterns,
                              int count, const char *filter_label, bool embedded) {
  BuiltinPicker &p = g_rom_picker;
  // Drops the last request's folder, selection, message and patterns. The callback and disc slot
  // are separate globals and survive, which a request of those kinds relies on.
  p = BuiltinPicker{};
  p.open = 1;
  p.embedded = embedded ? 1 : 0;
  p.kind = kind;
  // A caller's title is used as it stands; the fallbacks are translated here. Disc and callback
  // picks without a title get the game heading.
  const char *heading = title && title[0]                ? title
                        : kind == kPickBios              ? tr("Select BIOS file")
                        : kind == kPickToolchain         ? tr("Select toolchain zip")
                                                         : tr("Select game file");
  launcher_text::copy_text(p.title, heading);
  // Copied, because the browser reads the patterns in later frames, when the caller's array may be
  // gone. A null array leaves the list empty, and null entries are skipped.
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) p.patterns.emplace_back(patterns[i]);
  if (filter_label) p.filter_label = filter_label;

  std::string start = start_point(model, kind);
  if (is_file(start.c_str())) {
    // A remembered file is offered again, inside the folder that holds it.
    std::error_code ec;
    // A bare "game.iso" names no folder, while its absolute form "/d/game.iso" does. On an error
    // the path stays as it was.
    const fs::path full = fs::absolute(start, ec);
    if (!ec) start = full.string();
    launcher_text::copy_text(p.selected, start.c_str());
    start = listing_parent(start);
  }
  if (!is_folder(start.c_str())) start = working_folder();
  launcher_text::copy_text(p.directory, start.c_str());
  p.focus_file = 1;
}

void apply_builtin_picker_selection(LauncherModel *model, const char *path) {
  if (!model || !path) return;
  switch (g_rom_picker.kind) {
    case kPickGame:
      launcher_model_set_rom(model, path);
      break;
    case kPickBios:
      launcher_model_request_bios_path(model, path);
      break;
    case kPickToolchain:
      launcher_text::copy_text(model->toolchain_archive, path);
      model->job_error[0] = 0;
      break;
    case kPickDisc:
      // A negative slot means no disc is waiting and the path is dropped. The slot is spent either
      // way, so the next disc pick has to set it again.
      if (g_disc_slot_target >= 0) launcher_model_set_disc_path(model, g_disc_slot_target, path);
      g_disc_slot_target = -1;
      break;
    case kPickCallback: {
      // Taken out first: the callback may well ask for another path.
      PickerCallback callback = std::move(g_picker_callback);
      // A moved-from std::function has an unspecified value, so it is emptied explicitly. Doing
      // that after the call would wipe a callback the running one had just installed.
      g_picker_callback = nullptr;
      if (callback) callback(path);
      break;
    }
    default:
      break;
  }
}

bool builtin_picker_matches(const char *path) { return builtin_name_matches(path, g_rom_picker.patterns); }

// Up, Home and the folder field act before the listing is read, so their change shows in the same
// frame; a folder clicked in the listing shows in the next.
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool in_popup) {
  BuiltinPicker &p = g_rom_picker;
  if (!p.open) return;
  ImGui::TextColored(col(theme, kHighlight), "%s", p.title);
  ImGui::TextColored(col(theme, kMuted), "%s", tr("Built-in browser (no desktop file-picker service required)"));
  // The translated text is the format string, so a translation has to keep its single %s.
  if (!p.filter_label.empty()) ImGui::TextColored(col(theme, kMuted), tr("Showing: %s"), p.filter_label.c_str());
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500.0f);
  // ImGui writes edits into p.directory as they are typed, so the listing follows the typing;
  // Enter just settles the message.
  if (ImGui::InputText("##builtin_picker_directory", p.directory, sizeof p.directory,
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    if (is_folder(p.directory))
      p.message[0] = 0;
    else
      set_message("That folder does not exist or cannot be opened.");
  }
  if (ImGui::Button(tr("Up"), ImVec2(82.0f, 30.0f)) && p.directory[0]) enter_folder(listing_parent(p.directory));
  ImGui::SameLine();
  if (ImGui::Button(tr("Home"), ImVec2(82.0f, 30.0f))) {
    if (const char *home = std::getenv("HOME")) enter_folder(home);
  }

  // Read again whenever the folder changes on disk; a folder of thousands
  // of files takes longer to read than a frame lasts.
  static FolderListingCache listing;
  bool opened = false;
  const std::vector<ListedEntry> &entries = listing.get(p.directory, p.patterns, folder_mode(), &opened);
  // A message already on show is kept, so a refusal is not overwritten by the listing's failure
  // one frame later.
  if (!opened && !p.message[0]) set_message("Unable to open this folder.");
  draw_listing(entries);

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr("File"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500.0f);
  // Done once per opening, as repeating it would pin the focus here. The call applies to the next
  // widget, so it must stay directly before the InputText.
  if (p.focus_file) {
    ImGui::SetKeyboardFocusHere();
    p.focus_file = 0;
  }
  ImGui::InputText("##builtin_picker_selected", p.selected, sizeof p.selected);
  if (p.message[0]) ImGui::TextColored(col(theme, kWarn), "%s", p.message);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  const ImVec2 accept_size(180.0f, 34.0f);
  if (folder_mode()) {
    if (ImGui::Button(tr("Use this folder"), accept_size) && is_folder(p.directory)) {
      // Applied from a copy, as the code called may rewrite p.directory while it still reads its
      // argument.
      const std::string chosen = p.directory;
      apply_builtin_picker_selection(model, chosen.c_str());
      close_browser(in_popup);
    }
  } else if (ImGui::Button(tr("Use selected file"), accept_size)) {
    // The field can be typed into, so existence and file type are tested here whatever the listing
    // filtered out.
    if (is_file(p.selected) && builtin_picker_matches(p.selected)) {
      const std::string chosen = p.selected;
      apply_builtin_picker_selection(model, chosen.c_str());
      close_browser(in_popup);
    } else {
      set_message(refusal_message(p.kind));
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(110.0f, 34.0f))) {
    // Without this, the cancelled request's callback would stay behind for a later callback pick
    // to call.
    g_picker_callback = nullptr;
    close_browser(in_popup);
  }
}

void draw_builtin_rom_picker_popup(LauncherModel *model, const LauncherTheme &theme) {
  const bool wanted = g_rom_picker.open && !g_rom_picker.embedded;
  // Opened at the same id-stack level as BeginPopupModal below, which ImGui needs for the two ids
  // to match.
  if (wanted && !ImGui::IsPopupOpen(kPopupId)) ImGui::OpenPopup(kPopupId);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Fixed width for the 500-wide fields with their labels; the height
  // follows the content.
  ImGui::SetNextWindowSize(ImVec2(640.0f, 0.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (!ImGui::BeginPopupModal(kPopupId, nullptr, flags)) return;
  // When the browser was closed or made embedded elsewhere while the popup was up, the popup
  // closes itself here.
  if (wanted)
    draw_builtin_rom_picker_contents(model, theme, true);
  else
    ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
