/*
 * Draws the launcher's settings cards with ImGui and works out how tall the display and audio
 * cards are and which hot keys are listed. The draw functions take the current state from the
 * model or from the achievements callbacks and pass clicks straight back, so they run again for
 * every frame. A card opened here has to be closed by the end call of the same form. The sign-in
 * text is the one piece of changing state kept here between frames.
 */
#include "launcher/window/ui/panel_settings.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/binds/binds_facade.h"
#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/model/model_setup.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_rows.h"
#include "launcher/window/launcher_debug.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/controller_view.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/zazuro_launcher_achievements.h"

namespace {

// The sign-in form's fields. The password is wiped as soon as it has been
// handed to the service; the user name stays for the next attempt.
char s_ra_user[64];
char s_ra_pass[128];

constexpr int kMuted = 12;
constexpr int kHighlight = 7;
// Bits 11 to 13. Joined with the default mask below, which is bits 0 to 10, they give 0x3FFF, so
// fourteen hot keys.
constexpr uint32_t kSolarHotkeys = 0x3800u;
constexpr uint32_t kNoProfileHotkeys = 0x7FFu;

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 theme_color(const LauncherTheme &theme, int index) {
  const float *c = launcher_theme_color(theme, index);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

void muted(const LauncherTheme &theme, const char *text) {
  ImGui::TextColored(theme_color(theme, kMuted), "%s", tr(text));
}

// Puts the next item, `width` wide, against the right edge of the content
// region (never left of where the cursor already is).
void at_right_edge(float width) {
  // This goes back to the row of the last item. A caller that wants a new row must first submit an
  // item, which is what the empty Dummy calls in the achievements card are for.
  ImGui::SameLine();
  const float x = ImGui::GetWindowContentRegionMax().x - width;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x));
}

bool has_list(const void *list, int32_t count) { return list && count > 0; }

// The two card forms: as tall as the content, or filling what the parent
// gives (both columns of the Settings view then end level).
void card_begin(const char *id, bool content_height) {
  // The flag picks the begin call, and card_end picks its partner from the same flag, so both must
  // get the same value. The filling form has no scrolling: rows that do not fit are cut off.
  if (content_height)
    compat_begin_child_auto(id, 0.0f, true);
  else
    ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened);
}

void card_end(bool content_height) {
  if (content_height)
    compat_end_child_auto();
  else
    ImGui::EndChild();
}

bool settings_single_column() { return !g_settings_two_col; }

}  // namespace

// A null model counts as compact. A new optional display row needs its flag in this list, or the
// card may take the filling form and cut the row off.
bool panel_video_compact(const LauncherModel *m) {
  if (!m) return true;
  // The aspect mask counts when bit 1 or bit 2 is set: a mask of 1 gives 0 and stays compact, a
  // mask of 3 gives 2 and does not.
  const bool extra = m->window_size_offered || m->renderer_offered || m->supersampling_offered ||
                     m->antialiasing_offered || m->texture_filter_offered || m->fmv_filter_offered ||
                     m->screen_model_offered || m->frame_interp_offered || m->skip_fmv_offered ||
                     m->perspective_offered || m->rewind_offered || has_list(m->aspect_labels, m->aspect_count) ||
                     (m->aspect_mask & 6) != 0 || m->shader_offered || m->sharp_filter_offered ||
                     m->affine_filter_offered || m->frame_blend_offered || m->run_ahead_offered || m->vsync_offered ||
                     has_list(m->layouts, m->layout_count) || m->integer_scale_offered || m->hdpack_offered;
  return !extra;
}

bool panel_audio_compact(const LauncherModel *m) {
  if (!m) return true;
  return !(m->spu_hq_offered || has_list(m->languages, m->language_count) ||
           has_list(m->audio_devices, m->audio_device_count));
}

void panel_video_draw(LauncherModel *model, const LauncherTheme &theme) {
  // The card fills its column only in the two-column layout and with no extra rows. The result is
  // kept so that begin and end agree.
  const bool content = settings_single_column() || !panel_video_compact(model);
  card_begin("disp", content);
  draw_display_controls(model, theme);
  card_end(content);
}

void panel_audio_draw(LauncherModel *model, const LauncherTheme &theme) {
  const bool content = settings_single_column() || !panel_audio_compact(model);
  card_begin("audio", content);
  draw_audio_controls(model, theme);
  card_end(content);
}

// ---- Hot keys ---------------------------------------------------------------

int hotkey_columns(float available_width) {
  // A width of 700 gives 2.5 and so 2 columns; 200 gives 0 and is raised to 1 by the next line,
  // since a table needs a column.
  const float n = std::floor(available_width / 280.0f);
  if (!(n >= 1.0f)) return 1;  // also NaN
  // The upper limit is tested before the cast, so a huge or infinite width gives 3 and is never
  // converted to int.
  return n >= 3.0f ? 3 : int(n);
}

uint32_t hotkeys_shown_mask(const LauncherModel *model) {
  // Chords come first and use their own mask unchanged: neither the profile nor the solar keys
  // play a part, and the model may be null.
  if (launcher_binds_pad_hotkeys()) return launcher_binds_pad_hotkey_mask();
  if (!model) return kNoProfileHotkeys;
  uint32_t mask = model->profile ? model->profile->hotkey_mask : kNoProfileHotkeys;
  if (model->solar_offered) mask |= kSolarHotkeys;
  return mask;
}

void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme &theme) {
  compat_begin_child_auto("hotkeys", 0.0f, true);
  eyebrow(tr("HOTKEYS"));
  const bool chords = launcher_binds_pad_hotkeys();
  if (chords) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, kMuted));
    ImGui::TextWrapped("%s", tr("Hold a button (e.g. ZL) and press another. B alone cancels."));
    ImGui::PopStyleColor();
  }
  const uint32_t mask = hotkeys_shown_mask(model);

  // Names are measured first so every binding button starts at one x.
  float widest = 0.0f;
  // Only the shown names count, and they are measured after translation, because that is the text
  // drawn below.
  for (int i = 0; i < kLauncherHotkeyCount; i++)
    if (mask & (1u << i)) widest = std::max(widest, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);

  const int columns = hotkey_columns(ImGui::GetContentRegionAvail().x);
  // EndTable may only be called when BeginTable returned true, so it stands inside this block.
  if (ImGui::BeginTable("hk", columns)) {
    for (int i = 0; i < kLauncherHotkeyCount; i++) {
      if (!(mask & (1u << i))) continue;
      ImGui::TableNextColumn();
      // The buttons take their ids from their captions, and captions such as \"(unbound)\" and
      // \"X\" repeat from key to key. The index keeps them apart.
      ImGui::PushID(i);
      const char *name = tr(launcher_hotkey_name(i));
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(theme_color(theme, kMuted), "%s", name);
      // The gap makes up for a short name. With a widest name of 120, a name of 80 gets a gap of
      // 56 and the widest one 16, so both buttons start 136 from the start of the name.
      ImGui::SameLine(0.0f, widest + 16.0f - ImGui::CalcTextSize(name).x);

      const char *label = model->hotkey_labels[i];
      const bool capturing = model->hotkey_capture_active && model->hotkey_capture_index == i;
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme, kHighlight));
      const bool clicked =
          ImGui::Button(capturing ? tr("[ press... ]") : (label[0] ? label : tr("(unbound)")), ImVec2(130.0f, 0.0f));
      if (capturing) ImGui::PopStyleColor();
      if (clicked) {
        // A chord recording starts from no held buttons.
        model->pad_chord_mask = 0;
        launcher_model_begin_hk_capture(model, i);
      }
      if (chords) {
        ImGui::SameLine(0.0f, 4.0f);
        // The clear button is greyed out while the key has no label. BeginDisabled and EndDisabled
        // are called either way, so they stay paired.
        ImGui::BeginDisabled(model->hotkey_labels[i][0] == '\0');
        if (ImGui::Button("X", ImVec2(30.0f, 0.0f))) launcher_binds_set_pad_hotkey(model, i, "");
        ImGui::EndDisabled();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  compat_end_child_auto();
}

// ---- Achievements -------------------------------------------------------------

int avail_achievements(const LauncherModel *model) { return model && model->achievements ? 1 : 0; }

// The buffer must hold terminated text on entry and is edited in place. Where the platform has a
// text prompt the field is a button, elsewhere an ordinary ImGui input.
void ra_text_field(const char *label, const char *id, char *buffer, size_t size, bool secret,
                   const LauncherTheme &theme) {
  ImGui::AlignTextToFramePadding();
  muted(theme, label);
  ImGui::SameLine(0.0f, theme.space_m);
  at_right_edge(200.0f);
  if (launcher_text_prompt_available()) {
    // The field is a button that asks the platform's prompt for the text.
    char shown[129];
    if (!buffer[0]) {
      std::snprintf(shown, sizeof shown, "%s", tr("(tap to type)"));
    } else if (secret) {
      // One star per byte, cut to what fits with the terminator: 128 at most, while the password
      // buffer holds no more than 127.
      const size_t n = std::min(std::strlen(buffer), sizeof shown - 1);
      std::memset(shown, '*', n);
      shown[n] = '\0';
    } else {
      std::snprintf(shown, sizeof shown, "%s", buffer);
    }
    // The caption is the field's text, so two empty fields would have the same button id. The
    // caller's id tells them apart.
    ImGui::PushID(id);
    if (ImGui::Button(shown, ImVec2(200.0f, 28.0f))) {
      char result[128] = {};
      // The old text stays unless the prompt reports success. The answer is then cut to the
      // field's size, so the 64-byte user name keeps at most 63 bytes.
      if (launcher_text_prompt(tr(label), buffer, secret ? 1 : 0, result)) {
        result[sizeof result - 1] = '\0';
        std::snprintf(buffer, size, "%s", result);
      }
    }
    ImGui::PopID();
    return;
  }
  ImGui::SetNextItemWidth(200.0f);
  ImGui::InputText(id, buffer, size, secret ? ImGuiInputTextFlags_Password : 0);
}

void panel_achievements_draw(LauncherModel *model, const LauncherTheme &theme) {
  static const ZazuroLauncherCAchievements kNone = {};
  const ZazuroLauncherCAchievements &ra = model->achievements ? *model->achievements : kNone;
  compat_begin_child_auto("achievements", 0.0f, true);
  eyebrow(tr("RETROACHIEVEMENTS"));

  ImGui::AlignTextToFramePadding();
  muted(theme, "Achievements");
  at_right_edge(ImGui::GetFrameHeight());
  // The state is asked for anew in each frame, so the box shows what the service reports and not
  // merely the last click.
  bool on = ra.enabled ? ra.enabled() != 0 : false;
  if (ImGui::Checkbox("##ra_enabled", &on) && ra.set_enabled) ra.set_enabled(on ? 1 : 0);

  // The buffer starts empty and its last byte is cleared after the call, so a missing callback or
  // unterminated text still leaves a valid string.
  char status[160] = {};
  if (ra.status) ra.status(status, sizeof status);
  status[sizeof status - 1] = '\0';

  // Read once, before the buttons: a click on either one changes the layout in a later frame, not
  // halfway through this one.
  const bool signed_in = ra.logged_in && ra.logged_in() != 0;
  if (signed_in) {
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    at_right_edge(110.0f);
    if (ImGui::Button(tr("Log out"), ImVec2(110.0f, 30.0f)) && ra.logout) ra.logout();
  } else {
    ra_text_field("User", "##ra_user", s_ra_user, sizeof s_ra_user, false, theme);
    ra_text_field("Password", "##ra_pass", s_ra_pass, sizeof s_ra_pass, true, theme);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    at_right_edge(110.0f);
    // This also covers a missing login callback, which is why the click below calls it without a
    // test, while logout is tested.
    ImGui::BeginDisabled(!s_ra_user[0] || !s_ra_pass[0] || !ra.login);
    if (ImGui::Button(tr("Log in"), ImVec2(110.0f, 30.0f))) {
      // No result is looked at here. The password is cleared whatever comes of the attempt, so
      // another try needs it typed again.
      ra.login(s_ra_user, s_ra_pass);
      std::memset(s_ra_pass, 0, sizeof s_ra_pass);
    }
    ImGui::EndDisabled();
  }

  if (status[0]) ImGui::TextWrapped("%s", status);
  if (signed_in && ra.game_status) {
    char game[160] = {};
    ra.game_status(game, sizeof game);
    game[sizeof game - 1] = '\0';
    if (game[0]) ImGui::TextColored(theme_color(theme, kMuted), "%s", game);
  }
  muted(theme, "Softcore: save states and rewind stay available.");
  compat_end_child_auto();
}

// ---- Input switches of other consoles -----------------------------------------

int avail_input(const LauncherModel *model) {
  // The same three tests decide below whether each switch is drawn, so the card appears only when
  // it has at least one row. A new switch has to be added in both places.
  return launcher_model_multitap_available(model) || launcher_model_multitap_analog_available(model) ||
                 launcher_model_virtual_stylus_available(model)
             ? 1
             : 0;
}

namespace {

void wrapped_tooltip(const char *text) {
  // The hover test applies to the last item submitted, so this must be called directly after the
  // widget it explains.
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(320.0f);
  ImGui::TextUnformatted(tr(text));
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// One switch; returns true when it was drawn, for the gap before the next.
bool input_switch(LauncherModel *model, bool drawn_before, const LauncherTheme &theme, const char *label,
                  bool (*available)(const LauncherModel *), bool (*enabled)(const LauncherModel *),
                  void (*toggle)(LauncherModel *), const char *tooltip) {
  // A switch that is not offered hands the flag on unchanged. If the first is drawn and the second
  // is not, the third still gets its gap.
  if (!available(model)) return drawn_before;
  if (drawn_before) ImGui::Dummy(ImVec2(0.0f, theme.space_s));
  const bool was = enabled(model);
  bool now = was;
  // The model offers a toggle and not a setter, so it is called only when the box really differs
  // from the state just read.
  if (ImGui::Checkbox(tr(label), &now) && now != was) toggle(model);
  if (tooltip) wrapped_tooltip(tooltip);
  return true;
}

}  // namespace

void panel_input_draw(LauncherModel *model, const LauncherTheme &theme) {
  compat_begin_child_auto("input", 0.0f, true);
  eyebrow(tr("INPUT"));
  bool drawn = false;
  drawn = input_switch(model, drawn, theme, "Multitap", launcher_model_multitap_available,
                       launcher_model_multitap_enabled, launcher_model_toggle_multitap,
                       "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                       "ports. Netplay lobbies with 3 or more players always use multitap.");
  drawn = input_switch(model, drawn, theme, "Multitap analog (hack)", launcher_model_multitap_analog_available,
                       launcher_model_multitap_analog_enabled, launcher_model_toggle_multitap_analog,
                       "Allow DualShock sticks on multitap tap seats (not faithful — many titles expect digital taps). "
                       "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
  // The result is dropped because no switch follows that would need a gap.
  input_switch(model, drawn, theme, "Virtual Stylus", launcher_model_virtual_stylus_available,
               launcher_model_virtual_stylus_enabled, launcher_model_toggle_virtual_stylus, nullptr);
  compat_end_child_auto();
}

void panel_controller_config_draw(LauncherModel *model, const LauncherTheme &theme) {
  draw_controller_config_view(model, theme);
}
