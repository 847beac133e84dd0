/*
 * Draws the controller settings of one player as a stack of ImGui cards, built anew from the model
 * on each frame. Widgets work on local copies, and changes go back through launcher_model and
 * launcher_binds calls. A click on a binding asks the model to begin a capture; the following
 * frames read the capture fields to highlight the waiting button. What has to outlast a frame on
 * this side, the rename popups, the saved banner and the auto-map walk, sits in file-level
 * variables. draw_controller_config_view, at the end, picks the cards and rules out the null
 * profile that the binding card relies on not getting.
 */
#include "launcher/window/ui/controller_view.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/binds/binds_facade.h"
#include "launcher/binds/binds_load.h"
#include "launcher/binds/config_ini.h"
#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/platform/launcher_input.h"
#include "launcher/window/platform/launcher_sdl_names.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/pad_labels.h"
#include "launcher/zazuro_launcher_mods.h"

namespace {

// Colour numbers for launcher_theme_color, passed through col and u32.
constexpr int kInset = 4, kBorder = 6, kHighlight = 7, kOnHighlight = 9, kAccent = 10, kMuted = 12, kOk = 13,
              kWarn = 14;
// Values of settings.player_source. Whatever is not kSourceGamepad gets keyboard columns in the
// binding card and disabled profile buttons in the source card.
constexpr int kSourceKeyboard = 1, kSourceGamepad = 2;
constexpr float kRightButtonWidth = 130.0f;
constexpr double kSavedBannerSeconds = 2.5;

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}
ImU32 u32(const LauncherTheme &t, int n) { return ImGui::GetColorU32(col(t, n)); }

bool profile_is(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}
// The profile record keeps its pad-bindings switch as the first of its view
// switches.
bool profile_shows_pad_bindings(const LauncherSystemProfile *p) { return p && p->profile_switches[0] != 0; }
// Gives "?" when there is no profile, no button table or no such index, so a stale index from the
// settings can be passed in without a check by the caller.
const char *profile_button_name(const LauncherModel *m, int button) {
  if (!m->profile || !m->profile->buttons || button < 0 || uint64_t(button) >= m->profile->button_count) return "?";
  return m->profile->buttons[button].name;
}

// The popups of the source card and the auto-map walk of the binding card.
uint8_t s_snes_rename_open = 0;
char s_snes_rename_buf[64] = "";
uint8_t s_n64_rename_open = 0;
char s_n64_rename_buf[64] = "";
// The time on ImGui's clock, in seconds, until which the saved banner is shown; 0 means there has
// been no save yet.
double s_n64_saved_until = 0.0;
uint8_t s_rename_open = 0;
char s_rename_buf[64] = "";
// The next cell the auto-map walk will ask for, or -1 when no walk runs. The player is kept beside
// it, so showing another player's page holds the walk instead of binding that player's buttons.
int32_t s_automap_i = -1;
int32_t s_automap_player = -1;

double now() { return ImGui::GetTime(); }

void muted_label(const char *text, const LauncherTheme &t) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(col(t, kMuted), "%s", tr(text));
  ImGui::SameLine(0.0f, t.space_m);
}

void tooltip_if_hovered(const char *text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(text));
}

// ---- Source card -----------------------------------------------------------

using RenameFn = void (*)(LauncherModel *, int, const char *);

// One rename popup: opened once per request flag, its buffer filled by the
// caller when it raised the flag.
void rename_popup(LauncherModel *m, int p, const char *title, const char *prompt, const char *field, uint8_t &request,
                  char (&buf)[64], RenameFn rename) {
  // The flag is cleared on use because OpenPopup must run once per request; if it ran on every
  // frame, Cancel and OK would be undone by the popup opening again.
  if (request) {
    ImGui::OpenPopup(tr(title));
    request = 0;
  }
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // The pivot of 0.5 puts the window's own centre on the centre of the viewport. The position is
  // applied when the popup appears, so it can be dragged afterwards.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // Passing a flag gives the popup its close button. ImGui closes the popup itself when that is
  // pressed, so the value is not read afterwards.
  bool keep = true;
  if (!ImGui::BeginPopupModal(tr(title), &keep, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(tr(prompt));
  ImGui::SetNextItemWidth(320.0f);
  const bool enter = ImGui::InputText(field, buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  // Taken once, after the text field has run, so that BeginDisabled and EndDisabled pair up and
  // the test below agrees with the look of the button.
  const bool empty = buf[0] == '\0';
  if (empty) ImGui::BeginDisabled();
  const bool ok = ImGui::Button(tr("OK"), ImVec2(120, 0));
  if (empty) ImGui::EndDisabled();
  // Enter in the text field does not pass through the disabled OK button, so an empty name has to
  // be refused here as well. The rename functions count players from 1, hence p + 1.
  if ((ok || enter) && !empty) {
    rename(m, p + 1, buf);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Fills the popup with the pad's present name, cut to 63 characters by the buffer, so the user
// edits the name instead of typing it again.
void open_rename(LauncherModel *m, int p, uint8_t &request, char (&buf)[64]) {
  std::snprintf(buf, sizeof buf, "%s", m->pad_name[p]);
  request = 1;
}

// Works for the snes, n64 and psx profiles and draws nothing for others. The buttons need a
// gamepad source with a stored guid; without them they stay visible but disabled. The psx profile
// has no Save Profile button, just rename and delete.
void draw_profile_buttons(LauncherModel *m, const LauncherTheme &t, int p) {
  const bool enabled = m->settings.player_source[p] == kSourceGamepad && m->settings.pad_guid[p][0] != '\0';
  const bool snes = profile_is(m, "snes"), n64 = profile_is(m, "n64"), psx = profile_is(m, "psx");
  if (!snes && !n64 && !psx) return;
  const char *kSaveTip = "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
  if (!enabled) ImGui::BeginDisabled();
  if (snes || n64) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Save Profile"))) {
      if (snes) {
        launcher_binds_save_snes_gamepad(m, p + 1);
      } else {
        launcher_binds_save_n64_gamepad(m, p + 1);
        // Sets the deadline for the banner further down: saved at 10.0 seconds, it shows until
        // 12.5. Another save moves the deadline on.
        s_n64_saved_until = now() + kSavedBannerSeconds;
      }
    }
    if (enabled) tooltip_if_hovered(kSaveTip);
  }
  ImGui::SameLine();
  if (ImGui::Button(tr(snes ? "Rename" : "Rename Gamepad"))) {
    if (snes) open_rename(m, p, s_snes_rename_open, s_snes_rename_buf);
    if (n64) open_rename(m, p, s_n64_rename_open, s_n64_rename_buf);
    if (psx) open_rename(m, p, s_rename_open, s_rename_buf);
  }
  controller_view::same_line_right(kRightButtonWidth);
  if (ImGui::Button(tr(snes ? "Delete Profile" : "Delete Gamepad"), ImVec2(kRightButtonWidth, 0))) {
    if (snes) launcher_binds_delete_snes_gamepad(m, p + 1);
    if (n64) launcher_binds_delete_n64_gamepad(m, p + 1);
    if (psx) launcher_binds_delete_psx_gamepad(m, p + 1);
  }
  if (enabled && snes) tooltip_if_hovered("Forget this controller's saved profile. The mapping in use is not changed.");
  if (enabled && n64) tooltip_if_hovered("Forget this controller's saved mapping, name and deadzone.");
  if (!enabled) ImGui::EndDisabled();
  // The banner and the popups stand outside the disabled block, so a popup that is already open
  // does not depend on the gamepad still being the selected source.
  if (n64 && now() < s_n64_saved_until) ImGui::TextColored(col(t, kAccent), "%s", tr("Input Profile Saved!"));

  if (snes)
    rename_popup(m, p, "Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                 s_snes_rename_open, s_snes_rename_buf, launcher_binds_rename_snes_gamepad);
  if (n64)
    rename_popup(m, p, "Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", s_n64_rename_open,
                 s_n64_rename_buf, launcher_binds_rename_n64_gamepad);
  if (psx)
    rename_popup(m, p, "Rename Gamepad", "Display name for this gamepad:", "##rename_pad", s_rename_open, s_rename_buf,
                 launcher_binds_rename_psx_gamepad);
}

void draw_source_card(LauncherModel *m, const LauncherTheme &t, int p) {
  compat_begin_child_auto("cfg_src", 0.0f, true);
  ImGui::TextColored(col(t, kAccent), "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
  ImGui::Spacing();
  muted_label("Input source", t);
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  draw_profile_buttons(m, t, p);

  muted_label("Deadzone", t);
  int dz = m->settings.deadzone_pct[p];
  // The slider runs to 50 unless the stored value is higher: a stored 60 gives a range of 0 to
  // 100, so the value lies on the slider. Once it is brought down to 50 or less, the next frame
  // shortens the range again.
  const int top = dz <= 50 ? 50 : 100;
  ImGui::SetNextItemWidth(240.0f);
  if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, dz);
  compat_end_child_auto();
}

// ---- Mouse, motion and camera cards ----------------------------------------

void draw_mouse_card(LauncherModel *m, const LauncherTheme &t) {
  compat_begin_child_auto("cfg_mouse", 0.0f, true);
  eyebrow(tr("MOUSE"));
  muted_label("Sensitivity", t);
  float sens = m->settings.mouse_sensitivity;
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  bool inv_x = m->settings.mouse_invert_x != 0, inv_y = m->settings.mouse_invert_y != 0;
  if (ImGui::Checkbox(tr("Invert X"), &inv_x)) launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine();
  if (ImGui::Checkbox(tr("Invert Y"), &inv_y)) launcher_model_toggle_mouse_invert_y(m);
  static const char *const kRows[3] = {"Left click", "Right click", "Middle click"};
  // Bounded by both the profile's table and kLauncherMaxButtons, and 0 without a profile. A stored
  // bind outside the range shows as None: with 12 buttons, both -1 and 12 do. The setting itself
  // is not rewritten until the user picks an entry.
  const int buttons = m->profile ? int(std::min<uint64_t>(m->profile->button_count, kLauncherMaxButtons)) : 0;
  for (int mb = 0; mb < 3; mb++) {
    // The row number in the ID stack lets the three combos share the label "##mbtn" without acting
    // as one widget.
    ImGui::PushID(mb);
    muted_label(kRows[mb], t);
    const int bound = m->settings.mouse_bind[mb];
    const char *preview = bound >= 0 && bound < buttons ? profile_button_name(m, bound) : tr("None");
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##mbtn", preview)) {
      if (ImGui::Selectable(tr("None"), bound < 0 || bound >= buttons)) launcher_model_set_mouse_bind(m, mb, -1);
      for (int b = 0; b < buttons; b++) {
        ImGui::PushID(b);
        if (ImGui::Selectable(profile_button_name(m, b), bound == b)) launcher_model_set_mouse_bind(m, mb, b);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  compat_end_child_auto();
}

// Finds the connected pad that player 1 has selected, or null when the source is not a gamepad or
// nothing matches. A pad matches by id when one is set, or else by guid, so the guid alone will do
// while the id is 0. The result points into the array from launcher_ui_pads and is used within the
// same frame.
const LauncherGamepad *player1_gamepad(const LauncherModel *m) {
  if (m->settings.player_source[0] != kSourceGamepad) return nullptr;
  int count = 0;
  const LauncherGamepad *pads = launcher_ui_pads(&count);
  const char *guid = m->settings.pad_guid[0];
  for (int i = 0; i < count; i++) {
    if (m->pad_id[0] != 0 && pads[i].id == uint32_t(m->pad_id[0])) return &pads[i];
    if (guid[0] && pads[i].guid[0] && std::strncmp(pads[i].guid, guid, sizeof m->settings.pad_guid[0]) == 0)
      return &pads[i];
  }
  return nullptr;
}

void draw_gyro_meter(const LauncherTheme &t, float output, bool live) {
  const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26.0f;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // Reserves the meter's area in the layout, since draw list shapes take up no space of their own.
  // The width is held at 1 or more because ImGui asserts on an invisible button of zero width.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(w, 1.0f), h));
  const ImVec2 b(a.x + w, a.y + h);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, u32(t, kInset), t.radius_s);
  dl->AddRect(a, b, u32(t, kBorder), t.radius_s);
  const float cx = a.x + w * 0.5f;
  // Tick positions are fractions of the whole width, counted from the centre: on a 360-pixel
  // meter, 0.4 lies 144 pixels to the right. The centre tick is thicker and stays visible when
  // there is no output.
  for (float k : {-0.4f, -0.2f, 0.0f, 0.2f, 0.4f}) {
    const float x = cx + k * w;
    const bool centre = k == 0.0f;
    dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7), u32(t, centre ? kMuted : kBorder), centre ? 2.0f : 1.0f);
  }
  if (output == 0.0f) return;
  // An output of 1536 reaches the edge, half the width from the centre. On a 360-pixel meter, 768
  // gives 360 * 0.5 * 0.5 = 90 pixels to the right.
  const float x = cx + w * (output / 1536.0f) * 0.5f;
  // The bar runs from the centre towards either side, so min and max put its corners in
  // left-to-right order when the output is negative.
  dl->AddRectFilled(ImVec2(std::min(cx, x), a.y + 9), ImVec2(std::max(cx, x), b.y - 9), u32(t, kHighlight), 3.0f);
  dl->AddLine(ImVec2(x, a.y + 3), ImVec2(x, b.y - 3), u32(t, live ? kOk : kWarn), 3.0f);
}

void draw_motion_card(LauncherModel *m, const LauncherTheme &t) {
  compat_begin_child_auto("cfg_motion", 0.0f, true);
  eyebrow(tr("MOTION"));
  muted_label("Gyro sensitivity", t);
  float sens = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::SliderFloat("##gyro_sens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
  const LauncherGamepad *pad = player1_gamepad(m);
  const bool has_gyro = pad && pad->gyro_valid;
  // Without a gyro the rate is 0, so the card keeps its layout and shows an empty meter and zero
  // readings.
  const float rate = has_gyro ? pad->gyro : 0.0f;
  if (!pad)
    ImGui::TextUnformatted(tr("No gyro controller detected"));
  else if (!has_gyro)
    ImGui::TextUnformatted(tr("Selected controller has no gyro sensor"));
  else
    ImGui::TextUnformatted(pad->name);
  // The sign is turned, so a positive rate moves the bar left: 2 rad/s at sensitivity 1.5 gives
  // -128 * 2 * 1.5 = -384, a quarter of the way to the left edge. At sensitivity 1 the limit is
  // reached at 12 rad/s.
  const float output = std::clamp(-128.0f * rate * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
  draw_gyro_meter(t, output, has_gyro);
  // The format string itself is translated, so each translation has to keep the two float
  // conversions in this order.
  ImGui::Text(tr("Output %+.0f / 1536   Sensor %+.2f rad/s"), output, rate);
  ImGui::PushStyleColor(ImGuiCol_Text, col(t, kMuted));
  ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                              "available as a fallback."));
  ImGui::PopStyleColor();
  compat_end_child_auto();
}

// Whether an enabled mod asks for the camera keys.
bool camera_feature_on(const LauncherModel *m) {
  const ZazuroLauncherCModProvider *mp = m->mod_provider;
  // The provider is a table of C callbacks; without both of these there is no list to walk, which
  // counts as no camera feature.
  if (!mp || !mp->feature_count || !mp->feature_get) return false;
  const int n = mp->feature_count(mp->user);
  for (int i = 0; i < n; i++) {
    ZazuroLauncherCModFeature f;
    // Cleared before each call, so a field the callback leaves unset reads as off and nothing
    // carries over from the previous feature.
    std::memset(&f, 0, sizeof f);
    if (mp->feature_get(mp->user, i, &f) && f.enabled && f.camera_controls) return true;
  }
  return false;
}

// The position in this list is also the index for kPadDefaults, camera_key_labels and the camera
// capture, so entries can't be reordered here alone.
constexpr const char *kActionLabels[12] = {"Look up",         "Look down",      "Look left",  "Look right",
                                           "Roll left",       "Roll right",     "Zoom in",    "Zoom out",
                                           "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Fixed text for the third column; the rows offer no capture for the gamepad side, and "-" marks
// an action without a default.
constexpr const char *kPadDefaults[12] = {"Right stick up",
                                          "Right stick down",
                                          "Right stick left",
                                          "Right stick right",
                                          "-",
                                          "-",
                                          "-",
                                          "-",
                                          "-",
                                          "-",
                                          "-",
                                          "-"};

void draw_camera_card(LauncherModel *m, const LauncherTheme &t) {
  // Runs on each frame the card is drawn, ahead of the rows that read camera_key_labels.
  launcher_binds_refresh_camera(m);
  compat_begin_child_auto("cfg_camera", 0.0f, true);
  eyebrow(tr("3D CAMERA"));
  ImGui::PushStyleColor(ImGuiCol_Text, col(t, kMuted));
  ImGui::TextWrapped("%s", tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                              "default; keyboard actions use the numpad."));
  ImGui::PopStyleColor();
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < 12; row++) {
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(tr(kActionLabels[row]));
      ImGui::TableNextColumn();
      // One row at a time can be waiting for a key. It shows the prompt in place of its label,
      // while the other rows keep theirs and can still be clicked.
      const bool capturing = m->camera_capture_active && m->camera_capture_index == row;
      if (controller_view::capture_button(capturing ? tr("[ press a key... ]") : m->camera_key_labels[row], "##cam",
                                          -1.0f, capturing, t))
        launcher_model_begin_camera_capture(m, row);
      ImGui::TableNextColumn();
      ImGui::TextColored(col(t, kMuted), "%s", tr(kPadDefaults[row]));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->camera_capture_active)
    ImGui::TextColored(col(t, kWarn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
  compat_end_child_auto();
}

// ---- Binding card (every profile but the PS1) ------------------------------

const char *raw_key_label(int code) {
  const char *name = code > 0 ? launcher_scancode_name(code) : "";
  return name && name[0] ? name : "(unbound)";
}

bool escape_pressed() {
  // KeyMap holds the backend's own index for Escape, which is negative when the backend has mapped
  // none.
  const int key = ImGui::GetIO().KeyMap[ImGuiKey_Escape];
  return key >= 0 && ImGui::IsKeyPressed(key, true);
}

void end_automap() { s_automap_i = s_automap_player = -1; }

// Draws the grid of buttons with their bindings, then moves the auto-map walk on by at most one
// step, then the buttons and the status line. The profile is used without a null check, so the
// caller has to test it.
void draw_binds_card(LauncherModel *m, const LauncherTheme &t, int p) {
  const LauncherSystemProfile *prof = m->profile;
  // With raw bindings, labels are made here from the codes in the settings and each button has one
  // slot. Otherwise the labels come ready from the model, and the profile sets the number of
  // slots, with at least one.
  const bool raw = m->raw_bindings;
  const int slots = raw ? 1 : std::max(1, int(prof->slots_per_button));
  launcher_binds_refresh(m);

  const bool pads_shown = profile_shows_pad_bindings(prof) || raw;
  // The page edits either keys or pad inputs, by the player's current source. A profile without
  // pad bindings shows its keys even when a gamepad is selected.
  const bool pad_mode = pads_shown && m->settings.player_source[p] == kSourceGamepad;
  compat_begin_child_auto("cfg_binds", 0.0f, true);
  ImGui::TextColored(col(t, kAccent),
                     pads_shown ? tr("INPUT BINDINGS - PLAYER %d") : tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);

  const int b = launcher_model_active_button_count(m, p);
  float widest = 0.0f;
  for (int i = 0; i < b; i++) widest = std::max(widest, ImGui::CalcTextSize(profile_button_name(m, i)).x);
  const float lw = std::max(70.0f, widest + 20.0f);
  const bool multi = slots >= 2;
  const float key_w = multi ? 118.0f : 160.0f;
  // A cell is the name column, its binding buttons and 16 pixels of space. With a widest name of
  // 60, lw is 80 and a cell is 80 + 160 + 16 = 256 pixels, or 338 with two slots; 800 pixels of
  // room then give three columns or two.
  const float cell_w = multi ? lw + 118.0f + 6.0f + 118.0f + 16.0f : lw + 160.0f + 16.0f;

  const int grid_cols = prof->profile_ints[0], grid_rows = prof->profile_ints[1];
  // The profile's own layout is used when its grid has exactly as many cells as the player has
  // active buttons. Otherwise bind_order would be read for the wrong number of cells, so the
  // buttons run in plain order instead.
  const bool grid = prof->bind_order && grid_rows >= 1 && grid_cols >= 1 && grid_cols * grid_rows == b;
  const int columns = grid ? grid_cols : std::clamp(int(ImGui::GetContentRegionAvail().x / cell_w), 1, 4);
  auto cell_button = [&](int i) {
    // The table fills row by row, while bind_order is stored column by column. With 3 columns and
    // 4 rows, cell 5 is row 1, column 2, and reads entry 1 + 2 * 4 = 9.
    return grid ? int(prof->bind_order[i / grid_cols + (i % grid_cols) * grid_rows]) : i;
  };
  const int cells = b;

  // Assist shortcuts share capture_index with the buttons, so their captures are ruled out here;
  // otherwise the button with the same number would light up too.
  const bool key_capture = m->capture_active && !m->capture_pad && !m->capture_assist;
  const bool pad_capture = m->capture_active && m->capture_pad && !m->capture_assist;
  if (b > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
    for (int i = 0; i < cells; i++) {
      const int button = cell_button(i);
      ImGui::TableNextColumn();
      ImGui::PushID(i);
      const float x0 = ImGui::GetCursorPosX();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(col(t, kMuted), "%s", profile_button_name(m, button));
      ImGui::SameLine(0.0f, 0.0f);
      // Starts the binding at a common offset from the cell's left edge, so the buttons line up in
      // a column whatever the length of the name.
      ImGui::SetCursorPosX(std::max(x0 + lw, ImGui::GetCursorPosX() + 6.0f));
      // The raw binding arrays are flat, with a block of kLauncherMaxButtons entries for each
      // player.
      const int at = p * kLauncherMaxButtons + button;
      if (multi && !pad_mode) {
        for (int s = 0; s < slots; s++) {
          if (s) ImGui::SameLine(0.0f, 6.0f);
          const bool capturing = key_capture && m->capture_index == button && m->capture_slot == s;
          const char *label = s == 0 ? m->key_labels[p][button] : m->key2_labels[p][button];
          char id[16];
          // The slot number goes into the ID because the key buttons of a cell share one PushID
          // and may carry the same text.
          std::snprintf(id, sizeof id, "##k%d", s);
          if (controller_view::capture_button(capturing ? tr("[ press a key... ]") : label, id, key_w, capturing, t))
            launcher_model_begin_capture_slot(m, button, s);
        }
      } else if (pad_mode) {
        // Declared outside the raw branch because label may point into it until the button has
        // been drawn.
        char raw_label[48];
        const char *label = m->pad_labels[p][button][0] ? m->pad_labels[p][button] : "(unbound)";
        if (raw) {
          settings_pad_label(m->settings.pad_binds[at], raw_label, sizeof raw_label);
          label = raw_label;
        }
        const bool capturing = pad_capture && m->capture_index == button;
        if (controller_view::capture_button(capturing ? tr("[ press a button... ]") : label, "##pad", 160.0f, capturing,
                                            t))
          launcher_model_begin_pad_capture(m, button);
      } else {
        const char *label = raw ? raw_key_label(m->settings.key_binds[at]) : m->key_labels[p][button];
        const bool capturing = key_capture && m->capture_index == button;
        if (controller_view::capture_button(capturing ? tr("[ press a key... ]") : label, "##key", 160.0f, capturing,
                                            t))
          launcher_model_begin_capture(m, button);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  // The walk over every shown button: one capture at a time, and on a
  // gamepad only once the pad is back at rest, so the button still held from
  // the last binding is not taken again.
  const uint32_t joy = uint32_t(m->pad_id[p]);
  // With no pad id there is nothing to ask about being at rest, so the walk goes on without that
  // wait.
  const bool waits_for_pad = pad_mode && joy != 0;
  if (s_automap_i >= 0 && s_automap_player == p) {
    // Tested before the next step, so the Escape that cancels a capture also ends the walk instead
    // of leading straight to the next button.
    if (escape_pressed()) {
      end_automap();
    } else if (!m->capture_active && (!waits_for_pad || launcher_input_gamepad_at_rest(joy))) {
      // The index equals cells once the last button's capture is over, and the walk ends on that
      // later frame; until then the last prompt stays up.
      if (s_automap_i >= cells) {
        end_automap();
      } else {
        const int button = cell_button(s_automap_i);
        if (pad_mode)
          launcher_model_begin_pad_capture(m, button);
        else
          launcher_model_begin_capture(m, button);
        // Moved on as soon as the capture begins, so while cell 0 is waiting for input the index
        // is already 1.
        s_automap_i++;
      }
    }
  }
  // Worked out after the step above, so a walk that has just ended shows the Auto Map All button
  // in the same frame.
  const bool walking = s_automap_i >= 0 && s_automap_player == p;
  if (walking) {
    if (ImGui::Button(tr("Cancel Auto Map"))) end_automap();
  } else if (ImGui::Button(tr("Auto Map All"))) {
    // Starting just sets the state; the first capture begins on the next frame, in the step above.
    s_automap_i = 0;
    s_automap_player = p;
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) {
    if (raw)
      launcher_model_reset_player_bindings(m, p);
    else
      launcher_binds_reset_player(m, p + 1);
  }
  // The index is tested again because Cancel Auto Map may have ended the walk after walking was
  // set.
  if (walking && s_automap_i >= 0) {
    if (waits_for_pad && !m->capture_active && !launcher_input_gamepad_at_rest(joy)) {
      ImGui::TextColored(col(t, kWarn), "%s", tr("Auto Map - release the controller to continue"));
    } else {
      // The index is one past the cell being captured, so at 3 of 12 the name comes from cell 2.
      // It is still 0 when the walk was started during another capture, and button 0 is named
      // then.
      const int cell = s_automap_i - 1;
      const int button = cell >= 0 && cell < cells ? cell_button(cell) : 0;
      ImGui::TextColored(col(t, kHighlight), tr("Auto Map %d/%d - press %s%s"), s_automap_i, cells,
                         profile_button_name(m, button), pad_mode ? tr(" on the controller") : "");
    }
  } else if (m->capture_active) {
    ImGui::TextColored(col(t, kWarn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
  }
  compat_end_child_auto();
}

// ---- Zapper and assist cards -----------------------------------------------

void draw_zapper_card(LauncherModel *m, const LauncherTheme &t) {
  compat_begin_child_auto("cfg_zapper", 0.0f, true);
  ImGui::TextColored(col(t, kHighlight), "%s", tr("ZAPPER (LIGHT GUN)"));
  ImGui::TextColored(col(t, kMuted), "%s", tr("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Copies for the checkboxes to flip. The model is told to toggle and not given a value, so each
  // toggle must run once per change, as the checkbox result ensures.
  bool mouse = m->zapper_mouse, crosshair = m->zapper_crosshair;
  if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
  if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &crosshair))
    launcher_model_toggle_zapper_crosshair(m);
  compat_end_child_auto();
}

void draw_assist_card(LauncherModel *m, const LauncherTheme &t) {
  compat_begin_child_auto("cfg_assist_binds", 0.0f, true);
  ImGui::TextColored(col(t, kAccent), "%s", tr(m->assist_tools ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(col(t, kMuted), "%s",
                     tr(m->assist_tools ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  // At most 8 rows are drawn, however many actions there are, so the name, key and pad arrays are
  // read at 0 to 7.
  const int count = std::min<int>(m->assist_action_count, 8);
  const bool assist_capture = m->capture_active && m->capture_assist;
  if (ImGui::BeginTable("controller_assist_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int i = 0; i < count; i++) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      // These names come from the model and are shown as they are, without translation; a null
      // entry leaves the cell blank but keeps its binding buttons.
      ImGui::TextUnformatted(m->assist_action_names[i] ? m->assist_action_names[i] : "");
      ImGui::TableNextColumn();
      // A row has two buttons, and capture_pad tells which of them is waiting. The last argument
      // of the begin call makes the same choice: 0 for the keyboard, 1 for the controller.
      const bool key_on = assist_capture && !m->capture_pad && m->capture_index == i;
      if (controller_view::capture_button(key_on ? tr("[ key... ]") : raw_key_label(m->settings.assist_keys[i]),
                                          "##akey", -1.0f, key_on, t))
        launcher_model_begin_assist_capture(m, i, 0);
      ImGui::TableNextColumn();
      const bool pad_on = assist_capture && m->capture_pad && m->capture_index == i;
      char pad[48];
      settings_pad_label(m->settings.assist_pads[i], pad, sizeof pad);
      if (controller_view::capture_button(pad_on ? tr("[ button... ]") : pad, "##apad", -1.0f, pad_on, t))
        launcher_model_begin_assist_capture(m, i, 1);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (assist_capture) ImGui::TextColored(col(t, kWarn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
  compat_end_child_auto();
}

}  // namespace

namespace controller_view {

// Returns whether the button was clicked and leaves starting the capture to the caller. A null or
// empty label shows as "(unbound)", and a width of -1 fills the table cell.
bool capture_button(const char *label, const char *id, float width, bool capturing, const LauncherTheme &theme) {
  char text[96];
  // ImGui hides what follows "##" but counts it in the ID, so "(unbound)##k0" and "(unbound)##k1"
  // look alike and stay separate. Longer texts are cut to the buffer, and a cut would take the ID
  // part first.
  std::snprintf(text, sizeof text, "%s%s", label && label[0] ? label : "(unbound)", id);
  if (capturing) {
    for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
      ImGui::PushStyleColor(c, col(theme, kHighlight));
    ImGui::PushStyleColor(ImGuiCol_Text, col(theme, kOnHighlight));
  }
  const bool clicked = ImGui::Button(text, ImVec2(width, 0.0f));
  // Matches the three button colours and the one text colour pushed above; another push there
  // needs a higher count here.
  if (capturing) ImGui::PopStyleColor(4);
  return clicked;
}

void same_line_right(float width) {
  ImGui::SameLine();
  const float x = ImGui::GetWindowContentRegionMax().x - width;
  // Moves the cursor to the right only. With the content edge at 600 and a width of 130 the item
  // starts at 470, unless the previous item already reaches past that; then it follows directly
  // and does not overlap.
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

}  // namespace controller_view

void draw_controller_config_view(LauncherModel *m, const LauncherTheme &t) {
  if (!m || !m->profile) return;
  // Kept in range because p indexes the model's per-player arrays in the cards below.
  const int p = std::clamp(int(m->config_player), 0, kLauncherMaxPlayers - 1);
  const bool psx = profile_is(m, "psx");
  // Asks for the pad names while the selected pad has none, ahead of the source card, whose rename
  // popup is filled from pad_name.
  if (psx && m->settings.player_source[p] == kSourceGamepad && m->settings.pad_guid[p][0] && !m->pad_name[p][0])
    launcher_binds_hydrate_psx_pad_names(m);

  draw_source_card(m, t, p);
  // The Transfer Pak tile belongs to the other consoles' panels, which this
  // launcher does not carry yet; the card has nothing to show until then.
  if (m->mouse_offered && m->settings.player_source[p] == kSourceKeyboard) draw_mouse_card(m, t);
  // The motion card reads player 1's pad, and the camera keys are not kept per player, so both
  // appear on the first player's page alone.
  if (p == 0 && m->motion_offered) draw_motion_card(m, t);
  if (p == 0 && camera_feature_on(m)) draw_camera_card(m, t);
  // Leaves out the zapper and assist cards as well as the bindings, since they come after this
  // return.
  if (m->hide_bindings) return;
  if (psx)
    controller_view::draw_psx_binds(m, t, p);
  else
    draw_binds_card(m, t, p);
  if (m->zapper_offered) draw_zapper_card(m, t);
  // The card indexes the name array without testing the pointer, so both the count and the array
  // are checked here.
  if (m->assist_action_count > 0 && m->assist_action_names) draw_assist_card(m, t);
}
