// The row primitives of the settings sections, the choice lists, left-side
// elision of long paths and the path picker that hands its result on.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "launcher/entry/launcher_entry.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/launcher_rows.h"
#include "launcher/window/ui/settings_row_layout.h"

// The combo row compares and returns the `value` fields, not positions, so the order of entries
// affects only what the list looks like.
const SettingsChoice kScaleChoices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const SettingsChoice kFullscreenChoices[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const SettingsChoice kRunAheadChoices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

namespace settings_rows {

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 theme_color(const LauncherTheme &theme, int index) {
  const float *c = launcher_theme_color(theme, index);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

void row_begin(const char *label, const LauncherTheme &theme, float control_w) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_color(theme, 12), "%s", tr(label));
  ImGui::SameLine();
  // With 300 left and a control of 150 the cursor moves 150, and the control ends at the right
  // edge. With 120 left it moves only by space_m, and the control runs past the edge instead of
  // covering the label.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme.space_m, ImGui::GetContentRegionAvail().x - control_w));
}

void row_tooltip(const char *text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(text));
}

bool cycle_row(const char *label, const LauncherTheme &theme, const char *value, float width) {
  row_begin(label, theme, width);
  // The button's text is the current value, and two rows may both show "Off". The label in the id
  // stack keeps their ids apart.
  ImGui::PushID(label);
  const bool clicked = ImGui::Button(tr(value), ImVec2(width, kButtonHeight));
  ImGui::PopID();
  return clicked;
}

bool check_row(const char *label, const LauncherTheme &theme, const char *id, bool on) {
  row_begin(label, theme, ImGui::GetFrameHeight());
  // The checkbox flips only the local copy of `on`, so the caller has to change the setting when
  // this returns true.
  return ImGui::Checkbox(id, &on);
}

}  // namespace settings_rows

using settings_rows::tr;

int settings_combo_row(const char *label, const LauncherTheme &theme, const char *id, const SettingsChoice *choices,
                       int count, int current) {
  settings_rows::row_begin(label, theme, settings_rows::kComboWidth);
  // Stays empty when `current` matches none of the choices.
  const char *preview = "";
  for (int i = 0; i < count; i++)
    if (choices[i].value == current) preview = tr(choices[i].label);
  int chosen = current;
  ImGui::SetNextItemWidth(settings_rows::kComboWidth);
  // EndCombo belongs to an open list only, so it is called inside this branch.
  if (ImGui::BeginCombo(id, preview)) {
    for (int i = 0; i < count; i++)
      if (ImGui::Selectable(tr(choices[i].label), choices[i].value == current)) chosen = choices[i].value;
    ImGui::EndCombo();
  }
  // The same value comes back when nothing was picked, or when the current entry was picked again,
  // so the caller compares it to see a change.
  return chosen;
}

namespace {

bool utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Copies `text` into out, cut to fit `size` bytes at a character boundary.
void copy_whole_chars(const char *text, char *out, size_t size) {
  // As many bytes as fit, then back to the start of a character if the cut falls inside one.
  // `size` must not be 0.
  size_t n = std::min(std::strlen(text), size - 1);
  while (n > 0 && utf8_continuation(static_cast<unsigned char>(text[n]))) n--;
  std::memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

// Tries ever shorter tails of the text behind an ellipsis and takes the first that fits, which
// keeps as much of the end as possible: "saves/a.mcd" becomes "…aves/a.mcd", then "…ves/a.mcd". A
// null text is treated as empty.
const char *elide_left(const char *text, float max_width, char *out, size_t size) {
  if (!out || size == 0) return out;
  static const char kEllipsis[] = "\xE2\x80\xA6";
  if (!text) text = "";
  if (max_width > 0.0f && ImGui::CalcTextSize(text).x <= max_width) {
    copy_whole_chars(text, out, size);
    return out;
  }
  // Each step drops one whole leading character, so a multi-byte sequence
  // is never split; a single character that does not fit leaves "…" alone.
  const size_t len = std::strlen(text);
  // Without any width no tail can fit, so the search is skipped and only the ellipsis is written.
  if (max_width > 0.0f) {
    std::string candidate;
    size_t start = 0;
    while (true) {
      start++;
      while (start < len && utf8_continuation(static_cast<unsigned char>(text[start]))) start++;
      if (start >= len) break;
      candidate.assign(kEllipsis);
      candidate.append(text + start);
      if (ImGui::CalcTextSize(candidate.c_str()).x <= max_width) {
        // The width fits, but the buffer may still be too small, in which case the end is cut as
        // well.
        copy_whole_chars(candidate.c_str(), out, size);
        return out;
      }
    }
  }
  // The ellipsis takes three bytes and the terminator one, so a buffer under 4 bytes ends up
  // empty.
  copy_whole_chars(kEllipsis, out, size);
  return out;
}

// True means that the native picker returned a path and any callback has already run. False covers
// both a cancelled native picker and the built-in one having been opened, so callers cannot read
// it as "cancelled".
bool pick_path(LauncherModel *model, const char *title, const char *const *patterns, int count,
               const char *filter_label, bool folder_mode, PickerCallback callback) {
  if (launcher_native_file_picker_available()) {
    char path[1024] = "";
    const bool chosen = folder_mode ? launcher_pick_folder(title, path, sizeof path)
                                    : launcher_pick_file(title, patterns, count, filter_label, path, sizeof path);
    if (!chosen || !path[0]) return false;
    if (callback) callback(path);
    return true;
  }
  open_builtin_file_picker(model, kPickCallback, title, folder_mode ? nullptr : patterns, folder_mode ? 0 : count,
                           filter_label, false);
  // The built-in picker has no result yet, so the callback is moved into shared state with the
  // folder flag. A second request replaces the one before it.
  g_picker_callback = std::move(callback);
  g_picker_folder = folder_mode ? 1 : 0;
  return false;
}
