// The PS1 binding card: 24 buttons in a fixed 3 by 8 layout, a gamepad form
// and a keyboard form with an alternate key per button, and a saved banner
// per form.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/binds/binds_facade.h"
#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/platform/launcher_input.h"
#include "launcher/window/ui/controller_view.h"
#include "launcher/window/ui/imgui_compat.h"

namespace {

// Positions in the theme's colour table, handed to col as its second argument.
constexpr int kAccent = 10, kMuted = 12, kWarn = 14;
// Bounds the order table and the loops below. 24 buttons over 3 columns give the 8 rows, so these
// two numbers and kPsxGamepadBindOrder have to change together.
constexpr int kPsxButtons = 24, kPsxColumns = 3;
constexpr float kBindWidth = 140.0f, kSaveWidth = 120.0f;
constexpr double kSavedBannerSeconds = 2.5;

// By rows: Up Cross L1 / Down Circle L2 / Left Square R1 / Right Triangle R2
// / the two sticks' up with Start / their down with Select / their left with
// L3 / their right with R3.
constexpr int kPsxGamepadBindOrder[kPsxButtons] = {0,  6,  8,  1,  5,  9,  2,  7,  10, 3,  4,  11,
                                                   16, 20, 14, 17, 21, 15, 18, 22, 12, 19, 23, 13};

// Deadlines on ImGui's clock, one per form and shared by all players. They start at 0, which
// GetTime is never below, so no banner shows before the first save.
double s_profile_saved_until = 0.0;
double s_kb_profile_saved_until = 0.0;

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

// Yields "?" for a negative or too large index, a profile without a button table, or a table
// shorter than the index. The sign is tested first because a negative number cast to uint64_t
// would become huge.
const char *button_name(const LauncherModel *m, int button) {
  if (button < 0 || button >= kPsxButtons || !m->profile->buttons || uint64_t(button) >= m->profile->button_count)
    return "?";
  return m->profile->buttons[button].name;
}

// After a gamepad capture starts, a pad still held from the click's own
// button would bind at once; the capture waits for rest instead.
void wait_for_release(LauncherModel *m, int p) {
  const uint32_t joy = uint32_t(m->pad_id[p]);
  // Runs after the capture has been started, since it reads capture_active; if none began, the
  // flag stays as it was. The flag also switches the prompts below to their "release" wording.
  if (m->capture_active && joy != 0 && !launcher_input_gamepad_at_rest(joy)) m->map_all_pad = true;
}

void saved_banner(const LauncherTheme &t, double until) {
  if (ImGui::GetTime() < until) ImGui::TextColored(col(t, kAccent), "%s", tr("Input Profile Saved!"));
}

}  // namespace

namespace controller_view {

void draw_psx_binds(LauncherModel *m, const LauncherTheme &t, int p) {
  // A gamepad source with an empty GUID still gets the keyboard form.
  const bool pad_mode = m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0] != '\0';
  float widest = 0.0f;
  for (int i = 0; i < kPsxButtons; i++) widest = std::max(widest, ImGui::CalcTextSize(button_name(m, i)).x);
  // The label column is measured from the names, so a longer name widens all three columns. A
  // widest name of 60 gives max(90, 80) = 90 and a cell of 90 + 140 + 16 = 246; one of 100 gives
  // 120 and 276.
  const float lw = std::max(90.0f, widest + 20.0f);
  const float cell_w = lw + kBindWidth + 16.0f;
  const char *suffix = m->map_all_active ? " \xE2\x80\x94 Map All" : "";

  compat_begin_child_auto("cfg_binds", 0.0f, true);
  // At most one of these two is true, and an assist capture makes both false, so it highlights no
  // button and shows no prompt on this card.
  const bool key_capture = m->capture_active && !m->capture_pad && !m->capture_assist;
  const bool pad_capture = m->capture_active && m->capture_pad && !m->capture_assist;
  if (pad_mode) {
    // The translated text is itself the format string, so a translation has to keep the %d.
    // Players count from 0 in the arrays and from 1 on screen.
    ImGui::TextColored(col(t, kAccent), tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
  } else {
    ImGui::TextColored(col(t, kAccent), tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextColored(col(t, kMuted), "%s", tr("  (right-click a bind for an alternate)"));
  }
  // Each form has its own table id, so ImGui keeps their table state apart.
  if (ImGui::BeginTable(pad_mode ? "psx_pad_binds" : "psx_key_binds", kPsxColumns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < kPsxColumns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
    for (int i = 0; i < kPsxButtons; i++) {
      // `i` is the cell's place on screen and `button` the index used by the model's arrays: the
      // second cell, i = 1, is button 6. Model calls and label lookups need `button`. The pushed
      // `i` keeps the repeated "##pad" and "##key" ids distinct.
      const int button = kPsxGamepadBindOrder[i];
      ImGui::TableNextColumn();
      ImGui::PushID(i);
      const float x0 = ImGui::GetCursorPosX();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(col(t, kMuted), "%s", button_name(m, button));
      ImGui::SameLine(0.0f, 0.0f);
      // Starts the bind buttons at one x per column, with at least 6 pixels after the name.
      ImGui::SetCursorPosX(std::max(x0 + lw, ImGui::GetCursorPosX() + 6.0f));
      if (pad_mode) {
        const bool capturing = pad_capture && m->capture_index == button;
        const char *label = m->pad_labels[p][button][0] ? m->pad_labels[p][button] : "(unbound)";
        if (capturing) label = m->map_all_pad ? tr("[ release button... ]") : tr("[ press a button... ]");
        if (capture_button(label, "##pad", kBindWidth, capturing, t)) {
          // Clicking a single bind ends a running Map All. The order matters: wait_for_release may
          // set map_all_pad again for the new capture, so clearing the flag after it would lose
          // the wait.
          m->map_all_active = false;
          m->map_all_pad = false;
          launcher_model_begin_pad_capture(m, button);
          wait_for_release(m, p);
        }
      } else {
        const bool capturing = key_capture && m->capture_index == button;
        const char *label = m->key_labels[p][button][0] ? m->key_labels[p][button] : "(unbound)";
        // Slot 0 is the main key and slot 1 the alternate. Both are captured on the same button,
        // so only this text tells them apart.
        if (capturing) label = m->capture_slot == 1 ? tr("[ press an alt... ]") : tr("[ press a key... ]");
        if (capture_button(label, "##key", kBindWidth, capturing, t)) {
          m->map_all_active = false;
          launcher_model_begin_capture_slot(m, button, 0);
        }
        // Read right after the button, because ImGui answers for the last item submitted.
        const bool hovered = ImGui::IsItemHovered();
        // Acting on release means the right button is already up when the alternate capture
        // starts, which matters because that capture accepts mouse buttons too.
        if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
          m->map_all_active = false;
          launcher_model_begin_capture_slot(m, button, 1);
        }
        const char *alt = m->key2_labels[p][button];
        // An empty label and the literal "(unbound)" both count as no alternate.
        const bool has_alt = alt[0] && std::strcmp(alt, "(unbound)") != 0;
        if (has_alt && !capturing) {
          const ImVec2 max = ImGui::GetItemRectMax(), min = ImGui::GetItemRectMin();
          // A dot in the top right corner marks a bind that has an alternate. It goes straight to
          // the draw list, so it takes no layout space and leaves the button as the last item.
          ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(max.x - 6.0f, min.y + 6.0f), 2.5f,
                                                      ImGui::GetColorU32(col(t, kAccent)));
        }
        if (hovered) {
          if (has_alt)
            ImGui::SetTooltip(tr("Alternate: %s\nRight-click to rebind it (key or mouse button)"), alt);
          else
            ImGui::SetTooltip("%s", tr("No alternate bound\nRight-click to set one (key or mouse button)"));
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  if (ImGui::Button(tr("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    if (pad_mode) wait_for_release(m, p);
  }
  ImGui::SameLine();
  // The binds functions are given the player counted from 1, while `p` indexes the model's arrays
  // from 0.
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  same_line_right(kSaveWidth);
  if (ImGui::Button(tr("Save Profile"), ImVec2(kSaveWidth, 0))) {
    if (pad_mode) {
      launcher_binds_save_psx_gamepad(m, p + 1);
      // A save at 10.0 seconds shows the banner until 12.5; saving again restarts the time.
      s_profile_saved_until = ImGui::GetTime() + kSavedBannerSeconds;
    } else {
      launcher_binds_save_psx_keyboard(m, p + 1);
      s_kb_profile_saved_until = ImGui::GetTime() + kSavedBannerSeconds;
    }
  }

  const char *name = m->capture_index >= 0 && m->capture_index < kPsxButtons ? button_name(m, m->capture_index) : "?";
  // The prompt appears only when the kind of capture matches the form on screen.
  if (pad_mode && pad_capture) {
    if (m->map_all_pad)
      ImGui::TextColored(col(t, kWarn), tr("Release Button (Esc cancels, Backspace unbinds)%s"), suffix);
    else
      ImGui::TextColored(col(t, kWarn), tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"), name, suffix);
  } else if (!pad_mode && key_capture) {
    // The three %s are filled in order with the kind of key, the button name and the Map All
    // suffix, so a translation must keep that order.
    ImGui::TextColored(col(t, kWarn), tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                       m->capture_slot == 1 ? tr("an alternate key / mouse button") : tr("a key"), name, suffix);
  }
  saved_banner(t, pad_mode ? s_profile_saved_until : s_kb_profile_saved_until);
  // Nothing above returns early, so the child opened at the top is closed on every path.
  compat_end_child_auto();
}

}  // namespace controller_view
