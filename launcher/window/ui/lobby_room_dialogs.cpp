// The lobby room's "Lobby Settings" dialog (room address and the match
// settings) and its "Lobby Mods" dialog (the host's mod plan, or the
// guest's view of it with the downloads).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"
#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/lobby_room_parts.h"
#include "launcher/window/ui/mods_view.h"

using launcher_text::copy_bounded;
using launcher_text::copy_text;

namespace {

// ImGui takes a popup's title as its ID, so this same string has to reach IsPopupOpen, OpenPopup
// and BeginPopupModal, all at one level of the ID stack, for a request to show the dialog.
constexpr char kSettingsDialog[] = "Lobby Settings";
constexpr char kModsDialog[] = "Lobby Mods";

constexpr char kPortHelp[] =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";
constexpr char kManualDelayHelp[] =
    "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: use "
    "the frame value to the right for every player.";
// The literal is cut after each UTF-8 escape that a digit follows. A hex escape swallows every hex
// digit after it, so "\xA7" joined to "59" would read as one oversized escape. Keep the cuts when
// editing. The numbers are prose for the player; nothing in these dialogs computes them.
constexpr char kDelayHelp[] =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 3, 50\xE2\x80\x93" "80 \xE2\x86\x92 4, "
    "80\xE2\x80\x93" "120 \xE2\x86\x92 6,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 7, then steps up (floor 3).\nForced "
    "TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D "
    "covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo "
    "low stalls when packets arrive late. Too high adds input lag for everyone.";
constexpr char kManualPredictionHelp[] =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
    "the right.\n\nLocked when Disable Rollback is on (delay-sync).";
constexpr char kPredictionHelp[] =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";
constexpr char kMultitapHelp[] =
    "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
    "faithful digital taps. Peers apply the host setting at launch.";

// Speaks for the item submitted just before it, so it has to be called directly after that widget.
// AllowWhenDisabled matters because a guest sees the match settings greyed out and should still be
// able to read the help. `wrap` is the x position, in pixels inside the tooltip, where lines
// break.
void wrapped_tooltip(const char *text, float wrap) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The text goes through "%s" so that a percent sign in it is printed and not taken as a format.
void warn_wrapped(const LauncherTheme &theme, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, lobby_col(theme, kLobbyWarn));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// ---- Lobby Settings -----------------------------------------------------------

void draw_room_address(LauncherModel *model, const LauncherTheme &theme, LobbyRoomState &st) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  ImGui::TextColored(lobby_col(theme, kLobbyAccent), "%s", "ROOM");
  // An online lobby is reached through its server, so only that is shown and the function ends
  // here. The address, port and public IP below belong to a LAN or direct room.
  if (!model->np_in_lan_lobby) {
    char server[256];
    // The running service's URL wins. Without the call, or with a null or empty answer, the
    // model's own server field is used, with "lobby server" handed along as the fallback text.
    const char *url = np->lobby_server_url ? np->lobby_server_url(np->user) : nullptr;
    if (url && url[0])
      copy_text(server, url);
    else
      launcher_text::copy_text_or(server, model->np_lobby_server, "lobby server");
    ImGui::TextUnformatted("Lobby Server");
    ImGui::SetNextItemWidth(-1.0f);
    np_copyable_readonly_input("##lobby_server", server, sizeof server, theme);
    return;
  }
  char address[64], port[16];
  const char *room = model->np_room_address;
  // The length is bounded by the field's size, so a room address that fills the field without a
  // terminator is not read past its end.
  const size_t room_len = strnlen(room, sizeof model->np_room_address);
  const char *colon = nullptr;
  // Searches backwards for the last colon. The test comes before the decrement, so the unsigned
  // index stops at 0 without wrapping, and an empty address never enters the body.
  for (size_t i = room_len; i-- > 0;)
    if (room[i] == ':') {
      colon = room + i;
      break;
    }
  if (colon) {
    copy_bounded(address, sizeof address, room, size_t(colon - room));
    copy_bounded(port, sizeof port, colon + 1, room_len - size_t(colon - room) - 1);
  } else {
    // Without a colon the whole text is the address, and the port shown is 7777.
    copy_bounded(address, sizeof address, room, room_len);
    copy_text(port, "7777");
  }
  // The flag goes up before the call, so a failed lookup is remembered as "Unavailable" too.
  // Otherwise the service would be asked again on each frame the dialog is open. Clearing the flag
  // is what permits another try.
  if (!st.public_fetched) {
    st.public_fetched = true;
    char fetched[64] = {};
    const bool ok = np->public_ip && np->public_ip(np->user, fetched, sizeof fetched);
    // The buffer is ended here whatever the service wrote, before it is read as a string.
    fetched[sizeof fetched - 1] = '\0';
    copy_text(st.public_address, ok && fetched[0] ? fetched : "Unavailable");
  }
  const float row_w = ImGui::GetContentRegionAvail().x;
  // 96 pixels for the port and 8 for the gap: a row of 504 leaves 400 for the address. The same
  // two numbers are used again below and have to change together.
  const float address_w = row_w - 96.0f - 8.0f;
  const float x0 = ImGui::GetCursorPosX();
  ImGui::TextUnformatted("LAN IP Address");
  // Measured from the row's start and not from the label's end, so "Port" stands above the port
  // field whatever the width of the text before it.
  ImGui::SameLine(x0 + address_w + 8.0f);
  ImGui::TextUnformatted("Port");
  ImGui::SetNextItemWidth(address_w);
  np_copyable_readonly_input("##lan_address", address, sizeof address, theme);
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::SetNextItemWidth(96.0f);
  np_copyable_readonly_input("##lan_port", port, sizeof port, theme);
  ImGui::TextUnformatted("Public IP Address");
  const float square = ImGui::GetFrameHeight();
  ImGui::SetNextItemWidth(row_w - square - 8.0f);
  char shown[64];
  copy_text(shown, st.public_address);
  np_copyable_readonly_input("##public_address", shown, sizeof shown, theme);
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::Button("?##port_help", ImVec2(square, square));
  wrapped_tooltip(kPortHelp, 360.0f);
}

// A frame count field: each change held to lo..hi, stored and sent; sent
// again, held, when the field is left after an edit.
void frames_field(const char *id, int32_t *value, int lo, int hi, const ZazuroLauncherCNetplayCallbacks *np,
                  void (*send)(void *, int)) {
  ImGui::SetNextItemWidth(140.0f);
  // The widget edits a copy, so a number outside the range never reaches the model. With 2..20, a
  // typed 1 is stored as 2 and a typed 25 as 20.
  int v = *value;
  const bool changed = ImGui::InputInt(id, &v, 1);
  // Asks about the last item, so it has to stay directly behind InputInt.
  const bool left = ImGui::IsItemDeactivatedAfterEdit();
  if (changed) {
    *value = std::clamp(v, lo, hi);
    if (send) send(np->user, *value);
  }
  // Works on the stored value and not on `v`, so leaving the field repeats the number already held
  // to the range. Without a `send` call the model alone is updated.
  if (left) {
    *value = std::clamp(int(*value), lo, hi);
    if (send) send(np->user, *value);
  }
}

void draw_match_settings(LauncherModel *model, const LauncherTheme &theme) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  // A service that has no is_host call counts as "not the host", which leaves the settings
  // read-only.
  const bool host = np->is_host && np->is_host(np->user);
  ImGui::TextColored(lobby_col(theme, kLobbyAccent), "%s", "MATCH SETTINGS");
  if (!host) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s", " (set by the host)");
  }
  // The host's own edits are the truth once read; a guest follows the host.
  if (!host || !g_lobby_settings_synced) {
    // A getter that is missing leaves the model's own number in place, and either source is held
    // to the same limits as the edit fields below. A guest passes here each frame, so the host's
    // changes show up; re-reading for the host could overwrite an edit in progress.
    const int delay = np->input_delay ? np->input_delay(np->user) : model->np_input_delay;
    const int prediction = np->input_prediction ? np->input_prediction(np->user) : model->np_prediction;
    model->np_input_delay = std::clamp(delay, 2, 20);
    model->np_prediction = std::clamp(prediction, 2, 16);
    if (np->rollback_enabled) model->np_rollback = np->rollback_enabled(np->user) != 0;
    // A guest's pass raises this as well. Someone who then becomes host starts from the values
    // last read, unless the flag has been cleared in between.
    g_lobby_settings_synced = true;
  }

  // Disabled scopes add up: an inner BeginDisabled(false) does not revive a widget inside an outer
  // disabled one. The delay field is therefore live only for a host who has ticked the manual box.
  // Each Begin needs its own End.
  ImGui::BeginDisabled(!host);
  ImGui::TextUnformatted("Manual Input Delay");
  ImGui::SameLine();
  ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s", "(frames)");
  ImGui::SameLine();
  ImGui::Checkbox("##manual_delay", &model->np_manual_delay);
  wrapped_tooltip(kManualDelayHelp, 360.0f);
  ImGui::SameLine();
  ImGui::BeginDisabled(!model->np_manual_delay);
  frames_field("##input_delay", &model->np_input_delay, 2, 20, np, np->set_input_delay);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::SmallButton("?##input_delay_help");
  wrapped_tooltip(kDelayHelp, 360.0f);

  // Prediction has a meaning only with rollback, so this scope greys the whole row, its label and
  // help button included. The inner scope below covers just the number field.
  ImGui::BeginDisabled(!model->np_rollback);
  ImGui::TextUnformatted("Manual Input Prediction");
  ImGui::SameLine();
  ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s", "(frames)");
  ImGui::SameLine();
  ImGui::Checkbox("##manual_prediction", &model->np_manual_prediction);
  wrapped_tooltip(kManualPredictionHelp, 360.0f);
  ImGui::SameLine();
  ImGui::BeginDisabled(!model->np_manual_prediction);
  frames_field("##input_prediction", &model->np_prediction, 2, 16, np, np->set_input_prediction);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::SmallButton("?##input_prediction_help");
  wrapped_tooltip(kPredictionHelp, 360.0f);
  ImGui::EndDisabled();

  if (launcher_model_multitap_analog_available(model)) {
    // The service's answer is read anew each frame and the model is only the fallback. A click
    // therefore writes to both, so that whichever is read next frame agrees with the box.
    bool on = np->multitap_analog ? np->multitap_analog(np->user) != 0 : model->np_multitap_analog;
    if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
      model->np_multitap_analog = on;
      if (np->set_multitap_analog) np->set_multitap_analog(np->user, on ? 1 : 0);
    }
    wrapped_tooltip(kMultitapHelp, 360.0f);
  }
  ImGui::EndDisabled();
}

// ---- Lobby Mods: the host's plan ------------------------------------------------

template <size_t N>
void seal_field(char (&field)[N]) {
  // Fields filled by the provider are ended by force before use as strings. Taking the array by
  // reference lets N be deduced; a plain pointer would not compile.
  field[N - 1] = '\0';
}

void draw_host_mods(LauncherModel *model, const LauncherTheme &theme) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  // Used without a null test here: draw_lobby_mods_dialog returns early when the model has no
  // provider.
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  ImGui::TextUnformatted("Everyone in this lobby runs the mods you pick here.");
  ImGui::BeginChild("##lobby_mod_features", ImVec2(520.0f, 300.0f), true);
  // Both calls are needed to list anything, so if either is missing the count is 0 and the box
  // reads "No mod features installed."
  const int count = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
  int shown = 0;
  for (int i = 0; i < count; ++i) {
    ZazuroLauncherCModFeature f{};
    if (!p->feature_get(p->user, i, &f)) continue;
    seal_field(f.id);
    seal_field(f.package_id);
    seal_field(f.version);
    seal_field(f.package_name);
    seal_field(f.name);
    // Rows hidden unless on stay out of the plan while they are off.
    if (!f.enabled && f.hidden_unless_enabled) continue;
    ++shown;
    // Each row's checkbox is called "##en"; the pushed index is what keeps their IDs apart. The
    // `continue` lines above come before the push, so push and pop stay paired.
    ImGui::PushID(i);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##en", &on)) {
      // The lobby is told only after the provider has accepted the change; a refusal goes to
      // mod_note_error. `f` is not altered, so the options below follow the new state from the
      // next frame on.
      if (p->feature_enable && p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
        if (np->lobby_mods_changed) np->lobby_mods_changed(np->user);
      } else {
        mod_note_error(model);
      }
    }
    if (p->diagnostic_count && p->diagnostic_count(p->user, f.package_id, f.id) > 0) {
      ImGui::SameLine();
      ImGui::TextColored(lobby_col(theme, kLobbyWarn), "%s", "!");
      ZazuroLauncherCModDiagnostic d{};
      // However many diagnostics the feature has, the tooltip shows the one at index 0.
      if (ImGui::IsItemHovered() && p->diagnostic_get && p->diagnostic_get(p->user, f.package_id, f.id, 0, &d))
        lobby_tooltip(lobby_field(d.message).c_str());
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(f.name[0] ? f.name : f.id);
    const char *alternate = f.package_name[0] ? f.package_name : f.package_id;
    if (alternate[0] || f.version[0]) {
      ImGui::SameLine();
      ImGui::TextColored(lobby_col(theme, kLobbyMuted), "(%s %s)", alternate, f.version);
    }
    // Options appear only while the feature is on, and only if the provider can both read and set
    // them.
    if (f.enabled && f.option_count > 0 && p->feature_option_get && p->feature_set_option) {
      ImGui::Indent(24.0f);
      for (int j = 0; j < f.option_count; ++j) {
        ZazuroLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, j, &o)) continue;
        seal_field(o.id);
        seal_field(o.label);
        seal_field(o.help);
        seal_field(o.value);
        draw_mod_feature_option(model, f, o);
      }
      ImGui::Unindent(24.0f);
    }
    ImGui::PopID();
  }
  // Tells two empty lists apart. Three features that are all off and hidden give shown 0 with
  // count 3, hence the "vanilla match" text; a count of 0 means nothing is installed.
  if (shown == 0)
    ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s",
                       count <= 0 ? "No mod features installed." : "No mods enabled \xE2\x80\x94 vanilla match.");
  ImGui::EndChild();
}

// ---- Lobby Mods: the guest's view -------------------------------------------------

// A square button drawn as a down arrow into a tray.
bool arrow_button(const LauncherTheme &theme, float side, bool live) {
  // Taken before the button is submitted, because InvisibleButton moves the cursor and the arrow
  // has to be drawn over the button's own square.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##get", ImVec2(side, side));
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // `live` picks the colour only. Clicks are held back by the BeginDisabled the caller puts around
  // this function.
  const ImU32 ink = live ? lobby_u32(theme, kLobbyText) : ImGui::GetColorU32(ImGuiCol_TextDisabled);
  dl->AddRect(p, ImVec2(p.x + side, p.y + side), lobby_u32(theme, kLobbyBorder), 3.0f);
  const float cx = p.x + side * 0.5f, top = p.y + side * 0.2f, tip = p.y + side * 0.62f;
  dl->AddLine(ImVec2(cx, top), ImVec2(cx, tip), ink, 1.5f);
  dl->AddLine(ImVec2(cx - side * 0.18f, tip - side * 0.18f), ImVec2(cx, tip), ink, 1.5f);
  dl->AddLine(ImVec2(cx + side * 0.18f, tip - side * 0.18f), ImVec2(cx, tip), ink, 1.5f);
  const float tray = p.y + side * 0.8f;
  dl->AddLine(ImVec2(p.x + side * 0.2f, tray), ImVec2(p.x + side * 0.8f, tray), ink, 1.5f);
  return clicked;
}

// `index` is both the row's ImGui ID and the number handed to the download calls, so it has to be
// the one get_lobby_mod was asked with, not a count of the rows drawn.
void draw_guest_row(LauncherModel *model, const LauncherTheme &theme, int index, const NetplayLobbyMod &r,
                    bool can_download) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  ImGui::PushID(index);
  if (r.installed)
    ImGui::TextColored(lobby_col(theme, kLobbyOk), "%s", "OK");
  else
    ImGui::TextColored(lobby_col(theme, kLobbyWarn), "%s", "--");
  ImGui::SameLine();
  // Kept as named strings for the whole row, since `note` below may point into `status`.
  const std::string name = lobby_field(r.name), tag = lobby_field(r.tag), status = lobby_field(r.status);
  ImGui::TextUnformatted(name.c_str());
  // 0 to 99 is a running download in percent and -2 a failed one. Without the call, 100 stands for
  // "nothing running", so the arrow is drawn and not the bar.
  const int state = np->mod_download_state ? np->mod_download_state(np->user, index) : 100;
  const char *note = state == -2 ? "download failed" : !status.empty() ? status.c_str() : !r.installed ? "not installed" : "";
  char tail[320];
  // A tag "1.2" with no status and no local copy gives "1.2", a dash and "not installed". Text
  // beyond the buffer is cut off.
  std::snprintf(tail, sizeof tail, "%s%s%s%s", tag.c_str(), note[0] ? "  \xE2\x80\x94 " : "", note,
                r.built_in ? "  [built-in]" : "");
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, lobby_col(theme, kLobbyMuted));
  ImGui::TextUnformatted(tail);
  ImGui::PopStyleColor();

  const float side = ImGui::GetTextLineHeight() + 4.0f;
  const bool downloading = state >= 0 && state <= 99;
  const float right = ImGui::GetWindowContentRegionMax().x;
  if (downloading) {
    // Right-aligned: a right edge of 500 puts the bar at 380. In a window too narrow for that the
    // offset becomes 0, which ImGui takes as "directly after the previous item".
    ImGui::SameLine(std::max(right - 120.0f, 0.0f));
    ImGui::ProgressBar(float(state) / 100.0f, ImVec2(120.0f, side));
    char shown[48];
    std::snprintf(shown, sizeof shown, "Downloading\xE2\x80\xA6 %d%%", state);
    lobby_tooltip(shown);
  } else {
    ImGui::SameLine(std::max(right - side, 0.0f));
    ImGui::BeginDisabled(!can_download);
    const bool clicked = arrow_button(theme, side, can_download);
    ImGui::EndDisabled();
    char hint[320];
    if (!can_download)
      std::snprintf(hint, sizeof hint, "%s %s cannot be downloaded from the host in this build", name.c_str(),
                    tag.c_str());
    else if (r.installed)
      std::snprintf(hint, sizeof hint,
                    "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not working)",
                    name.c_str(), tag.c_str());
    else
      std::snprintf(hint, sizeof hint, "Download %s %s from the host", name.c_str(), tag.c_str());
    lobby_tooltip(hint);
    if (clicked) {
      // 0 means started, and clears any older message. -2 means this download is already running;
      // any other value, or a missing call, is reported as a failure to start.
      const int started = np->download_mod ? np->download_mod(np->user, index) : -1;
      char line[sizeof model->mod_status];
      if (started == 0) {
        model->mod_status[0] = '\0';
      } else {
        if (started == -2)
          std::snprintf(line, sizeof line, "Already downloading \xE2\x80\x94 let it finish, then get %s.",
                        name.c_str());
        else
          std::snprintf(line, sizeof line, "Could not start the download for %s.", name.c_str());
        copy_text(model->mod_status, line);
      }
    }
  }

  const std::string runs = lobby_field(r.host_runs);
  if (!runs.empty()) {
    ImGui::Indent(24.0f);
    size_t start = 0;
    // Splits the text at newlines and skips empty pieces. "a\n\nb" has size 4: it prints "a",
    // passes over the empty line at 2, prints "b" from 3, then start becomes 5 and the loop ends.
    while (start <= runs.size()) {
      size_t end = runs.find('\n', start);
      if (end == std::string::npos) end = runs.size();
      if (end > start) ImGui::Text("host runs: %.*s", int(end - start), runs.c_str() + start);
      start = end + 1;
    }
    ImGui::Unindent(24.0f);
  }
  ImGui::PopID();
}

void draw_guest_mods(LauncherModel *model, const LauncherTheme &theme) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  ImGui::TextUnformatted("The host picks this lobby's mods. You will run this set when the match starts.");
  // A service without this call counts as able to download; only an explicit no turns the buttons
  // off.
  const bool can_download = !np->can_download_mods || np->can_download_mods(np->user);
  const int rows = np->lobby_mod_count && np->get_lobby_mod ? np->lobby_mod_count(np->user) : 0;
  int listed = 0;
  bool other_dump = false;
  ImGui::BeginChild("##lobby_mod_rows", ImVec2(520.0f, 260.0f), true);
  for (int i = 0; i < rows; ++i) {
    NetplayLobbyMod r{};
    if (!np->get_lobby_mod(np->user, i, &r)) continue;
    np_seal(r);
    ++listed;
    // The hint about a different dump hangs on the word "image" in the service's status text, so
    // rewording that status would silence it. It is shown only when mods are also reported
    // missing.
    if (!r.installed && std::strstr(r.status, "image")) other_dump = true;
    draw_guest_row(model, theme, i, r, can_download);
  }
  ImGui::EndChild();

  if (listed == 0) ImGui::TextUnformatted("The host has not enabled any mods \xE2\x80\x94 vanilla match.");
  // The service's own number, not a count of the rows above, decides between the warning and "You
  // have every mod".
  const int missing = np->missing_mod_count ? np->missing_mod_count(np->user) : 0;
  if (missing > 0) {
    char line[160];
    std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
    warn_wrapped(theme, line);
    if (other_dump)
      ImGui::TextWrapped("%s",
                         "One or more mods target a different dump of this game than yours. Downloading will not "
                         "help \xE2\x80\x94 the host and you need the same disc image.");
    if (can_download) {
      char text[320];
      std::snprintf(text, sizeof text,
                    "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                    "just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods "
                    "from a host you trust.",
                    missing);
      ImGui::TextWrapped("%s", text);
      // 0 to 99 shows the bar with Cancel in place of the download button; anything else, such as
      // the -1 for a missing call, brings the button back.
      const int progress = np->mod_download_progress ? np->mod_download_progress(np->user) : -1;
      if (progress >= 0 && progress <= 99) {
        ImGui::ProgressBar(float(progress) / 100.0f, ImVec2(320.0f, 0.0f));
        ImGui::SameLine();
        // The button stands first in the condition so that it is drawn even when there is no
        // cancel call.
        if (ImGui::Button("Cancel", ImVec2(100.0f, 0.0f)) && np->cancel_mod_download)
          np->cancel_mod_download(np->user);
      } else if (ImGui::Button(missing == 1 ? "Download" : "Download All", ImVec2(200.0f, 0.0f))) {
        if (np->download_all_mods && np->download_all_mods(np->user) == 0)
          model->mod_status[0] = '\0';
        else
          copy_text(model->mod_status,
                    "The download did not start. Leave and re-join to be offered these mods, or install them "
                    "yourself.");
      }
    } else {
      ImGui::TextWrapped("%s",
                         "This build cannot download mods from the host yet. Install them yourself to play. You can "
                         "stay in the lobby \xE2\x80\x94 the match simply will not start until every player has "
                         "them.");
    }
  } else if (listed > 0) {
    ImGui::TextUnformatted("You have every mod this lobby needs.");
  }
  if (np->mod_transfer_error) {
    char error[256] = {};
    // The call reports whether there is an error to show. An empty message draws nothing.
    if (np->mod_transfer_error(np->user, error, sizeof error)) {
      error[sizeof error - 1] = '\0';
      if (error[0]) ImGui::Text("Transfer failed: %s", error);
    }
  }
}

}  // namespace

void draw_lobby_settings_dialog(LauncherModel *model, const LauncherTheme &theme, LobbyRoomState &st) {
  // The drawing functions use the table without testing it, so this check has to come first.
  if (!np_table(model)) return;
  // The flag may be raised from another window, but the popup has to be opened at the ID level
  // where BeginPopupModal looks for it, so the request is turned into OpenPopup here.
  if (st.settings_open && !ImGui::IsPopupOpen(kSettingsDialog)) ImGui::OpenPopup(kSettingsDialog);
  ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f), ImGuiCond_Always);
  // Passing the flag adds a close button to the title bar that clears it. EndPopup belongs only to
  // a BeginPopupModal that returned true, hence the return.
  if (!ImGui::BeginPopupModal(kSettingsDialog, &st.settings_open, ImGuiWindowFlags_NoResize)) return;
  draw_room_address(model, theme, st);
  ImGui::Spacing();
  draw_match_settings(model, theme);
  ImGui::Spacing();
  if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) {
    // Closing the popup alone would not last: with the flag still up, the next frame would open it
    // again.
    st.settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_lobby_mods_dialog(LauncherModel *model, const LauncherTheme &theme, LobbyRoomState &st) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np || !model->mod_provider) return;
  if (st.mods_open && !ImGui::IsPopupOpen(kModsDialog)) ImGui::OpenPopup(kModsDialog);
  if (!ImGui::BeginPopupModal(kModsDialog, &st.mods_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The window sizes itself to its content, so wrapped text needs a fixed edge. 520 matches the
  // width of the lists inside.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
  // Asked each frame, so the dialog changes sides as soon as the service's answer does. Without
  // is_host the guest's view is drawn.
  if (np->is_host && np->is_host(np->user))
    draw_host_mods(model, theme);
  else
    draw_guest_mods(model, theme);
  // Drawn after either view, so a message set by a click above appears in the same frame.
  if (model->mod_status[0]) ImGui::TextUnformatted(lobby_field(model->mod_status).c_str());
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) {
    st.mods_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
